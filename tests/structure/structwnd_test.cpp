/*
 * Drives the structure window with mouse presses and command ids, then checks the modules, boxes,
 * menus, messages and dialogs that result. A press and release in the viewport sets the point
 * where the next insert goes, and Run sends a command as the menus do. New modules join the end of
 * the top instrument's child list, so a child count taken beforehand doubles as the index of the
 * next module. Messages collect in messages.shown, while file dialogs draw on the answers of a
 * TScriptedFileDialogs, which must be filled before the command runs. Changes to the layout are
 * read after Pump.
 */
#include "structurefixture.h"

#include "base/scripteddialogs.h"
#include "base/settings.h"
#include "frame/menu.h"
#include "model/files/ensfile.h"
#include "model/modules/instr.h"
#include "sound/soundfiles.h"
#include "panel/modulefiles.h"
#include "structure/insertmenu.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kInsertAudioInPort = 2860;
constexpr int kCmdParent = 3022;

// A null menu gives an empty list, so a missing menu shows up as a failed comparison instead of a
// crash.
std::vector<std::string> Texts(IMenu* menu)
{
    std::vector<std::string> texts;
    for (int i = 0; menu && i < menu->GetItemCount(); ++i)
        texts.push_back(menu->GetItemText(i, 0).Std());
    return texts;
}

// The menu must be a DMenu with more than i actions, as nothing is checked here. The index agrees
// with that of Texts as long as each item is one action of the widget.
int IdAt(IMenu* menu, int i)
{
    auto* widget = dynamic_cast<DMenu*>(menu)->Widget();
    return ActionCommand(*widget->actions()[i]);
}

} // namespace

