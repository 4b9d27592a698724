// The standard workloads' patch builder, and W2, the standard patch: 64
// voices of Sawtooth -> 2-pole low-pass whose cutoff an ADSR sweeps ->
// amplifier under a second ADSR, its notes held 0.4 s of every 0.5 s. The
// workload benchmark renders it offline; the JACK period benchmark plays it
// on a server.
#pragma once

#include "model/ensemble/ensemble.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "sound/audiofilemap.h"

#include <cmath>
#include <utility>
#include <vector>

namespace qv::workloads {

constexpr int kNoteOff = 0, kNoteOn = 1;
constexpr int kVoices = 64, kFirstNote = 48;
// W2's notes: held for the first 0.4 s of every 0.5 s, in frames at 44100 Hz.
constexpr int kHeldFrames = 44100 * 4 / 10, kNoteCycleFrames = 44100 / 2;

// Builds one workload through the model API and remembers a refused wire.
class TPatch {
public:
    explicit TPatch(TEnsemble& ensemble) : mTop(ensemble.GetTopModule()) {}
    ~TPatch()
    {
        for (auto& [module, map] : mMaps)
            module->SetSampleMap(nullptr);
    }
    TPatch(const TPatch&) = delete;
    TPatch& operator=(const TPatch&) = delete;

    TSModul* Top() const { return mTop; }
    TSModul* Add(TSModul* parent, TModuleType type)
    {
        return parent->InsertModule(type, 0, false);
    }
    // A fader at a position from 0 to 1 of its range [min, max].
    TSModul* Fader(TSModul* parent, float position, float min = 0.0f, float max = 1.0f)
    {
        TSModul* f = Add(parent, types::kFader);
        f->mpMem->mMin = min;
        f->mpMem->mMax = max;
        f->mpMem->mPosition = int32_t(position * float(f->mpMem->mResolution));
        return f;
    }
    void Wire(TSModul* from, int output, TSModul* to, int input)
    {
        mWired = mWired && OutPortAt(from, output)->Connect(InPortAt(to, input)) == 0;
    }
    void Wire(TSModul* from, TSModul* to, int input) { Wire(from, 0, to, input); }
    // A fader that sends `value`: at the top of a range that ends there.
    TSModul* Constant(TSModul* parent, float value) { return Fader(parent, 1.0f, 0.0f, value); }
    // The signal into both channels of an Audio Out at `levelDb`, which keeps
    // the sum of the workload's voices below full scale even with every voice
    // at its peak at once: over a long run the voices of different pitches
    // drift through every phase relation, and sooner or later their peaks meet.
    void ToAudioOut(TSModul* from, float levelDb)
    {
        TSModul* out = Add(mTop, types::kAudioOut);
        Wire(from, out, 2);
        Wire(from, out, 3);
        Wire(Constant(mTop, levelDb), out, 1);
    }
    bool Wired() const { return mWired; }
    // A sample map of its own for the module, kept while the patch lives.
    IAudioFileMap* NewMap(TSModul* module)
    {
        mMaps.emplace_back(module, EPtr<IAudioFileMap>(NewAudioFileMap(module, 0)));
        module->SetSampleMap(mMaps.back().second.Get());
        return mMaps.back().second.Get();
    }

private:
    TSModul* mTop;
    bool mWired = true;
    std::vector<std::pair<TSModul*, EPtr<IAudioFileMap>>> mMaps;
};

// Times in the envelopes' scale: 20 log10 of milliseconds.
inline float EnvelopeTime(float ms) { return 20.0f * std::log10(ms); }

inline void BuildW2(TPatch& p)
{
    TSModul* top = p.Top();
    top->mpInstr->SetVoices(kVoices, -1, -1);
    TSModul *gate = p.Add(top, types::kGate), *pitch = p.Add(top, types::kNotePitch);
    TSModul *full = p.Constant(top, 1.0f), *cutoff = p.Constant(top, 60.0f), *resonance = p.Constant(top, 0.3f);
    TSModul *saw = p.Add(top, types::kSawtooth), *filter = p.Add(top, types::k2PoleF),
            *amplifier = p.Add(top, types::kMult2), *combiner = p.Add(top, types::kAudioCombiner);
    // An ADSR of the note's gate times `peak`: the filter's sweeps the
    // cutoff up by 3 kHz, the amplifier's shapes the level.
    auto adsr = [&](float peak, float attackMs, float decayMs, float sustain, float releaseMs) {
        TSModul* env = p.Add(top, types::kAdsrEnv);
        TSModul* scaled = p.Add(top, types::kEventMult2);
        p.Wire(gate, scaled, 0);
        p.Wire(p.Constant(top, peak), scaled, 1);
        p.Wire(scaled, env, 0);
        p.Wire(p.Constant(top, EnvelopeTime(attackMs)), env, 1);
        p.Wire(p.Constant(top, EnvelopeTime(decayMs)), env, 2);
        p.Wire(p.Constant(top, sustain), env, 3);
        p.Wire(p.Constant(top, EnvelopeTime(releaseMs)), env, 4);
        return env;
    };
    p.Wire(adsr(3000.0f, 5.0f, 300.0f, 0.3f, 60.0f), filter, 1);   // F Cutoff (Hz)
    p.Wire(adsr(1.0f, 10.0f, 150.0f, 0.7f, 60.0f), amplifier, 1);
    p.Wire(pitch, saw, 0);
    p.Wire(full, saw, 1);
    p.Wire(cutoff, filter, 0);
    p.Wire(resonance, filter, 2);
    p.Wire(saw, filter, 3);
    p.Wire(filter, 2, amplifier, 0);   // LP
    p.Wire(amplifier, combiner, 0);
    // The 64 voices' own peaks (each a filtered saw under its envelope, up to
    // 0.79 at the lowest notes) add up to 41.2: -32.3 dB, and a margin.
    p.ToAudioOut(combiner, -35.0f);
}

} // namespace qv::workloads
