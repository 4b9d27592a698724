// The Grain Cloud: many short, overlapping grains out of the samples of the
// module's map, summed into L and R.
//
// A grain starts every "dt" ms (at once on a positive "Trig"). At its start
// it draws, each with its own jitter, a pitch, a sample (by a selection key),
// a start position, a length, a place in the stereo field and an amplitude;
// it then reads its sample at its own rate, which may glide by "PS"
// semitones over the grain, through an attack, sustain and decay envelope
// shaped by the module's two curve tables. At most "Overlap" grains sound at
// once: a start beyond that fades the oldest sounding grain out within at
// most 64 ticks. Durations in ms count in frames of the attached sample
// (fpm, frames per ms), not of the engine.
//
// Each grain is a slot of the grain list (grainlist.h), kept in order of its
// next event, so the tick handles the due events at the list's head and
// mixes the used part. The module's own sample voice holds the entry of the
// last start, its pitch and the outputs; no grain plays through it.
//
// Only the audio thread changes the list while the module plays: a trigger
// from any thread is left in the voice's pending word and taken at the next
// tick. Binding rebuilds the list where no kernel of the module runs.
#include "sampling/binding.h"
#include "sampling/graincloud.h"
#include "sampling/grainrandom.h"
#include "sampling/liveframes.h"
#include "sampling/playerloop.h"
#include "sampling/selection.h"