// In a maximised window (which no resize tells of new content), a box
// inserted or pasted past the bottom edge brings the scroll bar at once.
TEST_F(TStructureTest, InsertsAndPastesPastTheEdgeOfAMaximisedWindowBringItsScrollBar)
{
    // These hide the fixture's constants of the same names and hold the same values.
    constexpr int kCmdCopy = 1551, kCmdPaste = 1552;
    auto* area = qobject_cast<QAbstractScrollArea*>(Viewport()->parentWidget());
    ASSERT_NE(area, nullptr);
    QWidget* frame = area;
    // Climbs from the scroll area to the MDI window around it. Without one the loop ends on null,
    // which the assertion below catches.
    while (frame && !qobject_cast<QMdiSubWindow*>(frame))
        frame = frame->parentWidget();
    ASSERT_NE(frame, nullptr);
    frame->showMaximized();
    Pump();
    TSModul* sine = Insert(kInsertSine);
    ASSERT_NE(sine, nullptr);
    // Copied once, ahead of the loop: the paste must still work after the sine it was copied from
    // has been deleted.
    Run(kCmdCopy);
    const struct {
        const char* how;
        std::function<void()> put;
    } ways[] = {{"inserted", [&] { Insert(kInsertSine); }}, {"pasted", [&] { Run(kCmdPaste); }}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // Going from the last child to the first keeps the indexes still to be visited valid while
        // modules are deleted. This also clears what the previous round put past the edge, so both
        // rounds start alike.
        for (int i = Top().mNumChildren - 1; i >= 0; --i)
            if (TSModul* m = Top().GetChild(i); m->IsType(types::kSine))
                Top().DeleteModule(m, false);
        Pump();
        // The bar has to be off first, or finding it on after the insert would prove nothing.
        ASSERT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << "the boxes left fit the window";
        // Only 8 pixels above the bottom edge, so a box placed here reaches below the visible
        // part.
        const TPoint nearBottom{Viewport()->width() / 2, Viewport()->height() - 8};
        Press(nearBottom);
        Release(nearBottom);
        way.put();
        Pump();
        EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
}

// The first insert lands on the clicked point; the next ones, asked 16
// pixels further each, go to the free room nearest to that, never on a box.
TEST_F(TStructureTest, InsertsLandAtTheClickedPointAndNeverOnABox)
{
    Press({161, 199});
    Release({161, 199});
    TSModul* first = Insert(kInsertSine);
    TSModul* second = Insert(kInsertSine);
    TSModul* third = Insert(kInsertSine);
    ASSERT_TRUE(first && second && third);
    // The position is rounded, not cut off: 161 goes down to 160 while 199 goes up to 200.
    EXPECT_TRUE(first->mPos.Equal({160, 200}));
    for (TSModul* m : {first, second, third}) {
        EXPECT_FALSE(CoversABox(m));
        EXPECT_TRUE(Box(m).GetPosition().Equal(m->mPos));
        // The distance adds the x and y offsets. A box at (240, 280) scores 80 + 80 = 160 and
        // passes; one at (260, 300) scores exactly 200 and fails.
        EXPECT_LT(std::abs(m->mPos.x - 160) + std::abs(m->mPos.y - 200), 200) << "near the clicked point";
    }

    // The knob is no type of its own: the command makes a fader, and its name and display type
    // tell it apart.
    TSModul* knob = Insert(kInsertKnob);
    ASSERT_TRUE(knob);
    EXPECT_TRUE(knob->IsType(types::kFader));
    EXPECT_EQ(knob->mName.Std(), "Knob");
    EXPECT_EQ(knob->GetDisplayType(), 10);
}

TEST_F(TStructureTest, TheTopStructureHasNoTerminalsNoParentAndNoSnapShot)
{
    EXPECT_EQ(Enabled(kInsertAudioInPort), 0);
    EXPECT_EQ(Enabled(kCmdParent), 0);
    EXPECT_EQ(Enabled(kInsertSnapShot), 0);
    // Enabled starts from 0, so the zeros above could also come from a window that never answers.
    // This 1 shows that it does.
    EXPECT_EQ(Enabled(kInsertSine), 1);
    // The command is sent although it is disabled, so it must be refused when it runs too. Insert
    // returns null because the child count did not grow.
    EXPECT_FALSE(Insert(kInsertAudioInPort));
}

TEST_F(TStructureTest, AFullStructureInsertsNothingAndNothingElseHappens)
{
    // Fills the structure through the model, without the window's commands. The loop ends only if
    // each insert really adds a child.
    while (Top().mNumChildren < TSModul::kMaxChildren)
        Top().InsertModule(types::kSine, 1, false);
    messages.shown.clear();
    EXPECT_FALSE(Insert(kInsertKnob));
    EXPECT_EQ(Top().mNumChildren, TSModul::kMaxChildren);
    TSModul* sine = Top().GetChild(TSModul::kMaxChildren - 1);
    // Creating a control takes a new module and a wire into this input. With no room for the
    // module, the wire must not appear either.
    InView(sine, 1).OnCommand(4000); // Create Control
    EXPECT_EQ(Top().mNumChildren, TSModul::kMaxChildren);
    EXPECT_EQ(InPortAt(sine, 1)->mNumConnections, 0);
}

TEST_F(TStructureTest, DeletingRefusesTheAudioPortModulesAndRemovesSelectedBoxesAndWires)
{
    TSModul* out = AudioOut();
    ASSERT_TRUE(out);
    const int children = Top().mNumChildren;
    // Audio Out is the whole selection here, so the refusal must leave the child count as it was
    // and show exactly one message.
    out->Select();
    Run(kCmdDelete);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.Std(), "You cannot use Cut, Copy, Delete or Save As\nwith an Audio In or Out.");
    EXPECT_EQ(Top().mNumChildren, children);

    Top().DeselectAll();
    TSModul* a = Insert(kInsertSine);
    TSModul* b = Insert(kInsertAmp);
    TSModul* c = Insert(kInsertAmp);
    // Wires the chain a, b, c, Audio Out. UpdateConnection returns 0 when the wire is made.
    ASSERT_EQ(InPortAt(b, 0)->UpdateConnection(OutPortAt(a, 0)), 0);
    ASSERT_EQ(InPortAt(c, 0)->UpdateConnection(OutPortAt(b, 0)), 0);
    ASSERT_EQ(InPortAt(out, kChannel1)->UpdateConnection(OutPortAt(c, 0)), 0);
    Top().DeselectAll();
    a->Select(); // its wire into b is marked with it
    Run(kCmdDelete);
    // Three modules were added and one deleted, which leaves two more than at the start. The wire
    // from a to b went with a, while the one from b to c was not selected.
    EXPECT_EQ(Top().mNumChildren, children + 2);
    EXPECT_EQ(InPortAt(b, 0)->mNumConnections, 0);
    EXPECT_EQ(InPortAt(c, 0)->mNumConnections, 1) << "unselected wires stay";
}

