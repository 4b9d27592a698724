// An instance's engine library: slots, finding the file, and calls that reach the engine only
// while it runs.
#include "base/messagerecorder.h"
#include "pluginfixture.h"
#include "plugin/dllfunction.h"

#include <filesystem>
#include <memory>

namespace qv::plugin::test {
namespace {

// Slots count from 0, but the engine files and SlotEngine count from 1, so slot i belongs to
// SlotEngine(i + 1). A slot is taken by Load and held until its binding goes.
TEST(EngineBinding, EachInstanceLoadsTheFileOfTheFirstFreeSlotAndAFifthFindsNone)
{
    TPluginSettings settings;
    TMessageRecorder messages;
    // Held by pointer so that one binding can be ended in the middle of the test while the others
    // keep their slots.
    std::unique_ptr<TDllFunction> bindings[4];
    for (int i = 0; i < 4; ++i) {
        bindings[i] = std::make_unique<TDllFunction>();
        ASSERT_EQ(bindings[i]->Load(), TDllFunction::kLoaded);
        EXPECT_EQ(bindings[i]->Slot(), i);
        EXPECT_NE(SlotEngine(i + 1), nullptr);
    }
    // Running out of slots is told by the result alone: the slot stays -1 and no box is shown,
    // unlike a file that can't be found.
    TDllFunction fifth;
    EXPECT_EQ(fifth.Load(), TDllFunction::kNoFreeSlot);
    EXPECT_EQ(fifth.Slot(), -1);
    EXPECT_TRUE(messages.shown.empty());

    // With slots 1 to 3 still held, the library of slot 0 must really be unloaded, and the next
    // Load must fill that gap.
    bindings[0].reset();
    EXPECT_EQ(SlotEngine(1), nullptr);
    TDllFunction third;
    ASSERT_EQ(third.Load(), TDllFunction::kLoaded);
    EXPECT_EQ(third.Slot(), 0);
    EXPECT_NE(SlotEngine(1), nullptr);
}

TEST(EngineBinding, AFileInNeitherFolderIsToldWithTheFoldersLookedInAndWhatToDo)
{
    TPluginSettings settings("");
    // The scratch folder exists but has no engine file in it, so the search goes on to the folder
    // beside the program and fails there too.
    TPluginSettings::SetEngineFolder(settings.folder.path);
    TMessageRecorder messages;
    TDllFunction binding;
    EXPECT_EQ(binding.Load(), TDllFunction::kNotLoaded);
    EXPECT_EQ(binding.Slot(), -1);
    // The plug-in's code is linked into this test program: its folder is the program's.
    const std::string programFolder = std::filesystem::canonical("/proc/self/exe").parent_path();
    // The folders stand in the order of the search, the one from the setting first. The file named
    // is that of the first free slot, here slot 0.
    const std::string failure = "Sorry, but loading this VST-Plugin failed! The plug-in looked for QvExtFx1.engine in: "
        + settings.folder.path + ", " + programFolder + "/Quorvel. Install the engine libraries QvExtFx1.engine to "
        "QvExtFx4.engine in the folder Quorvel beside the plug-in, or name their folder in the setting \"DllDir\".";
    // The text is shown once, and the binding also keeps it for whoever asks for Failure() later.
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{failure}));
    EXPECT_EQ(messages.shown[0].kind, kBoxOk);
    EXPECT_EQ(binding.Failure().Std(), failure);
}

TEST(EngineBinding, AFileThatIsNoLibraryIsReportedAndFailsTheInstance)
{
    TPluginSettings settings;
    const std::string broken = settings.folder / "QvExtFx1.engine";
    // The file is found under the first slot's name, so this failure comes from loading it and not
    // from the search, and has a message of its own.
    TScratchFolder::Put(broken, "not a library");
    TPluginSettings::SetEngineFolder(settings.folder.path);
    TMessageRecorder messages;
    TDllFunction binding;
    EXPECT_EQ(binding.Load(), TDllFunction::kNotLoaded);
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{"The attempt to load the shared library " + broken + " failed! Proceeding without it!"}));
    // A failed load must leave the folder setting as it was.
    EXPECT_EQ(TPluginSettings::EngineFolder(), settings.folder.path);
}

TEST(EngineBinding, CallsReachTheEngineOnlyWhileItRunsAndMissingEntriesAnswerMinusOne)
{
    TPluginSettings settings(QV_LEAN_ENGINE_DIR);
    TDllFunction binding;
    ASSERT_EQ(binding.Load(), TDllFunction::kLoaded);
    TFakeEngine& engine = *LoadedEngine(EngineFile(QV_LEAN_ENGINE_DIR, 1));

    // A loaded library is not yet a running engine: the binding answers -1 itself, and the
    // engine's count of calls stays at 0.
    EXPECT_EQ(binding.Suspend(), -1);
    EXPECT_EQ(binding.DestroyEngine(), -1);
    EXPECT_EQ(engine.calls[kEntrySuspend], 0);

    ASSERT_EQ(binding.CreateEngine(), 0);
    // A second creation is stopped in the binding, so the engine still counts one.
    EXPECT_EQ(binding.CreateEngine(), -1);
    EXPECT_EQ(engine.calls[kEntryCreate], 1);
    EXPECT_EQ(engine.channels.inputs, 2);
    EXPECT_EQ(engine.channels.outputs, 2);
    EXPECT_EQ(binding.Suspend(), 0);
    EXPECT_EQ(binding.Idle(), -1); // this library has no idle entry

    EXPECT_EQ(binding.DestroyEngine(), 0);
    EXPECT_FALSE(binding.IsCreated());
    EXPECT_EQ(binding.Suspend(), -1);
    EXPECT_EQ(binding.SetParameter(1), -1);
    // The 1 is from the call made while the engine ran. The one after its destruction added
    // nothing.
    EXPECT_EQ(engine.calls[kEntrySuspend], 1);
    EXPECT_EQ(engine.calls[kEntrySetParameter], 0);

    // The engine's own refusal comes back as it is, 1 and not -1. The binding then counts as not
    // created, yet stays loaded, so a later attempt can succeed.
    engine.refuseCreate = 1;
    EXPECT_EQ(binding.CreateEngine(), 1);
    EXPECT_FALSE(binding.IsCreated());
    EXPECT_EQ(binding.Resume(), -1);
    engine.refuseCreate = 0;
    EXPECT_EQ(binding.CreateEngine(), 0);
    EXPECT_EQ(binding.Resume(), 0);
}

TEST(EngineBinding, UnloadingDestroysARunningEngine)
{
    TPluginSettings settings;
    TDllFunction binding;
    ASSERT_EQ(binding.Load(), TDllFunction::kLoaded);
    ASSERT_EQ(binding.CreateEngine(), 0);
    // A reference of the test's own keeps the library, and what it saw, after the binding lets go.
    void* kept = ::dlopen(EngineFile(QV_ENGINES_DIR, 1).c_str(), RTLD_NOW);
    // Unload is called with the engine still running and must destroy it, once, before letting the
    // library go.
    binding.Unload();
    EXPECT_EQ(SlotEngine(1)->calls[kEntryDestroy], 1);
    EXPECT_FALSE(binding.IsCreated());
    EXPECT_EQ(binding.Slot(), -1);
    ::dlclose(kept);
    // With the test's reference closed the library is gone, which shows that Unload gave up the
    // binding's own.
    EXPECT_EQ(SlotEngine(1), nullptr);
}

} // namespace
} // namespace qv::plugin::test
