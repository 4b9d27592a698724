// The engine library made from the program's engine, driven through the plug-in: it plays the
// ensemble of the state chunk, from the host's MIDI, one engine block late.
#include "base/object.h"
#include "devices/noaudioensemble.h"
#include "devices/synth.h"
#include "engine/sources.h"
#include "model/ensfile.h"
#include "pluginfixture.h"
#include "plugin/ovvstx.h"

#include <vector>

namespace qv::plugin::test {
namespace {

// An ensemble file in which Gate plays into the left output at full level.
std::string GateEnsembleBytes(const TScratchFolder& folder)
{
    InstallSourceRoutines();
    qv::test::TEnsembleOnNoAudio made;
    qv::test::BuildGateToOutput(*made.ensemble);
    const std::string path = folder / "gate.ens";
    EPtr<IFileName> name{NewFileName()};
    name->SetPath(MakeStr(path.c_str()));
    WriteEnsembleFile(*made.ensemble, *name, false);
    return TScratchFolder::Get(path);
}

struct TEngineEffect {
    TEngineEffect() : effect(CreateEffect(TPluginHost::Callback)) {}
    ~TEngineEffect()
    {
        if (effect)
            Dispatch(effect, kEffDelete);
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
    void Note(uint8_t status)
    {
        TMidiList midi(1);
        midi.events[0].midiData[0] = status;
        Dispatch(effect, kEffProcessEvents, 0, 0, &midi.list);
    }

    TPluginHost host;
    TEffectRecord* effect;
};

TEST(EngineLibrary, PlaysTheEnsembleOfItsChunkFromTheHostsMidi)
{
    TPluginSettings settings(QV_ENGINE_LIBRARY_DIR);
    // The engine's process-wide pools are made once per load of the library and kept for as long as
    // it is loaded; the test keeps it loaded to the end, as a host that keeps its instances does.
    ASSERT_NE(::dlopen(EngineFile(QV_ENGINE_LIBRARY_DIR, 1).c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
    const std::string gate = GateEnsembleBytes(settings.folder);
    TEngineEffect plugin;
    TEffectRecord* effect = plugin.effect;
    ASSERT_NE(effect, nullptr);
    Dispatch(effect, kEffOpen);
    Dispatch(effect, kEffSetSampleRate, 0, 0, nullptr, 44100.0f);
    Dispatch(effect, kEffResume);
    Dispatch(effect, kEffSetChunk, 0, intptr_t(gate.size()), const_cast<char*>(gate.data()));
    EXPECT_EQ(qv::test::Peak(plugin.Left(600), 0), 0.0f);

    plugin.Note(0x90);
    std::vector<float> left = plugin.Left(600);
    EXPECT_EQ(left.front(), 0.0f);
    EXPECT_GT(left.back(), 0.5f);

    // A chunk that is no ensemble leaves the one that plays.
    char junk[] = "no ensemble";
    Dispatch(effect, kEffSetChunk, 0, sizeof junk, junk);
    EXPECT_GT(plugin.Left(300).back(), 0.5f);

    void* data = nullptr;
    const intptr_t bytes = Dispatch(effect, kEffGetChunk, 0, 0, &data);
    ASSERT_GT(bytes, 0);
    const std::string state(static_cast<const char*>(data), size_t(bytes));
    plugin.Note(0x80);
    EXPECT_EQ(plugin.Left(600).back(), 0.0f);
    Dispatch(effect, kEffClose);

    // The state the engine gave back plays the same in a fresh engine.
    Dispatch(effect, kEffOpen);
    Dispatch(effect, kEffResume);
    Dispatch(effect, kEffSetChunk, 0, bytes, const_cast<char*>(state.data()));
    plugin.Note(0x90);
    EXPECT_GT(plugin.Left(600).back(), 0.5f);
}

} // namespace
} // namespace qv::plugin::test
