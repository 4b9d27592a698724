// Counts the allocations and frees made on the calling thread while a
// TCountAllocations lives there: the test program replaces the global
// operator new and delete (allocationcount.cpp), which everything that
// allocates reaches, the engine heap's bookkeeping included. Under
// ThreadSanitizer, whose runtime owns operator new, the allocator's hooks
// count instead. TFailAllocation makes one allocation of operator new on the
// calling thread fail, as a machine short of memory does.
#pragma once

#include "base/messagerecorder.h"

namespace qv {

class TCountAllocations {
public:
    TCountAllocations();
    ~TCountAllocations();
    TCountAllocations(const TCountAllocations&) = delete;
    TCountAllocations& operator=(const TCountAllocations&) = delete;

    int Allocations() const;
    int Frees() const;
};

// How long a shortage lasts: the n-th allocation alone fails, or every one
// from the n-th on, for as long as the TFailAllocation lives.
enum class TShortage { Once, Lasting };

// While it lives, the n-th allocation through operator new on the calling
// thread (n from 1) fails (and, lasting, every one after it): a throwing new
// raises std::bad_alloc, a nothrow new answers null; the others are served.
// Answers through Failed whether that allocation came. Not under
// ThreadSanitizer (Possible).
class TFailAllocation {
public:
    explicit TFailAllocation(int n, TShortage shortage = TShortage::Once);
    ~TFailAllocation();
    TFailAllocation(const TFailAllocation&) = delete;
    TFailAllocation& operator=(const TFailAllocation&) = delete;

    bool Failed() const;
    static bool Possible();
};

// While it lives, allocations on the calling thread are served whatever a
// TFailAllocation asks: a test's own recording (a message box recorder) then
// works through a shortage that lasts.
class TServeAllocations {
public:
    TServeAllocations();
    ~TServeAllocations();
    TServeAllocations(const TServeAllocations&) = delete;
    TServeAllocations& operator=(const TServeAllocations&) = delete;

private:
    bool mServing;
};

// Records the boxes with its own allocations served, as a box the user sees
// is drawn whatever the edit behind it ran short of.
struct TRecorderThroughShortage : TMessageRecorder {
    TButton Show(const TStr& text, const TStr& caption, int kind) override
    {
        const TServeAllocations serve;
        return TMessageRecorder::Show(text, caption, kind);
    }
};

} // namespace qv
