// The Beat Loop: a drum or music loop of the module's map played in time
// with a clock of 24 ticks per quarter note, whatever tempo it was recorded
// at.
//
// The sound is cut into equal sixteenths (the entry's estimate of how many it
// holds). Counting clock ticks from a reset, the module jumps to "St" on the
// first tick, and three ticks into every sixteenth moves on by one sixteenth
// and starts a slice there: a grain that reads the sound like a sampler at
// the pitch "P", started half a sixteenth early so that the sixteenth's
// transient falls on its first tick, while the previous slice fades out over
// "Sm" of that half. Pitch and tempo are thus independent: a fast clock cuts
// slices short, a slow one lets them run on (past the sound's end at its
// start). The position loops in the window of "LS" and "LL" sixteenths; with
// "Align Phase" a slice starts as far from its analysis mark as the previous
// slice plays from its own, so the crossfade joins the two in phase. The
// module reports the sound's sixteenths ("L16"), the position ("P16") and
// the sixteenths since the reset ("Ct16").
//
// Clock events come from "C", or from the song clock while "C" has no wire
// (the clock list gives each such voice the song position). The kernel only
// moves and mixes the two grains, and clears them once the clock has been
// quiet for two of its periods. A slice start attaches samples: on the audio
// thread it happens at once, from any other thread it is left in the
// pending-slice word for the kernel's next tick.
#include "sampling/playergroup.h"
#include "sampling/resynthstate.h"
#include "sampling/selection.h"

