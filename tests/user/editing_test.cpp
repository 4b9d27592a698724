// A user's first patch, end to end through the program's main window: New
// from the File menu, modules from the main Insert menu, wires dragged
// between ports, a note played on the computer keyboard and heard at its
// pitch, a wire deleted, undone and redone with the window kept, two panel
// controls inserted where the user clicked, and the ensemble saved and
// opened again with its windows where they were and the same one in front.
// Then every module of the main Insert menu, inserted once.
#include "app/appfixture.h"
#include "app/recentfiles.h"
#include "app/statusline.h"
#include "app/toolbox.h"
#include "base/channelbuffer.h"
#include "base/scripteddialogs.h"
#include "base/settings.h"
#include "devices/audioinout.h"
#include "devices/ensembleport.h"
#include "devices/jackpeer.h"
#include "devices/jackserver.h"
#include "devices/noaudio.h"
#include "devices/synth.h"
#include "engine/controls.h"
#include "frame/uischeduler.h"
#include "frame/screenshot.h"
#include "frame/scripteddialogs.h"
#include "frame/menu.h"
#include "frame/shell.h"
#include "base/notice.h"
#include "model/modules/instr.h"
#include "model/modules/port.h"
#include "pages/modprp.h"
#include "pages/scripteddialogs.h"
#include "panel/ctrlview.h"
#include "panel/faderview.h"
#include "panel/panelwnd.h"
#include "structure/portview.h"
#include "structure/structwnd.h"
#include "structure/wireview.h"
#include "sound/akaiimage.h"
#include "sound/audiofilemap.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStatusBar>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {
namespace {

constexpr int kCmdNew = 1000;
constexpr int kCmdSave = 1002;
constexpr int kCmdSaveAs = 1003;
constexpr int kCmdExit = 57665;
constexpr int kCmdUndo = 1050;
constexpr int kCmdRedo = 1051;
constexpr int kCmdPanelLock = 1234;
constexpr int kCmdMidiLearn = 1228;
constexpr int kCmdLoadSnapshots = 1004;
constexpr int kCmdSaveSnapshots = 1005;
constexpr int kCmdStoreSnapshot = 1226;
constexpr int kCmdPanel = 3020;
constexpr int kCmdShowStructure = 1254;
constexpr int kCmdStructure = 3021;
constexpr int kCmdProperties = 3003;
constexpr int kCmdStopAudio = 1200;
constexpr int kCmdCpuUsage = 1201;
constexpr int kCmdInstrumentProperties = 1304;
constexpr int kCmdCloseAllPanels = 1255;
constexpr int kCmdCloseAllStructures = 1256;
// A macro's or instrument's context menu.
constexpr int kCmdItsStructure = 4012;
constexpr int kConstant = 1820;
constexpr int kComment = 1660;
constexpr int kConstantValue = 3641;
constexpr int kNotePitch = 1680;
constexpr int kGate = 1700;
constexpr int kSawtooth = 2000;
constexpr int kAdsr = 2343;
constexpr int kFader = 1600;
constexpr int kKnob = 1601;
constexpr int kButton = 1602;
constexpr int kSampler = 2180;
constexpr int kAkaiImport = 4200;
constexpr int kOpenImage = 3585;
constexpr int kLoadProgramAsMap = 3584;
constexpr int kProgramList = 3782;
constexpr int kToolBoxInstruments = 3741;
// Audio Out's inputs: tune, level, then the channels.
constexpr int kChannel1 = 2;
constexpr int kChannel2 = 3;
// The Sawtooth's inputs: pitch, then amplitude.
constexpr int kSawPitch = 0;
constexpr int kSawAmplitude = 1;

struct UserTest : TAppTest {
    UserTest()
    {
        SetUiUpdateLock(&DWnd::UpdateLock());
        InitStandardColours();
        ::setenv("XDG_STATE_HOME", std::getenv("XDG_CONFIG_HOME"), 1);
        app->Start(TStr());
        app->Ensemble().SetUndoEnabled(true);
        Pump();
    }
    ~UserTest() override { ::unsetenv("XDG_STATE_HOME"); }

    // ---- the menus, as a user opens them: the popup of the bar, then down
    // to the item, each chosen with the keyboard.
    QMenu* BarPopup(const QString& title)
    {
        for (QAction* action : app->Frame().menuBar()->actions())
            if (action->menu() && action->menu()->title() == title)
                return action->menu();
        return nullptr;
    }
    static QAction* FindItem(QMenu& menu, int id, std::vector<QMenu*>& path)
    {
        for (QAction* action : menu.actions()) {
            if (QMenu* sub = action->menu()) {
                path.push_back(sub);
                if (QAction* found = FindItem(*sub, id, path))
                    return found;
                path.pop_back();
            } else if (ActionCommand(*action) == id) {
                return action;
            }
        }
        return nullptr;
    }
    // Opens the popup, walks its submenus to the item and presses Return.
    bool Choose(const QString& popupTitle, int id)
    {
        QMenu* popup = BarPopup(popupTitle);
        if (!popup || !popup->menuAction()->isVisible())
            return false;
        std::vector<QMenu*> path{popup};
        QAction* item = FindItem(*popup, id, path);
        if (!item)
            return false;
        // Opened from the bar, so that the choice comes back to the frame.
        app->Frame().menuBar()->setActiveAction(popup->menuAction());
        Pump();
        for (size_t level = 0; level + 1 < path.size(); ++level) {
            path[level]->setActiveAction(path[level + 1]->menuAction());
            QTest::keyClick(path[level], Qt::Key_Right);
        }
        if (!item->isEnabled()) {
            popup->hide();
            return false;
        }
        path.back()->setActiveAction(item);
        QTest::keyClick(path.back(), Qt::Key_Return);
        // The program's timer ticks before the user looks: what a loaded
        // file shows follows its load there.
        scheduler.Tick();
        Pump();
        return true;
    }

    TStructWnd* Structure() { return dynamic_cast<TStructWnd*>(Top().mpStructWnd); }
    QMdiSubWindow* StructureFrame()
    {
        for (QMdiSubWindow* w : app->Frame().MdiArea().subWindowList())
            if (Structure() && w->widget() == Structure()->Window().Viewport()->parentWidget())
                return w;
        return nullptr;
    }
    // File > New, and the ensemble's structure in front.
    void NewEnsembleWithItsStructure()
    {
        ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdNew));
        if (!Structure())
            app->Frame().OnCommand(kCmdShowStructure);
        Pump();
        ASSERT_NE(Structure(), nullptr);
        Structure()->Window().Viewport()->window()->resize(700, 500);
    }
    TPanelWnd* Panel() { return dynamic_cast<TPanelWnd*>(Top().mpPanelWnd); }
    static QWidget* Viewport(TWnd& wnd) { return wnd.Window().Viewport(); }
    static QPoint At(TPoint p) { return {p.x, p.y}; }
    void Click(TWnd& wnd, TPoint p)
    {
        QTest::mouseClick(Viewport(wnd), Qt::LeftButton, {}, At(p));
        Pump();
    }
    // Presses on a port, moves over to the other one and lets go there.
    void Drag(TPoint from, TPoint to)
    {
        QWidget* viewport = Viewport(*Structure());
        QTest::mousePress(viewport, Qt::LeftButton, {}, At(from));
        for (int step = 1; step <= 4; ++step) {
            const QPoint p(from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4);
            QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, At(to));
        Pump();
    }
    // Clicks an empty spot of the structure, then inserts from the main menu.
    TSModul* InsertAt(TPoint spot, int id)
    {
        Click(*Structure(), spot);
        const int before = Top().mNumChildren;
        EXPECT_TRUE(Choose(QStringLiteral("&Insert"), id)) << id;
        return Top().mNumChildren > before ? Top().GetChild(Top().mNumChildren - 1) : nullptr;
    }
    static TPoint OutPin(TSModul* m, int i)
    {
        const TPoint anchor = dynamic_cast<TPortView*>(OutPortAt(m, i)->mpView)->GetWindowAnchor();
        return {anchor.x - 4, anchor.y};
    }
    static TPoint InPin(TSModul* m, int i)
    {
        const TPoint anchor = dynamic_cast<TPortView*>(InPortAt(m, i)->mpView)->GetWindowAnchor();
        return {anchor.x + 4, anchor.y};
    }
    static bool Feeds(TSModul* from, TSModul* to, int input)
    {
        TInPort* in = InPortAt(to, input);
        for (int k = 0; k < in->mNumConnections; ++k)
            if (in->mpSources[k] && in->mpSources[k]->mpMod == from)
                return true;
        return false;
    }
    TSModul* AudioOut() { return Top().FindInTree(types::kAudioOut); }
    // The README's first steps: Instrument > Structure, then the modules of a
    // note inserted at spots clicked, not yet wired.
    struct TNotePatch {
        TSModul* pitch;
        TSModul* gate;
        TSModul* saw;
    };
    void InsertNotePatch(TNotePatch& patch)
    {
        ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdStructure));
        ASSERT_NE(Structure(), nullptr);
        Structure()->Window().Viewport()->window()->resize(700, 500);
        patch = {InsertAt({112, 28}, kNotePitch), InsertAt({112, 120}, kGate), InsertAt({232, 72}, kSawtooth)};
        ASSERT_TRUE(patch.pitch && patch.gate && patch.saw);
    }
    // The README's first patch, wired: Z plays a sawtooth, gated, on the
    // first output.
    void BuildNotePatch()
    {
        TNotePatch patch;
        ASSERT_NO_FATAL_FAILURE(InsertNotePatch(patch));
        auto [pitch, gate, saw] = patch;
        TSModul* out = AudioOut();
        ASSERT_NE(out, nullptr);
        Drag(OutPin(pitch, 0), InPin(saw, kSawPitch));
        Drag(OutPin(gate, 0), InPin(saw, kSawAmplitude));
        Drag(OutPin(saw, 0), InPin(out, kChannel1));
        ASSERT_TRUE(Feeds(saw, out, kChannel1));
    }
    // The main window active, the structure's viewport with the keyboard.
    void FocusTheStructure()
    {
        app->Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
        ASSERT_NE(Structure(), nullptr);
        Viewport(*Structure())->setFocus(Qt::MouseFocusReason);
        Pump();
        ASSERT_TRUE(Viewport(*Structure())->hasFocus());
    }
    // Right-clicks the module's box and chooses the item of its context menu.
    bool ChooseFromContextMenu(TSModul* module, int id)
    {
        auto* view = dynamic_cast<TTView*>(module->mpModView);
        if (!view)
            return false;
        const TRect box = view->GetBounds();
        const QPoint at((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        QTest::mousePress(Viewport(*Structure()), Qt::RightButton, {}, at);
        QTest::mouseRelease(Viewport(*Structure()), Qt::RightButton, {}, at);
        Pump();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        for (QAction* action : menu->actions()) {
            if (ActionCommand(*action) != id)
                continue;
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            Pump();
            return true;
        }
        menu->hide();
        return false;
    }

    // Right-clicks an empty spot of an editor window and chooses an entry of
    // a submenu of its context menu (the library's Macros and Instruments).
    bool ChooseFromWindowMenu(TWnd& wnd, TPoint spot, const QString& submenu, const QString& entry)
    {
        QTest::mousePress(Viewport(wnd), Qt::RightButton, {}, At(spot));
        QTest::mouseRelease(Viewport(wnd), Qt::RightButton, {}, At(spot));
        Pump();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        for (QAction* action : menu->actions()) {
            QMenu* sub = action->menu();
            if (!sub || sub->title() != submenu)
                continue;
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Right);
            for (QAction* item : sub->actions()) {
                if (item->text() != entry)
                    continue;
                sub->setActiveAction(item);
                QTest::keyClick(sub, Qt::Key_Return);
                Pump();
                return true;
            }
        }
        menu->hide();
        return false;
    }
    // The library entry put into the window's structure at the spot.
    TSModul* InsertFromLibrary(TStructWnd& wnd, TPoint spot, const char* submenu, const char* entry)
    {
        TSModul& owner = wnd.GetModule();
        const int before = owner.mNumChildren;
        EXPECT_TRUE(ChooseFromWindowMenu(wnd, spot, QString::fromUtf8(submenu), QString::fromUtf8(entry))) << entry;
        return owner.mNumChildren > before ? owner.GetChild(owner.mNumChildren - 1) : nullptr;
    }
    // A key as the user presses it, to the widget with the focus.
    void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &app->Frame(), key, modifiers);
        Pump();
    }
    QWidget& Properties() { return *app->GetModPrpWnd()->Bar(); }
    // Whether every page of the Properties window shows a module of the
    // ensemble as it is now (compared, never followed: a gone one is freed).
    bool PropertiesShowOnlyLiveModules()
    {
        for (IModPrp* page : app->GetModPrpWnd()->Pages()) {
            const auto* modulePage = dynamic_cast<TModPrp*>(page);
            if (modulePage && modulePage->Module() && !InTree(Top(), modulePage->Module()))
                return false;
        }
        return true;
    }
    static bool InTree(TSModul& root, const TSModul* m)
    {
        if (&root == m)
            return true;
        for (int i = 0; i < root.mNumChildren; ++i)
            if (InTree(*root.GetChild(i), m))
                return true;
        return false;
    }

    // The left output of the next blocks, run by the test on the driver
    // without audio.
    std::vector<float> Render(int blocks)
    {
        auto* port = dynamic_cast<TEnsemblePort*>(app->Ensemble().GetAudioDriver());
        std::vector<float> out;
        if (!port || !port->Runner())
            return out;
        for (int b = 0; b < blocks; ++b) {
            port->Runner()->ProcessBlock();
            const TChannelBuffer& block = port->Runner()->PortOutput();
            out.insert(out.end(), block.Channel(0), block.Channel(0) + TNoAudio::kPortFrames);
        }
        return out;
    }
    // The strongest period of a signal, from its autocorrelation, in Hz.
    static double Pitch(const std::vector<float>& s, double rate)
    {
        const size_t shortest = size_t(rate / 2000), longest = size_t(rate / 40);
        double best = 0.0;
        size_t bestLag = 0;
        for (size_t lag = shortest; lag <= longest && lag < s.size() / 2; ++lag) {
            double sum = 0.0;
            for (size_t i = 0; i + lag < s.size(); ++i)
                sum += double(s[i]) * s[i + lag];
            if (sum > best) {
                best = sum;
                bestLag = lag;
            }
        }
        return bestLag ? rate / double(bestLag) : 0.0;
    }

    qv::TScriptedFileDialogs dialogs;
};

