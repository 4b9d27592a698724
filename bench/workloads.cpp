// The standard workloads, each an ensemble built in code, played with notes
// through DispatchMidi and rendered block by block (256 frames at 44100 Hz)
// through the block routine of the driver without audio:
//   W1   one instrument, 64 voices x 4 Sawtooth, mixed per voice, combined to Audio Out;
//   W1m  the same 256 saws as mono modules, four to a macro, summed by mixers;
//   W2   64 voices of Sawtooth -> 2-pole low-pass -> amplifier, one ADSR on the
//        cutoff and one on the level, notes held 0.4 s of every 0.5 s;
//   W3   64 voices x 2 FM pairs (Sine -> F of Sine FM), mixed per voice.
// Reported: CPU time per module-sample (every voice of every module computing
// one sample counts as one). Each runs on the engine's own kernels and, as
// "/kestrix", on the SIMD kernel library's. A workload whose Audio Out stays
// silent fails, and so does the program: a patch left unwired cannot pass for
// fast.
#include "audible.h"
#include "renderedensemble.h"

#include "devices/kernellibrary.h"
#include "devices/noaudio.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

// Module numbers.
constexpr int kFader = 1, kGate = 6, kNotePitch = 7, kOutTerminal = 1;
constexpr int kMult2 = 9, kAdsr = 38, kMixer2 = 41, k2PoleF = 42, kSineFm = 49, kMixer4 = 86, kAmp = 87,
              kSaw = 88, kCombiner = 69, kAudioOut = 114, kSine = 140, kMixer8 = 162;
constexpr int kNoteOff = 0, kNoteOn = 1;
constexpr int kVoices = 64, kFirstNote = 40;

// Builds one workload through the model API and remembers a refused wire.
class TPatch {
public:
    explicit TPatch(TEnsemble& ensemble) : mTop(ensemble.GetTopModule()) {}