#include "model/modules/snapshots.h"
#include "model/modules/smodul.h"
#include "model/tables/curvetable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qv::sampling {
namespace {

using V = TVoiceSlot;
using G = TCloudGrainSlot;
using C = TGrainCloudSlot;

constexpr int kTriggerId = 148;

// Inputs (audio slots).
constexpr int kPitch = 0, kDirection = 1, kPitchJitter = 2, kPitchSlide = 3, kSelect = 4, kPos = 5,
              kPosJitter = 6, kNextGrain = 7, kNextGrainJitter = 8, kLength = 9, kLengthJitter = 10,
              kAttack = 11, kDecay = 12, kPan = 13, kPanJitter = 14, kAmpl = 15;

constexpr int kMaxOverlap = 128;
constexpr float kMaxFadeTicks = 64.0f;
constexpr float kUnconnectedLength = 1000.0f;  // frames, whatever the sample's rate
constexpr float kUnconnectedIntervalMs = 20.0f;
constexpr float kCurvePoints = float(TCurveTable::kPoints);
// Frames a grain lasts at most, so that its envelope's lengths stay finite.
constexpr float kLongestGrain = 2147483647.0f;
// Semitones of a frequency factor: 12 / ln 2.
constexpr double kSemitonesPerLn = 17.31234;
// Event times that no tick reaches.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max() / 2;

// The level of a grain among n used slots: 1 / sqrt(n), and 1 / sqrt(2) for
// one or two.
float GainCorrection(int32_t used)
{
    static const std::array<float, 193> table = [] {
        std::array<float, 193> t{};
        for (size_t n = 0; n < t.size(); ++n)
            t[n] = n <= 2 ? 0.70710677f : float(1.0 / std::sqrt(double(n)));
        return t;
    }();
    return table[size_t(std::clamp(used, int32_t(0), int32_t(table.size() - 1)))];
}

// The attack or decay input as a share of the grain: at least 0 (also for
// what is not a number), and finite.
float EnvelopeShare(float x) { return x > 0.0f ? std::min(x, 1.0e6f) : 0.0f; }

// The tick `ticks` after `now` (truncated), for a length that may be huge
// or not a number: never before now, never beyond kNever.
int64_t TickAfter(int64_t now, double ticks)
{
    if (!(ticks > 0.0))
        return now;
    const double t = std::trunc(double(now) + ticks);
    return t >= double(kNever) ? kNever : int64_t(t);
}

// The cloud of one voice.
template <class S> class TCloud {
public:
    explicit TCloud(S state) : s(state), voice(s, C::voice), list(GrainCloudList(s)) {}

    int64_t Now() const { return int64_t(s.GetU64(C::now)); }
    void SetNow(int64_t t) const { s.SetU64(C::now, uint64_t(t)); }
    int64_t NextEventTime() const { return int64_t(s.GetU64(C::nextEventTime)); }
    void SetNextEventTime(int64_t t) const { s.SetU64(C::nextEventTime, uint64_t(t)); }
    const TCurveTable& Curves() const { return *s.template GetP<const TCurveTable>(C::curves); }
    bool Connected(int input) const { return !s.IsOpen(input); }

    // Attaches the entry to the module's voice; with one, takes its analysis
    // flag and gain and sends its length on "Lng".
    void AttachEntry(const IAudioFileMapEntry* entry) const
    {
        voice.Reset(entry);
        if (!entry)
            return;
        s.SetI(C::informed, IsInformed(entry));
        s.SetF(C::gain, LevelFactor(float(GainDbOf(entry))));
        SendFromState(s, C::lengthOut, LengthMsOf(entry));
    }

    // ---- one tick

    template <int Quality, bool Stereo> void Tick() const
    {
        if (const std::optional<float> x = TakePending(s, C::pendingTrigger); x && *x > 0.0f)
            Trigger();
        if (!voice.Entry())
            return;
        const float fadeL = DecayedOffset(voice.F(V::offsetL));
        const float fadeR = DecayedOffset(voice.F(V::offsetR));
        voice.SetF(V::offsetL, fadeL);
        voice.SetF(V::offsetR, fadeR);
        const int64_t now = Now();
        while (now >= NextEventTime()) {
            HandleEvent(list.Head(), now);
            SetNextEventTime(list.EventTime(list.Head()));
        }
        const TCurveTable& curves = Curves();
        TTickFrames frames(NullSignal());
        float accL = 0.0f, accR = 0.0f;
        for (int32_t g = list.Head(); g != list.FirstFree(); g = list.I(g, G::next)) {
            const int32_t state = list.I(g, G::state);
            if (state == kGrainIdle)
                continue;  // the waiting grain: silent and still
            const TSampleVoice<S> grain = list.Voice(g);
            const TLiveFrames at =
                frames.At(grain.Entry(), trunc_i32(double(grain.I(G::startFrame)) + grain.I(G::pos)));
            const float t = grain.F(V::frac);
            const float yL = ReadSample<Quality>(at.left, t);
            const float yR = Stereo ? ReadSample<Quality>(at.right, t) : yL;
            const TGains gains = UpdateGains(g, state, curves);
            accL += yL * gains.left;
            accR += yR * gains.right;
            AdvanceGrain(grain);
        }
        voice.SetF(V::outL, accL + fadeL);
        voice.SetF(V::outR, accR + fadeR);
        SetNow(now + 1);
    }

    // The waiting grain starts at this tick.
    void Trigger() const
    {
        if (!voice.Entry())
            return;
        const int64_t now = Now();
        for (int32_t g = list.Head(); g != list.FirstFree(); g = list.I(g, G::next))
            if (list.I(g, G::nextEvent) == kGrainStart) {
                list.SetEventTime(g, now);
                list.Resort(g);
                break;
            }
        SetNextEventTime(now);
    }

    // ---- binding

    void Init(TSModul& module) const
    {
        const TMem& block = *module.mpMem;
        SetNextEventTime(kNever);
        EnsureRandomSeeded();
        voice.BindFields(module, block);
        BindHead(s, module.mpMem);
        list.Init([&](const TSampleVoice<S>& grain) { grain.RebindGrain(module, block); });
        const TCurveTable* curves = module.mpCurveTable ? module.mpCurveTable : &DefaultCurves();
        s.SetI(C::overlap, std::clamp(curves->mCurveLength, int32_t(1), int32_t(kMaxOverlap)));
        s.SetP(C::curves, curves);
        s.SetF(C::triggerOut, 0.0f);
        SetNow(0);
        SetNextEventTime(0);
        AttachEntry(FindEntry(voice.Map(), s.GetF(C::key), 0));
    }

private:
    // A module without settings of its own plays by the defaults.
    static const TCurveTable& DefaultCurves()
    {
        static const TCurveTable defaults;
        return defaults;
    }

    void SendTrigger(float value) const { SendFromState(s, C::triggerOut, value); }

    void HandleEvent(int32_t g, int64_t now) const
    {
        switch (list.I(g, G::nextEvent)) {
        case kGrainStart:
            StartGrain(g, now);
            break;
        case kGrainSustain:
            list.SetEventTime(g, TickAfter(now, list.F(g, G::sustainLen)));
            list.SetI(g, G::nextEvent, kGrainDecay);
            list.SetI(g, G::state, kGrainSustaining);
            list.SortHead();
            break;
        case kGrainDecay:
            list.SetF(g, G::envPos, 0.0f);
            list.SetF(g, G::decayInc, kCurvePoints / (1.0f + list.F(g, G::decayLen)));
            list.SetEventTime(g, TickAfter(now, list.F(g, G::decayLen)));
            list.SetI(g, G::nextEvent, kGrainEnd);
            list.SetI(g, G::state, kGrainDecaying);
            list.SortHead();
            break;
        default:  // the end (or a word no event has, which must not hold the tick)
            EndGrain(g);
            break;
        }
    }

    // The slot falls silent and becomes free.
    void EndGrain(int32_t g) const
    {
        list.Voice(g).ClearGrain();
        list.SetI(g, G::state, kGrainIdle);
        list.SetEventTime(g, 0);
        list.SetI(g, G::nextEvent, kGrainStart);
        list.Release(g);
        SendTrigger(0.0f);
    }

    // ---- a grain starts

    // The pitch of the grain and the key it selects by; attaches that entry
    // to the module's voice.
    float TakePitch() const
    {
        const bool pitchMode = Connected(kPitch) || !Connected(kDirection);
        const float jitterRange = s.In(kPitchJitter);
        const double jitter = Curves().mOption ? RandomStep(jitterRange, list.Count()) : RandomBipolar(jitterRange);
        if (pitchMode) {
            const float pitch = float((Connected(kPitch) ? double(s.In(kPitch)) : 60.0) + jitter);
            const float key = Connected(kSelect) ? s.In(kSelect) : pitch;
            s.SetF(C::key, key);
            AttachEntry(FindEntry(voice.Map(), key, 0));
            return pitch;
        }
        const float key = Connected(kSelect) ? s.In(kSelect) : 0.0f;
        s.SetF(C::key, key);
        const IAudioFileMapEntry* entry = FindEntry(voice.Map(), key, 0);
        AttachEntry(entry);
        const double semitones = kSemitonesPerLn * std::log(std::fabs(double(s.In(kDirection))));
        const TEntryVoicing voicing = VoicingOf(entry);
        const double base = entry ? double(voicing.rootKey) - 0.01 * double(voicing.detuneCents) : 0.0;
        return float(base + semitones + jitter);
    }

    void StartGrain(int32_t g, int64_t now) const
    {
        SendTrigger(1.0f);
        const float pitch = TakePitch();
        voice.SetPitch(pitch);
        const double fpm = voice.F(V::samplesPerMs);
        const int32_t frames = voice.I(V::length);
        int32_t start = trunc_i32((RandomBipolar(s.In(kPosJitter)) + double(s.In(kPos))) * fpm);
        start = std::clamp(start, int32_t(0), std::max(frames - 1, int32_t(0)));
        float length = kUnconnectedLength;
        if (Connected(kLength)) {
            length = float((RandomBipolar(s.In(kLengthJitter)) + double(s.In(kLength))) * fpm);
            length = std::min(length >= 1.0f ? length : 1.0f, kLongestGrain);
        }
        if (s.GetI(C::informed))
            SnapSpan(voice.Entry(), start, length);
        float amp = s.GetF(C::gain);
        if (Connected(kAmpl))
            amp *= s.In(kAmpl);
        if (Curves().mCurveOn)
            amp *= GainCorrection(list.Count());
        const bool backward = s.In(kDirection) < 0.0f;
        const float pan = float((double(VoicingOf(voice.Entry()).pan) + double(s.In(kPan)) + RandomBipolar(s.In(kPanJitter)) +
                                 1.0) * 0.5);
        const float q = pan > 0.0f ? std::min(pan, 1.0f) : 0.0f;
        list.SetF(g, G::panL, amp * (1.0f - q * q));
        list.SetF(g, G::panR, amp * (1.0f - (1.0f - q) * (1.0f - q)));
        PlaceGrain(g, start, backward, pitch);
        if (Connected(kPitchSlide))
            list.SetF(g, G::slide, (PitchToRate(s.In(kPitchSlide)) - 1.0f) * list.F(g, V::increment) / length);
        else
            list.SetF(g, G::slide, 0.0f);
        StartEnvelope(g, now, length);
        ScheduleNextGrain(now);
    }

    // The grain reads the entry of its key from `start`, forward over the
    // rest of that entry or backward to its first frame, at the pitch.
    void PlaceGrain(int32_t g, int32_t start, bool backward, float pitch) const
    {
        const TSampleVoice<S> grain = list.Voice(g);
        const float key = s.GetF(C::key);
        const IAudioFileMapEntry* entry = FindEntry(grain.Map(), key, 0);
        grain.SetF(G::key, key);
        grain.SetF(V::frac, 0.0f);
        grain.SetF(G::position, 0.0f);
        grain.SetI(V::pos, 0);
        grain.SetI(G::startFrame, start);
        const int64_t frames = FactsOf(entry).length;
        grain.SetI(G::window, int32_t(backward ? 1 - int64_t(start) : std::max(frames - start, int64_t(1))));
        grain.SetGrainSample(entry);
        grain.SetI(V::direction, backward ? -1 : 1);
        grain.SetPitch(pitch);
    }

    void StartEnvelope(int32_t g, int64_t now, float length) const
    {
        float attack = EnvelopeShare(s.In(kAttack)), decay = EnvelopeShare(s.In(kDecay));
        if (attack + decay > 1.0f) {
            const float sum = attack + decay;
            attack /= sum;
            decay /= sum;
        }
        const float attackLen = attack * length, decayLen = decay * length;
        list.SetF(g, G::attackLen, attackLen);
        list.SetF(g, G::decayLen, decayLen);
        list.SetF(g, G::sustainLen, length - decayLen - attackLen);
        list.SetF(g, G::envPos, 0.0f);
        list.SetF(g, G::attackInc, kCurvePoints / (1.0f + attackLen));
        list.SetEventTime(g, TickAfter(now, attackLen));
        list.SetI(g, G::nextEvent, kGrainSustain);
        list.SetI(g, G::state, kGrainAttack);
        list.SortHead();
    }

    // Fades the oldest sounding grain when too many sound, and makes the
    // next grain wait for its start, one tick away at least. With every slot
    // in use, the oldest fading grain (else the oldest other grain) ends at
    // once to make room.
    void ScheduleNextGrain(int64_t now) const
    {
        if (list.Count() > s.GetI(C::overlap))
            FadeOldest(now);
        if (!list.HasFreeSlot())
            EndGrain(OldestToEnd());
        const int32_t n = list.TakeFree();
        const double fpm = voice.F(V::samplesPerMs);
        double ticks = double(kUnconnectedIntervalMs) * fpm;
        if (Connected(kNextGrain))
            ticks = (RandomBipolar(s.In(kNextGrainJitter)) + double(s.In(kNextGrain))) * fpm;
        list.SetEventTime(n, TickAfter(now, ticks >= 1.0 ? ticks : 1.0));
        list.SetI(n, G::nextEvent, kGrainStart);
        list.SetI(n, G::state, kGrainIdle);
        list.SortHead();
    }

    void FadeOldest(int64_t now) const
    {
        int32_t r = list.Oldest();
        while (r != list.kNone && list.I(r, G::state) == kGrainFading)
            r = list.I(r, G::newer);
        if (r == list.kNone)
            return;
        list.SetF(r, G::fadeAmp, EnvelopeValue(r));
        const int64_t untilHead = std::max(list.EventTime(list.Head()) - now, int64_t(0));
        const float fade = std::min({list.F(r, G::decayLen), kMaxFadeTicks, float(untilHead)});
        list.SetF(r, G::decayLen, fade);
        list.SetF(r, G::envPos, 0.0f);
        list.SetF(r, G::decayInc, kCurvePoints / (1.0f + fade));
        list.SetEventTime(r, TickAfter(now, fade));
        list.SetI(r, G::nextEvent, kGrainEnd);
        list.SetI(r, G::state, kGrainFading);
        list.Resort(r);
    }

    // The grain to end when no slot is free: the oldest fading one, else the
    // oldest one that is not the newest (the grain just started).
    int32_t OldestToEnd() const
    {
        for (int32_t r = list.Oldest(); r != list.kNone; r = list.I(r, G::newer))
            if (list.I(r, G::state) == kGrainFading)
                return r;
        return list.Oldest() != list.Newest() ? list.Oldest() : list.I(list.Oldest(), G::newer);
    }

    // The envelope's value now, by the grain's state.
    float EnvelopeValue(int32_t g) const
    {
        const int32_t k = std::min(int32_t(list.F(g, G::envPos)), TCurveTable::kPoints - 1);
        switch (list.I(g, G::state)) {
        case kGrainAttack:
            return Curves().Rising()[k];
        case kGrainSustaining:
            return 1.0f;
        case kGrainDecaying:
            return Curves().Falling()[k];
        default:
            return 0.0f;
        }
    }

    struct TGains {
        float left;
        float right;
    };

    // This tick's gains: the pan gains along the envelope, which moves on.
    TGains UpdateGains(int32_t g, int32_t state, const TCurveTable& curves) const
    {
        float v = 1.0f;
        switch (state) {
        case kGrainAttack:
            v = curves.Rising()[StepEnvelope(g, G::attackInc)];
            break;
        case kGrainSustaining:
            break;
        case kGrainDecaying:
            v = curves.Falling()[StepEnvelope(g, G::decayInc)];
            break;
        case kGrainFading:
            v = curves.Falling()[StepEnvelope(g, G::decayInc)] * list.F(g, G::fadeAmp);
            break;
        default:
            return {list.F(g, G::gainL), list.F(g, G::gainR)};
        }
        const TGains gains{list.F(g, G::panL) * v, list.F(g, G::panR) * v};
        list.SetF(g, G::gainL, gains.left);
        list.SetF(g, G::gainR, gains.right);
        return gains;
    }

    // The table index of the envelope's position, which then moves by the
    // increment while it is inside the table.
    int32_t StepEnvelope(int32_t g, int incrementField) const
    {
        const float envPos = list.F(g, G::envPos);
        const int32_t k = int32_t(envPos);
        if (k >= TCurveTable::kPoints)
            return TCurveTable::kPoints - 1;
        list.SetF(g, G::envPos, envPos + list.F(g, incrementField));
        return k;
    }

    // ---- the grain's sample voice

    // The grain moves on by its rate, which glides by the slide; at the end
    // of its window it stands still, and a slide never turns it round.
    static void AdvanceGrain(const TSampleVoice<S>& grain)
    {
        float rate = grain.F(V::increment) + grain.F(G::slide);
        const float position = grain.F(G::position) + rate;
        grain.SetF(G::position, position);
        int32_t index = trunc_i32(position);
        grain.SetF(V::frac, position - float(index));
        const int32_t window = grain.I(G::window);
        const bool forward = grain.I(V::direction) >= 0;
        const bool atEnd = forward ? index >= window : index <= window;
        if (atEnd)
            index = window - 1;
        if (atEnd || (forward ? rate < 0.0f : rate > 0.0f)) {
            rate = 0.0f;
            grain.SetF(G::slide, 0.0f);
        }
        grain.SetF(V::increment, rate);
        grain.SetI(V::pos, index);
    }

    S s;
    TSampleVoice<S> voice;
    TGrainList<S> list;
};

template <int Quality, bool Stereo> void MonoAudio(TMem* mem)
{
    TCloud(TMonoState(mem)).template Tick<Quality, Stereo>();
}

// Audio thread: every voice in order.
template <int Quality, bool Stereo> void PolyAudio(TMem* mem)
{
    for (int v = 0; v < mem->mNumVoices; ++v)
        TCloud(TPolyState(mem, v)).template Tick<Quality, Stereo>();
}

template <bool Stereo> constexpr TSampKernelRow::TByQuality MonoKernels()
{
    return {MonoAudio<0, Stereo>, MonoAudio<1, Stereo>, MonoAudio<2, Stereo>};
}
template <bool Stereo> constexpr TSampKernelRow::TByQuality PolyKernels()
{
    return {PolyAudio<0, Stereo>, PolyAudio<1, Stereo>, PolyAudio<2, Stereo>};
}

constexpr TSampKernelRow kGrainCloudKernelRows[] = {
    StereoRow(types::kGrainCloud.number, {MonoKernels<false>(), MonoKernels<true>()},
              {PolyKernels<false>(), PolyKernels<true>()}),
};

// A positive trigger starts the waiting grain at the kernel's next tick.
// Any thread.
template <class S> void OnTrigger(TMem* mem, int voice, float x)
{
    if (!IsRestoringValues() && x > 0.0f)
        PostPending(S(mem, voice), C::pendingTrigger, x);
}

constexpr TSampHandlerEntry kGrainCloudHandlers[] = {
    {kTriggerId, OnTrigger<TMonoState>, OnTrigger<TPolyState>},
};

} // namespace

std::span<const TSampKernelRow> GrainCloudKernelRows() { return kGrainCloudKernelRows; }
std::span<const TSampHandlerEntry> GrainCloudHandlers() { return kGrainCloudHandlers; }

void GrainCloudState::Init(TSModul& module) { TCloud(TMonoState(module.mpMem)).Init(module); }
void GrainCloudState::InitVoice(TSModul& module, int voice) { TCloud(TPolyState(module.mpMem, voice)).Init(module); }

} // namespace qv::sampling
