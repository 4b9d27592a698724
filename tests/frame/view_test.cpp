/*
 * Tests the view tree without a window: hit tests, bounds, invalidation, order, commands, timers,
 * messages, lifetime and painting. TRootView takes the window's place and records the areas and
 * messages that reach the root, while the probes record what reaches a single view. Rectangles
 * read left, top, right, bottom, in the parent's coordinates, and a view with an empty rectangle
 * acts as a container. A parent owns its children, so tests create them with new and delete just
 * those they take out or end early.
 */
#include "fakescheduler.h"
#include "frame/drawcontext.h"
#include "frame/view.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv;
using qv::test::TFakeScheduler;

namespace {

// A window stand-in at the root of a tree: records what reaches it.
class TRootView : public TTView {
public:
    void InvalidateRect(TRect r) override { invalidated.push_back(r); }
    void PostViewMessage(TTView* view, int code) override { posted.push_back({view, code}); }
    // What a window does when a posted message arrives.
    void Deliver()
    {
        // The tree is searched for the pointer before it is used, because the view may have been
        // deleted since it posted.
        for (const auto& [view, code] : posted)
            if (Contains(view))
                view->OnPostedMessage(code);
        posted.clear();
    }

    std::vector<TRect> invalidated;
    std::vector<std::pair<TTView*, int>> posted;
};

// A view that records its life and its calls.
class TProbe : public TTView {
public:
    TProbe(IView* parent, TRect r, std::vector<std::string>* log = nullptr, std::string name = "")
        : TTView(parent, 0), mLog(log), mName(std::move(name))
    {
        SetRect(r);
    }
    ~TProbe() override
    {
        // Called here so that the children are deleted, and log their own end, before this view
        // adds its line. Left to the base destructor, the parent would be logged first.
        Shutdown();
        if (mLog)
            mLog->push_back("delete " + mName);
    }
    void OnPostedMessage(int code) override { received.push_back(code); }
    // Counts down and asks for another call while something is left: starting at 2 it answers 1,
    // then 0.
    int OnIdle() override { return --idleLeft > 0; }

    std::vector<int> received;
    int idleLeft = 1;

private:
    std::vector<std::string>* mLog;
    std::string mName;
};

// A drawing context that only keeps its origin and records where children paint.
class TOriginRecorder : public IDrawContext {
public:
    TPoint GetOrigin() const override { return origin; }
    void SetOrigin(TPoint p) override { origin = p; }
    IFnt* SelectFont(IFnt*) override { return nullptr; }
    void DrawBitmap(IBmp&, TPoint, TRect) override {}
    void DrawBitmapAt(IBmp&, TPoint) override {}
    void MoveTo(int32_t, int32_t) override {}
    void LineTo(int32_t, int32_t, IColor&) override {}
    void FillRect(TRect, IColor&) override {}
    void DrawBitmapTiled(TRect, IBmp&) override {}
    int GetTextWidth(const TStr&) override { return 0; }
    int GetTextHeight(const TStr&) override { return 0; }
    void DrawText(TPoint, TRect, IColor&, IColor&, const TStr&) override {}
    void DrawTextRight(TPoint, TRect, IColor&, IColor&, const TStr&) override {}
    void DrawTextCentred(int32_t, TRect, IColor&, IColor&, const TStr&) override {}
    TPoint origin;
};

class TPaintProbe : public TTView {
public:
    TPaintProbe(IView* parent, TRect r, std::vector<std::pair<TTView*, TPoint>>& log) : TTView(parent, 0), mLog(log)
    {
        SetRect(r);
    }
    void Paint(IDrawContext& dc, TRect clip) override
    {
        // Logged before the base class paints the children, so a parent stands ahead of its
        // children in the log.
        mLog.push_back({this, dc.GetOrigin()});
        TTView::Paint(dc, clip);
    }

private:
    std::vector<std::pair<TTView*, TPoint>>& mLog;
};

} // namespace

