// The standard workloads, each an ensemble built in code, played with notes
// through DispatchMidi and rendered block by block (256 frames at 44100 Hz)
// through the block routine of the driver without audio:
//   W1   one instrument, 64 voices x 4 Sawtooth, mixed per voice, combined to
//        Audio Out; voice v plays note 48 + v, its saws a quarter semitone
//        apart: 256 saws at 256 pitches;
//   W1m  the same 256 saws at the same 256 pitches as mono modules, four to a
//        macro, summed by mixers;
//   W2   64 voices of Sawtooth -> 2-pole low-pass whose cutoff an ADSR sweeps
//        -> amplifier under a second ADSR, notes held 0.4 s of every 0.5 s;
//   W3   64 voices x 2 FM pairs (Sine -> F of Sine FM), mixed per voice;
//   W4   64 voices of Sampler (quality 1, linear interpolation), each looping
//        a 2-second mono sine of 220 Hz (root key 57) at its note's pitch.
// Reported: CPU time per module-sample as the standard count counts it: the
// modules that make the workload's sound (W1 and W1m 256 saws, W2 320: saw,
// filter, two ADSRs and the amplifier of 64 voices, W3 256 oscillators, W4
// 64 Samplers), each computing one sample at the output rate; the mixers,
// sources and the Audio Out ride along uncounted. Each runs on the engine's
// own kernels and, W1 to W3 also as "/kestrix", on the SIMD kernel library's.
// Every output is gain staged below full scale at its Audio Out, for the worst
// case of all its voices at their peaks at once. After the
// timed run each renders three seconds more and checks what it sounds like:
// the program fails when a render clips (a peak at or above full scale) or
// when a fundamental of its lowest octave is missing from its spectrum, so
// that a patch left unwired or playing one pitch cannot pass for fast.
#include "start/programstart.h"
#include "renderedensemble.h"
#include "tonefile.h"
#include "workloadpatch.h"

#include "base/channelbuffer.h"
#include "devices/kernellibrary.h"
#include "devices/noaudio.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "sampling/selection.h"
#include "sound/audiofilemap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::workloads;

