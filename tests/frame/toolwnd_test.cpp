/*
 * Tests a tool window as a bar of the real main frame: its button, its position after restoring,
 * what saving records, and the dock layout across a restart. The fixture makes the window,
 * attaches a property record to it and docks it at the top, and the tests then move the bar
 * through the frame. A bar's place is kept twice, in its property record and in the stored dock
 * state, so several tests check both.
 */
#include "frame/ctrler.h"
#include "frame/toolwnd.h"
#include "mainframefixture.h"
#include "screenshot.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDockWidget>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kBarId = 0xE810;

// A tool window with one push button.
class TTestBox : public TToolWnd {
public:
    TTestBox() : TToolWnd(8000)
    {
        // This makes just the button object. Its window comes from Create in BuildControls, so
        // Button answers null until that has run.
        mButton = NewCtrlerButton(*this, 3585, {9600, 9600, 0, 0}, [this] { ++clicks; }, 0);
    }
    void BuildControls() override { QueryICtrlerButton(mButton)->Create({4, 4, 36, 20}); }
    QWidget* Button() const { return QueryICtrlerButton(mButton)->HasWindow() ? Control() : nullptr; }

    int clicks = 0;

private:
    QWidget* Control() const { return dynamic_cast<TCtrlerCtrl*>(mButton)->Control(); }
    IBase* mButton;
};

struct ToolWindowTest : TMainFrameTest {
    ToolWindowTest()
    {
        // The screen size is set before the bar exists; the edge test depends on these numbers.
        screen.size = {1024, 768};
        EXPECT_EQ(box.Create(MakeStr("Tools"), kBarId, 1), 0);
        box.AttachProperty(&record);
        record.Set(1, 50, 100, 1, kDockTop, -2, -2);
        Pump();
    }
    QDockWidget& Bar() { return *box.Box(); }

    // Declared before box, so it is destroyed after the window it is attached to.
    TToolWndProperty record;
    TTestBox box;
};

} // namespace

TEST_F(ToolWindowTest, TheBarShowsItsImageWithoutCaptionAndForwardsItsButtons)
{
    EXPECT_EQ(Bar().widget()->size(), box.Box()->BarSize());
    EXPECT_NE(Bar().titleBarWidget(), nullptr); // a grip in place of the caption
    ASSERT_NE(box.Button(), nullptr);
    QTest::mouseClick(box.Button(), Qt::LeftButton);
    EXPECT_EQ(box.clicks, 1);

    TToolWnd noImage(7999); // the program has no such image
    EXPECT_EQ(noImage.Create(MakeStr("None"), kBarId + 1, 0), -1);
    SaveScreenshot(frame->grab().toImage(), "frame-tool-window");
}

TEST_F(ToolWindowTest, AFloatingPositionBeyondTheScreenIsRestoredAtItsEdge)
{
    TToolWndProperty stored;
    // The position lies beyond the 1024 x 768 screen on both axes and is pulled back to 5 short of
    // each edge: 1024 - 5 = 1019 and 768 - 5 = 763.
    stored.Set(1, 3000, 2000, 1, kDockFloating, 0, 0);
    box.RestoreState(&stored);
    EXPECT_TRUE(record.GetFloatPos().Equal({1019, 763}));
    EXPECT_TRUE(Bar().isFloating());
    EXPECT_EQ(Bar().pos(), QPoint(1019, 763));

    stored.Set(1, -40, -30, 1, kDockFloating, 0, 0); // negative positions are kept
    box.RestoreState(&stored);
    EXPECT_TRUE(record.GetFloatPos().Equal({-40, -30}));

    // The first value is the visibility: the bar returns to the bottom dock but stays hidden until
    // toggled.
    stored.Set(0, 10, 10, 1, kDockBottom, 0, 0);
    box.RestoreState(&stored);
    EXPECT_FALSE(Bar().isFloating());
    EXPECT_EQ(frame->DockSideOf(Bar()), kDockBottom);
    EXPECT_FALSE(box.IsVisible());
    box.ToggleVisible();
    EXPECT_TRUE(box.IsVisible());
}

