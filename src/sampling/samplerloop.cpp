// The Sampler Loop: one sample of the module's map, chosen by "Sel" (or the
// pitch when "Sel" is open), played at the pitch of "P" from the start point
// "St" while the gate "G" is held, looping over the window that "LS" and
// "LL" give in ms (each from the sound file's loop while open). A gate of
// zero or less releases the voice: it plays on to the sound's end, unless
// the sample loops in release. The "F" kernels add "F" (Hz) to the pitch
// frequency at every tick. Outputs are the two channels (the left one twice
// in the one-channel kernels) and the sample's length on "Lng" whenever a
// sample is attached.
//
// The window is read again at every loop turn, so "LS" and "LL" act there
// and at a trigger. In oscillator mode the window's start snaps to a
// multiple of its length and one pass lasts one period of the pitch.
//
// A gate attaches a sample, and the kernel must never combine a new sample's
// data with an old position. On the audio thread the gate acts at once; from
// any other thread it leaves its value in the voice's pending-gate word, and
// the kernel applies it at its next tick.
#include "sampling/binding.h"
#include "sampling/playergroup.h"
#include "sampling/playerloop.h"
#include "sampling/selection.h"

#include "model/modules/smodul.h"

namespace qv::sampling {
namespace {

using V = TVoiceSlot;
using L = TSamplerLoopSlot;

constexpr int kAmplInput = 0;        // "A"
constexpr int kFreqInput = 1;        // "F"
constexpr int kStartInput = 2;       // "St"
constexpr int kSelectInput = 3;      // "Sel"
constexpr int kGateId = 132;

template <class S> TSampleVoice<S> VoiceOf(S s) { return {s, L::voice}; }

// Attaches the entry (or none) and, with an entry, sends its length on "Lng".
template <class S> void SetLoopSample(S s, const IAudioFileMapEntry* entry)
{
    VoiceOf(s).SetSample(entry);
    if (entry)
        SendFromState(s, L::lengthOut, LengthMsOf(entry));
}

// The key a trigger selects by: "Sel", or the last pitch while it is open.
template <class S> float SelectionKey(S s, const TSampleVoice<S>& voice)
{
    return float(trunc_i32(s.IsOpen(kSelectInput) ? voice.F(V::pitch) : s.In(kSelectInput)));
}

// A trigger hands the last outputs to the offsets, takes the window and
// starts the voice at "St".
template <class S> void Retrigger(S s, const TSampleVoice<S>& voice)
{
    voice.SetF(V::offsetL, voice.F(V::outL));
    voice.SetF(V::offsetR, voice.F(V::outR));
    RestartAt(voice, s.In(kStartInput), InputLoopWindow(s));
}

template <class S> void Gate(S s, float g)
{
    const TSampleVoice<S> voice = VoiceOf(s);
    if (g > 0.0f) {
        const float key = SelectionKey(s, voice);
        if (key != s.GetF(L::lastKey)) {
            s.SetF(L::lastKey, key);
            SetLoopSample(s, FindEntry(voice.Map(), key, 0));
        }
    }
    if (!voice.Entry())
        return;
    voice.SetF(V::gate, g);
    if (g > 0.0f)
        Retrigger(s, voice);
    else
        ReleaseWindow(voice);
}

// ---------------------------------------------------------------- the tick

template <int Quality, bool Stereo, bool FM, class S> void Tick(S s, TTickFrames& tick)
{
    ApplyPendingGate<S, L::pendingGate, Gate<S>>(s);
    const TSampleVoice<S> voice = VoiceOf(s);
    const float offsetL = DecayedOffset(voice.F(V::offsetL));
    const float offsetR = Stereo ? DecayedOffset(voice.F(V::offsetR)) : offsetL;
    voice.SetF(V::offsetL, offsetL);
    voice.SetF(V::offsetR, offsetR);
    if (voice.I(V::direction) == 0) {
        voice.SetF(V::outL, offsetL);
        voice.SetF(V::outR, offsetR);
        return;
    }
    const TLiveFrames frames = tick.At(voice.Entry(), voice.I(V::pos));
    const float frac = voice.F(V::frac);
    const float ampl = s.In(kAmplInput);
    const float left = ReadSample<Quality>(frames.left, frac) * ampl + offsetL;
    voice.SetF(V::outL, left);
    if constexpr (Stereo)
        voice.SetF(V::outR, ReadSample<Quality>(frames.right, frac) * ampl + offsetR);
    else
        voice.SetF(V::outR, left);
    if constexpr (FM)
        Advance(voice, frac + (voice.F(V::pitchHz) + s.In(kFreqInput)) * voice.F(V::signedFactor), InputLoopWindow(s));
    else
        Advance(voice, frac + voice.F(V::increment), InputLoopWindow(s));
}

// Audio thread.
template <int Quality, bool Stereo, bool FM> void MonoAudio(TMem* mem)
{
    TTickFrames frames(NullSignal());
    Tick<Quality, Stereo, FM>(TMonoState(mem), frames);
}

constexpr TPlayerSlots kSlots{L::voice, L::pendingGate, kAmplInput, kFreqInput};

// Audio thread: every voice in order, four at once where they just play on
// (playergroup.h), each sound looked up once.
template <int Quality, bool Stereo, bool FM> void PolyAudio(TMem* mem)
{
    TickVoiceGroups(
        mem, [mem](int first, TTickFrames& frames) { return PlayGroup<Quality, Stereo, FM, kSlots>(mem, first, frames); },
        [](TPolyState s, TTickFrames& frames) { Tick<Quality, Stereo, FM>(s, frames); });
}

template <bool Poly, bool Stereo, bool FM> constexpr TSampKernelRow::TByQuality Kernels()
{
    if constexpr (Poly)
        return {PolyAudio<0, Stereo, FM>, PolyAudio<1, Stereo, FM>, PolyAudio<2, Stereo, FM>};
    else
        return {MonoAudio<0, Stereo, FM>, MonoAudio<1, Stereo, FM>, MonoAudio<2, Stereo, FM>};
}

// Twelve kernels per form: channels x "F" connected x quality.
constexpr TSampKernelRow SamplerLoopRow()
{
    TSampKernelRow row;
    row.type = types::kSamplerLoop.number;
    row.kernel[0][0] = {Kernels<false, false, false>(), Kernels<false, false, true>()};
    row.kernel[0][1] = {Kernels<false, true, false>(), Kernels<false, true, true>()};
    row.kernel[1][0] = {Kernels<true, false, false>(), Kernels<true, false, true>()};
    row.kernel[1][1] = {Kernels<true, true, false>(), Kernels<true, true, true>()};
    return row;
}

constexpr TSampKernelRow kSamplerLoopKernelRows[] = {SamplerLoopRow()};

constexpr TSampHandlerEntry kSamplerLoopHandlers[] = {
    {kGateId, OnGateEvent<TMonoState, L::pendingGate, Gate<TMonoState>>,
     OnGateEvent<TPolyState, L::pendingGate, Gate<TPolyState>>},
};

// The binding looks the sample up again by the last key and gate, so that a
// voice keeps its selection and its place (clamped to the sound).
template <class S> void InitSamplerLoop(TSModul& module, int v)
{
    const S s(module.mpMem, v);
    BindHead(s, module.mpMem);
    const TSampleVoice<S> voice = VoiceOf(s);
    voice.BindModule(module, *module.mpMem);
    const int32_t velocity = trunc_i32(127.0 * double(voice.F(V::gate)));
    SetLoopSample(s, FindEntry(voice.Map(), s.GetF(L::lastKey), velocity));
}

} // namespace

std::span<const TSampKernelRow> SamplerLoopKernelRows() { return kSamplerLoopKernelRows; }
std::span<const TSampHandlerEntry> SamplerLoopHandlers() { return kSamplerLoopHandlers; }

void SamplerLoopState::Init(TSModul& module) { InitSamplerLoop<TMonoState>(module, 0); }
void SamplerLoopState::InitVoice(TSModul& module, int voice) { InitSamplerLoop<TPolyState>(module, voice); }

} // namespace qv::sampling
