// The real engine library driven through the plug-in: ensembles made by the program's model as
// state chunks, and an effect with helpers to play it block by block.
#pragma once

#include "base/object.h"
#include "devices/noaudioensemble.h"
#include "devices/synth.h"
#include "engine/sources.h"
#include "model/files/ensfile.h"
#include "pluginfixture.h"
#include "plugin/ovvstx.h"

#include <vector>

namespace qv::plugin::test {

// The file of an ensemble that `build` makes, its engine running at `rate` (the port's 44100 times
// the rate factor) when it was saved.
inline std::string EnsembleBytes(const TScratchFolder& folder, void (*build)(TEnsemble&), float rate = 33075.0f)
{
    InstallSourceRoutines();
    qv::test::TEnsembleOnNoAudio made;
    build(*made.ensemble);
    made.ensemble->SetSampleRate(rate);
    const std::string path = folder / "made.ens";
    EPtr<IFileName> name{NewFileName()};
    name->SetPath(MakeStr(path.c_str()));
    WriteEnsembleFile(*made.ensemble, *name, false);
    return TScratchFolder::Get(path);
}

// Gate plays into the left output at full level.
inline void GateEnsemble(TEnsemble& ensemble) { qv::test::BuildGateToOutput(ensemble); }
// Note Pitch and Gate play a sawtooth.
inline void SawEnsemble(TEnsemble& ensemble) { qv::test::BuildSynth(ensemble); }

// The frequency of the wave in left, played at rate, from its second quarter on.
inline double Frequency(const std::vector<float>& left, float rate)
{
    const double period = qv::test::MeanPeriod(left, left.size() / 4);
    return period > 0.0 ? rate / period : 0.0;
}

struct TEngineEffect {
    TEngineEffect() : effect(CreateEffect(TPluginHost::Callback)) {}
    TEngineEffect(const TEngineEffect&) = delete;
    TEngineEffect& operator=(const TEngineEffect&) = delete;
    ~TEngineEffect()
    {
        if (effect)
            Dispatch(effect, kEffClose);
    }
    // The left output of `frames` more frames, in host blocks of 100, the inputs silent.
    std::vector<float> Left(int frames)
    {
        std::vector<float> left;
        float silence[100] = {}, outLeft[100], outRight[100];
        float* inputs[2] = {silence, silence};
        float* outputs[2] = {outLeft, outRight};
        for (int done = 0; done < frames; done += 100) {
            effect->processReplacing(effect, inputs, outputs, 100);
            left.insert(left.end(), outLeft, outLeft + 100);
        }
        return left;
    }
    void Note(uint8_t status, int32_t frameOffset = 0, uint8_t key = 0)
    {
        TMidiList midi(1);
        midi.events[0].midiData[0] = status;
        midi.events[0].midiData[1] = key;
        midi.events[0].frameOffset = frameOffset;
        Dispatch(effect, kEffProcessEvents, 0, 0, midi.List());
    }
    // The left output of `frames` frames in host blocks of `block`, a note on of `key` given with
    // the block that holds frame `noteAt`, at its offset there.
    std::vector<float> PlayNote(int frames, int block, int noteAt, uint8_t key = 69)
    {
        std::vector<float> left(size_t(frames + block));
        std::vector<float> silence(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        for (int start = 0; start < frames; start += block) {
            if (noteAt >= start && noteAt < start + block)
                Note(0x90, noteAt - start, key);
            float* inputs[2] = {silence.data(), silence.data()};
            float* outputs[2] = {left.data() + start, right.data()};
            host.blockStart = start;
            effect->processReplacing(effect, inputs, outputs, block);
        }
        left.resize(size_t(frames));
        return left;
    }
    // Opens the effect at `rate` with the ensemble of `state`.
    void Start(float rate, const std::string& state)
    {
        Dispatch(effect, kEffOpen);
        Dispatch(effect, kEffSetSampleRate, 0, 0, nullptr, rate);
        Dispatch(effect, kEffMainsChanged, 0, 1);
        Dispatch(effect, kEffSetChunk, 0, intptr_t(state.size()), const_cast<char*>(state.data()));
    }
    std::string State()
    {
        void* data = nullptr;
        const intptr_t bytes = Dispatch(effect, kEffGetChunk, 0, 0, &data);
        return std::string(static_cast<const char*>(data), size_t(bytes));
    }

    TPluginHost host;
    TEffectRecord* effect;
};

} // namespace qv::plugin::test