#include "model/modules/snapshots.h"
#include "model/modules/engineside.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace qv::sampling {
namespace {

using B = TBeatLoopSlot;
using V = TVoiceSlot;
using G = TGrainSlot;
using In = TResynthInput;  // the Beat Loop's inputs sit in the Resynth's slots

constexpr int kClockId = 135, kResetId = 136, kClockPositionId = 137, kClockRunId = 138;
constexpr int kClockPin = 0;
constexpr int32_t kTicksPerSixteenth = 6;
constexpr int32_t kAdvanceTick = 3;  // the tick of a sixteenth whose slice starts the next one
constexpr double kEarlyTicks = 3.0;  // slices start half a sixteenth early
constexpr int32_t kOpenSixteenths = 16;  // the grid without an entry
constexpr float kOpenFramesPerSixteenth = 100.0f;
constexpr float kOpenSmooth = 0.1f;
// The tick counter steps back by whole bars before it could overflow.
constexpr int32_t kTickWrap = 96 * (1 << 24);
// What the pending-slice word holds.
constexpr float kResetSlice = 1.0f, kAdvanceSlice = 2.0f;

// ---------------------------------------------------------------- the slice grid

// The map voice takes the entry (SetResynthEntry: "Len"); with one, the
// sound is cut into its sixteenths, whose count goes out on "L16".
template <class S> void SetBeatLoopEntry(S s, const IAudioFileMapEntry* entry)
{
    SetResynthEntry(s, entry);
    const TSampleVoice<S> voice = MapVoiceOf(s);
    if (!voice.Entry()) {
        s.SetI(B::sixteenths, kOpenSixteenths);
        s.SetF(B::framesPerSixteenth, kOpenFramesPerSixteenth);
        return;
    }
    const int32_t n = SixteenthsOf(entry);
    s.SetI(B::sixteenths, n);
    s.SetF(B::framesPerSixteenth, float(voice.I(V::length)) / float(n));
    SendFromState(s, B::sixteenthsOut, float(n));
}

// The position folded into the loop window: "LS" (0 while open) and "LL"
// (the sound's sixteenths while open) in whole sixteenths, kept inside the
// sound; a window shorter than one sixteenth holds its start.
template <class S> void FoldPosition(S s)
{
    const int64_t n = s.GetI(B::sixteenths);
    int64_t start = s.IsOpen(In::loopStart) ? 0 : trunc_i32(s.In(In::loopStart));
    int64_t length = s.IsOpen(In::loopLength) ? n : trunc_i32(s.In(In::loopLength));
    start = std::max(start, int64_t(0));
    length = length < 1 ? 0 : std::min(length, n);
    if (start + length > n)
        start = n - length;
    int64_t p = start;
    if (length > 0) {
        p = s.GetI(B::position) % length + start / length * length;
        if (p < start)
            p += length;
    }
    s.SetI(B::position, int32_t(p));
}

// ---------------------------------------------------------------- slice start

// The frame where the slice of the position starts: its sixteenth moved by
// "SO" sixteenths; but for the reset slice half a sixteenth earlier,
// measured at the speed the slice plays at; wrapped onto the sound, and in
// phase with the previous slice (grain B) where the entry asks for it and
// that slice plays the same sound.
template <class S> int32_t SliceStart(S s, const TSampleVoice<S>& voice, const TSampleVoice<S>& previous, bool reset)
{
    const double sixteenth = double(s.GetI(B::position)) + double(s.In(In::offset));
    int64_t f = trunc_i32(sixteenth * double(s.GetF(B::framesPerSixteenth)));
    if (!reset)
        f = trunc_i32(double(f) - double(s.GetI(B::tickPeriod)) * kEarlyTicks * double(voice.F(V::increment)));
    const int64_t n = voice.I(V::length);
    if (n <= 0)
        return 0;
    if (f < 0)
        f = std::max(n - 1 + f, int64_t(0));
    else if (f >= n)
        f %= n;
    const IAudioFileMapEntry* entry = voice.Entry();
    if (s.GetI(B::align) && entry && previous.Entry() == entry) {
        const double playing = double(previous.I(G::startOffset)) + double(previous.I(G::pos));
        return AlignToMarks(entry, trunc_i32(playing), int32_t(f));
    }
    return int32_t(f);
}

// The crossfade from the previous slice: none for the reset slice, else
// over "Sm" (kept in [1e-5, 1]) of the half sixteenth before the boundary.
template <class S> void StartCrossfade(S s, bool reset)
{
    s.SetF(B::fadeEnd, 1.0f);
    if (reset) {
        s.SetF(B::fadeStep, 0.0f);
        s.SetF(B::fade, 1.0f);
        return;
    }
    const double ticks = double(s.GetI(B::tickPeriod)) * kEarlyTicks;
    const double share = CrossfadeShare(InputOr(s, In::smooth, kOpenSmooth));
    s.SetF(B::fadeStep, ticks >= 1.0 ? float(1.0 / (ticks * share)) : 1.0f);
    s.SetF(B::fade, 0.0f);
}

// The slice that was playing goes on in grain B; the entry of the key ("Sel",
// else "P") is bound with its slice grid, and grain A plays the position's
// slice at the pitch "P". Audio thread, or while no kernel of the module runs.
template <class S> void StartSlice(S s, bool reset)
{
    const TSampleVoice<S> voice = MapVoiceOf(s), a = GrainAOf(s), b = GrainBOf(s);
    b.CopyGrainFrom(a);
    FoldPosition(s);
    const float key = ChunkKey(s);
    s.SetF(B::key, key);
    SetBeatLoopEntry(s, FindEntry(voice.Map(), key, GateVelocity(voice)));
    voice.SetI(V::direction, 1);
    voice.SetPitch(InputOr(s, In::pitch, 60.0f));
    FoldPosition(s);  // with the new entry's sixteenths
    const int32_t start = SliceStart(s, voice, b, reset);
    const float amp = InputOr(s, In::ampl, 1.0f) * s.GetF(B::level);
    PlaceGrain(a, {key, start, 0.0f, amp, VoicingOf(voice.Entry()).pan + s.In(In::pan), 1});
    PlayGrainAtPitch(a, voice.F(V::pitch));
    StartCrossfade(s, reset);
}

// A slice starts while the map voice has an entry: at once on the audio
// thread, else at the kernel's next tick. Any thread.
template <class S> void StartSliceWhenPlaying(S s, float kind)
{
    if (!MapVoiceOf(s).Entry())
        return;
    if (IsAudioThread())
        StartSlice(s, kind == kResetSlice);
    else
        PostPending(s, B::pendingSlice, kind);
}

// ---------------------------------------------------------------- the clock

// The tick after t; far from the int32 range's end it steps back by whole
// bars, keeping the slice grid.
int32_t NextTick(int32_t t) { return t < kTickWrap ? t + 1 : t - kTickWrap + 1; }

// One clock tick at the tick counter: the reset (to "St"), the advance to
// the next sixteenth, or the count of sixteenths, which also ends a
// crossfade still running. A reset that a target of this tick's events asks
// for is overwritten. Any thread.
template <class S> void ClockTick(S s)
{
    s.SetI(B::tickPeriod, s.GetI(B::tickSamples));
    s.SetI(B::tickSamples, 0);
    const int32_t t = s.GetI(B::tickCounter);
    if (t == 0) {
        s.SetI(B::position, trunc_i32(s.In(In::start)));
        FoldPosition(s);
        SendFromState(s, B::positionOut, float(s.GetI(B::position)));
        SendFromState(s, B::countOut, 0.0f);
        StartSliceWhenPlaying(s, kResetSlice);
    } else if (t % kTicksPerSixteenth == kAdvanceTick) {
        s.SetI(B::position, s.GetI(B::position) + 1);
        SendFromState(s, B::positionOut, float(s.GetI(B::position)));
        StartSliceWhenPlaying(s, kAdvanceSlice);
    } else if (t % kTicksPerSixteenth == 0) {
        SendFromState(s, B::countOut, float(t / kTicksPerSixteenth));
        s.SetF(B::fade, s.GetF(B::fadeEnd));
        s.SetF(B::fadeStep, 0.0f);
    }
    s.SetI(B::tickCounter, NextTick(s.GetI(B::tickCounter)));
}

// "C": a positive event is a clock tick.
template <class S> void OnClock(TMem* mem, int voice, float value)
{
    if (!IsRestoringValues() && value > 0.0f)
        ClockTick(S(mem, voice));
}

// "Rst": a positive event makes the next clock tick reset.
template <class S> void OnReset(TMem* mem, int voice, float value)
{
    if (!IsRestoringValues() && value > 0.0f)
        S(mem, voice).SetI(B::tickCounter, 0);
}

// The song clock's position in ticks: the tick counter takes it (also while
// values are restored), and a position above 0 is a clock tick there, so a
// value below 1 resets.
template <class S> void OnClockPosition(TMem* mem, int voice, float value)
{
    const S s(mem, voice);
    const double v = value < 0.0f ? 0.0 : double(value);
    s.SetI(B::tickCounter, trunc_i32(v));
    if (!IsRestoringValues() && v > 0.0)
        ClockTick(s);
}

// The song clock runs (the next tick resets) or stops (the module falls
// silent at once).
template <class S> void OnClockRun(TMem* mem, int voice, float value)
{
    const S s(mem, voice);
    if (value > 0.0f) {
        s.SetI(B::tickCounter, 0);
        return;
    }
    MapVoiceOf(s).Stop();
    GrainAOf(s).ClearGrain();
    GrainBOf(s).ClearGrain();
}

// The song position goes to every voice whose "C" has no wire. The thread
// that runs the clock list.
template <class S> void FollowSongClock(TMem* mem)
{
    IEngineSide* side = mem->mpMod ? EngineSideOf(mem->mpMod) : nullptr;
    if (!side)
        return;
    const float position = *side->SongPositionSignal();
    const int voices = S::kPoly ? mem->mNumVoices : 1;
    for (int v = 0; v < voices; ++v)
        if (S(mem, v).GetI(B::systemClock))
            OnClockPosition<S>(mem, v, position);
}

// ---------------------------------------------------------------- the kernel

struct TBeatLoopTick {
    // The crossfade moves on, a quiet clock clears the grains, and grain A
    // (crossfaded with grain B) sounds. Audio thread.
    template <int Quality, bool Stereo, class S> static void Tick(S s, TTickFrames& frames)
    {
        if (const std::optional<float> kind = TakePending(s, B::pendingSlice))
            StartSlice(s, *kind == kResetSlice);
        const float x = s.GetF(B::fade) + s.GetF(B::fadeStep);
        s.SetF(B::fade, x);
        const int32_t samples = s.GetI(B::tickSamples);
        if (samples < std::numeric_limits<int32_t>::max())
            s.SetI(B::tickSamples, samples + 1);
        const TSampleVoice<S> a = GrainAOf(s), b = GrainBOf(s);
        if (x >= s.GetF(B::fadeEnd)) {
            s.SetF(B::fadeStep, 0.0f);
            if (int64_t(samples) + 1 > 2 * int64_t(s.GetI(B::tickPeriod))) {
                a.ClearGrain();
                b.ClearGrain();
            }
        }
        AdvanceGrain(a);
        TStereoOut out;
        if (x > 1.0f) {
            out = ReadGrain<Quality, Stereo>(a, frames);
        } else {
            AdvanceGrain(b);
            out = MixGrains<Quality, Stereo>(a, b, x, frames);
        }
        const TSampleVoice<S> voice = MapVoiceOf(s);
        voice.SetF(V::outL, out.left);
        voice.SetF(V::outR, out.right);
    }

