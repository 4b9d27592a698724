// The Pitch Former: any sound of the map given the pitch "P" while its
// formants stay (or move by "FS" semitones), by pitch-synchronous
// re-synthesis. Every chunk lasts exactly one period of the pitch and starts
// a grain at the traversal's position, moved to the analysis mark of its
// 5 ms block (and by "SO" ms); the grain plays the sound at its own speed
// times 2^(FS / 12), whatever the pitch. The traversal moves once per chunk
// by "Sp" times what the sound at its own speed passes in a period.
#include "sampling/resynthstate.h"
#include "sampling/selection.h"

namespace qv::sampling {
namespace {

using R = TResynthSlot;
using V = TVoiceSlot;
using G = TGrainSlot;
using In = TResynthInput;

constexpr int kGateId = 134;
constexpr float kOpenSmooth = 0.8f;
constexpr double kShortestPeriod = 5.0;     // ticks
constexpr double kLongestPeriod = 20000.0;  // ticks

// The traversal has stopped: the grains hold their read positions, the
// crossfade stands and no chunk starts until a gate or a binding.
template <class S> void FreezeGrains(S s)
{
    for (const TSampleVoice<S>& grain : {GrainAOf(s), GrainBOf(s)}) {
        grain.SetF(G::increment, 0.0f);
        grain.SetF(G::frac, 0.0f);
        grain.SetF(G::signedFactor, 0.0f);
        grain.SetI(G::direction, 0);
    }
    s.SetF(R::fadeStep, 0.0f);
    s.SetI(R::periodCounter, -1);
}

// One period of the pitch in ticks (10 s below 0.1 Hz), kept in [5, 20000].
template <class S> double PitchPeriod(const TSampleVoice<S>& voice)
{
    const double tick = voice.F(V::rate);
    const float hz = voice.F(V::pitchHz);
    const double period = hz >= 0.1f ? 1.0 / (tick * double(hz)) : 10.0 / tick;
    return std::clamp(period, kShortestPeriod, kLongestPeriod);
}

// Grain A plays its sound at the sound's own speed times 2^(FS / 12); one
// without a sound stays still.
template <class S> void PlayGrainAtFormants(S s, const TSampleVoice<S>& grain)
{
    if (!grain.Entry())
        return;
    grain.SetI(G::direction, 1);
    grain.SetF(G::signedFactor, grain.F(G::factor));
    const double soundPerTick = double(VoicingOf(grain.Entry()).rate) * double(grain.F(G::rate));
    grain.SetF(G::increment, float(double(PitchToRate(s.In(In::formants))) * soundPerTick));
}

// A new chunk: grain A becomes grain B, the entry of the chunk's key and
// gate is bound ("Lng"), a new grain A starts at the traversal, the period
// is one period of the pitch, and the traversal moves on by one period.
template <class S> void StartChunk(S s)
{
    const TSampleVoice<S> voice = MapVoiceOf(s), a = GrainAOf(s);
    HoldOnEmptyLoop(s, voice);
    if (voice.I(V::direction) == 0)
        return FreezeGrains(s);
    GrainBOf(s).CopyGrainFrom(a);
    const float key = ChunkKey(s);
    s.SetF(R::key, key);
    const IAudioFileMapEntry* entry = FindEntry(voice.Map(), key, GateVelocity(voice));
    SetResynthEntry(s, entry);
    if (!entry)
        return;   // the voice has stopped; the period counter falls below 0

    voice.SetPitch(InputOr(s, In::pitch, 60.0f));
    const double period = PitchPeriod(voice);
    const TEntryVoicing voicing = VoicingOf(entry);
    const float amp = InputOr(s, In::ampl, 1.0f) * s.GetF(R::level);
    const int32_t start = OffsetGrainStart(s, voice, SnapToMark(entry, voice.I(V::pos)));
    PlaceGrain(a, {key, start, 0.0f, amp, voicing.pan + s.In(In::pan), 0});
    PlayGrainAtFormants(s, a);
    StartPeriod(s, period);

    const double soundPerTick = double(voicing.rate) * double(voice.F(V::rate));
    const double step = double(InputOr(s, In::speed, 1.0f)) * voice.I(V::direction) * soundPerTick * period;
    voice.SetF(V::frac, float(double(voice.F(V::frac)) + step));
    if (voice.F(V::gate) != 0.0f || voice.I(V::loopInRelease))
        TakeWindow(voice, InputLoopWindow(s));
    StepTraversal(s, voice);
    StartFade(s, InputOr(s, In::smooth, kOpenSmooth));
}

// A positive gate restarts the traversal at "St" in the entry's direction
// and starts a chunk there at once; a gate of 0 or less releases.
template <class S> void Gate(S s, float value)
{
    if (RestartAtGate(s, value))
        StartChunk(s);
}

struct TPitchFormerTick {
    // Audio thread.
    template <int Quality, bool Stereo, class S> static void Tick(S s, TTickFrames& frames)
    {
        ApplyPendingGate<S, R::pendingGate, Gate<S>>(s);
        const TSampleVoice<S> voice = MapVoiceOf(s);
        if (s.GetI(R::periodCounter) == 0 && voice.Entry())
            StartChunk(s);
        const TStereoOut out = SoundGrains<Quality, Stereo>(s, frames);
        voice.SetF(V::outL, out.left);
        voice.SetF(V::outR, out.right);
    }

    // Tick of four voices at once where they may (GrainsMayGroup,
    // SoundGrainsGroup), with the same bits; else false, nothing changed.
    template <int Quality, bool Stereo> static bool Group(TMem* mem, int first, TTickFrames& frames)
    {
        const TGroupLane lane{mem, first};
        TGroupOut out;
        if (!GrainsMayGroup(lane) || !SoundGrainsGroup<Quality, Stereo>(lane, frames, out))
            return false;
        lane.Set(R::voice + V::outL, out.left);
        lane.Set(R::voice + V::outR, out.right);
        return true;
    }
};

constexpr TSampKernelRow kPitchFormerKernelRows[] = {TStereoKernels<TPitchFormerTick>::Row(types::kPitchFormer.number)};

constexpr TSampHandlerEntry kPitchFormerHandlers[] = {
    {kGateId, OnGateEvent<TMonoState, R::pendingGate, Gate<TMonoState>>,
     OnGateEvent<TPolyState, R::pendingGate, Gate<TPolyState>>},
};

} // namespace

std::span<const TSampKernelRow> PitchFormerKernelRows() { return kPitchFormerKernelRows; }
std::span<const TSampHandlerEntry> PitchFormerHandlers() { return kPitchFormerHandlers; }

void PitchFormerState::Bind(TSModul& module) { ResynthState::Bind(module); }
void PitchFormerState::BindVoice(TSModul& module, int voice) { ResynthState::BindVoice(module, voice); }

} // namespace qv::sampling
