/*
 * Drives the clipboard commands of the structure and panel windows and checks what they leave in
 * the module tree, the wiring, the undo steps and the shown messages. Most tests build or insert
 * modules, select them, send a command, then find the results by child index, since pasted modules
 * come after the existing children. The clipboard is a file on disk, so a test can also delete it,
 * overwrite it or write a module straight into it. Opening an ensemble or sending a command
 * through the frame is followed by a fresh lookup of wnd, which later commands depend on.
 */
#include "structurefixture.h"

#include "base/scripteddialogs.h"
#include "model/files/ensfile.h"
#include "model/modules/instr.h"
#include "model/ensemble/undo.h"
#include "panel/panelwnd.h"
#include "structure/shared.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// The ids go to different receivers: the first to a panel window, the second to the frame,
// kInsertFader to both structure and panel windows.
constexpr int kCmdSaveWindowAs = 1500;
constexpr int kCmdPanelLock = 1234;
constexpr int kInsertFader = 1600;
constexpr int kLoadMacroCommand = 3101;
// Amp's inputs: the signal, then the gain.
constexpr int kAmpGain = 1;

struct TClipboardTest : TStructureTest {
    IFileName& Clipboard() { return app->Folders().Clipboard(); }
    // Goes through the frame and then looks wnd up again, so that a pointer from before the
    // command is not used afterwards. A failed cast leaves wnd null without failing the test here.
    void RunApp(int id)
    {
        app->Frame().OnCommand(id);
        Pump();
        wnd = dynamic_cast<TStructWnd*>(Top().StructureTitle());
    }
    // The ensemble is marked unchanged first, so NewEnsemble does not meet unsaved edits from the
    // test. The sine, amp and fader members still point to the old ensemble's modules afterwards.
    // A failed ASSERT in a helper like this returns only from the helper, not from the test that
    // called it.
    void OpenNewEnsemble()
    {
        static_cast<IUndoHost&>(app->Ensemble()).SetUnchanged(true);
        app->NewEnsemble();
        Pump();
        wnd = dynamic_cast<TStructWnd*>(Top().StructureTitle());
        ASSERT_TRUE(wnd);
    }
    void ClickAt(TPoint p)
    {
        Press(p);
        Release(p);
    }
    // A sine into an amp whose gain a fader sets, the amp playing out.
    void BuildChain()
    {
        Top().DeselectAll();
        sine = Insert(kInsertSine);
        amp = Insert(kInsertAmp);
        fader = Insert(kInsertFader);
        ASSERT_TRUE(sine && amp && fader && AudioOut());
        // Wires are made from the receiving side: the in port is given its source, and 0 means
        // success.
        ASSERT_EQ(InPortAt(amp, 0)->UpdateConnection(OutPortAt(sine, 0)), 0);
        ASSERT_EQ(InPortAt(amp, kAmpGain)->UpdateConnection(OutPortAt(fader, 0)), 0);
        ASSERT_EQ(InPortAt(AudioOut(), kChannel1)->UpdateConnection(OutPortAt(amp, 0)), 0);
        // The name and the maximum of 5 are marks that the paste test looks for on the new
        // modules.
        RenameModule(*sine, MakeStr("Lead"));
        fader->mpMem->mMax = 5.0f;
        Top().DeselectAll();
    }
    void SelectChain()
    {
        Top().DeselectAll();
        for (TSModul* m : {sine, amp, fader})
            m->Select();
    }
    // Gives null unless the input has exactly one connection with a source, so a missing wire and
    // a doubled one both fail a comparison with the expected module.
    static TSModul* SourceOf(TSModul* m, int input)
    {
        TInPort* in = InPortAt(m, input);
        return in && in->mNumConnections == 1 && in->mpSources[0] ? in->mpSources[0]->mpMod : nullptr;
    }
    // Compares pointers without reading through m, so it can be asked about a module that a cut
    // has already taken away.
    bool IsControlOfTop(TSModul* m)
    {
        for (int i = 0; i < Top().GetControlCount(); ++i)
            if (Top().GetControl(i) == m)
                return true;
        return false;
    }