TEST_F(TStructureTest, InstrumentAndMacroDialogsShowTheirOwnKindFirst)
{
    TSModul* macro = Top().InsertModule(types::kMacro, 1, false);
    ASSERT_TRUE(macro);
    TScriptedFileDialogs dialogs;
    // Three empty answers cancel the three dialogs, so nothing is loaded or saved, yet each
    // request is still recorded for the checks below.
    dialogs.answers = {std::nullopt, std::nullopt, std::nullopt};
    Run(kLoadInstrument);
    Run(kLoadMacro);
    SaveModuleAs(*macro);
    ASSERT_EQ(dialogs.requests.size(), 3u);
    // In the order of the calls above: load instrument, load macro, save macro.
    const char* expected[] = {"Instruments (*.ism)", "Macros (*.mdl)", "Macros (*.mdl)"};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_FALSE(dialogs.requests[i].filters.empty()) << dialogs.requests[i].title.Std();
        EXPECT_STREQ(dialogs.requests[i].filters.front().description, expected[i]) << dialogs.requests[i].title.Std();
    }
    EXPECT_EQ(dialogs.requests[2].defaultExtension.Std(), "mdl");
}

TEST_F(TStructureTest, LibraryMenusListFoldersThenFilesInByteOrderWithOpenOnlyAtTheTop)
{
    namespace fs = std::filesystem;
    const fs::path macros = folder / "macros";
    const fs::path instruments = folder / "instruments";
    for (const fs::path& p : {macros / "b", macros / "A", instruments})
        fs::create_directories(p);
    // One byte of content is enough for these files, since the test lists them but never loads
    // them.
    for (const fs::path& p : {macros / "z.mdl", macros / "A" / "x.mdl", instruments / "i.ism"})
        std::ofstream(p) << "x";
    // A real macro as B.mdl, so that its entry loads.
    TSModul* macro = Top().InsertModule(types::kMacro, 1, false);
    ASSERT_TRUE(macro);
    EPtr<IFileName> file = File("macros/B.mdl");
    WriteModuleFile(*macro, *file);
    // A link back up must not make the walk go round.
    fs::create_directory_symlink(macros, macros / "b" / "loop");
    // Both folders must be in the settings before the rebuild, which takes them from there.
    RegistryWriteStrId(kSettingMacroDir, MakeStr(macros.c_str()));
    RegistryWriteStrId(kSettingInstrDir, MakeStr(instruments.c_str()));

    RebuildLibraryMenus(false);
    IMenu* menu = MacroLibraryMenu();
    // Folders come first, so b stands before B although B is the smaller byte. Files lose their
    // extension.
    EXPECT_EQ(Texts(menu), (std::vector<std::string>{"A", "b", "B", "z", "&Open..."}));
    // Files are numbered in menu order through the folders: x inside A comes first and accounts
    // for 8000, so B gets 8001 and z 8002.
    EXPECT_EQ(IdAt(menu, 2), 8001);
    EXPECT_EQ(IdAt(menu, 3), 8002);
    EXPECT_EQ(IdAt(menu, 4), kLoadMacro);
    EXPECT_EQ(Texts(InstrumentLibraryMenu()), (std::vector<std::string>{"i", "&Open..."}));
    EXPECT_EQ(IdAt(InstrumentLibraryMenu(), 0), 10000);

    // The window's context menu takes the rebuilt menus once, however many windows are open.
    wnd->UpdateMenu();
    wnd->UpdateMenu();
    wnd->BuildLibraryMenus();
    wnd->BuildLibraryMenus();
    QMenu* context = dynamic_cast<DMenu*>(StructureContextMenu())->GetPopup();
    ASSERT_TRUE(context);
    std::vector<std::string> titles;
    // An entry that opens a submenu is known by the submenu's title, a plain command by its own
    // text.
    for (QAction* action : context->actions())
        titles.push_back((action->menu() ? action->menu()->title() : action->text()).toStdString());
    // A library menu added a second time would push Paste out of fourth place.
    EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 4),
              (std::vector<std::string>{"Modules", "Macros", "Instruments", "Paste"}));

    const int before = Top().mNumChildren;
    // 8001 is B.mdl, the one macro file here with real content; its neighbours hold a single
    // letter and could not load.
    Run(8001);
    EXPECT_EQ(Top().mNumChildren, before + 1);
    EXPECT_TRUE(Top().GetChild(before)->IsCategory(kCategoryMacro));
}