TEST_F(UserTest, AFirstPatchPlaysKeepsItsWindowsThroughUndoAndComesBackWithTheEnsemble)
{
    ASSERT_NO_FATAL_FAILURE(NewEnsembleWithItsStructure());

    // Every submenu of the main Insert menu is there.
    QMenu* insert = BarPopup(QStringLiteral("&Insert"));
    ASSERT_NE(insert, nullptr);
    int submenus = 0;
    for (QAction* action : insert->actions())
        submenus += action->menu() && !action->menu()->isEmpty();
    EXPECT_GE(submenus, 15);

    TSModul* pitch = InsertAt({30, 40}, kNotePitch);
    TSModul* gate = InsertAt({30, 150}, kGate);
    TSModul* saw = InsertAt({200, 40}, kSawtooth);
    TSModul* adsr = InsertAt({200, 150}, kAdsr);
    ASSERT_TRUE(pitch && gate && saw && adsr);
    TSModul* out = AudioOut();
    ASSERT_NE(out, nullptr);

    Drag(OutPin(pitch, 0), InPin(saw, 0));
    Drag(OutPin(gate, 0), InPin(adsr, 0));
    Drag(OutPin(adsr, 0), InPin(saw, 1));
    Drag(OutPin(saw, 0), InPin(out, kChannel1));
    EXPECT_TRUE(Feeds(pitch, saw, 0));
    EXPECT_TRUE(Feeds(gate, adsr, 0));
    EXPECT_TRUE(Feeds(adsr, saw, 1));
    EXPECT_TRUE(Feeds(saw, out, kChannel1));
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-structure"));

    // Z plays note 48 (C, 130.8 Hz) wherever the focus is in the main window.
    app->Frame().setFocus();
    Render(4);
    QTest::keyPress(&app->Frame(), Qt::Key_Z);
    Render(40); // past the attack
    const double heard = Pitch(Render(16), 44100.0);
    QTest::keyRelease(&app->Frame(), Qt::Key_Z);
    EXPECT_NEAR(heard, 130.81, 130.81 * 0.03);

    // The wire into the output goes, comes back with Undo and goes again with
    // Redo: the structure window stays open all the while.
    Drag(OutPin(saw, 0), InPin(out, kChannel1));
    const int outSerial = out->GetSerial(), sawSerial = saw->GetSerial();
    EXPECT_FALSE(Feeds(saw, out, kChannel1));
    ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdUndo));
    ASSERT_NE(Structure(), nullptr);
    out = Top().FindBySerial(outSerial);
    saw = Top().FindBySerial(sawSerial);
    ASSERT_TRUE(out && saw);
    EXPECT_TRUE(Feeds(saw, out, kChannel1));
    TInPort* channel = InPortAt(out, kChannel1);
    ASSERT_GT(channel->mNumConnections, 0);
    auto* wire = dynamic_cast<TWireView*>(channel->mpWires[0]);
    ASSERT_NE(wire, nullptr);
    EXPECT_EQ(wire->GetParent(), Structure());
    ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdRedo));
    ASSERT_NE(Structure(), nullptr);
    EXPECT_FALSE(Feeds(Top().FindBySerial(sawSerial), Top().FindBySerial(outSerial), kChannel1));
    ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdUndo));

    // The panel, unlocked, gets a fader and a knob where the user clicked.
    ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanel));
    ASSERT_NE(Panel(), nullptr);
    if (app->Ensemble().IsPanelLocked()) {
        ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanelLock));
    }
    const int before = Top().mNumChildren;
    Click(*Panel(), {20, 20});
    ASSERT_TRUE(Choose(QStringLiteral("&Insert"), kFader));
    Click(*Panel(), {180, 30});
    ASSERT_TRUE(Choose(QStringLiteral("&Insert"), kKnob));
    ASSERT_EQ(Top().mNumChildren, before + 2);
    std::vector<TRect> controls;
    for (int i = before; i < Top().mNumChildren; ++i) {
        auto* view = dynamic_cast<TTView*>(Top().GetChild(i)->mpEnsPanelView);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->IsVisible());
        controls.push_back(view->GetBounds());
    }
    EXPECT_FALSE(controls[0].Intersects(controls[1])) << "the fader and the knob lie on each other";
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-panel"));

    // Saved, closed by a new ensemble, opened again: the same windows come
    // back where they were.
    QMdiSubWindow* panelFrame = app->Frame().MdiArea().activeSubWindow();
    ASSERT_NE(panelFrame, nullptr);
    panelFrame->move(60, 40);
    Pump();
    const QRect panelPlace = panelFrame->geometry();
    const std::string path = (folder / "first.ens").string();
    dialogs.answers.push_back(path);
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdSaveAs));
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdNew));
    EXPECT_EQ(Top().mNumChildren <= 2, true);
    dialogs.answers.push_back(path);
    ASSERT_TRUE(Choose(QStringLiteral("&File"), 1001));
    ASSERT_NE(Structure(), nullptr);
    ASSERT_NE(Panel(), nullptr);
    // The panel, in front when saved, comes back in front where it was.
    QMdiSubWindow* panelAgain = app->Frame().MdiArea().activeSubWindow();
    ASSERT_NE(panelAgain, nullptr);
    EXPECT_EQ(panelAgain->widget(), Panel()->Window().Viewport()->parentWidget()) << "the panel is not in front";
    EXPECT_EQ(panelAgain->geometry(), panelPlace);
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-reopened"));
}

// The README's first steps, followed word by word: Instrument > Structure,
// three modules from the Insert menu at spots clicked, four wires, Z held.
// What reaches the output is heard, at the key's pitch; the status line
// names the driver and says that Undo is off where it is.
TEST_F(UserTest, TheReadmeFirstStepsMakeASoundAtTheFirstTry)
{
    app->Ensemble().SetUndoEnabled(false); // as a new user has it
    TNotePatch patch;
    ASSERT_NO_FATAL_FAILURE(InsertNotePatch(patch));
    auto [pitch, gate, saw] = patch;
    EXPECT_TRUE(pitch->mPos.Equal({112, 28})) << "an empty spot takes the module where it was clicked";
    TSModul* out = AudioOut();
    ASSERT_NE(out, nullptr);
    Drag(OutPin(pitch, 0), InPin(saw, kSawPitch));
    Drag(OutPin(gate, 0), InPin(saw, kSawAmplitude));
    Drag(OutPin(saw, 0), InPin(out, kChannel1));
    Drag(OutPin(saw, 0), InPin(out, kChannel2));
    ASSERT_TRUE(Feeds(pitch, saw, kSawPitch) && Feeds(gate, saw, kSawAmplitude) && Feeds(saw, out, kChannel1) &&
                Feeds(saw, out, kChannel2));
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-first-steps"));

    Click(*Structure(), {400, 400});
    Render(4);
    const std::vector<float> before = Render(8);
    QTest::keyPress(&app->Frame(), Qt::Key_Z);
    Render(8);
    const std::vector<float> held = Render(32);
    QTest::keyRelease(&app->Frame(), Qt::Key_Z);
    float peak = 0.0f, quiet = 0.0f;
    for (float v : held)
        peak = std::max(peak, std::fabs(v));
    for (float v : before)
        quiet = std::max(quiet, std::fabs(v));
    EXPECT_GT(peak, 0.2f) << "the first patch is silent";
    EXPECT_EQ(quiet, 0.0f) << "it sounds before a key is pressed";
    EXPECT_NEAR(Pitch(held, 44100.0), 130.81, 130.81 * 0.03);

    app->UpdateStatusLine();
    const std::string status = app->StatusLine()->Text().Std();
    EXPECT_NE(status.find("No audio"), std::string::npos) << status;
    EXPECT_NE(status.find("System > Preferences > Ensembles > Undo Enabled"), std::string::npos) << status;
    app->Ensemble().SetUndoEnabled(true);
    app->UpdateStatusLine();
    EXPECT_EQ(app->StatusLine()->Text().Std().find("Undo"), std::string::npos);

    // With Undo on, a maximised structure comes back maximised after Undo.
    QMdiSubWindow* structureFrame = StructureFrame();
    ASSERT_NE(structureFrame, nullptr);
    structureFrame->showMaximized();
    Pump();
    ASSERT_NE(InsertAt({400, 300}, kAdsr), nullptr);
    ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdUndo));
    ASSERT_NE(Structure(), nullptr);
    ASSERT_NE(StructureFrame(), nullptr);
    EXPECT_TRUE(StructureFrame()->isMaximized()) << "Undo brought the structure back un-maximised";
}

// The unsaved mark follows the ensemble against its file through Undo and
// Redo: with an edit left after an Undo, Exit asks; back at the saved point
// it quits without a word.
TEST_F(UserTest, ExitAsksWhileAnUndoLeavesAnEditAndNotAtTheSavedPoint)
{
    app->Frame().installEventFilter(&app->CloseGuard());
    ASSERT_NO_FATAL_FAILURE(NewEnsembleWithItsStructure());
    ASSERT_NE(InsertAt({30, 40}, kNotePitch), nullptr);
    dialogs.answers.push_back((folder / "saved.ens").string());
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdSaveAs));
    ASSERT_EQ(Title(), "Quorvel - saved.ens");
    ASSERT_NE(InsertAt({30, 150}, kGate), nullptr);
    ASSERT_NE(InsertAt({200, 40}, kSawtooth), nullptr);

    ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdUndo));
    EXPECT_EQ(Title(), "Quorvel - saved.ens*") << "the Gate is not saved";
    const size_t asked = messages.shown.size();
    messages.answers = {TButton::Cancel};
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdExit));
    ASSERT_EQ(messages.shown.size(), asked + 1) << "Exit asks";
    EXPECT_EQ(messages.Texts().back(), "Save changes to saved.ens ?");
    EXPECT_TRUE(app->Frame().isVisible()) << "and the program stays on Cancel";

    ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdUndo));
    EXPECT_EQ(Title(), "Quorvel - saved.ens") << "back at the saved point";
    ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdRedo));
    EXPECT_EQ(Title(), "Quorvel - saved.ens*");
    ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdUndo));
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdExit));
    EXPECT_EQ(messages.shown.size(), asked + 1) << "Exit asks nothing";
    EXPECT_FALSE(app->Frame().isVisible()) << "and the program ends";
}

