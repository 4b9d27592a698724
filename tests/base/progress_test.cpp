/*
 * Checks how workers turn their percentages into positions on a progress display, alone or as
 * children that fill a share of a parent's range. The fixture installs a maker of fake displays,
 * so opening progress records a caption and setting a percentage records a position, and the tests
 * compare both lists. Quiet workers and redirection to another display are covered as well.
 */
#include "base/progress.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv;

namespace {

// A display that keeps every position it was set to.
class TFakeProgress : public virtual TBase, public virtual IProgress {
public:
    explicit TFakeProgress(std::vector<int>& positions) : mPositions(positions) {}
    void SetPos(int position) override { mPositions.push_back(position); }
    void SetText(TStr) override {}
    void Step() override {}

private:
    // Belongs to the test, so several displays write into one list in the order of their calls.
    std::vector<int>& mPositions;
};

// Makes fake displays for the test's lifetime and counts them.
class ProgressTest : public testing::Test {
protected:
    // The maker fills shown and captions, which are declared ahead of mPrevious and so exist
    // before it is installed. The earlier maker is kept for the destructor to put back.
    ProgressTest()
        : mPrevious(SetProgressMaker([this](const TStr& caption, const TStr&, int, int) -> IProgress* {
              captions.push_back(caption.Std());
              return new TFakeProgress(shown);
          }))
    {
    }
    ~ProgressTest() override { SetProgressMaker(mPrevious); }

    std::vector<int> shown;
    std::vector<std::string> captions;

private:
    TProgressMaker mPrevious;
};

} // namespace

TEST_F(ProgressTest, WorkerWithoutDisplayOnlyRecordsThePercent)
{
    TProgressWorker worker;
    worker.SetPercent(37.9f);
    EXPECT_EQ(worker.LastPercent(), 37);
    EXPECT_TRUE(shown.empty());
}

TEST_F(ProgressTest, OwnDisplayShowsWholePercents)
{
    TProgressWorker worker;
    worker.SetTitle(MakeStr("Loading"));
    worker.OpenProgress(false);
    worker.OpenProgress(true);
    worker.SetPercent(12.7f);
    // A single caption shows that the second OpenProgress made no second display.
    EXPECT_EQ(captions, std::vector<std::string>{"Loading"});
    EXPECT_EQ(shown, std::vector<int>{12});
}

TEST_F(ProgressTest, ChildMapsIntoItsShareOfTheParent)
{
    TProgressWorker parent;
    parent.OpenProgress(false);
    TProgressWorker child;
    parent.GiveProgress(&child, 20, 60);
    child.SetPercent(50);
    child.SetPercent(51);
    child.SetPercent(100);
    // The share runs from 20 to just under 60, and positions are cut to whole numbers: 50 percent
    // shows as 39, 51 as 40 and 100 as 59, so a child never shows the end of its share.
    EXPECT_EQ(shown, (std::vector<int>{39, 40, 59}));
    EXPECT_EQ(captions.size(), 1u);
}

TEST_F(ProgressTest, NestingKeepsTheUnitsOfTheTopDisplay)
{
    TFakeProgress display(shown);
    TProgressWorker parent;
    parent.RedirectProgress(&display, 20, 60);
    TProgressWorker child, grandchild;
    child.ProgressFrom(&parent, 50, 100); // [40, 60]
    grandchild.ProgressFrom(&child, 0, 50); // [40, 50]
    child.SetPercent(0);
    grandchild.SetPercent(100);
    EXPECT_EQ(shown, (std::vector<int>{40, 49}));
}

TEST_F(ProgressTest, QuietWorkersNeitherShowNorNest)
{
    TProgressWorker parent;
    parent.OpenProgress(false);
    parent.SetQuiet();
    TProgressWorker child;
    parent.GiveProgress(&child, 20, 60);
    child.SetPercent(50);
    parent.SetPercent(50);
    EXPECT_TRUE(shown.empty()) << "the child keeps its state: no display";

    child.SetQuiet();
    child.OpenProgress(false);
    // The one caption comes from the parent's opening at the start; the quiet child's own call
    // made no display.
    EXPECT_EQ(captions.size(), 1u);
    parent.ClearQuiet();
    child.ProgressFrom(&parent, 0, 100);
    child.ClearQuiet();
    child.SetPercent(10);
    EXPECT_TRUE(shown.empty()) << "a quiet child took no range";
}

TEST_F(ProgressTest, RedirectingKeepsTheOwnDisplayOnlyWithoutATarget)
{
    TProgressWorker worker;
    worker.OpenProgress(false);
    // Without a target the range is ignored too: 40 percent shows as 40, not as 20.
    worker.RedirectProgress(nullptr, 0, 50);
    worker.SetPercent(40);
    EXPECT_EQ(shown, std::vector<int>{40});

    TFakeProgress display(shown);
    worker.RedirectProgressTo({&display, 10, 20});
    worker.SetPercent(100);
    worker.EndProgress();
    worker.SetPercent(100);
    // The redirected 100 percent lands at 19, just under the end of 10 to 20, and the call after
    // EndProgress reaches no display.
    EXPECT_EQ(shown, (std::vector<int>{40, 19}));
}
