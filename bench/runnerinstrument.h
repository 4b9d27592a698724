// The engine runner's benchmark instrument: one instrument of V voices,
// each playing a note: a sawtooth through an envelope (the two multiplied)
// and an amplifier, the voices combined into both channels of the Audio Out.
#pragma once

#include "model/ensemble/ensemble.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

namespace qv {

constexpr int kNoteOn = 1;

inline bool Wire(TSModul* from, TSModul* to, int input) { return OutPortAt(from, 0)->Connect(InPortAt(to, input)) == 0; }

// The instrument in the ensemble's top node, every voice playing a note;
// false when a wire was refused.
inline bool BuildInstrument(TEnsemble& ensemble, int voices)
{
    TSModul* top = ensemble.GetTopModule();
    top->mpInstr->SetVoices(voices, -1, -1);
    auto add = [top](TModuleType type) { return top->InsertModule(type, 0, false); };
    auto fader = [&add](float position) {
        TSModul* f = add(types::kFader);
        f->mpMem->mPosition = int32_t(position * float(f->mpMem->mResolution));
        return f;
    };
    TSModul *gate = add(types::kGate), *pitch = add(types::kNotePitch);
    TSModul *saw = add(types::kSawtooth), *env = add(types::kAdsrEnv), *vca = add(types::kMult2),
            *amp = add(types::kAmp), *mix = add(types::kAudioCombiner),
            *out = add(types::kAudioOut);
    TSModul *full = fader(1.0f), *shortest = fader(0.0f);
    const bool wired = Wire(gate, env, 0) && Wire(shortest, env, 1) && Wire(shortest, env, 2) && Wire(full, env, 3)
        && Wire(shortest, env, 4) && Wire(pitch, saw, 0) && Wire(full, saw, 1) && Wire(saw, vca, 0)
        && Wire(env, vca, 1) && Wire(vca, amp, 0) && Wire(full, amp, 1) && Wire(amp, mix, 0) && Wire(mix, out, 2)
        && Wire(mix, out, 3) && Wire(full, out, 1);
    ensemble.RebuildLists(top);
    for (int v = 0; v < voices; ++v)
        ensemble.DispatchMidi(kNoteOn, 0, 40 + v, 100);
    return wired;
}

} // namespace qv
