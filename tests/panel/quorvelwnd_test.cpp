/*
 * Checks how a TQuorvelWnd selects and drags its views, records undo steps and draws its rubber
 * band. Presses and releases are sent as Qt events to the viewport, while moves go straight to the
 * window's OnMouseMove. The boxes keep a plain selection flag that the tests set and read
 * directly, and they find each other through one vector owned by the fixture. Undo is checked by
 * comparing the step count before and after a drag.
 */
#include "frame/drawcontext.h"
#include "frame/mainframefixture.h"
#include "model/ensemblefixture.h"
#include "panel/quorvelwnd.h"

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// A kind of edit that the undo history records (inserting a module).
constexpr int kUndoableKind = 13;

// A box whose selection lives in a list that all boxes share, as a module's
// selection lives in the model.
class TBoxView : public TQuorvelView {
public:
    TBoxView(TQuorvelWnd& wnd, TEnsemble* ensemble, std::vector<TBoxView*>& all, TRect r, int kind)
        : TQuorvelView(&wnd, 0, ensemble), mAll(all), mKind(kind)
    {
        SetRect(r);
        all.push_back(this);
    }
    int GetSelected() override { return selected; }
    int IsMarked() override { return selected; }
    // An exclusive call first clears every box, this one included, so SetSelected(1, 1) leaves
    // this box alone selected and SetSelected(0, 1) leaves none.
    void SetSelected(int select, int exclusive) override
    {
        if (exclusive)
            for (TBoxView* box : mAll)
                box->selected = 0;
        selected = select;
    }
    void SetPosition(int32_t x, int32_t y) override { MoveTo({x, y}); }
    int GetViewKind() override { return mKind; }

    int selected = 0;

private:
    // A reference to the fixture's vector, which must outlive the boxes' use of it.
    std::vector<TBoxView*>& mAll;
    // Decides whether a drag is recorded: boxes of kUndoableKind add an undo step, those of
    // kNoUndoKind add none.
    int mKind;
};

struct QuorvelWndTest : TMainFrameTest {
    QuorvelWndTest()
    {
        // The drag tests count undo steps, so recording is on before the window and its boxes
        // exist.
        fixture.ensemble->SetUndoEnabled(true);
        wnd = new TQuorvelWnd;
        wnd->SetPlacement(0, {0, 0}, {0, 0, 500, 400});
        EXPECT_EQ(wnd->Create(), 1);
        Pump();
    }
    // Runs before the members are destroyed, so the ensemble and the box list still exist while
    // the window goes.
    ~QuorvelWndTest() override { delete wnd; }

    TBoxView* Box(TRect r, int kind = TQuorvelView::kNoUndoKind)
    {
        return new TBoxView(*wnd, fixture.ensemble.get(), boxes, r, kind);
    }
    QWidget* Viewport() const { return wnd->Window().Viewport(); }
    void Press(QPoint p) { QTest::mousePress(Viewport(), Qt::LeftButton, {}, p); }
    void Release(QPoint p) { QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, p); }
    void Drag(QPoint to) { wnd->Window().OnMouseMove({to.x(), to.y()}); }
    int StepCount() { return fixture.ensemble->Undo().StepCount(); }

    // Undo snapshots go beside the test's settings.
    struct TUndoFolder {
        // XDG_CONFIG_HOME must already be set, since its value is handed on unchecked. The member
        // stands before the ensemble's fixture, so the variable is set before the ensemble is
        // built and unset after it is gone.
        TUndoFolder() { ::setenv("XDG_STATE_HOME", std::getenv("XDG_CONFIG_HOME"), 1); }
        ~TUndoFolder() { ::unsetenv("XDG_STATE_HOME"); }
    } undoFolder;
    TEnsembleFixture fixture;
    TQuorvelWnd* wnd;
    std::vector<TBoxView*> boxes;
};

} // namespace

TEST(QuorvelWndGrid, SnapsToTheNearestMultipleOfFourWithHalvesUp)
{
    TQuorvelWnd wnd;
    // Halves go towards positive infinity, not away from zero: 2 becomes 4, but -2 becomes 0 and
    // -6 becomes -4. Truncating division would fail below zero, as (-3 + 2) / 4 * 4 gives 0
    // instead of -4.
    const std::pair<int, int> cases[] = {{1, 0}, {2, 4}, {5, 4}, {6, 8}, {-1, 0}, {-2, 0}, {-3, -4}, {-6, -4}};
    for (auto [v, snapped] : cases) {
        EXPECT_EQ(wnd.SnapToGrid({v, 0}).x, snapped) << v;
        EXPECT_EQ(wnd.SnapToGrid({0, v}).y, snapped) << v;
    }
}

TEST_F(QuorvelWndTest, ContentIsTheViewsGrownByTheGrid)
{
    EXPECT_TRUE(wnd->GetContentRect().IsEmpty());
    Box({10, 10, 50, 40});
    Box({70, 30, 110, 60});
    // The union of both boxes is {10, 10, 110, 60}; one grid step of 4 is added on each side.
    EXPECT_TRUE(wnd->GetContentRect().Equal({6, 6, 114, 64}));
}

