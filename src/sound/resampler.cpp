/*
 * Converts audio channel by channel, feeding each input sample to a small filter chosen for the
 * output : input ratio. Process gets the ratio's ConvertChannel instance from Match and runs it
 * once per channel. Depending on the phase, a step only stores its sample in the history or also
 * emits outputs. History slots and phase values mean something different in each filter, so Reset
 * has to come before a switch to another ratio.
 */
#include "sound/resampler.h"

#include <algorithm>
#include <iterator>

namespace qv {
namespace {

// One channel's state while a block converts: its history, the phase and the
// outputs written so far.
struct TStep {
    float* h;
    int phase;
    float* out;
    int written;
    void Emit(double x) { out[written++] = float(x); }
};

// The filters, one input sample v at a time. H is the channel's history.
// Coefficients are doubles, results stored as floats.
void Step1to1(TStep& s, double v)
{
    s.Emit(v);
}

// Each output weighs three inputs 0.25, 0.5, 0.25 around H[0]. The closing sample stays in H[1]
// because it also opens the next window. With H[1] = 0, the inputs 4 and 8 give ((8 + 0) * 0.5 +
// 4) * 0.5 = 4.
void Step1to2(TStep& s, double v)
{
    float* H = s.h;
    int& ph = s.phase;
    if (ph == 0) {
        H[0] = float(v);
        ph = 1;
    } else {
        s.Emit(((v + H[1]) * 0.5 + H[0]) * 0.5);
        H[1] = float(v);
        ph = 0;
    }
}

void Step2to1(TStep& s, double v)
{
    float* H = s.h;
    s.Emit(0.5625 * (double(H[2]) + H[4]) - 0.0625 * (v + H[0]));
    s.Emit(H[3]);
    // The ranges overlap, which std::copy permits because the destination starts before the
    // source.
    std::copy(H + 1, H + 6, H);
    H[5] = float(v);
}

void Step1to3(TStep& s, double v)
{
    float* H = s.h;
    int& ph = s.phase;
    if (ph == 0) {
        H[1] = float(v);
        ph = 1;
    } else if (ph == 1) {
        H[0] = float(v);
        ph = 2;
    } else {
        // The two end samples count half, as the neighbouring groups use them too; the weights add
        // up to 3 before the scaling.
        s.Emit(((v + H[2]) * 0.5 + H[1] + H[0]) * 0.3333);
        H[2] = float(v);
        ph = 0;
    }
}

void Step3to1(TStep& s, double v)
{
    float* H = s.h;
    s.Emit(0.75 * H[0] + 0.25 * v);
    s.Emit((v + H[0]) * 0.5);
    s.Emit(0.25 * H[0] + 0.75 * v);
    H[0] = float(v);
}

void Step2to3(TStep& s, double v)
{
    float* H = s.h;
    int& ph = s.phase;
    if (ph == 0) {
        s.Emit((v + H[2]) * 0.5);
        H[1] = float(v);
        ph = 1;
    } else if (ph == 1) {
        H[0] = float(v);
        ph = 2;
    } else {
        s.Emit(((v + H[1]) * 0.25 + H[0]) * 0.6667);
        H[2] = float(v);
        ph = 0;
    }
}

void Step3to2(TStep& s, double v)
{
    float* H = s.h;
    int& ph = s.phase;
    if (ph == 0) {
        s.Emit((v + H[0]) * 0.5);
        ph = 1;
    } else {
        s.Emit(0.75 * H[0] + 0.25 * v);
        s.Emit(0.25 * H[0] + 0.75 * v);
        ph = 0;
    }
    // Both phases interpolate from the previous input, so it is replaced only after the outputs
    // are computed.
    H[0] = float(v);
}

// Slot order is not time order: at phase 1, H[0] already holds the new group's first sample, so
// the sequence in time is H[2], H[3], H[0], v. With the group's inputs at times 4 to 7, the
// outputs fall at 2 1/3, 3 2/3 and 5, evenly 4/3 apart.
void Step3to4(TStep& s, double v)
{
    float* H = s.h;
    int& ph = s.phase;
    if (ph == 0) {
        s.Emit(0.3333 * H[3] - 0.0741 * H[1] + 0.7778 * H[2] - 0.037 * v);
        H[0] = float(v);
        ph = 1;
    } else if (ph == 1) {
        s.Emit(0.3333 * H[3] - 0.037 * H[2] + 0.7778 * H[0] - 0.0741 * v);
        s.Emit(v);
        H[1] = float(v);
        ph = 2;
    } else if (ph == 2) {
        H[2] = float(v);
        ph = 3;
    } else {
        H[3] = float(v);
        ph = 0;
    }
}

// With the stored inputs at times 0 to 2 and the new ones at 3 to 5, the outputs fall at 1.25, 2,
// 2.75 and 3.5. Time 2 needs no interpolation and passes H[2] through.
void Step4to3(TStep& s, double v)
{
    float* H = s.h;
    int& ph = s.phase;
    if (ph == 0) {
        s.Emit(0.8672 * H[1] - 0.0703 * H[0] + 0.2266 * H[2] - 0.0234 * v);
        H[0] = float(v);
        ph = 1;
    } else if (ph == 1) {
        s.Emit(H[2]);
        s.Emit(0.8672 * H[0] - 0.0234 * H[1] + 0.2266 * H[2] - 0.0703 * v);
        H[1] = float(v);
        ph = 2;
    } else {
        s.Emit(0.5625 * (double(H[1]) + H[0]) - 0.0625 * (v + H[2]));
        H[2] = float(v);
        ph = 0;
    }
}

void Step4to1(TStep& s, double v)
{
    float* H = s.h;
    s.Emit(0.101 * v + 0.899 * H[0]);
    s.Emit(0.3388 * v + 0.6612 * H[0]);
    s.Emit(0.6612 * v + 0.3388 * H[0]);
    s.Emit(0.101 * H[0] + 0.899 * v);
    H[0] = float(v);
}

void Step1to4(TStep& s, double v)
{
    float* H = s.h;
    int& ph = s.phase;
    if (ph < 3) {
        H[3 + ph] = float(v);
        ++ph;
    } else {
        // Seven consecutive inputs are weighted symmetrically around H[3]; the weights total 4,
        // hence the division.
        s.Emit((0.831 * (double(H[2]) + H[4]) + 0.5 * (double(H[1]) + H[5]) + 0.169 * (v + H[0]) + H[3]) / 4);
        // The last three inputs of this window become the first three of the next.
        H[0] = H[4];
        H[1] = H[5];
        H[2] = float(v);
        ph = 0;
    }
}

// The loop over one channel for one ratio's step, so the ratio is chosen once
// per block rather than per sample. Answers the phase at the end.
template <void (*step)(TStep&, double)>
int ConvertChannel(const float* in, float* out, int frames, float* history, int phase, int& written)
{
    TStep s{history, phase, out, 0};
    for (int i = 0; i < frames; ++i)
        step(s, in[i]);
    written = s.written;
    return s.phase;
}

} // namespace

void TResampler::Reset()
{
    mSavedPhase = 0;
    for (auto& channel : mHistory)
        std::fill(std::begin(channel), std::end(channel), 0.0f);
}

TResampler::TConvert TResampler::Match(int a, int b)
{
    struct TCandidate {
        int p, q;
        TConvert convert;
    };
    static constexpr TCandidate kOrder[] = {
        {1, 1, ConvertChannel<Step1to1>}, {1, 2, ConvertChannel<Step1to2>}, {2, 1, ConvertChannel<Step2to1>},
        {1, 3, ConvertChannel<Step1to3>}, {3, 1, ConvertChannel<Step3to1>}, {2, 3, ConvertChannel<Step2to3>},
        {3, 2, ConvertChannel<Step3to2>}, {3, 4, ConvertChannel<Step3to4>}, {4, 3, ConvertChannel<Step4to3>},
        {4, 1, ConvertChannel<Step4to1>}, {1, 4, ConvertChannel<Step1to4>},
    };
    // Cross-multiplying compares the fractions without reducing them: 96000 : 48000 matches 2 : 1
    // because 96000 * 1 == 48000 * 2.
    for (const TCandidate& c : kOrder)
        if (long(a) * c.q == long(b) * c.p)
            return c.convert;
    return nullptr;
}

int TResampler::Process(const float* const* source, float* const* destination, int frames, int channels, int a,
                        int b)
{
    const TConvert convert = Match(a, b);
    if (!convert)
        return 0;
    channels = std::clamp(channels, 0, kMaxChannels);
    int phase = mSavedPhase;
    int written = 0;
    // Every channel starts from the same saved phase and, having equal frames, ends on the same
    // one, so it is stored only after the loop. At 1 : 2, five frames from phase 0 write 2 outputs
    // and leave phase 1; the next five write 3.
    for (int c = 0; c < channels; ++c)
        phase = convert(source[c], destination[c], frames, mHistory[c], mSavedPhase, written);
    mSavedPhase = phase;
    return written;
}

} // namespace qv
