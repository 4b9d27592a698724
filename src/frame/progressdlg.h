// The progress dialog: a small modeless window with one bar, shown on top of
// the main window while a long operation runs on the UI thread and gone with
// the object. The base library's progress workers make it through the maker
// the shell installs (base/progress.h). Each new position repaints the bar at
// once, so it moves although the event loop is not running; the dialog takes
// no input and cannot be closed while the work runs. UI thread only.
#pragma once

#include "base/progress.h"

#include <memory>

class QDialog;
class QProgressBar;

namespace qv {

class TProgress : public TBase, public IProgress {
public:
    // The text is not shown.
    TProgress(const TStr& caption, const TStr& text, int minimum, int maximum);
    ~TProgress() override;

    // Positions outside the range show as its nearest end.
    void SetPos(int position) override;
    void SetText(TStr) override {}
    void Step() override;

    int Position() const { return mPosition; }
    QDialog* Dialog() const;
    QProgressBar* Bar() const { return mBar; }

private:
    std::unique_ptr<QDialog> mDialog;
    QProgressBar* mBar;
    int mMinimum;
    int mMaximum;
    int mPosition;
};

// The maker the shell installs with SetProgressMaker.
IProgress* MakeProgressDialog(const TStr& caption, const TStr& text, int minimum, int maximum);

} // namespace qv
