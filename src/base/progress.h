// Progress of long operations. A worker (TProgressWorker) reports a
// percentage either into a display it opens itself or into a range of a
// display that a parent worker hands it, so that nested work moves one bar
// smoothly from 0 to 100: a child's 0..100 % always maps into the range of the
// one display at the top, however deep the nesting.
//
// The display (IProgress) is the window framework's progress dialog, made by
// the maker it installs with SetProgressMaker; tests install a fake. Without a
// maker no display opens and workers report nowhere. UI thread.
#pragma once

#include "base/object.h"
#include "base/str.h"

#include <functional>

namespace qv {

class IProgress : public virtual IBase {
public:
    virtual void SetPos(int position) = 0;
    virtual void SetText(TStr text) = 0;
    // One position further; past the maximum it starts again at the minimum.
    virtual void Step() = 0;
};

using TProgressMaker = std::function<IProgress*(const TStr& caption, const TStr& text, int minimum, int maximum)>;

// Installs the maker of displays and answers the previous one.
TProgressMaker SetProgressMaker(TProgressMaker maker);
// A display with the caption and a bar over minimum..maximum; null without a maker.
IProgress* NewProgress(TStr caption, TStr text, int minimum, int maximum);

// A part of a display, in its units.
struct TProgressRange {
    IProgress* target = nullptr;
    int from = 0;
    int to = 100;
};

class IProgressWorker : public virtual IBase {
public:
    // On the child: takes the part [from %, to %] of the parent's range.
    virtual void ProgressFrom(IProgressWorker* parent, int from, int to) = 0;
    virtual void RedirectProgressTo(const TProgressRange& range) = 0;
    // Reports into [from, to] of target (not owned); a given target closes the
    // worker's own display.
    virtual void RedirectProgress(IProgress* target, int from, int to) = 0;
    // Closes the own display and forgets the target.
    virtual void EndProgress() = 0;
    virtual void SetTitle(TStr title) = 0;
    // A quiet worker reports nothing and opens no display.
    virtual void SetQuiet() = 0;
    virtual void ClearQuiet() = 0;
};

class TProgressWorker : public virtual TBase, public virtual IProgressWorker {
public:
    void ProgressFrom(IProgressWorker* parent, int from, int to) override;
    void RedirectProgressTo(const TProgressRange& range) override;
    void RedirectProgress(IProgress* target, int from, int to) override;
    void EndProgress() override;
    void SetTitle(TStr title) override { mTitle = std::move(title); }
    void SetQuiet() override { mQuiet = true; }
    void ClearQuiet() override { mQuiet = false; }

    // On the parent: hands the part [from %, to %] of its range to the child.
    void GiveProgress(IProgressWorker* child, int from, int to);
    // Opens an own display unless quiet or redirected; with reuse an own
    // display that is open already is kept.
    void OpenProgress(bool reuse);
    void CloseProgress() { mOwnDisplay.Reset(); }
    void SetPercent(float percent);
    int LastPercent() const { return mLastPercent; }

private:
    // Redirects child into the part [from %, to %] of parent's range.
    static void Nest(const TProgressWorker& parent, IProgressWorker& child, int from, int to);

    IProgress* mTarget = nullptr;
    EPtr<IProgress> mOwnDisplay;
    int mFrom = 0;
    int mTo = 100;
    int mSpan = 100;
    int mLastPercent = 0;
    TStr mTitle;
    bool mQuiet = false;
};

} // namespace qv