    // Null until BuildChain runs. Pasting does not update these three, so the tests fetch the new
    // modules by index.
    TSModul* sine = nullptr;
    TSModul* amp = nullptr;
    TSModul* fader = nullptr;
};

} // namespace

TEST_F(TClipboardTest, CopiedModulesPasteIntoAnotherEnsembleWiredAmongThemselvesAsOneUndoStep)
{
    BuildChain();
    EXPECT_EQ(Enabled(kCmdCopy), 0) << "nothing selected";
    // Removing the file makes the disabled state certain even if an earlier copy left one; remove
    // does not fail when there is none.
    std::filesystem::remove(Clipboard().GetPath().Std());
    EXPECT_EQ(Enabled(kCmdPaste), 0) << "no clipboard file";
    SelectChain();
    EXPECT_EQ(Enabled(kCmdCopy), 1);
    Run(kCmdCopy);
    EXPECT_EQ(Enabled(kCmdPaste), 1);

    // Measured before the new ensemble replaces the one that owns sine and amp.
    const TPoint layout{amp->mPos.x - sine->mPos.x, amp->mPos.y - sine->mPos.y};
    OpenNewEnsemble();
    const int before = Top().mNumChildren;
    const int steps = Steps();
    ClickAt({200, 120});
    EXPECT_EQ(Enabled(kCmdPaste), 1) << "the clipboard outlives the ensemble";
    Run(kCmdPaste);
    // Must hold before the lookups below: with 2 children before, the pasted ones are at 2, 3 and
    // 4.
    ASSERT_EQ(Top().mNumChildren, before + 3);
    EXPECT_EQ(Steps(), steps + 1);
    TSModul* newSine = Top().GetChild(before);
    TSModul* newAmp = Top().GetChild(before + 1);
    TSModul* newFader = Top().GetChild(before + 2);
    EXPECT_TRUE(newSine->IsType(types::kSine));
    EXPECT_TRUE(newAmp->IsType(types::kAmp));
    EXPECT_TRUE(newFader->IsType(types::kFader));
    EXPECT_EQ(newSine->mName.Std(), "Lead");
    EXPECT_EQ(newFader->mpMem->mMax, 5.0f);
    EXPECT_EQ(SourceOf(newAmp, 0), newSine);
    EXPECT_EQ(SourceOf(newAmp, kAmpGain), newFader);
    EXPECT_EQ(OutPortAt(newAmp, 0)->mNumConnections, 0) << "the wire to the Audio Out stayed behind";
    EXPECT_TRUE(IsControlOfTop(newFader)) << "the fader is a control of its new instrument";
    // The layout is kept, its corner in the free room nearest to where the
    // user clicked; the pasted modules alone are selected.
    EXPECT_EQ(newAmp->mPos.x - newSine->mPos.x, layout.x);
    EXPECT_EQ(newAmp->mPos.y - newSine->mPos.y, layout.y);
    // Horizontal and vertical distances are added, so a sine at (260, 180) scores 60 + 60 = 120
    // and passes.
    EXPECT_LT(std::abs(newSine->mPos.x - 200) + std::abs(newSine->mPos.y - 120), 200);
    EXPECT_FALSE(CoversABox(newSine) || CoversABox(newAmp));
    EXPECT_TRUE(newSine->IsSelected() && newAmp->IsSelected() && newFader->IsSelected());
    EXPECT_TRUE(Box(newAmp).GetPosition().Equal(newAmp->mPos));
    EXPECT_TRUE(InView(newAmp, 0).GetInPort()) << "the boxes have their ports";
    // The message text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();

    // A second paste without a click lands beside the first, on no box, its
    // layout kept.
    Run(kCmdPaste);
    ASSERT_EQ(Top().mNumChildren, before + 6);
    TSModul* secondSine = Top().GetChild(before + 3);
    TSModul* secondAmp = Top().GetChild(before + 4);
    EXPECT_FALSE(CoversABox(secondSine));
    EXPECT_FALSE(CoversABox(secondAmp));
    EXPECT_EQ(secondAmp->mPos.x - secondSine->mPos.x, layout.x);
    EXPECT_EQ(secondAmp->mPos.y - secondSine->mPos.y, layout.y);
    EXPECT_NE(Top().GetChild(before + 5)->mPortIndex, newFader->mPortIndex) << "a control number of its own";

    // One undo for each paste; the pointers to pasted modules are not used after this.
    RunApp(kCmdUndo);
    RunApp(kCmdUndo);
    EXPECT_EQ(Top().mNumChildren, before);
}

