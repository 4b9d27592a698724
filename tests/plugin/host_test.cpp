// A host loading the plug-in library as hosts do: by path, through its one export.
#include "pluginfixture.h"

#include <filesystem>
#include <malloc.h>
#include <string>
#include <vector>

namespace qv::plugin::test {
namespace {

using TMain = TEffectRecord* (*)(THostCallback host);

class PluginLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = ::dlopen(QV_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        entry = reinterpret_cast<TMain>(::dlsym(library, "main"));
        ASSERT_NE(entry, nullptr);
    }
    void TearDown() override { EXPECT_EQ(::dlclose(library), 0); }

    TPluginSettings settings;
    TPluginHost host;
    void* library = nullptr;
    TMain entry = nullptr;
};

TEST_F(PluginLibrary, RunsFourInstancesEachOnItsOwnEngineAndRefusesAFifth)
{
    std::vector<TEffectRecord*> effects;
    for (int i = 0; i < 4; ++i) {
        effects.push_back(entry(TPluginHost::Callback));
        ASSERT_NE(effects.back(), nullptr);
    }
    EXPECT_EQ(entry(TPluginHost::Callback), nullptr);

    for (int i = 0; i < 4; ++i) {
        TEffectRecord* effect = effects[size_t(i)];
        Dispatch(effect, kEffOpen);
        Dispatch(effect, kEffMainsChanged, 0, 1);
        effect->setParameter(effect, i, 1.0f);
        TMidiList midi(i + 1);
        Dispatch(effect, kEffProcessEvents, 0, 0, midi.List());
        char state[] = {'s', char('0' + i)};
        Dispatch(effect, kEffSetChunk, 0, sizeof state, state);
        float in[4] = {float(i), 1, 2, 3}, out[4][2] = {};
        float* inputs[2] = {in, in};
        float* outputs[2] = {out[0], out[1]};
        effect->processReplacing(effect, inputs, outputs, 2);
        EXPECT_EQ(out[0][0], 0.5f * float(i));
    }
    for (int i = 0; i < 4; ++i) {
        const TFakeEngine& engine = *SlotEngine(i + 1);
        EXPECT_EQ(engine.parameter, (64 + i) * 256 + 127);
        EXPECT_EQ(engine.midiCount, i + 1);
        EXPECT_EQ(engine.state[1], '0' + i);
        void* data = nullptr;
        EXPECT_EQ(Dispatch(effects[size_t(i)], kEffGetChunk, 0, 0, &data), 2);
    }
    EXPECT_EQ(host.received.size(), 1u + 2u + 3u + 4u);

    for (TEffectRecord* effect : effects)
        Dispatch(effect, kEffClose);
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_EQ(SlotEngine(slot), nullptr);
}

// The engines lie in the folder Quorvel beside the plug-in: a host scanning the plug-in's folder
// finds no other library there to take for a plug-in, and the plug-in finds them without "DllDir".
TEST_F(PluginLibrary, WithoutDllDirItLoadsTheEngineFromItsFolderAndOffersTheNewerExportName)
{
    TPluginSettings::SetEngineFolder("");
    EXPECT_EQ(::dlsym(library, "VSTPluginMain"), reinterpret_cast<void*>(entry));
    TEffectRecord* effect = entry(TPluginHost::Callback);
    ASSERT_NE(effect, nullptr);
    const std::filesystem::path plugin = QV_PLUGIN_FILE;
    void* installed = ::dlopen(EngineFile(plugin.parent_path() / "Quorvel", 1).c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(installed, nullptr);
    Dispatch(effect, kEffClose);
    if (installed)
        ::dlclose(installed);
    for (const auto& file : std::filesystem::directory_iterator(plugin.parent_path())) {
        if (file.path().extension() == ".so") {
            EXPECT_EQ(file.path(), plugin);
        }
    }
}

// One life of an instance on the real engine, as a host leads it.
void Live(TMain entry)
{
    TEffectRecord* effect = entry(TPluginHost::Callback);
    if (!effect)
        return;
    Dispatch(effect, kEffOpen);
    Dispatch(effect, kEffSetSampleRate, 0, 0, nullptr, 48000.0f);
    Dispatch(effect, kEffMainsChanged, 0, 1);
    float in[512] = {}, left[512], right[512];
    float* inputs[2] = {in, in};
    float* outputs[2] = {left, right};
    for (int block = 0; block < 4; ++block)
        effect->processReplacing(effect, inputs, outputs, 512);
    void* state = nullptr;
    const intptr_t bytes = Dispatch(effect, kEffGetChunk, 0, 0, &state);
    const std::string copy(static_cast<const char*>(state), size_t(bytes));
    Dispatch(effect, kEffSetChunk, 0, bytes, const_cast<char*>(copy.data()));
    Dispatch(effect, kEffMainsChanged, 0, 0);
    Dispatch(effect, kEffClose);
}

TEST_F(PluginLibrary, AnInstanceDeletedKeepsNoMemory)
{
    TPluginSettings::SetEngineFolder(QV_ENGINE_LIBRARY_DIR);
    for (int i = 0; i < 3; ++i) // what a process sets up once
        Live(entry);
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 40; ++i)
        Live(entry);
    const size_t after = mallinfo2().uordblks;
    // An engine left behind is hundreds of kilobytes. About 150 bytes an instance stay in use while
    // the plug-in library stays loaded and go with it (valgrind finds nothing kept at the end).
    EXPECT_LT(after, before + 40 * 400) << "kept " << (after - before) << " bytes";
}

TEST(PluginAlone, WithoutAnEngineLibraryItPlaysSilenceKeepsItsStateAndSaysWhereItLooked)
{
    TPluginSettings settings("");
    const std::string copy = settings.folder / "QuorvelVST.so";
    std::filesystem::copy_file(QV_PLUGIN_FILE, copy);
    void* library = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto entry = reinterpret_cast<TMain>(::dlsym(library, "main"));
    TPluginHost host;
    ::testing::internal::CaptureStderr();
    TEffectRecord* effect = entry(TPluginHost::Callback);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(effect, nullptr);
    // Nobody can answer a question inside a host: it says where it looked and what to do.
    EXPECT_NE(said.find("The plug-in looked for QvExtFx1.engine in: " + settings.folder.path + "/Quorvel. Install the "
                        "engine libraries QvExtFx1.engine to QvExtFx4.engine in the folder Quorvel beside the plug-in, or "
                        "name their folder in the setting \"DllDir\"."),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find('?'), std::string::npos) << said;
    Dispatch(effect, kEffOpen);
    Dispatch(effect, kEffMainsChanged, 0, 1);
    float in[4] = {1, 1, 1, 1}, out[2][4] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    float* inputs[2] = {in, in};
    float* outputs[2] = {out[0], out[1]};
    effect->processReplacing(effect, inputs, outputs, 4);
    EXPECT_EQ(out[0][3], 0.0f);
    EXPECT_EQ(out[1][0], 0.0f);
    // A session saved now keeps the state its host set, whole.
    std::string state(100000, '\0');
    for (size_t i = 0; i < state.size(); ++i)
        state[i] = char(i % 251);
    EXPECT_EQ(Dispatch(effect, kEffSetChunk, 0, intptr_t(state.size()), state.data()), 1);
    state[7] = 'x'; // the host's buffer is its own again
    void* data = nullptr;
    const intptr_t bytes = Dispatch(effect, kEffGetChunk, 0, 0, &data);
    state[7] = char(7);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(bytes)), state);
    Dispatch(effect, kEffClose);
    EXPECT_EQ(::dlclose(library), 0);
}

} // namespace
} // namespace qv::plugin::test
