// Cells of a value table, and how readers on the audio thread see them.
//
// A table's cells live in a TTableCells: a width, a height and width × height
// floats, row after row. Its shape never changes once it is built, so whoever
// holds one sees a width, a height and cells that belong together. Value edits
// (fills, ramps, the writes of the table modules) store single floats in place;
// a change of shape builds a complete new TTableCells aside and swaps it in.
//
// The swap is a handshake with the engine runner. A thread that is not the
// audio thread (the UI thread, a loader, a plug-in host's thread) posts the
// new cells and waits until the audio thread, at its next block boundary,
// calls SwapPendingTableCells(), which makes them the ones that readers see;
// only then does it free the old cells. While no runner is active (audio
// stopped) it swaps at once, and so does one for a tree read aside, which no
// block reaches yet (TReadAside below). So a reader on the audio thread that
// loads a table's cells at most once per read never meets freed cells. Several
// threads may swap at once: each posts in a place of its own (the audio
// thread takes every posted swap at its boundary and never waits for them;
// a thread finding all eight places taken waits for one), and each waits as
// every wait for the blocks does (base/ownerwait.h), its place included:
// kSwapWait at most, less when its user's step has less left. One that runs
// out takes its swap back, so nothing runs it later, and answers false; the
// caller keeps what it had.
//
// This folder is what tables store and the engine reads, knowing no module:
// these cells and the grain envelope curves (curvetable.h). The table that
// owns the cells attaches itself to modules, so it lives with the module tree
// (model/modules/table.h).
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

namespace qv {

// Largest number of cells a table may have: width × height × 4 bytes must fit
// a 32-bit allocation size, and every index y × width + x fits an int.
constexpr int64_t kMaxTableCells = 0x3FFFFFFF;

// True when width × height is a size a table can take.
bool IsTableSizeValid(int64_t width, int64_t height);

struct TTableCells {
    int width = 0;
    int height = 0;
    std::unique_ptr<float[]> values;

    // A new set of cells, every one holding fill; null when the size is not
    // valid or memory runs out. UI thread.
    static std::unique_ptr<TTableCells> Make(int width, int height, float fill);

