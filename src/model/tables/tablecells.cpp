#include "model/tables/tablecells.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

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

// One posted swap. It lives on the stack of the UI thread that waits for it.
struct TSwapRequest {
    void (*apply)(void*);
    void* context;
    std::atomic<bool> done{false};
};

std::atomic<bool> gRunnerActive{false};
std::atomic<TSwapRequest*> gPendingSwap{nullptr};

// Far longer than any audio block: a runner that takes no swap within it is stuck.
constexpr auto kSwapWait = std::chrono::milliseconds(500);

} // namespace

void SetTableSwapRunner(bool active) { gRunnerActive.store(active, std::memory_order_release); }

void SwapPendingTableCells()
{
    TSwapRequest* r = gPendingSwap.exchange(nullptr, std::memory_order_acq_rel);
    if (!r)
        return;
    r->apply(r->context);
    r->done.store(true, std::memory_order_release);
}

bool RunAtBlockBoundary(void (*apply)(void* context), void* context)
{
    if (!gRunnerActive.load(std::memory_order_acquire)) {
        apply(context);
        return true;
    }
    TSwapRequest request{apply, context};
    gPendingSwap.store(&request, std::memory_order_release);
    const auto giveUp = std::chrono::steady_clock::now() + kSwapWait;
    while (!request.done.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > giveUp) {
            TSwapRequest* expected = &request;
            if (gPendingSwap.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
                // Withdrawn before the audio thread saw it. A runner that has
                // stopped meanwhile reads nothing any more.
                if (gRunnerActive.load(std::memory_order_acquire))
                    return false;
                apply(context);
                return true;
            }
            // Taken just now: its stores are on their way.
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool PassBlockBoundary()
{
    return RunAtBlockBoundary([](void*) {}, nullptr);
}

} // namespace qv
