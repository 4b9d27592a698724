// Hints: when they show and go, their lines and where they open.
#include "fakescheduler.h"
#include "frame/hint.h"
#include "frame/uischeduler.h"
#include "frame/view.h"
#include "frame/wnd.h"
#include "screenshot.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <map>
#include <string>
#include <vector>

using namespace qv;
using qv::test::TFakeScheduler;

namespace {

// A window of named views: the one under the cursor and their texts.
struct TFakeOwner : IHintOwner {
    bool CursorOverOwner(TPoint& screen) override
    {
        screen = cursor;
        return over;
    }
    // The view found here is remembered, and IsHintViewAt and GetHintText work on it until
    // ClearHintView.
    bool FindHintView(TPoint) override
    {
        hintView = viewAt;
        return !viewAt.empty();
    }
    // Without a hint view the answer is false, so an empty name on both sides does not count as
    // the same view.
    bool IsHintViewAt(TPoint) override { return !hintView.empty() && viewAt == hintView; }
    bool GetHintText(TStr& text, int mode) override
    {
        modes.push_back(mode);
        // Looking up a name without an entry gives an empty string, so such a view is found but
        // has no text and the call answers false.
        text = MakeStr(texts[hintView].c_str());
        return !text.IsEmpty();
    }
    void ClearHintView() override { hintView.clear(); }
    bool IsLButtonDown() const override { return leftDown; }

    TPoint cursor{100, 100};
    bool over = true;
    bool leftDown = false;
    std::string viewAt = "knob";   // "": the root
    std::string hintView;
    std::map<std::string, std::string> texts{{"knob", "Cutoff"}, {"fader", "Level"}};
    std::vector<int> modes;
};

// Records what would be shown in place of opening a window, so the timing can be tested by ticks
// alone.
struct TRecordingHint : THint {
    using THint::THint;
    void ShowLines(const std::vector<TStr>& lines, TPoint, bool alreadyShown) override
    {
        // Only the first line is kept, and a hint without lines is recorded as an empty string.
        shown.push_back(lines.empty() ? std::string() : lines[0].Std());
        refreshes += alreadyShown;
    }
    void HideWindow() override { ++hides; }
    std::vector<std::string> shown;
    int refreshes = 0;
    int hides = 0;
};

struct HintTest : ::testing::Test {
    // Must be in place before a test makes its hint, because the hint registers with the
    // application's scheduler when it is constructed.
    HintTest() : previous(GetAppScheduler()) { SetAppScheduler(&scheduler); }
    ~HintTest() override
    {
        // The switch is global; turning it on here keeps a test that stopped while hints were off
        // from affecting the next.
        SetHintsEnabled(1);
        SetAppScheduler(previous);
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            TFakeScheduler::Run(scheduler.timers);
    }

