// The Sampler and the Sampler FM: one sample of the module's map played at a
// pitch, restarted from its beginning (Sampler FM: from its "St" input) by
// every positive trigger, looping forward, backward or alternating over the
// sound file's loop, in three interpolation qualities. The Sampler FM adds
// the "F" input (Hz) to the pitch frequency at every tick and reports the
// sound's length on "Lng".
//
// A stop or a restart never clicks: the last output becomes an offset that
// is added to the output and decays by x 0.998 + 1e-12 per tick.
//
// A trigger attaches a sample, and the kernel must never combine a new
// sample's data with an old position. On the audio thread the trigger acts at
// once; from any other thread (a panel control) it leaves its value in the
// voice's pending-trigger word, and the kernel applies it at its next tick.
//
// A poly kernel finds each sound's frames once per tick (not once per voice)
// and computes its voices four at a time where they just play on
// (playergroup.h).
#include "sampling/binding.h"
#include "sampling/liveframes.h"
#include "sampling/playergroup.h"
#include "sampling/playerloop.h"
#include "sampling/selection.h"

#include "model/modules/snapshots.h"
#include "model/modules/engineside.h"
#include "model/modules/smodul.h"

namespace qv::sampling {
namespace {

using V = TVoiceSlot;
using P = TSamplerSlot;

constexpr int kAmplInput = 0;   // "A"
constexpr int kFreqInput = 1;   // "F", Sampler FM
constexpr int kStartInput = 2;  // "St", Sampler FM

template <class S> TSampleVoice<S> VoiceOf(S s) { return {s, P::voice}; }

// ---------------------------------------------------------------- entries

template <class S> void SetSamplerEntry(S s, const IAudioFileMapEntry* entry)
{
    VoiceOf(s).SetSample(entry);
}

template <class S> void SetSamplerFMEntry(S s, const IAudioFileMapEntry* entry)
{
    SetSamplerEntry(s, entry);
    if (entry)
        SendFromState(s, P::lengthOut, LengthMsOf(entry));
}

// The entry of the voice's last pitch, at the velocity of 127 x its last trigger.
template <class S> const IAudioFileMapEntry* EntryOfLastTrigger(const TSampleVoice<S>& voice)
{
    return FindEntry(voice.Map(), voice.F(V::pitch), trunc_i32(127.0 * double(voice.F(V::gate))));
}

// ---------------------------------------------------------------- triggers

template <class S> void TriggerSampler(S s, float x)
{
    const TSampleVoice<S> voice = VoiceOf(s);
    const IAudioFileMapEntry* entry = EntryOfLastTrigger(voice);
    SetSamplerEntry(s, entry);
    if (!entry)
        return;
    voice.SetF(V::gate, x);
    voice.SetF(V::offsetL, voice.F(V::outL));
    voice.SetF(V::offsetR, voice.F(V::outR));
    RestartAt(voice, 0.0f, TakeSoundLoop<S>);
}

template <class S> void TriggerSamplerFM(S s, float x)
{
    const TSampleVoice<S> voice = VoiceOf(s);
    const IAudioFileMapEntry* entry = FindEntry(voice.Map(), voice.F(V::pitch), 0);
    SetSamplerFMEntry(s, entry);
    if (!entry)
        return;
    const float startMs = s.In(kStartInput);
    voice.SetF(V::gate, x);
    voice.SetF(V::offsetL, voice.F(V::outL));
    voice.SetF(V::offsetR, voice.F(V::outR));
    RestartAt(voice, startMs, TakeSoundLoop<S>);
}

template <bool FM, class S> void Trigger(S s, float x)
{
    if constexpr (FM)
        TriggerSamplerFM(s, x);
    else
        TriggerSampler(s, x);
}

// A positive trigger acts now on the audio thread, else at the kernel's next tick.
template <bool FM, class S> void OnTrigger(TMem* mem, int voice, float x)
{
    if (IsRestoringValues() || x <= 0.0f)
        return;
    const S s(mem, voice);
    if (IsAudioThread())
        Trigger<FM>(s, x);
    else
        PostPending(s, P::pendingTrigger, x);
}

template <bool FM, class S> void ApplyPendingTrigger(S s)
{
    if (const std::optional<float> x = TakePending(s, P::pendingTrigger); x && *x > 0.0f)
        Trigger<FM>(s, *x);
}

template <class S> void OnPitch(TMem* mem, int voice, float x) { VoiceOf(S(mem, voice)).SetPitch(x); }

// ---------------------------------------------------------------- the tick

template <int Quality, bool FM, class S> void Tick(S s, TTickFrames& frames)
{
    ApplyPendingTrigger<FM>(s);
    const TSampleVoice<S> voice = VoiceOf(s);
    const float offset = DecayedOffset(voice.F(V::offsetL));
    voice.SetF(V::offsetL, offset);
    voice.SetF(V::offsetR, offset);
    if (voice.I(V::direction) == 0) {
        voice.SetF(V::outL, offset);
        voice.SetF(V::outR, offset);
        return;
    }
    const float* data = frames.At(voice.Entry(), voice.I(V::pos)).left;
    const float frac = voice.F(V::frac);
    const float out = ReadSample<Quality>(data, frac) * s.In(kAmplInput) + offset;
    voice.SetF(V::outL, out);
    voice.SetF(V::outR, out);
    if constexpr (FM)
        Advance(voice, frac + (voice.F(V::pitchHz) + s.In(kFreqInput)) * voice.F(V::signedFactor), TakeSoundLoop<S>);
    else
        Advance(voice, frac + voice.F(V::increment), TakeSoundLoop<S>);
}

// Audio thread.
template <int Quality, bool FM> void MonoAudio(TMem* mem)
{
    TTickFrames frames(NullSignal());
    Tick<Quality, FM>(TMonoState(mem), frames);
}

constexpr TPlayerSlots kSlots{P::voice, P::pendingTrigger, kAmplInput, kFreqInput};

// Audio thread.
template <int Quality, bool FM> void PolyAudio(TMem* mem)
{
    TickVoiceGroups(
        mem, [mem](int first, TTickFrames& frames) { return PlayGroup<Quality, false, FM, kSlots>(mem, first, frames); },
        [](TPolyState s, TTickFrames& frames) { Tick<Quality, FM>(s, frames); });
}

template <bool FM> constexpr TSampKernelRow SamplerRow(int type)
{
    return QualityRow(type, {MonoAudio<0, FM>, MonoAudio<1, FM>, MonoAudio<2, FM>},
                      {PolyAudio<0, FM>, PolyAudio<1, FM>, PolyAudio<2, FM>});
}


constexpr TSampKernelRow kSamplerKernelRows[] = {SamplerRow<false>(types::kSampler.number), SamplerRow<true>(types::kSamplerFm.number)};

constexpr TSampHandlerEntry kSamplerHandlers[] = {
    {129, OnPitch<TMonoState>, OnPitch<TPolyState>},
    {130, OnTrigger<false, TMonoState>, OnTrigger<false, TPolyState>},
    {131, OnTrigger<true, TMonoState>, OnTrigger<true, TPolyState>},
};

} // namespace

std::span<const TSampKernelRow> SamplerKernelRows() { return kSamplerKernelRows; }
std::span<const TSampHandlerEntry> SamplerHandlers() { return kSamplerHandlers; }

// ---------------------------------------------------------------- bindings

namespace {

template <class S> void InitSampler(TSModul& module, int v)
{
    const S s(module.mpMem, v);
    BindHead(s, module.mpMem);
    const TSampleVoice<S> voice = VoiceOf(s);
    voice.BindModule(module, *module.mpMem);
    SetSamplerEntry(s, EntryOfLastTrigger(voice));
}

template <class S> void InitSamplerFM(TSModul& module, int v)
{
    InitSampler<S>(module, v);
    const S s(module.mpMem, v);
    SetSamplerFMEntry(s, EntryOfLastTrigger(VoiceOf(s)));
}

} // namespace

void SamplerState::Init(TSModul& module) { InitSampler<TMonoState>(module, 0); }
void SamplerState::InitVoice(TSModul& module, int voice) { InitSampler<TPolyState>(module, voice); }
void SamplerFMState::Init(TSModul& module) { InitSamplerFM<TMonoState>(module, 0); }
void SamplerFMState::InitVoice(TSModul& module, int voice) { InitSamplerFM<TPolyState>(module, voice); }

} // namespace qv::sampling