TEST(ViewHitTest, LeftAndTopEdgesHitRightAndBottomEdgesMiss)
{
    TRootView root;
    auto* v = new TProbe(&root, {10, 20, 30, 40});
    struct TCase {
        TPoint p;
        bool hits;
    };
    for (const TCase c : {TCase{{10, 20}, true}, TCase{{29, 39}, true}, TCase{{30, 25}, false}, TCase{{15, 40}, false}}) {
        // A copy, because FindViewAt rewrites the point it is given: (29, 39) comes back as (19,
        // 19).
        TPoint p = c.p;
        TTView* found = root.FindViewAt(p);
        EXPECT_EQ(found == v, c.hits) << c.p.x << "," << c.p.y;
        if (c.hits) {
            EXPECT_TRUE(p.Equal({c.p.x - 10, c.p.y - 20})) << "left in the found view's local coordinates";
        }
    }
}

TEST(ViewHitTest, AContainerTakesWhatNoChildTakesAndAFailedSearchLeavesThePoint)
{
    TRootView root; // empty rectangle: a container
    auto* panel = new TProbe(&root, {5, 5, 25, 25});
    auto* knob = new TProbe(panel, {2, 2, 6, 6});
    // The panel starts at (5, 5) and the knob at (2, 2) inside it, so 8 - 5 - 2 leaves 1 on both
    // axes.
    TPoint onKnob{8, 8};
    EXPECT_EQ(root.FindViewAt(onKnob), knob);
    EXPECT_TRUE(onKnob.Equal({1, 1}));
    TPoint outside{100, 100};
    EXPECT_EQ(root.FindViewAt(outside), &root);
    EXPECT_TRUE(outside.Equal({100, 100}));

    TPoint miss{100, 100};
    // Unlike the root, the panel has a real rectangle. A point outside it finds nothing and keeps
    // its value.
    EXPECT_EQ(panel->FindViewAt(miss), nullptr);
    EXPECT_TRUE(miss.Equal({100, 100}));
}

TEST(ViewHitTest, AnInvisibleViewIsNotFoundButItsChildrenAre)
{
    TRootView root;
    auto* hidden = new TProbe(&root, {0, 0, 20, 20});
    auto* child = new TProbe(hidden, {0, 0, 5, 5});
    hidden->SetVisible(0);
    TPoint onChild{1, 1}, onHidden{10, 10};
    // Hiding takes away just the view's own claim to the point. The child still answers, and where
    // there is no child the search falls through to the root.
    EXPECT_EQ(root.FindViewAt(onChild), child);
    EXPECT_EQ(root.FindViewAt(onHidden), &root);
}

TEST(ViewBounds, AContainerSpansItsVisibleChildren)
{
    TTView container;
    auto* a = new TProbe(&container, {0, 0, 10, 10});
    new TProbe(&container, {20, 5, 30, 15});
    // The container has no rectangle of its own, so its bounds are the union of its children's.
    // Hiding one shrinks them to the other.
    EXPECT_TRUE(container.GetBounds().Equal({0, 0, 30, 15}));
    a->SetVisible(0);
    EXPECT_TRUE(container.GetBounds().Equal({20, 5, 30, 15}));
}

TEST(ViewInvalidation, ReachesTheRootInRootCoordinates)
{
    TRootView root;
    auto* panel = new TProbe(&root, {100, 50, 300, 250});
    auto* fader = new TProbe(panel, {10, 10, 30, 60});
    // Building the tree can already report areas, so the record is emptied before each step and
    // holds that step alone.
    root.invalidated.clear();

    fader->InvalidateRect({1, 2, 3, 4});
    ASSERT_EQ(root.invalidated.size(), 1u);
    // Every level adds its position: 100 + 10 + 1 = 111 across and 50 + 10 + 2 = 62 down.
    EXPECT_TRUE(root.invalidated[0].Equal({111, 62, 113, 64}));

    root.invalidated.clear();
    fader->MoveTo({40, 10});
    ASSERT_EQ(root.invalidated.size(), 1u);
    // The fader is 20 x 50. It goes from 110..130 to 140..160 across, and one rectangle covers
    // both places and the gap between them.
    EXPECT_TRUE(root.invalidated[0].Equal({110, 60, 160, 110})) << "the old and the new place together";

    root.invalidated.clear();
    fader->SetVisible(0);
    fader->SetVisible(0);
    fader->InvalidateAll();
    ASSERT_EQ(root.invalidated.size(), 1u) << "hiding once; the hidden view then invalidates nothing";
    EXPECT_TRUE(root.invalidated[0].Equal({140, 60, 160, 110}));

    root.invalidated.clear();
    fader->RemoveFromParent();
    ASSERT_EQ(root.invalidated.size(), 1u) << "a removed view's area is redrawn, visible or not";
    EXPECT_TRUE(root.invalidated[0].Equal({140, 60, 160, 110}));
    // Once removed, the view no longer belongs to the panel, so the test has to delete it.
    delete fader;
}