    float* Row(int y) { return values.get() + int64_t(y) * width; }
    const float* Row(int y) const { return values.get() + int64_t(y) * width; }
    float& At(int x, int y) { return Row(y)[x]; }
    float At(int x, int y) const { return Row(y)[x]; }
    int64_t Count() const { return int64_t(width) * height; }
};

// Where a position (in cells) falls along an axis: the cell, the cell after it
// and the fraction of the way to it (0 ≤ frac ≤ 1).
struct TAxisPos {
    int index;
    int next;
    float frac;
};

// Clipping: the position is limited to [0, n - 1]; the next cell never passes
// the last one. Audio thread or any.
inline TAxisPos ClipAxis(float p, int n)
{
    double last = n - 1;
    double q = p > 0.0f ? double(p) : 0.0; // a NaN position reads cell 0
    if (q > last)
        q = last;
    int i = int(q);
    return {i, i < n - 1 ? i + 1 : n - 1, float(q - i)};
}

// Wrapping: the position is taken modulo n, so that -0.5 lies half way between
// the last and the first cell and -1 is the last cell. Audio thread or any.
inline TAxisPos WrapAxis(float p, int n)
{
    double whole = std::floor(double(p));
    float frac = float(double(p) - whole);
    int i;
    if (whole >= 0.0 && whole < n) {
        i = int(whole);
    } else if (std::fabs(whole) < 0x1p62) {
        int64_t m = int64_t(whole) % n;
        i = int(m < 0 ? m + n : m);
    } else { // far out, infinite or NaN: no cell is nearer than another
        i = 0;
        frac = 0.0f;
    }
    return {i, i + 1 < n ? i + 1 : 0, frac};
}

template <bool kClip> inline TAxisPos MapAxis(float p, int n)
{
    return kClip ? ClipAxis(p, n) : WrapAxis(p, n);
}

// The value at (x, y), linear between neighbouring cells along the axes that
// interpolate; a neighbour is read only when its fraction is not 0.
// Audio thread or any.
template <bool kClip, bool kInterpX, bool kInterpY>
inline float ReadCells(const TTableCells& c, float x, float y)
{
    TAxisPos px = MapAxis<kClip>(x, c.width);
    TAxisPos py = MapAxis<kClip>(y, c.height);
    const bool alongX = kInterpX && px.frac != 0.0f;
    const float* row = c.Row(py.index);
    float v = row[px.index];
    if (alongX)
        v += px.frac * (row[px.next] - v);
    if (kInterpY && py.frac != 0.0f) {
        const float* other = c.Row(py.next);
        float w = other[px.index];
        if (alongX)
            w += px.frac * (other[px.next] - w);
        v += py.frac * (w - v);
    }
    return v;
}

// The same with the interpolation (0 none, 1 along X, 2 along Y, 3 both; any
// other value none) and clipping chosen at run time. Audio thread or any.
float ReadCellsByMode(const TTableCells& c, float x, float y, int interpolation, bool clip);

// The cell that a write at (x, y) reaches: no interpolation on either axis.
template <bool kClip> inline float& CellAt(TTableCells& c, float x, float y)
{
    return c.At(MapAxis<kClip>(x, c.width).index, MapAxis<kClip>(y, c.height).index);
}

// The swap handshake (see the top of this file).

// Engine runner, UI thread: active is true from before the audio thread starts
// calling SwapPendingTableCells() and reading tables until after it has stopped.
void SetTableSwapRunner(bool active);

// Engine runner, audio thread, at every block boundary: installs the cells
// (or runs the swap) a thread has posted. Never allocates, frees or locks.
void SwapPendingTableCells();

// Any but the audio thread: runs apply(context) on the audio thread at its
// next block boundary (at once while no runner is active) and returns once it
// has run, answering true. False when an active runner took nothing within a
// bounded wait: apply was not run and never will be. Every buffer the engine reads (table cells, sounds,
// sample-map lookups) is replaced through this one handshake.
bool RunAtBlockBoundary(void (*apply)(void* context), void* context);

// A tree read from a file aside (an ensemble, an undo step, a paste, an
// instrument or macro file) reaches no block before it goes in, and neither
// does anything made for it: its sample maps, sounds, delay lines and tables
// take their contents without waiting for a block. While a TReadAside lives,
// the calling thread reads such a tree. An object made meanwhile keeps the
// read's mark (ReadAsideNow) and hands it to every install; the install goes
// at once for as long as that read lasts, and waits as any other once it has
// ended (the tree may be in the engine by then). A read that nests in
// another is part of it; one resumed by its mark takes apart a tree that
// never went in, as part of the read that made it.
class TReadAside {
public:
    TReadAside();
    explicit TReadAside(uint32_t resumed);
    ~TReadAside();
    TReadAside(const TReadAside&) = delete;
    TReadAside& operator=(const TReadAside&) = delete;

private:
    uint32_t mOuter;
};

// [any but audio] The mark of the read aside under way on the calling
// thread; 0 when none.
uint32_t ReadAsideNow();
// [any but audio] Whether an object made under madeAside (its ReadAsideNow
// when made) belongs to the read still under way, which no block reaches.
inline bool ReadAsideLasts(uint32_t madeAside) { return madeAside != 0 && madeAside == ReadAsideNow(); }

// Any but the audio thread: makes value the one that readers of live see, then answers true;
// the caller may then free what live held before. False when an active runner
// took no swap within a bounded wait: live is unchanged and value still
// belongs to the caller. An object made in a read aside that lasts (its mark
// madeAside, see TReadAside) installs at once.
template <typename T> bool InstallAtBlockBoundary(std::atomic<T*>& live, T* value, uint32_t madeAside = 0)
{
    if (ReadAsideLasts(madeAside)) {
        live.store(value, std::memory_order_release);
        return true;
    }
    struct TInstall {
        std::atomic<T*>* live;
        T* value;
    } install{&live, value};
    return RunAtBlockBoundary(
        [](void* context) {
            auto* i = static_cast<TInstall*>(context);
            i->live->store(i->value, std::memory_order_release);
        },
        &install);
}

// Any but the audio thread: returns once the audio thread has passed a block boundary since
// the call (at once while no runner is active), so that nothing it read
// before the call is still in use. False as RunAtBlockBoundary.
bool PassBlockBoundary();

inline bool InstallTableCells(std::atomic<TTableCells*>& live, TTableCells* cells, uint32_t madeAside = 0)
{
    return InstallAtBlockBoundary(live, cells, madeAside);
}

} // namespace qv
