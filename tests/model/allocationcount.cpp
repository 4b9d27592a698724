#include "allocationcount.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool tCounting = false;
thread_local int tAllocations = 0;
thread_local int tFrees = 0;

void* Allocate(std::size_t bytes)
{
    if (tCounting)
        ++tAllocations;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void Release(void* p)
{
    if (p && tCounting)
        ++tFrees;
    std::free(p);
}

} // namespace

void* operator new(std::size_t bytes)
{
    if (void* p = Allocate(bytes))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace qv {

TCountAllocations::TCountAllocations()
{
    tAllocations = tFrees = 0;
    tCounting = true;
}

TCountAllocations::~TCountAllocations() { tCounting = false; }

int TCountAllocations::Allocations() const { return tAllocations; }
int TCountAllocations::Frees() const { return tFrees; }

} // namespace qv
