/*
 * Routes the replaced operator new and delete through Allocate and Release, which read and update
 * thread-local state that the guard classes switch on and off. That state belongs to the thread,
 * not to a guard: a second TCountAllocations on one thread resets the numbers of the first, and
 * the end of either stops the counting. A new TFailAllocation likewise overwrites the running
 * countdown. TServeAllocations restores the value it found, so it can nest.
 */
#include "allocationcount.h"

#include "base/sanitizers.h"

#include <cstdlib>
#include <new>
#include <utility>

#ifdef QV_UNDER_TSAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

thread_local bool tCounting = false;
thread_local int tAllocations = 0;
thread_local int tFrees = 0;
// Allocations until the one that fails (0: none fails), and whether it came.
thread_local int tUntilFailure = 0;
thread_local bool tFailed = false;
thread_local bool tLasting = false;
thread_local bool tServing = false;

void CountAllocation()
{
    if (tCounting)
        ++tAllocations;
}

void CountFree(const volatile void* p)
{
    // Deleting null releases nothing, so it is not counted as a free.
    if (p && tCounting)
        ++tFrees;
}

} // namespace

#ifdef QV_UNDER_TSAN

// ThreadSanitizer brings its own operator new and delete; its allocator tells
// the hooks of every allocation instead, malloc's included.
namespace {

void OnAllocation(const volatile void*, size_t) { CountAllocation(); }

// Initialised for the call's side effect: it registers both hooks during start-up.
[[maybe_unused]] const int gHooksInstalled = __sanitizer_install_malloc_and_free_hooks(OnAllocation, CountFree);

} // namespace

#else

namespace {

void* Allocate(std::size_t bytes)
{
    // Counted before the outcome is known, so an allocation made to fail counts too.
    CountAllocation();
    // tServing is tested first, so a served allocation leaves the countdown alone. With n = 3 the
    // calls count down to 2, 1 and 0, and the third fails.
    if (!tServing && tUntilFailure > 0 && --tUntilFailure == 0) {
        tFailed = true;
        // From 1 the next call reaches 0 again and fails as well; 0 switches the countdown off.
        tUntilFailure = tLasting ? 1 : 0;
        return nullptr;
    }
    // malloc(0) may answer null, which operator new would take for a failure.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void Release(void* p)
{
    CountFree(p);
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

#endif

namespace qv {

TCountAllocations::TCountAllocations()
{
    tAllocations = tFrees = 0;
    tCounting = true;
}

TCountAllocations::~TCountAllocations() { tCounting = false; }

int TCountAllocations::Allocations() const { return tAllocations; }
int TCountAllocations::Frees() const { return tFrees; }

TFailAllocation::TFailAllocation(int n, TShortage shortage)
{
    tFailed = false;
    tLasting = shortage == TShortage::Lasting;
    tUntilFailure = n;
}

TFailAllocation::~TFailAllocation()
{
    tUntilFailure = 0;
    tLasting = false;
}

bool TFailAllocation::Failed() const { return tFailed; }

bool TFailAllocation::Possible()
{
#ifdef QV_UNDER_TSAN
    return false;
#else
    return true;
#endif
}

TServeAllocations::TServeAllocations() : mServing(std::exchange(tServing, true)) {}

TServeAllocations::~TServeAllocations() { tServing = mServing; }

} // namespace qv