// Every field of a Fader's and a Comment's Properties, clicked into and left
// with Tab as it was: the ensemble stays at its saved point, and Undo still
// names the last real edit.
TEST_F(UserTest, PropertiesFieldsLeftUnchangedLeaveTheEnsembleUnchanged)
{
    ASSERT_NO_FATAL_FAILURE(NewEnsembleWithItsStructure());
    for (const int module : {kFader, kComment}) {
        SCOPED_TRACE(module);
        ASSERT_NE(InsertAt({30, 40}, module), nullptr);
        ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdProperties));
        dialogs.answers.push_back((folder / "saved.ens").string());
        ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdSaveAs));
        ASSERT_EQ(Title(), "Quorvel - saved.ens");
        const std::string undo = app->Ensemble().Undo().UndoText().Std();
        app->Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
        int left = 0;
        for (QWidget* field : Properties().findChildren<QWidget*>()) {
            if (!qobject_cast<QLineEdit*>(field) && !qobject_cast<QPlainTextEdit*>(field))
                continue;
            if (!field->isVisible() || !field->isEnabled())
                continue;
            QTest::mouseClick(field, Qt::LeftButton);
            Pump();
            ASSERT_TRUE(field->hasFocus()) << ControlId(*field);
            PressKey(Qt::Key_Tab);
            EXPECT_EQ(Title(), "Quorvel - saved.ens") << "left field " << ControlId(*field);
            if (Title() != "Quorvel - saved.ens") {
                ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdSave)); // judge the next field alone
            }
            ++left;
        }
        EXPECT_GE(left, 2);
        EXPECT_EQ(app->Ensemble().Undo().UndoText().Std(), undo);
    }
}

// A sampler CD image chosen with "Open Image..." in the Sampler's AKAI
// Import: its program converts into the import folder the settings name,
// loads into the Sampler, and a note played on the computer keyboard is
// heard at the sample's pitch (its root key C3 at 441 Hz, played an octave
// lower).
TEST_F(UserTest, AProgramImportedFromAChosenDiscImagePlays)
{
    const std::filesystem::path image = folder / "discs" / "sampler.img";
    const std::filesystem::path imports = folder / "imports";
    std::filesystem::create_directories(image.parent_path());
    std::filesystem::create_directories(imports);
    const std::vector<uint8_t> disc = StandardAkaiDisc().bytes;
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(disc.data()), std::streamsize(disc.size()));
    RegistryWriteStr(MakeStr("AkaiPath"), MakeStr(imports.c_str()));

    ASSERT_NO_FATAL_FAILURE(NewEnsembleWithItsStructure());
    TSModul* pitch = InsertAt({30, 40}, kNotePitch);
    TSModul* gate = InsertAt({30, 150}, kGate);
    TSModul* sampler = InsertAt({200, 40}, kSampler);
    ASSERT_TRUE(pitch && gate && sampler);
    Drag(OutPin(pitch, 0), InPin(sampler, 0));
    Drag(OutPin(gate, 0), InPin(sampler, 1));
    Drag(OutPin(gate, 0), InPin(sampler, 2)); // its amplitude
    Drag(OutPin(sampler, 0), InPin(AudioOut(), kChannel1));
    ASSERT_TRUE(Feeds(sampler, AudioOut(), kChannel1));

    test::TScriptedDialogs modal;
    modal.run = [&](QDialog& d) {
        dialogs.answers.push_back(image.string());
        InDialog<QPushButton>(d, kOpenImage).click();
        auto& programs = InDialog<QListWidget>(d, kProgramList);
        ASSERT_EQ(programs.count(), 1);
        EXPECT_EQ(programs.item(0)->text().toStdString(), "PIANO");
        EXPECT_TRUE(SaveScreenshot(d.grab().toImage(), "user-akai-import"));
        InDialog<QPushButton>(d, kLoadProgramAsMap).click();
    };
    const size_t shown = messages.shown.size();
    ASSERT_TRUE(ChooseFromContextMenu(sampler, kAkaiImport));
    EXPECT_EQ(messages.shown.size(), shown) << messages.Texts().back();
    EXPECT_TRUE(std::filesystem::exists(imports / "PIANO.map"));
    EXPECT_TRUE(std::filesystem::exists(imports / "PIANO C3.wav"));
    ASSERT_NE(sampler->GetSampleMap(), nullptr);
    EXPECT_EQ(sampler->GetSampleMap()->GetEntryCount(), 2);

    app->Frame().setFocus();
    Render(4);
    QTest::keyPress(&app->Frame(), Qt::Key_Z);
    Render(8);
    const std::vector<float> held = Render(16);
    QTest::keyRelease(&app->Frame(), Qt::Key_Z);
    float peak = 0.0f;
    for (float x : held)
        peak = std::max(peak, std::abs(x));
    EXPECT_GT(peak, 0.1f) << "the note is heard";
    EXPECT_NEAR(Pitch(held, 44100.0), 220.5, 220.5 * 0.03);
}

// The program as it runs for a user: on a JACK server of the test's own, its
// timers (the tool box's meter list among them) on Qt's clock.
struct JackUserTest : UserTest {
    JackUserTest()
    {
        if (!JackdInstalled())
            return;
        server = std::make_unique<TDummyJackServer>();
        app.reset();
        SetAppScheduler(&timers);
        RegistryWriteStrId(kSettingAudioPort, MakeStr(""));
        app = std::make_unique<TQuorvel>(timers, screen);
        app->Frame().resize(1024, 768);
        app->Frame().show();
        app->Start(TStr());
        app->Ensemble().SetUndoEnabled(true);
        Pump();
    }
    ~JackUserTest() override
    {
        app.reset();
        SetAppScheduler(nullptr);
    }

    QImage PanelPicture() { return Viewport(*Panel())->grab().toImage(); }
    // The open property window: one control's text or check, and all it shows.
    std::string PropertyText(int id)
    {
        const auto* edit = ControlOf<QLineEdit>(Properties(), id);
        return edit ? edit->text().toStdString() : "(none)";
    }
    bool PropertyChecked(int id)
    {
        const auto* check = ControlOf<QAbstractButton>(Properties(), id);
        return check && check->isChecked();
    }
    std::string PropertiesShown()
    {
        std::string shown;
        for (const QLineEdit* edit : Properties().findChildren<QLineEdit*>())
            shown += edit->text().toStdString() + "|";
        for (const QAbstractButton* button : Properties().findChildren<QAbstractButton*>())
            shown += button->isChecked() ? "x" : "o";
        return shown;
    }

    // Z held in the structure window until the peer hears it.
    void HoldZ(TPeer& peer)
    {
        // Focused as a click would, with the selection (and the page the
        // Properties show) kept.
        app->Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
        Viewport(*Structure())->setFocus(Qt::MouseFocusReason);
        Pump();
        QTest::keyPress(Viewport(*Structure()), Qt::Key_Z);
        const size_t from = peer.Frames();
        ASSERT_TRUE(WaitFor([&] { return peer.FirstAtLeast(0, from, 0.2f) != SIZE_MAX; })) << "the note is not heard";
    }
    // The loudest sample the peer captured between two frames.
    static float Loudest(const TPeer& peer, size_t from, size_t to)
    {
        float loudest = 0.0f;
        for (size_t i = from; i < std::min(to, TPeer::kCapacity); ++i)
            loudest = std::max(loudest, std::abs(peer.Capture(0)[i]));
        return loudest;
    }
    // Whether the peer comes to hear a tenth of a second of silence.
    static bool FallsSilent(const TPeer& peer)
    {
        constexpr size_t kStretch = TPeer::kRate / 10;
        return WaitFor([&] {
            const size_t end = std::min(peer.Frames(), TPeer::kCapacity);
            return end >= kStretch && Loudest(peer, end - kStretch, end) == 0.0f;
        });
    }

    DUiScheduler timers;
    std::unique_ptr<TDummyJackServer> server;
};

// A fader put on the panel from the panel's or the structure's Insert menu,
// MIDI-learned to a controller of a JACK MIDI client and played from it on
// the locked panel: the panel shows every move at once, and the open property
// page follows the learning without being opened again.
TEST_F(JackUserTest, AFaderLearnedFromAJackMidiClientShowsItsMovesAtOnceOnALockedPanel)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    ASSERT_TRUE(server->Ready());
    ASSERT_STREQ(CurrentDriverName(), "JACK");
    ASSERT_NE(Panel(), nullptr) << "a new ensemble shows its panel";
    TPeer peer;
    ASSERT_TRUE(peer.IsOpen());
    ASSERT_EQ(jack_connect(peer.Handle(), "peer:midi_out", "Quorvel:midi_in"), 0);
    constexpr int kControllerNumber = 3630;
    constexpr int kRemote = 3662;
    constexpr uint8_t kControlChange = 0xB0;

    // MIDI Learn, then the controller twice (its first message only primes).
    const auto learn = [&](TSModul* fader, uint8_t controller) {
        ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdMidiLearn));
        peer.Play(kControlChange, controller, 50, 0);
        peer.Play(kControlChange, controller, 51, 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return fader->IsRemote() && fader->mpMem->mMidiNumber == controller; }, 5000))
            << "controller " << int(controller) << " is learned";
        Pump();
        EXPECT_EQ(PropertyText(kControllerNumber), std::to_string(controller)) << "the open page follows";
        EXPECT_TRUE(PropertyChecked(kRemote));
    };
    struct TWay {
        const char* name;
        std::function<void()> insert;
        uint8_t controller;
    };
    const TWay ways[] = {
        {"the panel's Insert menu",
         [&] {
             Click(*Panel(), {20, 20});
             EXPECT_TRUE(Choose(QStringLiteral("&Insert"), kFader));
         },
         7},
        {"the structure's Insert menu",
         [&] {
             app->Frame().OnCommand(kCmdShowStructure);
             Pump();
             ASSERT_NE(Structure(), nullptr);
             EXPECT_NE(InsertAt({300, 200}, kFader), nullptr);
         },
         11},
    };
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.name);
        if (app->Ensemble().IsPanelLocked()) {
            ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanelLock));
        }
        const int before = Top().mNumChildren;
        way.insert();
        ASSERT_EQ(Top().mNumChildren, before + 1);
        TSModul* fader = Top().GetChild(before);
        ASSERT_TRUE(fader->IsType(types::kFader));
        ASSERT_TRUE(fader->IsSelected()) << "MIDI Learn takes the selected control";
        ASSERT_EQ(PropertyText(kControllerNumber), "0") << "the insert shows the fader's page";
        learn(fader, way.controller + 1);
        learn(fader, way.controller); // learned again: the controller changes

        ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanelLock));
        ASSERT_TRUE(app->Ensemble().IsPanelLocked());
        for (const uint8_t value : {90, 30, 127}) {
            const QImage shownBefore = PanelPicture();
            const std::string pageBefore = PropertiesShown();
            peer.Play(kControlChange, way.controller, value, 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return GetPosition(*fader) == value; }, 5000)) << int(value);
            EXPECT_TRUE(QTest::qWaitFor([&] { return PanelPicture() != shownBefore; }, 3000))
                << "the panel still shows the fader where it was before the controller moved it to " << int(value);
            const QImage shown = PanelPicture();
            Panel()->Window().InvalidateAll();
            Pump();
            EXPECT_EQ(shown, PanelPicture()) << "the panel shows otherwise than when painted afresh, at " << int(value);
            EXPECT_EQ(PropertiesShown(), pageBefore) << "the page changed with a move";
        }
        EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-fader-played-by-jack-midi"));
        const std::string page = PropertiesShown();
        app->ShowProperties(&Top(), 1);
        app->ShowProperties(fader, 1);
        Pump();
        EXPECT_EQ(PropertiesShown(), page) << "the page opened again shows otherwise";
    }
}

// While JACK plays, a fader inserted from the panel's Insert menu and given
// a step size in its Properties: the step count beside it shows what the
// step makes at once, though the engine takes the change at its next block,
// and the engine ends with the same range.
TEST_F(JackUserTest, AStepSizeTypedWhilePlayingShowsItsStepCountAtOnce)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    ASSERT_TRUE(server->Ready());
    ASSERT_STREQ(CurrentDriverName(), "JACK");
    ASSERT_NE(Panel(), nullptr);
    constexpr int kStepSize = 3643, kNumSteps = 3628;
    if (app->Ensemble().IsPanelLocked()) {
        ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanelLock));
    }
    const int before = Top().mNumChildren;
    Click(*Panel(), {20, 20});
    ASSERT_TRUE(Choose(QStringLiteral("&Insert"), kFader));
    ASSERT_EQ(Top().mNumChildren, before + 1);
    TSModul* fader = Top().GetChild(before);
    ASSERT_TRUE(fader->IsType(types::kFader));
    ASSERT_TRUE(app->Ensemble().GetAudioDriver()->IsProcessing());
    app->Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));

    for (const auto& [step, steps] : {std::pair{"0.25", "4"}, std::pair{"0.1", "10"}}) {
        SCOPED_TRACE(step);
        auto* field = ControlOf<QLineEdit>(Properties(), kStepSize);
        ASSERT_NE(field, nullptr) << "the insert shows the fader's page";
        QTest::mouseClick(field, Qt::LeftButton);
        Pump();
        ASSERT_TRUE(field->hasFocus());
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(step));
        PressKey(Qt::Key_Tab);
        EXPECT_EQ(PropertyText(kNumSteps), steps) << "the page shows the step count at once";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(fader->mStep - 0.1) < 1e-6; }, 3000)) << "the engine took the step";
    EXPECT_EQ(GetNumSteps(*fader), 10);
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-fader-step-while-playing"));
}

