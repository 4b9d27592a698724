/*
 * Converts blocks of float audio between two rates whose quotient is one of eleven small ratios,
 * using short filters fed one input sample at a time. Process finds the ratio through Match and
 * runs ProcessChannel for each channel. The phase, shared by the channels, and each channel's
 * history carry over between calls, so a stream may be cut into blocks of any length. Their
 * meaning depends on the ratio, so Reset belongs between streams or ratios.
 */
#include "devices/resampler.h"

#include <algorithm>
#include <iterator>

namespace qv {

void TResampler::Reset()
{
    mSavedPhase = 0;
    for (auto& channel : mHistory)
        std::fill(std::begin(channel), std::end(channel), 0.0f);
}

TResampler::TRatio TResampler::Match(int a, int b)
{
    struct TCandidate {
        int p, q;
        TRatio ratio;
    };
    static constexpr TCandidate kOrder[] = {
        {1, 1, TRatio::R1to1}, {1, 2, TRatio::R1to2}, {2, 1, TRatio::R2to1}, {1, 3, TRatio::R1to3},
        {3, 1, TRatio::R3to1}, {2, 3, TRatio::R2to3}, {3, 2, TRatio::R3to2}, {3, 4, TRatio::R3to4},
        {4, 3, TRatio::R4to3}, {4, 1, TRatio::R4to1}, {1, 4, TRatio::R1to4},
    };
    // The ratio reads outputs to inputs, a being the output side. Cross products avoid rounding:
    // 48000 and 32000 match as 48000 * 2 == 32000 * 3, so R3to2, three outputs for two inputs.
    for (const TCandidate& c : kOrder)
        if (long(a) * c.q == long(b) * c.p)
            return c.ratio;
    return TRatio::None;
}

// Answers the samples written per channel, or 0 with the state untouched when no ratio matches.
// The count varies with the phase: at R1to2, blocks of 5 frames from phase 0 give 2, then 3.
int TResampler::Process(const float* const* source, float* const* destination, int frames, int channels, int a,
                        int b)
{
    const TRatio ratio = Match(a, b);
    if (ratio == TRatio::None)
        return 0;
    channels = std::clamp(channels, 0, kMaxChannels);
    int phase = mSavedPhase;
    int written = 0;
    for (int c = 0; c < channels; ++c) {
        written = 0;
        phase = ProcessChannel(ratio, source[c], destination[c], frames, mHistory[c], written);
    }
    // Saved only after the loop, because every channel must start from the same phase.
    mSavedPhase = phase;
    return written;
}

// The filters, one input sample v at a time. H is the channel's history;
// "out" appends one output. Coefficients are doubles, results stored as floats.
int TResampler::ProcessChannel(TRatio ratio, const float* in, float* out, int frames, float* H, int& written) const
{
    int ph = mSavedPhase;
    auto emit = [&](double x) { out[written++] = float(x); };
    for (int i = 0; i < frames; ++i) {
        const double v = in[i];
        switch (ratio) {
        case TRatio::R1to1:
            emit(v);
            break;
        case TRatio::R1to2:
            if (ph == 0) {
                H[0] = float(v);
                ph = 1;
            } else {
                // Weights 1/4, 1/2, 1/4 centred on H[0]; H[1] is the last sample of the previous
                // pair.
                emit(((v + H[1]) * 0.5 + H[0]) * 0.5);
                H[1] = float(v);
                ph = 0;
            }
            break;
        case TRatio::R2to1:
            emit(0.5625 * (double(H[2]) + H[4]) - 0.0625 * (v + H[0]));
            emit(H[3]);
            // H keeps the six previous inputs, oldest first.
            std::copy(H + 1, H + 6, H);
            H[5] = float(v);
            break;
        case TRatio::R1to3:
            if (ph == 0) {
                H[1] = float(v);
                ph = 1;
            } else if (ph == 1) {
                H[0] = float(v);
                ph = 2;
            } else {
                emit(((v + H[2]) * 0.5 + H[1] + H[0]) * 0.3333);
                H[2] = float(v);
                ph = 0;
            }
            break;
        case TRatio::R3to1:
            // Interpolates at the quarter points: going from 0 to 4 gives 1, 2, 3.
            emit(0.75 * H[0] + 0.25 * v);
            emit((v + H[0]) * 0.5);
            emit(0.25 * H[0] + 0.75 * v);
            H[0] = float(v);
            break;
        case TRatio::R2to3:
            if (ph == 0) {
                emit((v + H[2]) * 0.5);
                H[1] = float(v);
                ph = 1;
            } else if (ph == 1) {
                H[0] = float(v);
                ph = 2;
            } else {
                emit(((v + H[1]) * 0.25 + H[0]) * 0.6667);
                H[2] = float(v);
                ph = 0;
            }
            break;
        case TRatio::R3to2:
            // H[0] is the previous input in both phases: after 0, inputs 4 and 8 give 2, 5 and 7.
            if (ph == 0) {
                emit((v + H[0]) * 0.5);
                ph = 1;
            } else {
                emit(0.75 * H[0] + 0.25 * v);
                emit(0.25 * H[0] + 0.75 * v);
                ph = 0;
            }
            H[0] = float(v);
            break;
        case TRatio::R3to4:
            if (ph == 0) {
                // Outputs fall every 4/3 inputs: a third past H[2], two thirds past H[3], then on
                // the second input itself. Phases 2 and 3 only store.
                emit(0.3333 * H[3] - 0.0741 * H[1] + 0.7778 * H[2] - 0.037 * v);
                H[0] = float(v);
                ph = 1;
            } else if (ph == 1) {
                emit(0.3333 * H[3] - 0.037 * H[2] + 0.7778 * H[0] - 0.0741 * v);
                emit(v);
                H[1] = float(v);
                ph = 2;
            } else if (ph == 2) {
                H[2] = float(v);
                ph = 3;
            } else {
                H[3] = float(v);
                ph = 0;
            }
            break;
        case TRatio::R4to3:
            if (ph == 0) {
                // Outputs fall every 3/4 input. Each phase emits before it stores, since the
                // filter still needs the previous group's sample in that slot.
                emit(0.8672 * H[1] - 0.0703 * H[0] + 0.2266 * H[2] - 0.0234 * v);
                H[0] = float(v);
                ph = 1;
            } else if (ph == 1) {
                emit(H[2]);
                emit(0.8672 * H[0] - 0.0234 * H[1] + 0.2266 * H[2] - 0.0703 * v);
                H[1] = float(v);
                ph = 2;
            } else {
                emit(0.5625 * (double(H[1]) + H[0]) - 0.0625 * (v + H[2]));
                H[2] = float(v);
                ph = 0;
            }
            break;
        case TRatio::R4to1:
            emit(0.101 * v + 0.899 * H[0]);
            emit(0.3388 * v + 0.6612 * H[0]);
            emit(0.6612 * v + 0.3388 * H[0]);
            emit(0.101 * H[0] + 0.899 * v);
            H[0] = float(v);
            break;
        case TRatio::R1to4:
            if (ph < 3) {
                H[3 + ph] = float(v);
                ++ph;
            } else {
                // Seven taps centred on H[3], with weights summing to 4 before the division. The
                // group's last three inputs then become H[0] to H[2] for the next one.
                emit((0.831 * (double(H[2]) + H[4]) + 0.5 * (double(H[1]) + H[5]) + 0.169 * (v + H[0]) + H[3]) / 4);
                H[0] = H[4];
                H[1] = H[5];
                H[2] = float(v);
                ph = 0;
            }
            break;
        case TRatio::None:
            break;
        }
    }
    return ph;
}

} // namespace qv
