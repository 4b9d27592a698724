/*
 * Shows a bar in a modeless dialog and redraws it synchronously while the calling work keeps the
 * event loop busy. The constructor builds and shows the window; SetPos and Step then move the bar,
 * Step by way of SetPos. The position asked for is kept apart from the value drawn.
 */
#include "frame/progressdlg.h"

#include "base/message.h"
#include "frame/mainframe.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// 272 x 36 dialog units of the system font.
constexpr int kWidth = 408;
constexpr int kHeight = 58;

// The work owns the dialog: neither Esc nor the window's close ends it.
class DProgressDialog : public QDialog {
public:
    explicit DProgressDialog(QWidget* parent) : QDialog(parent) {}
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

// The bar is a child of the dialog, so mDialog must be initialised before mBar, and the bar is
// deleted with it.
TProgress::TProgress(const TStr& caption, const TStr& /*text*/, int minimum, int maximum)
    : mDialog(std::make_unique<DProgressDialog>(DMDIFrame::Main())), mBar(new QProgressBar(mDialog.get())),
      mMinimum(minimum), mMaximum(maximum), mPosition(minimum)
{
    mDialog->setWindowTitle(QString::fromUtf8(caption.CStr()));
    mDialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    mDialog->setModal(false);
    auto* layout = new QVBoxLayout(mDialog.get());
    layout->addWidget(mBar);
    mBar->setTextVisible(false);
    mBar->setRange(minimum, maximum);
    mBar->setValue(minimum);
    mDialog->resize(kWidth, kHeight);
    if (QWidget* parent = mDialog->parentWidget())
        mDialog->move(parent->geometry().center() - mDialog->rect().center());
    mDialog->show();
    mDialog->raise();
}

TProgress::~TProgress() = default;

QDialog* TProgress::Dialog() const { return mDialog.get(); }

void TProgress::SetPos(int position)
{
    mPosition = position;
    // The inner max keeps clamp's bounds in order when maximum is below minimum. With a range of 0
    // to 10, SetPos(15) draws 10 while mPosition stays 15.
    mBar->setValue(std::clamp(position, mMinimum, std::max(mMinimum, mMaximum)));
    // The work holds the event loop: the bar is drawn now.
    mBar->repaint();
}

void TProgress::Step()
{
    // Steps wrap past the end: with a range of 0 to 10, a step from 10 goes back to 0.
    int next = mPosition + 1;
    if (next > mMaximum)
        next = mMinimum;
    SetPos(next);
}

IProgress* MakeProgressDialog(const TStr& caption, const TStr& text, int minimum, int maximum)
{
    return NewObject<TProgress>(caption, text, minimum, maximum);
}

} // namespace qv