// While JACK plays, a panel button in gate mode held with the mouse while the
// File menu is opened by its letter: the menu takes the mouse and no release
// ever reaches the panel, yet the gate closes, and the next press plays again.
TEST_F(JackUserTest, AButtonHeldWhileAMenuOpensByItsLetterLetsGo)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    ASSERT_TRUE(server->Ready());
    ASSERT_STREQ(CurrentDriverName(), "JACK");
    ASSERT_NE(Panel(), nullptr);
    if (app->Ensemble().IsPanelLocked()) {
        ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanelLock));
    }
    const int before = Top().mNumChildren;
    Click(*Panel(), {20, 20});
    ASSERT_TRUE(Choose(QStringLiteral("&Insert"), kButton));
    ASSERT_EQ(Top().mNumChildren, before + 1);
    TSModul* button = Top().GetChild(before);
    ASSERT_TRUE(button->IsType(types::kButton));
    SetControlMode(*button, kButtonGate);
    ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanelLock));
    app->Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));

    // The ensemble's own controls show on its panel as its ensemble views.
    TCtrlView* shown = AsCtrlView(button->GetEnsembleView());
    ASSERT_NE(shown, nullptr);
    TCtrlView& view = *shown;
    QWidget* panel = Viewport(*Panel());
    const TPoint origin = Panel()->Window().GetScrollOrigin();
    const QPoint at(view.OuterRect().left + 20 - origin.x, view.OuterRect().top + view.LabelRect().bottom + 8 - origin.y);
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        QTest::mousePress(panel, Qt::LeftButton, {}, at);
        // The audio thread takes a press at its next block.
        ASSERT_TRUE(QTest::qWaitFor([&] { return GetPosition(*button) == 64; }, 3000)) << "held";
        QTest::keyClick(panel, Qt::Key_F, Qt::AltModifier);
        Pump();
        QMenu* file = BarPopup(QStringLiteral("&File"));
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 3000)) << "the File menu opens";
        EXPECT_TRUE(QTest::qWaitFor([&] { return GetPosition(*button) == 0; }, 3000))
            << "the gate stays open under the menu";
        EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-button-let-go-under-a-menu"));
        QTest::keyClick(file, Qt::Key_Escape);
        QTest::mouseRelease(panel, Qt::LeftButton, {}, at);
        Pump();
        EXPECT_TRUE(QTest::qWaitFor([&] { return GetPosition(*button) == 0; }, 3000));
    }
}

// While JACK plays a held note, System > Stop Audio: from the next period on
// the outputs are silent, for as long as audio stays stopped, though the
// ports stay connected.
TEST_F(JackUserTest, StopAudioSilencesTheJackOutputsWithinAPeriod)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    ASSERT_TRUE(server->Ready());
    ASSERT_STREQ(CurrentDriverName(), "JACK");
    ASSERT_NO_FATAL_FAILURE(BuildNotePatch());
    TPeer peer;
    ASSERT_TRUE(peer.IsOpen());
    ASSERT_TRUE(peer.ConnectFrom("Quorvel:out_1", 0));
    ASSERT_NO_FATAL_FAILURE(HoldZ(peer));
    ASSERT_TRUE(Choose(QStringLiteral("&System"), kCmdStopAudio));
    ASSERT_TRUE(app->Ensemble().IsAudioStopped());
    const size_t stopped = peer.Frames();
    const size_t period = jack_get_buffer_size(peer.Handle());
    ASSERT_TRUE(peer.WaitForFrames(stopped + TPeer::kRate));
    // The period under way when the stop came may still carry the note.
    EXPECT_EQ(Loudest(peer, stopped + 2 * period, stopped + TPeer::kRate), 0.0f) << "the last block plays on";
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-stop-audio-while-a-note-holds"));
    QTest::keyRelease(Viewport(*Structure()), Qt::Key_Z);
}

// A computer-keyboard note held while something else takes the keyboard: a
// menu opened by the mouse or by its letter, a dialog opened by Ctrl+O, a
// click into a field of the Properties. The key's release goes elsewhere, yet
// the note ends, and the key's repeats type nothing into the field.
TEST_F(JackUserTest, AKeyboardNoteEndsWhenAMenuADialogOrAFieldTakesTheKeyboard)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    ASSERT_TRUE(server->Ready());
    ASSERT_NO_FATAL_FAILURE(BuildNotePatch());
    ASSERT_NE(InsertAt({40, 300}, kConstant), nullptr);
    // The insert shows the module's page where the Properties are open already.
    if (!ControlOf<QLineEdit>(Properties(), kConstantValue)) {
        ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdProperties));
    }
    const auto field = [&] { return ControlOf<QLineEdit>(Properties(), kConstantValue); };
    ASSERT_NE(field(), nullptr);
    const QString value = field()->text();
    app->Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
    QMenu* file = BarPopup(QStringLiteral("&File"));
    ASSERT_NE(file, nullptr);
    // Open shows a dialog of its own, which takes the keyboard as the real one does.
    struct TDialogOnOpen : IFileDialogs {
        bool AskFile(const TFileDialogRequest&, TStr&) override
        {
            QDialog dialog;
            dialog.show();
            shown = QTest::qWaitForWindowActive(&dialog);
            return false;
        }
        bool AskFolder(const TStr&, bool, TStr&) override { return false; }
        bool shown = false;
    } openDialog;

    struct TWay {
        const char* name;
        std::function<void()> take;
        std::function<void()> giveBack;
    };
    const TWay ways[] = {
        {"the File menu clicked",
         [&] {
             QMenuBar* bar = app->Frame().menuBar();
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
             EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 3000));
         },
         [&] { QTest::keyClick(file, Qt::Key_Escape); }},
        {"the File menu opened by Alt+F",
         [&] {
             QTest::keyClick(Viewport(*Structure()), Qt::Key_F, Qt::AltModifier);
             EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 3000));
         },
         [&] { QTest::keyClick(file, Qt::Key_Escape); }},
        {"Open by Ctrl+O",
         [&] {
             IFileDialogs* previous = SetFileDialogs(&openDialog);
             messages.answers = {TButton::No}; // the inserts are not saved first
             QTest::keyClick(Viewport(*Structure()), Qt::Key_O, Qt::ControlModifier);
             messages.answers.clear();
             SetFileDialogs(previous);
             EXPECT_TRUE(openDialog.shown);
         },
         [] {}},
        {"a Properties field clicked",
         [&] {
             ASSERT_NE(field(), nullptr) << "the Constant's page is gone";
             QTest::mouseClick(field(), Qt::LeftButton);
             ASSERT_TRUE(field()->hasFocus());
             for (int i = 0; i < 6; ++i)
                 QTest::simulateEvent(field(), true, Qt::Key_Z, {}, QStringLiteral("z"), true);
         },
         [] {}},
    };
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.name);
        TPeer peer;
        ASSERT_TRUE(peer.IsOpen());
        ASSERT_TRUE(peer.ConnectFrom("Quorvel:out_1", 0));
        ASSERT_NO_FATAL_FAILURE(HoldZ(peer));
        way.take();
        Pump();
        EXPECT_TRUE(FallsSilent(peer)) << "the note sounds on";
        EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-note-let-go-" + std::string(way.name)));
        QTest::keyRelease(QApplication::focusWidget() ? QApplication::focusWidget() : &app->Frame(), Qt::Key_Z);
        way.giveBack();
        Pump();
    }
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(field()->text(), value) << "the held key typed into the field";
}

// Once System > Measure CPU Usage stops measuring, the module title bars
// show names again, not the last figures.
TEST_F(JackUserTest, TheCpuFiguresLeaveTheModulesWhenMeasuringStops)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    ASSERT_TRUE(server->Ready());
    ASSERT_NO_FATAL_FAILURE(BuildNotePatch());
    const auto showsFigures = [&] {
        for (int i = 0; i < Top().mNumChildren; ++i)
            if (Top().GetChild(i)->GetCpuLoad() > 0.0f)
                return true;
        return false;
    };
    ASSERT_TRUE(Choose(QStringLiteral("&System"), kCmdCpuUsage));
    ASSERT_TRUE(GetCurrentAudioInOut()->Runner().IsModuleCpuMeasuring());
    ASSERT_TRUE(QTest::qWaitFor(showsFigures, 8000)) << "no figure shown while measuring";
    ASSERT_TRUE(Choose(QStringLiteral("&System"), kCmdCpuUsage));
    ASSERT_FALSE(GetCurrentAudioInOut()->Runner().IsModuleCpuMeasuring());
    EXPECT_FALSE(showsFigures()) << "the title bars keep their figures";
}