TEST_F(ToolWindowTest, SavingRecordsWhereTheBarIsOnlyWhileTracking)
{
    frame->FloatControlBar(Bar(), {300, 200});
    // Tracking is still off, so the record keeps the (50, 100) from the fixture although the bar
    // floats at (300, 200), and no dock state is written.
    box.Box()->SaveBoundState();
    EXPECT_TRUE(record.GetFloatPos().Equal({50, 100}));
    std::string state;
    EXPECT_FALSE(RegistryReadBinary(MakeStr("QuorvelDockState"), state));

    box.SetTracking(1);
    TToolWndProperty copy;
    // Saving into another record updates the attached one too, and it also stores the dock state
    // and the main window's placement.
    box.SaveState(&copy);
    EXPECT_TRUE(record.GetFloatPos().Equal({300, 200}));
    EXPECT_EQ(record.GetDockSide(), kDockFloating);
    EXPECT_TRUE(copy.GetFloatPos().Equal({300, 200}));
    EXPECT_TRUE(RegistryReadBinary(MakeStr("QuorvelDockState"), state));
    EXPECT_FALSE(RegistryReadStrId(kSettingMainWindowPlacement, TStr()).IsEmpty());

    frame->DockControlBar(Bar(), kDockBottom);
    box.SaveState(&record);
    EXPECT_EQ(record.GetDockSide(), kDockBottom);
    // A record that may not dock keeps no dock side.
    record.SetDockable(0);
    // The side is set to a value the bar is about to leave. It must survive the save although the
    // bar is docked at the top by then.
    record.SetDockSide(kDockFloating);
    frame->DockControlBar(Bar(), kDockTop);
    box.SaveState(&record);
    EXPECT_EQ(record.GetDockSide(), kDockFloating);
}

TEST_F(ToolWindowTest, ClosingTheFloatingFrameHidesTheBarAndStoresTheLayoutButTheDockedBarStays)
{
    // A docked bar ignores the close.
    Bar().close();
    EXPECT_TRUE(box.IsVisible());
    frame->FloatControlBar(Bar(), {100, 100});
    // Drops what was stored so far, so that just the store caused by the closing is compared.
    host.stores.clear();
    Bar().close();
    EXPECT_FALSE(box.IsVisible());
    EXPECT_EQ(host.stores, (std::vector<std::pair<int, int>>{{0, 1}}));
}

// Two frames live one after the other, so the fixture with its single frame does not fit, and the
// update lock is set and cleared by hand. Settings, host and screen outlive both frames, and what
// the first one stored reaches the second through them.
TEST(DockState, IsSavedAndRestoredAcrossARestartOfTheMainWindow)
{
    TTempSettings settings;
    TFakeFrameHost host;
    TFakeScreen screen;
    SetUiUpdateLock(&DWnd::UpdateLock());
    {
        DMDIFrame frame(host, screen);
        frame.show();
        EXPECT_FALSE(frame.LoadDockState()); // nothing stored: the bars take their defaults
        TTestBox box;
        ASSERT_EQ(box.Create(MakeStr("Tools"), kBarId, 0), 0);
        frame.DockControlBar(*box.Box(), kDockBottom);
        Pump();
        frame.close(); // stores the dock state
    }
    {
        DMDIFrame frame(host, screen);
        frame.show();
        TTestBox box;
        ASSERT_EQ(box.Create(MakeStr("Tools"), kBarId, 0), 0);
        // A fresh bar starts at the top, so the bottom dock seen below can come only from the
        // stored state. The bar has the same id as in the first frame and exists before the state
        // is loaded.
        EXPECT_EQ(frame.DockSideOf(*box.Box()), kDockTop);
        EXPECT_TRUE(frame.LoadDockState());
        EXPECT_EQ(frame.DockSideOf(*box.Box()), kDockBottom);
    }
    SetUiUpdateLock(nullptr);
}
