#include "base/messagerecorder.h"
#include "base/shortagemessage.h"
#include "frame/color.h"
#include "frame/drawcontext.h"
#include "frame/framewnd.h"
#include "frame/menu.h"
#include "frame/scrolling.h"
#include "mainframefixture.h"
#include "screenshot.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QScrollBar>

#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

// A coloured box that records what reaches it.
class TBox : public TTView {
public:
    TBox(IView* parent, TRect r, TColorRef colour) : TTView(parent, 0), mColour(colour) { SetRect(r); }

    void Paint(IDrawContext& dc, TRect clip) override
    {
        const TRect r = GetBounds();
        dc.FillRect({0, 0, r.Width(), r.Height()}, mColour);
        TTView::Paint(dc, clip);
    }
    void OnLButtonDown(int32_t x, int32_t y) override
    {
        log.push_back({'D', x, y});
        if (dropPress)
            DropEdit(kPressDropped);
    }
    void OnLButtonUp(int32_t x, int32_t y) override
    {
        log.push_back({'U', x, y});
        if (keepOnce) {
            keepOnce = false;
            KeepMouseCapture();
        }
    }
    void OnMouseMove(int32_t x, int32_t y) override { log.push_back({'M', x, y}); }
    void OnRButtonDown(int32_t x, int32_t y) override { log.push_back({'R', x, y}); }
    void OnPostedMessage(int code) override { posted.push_back(code); }
    void OnCaptureLost() override { log.push_back({'L', 0, 0}); }

    struct TEvent {
        char kind;
        int32_t x;
        int32_t y;
    };
    std::vector<TEvent> log;
    std::vector<int> posted;
    bool keepOnce = false;
    // The press drops itself, as an edit whose undo step was not written does.
    bool dropPress = false;
    static inline const TStr kPressDropped = MakeStr("The press was not made.");

private:
    DColor mColour;
};

// An editor window whose content is as large as the test says.
class TTestWnd : public TWnd {
public:
    TRect GetContentRect() override { return content; }
    void OnKey(int keyCode) override { keys.push_back(keyCode); }
    void OnDropFiles(const TDropInfo& drop) override { drops.push_back(drop); }

    TRect content;
    std::vector<int> keys;
    std::vector<TDropInfo> drops;
};

// Counts the viewport's paints and remembers their rectangles.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent*>(e)->rect());
        return false;
    }
    std::vector<QRect> rects;
};

struct EditorWindowTest : TMainFrameTest {
    EditorWindowTest()
    {
        wnd = new TTestWnd;
        wnd->SetPlacement(0, {10, 10}, {0, 0, 420, 320});
        EXPECT_EQ(wnd->Create(), 1);
        wnd->SetTitle(MakeStr("Structure"));
        wnd->BringToTop();
        Pump();
    }
    ~EditorWindowTest() override { delete wnd; }

    DWnd& Window() const { return wnd->Window(); }
    QWidget& Viewport() const { return *Window().Viewport(); }

    TTestWnd* wnd;
};

} // namespace

TEST(ScrollArithmetic, ContentBeyondTheClientNeedsBothBarsWithThePageBesideTheOtherBar)
{
    const TScrollBars bars = ComputeScrollBars({0, 0, 400, 300}, false, false, {0, 0, 1000, 800}, {16, 16});
    ASSERT_TRUE(bars.horizontal && bars.vertical);
    EXPECT_EQ(bars.h.maximum, 249);
    EXPECT_EQ(bars.v.maximum, 199);
    EXPECT_EQ(bars.h.page, (400 - 16) / 4);
    EXPECT_EQ(bars.v.page, (300 - 16) / 4);
    EXPECT_EQ(bars.h.position, 0);
    EXPECT_EQ(bars.v.position, 0);

    // Only taller: the vertical bar's width then makes the horizontal one needed.
    const TScrollBars squeezed = ComputeScrollBars({0, 0, 400, 300}, false, false, {0, 0, 390, 800}, {16, 16});
    EXPECT_TRUE(squeezed.vertical);
    EXPECT_TRUE(squeezed.horizontal);
    // Content that fits needs none, whatever was shown before.
    const TScrollBars none = ComputeScrollBars({0, 0, 384, 284}, true, true, {0, 0, 390, 290}, {16, 16});
    EXPECT_FALSE(none.horizontal || none.vertical);
}