// Z held, then Ctrl held for a second, as a user reaching for Ctrl+S does:
// Z's repeats come with Ctrl down, yet nothing is undone.
TEST_F(UserTest, ANoteKeyHeldIntoCtrlUndoesNothing)
{
    ASSERT_NO_FATAL_FAILURE(NewEnsembleWithItsStructure());
    ASSERT_NE(InsertAt({30, 40}, kNotePitch), nullptr);
    ASSERT_NE(InsertAt({30, 150}, kGate), nullptr);
    ASSERT_NE(InsertAt({200, 40}, kSawtooth), nullptr);
    const int modules = Top().mNumChildren;
    const std::string undo = app->Ensemble().Undo().UndoText().Std();
    app->Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
    Click(*Structure(), {400, 400});
    QWidget* viewport = Viewport(*Structure());
    QTest::keyPress(viewport, Qt::Key_Z);
    for (int i = 0; i < 10; ++i)
        QTest::simulateEvent(viewport, true, Qt::Key_Z, {}, QStringLiteral("z"), true);
    QTest::keyPress(viewport, Qt::Key_Control, Qt::ControlModifier);
    // About a second of repeats at the usual rate.
    for (int i = 0; i < 40; ++i)
        QTest::simulateEvent(viewport, true, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"), true);
    QTest::keyRelease(viewport, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyRelease(viewport, Qt::Key_Control);
    Pump();
    EXPECT_EQ(Top().mNumChildren, modules) << "the inserts were undone";
    EXPECT_EQ(app->Ensemble().Undo().UndoText().Std(), undo);
}

// A key as the X server stamps it, to the widget with the focus; a press
// first asks whether a shortcut takes it, as the window system's path does.
void SendStampedKey(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, ulong time)
{
    QWidget* focus = QApplication::focusWidget();
    QString text;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        text = QChar(modifiers.testFlag(Qt::ControlModifier) ? key - Qt::Key_A + 1 : key - Qt::Key_A + 'a');
    if (type == QEvent::KeyPress && qt_sendShortcutOverrideEvent(focus, time, key, modifiers, text, false))
        return;
    QKeyEvent event(type, key, modifiers, text);
    event.setTimestamp(time);
    QCoreApplication::sendEvent(focus, &event);
}

// A shortcut pressed and let go within a few ms opens its dialog before its
// releases are read: they go to the window the dialog blocks, where the
// program never reads them. Yet the name typed into the dialog keeps its
// first letter, and the letter held in the structure afterwards plays.
TEST_F(UserTest, AQuickShortcutThatOpensADialogLeavesNoKeyHeld)
{
    ASSERT_NO_FATAL_FAILURE(BuildNotePatch());
    ulong time = 1000;
    // The file dialog, modal as the real one, with the user's hand in it.
    struct TDialogWithAName : IFileDialogs {
        bool AskFile(const TFileDialogRequest&, TStr&) override
        {
            QDialog dialog;
            dialog.setModal(true);
            auto* name = new QLineEdit(&dialog);
            dialog.show();
            shown = QTest::qWaitForWindowActive(&dialog);
            name->setFocus();
            user(*name);
            return false;
        }
        bool AskFolder(const TStr&, bool, TStr&) override { return false; }
        std::function<void(QLineEdit&)> user;
        bool shown = false;
    } fileDialog;
    IFileDialogs* scripted = SetFileDialogs(&fileDialog);
    struct TShortcut {
        Qt::Key key;
        const char* name;
    };
    for (const TShortcut shortcut : {TShortcut{Qt::Key_O, "open"}, TShortcut{Qt::Key_S, "save"}})
        for (const bool typeAName : {true, false}) {
            SCOPED_TRACE(std::string(shortcut.name) + (typeAName ? ", a name typed" : ", its key held after"));
            ASSERT_NO_FATAL_FAILURE(FocusTheStructure());
            messages.answers = {TButton::No}; // Open asks first whether to save the changes
            fileDialog.shown = false;
            QString typed;
            fileDialog.user = [&](QLineEdit& name) {
                if (!typeAName)
                    return;
                for (const QChar c : QString::fromLatin1(shortcut.name)) {
                    const auto key = Qt::Key(Qt::Key_A + (c.unicode() - 'a'));
                    SendStampedKey(QEvent::KeyPress, key, {}, time += 150);
                    SendStampedKey(QEvent::KeyRelease, key, {}, time += 60);
                }
                typed = name.text();
            };
            SendStampedKey(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, time += 1000);
            SendStampedKey(QEvent::KeyPress, shortcut.key, Qt::ControlModifier, time += 4);
            messages.answers.clear();
            ASSERT_TRUE(fileDialog.shown) << "no dialog";
            if (typeAName) {
                EXPECT_EQ(typed.toStdString(), shortcut.name);
                continue;
            }
            ASSERT_NO_FATAL_FAILURE(FocusTheStructure());
            Render(4);
            SendStampedKey(QEvent::KeyPress, shortcut.key, {}, time += 700);
            Render(8);
            EXPECT_GT(Peak(Render(8), 0), 0.1f) << "the key held plays nothing";
            SendStampedKey(QEvent::KeyRelease, shortcut.key, {}, time += 300);
            Pump();
        }
    SetFileDialogs(scripted);
}

// Z held in the ensemble's structure, and the structure closed: the panel
// of another instrument comes to the front (and its instrument becomes the
// current one). The note ends with the window, and Z's repeats in the panel
// start no note; Z let go there, and pressed again, plays and ends as ever.
TEST_F(UserTest, ClosingTheStructureUnderAHeldNoteKeyEndsTheNote)
{
    ASSERT_NO_FATAL_FAILURE(NewEnsembleWithItsStructure());
    TSModul* other = InsertFromLibrary(*Structure(), {300, 240}, "Instruments", "Empty Instrument");
    ASSERT_NE(other, nullptr);
    ASSERT_NO_FATAL_FAILURE(BuildNotePatch());
    auto* otherPanel = dynamic_cast<TWnd*>(other->PanelTitle(true));
    ASSERT_NE(otherPanel, nullptr);
    ASSERT_NE(StructureFrame(), nullptr);
    app->Frame().MdiArea().setActiveSubWindow(StructureFrame());
    ASSERT_NO_FATAL_FAILURE(FocusTheStructure());
    ASSERT_EQ(app->ToolBox()->GetInstrument(), Top().mpInstr->EngineInstr());
    ulong time = 1000;
    Render(4);
    SendStampedKey(QEvent::KeyPress, Qt::Key_Z, {}, time);
    Render(8);
    ASSERT_GT(Peak(Render(8), 0), 0.1f) << "Z plays nothing";
    StructureFrame()->close();
    Pump();
    ASSERT_EQ(Structure(), nullptr);
    const auto silent = [&] { return QTest::qWaitFor([&] { return Peak(Render(2), 0) == 0.0f; }, 2000); };
    EXPECT_TRUE(silent()) << "the note outlives its window";
    for (int repeat = 0; repeat < 8; ++repeat) {
        SendStampedKey(QEvent::KeyPress, Qt::Key_Z, {}, time += 33);
        Render(2);
    }
    EXPECT_TRUE(silent()) << "Z's repeats start the note again";
    SendStampedKey(QEvent::KeyRelease, Qt::Key_Z, {}, time += 33);
    Pump();
    ASSERT_NE(Top().StructureTitle(), nullptr);
    ASSERT_NO_FATAL_FAILURE(FocusTheStructure());
    SendStampedKey(QEvent::KeyPress, Qt::Key_Z, {}, time += 500);
    Render(8);
    EXPECT_GT(Peak(Render(8), 0), 0.1f) << "Z pressed again plays nothing";
    SendStampedKey(QEvent::KeyRelease, Qt::Key_Z, {}, time += 300);
    Pump();
    EXPECT_TRUE(silent());
}

// Z held while a loaded X server splits its repeats: a release and a press
// stamped with one time, the press read only after the release was handled,
// once blocks ran, after its wait for the press began (the program busy past
// it), or after the release went out. A repeat is no new press however late
// it is read: Ctrl held meanwhile undoes nothing, a field clicked meanwhile
// gets no character, and but for a press read after the release went out the
// note sounds on through it; the real release ends the note.
TEST_F(UserTest, ARepeatSplitInTwoIsNoNewPressHoweverLateItsPressIsRead)
{
    ASSERT_NO_FATAL_FAILURE(BuildNotePatch());
    ASSERT_NE(InsertAt({40, 300}, kConstant), nullptr);
    if (!ControlOf<QLineEdit>(Properties(), kConstantValue)) {
        ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdProperties));
    }
    auto* field = ControlOf<QLineEdit>(Properties(), kConstantValue);
    ASSERT_NE(field, nullptr);
    const QString value = field->text();
    const int modules = Top().mNumChildren;
    const std::string undo = app->Ensemble().Undo().UndoText().Std();
    app->Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
    struct TLateness {
        const char* name;
        int busySpells; // each longer than the wait for a press; events read after each
    };
    ulong time = 1000;
    for (const TLateness late : {TLateness{"read once blocks ran", 0}, TLateness{"read by a busy program", 1},
                                 TLateness{"read after the release went out", 3}}) {
        SCOPED_TRACE(late.name);
        const auto splitRepeats = [&](Qt::KeyboardModifiers modifiers, int count) {
            float quietest = 1.0f;
            for (int i = 0; i < count; ++i) {
                SendStampedKey(QEvent::KeyRelease, Qt::Key_Z, modifiers, time += 33);
                for (int spell = 0; spell < late.busySpells; ++spell) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(60));
                    QCoreApplication::processEvents();
                }
                // Past a released note's fade.
                quietest = std::min(quietest, Peak(Render(4), 2 * TNoAudio::kPortFrames));
                SendStampedKey(QEvent::KeyPress, Qt::Key_Z, modifiers, time);
                Render(2);
            }
            return quietest;
        };
        Viewport(*Structure())->setFocus(Qt::MouseFocusReason);
        Pump();
        Render(4);
        SendStampedKey(QEvent::KeyPress, Qt::Key_Z, {}, time += 500);
        Render(8);
        const float quietest = splitRepeats({}, 4);
        if (late.busySpells <= 1) {
            EXPECT_GT(quietest, 0.1f) << "the note drops out";
        }
        SendStampedKey(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, time += 10);
        splitRepeats(Qt::ControlModifier, 4);
        SendStampedKey(QEvent::KeyRelease, Qt::Key_Control, {}, time += 10);
        Pump();
        // The field goes with an undone insert.
        ASSERT_EQ(Top().mNumChildren, modules) << "Z held, then Ctrl, undid the inserts";
        EXPECT_EQ(app->Ensemble().Undo().UndoText().Std(), undo);
        SendStampedKey(QEvent::KeyRelease, Qt::Key_Z, {}, time += 10);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Peak(Render(2), 0) == 0.0f; })) << "the note outlives its key";

        SendStampedKey(QEvent::KeyPress, Qt::Key_Z, {}, time += 500);
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(field->hasFocus());
        splitRepeats({}, 4);
        SendStampedKey(QEvent::KeyRelease, Qt::Key_Z, {}, time += 10);
        Pump();
        EXPECT_EQ(field->text(), value) << "the held Z typed into the field";
    }
}

// Return in the tool box's instrument list does what a click does: on the
// closed list it opens the list, in the open list it chooses the entry
// highlighted. The windows stay as they were.
TEST_F(UserTest, ReturnInTheToolBoxInstrumentListChoosesAsAClickDoes)
{
    ASSERT_NO_FATAL_FAILURE(NewEnsembleWithItsStructure());
    TSModul* other = InsertFromLibrary(*Structure(), {300, 240}, "Instruments", "Empty Instrument");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanel));
    app->Frame().MdiArea().setActiveSubWindow(StructureFrame());
    app->Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
    QMdiSubWindow* active = app->Frame().MdiArea().activeSubWindow();
    ASSERT_EQ(active, StructureFrame());
    auto* list = ControlOf<QComboBox>(*app->ToolBox()->Box()->widget(), kToolBoxInstruments);
    ASSERT_NE(list, nullptr);
    const int entry = list->findText(QString::fromStdString(other->mName.Std()));
    ASSERT_GE(entry, 0);
    ASSERT_NE(list->currentIndex(), entry);
    list->setFocus(Qt::MouseFocusReason);
    Pump();
    ASSERT_TRUE(list->hasFocus());

    PressKey(Qt::Key_Return);
    EXPECT_EQ(app->Frame().MdiArea().activeSubWindow(), active) << "Return switched windows";
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr) << "Return did not open the list";
    ASSERT_NE(list->view(), nullptr);
    list->view()->setCurrentIndex(list->model()->index(entry, 0));
    // To the list's own window, as the window system sends it.
    ASSERT_NE(popup->windowHandle(), nullptr);
    QTest::keyClick(popup->windowHandle(), Qt::Key_Return);
    Pump();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(app->ToolBox()->GetInstrument(), other->mpInstr->EngineInstr()) << "the entry is not chosen";
    EXPECT_EQ(app->Frame().MdiArea().activeSubWindow(), active) << "Return switched windows";
}

// The items of a menu and its submenus that insert at once (those that ask
// for a file first end in an ellipsis).
void CollectInsertItems(QMenu& menu, std::vector<QAction*>& items)
{
    for (QAction* action : menu.actions()) {
        if (action->menu())
            CollectInsertItems(*action->menu(), items);
        else if (ActionCommand(*action) > 0 && !action->text().endsWith(QStringLiteral("...")))
            items.push_back(action);
    }
}

// Every module of the main Insert menu that can go in at the clicked spot
// goes in without a message: those that read sounds or traces set up their
// buffers though no block runs on the driver without audio.
TEST_F(UserTest, EveryModuleOfTheInsertMenuGoesInWithoutAMessage)
{
    std::vector<QAction*> items;
    CollectInsertItems(*BarPopup(QStringLiteral("&Insert")), items);
    ASSERT_GT(items.size(), 100u);
    const size_t shown = messages.shown.size();
    size_t inserted = 0;
    for (QAction* item : items) {
        // A new ensemble before the structure is full.
        if (!Structure() || Top().mNumChildren > TSModul::kMaxChildren - 5) {
            static_cast<IUndoHost&>(app->Ensemble()).SetUnchanged(true);
            ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdNew));
            if (!Structure())
                app->Frame().OnCommand(kCmdShowStructure);
            Pump();
            ASSERT_NE(Structure(), nullptr);
        }
        const std::string name = item->text().toStdString();
        const int before = Top().mNumChildren;
        Click(*Structure(), {40, 40});
        if (!Choose(QStringLiteral("&Insert"), ActionCommand(*item)))
            continue; // not here, as Snap Shot outside an instrument
        EXPECT_EQ(Top().mNumChildren, before + 1) << name;
        ASSERT_EQ(messages.shown.size(), shown) << name << ": " << messages.shown.back().text.CStr();
        ++inserted;
    }
    EXPECT_GT(inserted, items.size() * 9 / 10);
}