    TSModul* Top() const { return mTop; }
    TSModul* Add(TSModul* parent, int category, int number) { return parent->InsertModule(category, number, 0, false); }
    TSModul* Module(TSModul* parent, int number) { return Add(parent, kCategoryModule, number); }
    // A fader at a position from 0 to 1 of its range [min, max].
    TSModul* Fader(TSModul* parent, float position, float min = 0.0f, float max = 1.0f)
    {
        TSModul* f = Add(parent, kCategorySource, kFader);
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
    // The signal into both channels of an Audio Out at full level.
    void ToAudioOut(TSModul* from)
    {
        TSModul* out = Module(mTop, kAudioOut);
        Wire(from, out, 2);
        Wire(from, out, 3);
        Wire(Fader(mTop, 1.0f), out, 1);
    }
    bool Wired() const { return mWired; }

private:
    TSModul* mTop;
    bool mWired = true;
};

// Four saws at the note's pitch and full amplitude, mixed.
TSModul* FourSaws(TPatch& p, TSModul* parent, TSModul* pitch, TSModul* full)
{
    TSModul* mix = p.Module(parent, kMixer4);
    for (int i = 0; i < 4; ++i) {
        TSModul* saw = p.Module(parent, kSaw);
        p.Wire(pitch, saw, 0);
        p.Wire(full, saw, 1);
        p.Wire(saw, mix, 2 * i);
    }
    return mix;
}

void BuildW1(TPatch& p)
{
    TSModul* top = p.Top();
    top->mpInstr->SetVoices(kVoices, -1, -1);
    TSModul* combiner = p.Module(top, kCombiner);
    p.Wire(FourSaws(p, top, p.Add(top, kCategorySource, kNotePitch), p.Fader(top, 1.0f)), combiner, 0);
    p.ToAudioOut(combiner);
}

// 64 macros of four saws and their mixer, summed by a tree of Mixer 8.
void BuildW1m(TPatch& p)
{
    TSModul* top = p.Top();
    top->mpInstr->SetVoices(1, -1, -1);
    TSModul* sum = p.Module(top, kMixer8);
    for (int group = 0; group < 8; ++group) {
        TSModul* groupMix = p.Module(top, kMixer8);
        for (int m = 0; m < 8; ++m) {
            TSModul* macro = p.Add(top, kCategoryMacro, 0);
            TSModul* out = p.Add(macro, kCategoryOutTerminal, kOutTerminal);
            p.Wire(FourSaws(p, macro, p.Add(macro, kCategorySource, kNotePitch), p.Fader(macro, 1.0f)), out, 0);
            p.Wire(macro, groupMix, 2 * m);
        }
        p.Wire(groupMix, sum, 2 * group);
    }
    p.ToAudioOut(sum);
}

void BuildW2(TPatch& p)
{
    TSModul* top = p.Top();
    top->mpInstr->SetVoices(kVoices, -1, -1);
    TSModul *gate = p.Add(top, kCategorySource, kGate), *pitch = p.Add(top, kCategorySource, kNotePitch);
    TSModul *full = p.Fader(top, 1.0f), *fast = p.Fader(top, 0.0f), *cutoff = p.Fader(top, 0.5f, 0.0f, 127.0f),
            *resonance = p.Fader(top, 0.3f);
    TSModul *saw = p.Module(top, kSaw), *filter = p.Module(top, k2PoleF), *vca = p.Module(top, kMult2),
            *amp = p.Module(top, kAmp), *combiner = p.Module(top, kCombiner);
    auto adsr = [&] {
        TSModul* env = p.Module(top, kAdsr);
        p.Wire(gate, env, 0);
        p.Wire(fast, env, 1);
        p.Wire(fast, env, 2);
        p.Wire(full, env, 3);
        p.Wire(fast, env, 4);
        return env;
    };
    p.Wire(adsr(), filter, 1);   // F Cutoff
    p.Wire(adsr(), vca, 1);
    p.Wire(pitch, saw, 0);
    p.Wire(full, saw, 1);
    p.Wire(cutoff, filter, 0);
    p.Wire(resonance, filter, 2);
    p.Wire(saw, filter, 3);
    p.Wire(filter, 2, vca, 0);   // LP
    p.Wire(vca, amp, 0);
    p.Wire(full, amp, 1);
    p.Wire(amp, combiner, 0);
    p.ToAudioOut(combiner);
}

void BuildW3(TPatch& p)
{
    TSModul* top = p.Top();
    top->mpInstr->SetVoices(kVoices, -1, -1);
    TSModul *pitch = p.Add(top, kCategorySource, kNotePitch), *full = p.Fader(top, 1.0f),
            *depth = p.Fader(top, 0.5f, 0.0f, 400.0f);
    TSModul *mix = p.Module(top, kMixer2), *combiner = p.Module(top, kCombiner);
    for (int pair = 0; pair < 2; ++pair) {
        TSModul *modulator = p.Module(top, kSine), *carrier = p.Module(top, kSineFm);
        p.Wire(pitch, modulator, 0);
        p.Wire(depth, modulator, 1);
        p.Wire(pitch, carrier, 0);
        p.Wire(full, carrier, 1);
        p.Wire(modulator, carrier, 2);
        p.Wire(carrier, mix, 2 * pair);
    }
    p.Wire(mix, combiner, 0);
    p.ToAudioOut(combiner);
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
        if (before < kHeld && mFrame >= kHeld)
            Send(kNoteOff);
        if (mFrame >= kCycle) {
            mFrame -= kCycle;
            Send(kNoteOn);
        }
    }

private:
    static constexpr int kHeld = 44100 * 4 / 10, kCycle = 44100 / 2;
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

// Set by a workload that was silent or refused a wire: the program then fails.
bool gFailed = false;

// The kernel library from the build, loaded once; null when it cannot be used.
const TKernelLibraryFile* Kestrix()
{
    static const std::unique_ptr<TKernelLibraryFile> library = [] {
        auto l = TKernelLibraryFile::Load(MakeStr(QV_KESTRIX_DIR));
        if (l)
            l->HandOverTables();
        return l;
    }();
    return library.get();
}

void Render(benchmark::State& state, void (*build)(TPatch&), bool gated, bool library)
{
    TRenderedEnsemble rendered;
    TEnsemble& ensemble = rendered.ensemble;
    TAudioInOut* runner = rendered.Runner();
    if (library) {
        if (!Kestrix()) {
            state.SkipWithError("the kernel library cannot be loaded");
            gFailed = true;
            return;
        }
        runner->SetKernelLibrary(&Kestrix()->Lookups());
    }
    TPatch patch(ensemble);
    build(patch);
    ensemble.RebuildLists(patch.Top());
    if (!patch.Wired())
        state.SkipWithError("a wire was refused");
    TNotes notes(ensemble, patch.Top()->mpInstr->GetVoices(), gated);
    const double moduleVoices = rendered.ModuleVoices();

    for (auto _ : state) {
        runner->ProcessBuffer();
        notes.Advance(TNoAudio::kPortFrames);
    }
    const bool silent = runner->GetRawPeakLeft() < 1e-3f;
    RefuseSilence(state, silent);
    gFailed = gFailed || silent || !patch.Wired();

    const double engineFrames = double(state.iterations()) * TNoAudio::kPortFrames * ensemble.RateFactor().Get();
    state.counters["module_voices"] = moduleVoices;
    state.counters["per_module_sample"] =
        benchmark::Counter(engineFrames * moduleVoices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK_CAPTURE(Render, W1, BuildW1, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W1/kestrix, BuildW1, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W1m, BuildW1m, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W2, BuildW2, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W2/kestrix, BuildW2, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W3, BuildW3, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, W3/kestrix, BuildW3, false, true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return gFailed ? 1 : 0;
}
