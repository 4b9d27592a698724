// Which module type gets which routine in the control-rate, clock and tempo
// lists. One table per list names the type's mono and poly routine; a poly
// selector prefers the mono routine for a block of one voice.
#include "engine/ticklists.h"

#include "model/modules/smodul.h"

#include <span>

namespace qv {
namespace {

// One row of a list; a null routine means the type has none for that kind of block.
template <class R> struct TTickEntry {
    TModuleType type;
    R mono;
    R poly;
};

constexpr TTickEntry<TAudioFkt> kControlRate[] = {
    {types::kSmoother, MonoControl_EventSmoother, PolyControl_EventSmoother},
    {types::kLfo, MonoControl_LFO, PolyControl_LFO},
    {types::kAToE, MonoControl_AToE, PolyControl_AToE},
    {types::kSlowRandom, MonoControl_SlowRandom, PolyControl_SlowRandom},
    {types::kHold, MonoControl_Hold, PolyControl_Hold},
    {types::kMultiTapDelay, MonoMultiTapTimes, PolyMultiTapTimes},
    // Served only while its block has one voice, as its type gives it.
    {types::kSystemInfo, MonoControl_SystemInfo, nullptr},
};

constexpr TTickEntry<TAudioFkt> kClock[] = {
    {types::kClock96, MonoClock_Clock96, PolyClock_Clock96},
    {types::kSync, MonoClock_SyncClock, PolyClock_SyncClock},
    {types::kSongPos, MonoClock_SongPos, PolyClock_SongPos},
};

constexpr TTickEntry<TEventFkt> kTempo[] = {
    {types::kTempoInfo, MonoTempo_TempoInfo, PolyTempo_TempoInfo},
};

// Null until a selector is installed, and then only the table types get a clock routine.
TSampleClockSelector gSampleClock = nullptr;

TAudioFkt SampleClock(const TSModul* m, bool poly) { return gSampleClock && m ? gSampleClock(m, poly) : nullptr; }

// A null module or one without a block counts as not having one voice, so the poly selectors then
// use the poly column.
bool HasOneVoice(const TSModul* m) { return m && m->mpMem && m->mpMem->mNumVoices == 1; }

// Scans in row order and returns the first match, or null for a null module or an unlisted type.
template <class R> const TTickEntry<R>* Find(std::span<const TTickEntry<R>> table, const TSModul* m)
{
    if (!m)
        return nullptr;
    for (const TTickEntry<R>& e : table)
        if (m->IsType(e.type))
            return &e;
    return nullptr;
}

template <class R> R Mono(std::span<const TTickEntry<R>> table, const TSModul* m)
{
    const TTickEntry<R>* e = Find(table, m);
    return e ? e->mono : nullptr;
}

// A null mono routine falls through to the poly column. System Info shows the opposite case: one
// voice gets its mono routine, four voices get null.
template <class R> R Poly(std::span<const TTickEntry<R>> table, const TSModul* m)
{
    if (HasOneVoice(m))
        if (R mono = Mono(table, m))
            return mono;
    const TTickEntry<R>* e = Find(table, m);
    return e ? e->poly : nullptr;
}

} // namespace

// The explicit template argument is required, because R cannot be deduced from an array passed
// where a span is expected.
TAudioFkt GetMonoControlRateFkt(const TSModul* m) { return Mono<TAudioFkt>(kControlRate, m); }
TAudioFkt GetPolyControlRateFkt(const TSModul* m) { return Poly<TAudioFkt>(kControlRate, m); }
void SetSampleClockSelector(TSampleClockSelector selector) { gSampleClock = selector; }

TAudioFkt GetMonoClockFkt(const TSModul* m)
{
    // The table comes first, so an installed selector is asked only about types that have no
    // routine here.
    const TAudioFkt routine = Mono<TAudioFkt>(kClock, m);
    return routine ? routine : SampleClock(m, false);
}
TAudioFkt GetPolyClockFkt(const TSModul* m)
{
    const TAudioFkt routine = Poly<TAudioFkt>(kClock, m);
    // The selector gets poly as false for a one-voice block, matching the mono preference above.
    return routine ? routine : SampleClock(m, !HasOneVoice(m));
}
// Tempo has no selector to fall back on, so an unlisted type gets null.
TEventFkt GetMonoTempoFkt(const TSModul* m) { return Mono<TEventFkt>(kTempo, m); }
TEventFkt GetPolyTempoFkt(const TSModul* m) { return Poly<TEventFkt>(kTempo, m); }

} // namespace qv
