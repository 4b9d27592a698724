// Counts the allocations and frees made on the calling thread while a
// TCountAllocations lives there: the test program replaces the global
// operator new and delete (allocationcount.cpp), which everything that
// allocates reaches, the engine heap's bookkeeping included. Under
// ThreadSanitizer, whose runtime owns operator new, the allocator's hooks
// count instead. TFailAllocation makes one allocation of operator new on the
// calling thread fail, as a machine short of memory does.
#pragma once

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

// While it lives, the n-th allocation through operator new on the calling
// thread (n from 1) fails once: a throwing new raises std::bad_alloc, a
// nothrow new answers null; the others are served. Answers through Failed
// whether that allocation came. Not under ThreadSanitizer (Possible).
class TFailAllocation {
public:
    explicit TFailAllocation(int n);
    ~TFailAllocation();
    TFailAllocation(const TFailAllocation&) = delete;
    TFailAllocation& operator=(const TFailAllocation&) = delete;

    bool Failed() const;
    static bool Possible();
};

} // namespace qv
