#include "model/tables/tablecells.h"

#include "base/ownerwait.h"

#include <algorithm>
#include <chrono>
#include <array>
#include <new>

namespace qv {

bool IsTableSizeValid(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxTableCells && height <= kMaxTableCells / width;
}

std::unique_ptr<TTableCells> TTableCells::Make(int width, int height, float fill)
{
    if (!IsTableSizeValid(width, height))
        return nullptr;
    std::unique_ptr<TTableCells> c(new (std::nothrow) TTableCells);
    if (!c)
        return nullptr;
    c->values.reset(new (std::nothrow) float[size_t(int64_t(width) * height)]);
    if (!c->values)
        return nullptr;
    c->width = width;
    c->height = height;
    std::fill_n(c->values.get(), c->Count(), fill);
    return c;
}

namespace {

template <bool kClip> float ReadByMode(const TTableCells& c, float x, float y, int interpolation)
{
    switch (interpolation) {
    case 1:
        return ReadCells<kClip, true, false>(c, x, y);
    case 2:
        return ReadCells<kClip, false, true>(c, x, y);
    case 3:
        return ReadCells<kClip, true, true>(c, x, y);
    default:
        return ReadCells<kClip, false, false>(c, x, y);
    }
}

} // namespace

float ReadCellsByMode(const TTableCells& c, float x, float y, int interpolation, bool clip)
{
    return clip ? ReadByMode<true>(c, x, y, interpolation) : ReadByMode<false>(c, x, y, interpolation);
}

namespace {

// One posted swap. It lives on the stack of the thread that waits for it.
struct TSwapRequest {
    void (*apply)(void*);
    void* context;
    std::atomic<bool> done{false};
};

std::atomic<bool> gRunnerActive{false};
// Where the audio thread looks for swaps: each waiting thread has a place of
// its own, so none waits behind another's swap, and a request found in a
// place is always its waiter's own, which it can take back from there.
constexpr int kSwapPlaces = 8;
std::array<std::atomic<TSwapRequest*>, kSwapPlaces> gPendingSwaps{};

// Far longer than any audio block: a runner that takes no swap within it is stuck.
constexpr auto kSwapWait = std::chrono::milliseconds(500);

// [any but audio] Puts the request in a free place within the wait; null
// when every place stayed taken.
std::atomic<TSwapRequest*>* PlaceSwap(TSwapRequest& request, TOwnerWait& wait)
{
    std::atomic<TSwapRequest*>* placed = nullptr;
    const auto freePlace = [&] {
        for (std::atomic<TSwapRequest*>& place : gPendingSwaps) {
            TSwapRequest* empty = nullptr;
            if (place.compare_exchange_strong(empty, &request, std::memory_order_acq_rel)) {
                placed = &place;
                return true;
            }
        }
        return false;
    };
    return wait.For(freePlace) ? placed : nullptr;
}

// [any but audio] Waits for the placed request within what is left of
// `wait`; a request not taken by then is taken back, and one the audio
// thread took meanwhile is waited for to its end, so it never runs once its
// waiter's frame is gone.
bool AwaitSwap(TSwapRequest& request, std::atomic<TSwapRequest*>& place, TOwnerWait& wait)
{
    const auto done = [&request] { return request.done.load(std::memory_order_acquire); };
    if (wait.For(done))
        return true;
    TSwapRequest* expected = &request;
    if (!place.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
        AwaitOwnerStep(done);
        return true;
    }
    // A runner that has stopped meanwhile reads nothing any more.
    if (gRunnerActive.load(std::memory_order_acquire))
        return false;
    request.apply(request.context);
    return true;
}

} // namespace

void SetTableSwapRunner(bool active) { gRunnerActive.store(active, std::memory_order_release); }

void SwapPendingTableCells()
{
    for (std::atomic<TSwapRequest*>& place : gPendingSwaps) {
        TSwapRequest* r = place.exchange(nullptr, std::memory_order_acq_rel);
        if (!r)
            continue;
        r->apply(r->context);
        r->done.store(true, std::memory_order_release);
    }
}

bool RunAtBlockBoundary(void (*apply)(void* context), void* context)
{
    if (!gRunnerActive.load(std::memory_order_acquire)) {
        apply(context);
        return true;
    }
    TOwnerWait wait(kSwapWait);
    TSwapRequest request{apply, context};
    std::atomic<TSwapRequest*>* place = PlaceSwap(request, wait);
    return place && AwaitSwap(request, *place, wait);
}

bool PassBlockBoundary()
{
    return RunAtBlockBoundary([](void*) {}, nullptr);
}

namespace {

// Marks of reads aside: each read's own, whichever thread reads.
std::atomic<uint32_t> gLastReadAside{0};
thread_local uint32_t tReadAside = 0;

uint32_t NewReadAsideMark()
{
    uint32_t mark = gLastReadAside.fetch_add(1, std::memory_order_relaxed) + 1;
    while (mark == 0) // after the wrap: 0 is no read
        mark = gLastReadAside.fetch_add(1, std::memory_order_relaxed) + 1;
    return mark;
}

} // namespace

TReadAside::TReadAside() : mOuter(tReadAside)
{
    if (tReadAside == 0)
        tReadAside = NewReadAsideMark();
}

TReadAside::TReadAside(uint32_t resumed) : mOuter(tReadAside)
{
    if (tReadAside == 0)
        tReadAside = resumed;
}

TReadAside::~TReadAside() { tReadAside = mOuter; }

uint32_t ReadAsideNow() { return tReadAside; }

} // namespace qv
