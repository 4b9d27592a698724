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
// and computes its voices four at a time, as the oscillators do, wherever
// all four just play on: the same arithmetic lane by lane, so the same bits
// as voice by voice. A group where one voice takes a turn (a trigger, a stop,
// a loop turn, a backward step, a position outside its sound) is computed
// voice by voice.
#include "sampling/binding.h"
#include "sampling/liveframes.h"
#include "sampling/playerloop.h"
#include "sampling/selection.h"

#include "engine/lanes.h"

#include "model/instruments/snapshots.h"
#include "model/modules/engineside.h"
#include "model/modules/smodul.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>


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

// DecayedOffset of four lanes, in double precision as the scalar form.
V4f DecayedOffsets(V4f offset)
{
    const __m128d factor = _mm_set1_pd(0.998), floor = _mm_set1_pd(1e-12);
    const __m128 o = __m128(offset);
    const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(o), factor), floor);
    const __m128d high = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(o, o)), factor), floor);
    return V4f(_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
}

// The tick of the four voices from `first` on (all of them voices of the
// block) when each just plays on: no trigger waiting, playing, its position
// inside its sound and this tick's step forward and short of its window's
// end. Then it stores what Tick stores, computed alike lane by lane, and
// answers true; otherwise it changes nothing and answers false. Audio thread.
template <int Quality, bool FM> bool TickGroup(TMem* mem, int first, TTickFrames& frames)
{
    const TGroupLane lane{mem, first};
    constexpr int voice = P::voice;
    std::array<const float*, kGroupVoices> data;
    for (int k = 0; k < kGroupVoices; ++k) {
        const TPolyState s(mem, first + k);
        // As TakePending sees it: any bits but all-zero ones wait.
        if (std::bit_cast<uint32_t>(std::atomic_ref<float>(*s.At(P::pendingTrigger)).load(std::memory_order_relaxed)))
            return false;
        const TLiveFrames& sound = frames.Of(TSampleVoice<TPolyState>(s, voice).Entry());
        const int32_t pos = s.GetI(voice + V::pos);
        if (pos < 0 || pos > sound.length)
            return false;
        data[size_t(k)] = sound.left + pos;
    }
    const V4i pos = lane.GetInt(voice + V::pos), loopEnd = lane.GetInt(voice + V::loopEnd);
    const V4f frac = lane.Get(voice + V::frac);
    V4f step;
    if constexpr (FM)
        step = frac + (lane.Get(voice + V::pitchHz) + lane.In(kFreqInput)) * lane.Get(voice + V::signedFactor);
    else
        step = frac + lane.Get(voice + V::increment);
    // Whole frames of the step, toward zero, where it lies in 0 .. 2^31.
    const V4i whole = V4i(_mm_cvttps_epi32(__m128(step)));
    const V4i playsOn = And(And(lane.GetInt(voice + V::direction) != 0, step >= 0.0f),
                            And(step < 2147483648.0f, And(loopEnd > pos, whole < loopEnd - pos)));
    if (_mm_movemask_ps(__m128(playsOn)) != 0xF)
        return false;

    V4f y[4] = {};
    for (int j = 0; j < (Quality == 2 ? 4 : Quality == 1 ? 2 : 1); ++j)
        y[j] = V4f{data[0][j], data[1][j], data[2][j], data[3][j]};
    const V4f offset = DecayedOffsets(lane.Get(voice + V::offsetL));
    const V4f out = Interpolate<Quality>(y[0], y[1], y[2], y[3], frac) * lane.In(kAmplInput) + offset;
    lane.Set(voice + V::offsetL, offset);
    lane.Set(voice + V::offsetR, offset);
    lane.Set(voice + V::outL, out);
    lane.Set(voice + V::outR, out);
    lane.SetInt(voice + V::pos, pos + whole);
    lane.Set(voice + V::frac, step - ToFloat(whole));
    return true;
}

// Audio thread.
template <int Quality, bool FM> void MonoAudio(TMem* mem)
{
    TTickFrames frames(NullSignal());
    Tick<Quality, FM>(TMonoState(mem), frames);
}

// Audio thread: every voice in order, whole groups of four at once where
// they just play on.
template <int Quality, bool FM> void PolyAudio(TMem* mem)
{
    TTickFrames frames(NullSignal());
    const int voices = mem->mNumVoices;
    int v = 0;
    for (; v + kGroupVoices <= voices; v += kGroupVoices)
        if (!TickGroup<Quality, FM>(mem, v, frames))
            for (int k = 0; k < kGroupVoices; ++k)
                Tick<Quality, FM>(TPolyState(mem, v + k), frames);
    for (; v < voices; ++v)
        Tick<Quality, FM>(TPolyState(mem, v), frames);
}

template <bool FM> constexpr TSampKernelRow SamplerRow(int type)
{
    return QualityRow(type, {MonoAudio<0, FM>, MonoAudio<1, FM>, MonoAudio<2, FM>},
                      {PolyAudio<0, FM>, PolyAudio<1, FM>, PolyAudio<2, FM>});
}

constexpr int kSamplerType = 130;
constexpr int kSamplerFMType = 131;

constexpr TSampKernelRow kKernelRows[] = {SamplerRow<false>(kSamplerType), SamplerRow<true>(kSamplerFMType)};

constexpr TSampHandlerEntry kHandlers[] = {
    {129, OnPitch<TMonoState>, OnPitch<TPolyState>},
    {130, OnTrigger<false, TMonoState>, OnTrigger<false, TPolyState>},
    {131, OnTrigger<true, TMonoState>, OnTrigger<true, TPolyState>},
};

} // namespace

std::span<const TSampKernelRow> SamplerKernelRows() { return kKernelRows; }
std::span<const TSampHandlerEntry> SamplerHandlers() { return kHandlers; }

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
