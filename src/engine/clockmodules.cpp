// The modules that follow the song clock: "1/96", "Sync" and "SongPos" act on
// every MIDI clock tick (24 per quarter note) while the transport runs, and
// "Tempo Info" whenever the driver publishes the tempo. They have one voice
// of output: a poly block keeps its value in the first voice and sends to
// every voice of each target, so the mono and poly routines are one. They run
// on the thread that delivers the clock or changes the tempo (the audio
// thread while audio runs): no allocation, no locks.
#include "engine/ticklists.h"

#include "engine/event.h"
#include "model/modules/engineside.h"
#include "model/modules/smodul.h"

namespace qv {
namespace {

// The song position of the driver of the block's ensemble, in whole clocks;
// false without a module or a driver.
bool SongPositionOf(const TMem* mem, float* clocks)
{
    IEngineSide* side = mem->mpMod ? EngineSideOf(mem->mpMod) : nullptr;
    if (!side)
        return false;
    *clocks = side->GetSongPosition();
    return true;
}

void Clock96(TMem* mem) { SendEvent(mem, 0, mem->mMin); }

// Pulses of rangeMin every `rate` clocks that fall back to 0 `duration`
// clocks later. The module keeps both in clocks; a rate a damaged file left
// at 0 or below sends nothing rather than divide by 0.
void SyncClock(TMem* mem)
{
    float clocks;
    if (!SongPositionOf(mem, &clocks))
        return;
    const int rate = Shared(mem->mpMod->mSyncA);
    if (rate <= 0)
        return;
    const int c = int(clocks) % rate;
    if (c == 0)
        SendEvent(mem, 0, mem->mMin);
    if (c == Shared(mem->mpMod->mSyncB))
        SendEvent(mem, 0, 0.0f);
}

void SongPos(TMem* mem)
{
    float clocks;
    if (SongPositionOf(mem, &clocks))
        SendEvent(mem, 0, clocks);
}

// Answers only the selector its rangeMin names.
void TempoInfo(TMem* mem, int selector, float beatsPerSecond)
{
    if (float(selector) == mem->mMin)
        SendEvent(mem, 0, beatsPerSecond);
}

} // namespace

void SetSyncRate(TSModul& m, int clocks) { Share(m.mSyncA, clocks); }
void SetSyncDuration(TSModul& m, int clocks) { Share(m.mSyncB, clocks); }

void MonoClock_Clock96(TMem* mem) { Clock96(mem); }
void PolyClock_Clock96(TMem* mem) { Clock96(mem); }
void MonoClock_SyncClock(TMem* mem) { SyncClock(mem); }
void PolyClock_SyncClock(TMem* mem) { SyncClock(mem); }
void MonoClock_SongPos(TMem* mem) { SongPos(mem); }
void PolyClock_SongPos(TMem* mem) { SongPos(mem); }
void MonoTempo_TempoInfo(TMem* mem, int selector, float beatsPerSecond) { TempoInfo(mem, selector, beatsPerSecond); }
void PolyTempo_TempoInfo(TMem* mem, int selector, float beatsPerSecond) { TempoInfo(mem, selector, beatsPerSecond); }

} // namespace qv
