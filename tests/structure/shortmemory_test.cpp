// Edits from the structure window's and the frame's menus while memory runs
// out: the n-th allocation on the UI thread fails (or every one from the
// n-th on), for every n the edit reaches.
#include "structurefixture.h"

#include "app/toolbox.h"
#include "base/scripteddialogs.h"
#include "base/settings.h"
#include "frame/dialog.h"
#include "frame/modprpwnd.h"
#include "frame/prpsheet.h"
#include "model/allocationcount.h"
#include "model/files/ensfile.h"
#include "sound/soundfiles.h"
#include "structure/structwnd.h"
#include "structure/wireview.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kCmdOpen = 1001;
constexpr int kCmdMono = 1556;
constexpr int kFirstMacroEntry = 8000;
constexpr int kLoadAudio = 1501;
constexpr int kReloadAudio = 1502;   // enabled once the tape holds a file
constexpr int kToolBoxVoices = 3623;
constexpr int kToolBoxUnison = 3624;
constexpr int kToolBoxChannel = 3625;
constexpr int kPageVoices = 3623;   // "Number of Voices" on an instrument's General page
// Far beyond what any of the edits below allocates.
constexpr int kMostAllocations = 4000;

int CountModules(const TSModul& m)
{
    int count = 0;
    for (int i = 0; i < m.mNumChildren; ++i)
        if (!m.GetChild(i)->IsVoiceSpreader())
            count += 1 + CountModules(*m.GetChild(i));
    return count;
}

// The file the user picks, handed over whatever the program behind the
// dialog runs short of, as a dialog on the screen is.
struct TFileDialogsThroughShortage : TScriptedFileDialogs {
    bool AskFile(const TFileDialogRequest& request, TStr& path) override
    {
        TStr picked;
        bool chosen = false;
        {
            const TServeAllocations serve;
            chosen = TScriptedFileDialogs::AskFile(request, picked);
        }
        if (chosen)
            path = picked;
        return chosen;
    }
};

struct TShortMemoryTest : TStructureTest {
    // The properties window builds its pages inside the widget toolkit, which
    // does not survive an allocation failing in the middle of its own work:
    // the edits are tried with it closed.
    TShortMemoryTest() { app->HideProperties(); }

