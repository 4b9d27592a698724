// A small synthesizer built in code (a sawtooth under an envelope, played
// by Gate and Note Pitch) and measures of what it plays.
#pragma once

#include "model/catalogue/moduletypes.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv::test {

inline void Connect(TSModul* from, int output, TSModul* to, int input)
{
    ASSERT_EQ(OutPortAt(from, output)->Connect(InPortAt(to, input)), 0);
}

// A module of the type inserted into `parent` without undo.
inline TSModul* InsertInto(TSModul* parent, TModuleType type)
{
    return parent->InsertModule(type, 0, false);
}

// A fader at the top of its range.
inline void SetFaderToTop(TSModul* fader) { fader->mpMem->mPosition = fader->mpMem->mResolution; }

// A fader of output level, -60 to 0 dB, at 0 dB.
inline void SetLevelFaderToTop(TSModul* fader)
{
    fader->mpMem->mMin = -60.0f;
    fader->mpMem->mMax = 0.0f;
    SetFaderToTop(fader);
}

// A module of the type, its output pin `output`, played straight into the
// left output at full level; answers that module.
inline TSModul* PlayIntoOutput(TEnsemble& ensemble, TModuleType type, int output = 0)
{
    TSModul* top = ensemble.GetTopModule();
    TSModul* source = InsertInto(top, type);
    TSModul* out = InsertInto(top, types::kAudioOut);
    TSModul* level = InsertInto(top, types::kFader);
    SetLevelFaderToTop(level);
    Connect(source, output, out, 2);
    Connect(level, 0, out, 1);
    top->ApplyVoiceSettings();
    return source;
}

// Gate played straight into the left output at full level.
inline TSModul* BuildGateToOutput(TEnsemble& ensemble)
{
    PlayIntoOutput(ensemble, types::kGate);
    return ensemble.GetTopModule();
}

struct TSynthOptions {
    // The right channel plays the envelope instead of the sawtooth.
    bool envelopeOnRight = false;
    // More than one: each channel sums the voices.
    int voices = 1;
    // The envelope's sustain level, a share of its full level.
    float sustain = 1.0f;
};

inline TSModul* SumOfVoices(TSModul* top, TSModul* source)
{
    TSModul* voicesIntoOne = InsertInto(top, types::kAudioCombiner);
    Connect(source, 0, voicesIntoOne, 0);
    return voicesIntoOne;
}

// Gate and Note Pitch play a sawtooth whose amplitude follows an ADSR
// envelope (sustain at full level unless the options say less, the shortest
// times, each set by a fader); another fader sets the output level.
inline void BuildSynth(TEnsemble& e, const TSynthOptions& options = {})
{
    TSModul* top = e.GetTopModule();
    TSModul* gate = InsertInto(top, types::kGate);
    TSModul* pitch = InsertInto(top, types::kNotePitch);
    TSModul* adsr = InsertInto(top, types::kAdsrEnv);
    TSModul* saw = InsertInto(top, types::kSawtooth);
    TSModul* out = InsertInto(top, types::kAudioOut);
    TSModul* sustain = InsertInto(top, types::kFader);
    TSModul* level = InsertInto(top, types::kFader);
    TSModul* times = InsertInto(top, types::kFader);
    times->mpMem->mPosition = 0;
    sustain->mpMem->mPosition = int(float(sustain->mpMem->mResolution) * options.sustain);
    SetLevelFaderToTop(level);
    Connect(gate, 0, adsr, 0);
    Connect(sustain, 0, adsr, 3);
    for (int input : {1, 2, 4})
        Connect(times, 0, adsr, input);
    Connect(pitch, 0, saw, 0);
    Connect(adsr, 0, saw, 1);
    TSModul* left = saw;
    TSModul* right = options.envelopeOnRight ? adsr : saw;
    if (options.voices > 1) {
        top->mVoices = options.voices;
        left = SumOfVoices(top, saw);
        right = options.envelopeOnRight ? SumOfVoices(top, adsr) : left;
    }
    Connect(left, 0, out, 2);
    Connect(right, 0, out, 3);
    Connect(level, 0, out, 1);
}

// Mean distance of the sawtooth's falling edges (its wraps) in the samples.
// Only distances within a tenth of the median count: on a loaded machine the
// server may drop a period, and the drop and the gap it leaves cut periods of
// the saw short or stretch them.
inline double MeanPeriod(const std::vector<float>& s, size_t from)
{
    std::vector<size_t> distances;
    size_t last = 0;
    for (size_t i = from + 1; i < s.size(); ++i)
        if (s[i - 1] - s[i] > 0.5f && (last == 0 || i - last > 20)) {
            if (last != 0)
                distances.push_back(i - last);
            last = i;
        }
    if (distances.empty())
        return 0.0;
    std::vector<size_t> sorted = distances;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = double(sorted[sorted.size() / 2]);
    double sum = 0.0;
    int count = 0;
    for (size_t d : distances)
        if (std::fabs(double(d) - median) <= 0.1 * median) {
            sum += double(d);
            ++count;
        }
    return sum / count;
}

inline float Peak(const std::vector<float>& s, size_t from)
{
    float peak = 0.0f;
    for (size_t i = from; i < s.size(); ++i)
        peak = std::max(peak, std::fabs(s[i]));
    return peak;
}

} // namespace qv::test