TEST_F(TClipboardTest, CutTakesTheModulesAwayInOneUndoStepAndPasteBringsThemBack)
{
    BuildChain();
    const int before = Top().mNumChildren;
    SelectChain();
    // One module that may not be cut refuses the whole selection: the chain stays too.
    AudioOut()->Select();
    Run(kCmdCut);
    ASSERT_EQ(messages.shown.size(), 1u) << "the audio port is refused";
    EXPECT_EQ(Top().mNumChildren, before);
    messages.shown.clear();

    SelectChain();
    // Counted after the refused cut, so the difference covers the accepted one alone.
    const int steps = Steps();
    Run(kCmdCut);
    EXPECT_EQ(Top().mNumChildren, before - 3);
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(app->Ensemble().GetUndoText().Std(), "&Undo Cut Module(s)\tCtrl+Z");
    EXPECT_FALSE(IsControlOfTop(fader));

    Run(kCmdPaste);
    ASSERT_EQ(Top().mNumChildren, before);
    // The chain was inserted last, and so is the paste: if before is 5, sine, amp and fader are at
    // 2, 3 and 4.
    TSModul* newAmp = Top().GetChild(before - 2);
    EXPECT_TRUE(newAmp->IsType(types::kAmp));
    EXPECT_EQ(SourceOf(newAmp, 0), Top().GetChild(before - 3));
    EXPECT_EQ(app->Ensemble().GetUndoText().Std(), "&Undo Paste Module(s)\tCtrl+Z");
}

TEST_F(TClipboardTest, AClipboardFileThatCannotBeReadGivesTheReadersMessageAndChangesNothing)
{
    const std::string path = Clipboard().GetPath().Std();
    // The temporary stream closes at the end of the statement, so the text is on disk before Paste
    // is asked about.
    std::ofstream(path) << "not a macro";
    // Paste is enabled by the file being there, whatever it contains; the contents matter only
    // when it runs.
    EXPECT_EQ(Enabled(kCmdPaste), 1);
    const int before = Top().mNumChildren;
    const int steps = Steps();
    Run(kCmdPaste);
    EXPECT_FALSE(messages.shown.empty());
    EXPECT_EQ(Top().mNumChildren, before);
    EXPECT_EQ(Steps(), steps);

    // An instrument's modules belong to its instrument: they are not taken.
    messages.shown.clear();
    TSModul* instrument = Top().InsertModule(types::kInstrument, 1, false);
    ASSERT_TRUE(instrument && instrument->InsertModule(types::kSine, 1, false));
    WriteModuleFile(*instrument, Clipboard());
    const int withInstrument = Top().mNumChildren;
    Run(kCmdPaste);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Not a valid macro file !"});
    EXPECT_EQ(Top().mNumChildren, withInstrument);
    // Still the count from the start, so neither the direct InsertModule calls nor the refused
    // paste added a step.
    EXPECT_EQ(Steps(), steps);

    // Gone between the menu and the command: the reader says so.
    messages.shown.clear();
    std::filesystem::remove(path);
    // Called directly, since the command is disabled once the file is gone.
    wnd->Paste();
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_NE(messages.Texts().back().find("paste"), std::string::npos) << messages.Texts().back();
    EXPECT_EQ(Top().mNumChildren, withInstrument);
}