    // Runs the edit with its n-th allocation failing (or, `lasting`, every
    // one from the n-th on), n = 1, 2, ... until it makes fewer. Each time
    // the program goes on, and either the edit is whole and nobody was told,
    // or nothing changed, not even the undo history, and the user read one
    // "Out of Memory".
    void RunShortOfMemory(int command, const std::function<bool(int modules)>& edited, const std::function<void()>& before = {})
    {
        RunShortOfMemory([this, command] { Run(command); }, edited, before);
    }
    void RunShortOfMemory(const std::function<void()>& edit, const std::function<bool(int modules)>& edited,
                          const std::function<void()>& before = {})
    {
        TRecorderThroughShortage told;
        for (int n = 1; n <= kMostAllocations; ++n) {
            if (before)
                before();
            told.shown.clear();
            const int modules = CountModules(Top());
            const int children = Top().mNumChildren;
            const int steps = Steps();
            const std::string undoText = app->Ensemble().Undo().UndoText().Std();
            bool failed = false;
            {
                TFailAllocation fail(n, shortage);
                edit();
                failed = fail.Failed();
            }
            const bool whole = edited(modules);
            SCOPED_TRACE("allocation " + std::to_string(n));
            if (whole) {
                EXPECT_TRUE(told.shown.empty()) << told.Texts().front();
                EXPECT_GE(Steps(), steps) << "an edit that went through, with its step or without, keeps the history";
            } else {
                EXPECT_TRUE(failed);
                EXPECT_EQ(CountModules(Top()), modules) << "nothing of the edit stays";
                EXPECT_EQ(Steps(), steps) << "no undo step of an edit that did not go through";
                EXPECT_EQ(app->Ensemble().Undo().UndoText().Std(), undoText);
                ASSERT_EQ(told.shown.size(), 1u) << ::testing::PrintToString(told.Texts());
                EXPECT_NE(told.Texts().front().find("Out of Memory"), std::string::npos)
                    << told.Texts().front();
            }
            if (!failed || HasFatalFailure())
                return;
            DeleteAddedAfter(children);
        }
        ADD_FAILURE() << "the edit never went through";
    }
    // A whole edit is taken back, so that every run starts from the same
    // ensemble and a full structure never stands in for a failed edit.
    void DeleteAddedAfter(int children)
    {
        while (Top().mNumChildren > children)
            Top().DeleteModule(Top().GetChild(Top().mNumChildren - 1), true);
    }
    // A sine and an amplifier from the Insert menu, unwired; `ampIn` is the
    // amplifier's first input.
    void InsertSineAndAmp()
    {
        oscillator = Insert(kInsertSine);
        amplifier = Insert(kInsertAmp);
        ASSERT_TRUE(oscillator && amplifier);
        ampIn = InPortAt(amplifier, 0);
    }
    // What the user types into a field: it then counts as edited.
    static void Type(QLineEdit& field, const char* text)
    {
        field.selectAll();
        QTest::keyClicks(&field, QString::fromUtf8(text));
    }
    // `to` typed into `field` in place of `from`, the edit being the user
    // leaving it; `show` fills the field from the instrument again, `value`
    // reads what the instrument holds.
    void ChangeFieldShortOfMemory(QLineEdit& field, const std::function<void()>& leave, const std::function<void()>& show,
                                  const std::function<int()>& value, int from, int to)
    {
        RunShortOfMemory(
            leave,
            [&](int) {
                if (value() == to)
                    return true;
                // Told the change did not go through, the user finds it so
                // after the next rebuild too.
                app->Ensemble().RebuildLists(&Top());
                EXPECT_EQ(value(), from) << "a dropped change stays dropped";
                return false;
            },
            [&] {
                // Back to where it was each time, as the user would set it.
                if (value() != from) {
                    show();
                    Type(field, std::to_string(from).c_str());
                    leave();
                }
                ASSERT_EQ(value(), from);
                Type(field, std::to_string(to).c_str());
            });
    }
    // The same with six voices in place of one.
    void ChangeVoicesShortOfMemory(QLineEdit& field, const std::function<void()>& leave, const std::function<void()>& show)
    {
        TInstr& instr = *Top().mpInstr->EngineInstr();
        ChangeFieldShortOfMemory(field, leave, show, [&] { return instr.GetVoices(); }, 1, 6);
    }
    // Whether the tree has `added` modules more than before the edit.
    // A macro holding a sine, written to the file `name` in the test's
    // folder and gone from the ensemble.
    void WriteMacroFile(const char* name)
    {
        std::filesystem::create_directories((folder / name).parent_path());
        TSModul* macro = Top().InsertModule(types::kMacro, 1, false);
        ASSERT_TRUE(macro);
        macro->InsertModule(types::kSine, 1, false);
        EPtr<IFileName> file = File(name);
        WriteModuleFile(*macro, *file);
        Top().DeleteModule(macro, true);
    }
    std::function<bool(int)> GrowsBy(int added)
    {
        return [this, added](int modules) { return CountModules(Top()) == modules + added; };
    }

    TSModul* oscillator = nullptr;
    TSModul* amplifier = nullptr;
    TInPort* ampIn = nullptr;
    TShortage shortage = TShortage::Once;
};

// A shortage of one allocation, and one that lasts until the edit returns.
constexpr TShortage kShortages[] = {TShortage::Once, TShortage::Lasting};

} // namespace

TEST_F(TShortMemoryTest, InsertingAModuleIsWholeOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    RunShortOfMemory(kInsertSine, GrowsBy(1));
}

TEST_F(TShortMemoryTest, InsertingAMacroFileIsWholeOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    const std::filesystem::path macros = folder / "macros";
    ASSERT_NO_FATAL_FAILURE(WriteMacroFile("macros/m.mdl"));
    RegistryWriteStrId(kSettingMacroDir, MakeStr(macros.c_str()));
    RebuildLibraryMenus(false);
    RunShortOfMemory(kFirstMacroEntry, GrowsBy(2));
}

// A file dropped on a window of the ensemble is an edit as a command is.
TEST_F(TShortMemoryTest, DroppingAMacroFileIsWholeOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    ASSERT_NO_FATAL_FAILURE(WriteMacroFile("dropped.mdl"));
    const TDropInfo drop{{MakeStr((folder / "dropped.mdl").c_str())}, {40, 40}};
    auto* panel = dynamic_cast<TWnd*>(Top().PanelTitle(false));
    ASSERT_TRUE(panel);
    for (TWnd* window : {static_cast<TWnd*>(wnd), panel}) {
        SCOPED_TRACE(window == panel ? "the panel" : "the structure");
        RunShortOfMemory([&] { window->Window().OnDropFiles(drop); }, GrowsBy(2));
    }
}