namespace {

constexpr double kRate = 44100.0;

// The frequency of a pitch in semitones (69 is 440 Hz).
double HzOf(double pitch) { return 440.0 * std::exp2((pitch - 69.0) / 12.0); }

// What a workload should sound like: its fundamentals (pitches in semitones,
// the nearest two at least `spacing` semitones apart).
struct TExpected {
    std::vector<double> pitches;
    double spacing;
};

// The expected pitches below an octave above the lowest.
std::vector<double> LowestOctave(const TExpected& e)
{
    std::vector<double> low;
    for (double pitch : e.pitches)
        if (pitch < e.pitches.front() + 12.0)
            low.push_back(pitch);
    return low;
}

// The notes of the 64 voices, `steps` pitches a semitone apart from each.
TExpected NotePitches(int steps)
{
    TExpected e{{}, 1.0 / steps};
    for (int v = 0; v < kVoices; ++v)
        for (int i = 0; i < steps; ++i)
            e.pitches.push_back(kFirstNote + v + double(i) / steps);
    return e;
}

// Four saws at full amplitude, saw i at the pitch pitchOf(i) sends, mixed.
template <class PitchOf> TSModul* FourSaws(TPatch& p, TSModul* parent, TSModul* full, PitchOf pitchOf)
{
    TSModul* mix = p.Add(parent, types::kMixer4);
    for (int i = 0; i < 4; ++i) {
        TSModul* saw = p.Add(parent, types::kSawtooth);
        p.Wire(pitchOf(i), saw, 0);
        p.Wire(full, saw, 1);
        p.Wire(saw, mix, 2 * i);
    }
    return mix;
}

// Saw i of each voice at the note's pitch plus i quarter semitones, the sums
// made by event adders, which compute only when a note or a fader moves.
void BuildW1(TPatch& p)
{
    TSModul* top = p.Top();
    top->mpInstr->SetVoices(kVoices, -1, -1);
    TSModul* pitch = p.Add(top, types::kNotePitch);
    TSModul* combiner = p.Add(top, types::kAudioCombiner);
    p.Wire(FourSaws(p, top, p.Constant(top, 1.0f),
                    [&](int i) {
                        TSModul* sum = p.Add(top, types::kEventAdd2);
                        p.Wire(pitch, sum, 0);
                        p.Wire(p.Constant(top, 0.25f * float(i)), sum, 1);
                        return sum;
                    }),
           combiner, 0);
    // 256 saws of amplitude 1: -48.2 dB, and a margin.
    p.ToAudioOut(combiner, -49.0f);
}

// 64 macros of four saws and their mixer, summed by a tree of Mixer 8; the
// saws' pitches are constants, the 256 of W1.
void BuildW1m(TPatch& p)
{
    TSModul* top = p.Top();
    top->mpInstr->SetVoices(1, -1, -1);
    TSModul* sum = p.Add(top, types::kMixer8);
    for (int group = 0; group < 8; ++group) {
        TSModul* groupMix = p.Add(top, types::kMixer8);
        for (int m = 0; m < 8; ++m) {
            TSModul* macro = p.Add(top, types::kMacro);
            TSModul* out = p.Add(macro, types::kOutTerminalPolyAudio);
            const float note = float(kFirstNote + 8 * group + m);
            p.Wire(FourSaws(p, macro, p.Constant(macro, 1.0f),
                            [&](int i) { return p.Constant(macro, note + 0.25f * float(i)); }),
                   out, 0);
            p.Wire(macro, groupMix, 2 * m);
        }
        p.Wire(groupMix, sum, 2 * group);
    }
    p.ToAudioOut(sum, -49.0f);   // as W1
}

void BuildW3(TPatch& p)
{
    TSModul* top = p.Top();
    top->mpInstr->SetVoices(kVoices, -1, -1);
    TSModul *pitch = p.Add(top, types::kNotePitch), *full = p.Constant(top, 1.0f),
            *depth = p.Constant(top, 200.0f);
    TSModul *mix = p.Add(top, types::kMixer2), *combiner = p.Add(top, types::kAudioCombiner);
    for (int pair = 0; pair < 2; ++pair) {
        TSModul *modulator = p.Add(top, types::kSine), *carrier = p.Add(top, types::kSineFm);
        p.Wire(pitch, modulator, 0);
        p.Wire(depth, modulator, 1);
        p.Wire(pitch, carrier, 0);
        p.Wire(full, carrier, 1);
        p.Wire(modulator, carrier, 2);
        p.Wire(carrier, mix, 2 * pair);
    }
    p.Wire(mix, combiner, 0);
    // 128 carriers of amplitude 1: -42.1 dB, and a margin.
    p.ToAudioOut(combiner, -43.0f);
}

// The sound every W4 voice loops: two seconds of 220 Hz, 440 whole periods.
const TToneFile& W4Tone()
{
    static const TToneFile tone(2 * 44100, 2.0 * std::numbers::pi * 220.0 / kRate);
    return tone;
}

void BuildW4(TPatch& p)
{
    TSModul* top = p.Top();
    top->mpInstr->SetVoices(kVoices, -1, -1);
    TSModul *gate = p.Add(top, types::kGate), *pitch = p.Add(top, types::kNotePitch);
    TSModul *sampler = p.Add(top, types::kSampler), *combiner = p.Add(top, types::kAudioCombiner);
    sampler->SetQuality(1);
    IAudioFileMap* map = p.NewMap(sampler);
    map->AddSample(*W4Tone().Name());
    IAudioFileMapEntry* entry = map->EntryAt(0);
    entry->SetRootKey(57);
    entry->SetLoopOn(1);
    entry->GetSound()->SetLoopStart(0);
    entry->GetSound()->SetLoopEnd(2 * 44100);
    p.Wire(pitch, sampler, 0);
    p.Wire(gate, sampler, 1);   // Trig
    p.Wire(p.Constant(top, 1.0f), sampler, 2);
    p.Wire(sampler, combiner, 0);
    // 64 voices of a tone of amplitude 0.5: -30.1 dB, and a margin.
    p.ToAudioOut(combiner, -31.0f);
}

// Notes held for the whole run, or (W2) for 0.4 s of every 0.5 s.
class TNotes {
public:
    TNotes(TEnsemble& ensemble, int voices, bool gated) : mEnsemble(ensemble), mVoices(voices), mGated(gated)
    {
        Send(kNoteOn);
    }
    // After each block of port frames.
    void Advance(int frames)
    {
        if (!mGated)
            return;
        const int before = mFrame;
        mFrame += frames;
        if (before < kHeldFrames && mFrame >= kHeldFrames)
            Send(kNoteOff);
        if (mFrame >= kNoteCycleFrames) {
            mFrame -= kNoteCycleFrames;
            Send(kNoteOn);
        }
    }

private:
    void Send(int kind)
    {
        for (int v = 0; v < mVoices; ++v)
            mEnsemble.DispatchMidi(kind, 0, kFirstNote + v, 100);
    }
    TEnsemble& mEnsemble;
    int mVoices;
    bool mGated;
    int mFrame = 0;
};

// Set by a workload that refused a wire, clipped or missed a fundamental:
// the program then fails.
bool gFailed = false;

// The power spectrum of a Hann-windowed stretch of 2^k samples, bin b at
// b * rate / size Hz.
std::vector<double> PowerSpectrum(const std::vector<float>& samples)
{
    const size_t n = samples.size();
    std::vector<std::complex<double>> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = double(samples[i]) * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
    for (size_t i = 1, j = 0; i < n; ++i) {   // bit-reversed order
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k, w *= turn) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
    std::vector<double> power(n / 2);
    for (size_t b = 0; b < power.size(); ++b)
        power[b] = std::norm(x[b]);
    return power;
}

// The strongest bin within `width` semitones either side of `pitch`, and at
// least the bin of its frequency and its neighbours.
double PeakNear(const std::vector<double>& power, double pitch, double width)
{
    const double binHz = kRate / double(2 * power.size());
    const double hz = HzOf(pitch);
    const auto first = size_t(std::max(1.0, std::floor(std::min(HzOf(pitch - width), hz - binHz) / binHz)));
    const auto last = std::min(power.size() - 1, size_t(std::ceil(std::max(HzOf(pitch + width), hz + binHz) / binHz)));
    double peak = 0.0;
    for (size_t b = first; b <= last; ++b)
        peak = std::max(peak, power[b]);
    return peak;
}

// How many of the expected fundamentals of the lowest octave stand out: each
// strongest within a quarter of the spacing around it, and at least four
// times stronger than the strongest bin half-way to the next pitch up, where
// none is expected. Above the lowest octave the harmonics of the lower notes
// fall on the fundamentals and between them, so the spectrum alone cannot
// tell a fundamental there from a harmonic.
int FundamentalsFound(const std::vector<float>& samples, const TExpected& expected)
{
    const std::vector<double> power = PowerSpectrum(samples);
    int found = 0;
    for (double pitch : LowestOctave(expected)) {
        const double at = PeakNear(power, pitch, expected.spacing / 4.0);
        const double between = PeakNear(power, pitch + expected.spacing / 2.0, expected.spacing / 16.0);
        found += at > 3.0 * between;
    }
    return found;
}

// What the driver put out, left channel, for 2^17 frames (about three seconds).
std::vector<float> RenderForCheck(TEngineRunner& runner, auto& notes)
{
    constexpr size_t kFrames = size_t(1) << 17;
    std::vector<float> samples;
    samples.reserve(kFrames);
    while (samples.size() < kFrames) {
        runner.ProcessBlock();
        notes.Advance(TNoAudio::kPortFrames);
        const float* left = runner.PortOutput().Channel(0);
        samples.insert(samples.end(), left, left + std::min<size_t>(TNoAudio::kPortFrames, kFrames - samples.size()));
    }
    return samples;
}

struct TWorkload {
    void (*build)(TPatch&);
    bool gated;
    int standardModules;   // what the standard count counts
    TExpected expected;
};

// A workload built and ready to render, on the program's own kernels or on
// the kernel library's (the one the start-up loaded).
struct TWorkloadRun {
    TWorkloadRun(const TWorkload& workload, bool library) : patch(rendered.ensemble)
    {
        rendered.Runner()->SetKernelLibrary(library ? StartedKernelLibrary() : nullptr);
        workload.build(patch);
        rendered.ensemble.RebuildLists(patch.Top());
        notes.emplace(rendered.ensemble, patch.Top()->mpInstr->GetVoices(), workload.gated);
    }
    void Block()
    {
        rendered.Runner()->ProcessBlock();
        notes->Advance(TNoAudio::kPortFrames);
    }
    TRenderedEnsemble rendered;
    TPatch patch;
    std::optional<TNotes> notes;
};

// Fails the benchmark and the program when the workload cannot run as asked.
bool Runs(benchmark::State& state, bool library, const TWorkloadRun* run)
{
    const char* fault = library && !StartedKernelLibrary() ? "the kernel library cannot be loaded"
                        : run && !run->patch.Wired()       ? "a wire was refused"
                                                           : nullptr;
    if (fault) {
        state.SkipWithError(fault);
        gFailed = true;
    }
    return !fault;
}

// ns per module-sample of `outputFrames` rendered in `seconds`.
double PerModuleSample(double seconds, double outputFrames, const TWorkload& workload)
{
    return seconds * 1e9 / (outputFrames * workload.standardModules);
}

void Render(benchmark::State& state, const TWorkload& workload, bool library)
{
    if (!Runs(state, library, nullptr))
        return;
    TWorkloadRun run(workload, library);
    if (!Runs(state, library, &run))
        return;
    TEngineRunner* runner = run.rendered.Runner();
    auto& notes = *run.notes;

    for (auto _ : state)
        run.Block();
    const std::vector<float> samples = RenderForCheck(*runner, notes);
    const float peak = std::max(runner->GetRawPeakLeft(), runner->GetRawPeakRight());
    const int found = FundamentalsFound(samples, workload.expected);
    const int expected = int(LowestOctave(workload.expected).size());
    double sumOfSquares = 0.0;
    for (float x : samples)
        sumOfSquares += double(x) * double(x);
    state.counters["peak"] = peak;
    state.counters["rms"] = std::sqrt(sumOfSquares / double(samples.size()));
    state.counters["fundamentals"] = found;
    const std::string verdict = peak < 1e-3f      ? "it renders silence"
                                : peak >= 0.999f  ? "it clips: its peak reaches full scale"
                                : found < expected ? "a fundamental of its lowest octave is missing from its spectrum"
                                                   : "";
    if (!verdict.empty())
        state.SkipWithError((verdict + " (peak " + std::to_string(peak) + ", " + std::to_string(found) + " of " +
                             std::to_string(expected) + " fundamentals)")
                                .c_str());
    gFailed = gFailed || peak < 1e-3f || peak >= 0.999f || found < expected;

    const double outputFrames = double(state.iterations()) * TNoAudio::kPortFrames;
    state.counters["standard_modules"] = workload.standardModules;
    state.counters["per_module_sample"] = benchmark::Counter(
        outputFrames * workload.standardModules, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel("per module-sample: the standard count of modules, one sample each at the 44.1 kHz output rate");
}

// The CPU time of the calling thread, in seconds: what a block cost, whatever
// else the machine ran meanwhile.
double ThreadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The most the kernel library may cost against the program's own kernels:
// beyond it the program fails. The blocks run in turn, so load on the machine
// slows both alike, and the verdict takes the median pair's ratio, which a
// block that met a cold cache after a preemption cannot move. A library as
// fast as the program's kernels measures 0.92 to 1.02 on a loaded machine,
// one whose kernels take half as long again 1.25 to 1.75 (W1, whose mixing
// and output stay the program's, the least): the limit lies between.
constexpr double kMostLibraryOverOwn = 1.2;
constexpr size_t kFewestPairsJudged = 32;
// A median above the limit is measured again, this often at most, before it
// counts: load that weighed on one side for a whole round (another thread
// flushing the shared caches through every library block) rarely does so
// round after round, while a slower library is slower in every round.
constexpr int kRoundsJudged = 3;

// The workload twice, on the program's own kernels and on the library's,
// their blocks rendered in turn, so that the state of the machine and its
// caches weighs on both alike.
struct TOnAndOff {
    explicit TOnAndOff(const TWorkload& workload) : off(workload, false), on(workload, true) {}
    // Renders a block of each; their ratio, library over own kernels.
    double Pair()
    {
        const double start = ThreadSeconds();
        off.Block();
        const double between = ThreadSeconds();
        on.Block();
        const double end = ThreadSeconds();
        offSeconds += between - start;
        onSeconds += end - between;
        return (end - between) / (between - start);
    }
    TWorkloadRun off, on;
    double offSeconds = 0.0, onSeconds = 0.0;
};

double MedianOf(std::vector<double> values)
{
    const auto median = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), median, values.end());
    return *median;
}