TEST_F(TClipboardTest, AnUnlockedPanelCutsCopiesAndPastesItsControlsAndSavesItsModule)
{
    TSModul* instrument = Top().InsertModule(types::kInstrument, 1, false);
    ASSERT_TRUE(instrument);
    auto* panel = dynamic_cast<TPanelWnd*>(instrument->PanelTitle(false));
    ASSERT_TRUE(panel);
    if (app->Ensemble().IsPanelLocked())
        app->Frame().OnCommand(kCmdPanelLock);
    auto runPanel = [&](int id) { panel->Window().OnCommand(id); };
    auto panelEnabled = [&](int id) {
        // Starts at 0, so a command the panel leaves unanswered counts as disabled.
        int enabled = 0;
        panel->IsCommandEnabled(id, enabled);
        return enabled;
    };
    runPanel(kInsertFader);
    ASSERT_EQ(instrument->GetControlCount(), 1);
    TSModul* first = instrument->GetControl(0);
    // No Select is needed: the fader just inserted is already selected.
    EXPECT_EQ(panelEnabled(kCmdCopy), 1);
    runPanel(kCmdCopy);
    QTest::mouseClick(panel->Window().Viewport(), Qt::LeftButton, {}, QPoint(120, 80));
    runPanel(kCmdPaste);
    ASSERT_EQ(instrument->GetControlCount(), 2);
    TSModul* second = instrument->GetControl(1);
    EXPECT_TRUE(second->IsType(types::kFader));
    EXPECT_TRUE(second->GetPanelPos().Equal({120, 80}));
    EXPECT_TRUE(second->HasPanelView());
    EXPECT_EQ(second->GetParent(), instrument);

    // Cut is one undo step, Copy and removal together.
    instrument->DeselectAll();
    // Only the first fader is selected, so the cut leaves the pasted one.
    first->Select();
    const int steps = Steps();
    runPanel(kCmdCut);
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(instrument->GetControlCount(), 1);
    EXPECT_EQ(app->Ensemble().GetUndoText().Std(), "&Undo Cut Control(s)\tCtrl+Z");

    // On the ensemble panel the cut control shows where the user clicked.
    auto* ensemblePanel = dynamic_cast<TPanelWnd*>(Top().PanelTitle(false));
    ASSERT_TRUE(ensemblePanel);
    QTest::mouseClick(ensemblePanel->Window().Viewport(), Qt::LeftButton, {}, QPoint(200, 64));
    ensemblePanel->Window().OnCommand(kCmdPaste);
    TSModul* shown = nullptr;
    // Searches the controls of both the top and the instrument, so the check does not depend on
    // which of them received the paste. No match leaves shown null and fails below.
    for (TSModul* owner : {&Top(), instrument})
        for (int i = 0; i < owner->GetControlCount(); ++i)
            if (TSModul* c = owner->GetControl(i); c->HasEnsembleView() && c->GetEnsemblePanelPos().Equal({200, 64}))
                shown = c;
    EXPECT_TRUE(shown && shown->IsVisibleInEnsemble());

    // Save Window As writes the panel's module; Insert > Macro... reads it back alike.
    TSModul* macro = instrument->InsertModule(types::kMacro, 1, false);
    ASSERT_TRUE(macro);
    TSModul* inner = macro->InsertModule(types::kSine, 1, false);
    TSModul* innerAmp = macro->InsertModule(types::kAmp, 1, false);
    ASSERT_EQ(InPortAt(innerAmp, 0)->UpdateConnection(OutPortAt(inner, 0)), 0);
    RenameModule(*inner, MakeStr("Inner"));
    auto* macroPanel = dynamic_cast<TPanelWnd*>(macro->PanelTitle(false));
    ASSERT_TRUE(macroPanel);
    const std::string saved = (folder / "saved.mdl").string();
    TScriptedFileDialogs dialogs;
    // One answer for the save dialog and one for the load dialog, both naming the same file.
    dialogs.answers = {saved, saved};
    macroPanel->Window().OnCommand(kCmdSaveWindowAs);
    ASSERT_TRUE(std::filesystem::exists(saved));
    const int before = Top().mNumChildren;
    // Runs in the structure window, so the macro saved from inside the instrument arrives as a
    // child of the top.
    Run(kLoadMacroCommand);
    ASSERT_EQ(Top().mNumChildren, before + 1);
    TSModul* read = Top().GetChild(before);
    ASSERT_EQ(read->mNumChildren, 2);
    EXPECT_EQ(read->GetChild(0)->mName.Std(), "Inner");
    EXPECT_TRUE(read->GetChild(1)->IsType(types::kAmp));
    EXPECT_EQ(SourceOf(read->GetChild(1), 0), read->GetChild(0));
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
}