TEST_F(QuorvelWndTest, PressingOneOfThreeSelectedAndReleasingLeavesItAloneSelected)
{
    TBoxView* a = Box({10, 10, 50, 40});
    TBoxView* b = Box({100, 10, 140, 40});
    TBoxView* c = Box({200, 10, 240, 40});
    for (TBoxView* box : {a, b, c})
        box->selected = 1;
    Press({20, 20});
    EXPECT_EQ(a->selected + b->selected + c->selected, 3) << "a press keeps the others for a common move";
    Release({20, 20});
    EXPECT_EQ(a->selected, 1);
    EXPECT_EQ(b->selected + c->selected, 0);
}

TEST_F(QuorvelWndTest, DraggingOneOfThreeSelectedMovesAllOnTheGridWithOneUndoStep)
{
    TBoxView* a = Box({8, 8, 48, 40}, kUndoableKind);
    TBoxView* b = Box({100, 8, 140, 40}, kUndoableKind);
    TBoxView* c = Box({200, 20, 240, 52}, kUndoableKind);
    for (TBoxView* box : {a, b, c})
        box->selected = 1;
    const int before = StepCount();
    Press({20, 20});
    // The press grabbed the first box 12 pixels in from its left and top. This move of (7, 1)
    // rounds to (8, 0) and puts it at (16, 8); the next leaves (5, 10) to go, which rounds to (4,
    // 12) and ends at (20, 20).
    Drag({27, 21});
    Drag({33, 30});
    Release({33, 30});
    EXPECT_EQ(StepCount(), before + 1);
    // Each step moves by the pointer's distance from the pressed box's grab point, rounded to the grid.
    EXPECT_TRUE(a->GetPosition().Equal({20, 20}));
    EXPECT_TRUE(b->GetPosition().Equal({112, 20}));
    EXPECT_TRUE(c->GetPosition().Equal({212, 32}));
    EXPECT_EQ(a->selected + b->selected + c->selected, 3) << "a drag keeps the whole selection";

    // The next move is a step of its own.
    Press({24, 20});
    Drag({40, 20});
    Release({40, 20});
    EXPECT_EQ(StepCount(), before + 2);
}

TEST_F(QuorvelWndTest, ViewsOfKind32MoveWithoutUndo)
{
    TBoxView* a = Box({8, 8, 48, 40});
    const int before = StepCount();
    Press({20, 20});
    Drag({40, 40});
    Release({40, 40});
    // The pointer moved by (20, 20), already a multiple of the grid, so 8 becomes 28.
    EXPECT_TRUE(a->GetPosition().Equal({28, 28}));
    EXPECT_EQ(StepCount(), before);
}

TEST_F(QuorvelWndTest, ControlClickTogglesOneViewAndKeepsTheOthers)
{
    TBoxView* a = Box({10, 10, 50, 40});
    TBoxView* b = Box({100, 10, 140, 40});
    a->selected = b->selected = 1;
    // Press sends its mouse event without modifiers, so Control is made known by this key event
    // and must stay down until after the release.
    QTest::keyPress(Viewport(), Qt::Key_Control);
    Press({110, 20});
    Release({110, 20});
    QTest::keyRelease(Viewport(), Qt::Key_Control);
    EXPECT_EQ(a->selected, 1);
    EXPECT_EQ(b->selected, 0);
}

TEST_F(QuorvelWndTest, RubberBandSelectsWhatLiesWhollyInsideWhicheverWayItIsDrawn)
{
    TBoxView* inside = Box({40, 40, 80, 80});
    TBoxView* across = Box({150, 40, 250, 80});
    TBoxView* outside = Box({300, 200, 340, 240});
    for (auto [from, to] : {std::pair{QPoint(20, 20), QPoint(200, 100)}, std::pair{QPoint(200, 100), QPoint(20, 20)}}) {
        // Selected again on each pass, so that the press has something to deselect in both
        // directions.
        outside->selected = 1;
        Press(from);
        EXPECT_EQ(outside->selected, 0) << "a press on the background deselects all";
        EXPECT_EQ(wnd->Window().LineLinkCount(), 4u);
        Drag(to);
        EXPECT_EQ(wnd->Window().LineLinkCount(), 4u) << "the band is redrawn, not added to";
        EXPECT_EQ(inside->selected, 1);
        // This box spans 150 to 250 and the band ends at 200, so touching a box is not enough to
        // select it.
        EXPECT_EQ(across->selected, 0);
        EXPECT_EQ(outside->selected, 0);
        Release(to);
        EXPECT_EQ(wnd->Window().LineLinkCount(), 0u);
        EXPECT_TRUE(wnd->GetBand().Equal(InvalidRect));
    }
}