    TFakeScheduler scheduler;
    IScheduler* previous;
    TFakeOwner owner;
};

TEST_F(HintTest, ShowsOnTheSecondTickAtRestAndAMoveCountsAgain)
{
    TRecordingHint hint(owner);
    ASSERT_EQ(scheduler.timers.size(), 1u) << "a client of the shared timer";
    Tick();
    hint.RelayMouse(false);
    Tick();
    EXPECT_FALSE(hint.IsShown()) << "the move started the count again";
    Tick();
    ASSERT_TRUE(hint.IsShown());
    EXPECT_EQ(hint.shown, std::vector<std::string>{"Cutoff"});
    EXPECT_EQ(owner.modes, std::vector<int>{1});

    owner.texts["knob"] = "Cutoff 440 Hz";
    Tick();
    EXPECT_EQ(hint.refreshes, 1) << "the text follows while the mouse stays";
    // The text was asked for with mode 1 when the hint appeared and is asked for with mode 0 while
    // it stays.
    EXPECT_EQ(owner.modes.back(), 0);
    EXPECT_EQ(hint.Text().Std(), "Cutoff 440 Hz");
}

TEST_F(HintTest, NothingShowsWhileTheLeftButtonIsHeldOrHintsAreOffOrTheViewHasNoText)
{
    TRecordingHint hint(owner);
    owner.leftDown = true;
    // Five ticks are more than the two a hint needs, so it is the held button and not the waiting
    // that keeps it hidden.
    Tick(5);
    EXPECT_FALSE(hint.IsShown());
    owner.leftDown = false;
    SetHintsEnabled(0);
    Tick(5);
    EXPECT_FALSE(hint.IsShown());
    SetHintsEnabled(1);
    // The empty name is the root, where no view is found; "silent" is a view that has no text.
    for (const char* view : {"", "silent"}) {
        owner.viewAt = view;
        Tick(3);
        EXPECT_FALSE(hint.IsShown()) << "view '" << view << "'";
    }
}

// Leaving a hint lets the next one show at once; a click hides it and the
// next waits its ticks again.
TEST_F(HintTest, LeavingAViewShowsTheNextAtOnceAndAClickHides)
{
    TRecordingHint hint(owner);
    Tick(2);
    ASSERT_TRUE(hint.IsShown());
    owner.viewAt = "fader";
    // This move only takes the old hint away; the new view is looked up at the next one.
    hint.RelayMouse(false);
    EXPECT_FALSE(hint.IsShown());
    EXPECT_TRUE(owner.hintView.empty()) << "the window forgets its hint view";
    hint.RelayMouse(false);
    EXPECT_TRUE(hint.IsShown()) << "at the next move, no waiting";
    EXPECT_EQ(hint.shown.back(), "Level");

    hint.RelayMouse(true);
    EXPECT_FALSE(hint.IsShown());
    Tick();
    EXPECT_FALSE(hint.IsShown());
    Tick();
    EXPECT_TRUE(hint.IsShown());
    // One for the view that was left and one for the click.
    EXPECT_EQ(hint.hides, 2);
}

TEST(HintText, BreaksAtLineBreaksAndAtTheLastBlankWithinSixtyCharacters)
{
    // 40 + 1 + 59 characters: the first 60 contain one blank, so the line breaks there, the blank
    // is dropped, and the remaining 59 fit on one line.
    const std::string first(40, 'a');
    const std::string rest(59, 'b');
    const std::vector<TStr> lines = HintLines(MakeStr((first + " " + rest).c_str()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Std(), first);
    EXPECT_EQ(lines[1].Std(), rest);
    EXPECT_EQ(HintLines(MakeStr("In\nOut")).size(), 2u);
    EXPECT_EQ(HintLines(MakeStr(std::string(70, 'c').c_str()))[0].Length(), 60) << "no blank: cut at 60";
}

TEST(HintPlace, BelowTheCursorMovedInsideTheScreen)
{
    const THintArea screen{1280, 800};
    struct TCase {
        TPoint cursor;
        TPoint at;
    };
    // The hint opens 24 below the cursor: 100 + 24 = 124. At x = 1250 its width of 100 would pass
    // the right edge, so it moves to 1280 - 100 = 1180. At y = 780 there is no room below, so it
    // goes above the cursor and ends at 752 + 20 = 772.
    for (const TCase c : {TCase{{100, 100}, {100, 124}}, TCase{{1250, 100}, {1180, 124}},
                          TCase{{1250, 780}, {1180, 752}}}) {
        const TPoint at = PlaceHint(c.cursor, {100, 20}, screen, 24);
        EXPECT_EQ(at.x, c.at.x) << c.cursor.x << "," << c.cursor.y;
        EXPECT_EQ(at.y, c.at.y) << c.cursor.x << "," << c.cursor.y;
    }
}

// The window on the program's own timer.
TEST(HintWindow, ShowsOnTheSharedTimerAndGoesWhenTheMouseLeaves)
{
    DUiScheduler ui;
    IScheduler* previous = GetAppScheduler();
    SetAppScheduler(&ui);
    QWidget parent;
    parent.resize(200, 100);
    parent.show();
    TFakeOwner owner;
    // Longer than 60 characters, so the text breaks into the two lines that the height is checked
    // for.
    owner.texts["knob"] = "Cutoff: the frequency above which the filter lowers the level, 20 Hz to 20 kHz";
    {
        // Destroyed at the end of the inner block, before the previous scheduler is put back, so
        // the hint is never alive under a scheduler it did not register with.
        DHint hint(owner, parent);
        // This hint runs on real time: qWaitFor keeps the event loop going until the condition
        // holds or 2000 ms have passed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return hint.IsShown(); }, 2000));
        ASSERT_TRUE(hint.Window()->isVisible());
        EXPECT_GT(hint.Window()->height(), 2 * hint.Window()->fontMetrics().height()) << "two lines";
        SaveScreenshot(hint.Window()->grab().toImage(), "hint");
        owner.over = false;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !hint.IsShown(); }, 2000));
        EXPECT_FALSE(hint.Window()->isVisible());
    }
    SetAppScheduler(previous);
}

} // namespace
