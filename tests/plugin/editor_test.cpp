// The editor: the area it offers the host, the window record it hands the engine, and resizing
// by the engine.
#include "pluginfixture.h"
#include "plugin/ovvstx.h"
#include "plugin/ovvstxeditor.h"

namespace qv::plugin::test {
namespace {

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        effect = CreateEffect(TPluginHost::Callback);
        ASSERT_NE(effect, nullptr);
        editor = static_cast<COvVstXEditor*>(static_cast<COvVstX*>(effect->object)->Editor());
    }
    void TearDown() override
    {
        if (effect)
            Dispatch(effect, kEffClose);
    }

    std::pair<int, int> RectSize()
    {
        TEditorRect* rect = nullptr;
        EXPECT_EQ(Dispatch(effect, kEffEditGetRect, 0, 0, &rect), 1);
        return {rect->right - rect->left, rect->bottom - rect->top};
    }
    void Resize(int32_t width, int32_t height, int32_t relative)
    {
        ResizeFromEngine(EngineFile(engines, 1), width, height, relative);
    }

    std::string engines = QV_ENGINES_DIR;
    TPluginSettings settings;
    TPluginHost host;
    TEffectRecord* effect = nullptr;
    COvVstXEditor* editor = nullptr;
    int parent = 0; // stands for the host's window
};

TEST_F(EditorTest, OpensInTheParentAtNineHundredBySevenHundredCreatingTheEngine)
{
    EXPECT_EQ(RectSize(), std::make_pair(900, 700));
    EXPECT_EQ(Dispatch(effect, kEffEditOpen, 0, 0, nullptr), 0);
    EXPECT_EQ(editor->Frame(), nullptr);

    ASSERT_EQ(Dispatch(effect, kEffEditOpen, 0, 0, &parent), 1);
    const TFakeEngine& engine = *SlotEngine(1);
    EXPECT_EQ(engine.calls[kEntryCreate], 1);
    ASSERT_EQ(engine.window, &editor->WindowRecord());
    EXPECT_EQ(engine.window->width, 900);
    EXPECT_EQ(engine.window->height, 700);
    EXPECT_EQ(engine.window->parent, &parent);
    EXPECT_EQ(engine.window->frame, editor->Frame());
    EXPECT_EQ(editor->Frame()->Parent(), &parent);
    EXPECT_FALSE(editor->Frame()->IsVisible());
    EXPECT_EQ(host.sizedWidth, 900);
    EXPECT_EQ(host.sizedHeight, 700);
    EXPECT_EQ(host.needIdle, 1);
}

TEST_F(EditorTest, TheEngineResizesAbsolutelyOrRelativelyAndTheSizeOutlivesClosing)
{
    ASSERT_EQ(Dispatch(effect, kEffEditOpen, 0, 0, &parent), 1);
    Resize(800, 600, 0);
    Resize(100, -50, 1);
    EXPECT_EQ(editor->WindowRecord().width, 900);
    EXPECT_EQ(editor->WindowRecord().height, 550);
    EXPECT_EQ(RectSize(), std::make_pair(900, 550));
    EXPECT_EQ(editor->Frame()->Width(), 900);
    EXPECT_EQ(editor->Frame()->Height(), 550);
    EXPECT_EQ(editor->Frame()->Redraws(), 2);

    Dispatch(effect, kEffEditClose);
    EXPECT_EQ(editor->Frame(), nullptr);
    EXPECT_EQ(editor->WindowRecord().frame, nullptr);
    EXPECT_EQ(SlotEngine(1)->calls[kEntryCloseWindow], 1);

    ASSERT_EQ(Dispatch(effect, kEffEditOpen, 0, 0, &parent), 1);
    EXPECT_EQ(editor->Frame()->Width(), 900);
    EXPECT_EQ(editor->Frame()->Height(), 550);
    EXPECT_EQ(host.sizedHeight, 550);
}

TEST_F(EditorTest, TheLastSizeIsKeptForTheNextInstanceAndTheHostFollowsEachResize)
{
    ASSERT_EQ(Dispatch(effect, kEffEditOpen, 0, 0, &parent), 1);
    Resize(640, 400, 0);
    EXPECT_EQ(host.sizedWidth, 640);
    EXPECT_EQ(host.sizedHeight, 400);
    TearDown();
    SetUp();
    EXPECT_EQ(RectSize(), std::make_pair(640, 400));
}

TEST_F(EditorTest, IdleReachesTheEngine)
{
    Dispatch(effect, kEffOpen);
    EXPECT_EQ(Dispatch(effect, kEffIdle), 1);
    Dispatch(effect, kEffEditIdle);
    EXPECT_EQ(SlotEngine(1)->calls[kEntryIdle], 2);
}

// A host that runs its editors on a thread of their own and deletes effects on its main thread:
// an open editor's windows live on the editors' thread, so a deleted effect's engine ends there, at
// that thread's next editor call, and its library and slot stay until then.
TEST_F(EditorTest, AnEffectDeletedOffTheEditorsThreadEndsItsEngineThereBeforeItsLibraryGoes)
{
    TEffectRecord* second = CreateEffect(TPluginHost::Callback);
    ASSERT_NE(second, nullptr);
    TEditorThread editors;
    editors.Run([&] {
        Dispatch(effect, kEffEditOpen, 0, 0, &parent);
        Dispatch(second, kEffEditOpen, 0, 0, &parent);
    });
    // The test's own hold on the first engine's library, to look into it once the plug-in let it go.
    void* firstLibrary = ::dlopen(EngineFile(engines, 1).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(firstLibrary, nullptr);
    const TFakeEngine& first = *SlotEngine(1);

    Dispatch(effect, kEffClose);
    effect = nullptr;
    EXPECT_EQ(first.calls[kEntryDestroy], 0) << "ended on the deleting thread";
    TEffectRecord* third = CreateEffect(TPluginHost::Callback);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(static_cast<COvVstX*>(third->object)->Engine().Slot(), 2) << "the first slot waits for its engine";
    Dispatch(third, kEffClose);

    editors.Run([&] { Dispatch(second, kEffEditIdle); });
    EXPECT_EQ(first.calls[kEntryDestroy], 1);
    EXPECT_EQ(first.destroyedOn, editors.Id());
    ::dlclose(firstLibrary);
    EXPECT_EQ(SlotEngine(1), nullptr) << "the plug-in keeps the library loaded";
    effect = CreateEffect(TPluginHost::Callback);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(static_cast<COvVstX*>(effect->object)->Engine().Slot(), 0);

    // The engine's windows go when the editor closes on their thread: the effect is no longer
    // bound to it, and its engine ends where the effect is deleted.
    editors.Run([&] { Dispatch(second, kEffEditClose); });
    Dispatch(second, kEffClose);
    EXPECT_EQ(SlotEngine(2), nullptr);
    editors.Run([&] { Dispatch(effect, kEffClose); });
    effect = nullptr;
}

class LeanEditorTest : public EditorTest {
protected:
    LeanEditorTest() { TPluginSettings::SetEngineFolder(QV_LEAN_ENGINE_DIR); }
};

TEST_F(LeanEditorTest, AnEngineWithoutIdleRunsItsEditorAllTheSame)
{
    engines = QV_LEAN_ENGINE_DIR;
    ASSERT_EQ(Dispatch(effect, kEffEditOpen, 0, 0, &parent), 1);
    EXPECT_EQ(Dispatch(effect, kEffIdle), 1);
    Resize(640, 480, 0);
    EXPECT_EQ(RectSize(), std::make_pair(640, 480));
}

} // namespace
} // namespace qv::plugin::test