TEST(ViewOrder, MarkedChildrenComeToTheFrontInTheirOrder)
{
    TTView parent;
    std::vector<TTView*> v;
    for (int i = 0; i < 4; ++i)
        v.push_back(new TProbe(&parent, {0, 0, 1, 1})); // appended: v[0] is the front
    // Marking alone does not move a view. BringMarkedToFront does that in one go, keeps the order
    // within both groups and clears the marks.
    v[1]->MarkToFront();
    v[3]->MarkToFront();
    parent.BringMarkedToFront();
    std::vector<TTView*> order;
    parent.ForEachView([&](TTView* view) {
        // ForEachView also visits the view it starts from, which is left out here. Answering 1
        // keeps the walk going.
        if (view != &parent)
            order.push_back(view);
        return 1;
    });
    EXPECT_EQ(order, (std::vector<TTView*>{v[1], v[3], v[0], v[2]}));
    EXPECT_FALSE(v[1]->HasFrontMark());
}

TEST(ViewCommands, TheNewestBindingAnswersOwnBeforeChildrenBackBeforeFront)
{
    TTView root;
    auto* front = new TProbe(&root, {0, 0, 1, 1}, nullptr, "front");
    auto* back = new TProbe(&root, {0, 0, 1, 1}, nullptr, "back");
    std::vector<std::string> ran;
    front->AddCommand(7, [&] { ran.push_back("front"); });
    back->AddCommand(7, [&] { ran.push_back("back"); });
    // The root has no binding yet, so its children are asked, the rearmost first, and one answer
    // is enough: the front view's command does not run.
    root.OnCommand(7);
    // The old binding reports itself disabled. The new one has no enable query, so the answer of 1
    // below shows that the newest binding alone is asked.
    root.AddCommand(7, [&] { ran.push_back("root old"); }, [] { return 0; });
    root.AddCommand(7, [&] { ran.push_back("root new"); }, nullptr, [] { return 1; });
    root.OnCommand(7);
    EXPECT_EQ(ran, (std::vector<std::string>{"back", "root new"}));

    int result = -1;
    // The return value tells whether some view knows the command, and the answer itself arrives in
    // result. For the unknown 99 both are 0.
    EXPECT_EQ(root.IsCommandEnabled(7, result), 1);
    EXPECT_EQ(result, 1) << "no enable query: enabled";
    EXPECT_EQ(root.IsCommandChecked(7, result), 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(front->IsCommandChecked(7, result), 1);
    EXPECT_EQ(result, 0) << "no check query: unchecked";
    EXPECT_EQ(root.IsCommandEnabled(99, result), 0);
    EXPECT_EQ(result, 0);
}

TEST(ViewCommands, DoCommandClassesAnswerEveryKindThroughOneEntry)
{
    class TDispatcher : public TDoCommandView {
    public:
        int DoCommand(int id, int kind, int& result) override
        {
            if (id != 5)
                return 0;
            kinds.push_back(kind);
            // Kind 0 runs the command, 1 asks whether it is enabled and 2 whether it is checked.
            // Just the enabled query gets a 1, so a mixed-up kind would show in the results.
            result = kind == 1;
            return 1;
        }
        std::vector<int> kinds;
    } view;
    int result = -1;
    view.OnCommand(5);
    EXPECT_EQ(view.IsCommandEnabled(5, result), 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(view.IsCommandChecked(5, result), 1);
    EXPECT_EQ(result, 0);
    // Id 6 is turned down before its kind is recorded, so kinds holds three entries and not four.
    EXPECT_EQ(view.IsCommandEnabled(6, result), 0);
    EXPECT_EQ(view.kinds, (std::vector<int>{0, 1, 2}));
}

TEST(ViewTimers, TheBaseTimerFiresOnceAndIdleCallsCountRegistrations)
{
    TFakeScheduler scheduler;
    SetAppScheduler(&scheduler);
    {
        // The inner block ends the views while the scheduler is still there, so the registrations
        // they leave behind, if any, can be counted afterwards.
        TRootView root;
        auto* v = new TProbe(&root, {0, 0, 1, 1});
        v->StartTimer(100);
        EXPECT_TRUE(v->IsTimerActive());
        TFakeScheduler::Run(scheduler.timers);
        EXPECT_FALSE(v->IsTimerActive());
        EXPECT_TRUE(scheduler.timers.empty());
        v->StopTimer(); // nothing running: nothing happens

        v->idleLeft = 2;
        // Starting twice registers twice, and one pass uses up both counts: 2 to 1, then 1 to 0.
        v->StartIdle();
        v->StartIdle();
        TFakeScheduler::Run(scheduler.idles);
        EXPECT_EQ(v->idleLeft, 0) << "two calls in one pass";
        // With 5 left the idle call would go on, so what empties the lists is the deletion and not
        // an answer of 0.
        v->idleLeft = 5;
        v->StartIdle();
        v->StartTimer(50);
    } // a deleted view leaves no registration behind
    EXPECT_TRUE(scheduler.timers.empty());
    EXPECT_TRUE(scheduler.idles.empty());
    SetAppScheduler(nullptr);
}

TEST(ViewMessages, APostedMessageReachesOnlyAViewStillInTheTree)
{
    TRootView root;
    auto* stays = new TProbe(&root, {0, 0, 1, 1});
    auto* goes = new TProbe(&root, {0, 0, 1, 1});
    stays->PostMessage(3);
    goes->PostMessage(4);
    // The message posted for this view is still waiting, and Deliver must pass over it.
    delete goes;
    root.Deliver();
    EXPECT_EQ(stays->received, std::vector<int>{3});
}

TEST(ViewLifetime, DeletingAViewDeletesItsChildrenFrontFirstAndTellsObservers)
{
    std::vector<std::string> log;
    auto* parent = new TProbe(nullptr, {0, 0, 10, 10}, &log, "parent");
    new TProbe(parent, {0, 0, 1, 1}, &log, "back");
    auto* front = new TProbe(nullptr, {0, 0, 1, 1}, &log, "front");
    // The second argument, 1, puts the view ahead of the existing child, so it is deleted first
    // although it was made last.
    front->SetParent(parent, 1);
    TNotified observer;
    int told = 0;
    // The observer is told through this callback, once, although two children die along with the
    // parent.
    parent->Observe(&observer, [&] { ++told; });
    delete parent;
    EXPECT_EQ(log, (std::vector<std::string>{"delete front", "delete back", "delete parent"}));
    EXPECT_EQ(told, 1);
}

TEST(ViewPaint, ChildrenPaintBackToFrontAtTheirPositionsAndOnlyWhereClipped)
{
    std::vector<std::pair<TTView*, TPoint>> log;
    TTView root;
    // Added front to back, so the group is painted before back, and front comes last. The view
    // outside the clip lies behind them all and would otherwise be the first in the log.
    auto* front = new TPaintProbe(&root, {10, 10, 20, 20}, log);
    auto* back = new TPaintProbe(&root, {50, 0, 60, 10}, log);
    auto* group = new TPaintProbe(&root, {}, log); // a container at (0, 0)
    auto* inGroup = new TPaintProbe(group, {30, 30, 40, 40}, log);
    new TPaintProbe(&root, {200, 200, 210, 210}, log); // outside the clip
    TOriginRecorder dc;
    dc.origin = {1000, 0};
    // The clip is given in the context's coordinates, origin included. The last view would start
    // at (1200, 200), beyond 1100 and 100, and is skipped together with its painting.
    root.Paint(dc, {1000, 0, 1100, 100});
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].first, group);
    EXPECT_TRUE(log[0].second.Equal({1000, 0})) << "a container paints at its position, not its children's";
    EXPECT_EQ(log[1].first, inGroup);
    // The origin adds up along the tree, 1000 + 0 + 30 across and 0 + 0 + 30 down, and afterwards
    // it has to be back where the caller set it.
    EXPECT_TRUE(log[1].second.Equal({1030, 30}));
    EXPECT_EQ(log[2].first, back);
    EXPECT_TRUE(log[2].second.Equal({1050, 0}));
    EXPECT_EQ(log[3].first, front);
    EXPECT_TRUE(dc.origin.Equal({1000, 0}));
}