// Controls that big modules bring to the open panel (a sampler's wave, a
// table) and a fader after them never lie on each other.
TEST_F(TStructureTest, ControlsOfInsertedModulesTakeFreeRoomOnTheOpenPanel)
{
    ASSERT_TRUE(Top().PanelTitle(false));
    Press({160, 200});
    Release({160, 200});
    std::vector<TSModul*> inserted;
    for (int id : {2180, 3106, 1600, 1600})
        inserted.push_back(Insert(id));
    std::vector<TRect> shown;
    for (TSModul* m : inserted) {
        ASSERT_TRUE(m);
        // A module can have a view on its own panel and one on the ensemble's. Hidden views take
        // up no room and are left out.
        for (ICtrlView* v : {m->GetPanelView(), m->GetEnsembleView()})
            if (auto* view = dynamic_cast<TTView*>(v); view && view->IsVisible())
                shown.push_back(view->GetBounds());
    }
    // Without this the loop below would pass with no views to compare. Four modules must bring at
    // least four views, which makes six pairs.
    ASSERT_GE(shown.size(), inserted.size());
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t k = i + 1; k < shown.size(); ++k)
            EXPECT_FALSE(shown[i].Intersects(shown[k])) << "views " << i << " and " << k << " lie on each other";
}

// A macro saved into the library, or one taken away, shows at the next
// opening of the context menu, without a restart.
TEST_F(TStructureTest, TheLibraryMenusFollowTheFolderAtEachOpening)
{
    namespace fs = std::filesystem;
    const fs::path macros = folder / "library";
    fs::create_directories(macros);
    RegistryWriteStrId(kSettingMacroDir, MakeStr(macros.c_str()));
    QMenu* context = dynamic_cast<DMenu*>(StructureContextMenu())->GetPopup();
    ASSERT_TRUE(context);
    const auto opened = [&] {
        // Emitting the signal stands in for opening the menu. The library menu is fetched again
        // afterwards, because the rebuild may have replaced it.
        emit context->aboutToShow();
        return Texts(MacroLibraryMenu());
    };
    EXPECT_EQ(opened(), std::vector<std::string>{"&Open..."});
    TSModul* macro = Top().InsertModule(types::kMacro, 1, false);
    ASSERT_TRUE(macro);
    WriteModuleFile(*macro, *File("library/Gain Left.mdl"));
    EXPECT_EQ(opened(), (std::vector<std::string>{"Gain Left", "&Open..."}));
    QMenu* shown = nullptr;
    // Looks through the context menu itself, since a new library menu is of no use while the
    // context menu still holds an old one.
    for (QAction* action : context->actions())
        if (action->menu() && action->menu()->title() == QStringLiteral("Macros"))
            shown = action->menu();
    ASSERT_TRUE(shown) << "the context menu holds the menu built at the opening";
    EXPECT_EQ(shown->actions().size(), 2);
    fs::remove(macros / "Gain Left.mdl");
    EXPECT_EQ(opened(), std::vector<std::string>{"&Open..."});
}

// Save never offers a library starting point's name, and Save Window As on
// the ensemble's own structure saves the selected macro or says what to select.
TEST_F(TStructureTest, SavesOfferAFreeNameAndTheEnsemblesWindowSavesWhatIsSelected)
{
    TSModul* macro = Top().InsertModule(types::kMacro, 1, false);
    ASSERT_TRUE(macro);
    macro->mName = MakeStr("Empty Macro");
    EPtr<IFileName> library(NewFileName());
    library->SetFolder(MakeStr(folder.c_str()));
    library->SetType(kFileMacro);
    EXPECT_EQ(SuggestedFileName(*macro, *library).Std(), "My Macro");
    // The file's existence alone takes the name, whatever it contains, so the next suggestion gets
    // a number.
    std::ofstream(folder / "My Macro.mdl") << "x";
    EXPECT_EQ(SuggestedFileName(*macro, *library).Std(), "My Macro 2");
    macro->mName = MakeStr("Gain Left");
    EXPECT_EQ(SuggestedFileName(*macro, *library).Std(), "Gain Left");

    TScriptedFileDialogs dialogs;
    Top().DeselectAll();
    // With nothing selected the command must stop at one message, before a dialog opens.
    Run(1500);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown.front().text.Std().rfind("Select the macro or instrument to save", 0), 0u)
        << messages.shown.front().text.Std();
    EXPECT_TRUE(dialogs.requests.empty());
    macro->Select();
    // The dialog is cancelled, so nothing is written; only what it offered is checked.
    dialogs.answers = {std::nullopt};
    Run(1500);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests.front().title.Std(), "Save Macro");
    EXPECT_EQ(dialogs.requests.front().fileText.Std().find("Gain Left"), 0u) << dialogs.requests.front().fileText.Std();
}

