// The Resynth: a sound of the map re-synthesised in chunks of "Gr" ms, so
// that its pitch ("P") and the speed at which it is traversed ("Sp") are
// independent. Each chunk starts a grain at the traversal's position (moved
// by "SO" ms) that plays the sound like a sampler at the pitch; the chunk
// lasts as long as that grain needs for its "Gr" ms, and the traversal then
// moves on by what a sampler at the pitch would have played in the chunk
// ("Sp" open), or by "Sp" times the sound's own speed. An entry with
// "Signal - Informed Re-Synthesis" snaps each grain to the analysis marks
// and moves the traversal by whole grains. A stop or a restart never clicks:
// the last output becomes an offset that decays by x 0.998 + 1e-12 per tick.
#include "sampling/resynthstate.h"
#include "sampling/selection.h"

namespace qv::sampling {
namespace {

using R = TResynthSlot;
using V = TVoiceSlot;
using In = TResynthInput;

constexpr int kGateId = 133;
constexpr float kOpenGrainMs = 5.0f;
constexpr float kOpenSmooth = 0.1f;
constexpr double kShortestGrain = 5.0;      // frames
constexpr double kLongestGrain = 20000.0;   // frames

// No chunk starts until a gate or a binding: the grains fall silent and the
// output is the decaying offset.
template <class S> void StopChunks(S s)
{
    GrainAOf(s).ClearGrain();
    GrainBOf(s).ClearGrain();
    s.SetI(R::periodCounter, -1);
    s.SetF(R::fade, 10.0f);
    s.SetF(R::fadeStep, 0.0f);
}

// A chunk start that finds no entry for its key, or a sound without a rate,
// stops the voice (its output handed to the offsets) and the chunks.
template <class S> void StopForWantOfSound(S s)
{
    MapVoiceOf(s).Stop();
    StopChunks(s);
}

// The grain of a chunk in frames ("Gr" ms), snapped to the analysis marks
// when the entry is informed, and the grain's first frame, moved by "SO" ms
// and kept on the sound.
struct TChunkGrain {
    double frames;
    int32_t start;
};

template <class S> TChunkGrain ChunkGrain(S s, const TSampleVoice<S>& voice, bool informed)
{
    const double framesPerMs = voice.F(V::samplesPerMs);
    float frames = float(double(InputOr(s, In::grain, kOpenGrainMs)) * framesPerMs);
    int32_t start = voice.I(V::pos);
    if (informed)
        SnapSpan(voice.Entry(), start, frames);
    return {std::clamp(double(frames), kShortestGrain, kLongestGrain), OffsetGrainStart(s, voice, start)};
}

// A new chunk: "Pos" reports the traversal, grain A becomes grain B, the
// entry of the chunk's key and gate is bound ("Lng"), a new grain A starts,
// the period is as long as the grain lasts at the pitch, and the traversal
// moves on by one chunk.
template <class S> void StartChunk(S s)
{
    const TSampleVoice<S> voice = MapVoiceOf(s), a = GrainAOf(s);
    SendFromState(s, R::position, float(voice.I(V::pos)) / voice.F(V::samplesPerMs));
    GrainBOf(s).CopyGrainFrom(a);
    const float key = ChunkKey(s);
    s.SetF(R::key, key);
    const IAudioFileMapEntry* entry = FindEntry(voice.Map(), key, GateVelocity(voice));
    SetResynthEntry(s, entry);
    const TEntryVoicing voicing = VoicingOf(entry);
    if (!entry || voicing.rate <= 0)
        return StopForWantOfSound(s);

    const float pitch = InputOr(s, In::pitch, 60.0f);
    voice.SetPitch(pitch);
    const bool informed = s.GetI(R::informed) != 0;
    const TChunkGrain grain = ChunkGrain(s, voice, informed);
    const float amp = InputOr(s, In::ampl, 1.0f) * s.GetF(R::level);
    PlaceGrain(a, {key, grain.start, informed ? 0.0f : voice.F(V::frac), amp, voicing.pan + s.In(In::pan), 0});
    PlayGrainAtPitch(a, pitch);

    const double ratio = PitchToRate(pitch - (float(voicing.rootKey) - 0.01f * float(voicing.detuneCents)));
    const double framesPerTick = double(voicing.rate) * double(voice.F(V::rate)) * ratio;
    const int32_t ticks = StartPeriod(s, grain.frames / framesPerTick);
    const double speed = s.IsOpen(In::speed) ? 1.0 : double(s.In(In::speed)) / ratio;
    const double distance = informed ? grain.frames * double(voice.I(V::direction))
                                     : double(ticks) * double(voice.F(V::increment));
    voice.SetF(V::frac, float(double(voice.F(V::frac)) + speed * distance));
    StartFade(s, InputOr(s, In::smooth, kOpenSmooth));
}

// The period is over: the traversal takes its step (an "LL" of 0 holds it),
// and a new chunk starts unless it has come to a stop.
template <class S> void ChunkBoundary(S s)
{
    const TSampleVoice<S> voice = MapVoiceOf(s);
    HoldOnEmptyLoop(s, voice);
    if (voice.F(V::gate) != 0.0f || voice.I(V::loopInRelease))
        TakeWindow(voice, InputLoopWindow(s));
    StepTraversal(s, voice);
    if (voice.I(V::direction) == 0)
        return StopChunks(s);
    StartChunk(s);
}

// A positive gate restarts the traversal at "St" in the entry's direction
// and starts a first grain there (key "Sel", level "A" alone) that the next
// tick's chunk fades out; a gate of 0 or less releases.
template <class S> void Gate(S s, float value)
{
    if (!RestartAtGate(s, value))
        return;
    const TSampleVoice<S> voice = MapVoiceOf(s);
    voice.SetF(V::offsetL, voice.F(V::outL));
    voice.SetF(V::offsetR, voice.F(V::outR));
    const float key = s.In(In::select);
    s.SetF(R::key, key);
    const IAudioFileMapEntry* entry = FindEntry(voice.Map(), key, 0);
    SetResynthEntry(s, entry);
    if (!entry)
        return StopForWantOfSound(s);
    const float pitch = InputOr(s, In::pitch, 60.0f);
    voice.SetPitch(pitch);
    const TSampleVoice<S> a = GrainAOf(s);
    PlaceGrain(a, {key, voice.I(V::pos), voice.F(V::frac), InputOr(s, In::ampl, 1.0f),
                   VoicingOf(entry).pan + s.In(In::pan), 0});
    PlayGrainAtPitch(a, pitch);
    s.SetI(R::periodCounter, 0);
    s.SetF(R::periodCarry, 0.0f);
}

struct TResynthTick {
    // Audio thread.
    template <int Quality, bool Stereo, class S> static void Tick(S s, TTickFrames& frames)
    {
        ApplyPendingGate<S, R::pendingGate, Gate<S>>(s);
        const TSampleVoice<S> voice = MapVoiceOf(s);
        voice.SetF(V::offsetL, DecayedOffset(voice.F(V::offsetL)));
        voice.SetF(V::offsetR, DecayedOffset(voice.F(V::offsetR)));
        if (s.GetI(R::periodCounter) == 0 && voice.Entry())
            ChunkBoundary(s);
        const TStereoOut out = SoundGrains<Quality, Stereo>(s, frames);
        voice.SetF(V::outL, voice.F(V::offsetL) + out.left);
        voice.SetF(V::outR, voice.F(V::offsetR) + out.right);
    }