TEST_F(TShortMemoryTest, PastingIsWholeOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    TSModul* sine = Insert(kInsertSine);
    ASSERT_TRUE(sine);
    Top().DeselectAll();
    sine->Select();
    Run(kCmdCopy);
    RunShortOfMemory(kCmdPaste, GrowsBy(1));
}

// A pasted wire plays, so it shows: a paste whose wire got no view is no
// whole paste.
TEST_F(TShortMemoryTest, PastingAWiredPairIsWholeWithEveryWireShownOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    ASSERT_NO_FATAL_FAILURE(InsertSineAndAmp());
    ASSERT_EQ(ampIn->UpdateConnection(OutPortAt(oscillator, 0)), 0);
    Top().DeselectAll();
    oscillator->Select();
    amplifier->Select();
    Run(kCmdCopy);
    const int children = Top().mNumChildren;
    RunShortOfMemory(kCmdPaste, [&](int modules) {
        if (CountModules(Top()) != modules + 2)
            return false;
        for (int i = children; i < Top().mNumChildren; ++i)
            for (int p = 0; p < Top().GetChild(i)->mNumInPorts; ++p)
                if (const TInPort* in = Top().GetChild(i)->mpInPorts[p])
                    for (int k = 0; k < in->mNumConnections; ++k) {
                        EXPECT_NE(in->mpWires[k], nullptr) << "a pasted wire without its view";
                    }
        return true;
    });
}

TEST_F(TShortMemoryTest, LoadingASampleIsWholeOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    std::string frames;
    for (int f = 0; f < 441; ++f)
        frames += Le16(f * 16);
    std::ofstream(folder / "take.wav", std::ios::binary) << Riff(Fmt(1, 44100, 16) + Chunk("data", frames));
    TFileDialogsThroughShortage dialogs;
    TSModul* deck = nullptr;
    for (TShortage lasting : kShortages) {
        SCOPED_TRACE(lasting == TShortage::Lasting ? "lasting" : "once");
        shortage = lasting;
        RunShortOfMemory(
            kLoadAudio, [&](int) { return Enabled(kReloadAudio) == 1; },
            [&] {
                // A fresh empty tape each time, selected alone.
                if (deck)
                    Top().DeleteModule(deck, true);
                deck = Top().InsertModule(types::kTapedeck1, 1, false);
                Top().DeselectAll();
                deck->Select();
                dialogs.answers = {(folder / "take.wav").string()};
            });
    }
}

TEST_F(TShortMemoryTest, DeletingAModuleIsWholeOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    TSModul* sine = nullptr;
    RunShortOfMemory(
        kCmdDelete, [&](int modules) { return CountModules(Top()) == modules - 1; },
        [&] {
            // A fresh module each time, selected alone.
            if (sine && Top().GetChildIndex(sine) >= 0)
                Top().DeleteModule(sine, true);
            sine = Top().InsertModule(types::kSine, 1, false);
            Top().DeselectAll();
            sine->Select();
        });
}

TEST_F(TShortMemoryTest, SwitchingAMacroToMonoIsWholeOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    TSModul* macro = nullptr;
    RunShortOfMemory(
        kCmdMono,
        [&](int) {
            if (macro->IsMonoSwitch())
                return true;
            // The user was told the switch did not go through: no later
            // rebuild makes it behind the user's back.
            app->Ensemble().RebuildLists(&Top());
            EXPECT_FALSE(macro->IsMonoSwitch()) << "a dropped switch stays dropped";
            return false;
        },
        [&] {
            // A fresh poly macro each time, selected alone.
            if (macro)
                Top().DeleteModule(macro, true);
            macro = Top().InsertModule(types::kMacro, 1, false);
            macro->InsertModule(types::kSine, 1, false);
            Top().DeselectAll();
            macro->Select();
        });
}

TEST_F(TShortMemoryTest, DeletingAWireIsWholeOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    ASSERT_NO_FATAL_FAILURE(InsertSineAndAmp());
    RunShortOfMemory(
        kCmdDelete, [&](int) { return ampIn->mNumConnections == 0; },
        [&] {
            // The wire anew each time, selected alone.
            if (ampIn->mNumConnections == 0) {
                ASSERT_EQ(ampIn->UpdateConnection(OutPortAt(oscillator, 0)), 0);
            }
            Top().DeselectAll();
            dynamic_cast<TWireView&>(*ampIn->mpWires[0]).SetSelected(1, 0);
        });
}

