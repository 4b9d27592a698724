// Counts the allocations and frees made on the calling thread while a
// TCountAllocations lives there: the test program replaces the global
// operator new and delete (allocationcount.cpp), which everything that
// allocates reaches, the engine heap's bookkeeping included. Under
// ThreadSanitizer, whose runtime owns operator new, the allocator's hooks
// count instead.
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

} // namespace qv
