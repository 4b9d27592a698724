/*
 * Sends a worker's percentage to a target lent by a parent, or else to a display the worker owns.
 * RedirectProgress sets the target and its range, and OpenProgress makes an own display only while
 * there is no target. Nest scales a child's part into its parent's range, so the child's
 * SetPercent moves the top display directly, without passing through the parent.
 */
#include "base/progress.h"

namespace qv {
namespace {

TProgressMaker& Maker()
{
    static TProgressMaker maker;
    return maker;
}

// The percent factor is held in single precision, so an exact whole position
// comes out one lower (20 + 40 x 50 % shows 39), as the bars always have.
const double kPercent = double(0.01f);

} // namespace

TProgressMaker SetProgressMaker(TProgressMaker maker)
{
    return std::exchange(Maker(), std::move(maker));
}

IProgress* NewProgress(TStr caption, TStr text, int minimum, int maximum)
{
    return Maker() ? Maker()(caption, text, minimum, maximum) : nullptr;
}

void TProgressWorker::RedirectProgress(IProgress* target, int from, int to)
{
    mTarget = target;
    // A null target leaves an own display open, and reports go there again.
    if (target)
        CloseProgress();
    mFrom = from;
    mTo = to;
    mSpan = to - from;
}

void TProgressWorker::RedirectProgressTo(const TProgressRange& range)
{
    RedirectProgress(range.target, range.from, range.to);
}

void TProgressWorker::EndProgress()
{
    CloseProgress();
    mTarget = nullptr;
}

void TProgressWorker::OpenProgress(bool reuse)
{
    if (mQuiet || mTarget || (reuse && mOwnDisplay))
        return;
    mOwnDisplay.Reset(NewProgress(mTitle, TStr(), 0, 100));
}

void TProgressWorker::SetPercent(float percent)
{
    // Returns before LastPercent is updated, so a quiet worker keeps its former value.
    if (mQuiet)
        return;
    mLastPercent = int(percent);
    if (mTarget)
        mTarget->SetPos(int(mFrom + mSpan * double(percent) * kPercent));
    else if (mOwnDisplay)
        mOwnDisplay->SetPos(mLastPercent);
}

void TProgressWorker::Nest(const TProgressWorker& parent, IProgressWorker& child, int from, int to)
{
    // With a parent on 20 to 60 (span 40), the part 50 to 100 becomes 40 to 60. An own display
    // already runs from 0 to 100, so there percentages serve as positions unscaled.
    if (parent.mTarget)
        child.RedirectProgress(parent.mTarget, parent.mFrom + from * parent.mSpan / 100,
                               parent.mFrom + to * parent.mSpan / 100);
    else if (parent.mOwnDisplay)
        child.RedirectProgress(parent.mOwnDisplay.Get(), from, to);
}

void TProgressWorker::ProgressFrom(IProgressWorker* parent, int from, int to)
{
    // Null for a null parent or another implementation; the present redirection then stays.
    auto* worker = dynamic_cast<TProgressWorker*>(parent);
    if (worker && !mQuiet)
        Nest(*worker, *this, from, to);
}

void TProgressWorker::GiveProgress(IProgressWorker* child, int from, int to)
{
    if (child && !mQuiet)
        Nest(*this, *child, from, to);
}

} // namespace qv
