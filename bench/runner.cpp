// An ensemble built in code: one instrument of V voices, each playing a note:
// a sawtooth through an envelope (the two multiplied) and an amplifier, the
// voices combined into both channels of the Audio Out. It is rendered block by block
// through the block routine of the driver without audio. Reported: CPU time
// per second of audio, and CPU time per module-sample (one voice of one
// module computing one sample). Beside it, the note path alone: a note-on and
// a note-off dispatched to that instrument, as the audio thread delivers them
// at a block start (the voice ring, the note lists and their routines).
#include "audible.h"
#include "renderedensemble.h"
#include "runnerinstrument.h"

#include "devices/noaudio.h"
#include "model/ensemble/midiinout.h"

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

void Render(benchmark::State& state)
{
    TRenderedEnsemble rendered;
    TEngineRunner* runner = rendered.Runner();
    if (!BuildInstrument(rendered.ensemble, int(state.range(0))))
        state.SkipWithError("a wire was refused");
    const double moduleVoices = rendered.ModuleVoices();

    for (auto _ : state)
        runner->ProcessBlock();
    RefuseSilence(state, runner->GetRawPeakLeft() < 1e-3f);

    const double portFrames = double(state.iterations()) * TNoAudio::kPortFrames;
    const double engineFrames = portFrames * rendered.ensemble.RateFactor().Get();
    state.counters["modules"] = runner->GetModuleCount();
    state.counters["cpu_per_audio_second"] =
        benchmark::Counter(portFrames / 44100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_module_sample"] =
        benchmark::Counter(engineFrames * moduleVoices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every voice sounds, so each note-on takes the oldest voice over and its
// note-off walks the ring for it.
void NoteOnOff(benchmark::State& state)
{
    TRenderedEnsemble rendered;
    const int voices = int(state.range(0));
    if (!BuildInstrument(rendered.ensemble, voices))
        state.SkipWithError("a wire was refused");
    // One iteration: one note, on and off.
    int key = 0;
    for (auto _ : state) {
        rendered.ensemble.DispatchMidi(kMidiNoteOn, 0, 40 + key, 100);
        rendered.ensemble.DispatchMidi(kMidiNoteOff, 0, 40 + key, 0);
        key = (key + 1) % 48;
    }
}

} // namespace

BENCHMARK(Render)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(NoteOnOff)->Arg(8)->Arg(64);