// The snapshots of a user's instrument go into a file from the File menu and
// come back from it: the tool box lists the loaded set, the panel shows the
// current snapshot's fader, a damaged file is refused with a message and
// changes nothing, and Undo takes the load back.
TEST_F(UserTest, SnapshotsGoIntoAFileAndComeBackFromItThroughTheFileMenu)
{
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdNew));
    if (!Structure())
        app->Frame().OnCommand(kCmdShowStructure);
    Pump();
    ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanel));
    ASSERT_NE(Panel(), nullptr);
    if (app->Ensemble().IsPanelLocked()) {
        ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanelLock));
    }
    Click(*Panel(), {20, 20});
    ASSERT_TRUE(Choose(QStringLiteral("&Insert"), kFader));
    auto fader = [&] { return Top().FindInTree(types::kFader); };
    ASSERT_NE(fader(), nullptr);
    auto faderAt = [&] { return fader()->mpMem->mPosition; };
    const int resolution = fader()->mpMem->mResolution;
    ASSERT_GT(resolution, 10);
    // Wired to the output's level, the fader takes part in the snapshots.
    ASSERT_NE(Structure(), nullptr);
    Drag(OutPin(fader(), 0), InPin(AudioOut(), 1));
    ASSERT_TRUE(Feeds(fader(), AudioOut(), 1));
    Render(4);
    const size_t shown = messages.shown.size();

    // Snapshots stored with the Snapshot dialog, the fader moved in between
    // (as a controller moves it).
    TScriptedDialogs windows;
    auto store = [&](int position, const char* number, const char* label) {
        fader()->mpMem->mPosition = position;
        fader()->InvalidateControlViews();
        windows.run = [&](QDialog& d) {
            dynamic_cast<QLineEdit*>(FindControl(d, 3620))->setText(QString::fromUtf8(number));
            dynamic_cast<QLineEdit*>(FindControl(d, 3621))->setText(QString::fromUtf8(label));
            dynamic_cast<QPushButton*>(FindControl(d, 3582))->click();
        };
        ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdStoreSnapshot));
    };
    const int soft = resolution / 5, loud = resolution - 2, half = resolution / 2;
    store(soft, "1", "Soft");
    store(loud, "2", "Loud");
    const std::string path = (folder / "fader.ssf").string();
    dialogs.answers.push_back(path);
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdSaveSnapshots));
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(dialogs.requests.back().title.Std(), "Save Snapshots");
    EXPECT_STREQ(dialogs.requests.back().filters[0].description, "Snapshot Files (*.ssf)");

    // Changed since: snapshot 2 holds another position under another name.
    store(half, "2", "Half");
    QComboBox& list = *dynamic_cast<QComboBox*>(FindControl(*app->ToolBox()->Box()->widget(), 3742));
    auto entries = [&] {
        QStringList texts;
        for (int i = 0; i < list.count(); ++i)
            texts << list.itemText(i);
        return texts.join(QStringLiteral(", ")).toStdString();
    };
    EXPECT_EQ(entries(), "1 - Soft, 2 - Half");

    dialogs.answers.push_back(path);
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdLoadSnapshots));
    EXPECT_EQ(dialogs.requests.back().title.Std(), "Load Snapshots");
    EXPECT_EQ(messages.shown.size(), shown) << messages.shown.back().text.Std();
    EXPECT_EQ(entries(), "1 - Soft, 2 - Loud");
    EXPECT_EQ(list.currentIndex(), 1);
    EXPECT_NEAR(faderAt(), loud, 1) << "the panel shows the current snapshot as loaded";
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-snapshots-loaded"));

    // A file cut short is refused, and the loaded set stays.
    const std::string damaged = (folder / "damaged.ssf").string();
    std::filesystem::copy_file(path, damaged);
    std::filesystem::resize_file(damaged, std::filesystem::file_size(path) - 3);
    dialogs.answers.push_back(damaged);
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdLoadSnapshots));
    ASSERT_EQ(messages.shown.size(), shown + 1);
    EXPECT_EQ(messages.shown.back().text.Std(), "Not a valid snapshot file !");
    EXPECT_EQ(entries(), "1 - Soft, 2 - Loud");

    // Undo takes the whole load back.
    ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdUndo));
    ASSERT_NE(fader(), nullptr);
    EXPECT_EQ(entries(), "1 - Soft, 2 - Half");
    EXPECT_NEAR(faderAt(), half, 1);
}

// Undo on, Instrument > Structure, Macros > Empty Macro, its structure,
// Insert > Constant, Ctrl+Z: the Properties window lets go of the Constant the
// Undo took away, so the Constant Value edited there and Tab write nowhere.
TEST_F(UserTest, AnUndoInsideAMacroTakesItsGoneModuleOutOfThePropertiesWindow)
{
    ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdStructure));
    ASSERT_NE(Structure(), nullptr);
    Structure()->Window().Viewport()->window()->resize(700, 500);
    TSModul* macro = InsertFromLibrary(*Structure(), {300, 60}, "Macros", "Empty Macro");
    ASSERT_NE(macro, nullptr);
    ASSERT_TRUE(ChooseFromContextMenu(macro, kCmdItsStructure));
    auto* inside = dynamic_cast<TStructWnd*>(macro->mpStructWnd);
    ASSERT_NE(inside, nullptr);
    Click(*inside, {200, 60});
    ASSERT_TRUE(Choose(QStringLiteral("&Insert"), kConstant));
    ASSERT_NE(ControlOf<QLineEdit>(Properties(), kConstantValue), nullptr) << "the dock shows the Constant";
    const int macroSerial = macro->GetSerial();
    ASSERT_EQ(macro->mNumChildren, 5) << "its four terminals and the Constant";

    app->Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
    PressKey(Qt::Key_Z, Qt::ControlModifier);
    // The program's timer ticks before the user looks: the step's tree is
    // shown there.
    scheduler.Tick();
    Pump();
    macro = Top().FindBySerial(macroSerial);
    ASSERT_NE(macro, nullptr);
    ASSERT_EQ(macro->mNumChildren, 4) << "Ctrl+Z took the Constant away";
    EXPECT_TRUE(PropertiesShowOnlyLiveModules());
    EXPECT_TRUE(Properties().isVisible()) << "the window stays open, empty";
    if (auto* value = ControlOf<QLineEdit>(Properties(), kConstantValue)) {
        ADD_FAILURE() << "the dock still shows the Constant the Undo took away";
        value->setFocus();
        value->selectAll();
        QTest::keyClicks(value, QStringLiteral("0.5"));
        PressKey(Qt::Key_Tab);
    }
}

// Every kind of window a module is shown from, at every depth: its
// Properties are shown, then Undo and Redo replace the whole ensemble. The
// Properties window never keeps a page of a module that went, and it stays
// open where it stood, as wide as it was, so no window beside it moves.
TEST_F(UserTest, ThePropertiesWindowLetsGoOfWhatUndoAndRedoReplaceAndKeepsItsPlace)
{
    ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdStructure));
    ASSERT_NE(Structure(), nullptr);
    Structure()->Window().Viewport()->window()->resize(700, 500);
    TSModul* macro = InsertFromLibrary(*Structure(), {300, 40}, "Macros", "Empty Macro");
    TSModul* instrument = InsertFromLibrary(*Structure(), {300, 240}, "Instruments", "Empty Instrument");
    ASSERT_TRUE(macro && instrument);
    const int macroSerial = macro->GetSerial(), instrumentSerial = instrument->GetSerial();
    int innerSerial = 0;
    auto structureOf = [&](int serial) -> TStructWnd* {
        TSModul* m = serial ? Top().FindBySerial(serial) : &Top();
        return m ? dynamic_cast<TStructWnd*>(m->StructureTitle()) : nullptr;
    };
    // In the structure of the module with the serial (0: the ensemble's), a
    // Constant inserted (the step to undo), then the Properties of the
    // selection, or of the window's own module with the spot left empty.
    auto insertThenShow = [&](int serial, bool ownModule) {
        TStructWnd* wnd = structureOf(serial);
        ASSERT_NE(wnd, nullptr);
        Click(*wnd, {40, 300});
        ASSERT_TRUE(Choose(QStringLiteral("&Insert"), kConstant));
        if (ownModule)
            Click(*wnd, {600, 400});
        ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdProperties));
    };
    struct TKind {
        const char* shown;
        std::function<void()> show;
    };
    const TKind kinds[] = {
        {"a module of the ensemble's structure", [&] { insertThenShow(0, false); }},
        {"the ensemble, from its structure", [&] { insertThenShow(0, true); }},
        {"a module of a macro's structure", [&] { insertThenShow(macroSerial, false); }},
        {"the macro, from its structure", [&] { insertThenShow(macroSerial, true); }},
        {"a module of an instrument's structure", [&] { insertThenShow(instrumentSerial, false); }},
        {"the instrument, from its structure", [&] { insertThenShow(instrumentSerial, true); }},
        {"a module of a macro inside the macro",
         [&] {
             TSModul* inner = InsertFromLibrary(*structureOf(macroSerial), {300, 200}, "Macros", "Empty Macro");
             ASSERT_NE(inner, nullptr);
             innerSerial = inner->GetSerial();
             insertThenShow(innerSerial, false);
         }},
        {"a control of the instrument's panel",
         [&] {
             TSModul* owner = Top().FindBySerial(instrumentSerial);
             ASSERT_NE(owner, nullptr);
             auto* panel = dynamic_cast<TPanelWnd*>(owner->PanelTitle(false));
             ASSERT_NE(panel, nullptr);
             if (app->Ensemble().IsPanelLocked()) {
                 ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanelLock));
             }
             Click(*panel, {20, 20});
             ASSERT_TRUE(Choose(QStringLiteral("&Insert"), kFader));
             ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdProperties));
         }},
    };
    for (const TKind& kind : kinds) {
        SCOPED_TRACE(kind.shown);
        ASSERT_NO_FATAL_FAILURE(kind.show());
        ASSERT_FALSE(app->GetModPrpWnd()->Pages().empty()) << "the Properties show nothing";
        const int dockWidth = Properties().width();
        for (const int command : {kCmdUndo, kCmdRedo}) {
            ASSERT_TRUE(Choose(QStringLiteral("&Edit"), command)) << command;
            EXPECT_TRUE(PropertiesShowOnlyLiveModules()) << "after " << (command == kCmdUndo ? "Undo" : "Redo");
            EXPECT_TRUE(Properties().isVisible());
            EXPECT_EQ(Properties().width(), dockWidth) << "the Properties window changed its width";
        }
    }
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-properties-after-undo"));
}

// An instrument put into the ensemble from the library shows on the
// ensemble panel in free room, like every insert, never on the instrument
// box there, and its title bar is wide enough for its whole name.
TEST_F(UserTest, AnInstrumentInsertedShowsOnTheEnsemblePanelInFreeRoomWithItsWholeName)
{
    ASSERT_NE(Panel(), nullptr) << "a new ensemble shows its panel";
    const auto boxes = [&] {
        std::vector<std::pair<std::string, TRect>> shown;
        for (TTView* v = Panel()->GetFirstChild(); v; v = static_cast<TTView*>(v->Next()))
            if (auto* ctrl = dynamic_cast<ICtrlView*>(v); ctrl && ctrl->GetModule() && v->IsVisible())
                shown.emplace_back(ctrl->GetModule()->mName.Std(), v->GetBounds());
        return shown;
    };
    const auto before = boxes();
    ASSERT_FALSE(before.empty()) << "the ensemble's own instrument";
    app->Frame().OnCommand(kCmdShowStructure);
    Pump();
    ASSERT_NE(Structure(), nullptr);
    Structure()->Window().Viewport()->window()->resize(700, 500);
    TSModul* instrument = InsertFromLibrary(*Structure(), {300, 240}, "Instruments", "Empty Instrument");
    ASSERT_NE(instrument, nullptr);
    auto* view = dynamic_cast<TTView*>(instrument->mpEnsPanelView);
    ASSERT_NE(view, nullptr);
    const TRect bar = view->GetBounds();
    EXPECT_GT(bar.Width(), 80) << "\"Empty Instrument\" is cut";
    for (const auto& [name, box] : before)
        EXPECT_FALSE(box.Intersects(bar)) << "on " << name;
    Pump();
    auto* area = qobject_cast<QAbstractScrollArea*>(Viewport(*Panel())->parentWidget());
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << "the bar stands at x " << bar.left;
    EXPECT_TRUE(SaveScreenshot(area->grab().toImage(), "user-instrument-on-ensemble-panel"));
}

// Ctrl+S saves exactly when File > Save Ensemble is enabled: nothing is
// written while there is no change, and a change is written at once.
TEST_F(UserTest, CtrlSSavesWhenSaveEnsembleIsEnabledAndOnlyThen)
{
    ASSERT_NO_FATAL_FAILURE(NewEnsembleWithItsStructure());
    const std::filesystem::path saved = folder / "saved.ens";
    dialogs.answers.push_back(saved.string());
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdSaveAs));
    ASSERT_TRUE(std::filesystem::remove(saved));
    const auto saveItemEnabled = [&] {
        QMenu* file = BarPopup(QStringLiteral("&File"));
        std::vector<QMenu*> path{file};
        QAction* item = FindItem(*file, kCmdSave, path);
        app->Frame().UpdateMenu(*file);
        return item && item->isEnabled();
    };
    // The frame's action for the key, as the key sequence finds it.
    QAction* ctrlS = nullptr;
    for (QAction* action : app->Frame().actions())
        if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+S")))
            ctrlS = action;
    ASSERT_NE(ctrlS, nullptr);
    struct TStep {
        const char* what;
        bool change;
    };
    for (const TStep step : {TStep{"just saved", false}, TStep{"a module inserted", true}}) {
        SCOPED_TRACE(step.what);
        if (step.change) {
            ASSERT_NE(InsertAt({30, 40}, kNotePitch), nullptr);
        }
        const size_t asked = dialogs.answers.size();
        EXPECT_EQ(saveItemEnabled(), step.change);
        ctrlS->trigger();
        Pump();
        EXPECT_EQ(std::filesystem::exists(saved), step.change);
        EXPECT_EQ(dialogs.answers.size(), asked) << "no Save As dialog";
        EXPECT_EQ(Title(), "Quorvel - saved.ens");
        EXPECT_FALSE(saveItemEnabled());
    }
}