// A starting point saved under the name Save offers takes that name, on its
// box and in the file it inserts from again; a macro the user named keeps
// its name. Either now belongs to the file it was saved as.
TEST_F(TStructureTest, AMacroSavedAsAFileBelongsToItAndAStartingPointTakesItsName)
{
    const struct {
        const char* name;
        const char* savedAs;
        const char* named;
    } cases[] = {{"Empty Macro", "My Macro", "My Macro"}, {"Gain Left", "Other", "Gain Left"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSModul* macro = Top().InsertModule(types::kMacro, 1, false);
        ASSERT_TRUE(macro);
        macro->mName = MakeStr(c.name);
        macro->mpFileName->SetPath(MakeStr((folder / "Empty Macro.mdl").c_str()));
        TScriptedFileDialogs dialogs;
        dialogs.answers = {(folder / (std::string(c.savedAs) + ".mdl")).string()};
        SaveModuleAs(*macro);
        EXPECT_EQ(macro->mName.Std(), c.named);
        EXPECT_EQ(macro->mpFileName->GetName(1).Std(), std::string(c.savedAs) + ".mdl");
        // Reading the file back shows that the name was changed before the file was written, not
        // just on the box.
        TSModul* again = Top().InsertModuleFromFile(*File((std::string(c.savedAs) + ".mdl").c_str()), 1, false);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->mName.Std(), c.named);
    }
}

TEST_F(TStructureTest, DroppedMacroFilesAreInsertedWhereTheyWereDroppedAndOtherFilesSkipped)
{
    TSModul* macro = Top().InsertModule(types::kMacro, 1, false);
    ASSERT_TRUE(macro);
    EPtr<IFileName> file = File("dropped.mdl");
    WriteModuleFile(*macro, *file);
    const int before = Top().mNumChildren;
    TDropInfo drop;
    // The text file comes first, so a handler that gave up at the first file it cannot use would
    // miss the macro.
    drop.files = {File("notes.txt")->GetPath(), file->GetPath()};
    drop.point = {100, 120};
    wnd->Window().SetScrollOrigin({0, 40});
    wnd->OnDropFiles(drop);
    ASSERT_EQ(Top().mNumChildren, before + 1);
    // The drop point is relative to the visible part, so the scroll origin is added: (100 + 0, 120
    // + 40) gives (100, 160).
    EXPECT_TRUE(Top().GetChild(before)->mPos.Equal({100, 160}));
}

TEST_F(TStructureTest, MuteAndMonoToggleTheSelectionAndTheBoxMenuShowsTheirState)
{
    TSModul* a = Insert(kInsertSine);
    TSModul* b = Insert(kInsertSine);
    ASSERT_TRUE(a && b);
    Top().DeselectAll();
    a->Select();
    b->Select();
    Run(1555); // Mute
    EXPECT_TRUE(a->IsMuted() && b->IsMuted());
    Run(1555);
    EXPECT_FALSE(a->IsMuted() || b->IsMuted());

    Run(1556); // Mono
    EXPECT_TRUE(a->IsMonoSwitch() && b->IsMonoSwitch());
    // This starts at 0 and enabled below at 1, each the opposite of what is expected, so a call
    // that leaves the value alone fails.
    int checked = 0;
    Box(a).IsCommandChecked(4015, checked);
    EXPECT_EQ(checked, 1);
    int enabled = 1;
    Box(a).IsCommandEnabled(4003, enabled); // Export Audio stays disabled in the box's menu
    EXPECT_EQ(enabled, 0);
}