// The program's cost with the library and without (TOnAndOff): reports the
// CPU time of each per module-sample, their ratio and the median ratio of a
// pair of blocks, which fails the program above kMostLibraryOverOwn in every
// round judged.
void LibraryOnAndOff(benchmark::State& state, const TWorkload& workload)
{
    if (!Runs(state, true, nullptr))
        return;
    TOnAndOff runs(workload);
    if (!Runs(state, true, &runs.off) || !Runs(state, true, &runs.on))
        return;
    std::vector<double> pairRatios;
    for (auto _ : state)
        pairRatios.push_back(runs.Pair());
    // Google Benchmark sizes the run by time, so a loaded machine can leave
    // it few pairs: the verdict takes more, untimed, up to the fewest it judges.
    while (pairRatios.size() < kFewestPairsJudged)
        pairRatios.push_back(runs.Pair());
    const double frames = double(pairRatios.size()) * TNoAudio::kPortFrames;
    const double offNs = PerModuleSample(runs.offSeconds, frames, workload);
    const double onNs = PerModuleSample(runs.onSeconds, frames, workload);
    state.counters["off_ns"] = offNs;
    state.counters["on_ns"] = onNs;
    state.counters["on_over_off"] = onNs / offNs;
    state.SetLabel("CPU ns per module-sample without the kernel library (off) and with it (on), blocks in turn");
    double median = MedianOf(pairRatios);
    int rounds = 1;
    for (; rounds < kRoundsJudged && median > kMostLibraryOverOwn; ++rounds) {
        for (double& ratio : pairRatios)
            ratio = runs.Pair();
        median = std::min(median, MedianOf(pairRatios));
    }
    state.counters["median_pair"] = median;
    state.counters["rounds"] = rounds;
    if (median > kMostLibraryOverOwn) {
        state.SkipWithError(("the kernel library costs " + std::to_string(median) +
                             " times the program's own kernels (lowest median pair of blocks in " +
                             std::to_string(rounds) + " rounds; " + std::to_string(onNs / offNs) +
                             " over the first round's blocks)")
                                .c_str());
        gFailed = true;
    }
}

const TWorkload kW1{BuildW1, false, 256, NotePitches(4)};
const TWorkload kW1m{BuildW1m, false, 256, NotePitches(4)};
const TWorkload kW2{BuildW2, true, 320, NotePitches(1)};
const TWorkload kW3{BuildW3, false, 256, NotePitches(1)};
const TWorkload kW4{BuildW4, false, 64, NotePitches(1)};

} // namespace

BENCHMARK_CAPTURE(Render, W1, kW1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W1/kestrix, kW1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W1m, kW1m, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W2, kW2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W2/kestrix, kW2, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W3, kW3, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W3/kestrix, kW3, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W4, kW4, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibraryOnAndOff, W1, kW1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibraryOnAndOff, W2, kW2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibraryOnAndOff, W3, kW3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qv::bench::StartAsTheProgram();
    sampling::InstallSampleModules();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return gFailed ? 1 : 0;
}