TEST(ScrollArithmetic, LinesAreFourUnitsAndPagesNineTenthsOfTheClient)
{
    EXPECT_EQ(RequestedScrollPosition(TScrollCode::PageDown, 0, 300, 0), 67);
    EXPECT_EQ(RequestedScrollPosition(TScrollCode::PageUp, 67, 300, 0), 0);
    EXPECT_EQ(RequestedScrollPosition(TScrollCode::LineDown, 10, 300, 0), 14);
    EXPECT_EQ(RequestedScrollPosition(TScrollCode::Thumb, 10, 300, 33), 33);
    EXPECT_EQ(RequestedScrollPosition(TScrollCode::Bottom, 10, 300, 33), 10);
    EXPECT_EQ(LargestVerticalPosition({0, 0, 1000, 800}, {0, 0, 384, 284}), 129);
    EXPECT_EQ(LargestHorizontalPosition({0, 0, 1000, 800}, {0, 0, 385, 284}), 250 - 96);
}

TEST_F(EditorWindowTest, InvalidationsInsideTheLockRepaintTheirUnionOnceWhenTheOutermostLockEnds)
{
    TPaintCounter paints(Viewport());
    DWnd::BeginUpdate();
    DWnd::BeginUpdate();
    wnd->InvalidateRect({10, 10, 20, 20});
    wnd->InvalidateRect({50, 40, 60, 70});
    DWnd::EndUpdate();
    EXPECT_TRUE(paints.rects.empty());
    DWnd::EndUpdate();
    ASSERT_EQ(paints.rects.size(), 1u);
    EXPECT_EQ(paints.rects[0], QRect(10, 10, 50, 60));
    EXPECT_TRUE(Window().GetDirtyRect().IsEmpty());

    // Outside any lock each invalidation redraws at once.
    wnd->InvalidateRect({0, 0, 5, 5});
    EXPECT_EQ(paints.rects.size(), 2u);
}

// A window that another window's redraw paints early, for some other area
// it had pending, still shows all it had invalidated (the deselected boxes
// of a structure after a click that starts a band).
TEST_F(EditorWindowTest, AnInvalidationPaintedEarlyForAnotherAreaStillReachesTheScreen)
{
    TTestWnd later;
    later.SetPlacement(0, {200, 150}, {0, 0, 300, 200});
    ASSERT_EQ(later.Create(), 1);
    Pump();
    TPaintCounter paints(*later.Window().Viewport());
    DWnd::BeginUpdate();
    later.InvalidateRect({100, 100, 140, 120});
    later.AddLineLink({5, 5}, {9, 5});
    wnd->InvalidateRect({10, 10, 20, 20});
    DWnd::EndUpdate();
    Pump();
    QRegion shown;
    for (const QRect& r : paints.rects)
        shown += r;
    EXPECT_TRUE(shown.contains(QRect(100, 100, 40, 20)));
}

TEST_F(EditorWindowTest, ContentBeyondTheWindowShowsBothBarsAndPageDownMovesNineTenths)
{
    wnd->content = {0, 0, 1000, 800};
    Window().UpdateScrollBars();
    Pump();
    const TScrollBars& bars = Window().ScrollBars();
    ASSERT_TRUE(bars.horizontal && bars.vertical);
    EXPECT_EQ(bars.h.maximum, 249);
    EXPECT_EQ(bars.v.maximum, 199);
    QScrollBar& vertical = *static_cast<QAbstractScrollArea*>(Window().Widget())->verticalScrollBar();
    EXPECT_TRUE(vertical.isVisible());
    EXPECT_EQ(vertical.pageStep(), Viewport().height() / 4);

    const int height = Viewport().height();
    vertical.triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(Window().GetScrollOrigin().y, int(height * 0.225) * 4);
    EXPECT_EQ(vertical.value(), int(height * 0.225));

    // At the bottom a line down changes nothing.
    Window().Scroll(true, TScrollCode::Thumb, 10000);
    const TPoint bottom = Window().GetScrollOrigin();
    EXPECT_EQ(bottom.y, (800 - height) / 4 * 4);
    Window().Scroll(true, TScrollCode::LineDown);
    EXPECT_EQ(Window().GetScrollOrigin().y, bottom.y);
}