TEST_F(TShortMemoryTest, ChangingTheVoicesIsWholeOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    ASSERT_TRUE(Insert(kInsertSine));
    TCtrlBox& box = *app->ToolBox();
    app->SetCurrentInstrument(Top().mpInstr->EngineInstr());
    for (TShortage lasting : kShortages) {
        SCOPED_TRACE(lasting == TShortage::Lasting ? "lasting" : "once");
        shortage = lasting;
        ChangeVoicesShortOfMemory(dynamic_cast<QLineEdit&>(*FindControl(*box.Box()->widget(), kToolBoxVoices)),
                                  [&] { box.Box()->ForwardCommand(kToolBoxVoices); },
                                  [&] { box.UpdatePart(TCtrlBox::kPartAll); });
    }
}

// The tool box's other instrument fields, each left with the n-th allocation failing.
TEST_F(TShortMemoryTest, ChangingTheUnisonOrTheChannelInTheToolBoxIsWholeOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    ASSERT_TRUE(Insert(kInsertSine));
    TCtrlBox& box = *app->ToolBox();
    TInstr& instr = *Top().mpInstr->EngineInstr();
    app->SetCurrentInstrument(&instr);
    instr.SetVoices(4, -1, -1);
    struct TField {
        int id;
        int (TInstr::*value)() const;
        int from, to;
    };
    for (const TField& f : {TField{kToolBoxUnison, &TInstr::GetUnison, 1, 3},
                            TField{kToolBoxChannel, &TInstr::GetReceiveChannel, 1, 5}}) {
        SCOPED_TRACE("field " + std::to_string(f.id));
        ChangeFieldShortOfMemory(dynamic_cast<QLineEdit&>(*FindControl(*box.Box()->widget(), f.id)),
                                 [&] { box.Box()->ForwardCommand(f.id); }, [&] { box.UpdatePart(TCtrlBox::kPartAll); },
                                 [&] { return (instr.*f.value)(); }, f.from, f.to);
    }
}

TEST_F(TShortMemoryTest, ChangingTheVoicesOnThePropertiesPageIsWholeOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    ASSERT_TRUE(Insert(kInsertSine));
    app->ShowProperties(&Top(), 1);
    Pump();
    ASSERT_TRUE(app->GetModPrpWnd() && !app->GetModPrpWnd()->Pages().empty());
    IModPrp& general = *app->GetModPrpWnd()->Pages().front();
    auto& page = dynamic_cast<TPrpPage&>(general);
    ChangeVoicesShortOfMemory(dynamic_cast<QLineEdit&>(*FindControl(*page.PageWindow().Widget(), kPageVoices)),
                              [&] { page.PageWindow().ForwardCommand(kPageVoices); }, [&] { general.Refresh(); });
}

// The tool box's Voices field typed into and left while memory stays short
// from the n-th allocation on: the box paints whole while the message shows
// (the real box runs the event loop) and after it, and the field shows what
// the instrument holds. (Qt laid the field's text out half and its paint
// crashed.)
TEST_F(TShortMemoryTest, TheToolBoxVoicesFieldLeftShortOfMemoryPaintsWhatTheInstrumentHolds)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    ASSERT_TRUE(Insert(kInsertSine));
    TCtrlBox& box = *app->ToolBox();
    TInstr& instr = *Top().mpInstr->EngineInstr();
    app->SetCurrentInstrument(&instr);
    QWidget& content = *box.Box()->widget();
    auto& field = dynamic_cast<QLineEdit&>(*FindControl(content, kToolBoxVoices));
    struct TPaintingRecorder : TRecorderThroughShortage {
        explicit TPaintingRecorder(QWidget& box) : painted(box) {}
        TButton Show(const TStr& text, const TStr& caption, int kind) override
        {
            const TServeAllocations serve;
            painted.grab();
            return TRecorderThroughShortage::Show(text, caption, kind);
        }
        QWidget& painted;
    } told(content);
    for (int n = 1; n <= kMostAllocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        instr.SetVoices(1, -1, -1);
        box.UpdatePart(TCtrlBox::kPartAll);
        told.shown.clear();
        Type(field, "6");
        bool failed = false;
        {
            const TFailAllocation failing(n, TShortage::Lasting);
            box.Box()->ForwardCommand(kToolBoxVoices); // as the field left does
            failed = failing.Failed();
        }
        content.grab();
        EXPECT_LE(told.shown.size(), 1u);
        EXPECT_EQ(field.text().toInt(), instr.GetVoices()) << "the field shows what the instrument does not hold";
        if (!failed || HasFatalFailure())
            return;
    }
    ADD_FAILURE() << "the edit never went through";
}

