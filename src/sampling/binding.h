// Binding a sample module's state to its block, its voice and its sample map.
//
// The module model calls a type's binding routine for every voice of the
// module (the padded voice count while the SIMD path is active) whenever the
// module enters the engine, its block is exchanged, or its map, quality or
// oscillator option changes (BindSampleVoice). A binding puts the module's
// own block and the voice number in the state's head, binds the sample voice
// to the module, finds the entry the voice's last pitch and trigger select,
// attaches it and, where the module has a "Lng" output, sends the sound's
// length. Bindings run on the UI thread while no kernel of the module runs
// (the module is suspended or the engine holds it at a block boundary), or on
// the audio thread; the "Lng" events they send run their targets' handlers on
// the same thread.
#pragma once

#include "sampling/samplevoice.h"

#include "engine/event.h"
#include "model/modules/mem.h"

namespace qv {
class TSModul;
}

namespace qv::sampling {

// The module's own block and the voice number the state sends with.
template <class S> void BindHead(S s, TMem* block)
{
    s.SetP(THeadSlot::ownMem, block);
    s.SetI(THeadSlot::voiceNumber, s.Voice());
}

// Stores `value` in word `out` and sends it on event output `out` through the
// block and voice the head names: a mono state reaches every voice of each
// target, a poly state the same voice. A head never bound only stores.
template <class S> void SendFromState(S s, int out, float value)
{
    s.SetF(out, value);
    TMem* block = s.template GetP<TMem>(THeadSlot::ownMem);
    if (!block)
        return;
    if constexpr (S::kPoly)
        SendEventVoice(block, out, s.GetI(THeadSlot::voiceNumber), value);
    else
        SendEvent(block, out, value);
}

// Select 16 keeps only the head: its block and voice number.
struct TSampleVoiceRef {
    static void BindMono(TSModul& module);
    static void BindPoly(TSModul& module, int voice);
};

// The binding routines of the Sampler, the Sampler FM (which also sends "Lng")
// and the Lookup (which always plays the entry of key 0, velocity 0).
struct SamplerState {
    static void Init(TSModul& module);
    static void InitVoice(TSModul& module, int voice);
};
struct SamplerFMState {
    static void Init(TSModul& module);
    static void InitVoice(TSModul& module, int voice);
};
// The Sampler Loop's: the sample of its last selection key, "Lng" sent.
struct SamplerLoopState {
    static void Init(TSModul& module);
    static void InitVoice(TSModul& module, int voice);
};
struct SampleMapState {
    static void Init(TSModul& module);
    static void InitVoice(TSModul& module, int voice);
};

// The Resynth's and the Pitch Former's (the same state): the map voice with
// the entry of its last key and gate, and both grains with their keys'
// entries.
struct ResynthState {
    static void Bind(TSModul& module);
    static void BindVoice(TSModul& module, int voice);
};
struct PitchFormerState {
    static void Bind(TSModul& module);
    static void BindVoice(TSModul& module, int voice);
};

// The Beat Loop's: the map voice with the entry of its last key and the
// slice grid of that entry ("Len" and "L16" sent), both grains with their
// keys' entries, and whether the song clock drives it ("C" has no wire).
// The clock count, the position and the crossfade stay as they are.
struct BeatLoopState {
    static void Bind(TSModul& module);
    static void BindVoice(TSModul& module, int voice);
};

// The Multi-Tap Delay's: the module's delay buffer and the voice's ring.
struct MultiTapState {
    static void Init(TSModul& module);
    static void InitVoice(TSModul& module, int voice);
};

// The Static, Mod. and Diffuser Delay's: the buffer, and the read position
// from the stored delay time.
struct DelayLineState {
    static void Bind(TSModul& module);
    static void BindVoice(TSModul& module, int voice);
};

// The Grain Delay's: its block and voice for "Dly", the buffer, and a fresh ring.
struct GrainDelayState {
    static void Bind(TSModul& module);
    static void BindVoice(TSModul& module, int voice);
};

// Binds one voice of the module to its sample data: the type's mono routine
// for voice -1, its poly routine for voice v >= 0; nothing for a module
// without state or a type without binding. The module model calls it for
// every voice (TSModul::RebindSampleVoices) and re-selects the kernel after.
void BindSampleVoice(TSModul& module, int voice);
// The same for a delay module and its delay lines (TSModul::RebindDelayVoices).
void BindDelayVoice(TSModul& module, int voice);

// The play frame of the module's voice (the instrument's current voice in a
// poly block), or -1 without a sound or a bound state.
float GetPlayFrame(const TSModul& module, int voice);
// The loop window of the module's voice; both -1000000 when there is none.
void GetLoopRange(const TSModul& module, int voice, float& start, float& end);

} // namespace qv::sampling