    // Tick of four voices at once where none takes a turn (no slice waiting,
    // no grains cleared, every sounding grain moving on inside its window
    // and its sound): the same steps lane by lane, so the same bits; grain
    // B's state changes only in the lanes that crossfade. Otherwise changes
    // nothing and answers false.
    template <int Quality, bool Stereo> static bool Group(TMem* mem, int first, TTickFrames& frames)
    {
        const TGroupLane lane{mem, first};
        if (AnyPending(lane, B::pendingSlice))
            return false;
        const V4f x = lane.Get(B::fade) + lane.Get(B::fadeStep);
        const V4i samples = lane.GetInt(B::tickSamples);
        const V4i fadeDone = x >= lane.Get(B::fadeEnd);
        if (_mm_movemask_ps(__m128(And(fadeDone, QuietClock(samples, lane.GetInt(B::tickPeriod))))) != 0)
            return false;
        const V4i crossfading = Not(x > 1.0f);
        // The grains move on first, then sound at their new place.
        const TGrainsStep a = AdvanceGrains(lane, B::grainA), b = AdvanceGrains(lane, B::grainB);
        const TGrainsRead readA = ReadGrains<Quality, Stereo>(lane, B::grainA, a.pos, a.frac, frames);
        const TGrainsRead readB = ReadGrains<Quality, Stereo>(lane, B::grainB, b.pos, b.frac, frames);
        if (_mm_movemask_ps(__m128(And(And(a.inside, readA.inside), Or(And(b.inside, readB.inside), Not(crossfading))))) !=
            0xF)
            return false;

        lane.Set(B::fade, x);
        lane.SetInt(B::tickSamples,
                    Sel(samples < std::numeric_limits<int32_t>::max(), V4i(V4u(samples) + 1u), samples));
        lane.Set(B::fadeStep, Sel(fadeDone, 0.0f, lane.Get(B::fadeStep)));
        StoreGrainsStep(lane, B::grainA, a, V4i{} - 1);
        StoreGrainsStep(lane, B::grainB, b, crossfading);
        lane.Set(B::left, Sel(crossfading, x * readA.left + (1.0f - x) * readB.left, readA.left));
        lane.Set(B::right, Sel(crossfading, x * readA.right + (1.0f - x) * readB.right, readA.right));
        return true;
    }

private:
    // Whether the clock has been quiet for two of its periods after this
    // tick, lane by lane: samples + 1 > 2 x period, exact in double precision.
    static V4i QuietClock(V4i samples, V4i period)
    {
        const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
        const __m128i highSamples = _mm_unpackhi_epi64(__m128i(samples), __m128i(samples));
        const __m128i highPeriod = _mm_unpackhi_epi64(__m128i(period), __m128i(period));
        const __m128d low = _mm_cmpgt_pd(_mm_add_pd(_mm_cvtepi32_pd(__m128i(samples)), one),
                                         _mm_mul_pd(_mm_cvtepi32_pd(__m128i(period)), two));
        const __m128d high = _mm_cmpgt_pd(_mm_add_pd(_mm_cvtepi32_pd(highSamples), one),
                                          _mm_mul_pd(_mm_cvtepi32_pd(highPeriod), two));
        return V4i(_mm_shuffle_ps(_mm_castpd_ps(low), _mm_castpd_ps(high), _MM_SHUFFLE(2, 0, 2, 0)));
    }
};

constexpr TSampKernelRow kBeatLoopKernelRows[] = {TStereoKernels<TBeatLoopTick>::Row(types::kBeatLoop.number)};

constexpr TSampHandlerEntry kBeatLoopHandlers[] = {
    {kClockId, OnClock<TMonoState>, OnClock<TPolyState>},
    {kResetId, OnReset<TMonoState>, OnReset<TPolyState>},
    {kClockPositionId, OnClockPosition<TMonoState>, OnClockPosition<TPolyState>},
    {kClockRunId, OnClockRun<TMonoState>, OnClockRun<TPolyState>},
};

// Whether "C" has a wire. UI thread.
bool ClockWired(const TSModul& module)
{
    const TInPort* clock = InPortAt(&module, kClockPin);
    return clock && clock->GetFirstSource();
}

template <class S> void BindBeatLoop(TSModul& module, int v)
{
    const S s(module.mpMem, v);
    BindMapAndGrains<S, SetBeatLoopEntry<S>>(s, module);
    s.SetI(B::systemClock, ClockWired(module) ? 0 : 1);
}

} // namespace

std::span<const TSampKernelRow> BeatLoopKernelRows() { return kBeatLoopKernelRows; }
std::span<const TSampHandlerEntry> BeatLoopHandlers() { return kBeatLoopHandlers; }
TAudioFkt BeatLoopClockFkt(bool poly) { return poly ? FollowSongClock<TPolyState> : FollowSongClock<TMonoState>; }

void BeatLoopState::Bind(TSModul& module) { BindBeatLoop<TMonoState>(module, 0); }
void BeatLoopState::BindVoice(TSModul& module, int voice) { BindBeatLoop<TPolyState>(module, voice); }

} // namespace qv::sampling