TEST_F(TShortMemoryTest, WiringByDragIsWholeOrToldOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    ASSERT_NO_FATAL_FAILURE(InsertSineAndAmp());
    // The window's own mouse handlers, as the viewport calls them: the
    // events the test toolkit makes allocate too, and are no part of the edit.
    const TPoint from = Inside(OutView(oscillator, 0));
    const TPoint to = Inside(InView(amplifier, 0));
    const auto drag = [&] {
        wnd->Window().OnLButtonDown(from);
        MoveTo({(from.x + to.x) / 2, (from.y + to.y) / 2});
        MoveTo(to);
        wnd->Window().OnLButtonUp(to);
    };
    RunShortOfMemory(drag, [&](int) { return ampIn->mNumConnections == 1; },
                     [&] {
                         // No wire to begin with: the same drag takes a wire away.
                         if (ampIn->mNumConnections != 0)
                             drag();
                         ASSERT_EQ(ampIn->mNumConnections, 0);
                     });
}

// A window goes whatever memory is left: when the first allocation of its
// closing (the setting of its background colour) fails, the setting alone
// is lost.
TEST_F(TShortMemoryTest, AStructureWindowClosesWhenItsSettingCannotBeStored)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    {
        const TFailAllocation failing(1);
        delete std::exchange(Top().mpStructWnd, nullptr);
        EXPECT_TRUE(failing.Failed());
    }
    wnd = nullptr;
    EXPECT_TRUE(messages.shown.empty());
}

// File > Open from the frame's menu while memory runs out for good from its
// n-th allocation on, for every n until the file opens, with the open
// ensemble's windows closed and open (its structure, its panel, the
// properties window): the program lives, and either the open ensemble stays
// under its name and the user read one "Out of Memory !!!", or the file's
// tree is in and a save writes it under its own name, not over the file it
// replaced, and nobody was told. Either way the next open, with memory
// enough, is whole: the tree replaced goes, and no rebuild waits for it.
TEST_F(TShortMemoryTest, OpeningAFileWhileMemoryRunsOutForGoodKeepsTheOpenEnsembleOrTakesTheFilesName)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    ASSERT_TRUE(Insert(kInsertSine));
    EPtr<IFileName> first = File("first.ens");
    EPtr<IFileName> second = File("second.ens");
    ASSERT_TRUE(app->WriteEnsemble(*second));
    ASSERT_TRUE(app->WriteEnsemble(*first));
    const int modulesInFile = CountModules(Top());
    TFileDialogsThroughShortage dialogs;
    // What the user does between two commands: the program's ticks and events run.
    const auto settle = [&] {
        scheduler.Tick();
        Pump();
    };
    const auto open = [&] { app->Frame().OnCommand(kCmdOpen); };
    const auto pick = [&](IFileName& file) { dialogs.answers = {file.GetPath().Std()}; };
    pick(*first);
    open();
    settle();
    ASSERT_EQ(Title(), "Quorvel - first.ens");
    const int receiving = app->Ensemble().ChannelInstrumentCount(0);
    wnd = nullptr;
    TRecorderThroughShortage recorder;
    for (const bool windowsOpen : {false, true}) {
        SCOPED_TRACE(windowsOpen ? "windows open" : "windows closed");
        if (windowsOpen) {
            Top().StructureTitle();
            Top().PanelTitle(false);
            app->ShowProperties(&Top(), 1);
        } else {
            delete std::exchange(Top().mpStructWnd, nullptr);
            delete std::exchange(Top().mpPanelWnd, nullptr);
            app->CloseProperties(&Top());
        }
        settle();
        // Saved as the windows stand: no question comes before the open.
        app->Ensemble().Undo().MarkSaved();
        bool opened = false;
        for (int n = 1; n <= kMostAllocations && !opened; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            const TSModul* before = &Top();
            recorder.shown.clear();
            pick(*second);
            {
                const TFailAllocation failing(n, TShortage::Lasting);
                open();
            }
            EXPECT_EQ(DWnd::UpdateDepth(), 0) << "the windows are never drawn again";
            EXPECT_EQ(app->Ensemble().GetRebuildRoot(), nullptr) << "every later rebuild is refused";
            settle();
            opened = &Top() != before;
            if (opened) {
                EXPECT_EQ(CountModules(Top()), modulesInFile);
                EXPECT_EQ(app->EnsembleFileName().GetPath().Std(), second->GetPath().Std())
                    << "a save writes over the first file";
                EXPECT_EQ(Title(), "Quorvel - second.ens");
                EXPECT_EQ(recorder.Texts(), std::vector<std::string>{}) << "the file opened";
            } else {
                EXPECT_EQ(app->EnsembleFileName().GetPath().Std(), first->GetPath().Std());
                EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"Out of Memory !!!"});
            }
            if (HasFailure())
                return;
        }
        ASSERT_TRUE(opened) << "the file never opened";
        recorder.shown.clear();
        pick(*first);
        open();
        settle();
        EXPECT_EQ(Title(), "Quorvel - first.ens") << "the next open did not go through";
        EXPECT_EQ(app->Ensemble().ChannelInstrumentCount(0), receiving);
        EXPECT_EQ(recorder.Texts(), std::vector<std::string>{});
    }
}