namespace {

// Load, Reload, Export and Overwrite Audio in the Edit menu.
std::array<int, 4> AudioCommandsEnabled(TStructureTest& t)
{
    // One value for each command, in the order of their ids, so the whole state compares in one
    // step.
    return {t.Enabled(1501), t.Enabled(1502), t.Enabled(1503), t.Enabled(1504)};
}

} // namespace

TEST_F(TStructureTest, TheEditMenuLoadsAudioIntoTheSelectedTapeAsOneUndoStep)
{
    TSModul* deck = Top().InsertModule(types::kTapedeck1, 1, false);
    TSModul* sine = Insert(kInsertSine);
    ASSERT_TRUE(deck && sine);
    Top().DeselectAll();
    EXPECT_EQ(AudioCommandsEnabled(*this), (std::array{0, 0, 0, 0})) << "nothing selected";
    sine->Select();
    EXPECT_EQ(AudioCommandsEnabled(*this), (std::array{0, 0, 0, 0})) << "no sound file module";
    Top().DeselectAll();
    deck->Select();
    EXPECT_EQ(AudioCommandsEnabled(*this), (std::array{1, 0, 0, 0})) << "an empty tape without a file";

    std::string frames;
    // 441 frames at 44100 Hz last 10 ms. The samples climb to 440 * 16 = 7040, well within 16
    // bits.
    for (int f = 0; f < 441; ++f)
        frames += Le16(f * 16);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the load reads it.
    std::ofstream(folder / "take.wav", std::ios::binary) << Riff(Fmt(1, 44100, 16) + Chunk("data", frames));
    TScriptedFileDialogs dialogs;
    dialogs.answers = {(folder / "take.wav").string()};
    // Counted after the deck and the sine were inserted, so the difference is the load's alone.
    const int steps = Steps();
    Run(1501);

    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(AudioCommandsEnabled(*this), (std::array{1, 1, 1, 1}));
    int enabled = 0;
    Box(deck).IsCommandEnabled(4004, enabled);
    EXPECT_EQ(enabled, 1) << "the box's menu follows the Edit menu";
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
}

// Presses the user made while a file loaded come after the load, before the
// tick that takes the replaced tree apart: none reaches that tree's window,
// where a drag would edit modules no longer in the ensemble and record the
// edit over the file just opened.
TEST_F(TStructureTest, APressMadeWhileAFileLoadedNeverReachesTheReplacedEnsemblesWindow)
{
    TSModul* sine = Insert(kInsertSine);
    ASSERT_TRUE(sine);
    // Taken while the old window is still the current one, as its box is out of bounds once the
    // file is open.
    const TRect box = Box(sine).GetBounds();
    const TPoint from{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    EPtr<IFileName> file = File("other.ens");
    ASSERT_TRUE(app->WriteEnsemble(*file));
    // Leaves no unsaved edits behind, so opening the other file has none to deal with.
    app->Ensemble().Undo().MarkSaved();
    // A QPointer turns null when its widget is destroyed, so the loop below can tell whether the
    // old viewport still exists.
    const QPointer<QWidget> oldViewport = Viewport();
    ASSERT_TRUE(app->OpenFile(*file));
    // The fixture's window belongs to the replaced ensemble. From here on Viewport, Run and the
    // other helpers that go through wnd must not be used.
    wnd = nullptr;
    const int steps = Steps();
    // A drag of the sine's box in the old window, as the platform sends it.
    const std::pair<QEvent::Type, int> drag[] = {
        {QEvent::MouseButtonPress, 0}, {QEvent::MouseMove, 40}, {QEvent::MouseMove, 80}, {QEvent::MouseButtonRelease, 80}};
    for (const auto& [type, by] : drag) {
        // A viewport that is already gone can take no press, which meets the requirement as well.
        if (!oldViewport)
            break;
        const QPointF at(from.x + by, from.y + by);
        // Qt reports the buttons still down after the event, so the left one is missing from its
        // own release.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, oldViewport->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        // sendEvent delivers at once instead of queueing, so the whole drag arrives before the
        // tick below.
        QApplication::sendEvent(oldViewport, &event);
    }
    scheduler.Tick();
    Pump();
    EXPECT_EQ(Title(), "Quorvel - other.ens") << "the file just opened counts as changed";
    // Steps now reads the opened ensemble's undo list, where a drag that got through would have
    // added a step.
    EXPECT_EQ(Steps(), steps);
}