TEST_F(EditorWindowTest, KeptCaptureDeliversMovesInTheViewsCoordinatesUntilTheNextRelease)
{
    auto* box = new TBox(wnd, {100, 50, 140, 90}, MakeColorRef(200, 40, 40));
    box->keepOnce = true;
    QTest::mousePress(&Viewport(), Qt::LeftButton, {}, QPoint(110, 60));
    QTest::mouseRelease(&Viewport(), Qt::LeftButton, {}, QPoint(110, 60));
    QTest::mouseMove(&Viewport(), QPoint(300, 250));
    QTest::mousePress(&Viewport(), Qt::LeftButton, {}, QPoint(310, 260));
    QTest::mouseRelease(&Viewport(), Qt::LeftButton, {}, QPoint(310, 260));
    QTest::mouseMove(&Viewport(), QPoint(320, 270));
    ASSERT_EQ(box->log.size(), 5u);
    const std::vector<std::tuple<char, int, int>> expected{
        {'D', 10, 10}, {'U', 10, 10}, {'M', 200, 200}, {'D', 210, 210}, {'U', 210, 210}};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::make_tuple(box->log[i].kind, box->log[i].x, box->log[i].y), expected[i]) << i;
    EXPECT_EQ(Window().CapturedView(), nullptr);
}

// A press that did not go through starts no drag: the view hears the mouse
// lost, and the moves and the release that follow do not reach it as its
// drag's; the user is told once.
TEST_F(EditorWindowTest, APressDroppedWholeStartsNoDrag)
{
    auto* box = new TBox(wnd, {100, 50, 140, 90}, MakeColorRef(200, 40, 40));
    box->dropPress = true;
    TMessageRecorder messages;
    QTest::mousePress(&Viewport(), Qt::LeftButton, {}, QPoint(110, 60));
    QTest::mouseMove(&Viewport(), QPoint(300, 250));
    QTest::mouseRelease(&Viewport(), Qt::LeftButton, {}, QPoint(300, 250));
    ASSERT_EQ(box->log.size(), 2u);
    EXPECT_EQ(box->log[0].kind, 'D');
    EXPECT_EQ(box->log[1].kind, 'L');
    EXPECT_EQ(Window().CapturedView(), nullptr);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"The press was not made."});
}

TEST_F(EditorWindowTest, HeldNoteKeysDoNotRepeatAndControlReportsItsHeldState)
{
    QWidget& widget = *Window().Widget();
    const auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool repeat) {
        QKeyEvent e(type, key, modifiers, QString(), repeat);
        QApplication::sendEvent(&widget, &e);
    };
    send(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, false);
    send(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, true);
    send(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, false);
    using K = std::tuple<int, int, int>;
    // Q is scan code 0x10; the release reports Shift and Control up as well.
    EXPECT_EQ(host.keys, (std::vector<K>{{0, 0x10, 1}, {1, 0x10, 0}, {2, 0x10, 0}, {0, 0x10, 0}}));
    EXPECT_EQ(wnd->keys, (std::vector<int>{'Q', 'Q'}));

    host.keys.clear();
    send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, false);
    send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, false);
    EXPECT_EQ(host.keys, (std::vector<K>{{2, 0x1D, 1}, {2, 0x1D, 1}, {0, 0x1D, 1},
                                         {2, 0x1D, 0}, {1, 0x1D, 0}, {2, 0x1D, 0}, {0, 0x1D, 0}}));
    send(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier, false);
    EXPECT_EQ(wnd->keys.back(), kKeyHome);
}