// While Ctrl+U measures the CPU usage module by module the output is
// silent, and the status line says so instead of naming the driver.
TEST_F(UserTest, TheStatusLineSaysTheOutputIsSilentWhileTheCpuUsageIsMeasured)
{
    for (const bool measuring : {true, false}) {
        SCOPED_TRACE(measuring ? "measuring" : "measuring again off");
        app->Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
        PressKey(Qt::Key_U, Qt::ControlModifier);
        ASSERT_EQ(GetCurrentAudioInOut()->Runner().IsModuleCpuMeasuring(), measuring);
        const std::string status = app->StatusLine()->Text().Std();
        EXPECT_EQ(status.find("Measuring CPU usage: output silent") != std::string::npos, measuring) << status;
        EXPECT_EQ(status.find("No audio") != std::string::npos, !measuring) << status;
    }
}

// Return in a field of the tool box enters its value and does nothing else:
// the structure window stays the active one.
TEST_F(UserTest, ReturnInTheToolBoxVoicesFieldEntersItAndLeavesTheWindowsAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE(NewEnsembleWithItsStructure());
    app->Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
    QMdiSubWindow* active = app->Frame().MdiArea().activeSubWindow();
    ASSERT_EQ(active, StructureFrame());
    auto* voices = dynamic_cast<QLineEdit*>(FindControl(*app->ToolBox()->Box()->widget(), 3623));
    ASSERT_NE(voices, nullptr);
    ASSERT_TRUE(voices->isEnabled());
    QTest::mouseClick(voices, Qt::LeftButton);
    ASSERT_TRUE(voices->hasFocus());
    voices->selectAll();
    QTest::keyClicks(voices, "4");
    const int steps = app->Ensemble().Undo().StepCount();
    PressKey(Qt::Key_Return);
    EXPECT_EQ(app->Frame().MdiArea().activeSubWindow(), active) << "Return switched windows";
    EXPECT_EQ(Top().mpInstr->GetVoices(), 4);
    EXPECT_EQ(app->Ensemble().Undo().StepCount(), steps + 1);
    Viewport(*Structure())->setFocus(Qt::MouseFocusReason);
    Pump();
    EXPECT_EQ(app->Ensemble().Undo().StepCount(), steps + 1) << "leaving the field entered it again";
}

// Keypad 0 stops and runs the audio, as System > Stop Audio says, with
// NumLock on (0) or off (Insert), wherever the focus is; a field with the
// focus gets no character from it.
TEST_F(UserTest, KeypadZeroStopsAndRunsTheAudioWhereverTheFocusIs)
{
    ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdStructure));
    ASSERT_NE(Structure(), nullptr);
    ASSERT_NE(InsertAt({40, 40}, kConstant), nullptr);
    ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdProperties));
    auto* field = ControlOf<QLineEdit>(Properties(), kConstantValue);
    ASSERT_NE(field, nullptr);
    const QString value = field->text();
    struct TFocus {
        const char* name;
        QWidget* widget;
    };
    const TFocus focuses[] = {
        {"the main window", &app->Frame()},
        {"the structure", Viewport(*Structure())},
        {"a field of the Properties", field},
    };
    for (const TFocus& focus : focuses)
        for (const Qt::Key key : {Qt::Key_0, Qt::Key_Insert}) {
            SCOPED_TRACE(std::string(focus.name) + (key == Qt::Key_0 ? ", NumLock on" : ", NumLock off"));
            const bool stopped = app->Ensemble().IsAudioStopped();
            QTest::keyClick(focus.widget, key, Qt::KeypadModifier);
            Pump();
            EXPECT_NE(app->Ensemble().IsAudioStopped(), stopped);
            EXPECT_EQ(app->MenuItemText(kCmdStopAudio).Std(), stopped ? "Stop &Audio\tNum 0" : "Run &Audio\tNum 0");
        }
    EXPECT_EQ(field->text(), value) << "the key typed into the field";
}

// File > Save Ensemble As onto a file that exists, in Qt's own dialog: a
// question before the file is replaced, and "No" goes back to the dialog
// with the file kept.
TEST_F(UserTest, SaveAsOntoAFileThatExistsAsksAndNoKeepsTheFile)
{
    const std::filesystem::path taken = folder / "taken.ens";
    std::ofstream(taken) << "kept";
    DFileDialogs qtDialogs;
    IFileDialogs* scripted = SetFileDialogs(&qtDialogs);
    std::string question;
    bool backInTheDialog = false;
    // The user's hand in the dialogs that open one inside the other.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && question.empty()) {
            question = box->text().toStdString();
            EXPECT_TRUE(SaveScreenshot(box->grab().toImage(), "user-save-as-asks-before-replacing"));
            box->button(QMessageBox::No)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog->isVisible()) {
            if (question.empty()) {
                dialog->selectFile(QString::fromStdString(taken.string()));
                // As Save does; queued, as the question opens inside it.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            } else {
                backInTheDialog = true;
                dialog->reject();
            }
        }
    });
    user.start(10);
    const bool chosen = Choose(QStringLiteral("&File"), kCmdSaveAs);
    user.stop();
    SetFileDialogs(scripted);
    ASSERT_TRUE(chosen);
    EXPECT_NE(question.find("taken.ens already exists"), std::string::npos) << question;
    EXPECT_TRUE(backInTheDialog);
    std::ifstream in(taken);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "kept");
    EXPECT_EQ(Title(), "Quorvel - Untitled.ens");
}

// Esc closes the pop-up that holds the keyboard (the tool box's snapshot
// list, a context menu) and nothing else: the Properties window stays. With
// no pop-up open, Esc hides it, as Instrument > Hide Properties says.
TEST_F(UserTest, EscClosesTheOpenPopupAndNothingElse)
{
    ASSERT_NO_FATAL_FAILURE(NewEnsembleWithItsStructure());
    TScriptedDialogs windows;
    windows.run = [](QDialog& d) {
        dynamic_cast<QLineEdit*>(FindControl(d, 3620))->setText(QStringLiteral("1"));
        dynamic_cast<QLineEdit*>(FindControl(d, 3621))->setText(QStringLiteral("First"));
        dynamic_cast<QPushButton*>(FindControl(d, 3582))->click();
    };
    ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdStoreSnapshot));
    ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdInstrumentProperties));
    ASSERT_TRUE(Properties().isVisible());
    app->Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
    QComboBox& list = *dynamic_cast<QComboBox*>(FindControl(*app->ToolBox()->Box()->widget(), 3742));
    ASSERT_TRUE(list.isEnabled());
    const auto escOnThePopup = [&](const char* what) {
        SCOPED_TRACE(what);
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(SaveScreenshot(popup->grab().toImage(), std::string("user-esc-on-") + what));
        QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
        Pump();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(Properties().isVisible()) << "the Properties window stays";
    };
    list.showPopup();
    Pump();
    escOnThePopup("snapshot-list");
    QTest::mousePress(Viewport(*Structure()), Qt::RightButton, {}, QPoint(300, 300));
    QTest::mouseRelease(Viewport(*Structure()), Qt::RightButton, {}, QPoint(300, 300));
    Pump();
    escOnThePopup("context-menu");

    PressKey(Qt::Key_Escape);
    EXPECT_FALSE(Properties().isVisible()) << "Esc with no pop-up open hides the Properties window";
}

// Every menu of the main window, as it opens with windows, recent files and
// the Insert menu in it: no two items of a menu share their letter. Panel
// and Structure of the Instrument menu open the current instrument's windows
// with every window closed.
TEST_F(UserTest, EveryMenuOpensEachItemByALetterOfItsOwnAndInstrumentWindowsOpenWithNoneOpen)
{
    ASSERT_NO_FATAL_FAILURE(NewEnsembleWithItsStructure());
    dialogs.answers.push_back((folder / "recent.ens").string());
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdSaveAs));
    ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanel));
    std::function<void(QMenu&, const std::string&)> expectLettersOfTheirOwn = [&](QMenu& menu,
                                                                                  const std::string& where) {
        std::map<QChar, QString> taken;
        for (QAction* item : menu.actions()) {
            const QString text = item->text();
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            if (item->isSeparator() || at < 0 || at + 1 >= text.size())
                continue;
            const auto [other, fresh] = taken.emplace(text.at(at + 1).toLower(), text);
            EXPECT_TRUE(fresh) << where << ": " << text.toStdString() << " / " << other->second.toStdString();
            if (item->menu())
                expectLettersOfTheirOwn(*item->menu(), where + " > " + text.toStdString());
        }
    };
    std::map<QChar, QString> bar;
    for (QAction* popup : app->Frame().menuBar()->actions()) {
        if (!popup->menu() || !popup->isVisible())
            continue;
        app->Frame().menuBar()->setActiveAction(popup);
        Pump();
        expectLettersOfTheirOwn(*popup->menu(), popup->text().toStdString());
        popup->menu()->hide();
        const QString text = popup->text();
        EXPECT_TRUE(bar.emplace(text.at(text.indexOf(QLatin1Char('&')) + 1).toLower(), text).second)
            << text.toStdString();
    }
    EXPECT_EQ(bar.size(), 8u) << "the Insert menu was there too";

    ASSERT_TRUE(Choose(QStringLiteral("&Window"), kCmdCloseAllPanels));
    ASSERT_TRUE(Choose(QStringLiteral("&Window"), kCmdCloseAllStructures));
    ASSERT_TRUE(app->Frame().MdiArea().subWindowList().isEmpty());
    EXPECT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdPanel));
    EXPECT_NE(Panel(), nullptr);
    EXPECT_TRUE(Choose(QStringLiteral("&Window"), kCmdCloseAllPanels));
    EXPECT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdStructure));
    EXPECT_NE(Structure(), nullptr);
}

// A message stands whole in the status line at the main window's default
// width, the Undo hint giving way to it, and the line's tool tip tells it
// whole at the narrowest width.
TEST_F(UserTest, TheJackStoppedMessageReadsWholeAndTheUndoHintGivesWay)
{
    app->Ensemble().SetUndoEnabled(false);
    app->UpdateStatusLine();
    const QString message =
        QStringLiteral("The JACK server has stopped. Quorvel waits for it and plays again when it is back.");
    QStatusBar& line = *app->Frame().statusBar();
    for (const int width : {950, 744}) {
        SCOPED_TRACE(width);
        app->Frame().resize(width, 700);
        Pump();
        ASSERT_NE(app->StatusLine()->Text().Std().find(TStatusLine::kUndoOffText), std::string::npos);
        ShowNotice(MakeStr(message.toUtf8().constData()));
        Pump();
        EXPECT_EQ(app->StatusLine()->Text().Std().find("Undo is off"), std::string::npos) << "the hint gave way";
        EXPECT_EQ(line.toolTip(), message);
        // The room left of the lasting panes holds the message whole at the
        // default width.
        int room = line.contentsRect().width();
        for (QLabel* pane : line.findChildren<QLabel*>())
            if (pane->isVisible())
                room = std::min(room, pane->geometry().left());
        if (width == 950) {
            EXPECT_GE(room, line.fontMetrics().horizontalAdvance(message) + 8);
        }
        EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(),
                                   "user-jack-stopped-message-at-" + std::to_string(width)));
        line.clearMessage();
        Pump();
        EXPECT_NE(app->StatusLine()->Text().Std().find("Undo is off"), std::string::npos) << "the hint is back";
        EXPECT_TRUE(line.toolTip().isEmpty());
    }
}

constexpr int kCmdOpen = 1001;
constexpr int kAudioCombiner = 1780;
constexpr int kToolBoxSnapshots = 3742;
constexpr int kToolBoxVoices = 3623;
// The ADSR's inputs: gate, attack, decay, sustain, release.
constexpr int kAdsrSustain = 3;
// The snapshot dialog's number, label and Store.
constexpr int kSnapNumber = 3620;
constexpr int kSnapLabel = 3621;
constexpr int kSnapStore = 3582;

// Whether the instrument is one of the tree's (null, none shown, is).
bool ShowsAnInstrumentOf(TSModul& root, const TInstr* instr)
{
    if (!instr || (root.mpInstr && root.mpInstr->EngineInstr() == instr))
        return true;
    for (int i = 0; i < root.mNumChildren; ++i)
        if (root.GetChild(i)->mpInstr && ShowsAnInstrumentOf(*root.GetChild(i), instr))
            return true;
    return false;
}