// An instrument whose making runs short of memory is never made, and no
// receive list keeps it: a later load's swap reads every instrument there.
TEST_F(TShortMemoryTest, AnInstrumentShortOfMemoryJoinsNoReceiveList)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    TEnsemble& ens = app->Ensemble();
    const int listed = ens.ChannelInstrumentCount(0);
    for (int n = 1; n <= kMostAllocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        IModuleInstr* instr = nullptr;
        bool failed = false;
        {
            const TFailAllocation failing(n);
            instr = ens.NewInstr(&Top());
            failed = failing.Failed();
        }
        if (instr) {
            EXPECT_EQ(ens.ChannelInstrumentCount(0), listed + 1);
            IBase::Delete(instr);
        }
        ASSERT_EQ(ens.ChannelInstrumentCount(0), listed);
        if (!failed)
            return;
    }
    ADD_FAILURE() << "the instrument was never made";
}

// Edit > Undo, then Edit > Redo, from the frame's menu while memory runs out
// for good from the n-th allocation on, with the structure window, the panel
// and the properties window open, for every n until the step comes in: the
// program lives, and either the step's tree is in with the windows open over
// it and its instrument in the tool box, and nobody was told, or the
// ensemble and the history's position stand as they were and the user read
// one "Out of Memory !!!". The next step, with memory enough, is exactly one.
TEST_F(TShortMemoryTest, UndoAndRedoWhileMemoryRunsOutForGoodTakeTheirStepOrNone)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    ASSERT_TRUE(Insert(kInsertSine));
    ASSERT_TRUE(Insert(kInsertAmp));
    const int inserted = CountModules(Top());
    Top().StructureTitle();
    Top().PanelTitle(false);
    app->ShowProperties(&Top(), 1);
    wnd = nullptr;
    const auto settle = [&] {
        scheduler.Tick();
        Pump();
    };
    settle();
    const auto position = [&] { return app->Ensemble().Undo().Mark().position; };
    struct TCase {
        const char* name;
        int command;
        int modulesAdded;
    };
    const TCase cases[] = {{"undo", kCmdUndo, -1}, {"redo", kCmdRedo, 1}};
    TRecorderThroughShortage recorder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool stepped = false;
        for (int n = 1; n <= kMostAllocations && !stepped; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            const int modules = CountModules(Top());
            const int before = position();
            recorder.shown.clear();
            {
                const TFailAllocation failing(n, TShortage::Lasting);
                app->Frame().OnCommand(c.command);
            }
            EXPECT_EQ(DWnd::UpdateDepth(), 0) << "the windows are never drawn again";
            EXPECT_EQ(app->Ensemble().GetRebuildRoot(), nullptr) << "every later rebuild is refused";
            settle();
            stepped = CountModules(Top()) != modules;
            if (stepped) {
                EXPECT_EQ(CountModules(Top()), modules + c.modulesAdded);
                EXPECT_NE(position(), before);
                EXPECT_EQ(recorder.Texts(), std::vector<std::string>{}) << "the step came in";
                EXPECT_TRUE(Top().mpStructWnd && Top().mpPanelWnd) << "the windows open over the step's tree";
                EXPECT_EQ(app->GetCurrentInstrument(), Top().mpInstr->EngineInstr());
            } else {
                EXPECT_EQ(position(), before) << "the next step would skip one";
                EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"Out of Memory !!!"});
            }
            if (HasFailure())
                return;
        }
        ASSERT_TRUE(stepped) << "the step never came in";
    }
    recorder.shown.clear();
    app->Frame().OnCommand(kCmdUndo);
    settle();
    EXPECT_EQ(CountModules(Top()), inserted - 1);
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{});
}