TEST_F(EditorWindowTest, ThreeDroppedFilesArriveInOneCallInTheirOrder)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a.wav"), QUrl::fromLocalFile("/tmp/b.aif"),
                  QUrl::fromLocalFile("/tmp/c.ens")});
    // As the desktop delivers it: the drag enters, then drops.
    QDragEnterEvent enter(QPoint(30, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Viewport(), &enter);
    QDropEvent drop(QPointF(30, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Viewport(), &drop);
    ASSERT_EQ(wnd->drops.size(), 1u);
    const TDropInfo& got = wnd->drops[0];
    ASSERT_EQ(got.files.size(), 3u);
    EXPECT_STREQ(got.files[0].CStr(), "/tmp/a.wav");
    EXPECT_STREQ(got.files[1].CStr(), "/tmp/b.aif");
    EXPECT_STREQ(got.files[2].CStr(), "/tmp/c.ens");
}

TEST_F(EditorWindowTest, AMessageForAViewDeletedBeforeItArrivesIsDropped)
{
    auto* kept = new TBox(wnd, {0, 0, 10, 10}, 0);
    auto* gone = new TBox(wnd, {20, 0, 30, 10}, 0);
    kept->PostMessage(7);
    gone->PostMessage(8);
    delete gone;
    Pump();
    EXPECT_EQ(kept->posted, std::vector<int>{7});
}

TEST_F(EditorWindowTest, CommandsGoByRangeAndTheApplicationsRunOnce)
{
    int windowRuns = 0;
    wnd->AddCommand(3003, [&] { ++windowRuns; });
    // 1200 chosen in a structure window reaches the application, once.
    EXPECT_TRUE(Window().OnCommand(1200));
    EXPECT_EQ(host.app.ran, std::vector<int>{1200});
    EXPECT_TRUE(Window().OnCommand(kCmdAbout));
    EXPECT_EQ(host.abouts, 1);
    // The main menu's editor commands go to the active editor window.
    frame->OnCommand(3003);
    EXPECT_EQ(windowRuns, 1);
    EXPECT_FALSE(Window().OnCommand(57000));
}

TEST_F(EditorWindowTest, AContextCommandGoesToTheRightClickedViewWhateverHasTheFocusNow)
{
    auto* box = new TBox(wnd, {100, 50, 140, 90}, 0);
    int runs = 0;
    box->AddCommand(4000, [&] { ++runs; });
    QTest::mousePress(&Viewport(), Qt::RightButton, {}, QPoint(110, 60));
    EXPECT_EQ(box->log.at(0).kind, 'R');

    auto* other = new TTestWnd;
    ASSERT_EQ(other->Create(), 1);
    other->Window().Widget()->setFocus();
    EXPECT_TRUE(other->Window().OnCommand(4000));
    EXPECT_EQ(runs, 1);
    delete other;

    // The context menu shows what the view answers.
    DMenu menu(7800); // "Wire": 4000 "&Delete"
    box->AddCommand(4000, [] {}, [] { return 0; });
    Window().UpdateContextMenu(*menu.GetPopup());
    EXPECT_FALSE(menu.GetPopup()->actions().at(0)->isEnabled());
}

TEST_F(EditorWindowTest, MenusGreyWhatNobodyCanRun)
{
    QMenu popup;
    for (int id : {1000, 1001, 1500, 3003, 3500, 3600, 8000, 57650})
        popup.addAction(QString::number(id))->setData(id);
    wnd->AddCommand(3003, [] {});
    frame->UpdateMenu(popup);
    const auto enabled = [&](int i) { return popup.actions().at(i)->isEnabled(); };
    EXPECT_TRUE(enabled(0));  // the application runs it
    EXPECT_FALSE(enabled(1)); // the application says no
    EXPECT_FALSE(enabled(2)); // the editor window does not know it
    EXPECT_TRUE(enabled(3));  // the editor window runs it
    EXPECT_TRUE(enabled(4));  // asked of the application
    EXPECT_FALSE(enabled(5));
    EXPECT_TRUE(enabled(6)); // library menus are never grey
    EXPECT_TRUE(enabled(7));

    delete wnd;
    wnd = nullptr;
    Pump();
    frame->UpdateMenu(popup);
    EXPECT_FALSE(enabled(3)); // no editor window
    EXPECT_TRUE(enabled(6));
}

TEST_F(EditorWindowTest, ThePlacementSetBeforeTheWindowIsItsOuterRectangle)
{
    auto* late = new TTestWnd;
    late->SetPlacement(0, {20, 30}, {0, 0, 400, 300});
    ASSERT_EQ(late->Create(), 1);
    const QRect outer = late->Frame().Window()->geometry();
    EXPECT_EQ(outer, QRect(20, 30, 412, 331)); // (20, 30, 432, 361)

    late->Frame().SetSize({300, 200});
    late->Frame().Window()->close(); // the user closes it: the window's editor goes
    Pump();
    // late is deleted now; the test only checks that nothing crashed and no
    // window is left.
    EXPECT_EQ(frame->MdiArea().subWindowList().size(), 1);
}

TEST_F(EditorWindowTest, AClosedWindowReportsThePlacementItHadAndDeletingItsEditorClosesIt)
{
    struct TTracked : TTestWnd {
        explicit TTracked(bool& gone) : mGone(gone) {}
        ~TTracked() override { mGone = true; }
        bool& mGone;
    };
    bool gone = false;
    auto* tracked = new TTracked(gone);
    tracked->SetPlacement(0, {5, 6}, {0, 0, 200, 100});
    ASSERT_EQ(tracked->Create(), 1);
    tracked->Frame().SetPosition({40, 50});
    int state = -1;
    TPoint position;
    TRect view;
    tracked->GetPlacement(&state, &position, &view);
    EXPECT_EQ(state, DFrameWnd::kShowNormal);
    EXPECT_TRUE(position.Equal({40, 50}));
    EXPECT_EQ(view.Width(), 200);

    delete tracked; // from code: the window closes, the editor is not deleted twice
    EXPECT_TRUE(gone);
    Pump();
    EXPECT_EQ(frame->MdiArea().subWindowList().size(), 1);
}

// A window that comes while the active one is maximised comes maximised
// whole (filling the area), whatever its stored size; placing a maximised
// window changes only the normal place it comes back to, and its state and
// normal place are what it reports, so that it reopens as it was.
TEST_F(EditorWindowTest, AMaximisedWindowKeepsItsStateAndItsNormalPlace)
{
    QMdiSubWindow* first = wnd->Frame().Window();
    first->showMaximized();
    Pump();
    TTestWnd child;
    child.SetPlacement(0, {30, 40}, {0, 0, 460, 330});
    ASSERT_EQ(child.Create(), 1);
    Pump();
    QMdiSubWindow* opened = child.Frame().Window();
    EXPECT_TRUE(opened->isMaximized());
    EXPECT_EQ(opened->size(), frame->MdiArea().viewport()->size()) << "maximised, yet not filling the area";
    child.Frame().SetPosition({70, 80});
    child.Frame().SetSize({200, 100});
    Pump();
    EXPECT_TRUE(opened->isMaximized());
    EXPECT_EQ(opened->size(), frame->MdiArea().viewport()->size());
    int state = 0;
    TPoint position;
    TRect view;
    child.GetPlacement(&state, &position, &view);
    EXPECT_EQ(state, DFrameWnd::kShowMaximized);
    EXPECT_TRUE(position.Equal({70, 80}));
    EXPECT_EQ(view.Width(), 200);

    // Made again from what it reported, it is maximised again; put back to
    // normal, it takes its normal place.
    TTestWnd again;
    again.SetPlacement(state, position, view);
    first->showNormal();
    child.CloseWindow();
    Pump();
    ASSERT_EQ(again.Create(), 1);
    Pump();
    EXPECT_TRUE(again.Frame().Window()->isMaximized());
    again.SetPlacement(DFrameWnd::kShowNormal, position, view);
    Pump();
    EXPECT_FALSE(again.Frame().Window()->isMaximized());
    EXPECT_EQ(again.Frame().Window()->pos(), QPoint(70, 80));
    EXPECT_EQ(again.Frame().GetSize().x, 200);
}

TEST_F(EditorWindowTest, AMainFrameWithAnEditorWindowLooksRight)
{
    wnd->SetBackgroundColor(DColor(MakeColorRef(40, 44, 52)));
    new TBox(wnd, {20, 20, 120, 80}, MakeColorRef(90, 140, 200));
    new TBox(wnd, {160, 60, 260, 140}, MakeColorRef(220, 170, 60));
    wnd->AddLineLink({70, 50}, {210, 100});
    wnd->content = {0, 0, 900, 700};
    wnd->InvalidateAll();
    Window().UpdateScrollBars();
    Pump();
    const QImage picture = frame->grab().toImage();
    EXPECT_TRUE(SaveScreenshot(picture, "frame-main-window"));
}

namespace {

// What the structure editor would put into the Insert popup.
void FillTwoInserts(IMenu& popup)
{
    popup.InsertItem(kMenuAppend, 2000, MakeStr("Sawtooth"), 0);
    popup.InsertItem(kMenuAppend, 2080, MakeStr("Sine"), 0);
}

} // namespace

TEST_F(EditorWindowTest, TheInsertPopupHoldsTheFillersItemsAndShowsWhileAnEditorIsActive)
{
    SetInsertMenuFiller(FillTwoInserts);
    QMenu* insert = nullptr;
    for (QAction* action : frame->menuBar()->actions())
        if (action->menu() && action->menu()->title() == QLatin1String(kInsertMenuTitle))
            insert = action->menu();
    ASSERT_NE(insert, nullptr);
    ASSERT_EQ(insert->actions().size(), 2);
    wnd->AddCommand(2080, [] {});
    frame->UpdateMenu(*insert);
    EXPECT_FALSE(insert->actions().at(0)->isEnabled()); // the editor does not insert it
    EXPECT_TRUE(insert->actions().at(1)->isEnabled());

    EXPECT_TRUE(insert->menuAction()->isVisible());
    delete wnd;
    wnd = nullptr;
    Pump();
    EXPECT_FALSE(insert->menuAction()->isVisible());
    SetInsertMenuFiller(nullptr);
}