// With a structure window and the tool box open, a file of several
// instruments opened, the events that follow handled before the tick, and
// opened again: whatever the tool box shows, and every refresh it had
// posted, reads the tree that is in, never one a later open takes apart.
TEST_F(UserTest, TheToolBoxReadsOnlyTheTreeThatIsInThroughTwoOpensInARow)
{
    ASSERT_NO_FATAL_FAILURE(NewEnsembleWithItsStructure());
    for (const TPoint spot : {TPoint{300, 40}, TPoint{300, 240}, TPoint{450, 240}})
        ASSERT_NE(InsertFromLibrary(*Structure(), spot, "Instruments", "Empty Instrument"), nullptr);
    const std::string path = (folder / "instruments.ens").string();
    dialogs.answers.push_back(path);
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdSaveAs));
    ASSERT_NE(Structure(), nullptr);
    TCtrlBox& box = *app->ToolBox();
    ASSERT_TRUE(box.Box()->isVisible()) << "the tool box is open";
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        dialogs.answers.push_back(path);
        app->Frame().OnCommand(kCmdOpen);
        box.RefreshAll();
        Pump(); // the posted refreshes, before the tick shows the new tree
        EXPECT_TRUE(ShowsAnInstrumentOf(Top(), box.GetInstrument())) << "the box holds the replaced tree's instrument";
    }
    scheduler.Tick();
    Pump();
    ASSERT_NE(Top().mpInstr, nullptr);
    EXPECT_EQ(box.GetInstrument(), Top().mpInstr->EngineInstr()) << "the tree that is in is shown";
    auto* voices = ControlOf<QLineEdit>(*box.Box()->widget(), kToolBoxVoices);
    ASSERT_NE(voices, nullptr);
    EXPECT_EQ(voices->text().toInt(), Top().mpInstr->EngineInstr()->GetVoices());
}

// ---------------------------------------------------------------- a patch's round trips

struct TRoundTripCase {
    int voices;
    bool envelope; // an ADSR between the Gate and the Sawtooth's A
};

void PrintTo(const TRoundTripCase& c, std::ostream* os)
{
    *os << c.voices << " voices" << (c.envelope ? " with an ADSR" : "");
}

// The README's first patch, built through the window at a number of voices,
// and a chord of a JACK MIDI client heard from it after everything that
// brings an ensemble in: its level stays that of the first hearing, and it
// ends when the keys are let go.
struct JackRoundTrip : JackUserTest, ::testing::WithParamInterface<TRoundTripCase> {
    ~JackRoundTrip() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // The README's steps: the note modules, the combiner between the
    // Sawtooth and Audio Out, the wires; the voices typed into the tool box.
    void BuildReadmePatch(const TRoundTripCase& c)
    {
        TNotePatch patch;
        ASSERT_NO_FATAL_FAILURE(InsertNotePatch(patch));
        auto [pitch, gate, saw] = patch;
        ASSERT_NE(StructureFrame(), nullptr);
        StructureFrame()->showMaximized();
        Pump();
        TSModul* out = AudioOut();
        ASSERT_NE(out, nullptr);
        Drag(OutPin(pitch, 0), InPin(saw, kSawPitch));
        if (c.envelope) {
            TSModul* adsr = InsertAt({112, 200}, kAdsr);
            ASSERT_NE(adsr, nullptr);
            Drag(OutPin(gate, 0), InPin(adsr, 0));
            Drag(OutPin(adsr, 0), InPin(saw, kSawAmplitude));
            ASSERT_TRUE(Feeds(gate, adsr, 0) && Feeds(adsr, saw, kSawAmplitude));
            // An open input is 0, and a sustain of 0 ends the sound with the
            // attack: a Constant of 1 holds it while the keys are down.
            TSModul* sustain = InsertAt({240, 160}, kConstant);
            ASSERT_NE(sustain, nullptr);
            ASSERT_NO_FATAL_FAILURE(TypeConstantValue("1"));
            Drag(OutPin(sustain, 0), InPin(adsr, kAdsrSustain));
            ASSERT_TRUE(Feeds(sustain, adsr, kAdsrSustain));
        } else {
            Drag(OutPin(gate, 0), InPin(saw, kSawAmplitude));
            ASSERT_TRUE(Feeds(gate, saw, kSawAmplitude));
        }
        TSModul* combiner = InsertAt({272, 240}, kAudioCombiner);
        ASSERT_NE(combiner, nullptr);
        Drag(OutPin(saw, 0), InPin(combiner, 0));
        Drag(OutPin(combiner, 0), InPin(out, kChannel1));
        Drag(OutPin(combiner, 0), InPin(out, kChannel2));
        EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-round-trip-patch"));
        ASSERT_TRUE(Feeds(pitch, saw, kSawPitch));
        ASSERT_TRUE(Feeds(saw, combiner, 0));
        ASSERT_TRUE(Feeds(combiner, out, kChannel1) && Feeds(combiner, out, kChannel2));

        auto* voices = ControlOf<QLineEdit>(*app->ToolBox()->Box()->widget(), kToolBoxVoices);
        ASSERT_NE(voices, nullptr);
        app->Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
        // Typed into the field as a user does once it has the keyboard.
        voices->setFocus(Qt::MouseFocusReason);
        voices->selectAll();
        QTest::keyClicks(voices, QString::number(c.voices));
        QTest::keyClick(voices, Qt::Key_Return);
        Pump();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Top().mpInstr->GetVoices() == c.voices; }, 3000))
            << "the tool box's Voices field took " << voices->text().toStdString();
    }

    // The value typed into the open Properties page of a Constant just
    // inserted, and entered with Tab.
    void TypeConstantValue(const char* value)
    {
        if (!ControlOf<QLineEdit>(Properties(), kConstantValue)) {
            ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdProperties));
        }
        auto* field = ControlOf<QLineEdit>(Properties(), kConstantValue);
        ASSERT_NE(field, nullptr);
        app->Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Frame()));
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClicks(field, QString::fromUtf8(value));
        QTest::keyClick(field, Qt::Key_Tab);
        Pump();
    }
    // C, E and G held from the peer for half a second: the RMS of out_1 over
    // the held part past the attack, in dB (-200 for silence). Let go, the
    // output must fall silent.
    double ChordLevel(TPeer& peer)
    {
        static constexpr uint8_t kChord[] = {60, 64, 67};
        size_t on = 0;
        for (const uint8_t note : kChord)
            on = peer.Play(0x90, note, 100, 0);
        const size_t from = on + TPeer::kRate / 4, to = from + TPeer::kRate / 2;
        EXPECT_TRUE(QTest::qWaitFor([&] { return peer.Frames() >= to; }, 8000)) << "the server stopped serving";
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += double(peer.Capture(0)[i]) * peer.Capture(0)[i];
        for (const uint8_t note : kChord)
            peer.Play(0x80, note, 0, 0);
        // A released envelope dies away rather than stopping at once.
        constexpr size_t kStretch = TPeer::kRate / 10;
        const bool quiet = QTest::qWaitFor(
            [&] {
                const size_t end = std::min(peer.Frames(), TPeer::kCapacity);
                return Loudest(peer, end - kStretch, end) < 1e-4f;
            },
            3000);
        EXPECT_TRUE(quiet) << "the chord sounds on after its release";
        const double rms = std::sqrt(sum / double(to - from));
        return rms > 0.0 ? 20.0 * std::log10(rms) : -200.0;
    }

    // The program itself started on the file, against the same server, in
    // folders of its own; false when it printed nothing.
    bool StartProgram(const std::filesystem::path& file)
    {
        const std::filesystem::path own = folder / "program";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
            std::filesystem::create_directories(own / name);
            env.insert(QString::fromUtf8(name), QString::fromStdString((own / name).string()));
        }
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QString::fromStdString(own.string()));
        program.start(QStringLiteral(QV_PROGRAM), {QString::fromStdString(file.string())});
        return program.waitForStarted(5000) && program.waitForReadyRead(20000);
    }

    QComboBox& SnapshotList()
    {
        return *ControlOf<QComboBox>(*app->ToolBox()->Box()->widget(), kToolBoxSnapshots);
    }
    std::string SnapshotEntries()
    {
        QStringList texts;
        for (int i = 0; i < SnapshotList().count(); ++i)
            texts << SnapshotList().itemText(i);
        return texts.join(QStringLiteral(", ")).toStdString();
    }
    // Instrument > Store Snapshot, the number and label typed, Store.
    void StoreSnapshot(const char* number, const char* label)
    {
        TScriptedDialogs windows;
        windows.run = [&](QDialog& d) {
            InDialog<QLineEdit>(d, kSnapNumber).setText(QString::fromUtf8(number));
            InDialog<QLineEdit>(d, kSnapLabel).setText(QString::fromUtf8(label));
            InDialog<QPushButton>(d, kSnapStore).click();
        };
        ASSERT_TRUE(Choose(QStringLiteral("I&nstrument"), kCmdStoreSnapshot));
    }
    // The entry chosen in the tool box's list with the keyboard, as a user
    // steps through it.
    void ChooseSnapshot(int entry)
    {
        QComboBox& list = SnapshotList();
        list.setFocus(Qt::MouseFocusReason);
        Pump();
        while (list.currentIndex() != entry) {
            const int was = list.currentIndex();
            QTest::keyClick(&list, list.currentIndex() < entry ? Qt::Key_Down : Qt::Key_Up);
            Pump();
            ASSERT_NE(list.currentIndex(), was) << "the list does not move";
        }
    }

    QProcess program;
};

TEST_P(JackRoundTrip, TheReadmePatchSoundsAlikeAfterEveryWayAnEnsembleComesIn)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    ASSERT_TRUE(server->Ready());
    ASSERT_STREQ(CurrentDriverName(), "JACK");
    ASSERT_NO_FATAL_FAILURE(BuildReadmePatch(GetParam()));
    auto peer = std::make_unique<TPeer>();
    ASSERT_TRUE(peer->IsOpen());
    const auto wire = [&] {
        return jack_connect(peer->Handle(), "peer:midi_out", "Quorvel:midi_in") == 0 &&
               peer->ConnectFrom("Quorvel:out_1", 0);
    };
    ASSERT_TRUE(wire());
    const double first = ChordLevel(*peer);
    ASSERT_GT(first, -30.0) << "the patch is silent before the save";
    const auto expectAsFirst = [&](const char* step) {
        const double level = ChordLevel(*peer);
        EXPECT_NEAR(level, first, 0.5) << "after " << step;
    };

    const std::filesystem::path file = folder / "readme.ens";
    dialogs.answers.push_back(file.string());
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdSaveAs));
    expectAsFirst("Save As");

    dialogs.answers.push_back(file.string());
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdOpen));
    Pump();
    expectAsFirst("File > Open");

    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdFirstRecentFile));
    Pump();
    expectAsFirst("the recent entry");

    ASSERT_NE(InsertAt({400, 300}, kConstant), nullptr);
    expectAsFirst("an insert");
    ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdUndo));
    Pump();
    expectAsFirst("Undo of the insert");
    ASSERT_TRUE(Choose(QStringLiteral("&Edit"), kCmdRedo));
    Pump();
    expectAsFirst("Redo of the insert");

    messages.answers = {TButton::No}; // the Constant is not saved
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdNew));
    dialogs.answers.push_back(file.string());
    ASSERT_TRUE(Choose(QStringLiteral("&File"), kCmdOpen));
    Pump();
    expectAsFirst("New Ensemble, then Open");

    // Two snapshots stored: the list shows each once the engine has stored
    // it, and each recalled from it sounds as before.
    StoreSnapshot("1", "Snap 1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return SnapshotEntries() == "1 - Snap 1" && SnapshotList().isEnabled(); }, 3000))
        << SnapshotEntries() << (SnapshotList().isEnabled() ? "" : " (grey)");
    StoreSnapshot("2", "Snap 2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return SnapshotEntries() == "1 - Snap 1, 2 - Snap 2"; }, 3000))
        << SnapshotEntries();
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-round-trip-snapshots"));
    for (const int entry : {0, 1}) {
        ASSERT_NO_FATAL_FAILURE(ChooseSnapshot(entry));
        expectAsFirst(entry == 0 ? "Snap 1 recalled" : "Snap 2 recalled");
    }

    // The program itself started on the file, alone on the server.
    peer.reset();
    app.reset();
    peer = std::make_unique<TPeer>();
    ASSERT_TRUE(peer->IsOpen());
    ASSERT_TRUE(StartProgram(file));
    ASSERT_TRUE(WaitFor([&] { return jack_port_by_name(peer->Handle(), "Quorvel:midi_in") != nullptr; },
                        std::chrono::seconds(20)));
    ASSERT_TRUE(wire());
    // Its audio may start a moment after its ports are there.
    double started = -200.0;
    for (int attempt = 0; attempt < 3 && started < first - 0.5; ++attempt)
        started = ChordLevel(*peer);
    EXPECT_NEAR(started, first, 0.5) << "after a fresh start on the file";
}

INSTANTIATE_TEST_SUITE_P(Voices, JackRoundTrip,
                         ::testing::Values(TRoundTripCase{1, false}, TRoundTripCase{2, true}, TRoundTripCase{8, false},
                                           TRoundTripCase{8, true}),
                         [](const ::testing::TestParamInfo<TRoundTripCase>& info) {
                             return "Voices" + std::to_string(info.param.voices) + (info.param.envelope ? "Adsr" : "");
                         });

} // namespace
} // namespace qv::test