    // Tick of four voices at once where they may (GrainsMayGroup,
    // SoundGrainsGroup), with the same bits; else false, nothing changed.
    template <int Quality, bool Stereo> static bool Group(TMem* mem, int first, TTickFrames& frames)
    {
        const TGroupLane lane{mem, first};
        if (!GrainsMayGroup(lane))
            return false;
        const V4f offsetL = DecayedOffsets(lane.Get(R::voice + V::offsetL));
        const V4f offsetR = DecayedOffsets(lane.Get(R::voice + V::offsetR));
        TGroupOut out;
        if (!SoundGrainsGroup<Quality, Stereo>(lane, frames, out))
            return false;
        lane.Set(R::voice + V::offsetL, offsetL);
        lane.Set(R::voice + V::offsetR, offsetR);
        lane.Set(R::voice + V::outL, offsetL + out.left);
        lane.Set(R::voice + V::outR, offsetR + out.right);
        return true;
    }
};

constexpr TSampKernelRow kResynthKernelRows[] = {TStereoKernels<TResynthTick>::Row(types::kResynth.number)};

constexpr TSampHandlerEntry kResynthHandlers[] = {
    {kGateId, OnGateEvent<TMonoState, R::pendingGate, Gate<TMonoState>>,
     OnGateEvent<TPolyState, R::pendingGate, Gate<TPolyState>>},
};

} // namespace

std::span<const TSampKernelRow> ResynthKernelRows() { return kResynthKernelRows; }
std::span<const TSampHandlerEntry> ResynthHandlers() { return kResynthHandlers; }

void ResynthState::Bind(TSModul& module) { BindResynthState<TMonoState>(module, 0); }
void ResynthState::BindVoice(TSModul& module, int voice) { BindResynthState<TPolyState>(module, voice); }

} // namespace qv::sampling
