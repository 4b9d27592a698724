#include "frame/framewnd.h"

#include "frame/mainframe.h"
#include "frame/picture.h"
#include "frame/wnd.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QMoveEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>

#include <algorithm>

namespace qv {

namespace {

QIcon IconOf(int resourceId)
{
    TBmp bmp;
    bmp.LoadResource(resourceId);
    if (bmp.GetWidth() <= 0)
        return QIcon();
    const QImage image(reinterpret_cast<const uchar*>(bmp.Pixels()), bmp.GetWidth(), bmp.GetHeight(),
                       qsizetype(bmp.GetWidth()) * 4, QImage::Format_ARGB32);
    return QIcon(QPixmap::fromImage(image.copy()));
}

} // namespace

class DFrameWnd::DWindow : public QMdiSubWindow {
public:
    explicit DWindow(DFrameWnd& frame) : mFrame(&frame)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        // A click on the frame or a pick from the Window menu activates it
        // without always moving the keyboard focus into it.
        connect(this, &QMdiSubWindow::aboutToActivate, this, [this] {
            if (mFrame)
                mFrame->GetWnd().OnActivated();
        });
    }
    ~DWindow() override
    {
        if (mFrame)
            mFrame->OnWindowGone();
    }
    // The frame closes the window itself: it is not told again.
    void Detach() { mFrame = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (mFrame)
            mFrame->OnClose();
        QMdiSubWindow::closeEvent(event);
    }
    // The normal place is kept while the window is normal; maximised or
    // minimised, it is what the window comes back to.
    void moveEvent(QMoveEvent* event) override
    {
        QMdiSubWindow::moveEvent(event);
        if (mFrame)
            mFrame->RememberPlacement();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QMdiSubWindow::resizeEvent(event);
        if (mFrame)
            mFrame->RememberPlacement();
    }

private:
    DFrameWnd* mFrame;
};

DFrameWnd::DFrameWnd(TWnd& owner) : mOwner(&owner), mWnd(std::make_unique<DWnd>(owner, *this)) {}

DFrameWnd::~DFrameWnd() { DestroyWindow(); }

QMdiSubWindow* DFrameWnd::Window() const { return mWindow.data(); }

TTView* DFrameWnd::GetOwnerView() const { return mOwner; }

bool DFrameWnd::CreateFrame()
{
    DMDIFrame* main = DMDIFrame::Main();
    if (!main || mWindow)
        return false;
    auto* window = new DWindow(*this);
    mWindow = window;
    if (!mWnd->CreateWidget(*window)) {
        window->Detach();
        delete window;
        return false;
    }
    window->setWidget(mWnd->Widget());
    window->setWindowTitle(QString::fromUtf8(mTitle.CStr()));
    if (mIcon)
        window->setWindowIcon(IconOf(mIcon));
    const TPoint position = mPosition, size = mSize;
    // Opened from a maximised window, it comes maximised: the area shows
    // one window at a time then, each whole.
    const QList<QMdiSubWindow*> others = main->MdiArea().subWindowList();
    if (mState != kShowMinimized &&
        std::any_of(others.begin(), others.end(), [](QMdiSubWindow* w) { return w->isVisible() && w->isMaximized(); }))
        mState = kShowMaximized;
    main->MdiArea().addSubWindow(window);
    window->setGeometry(position.x, position.y, size.x + kFrameMargins.x, size.y + kFrameMargins.y);
    mNoWindow = false;
    ApplyShowState();
    return true;
}

bool DFrameWnd::IsNormal() const { return !mWindow || !(mWindow->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)); }

void DFrameWnd::RememberPlacement()
{
    if (mNoWindow || !mWindow)
        return;
    mState = GetShowState();
    if (!IsNormal())
        return;
    const QRect r = mWindow->geometry();
    mPosition = {r.x(), r.y()};
    mSize = {r.width() - kFrameMargins.x, r.height() - kFrameMargins.y};
}

int DFrameWnd::GetShowState() const
{
    if (mNoWindow || !mWindow)
        return mState;
    if (mWindow->isMinimized())
        return kShowMinimized;
    return mWindow->isMaximized() ? kShowMaximized : kShowNormal;
}

void DFrameWnd::SetShowState(int state)
{
    mState = state == kShowMaximized || state == kShowMinimized ? state : kShowNormal;
    if (!mNoWindow && mWindow)
        ApplyShowState();
}

void DFrameWnd::ApplyShowState()
{
    // The area maximises a window that comes in while another is maximised,
    // yet only in name: it keeps its normal size without a frame. So the
    // window is made normal at its normal place first, then put into its
    // state, which then takes the whole area and comes back to that place.
    // (Its moves on the way report a passing state and place.)
    const int state = mState;
    const TPoint position = mPosition, size = mSize;
    if (!IsNormal())
        mWindow->setWindowState(Qt::WindowNoState);
    mWindow->setGeometry(position.x, position.y, size.x + kFrameMargins.x, size.y + kFrameMargins.y);
    mWindow->show();
    mPosition = position;
    mSize = size;
    mState = state;
    if (state == kShowMaximized)
        mWindow->showMaximized();
    else if (state == kShowMinimized)
        mWindow->showMinimized();
}

void DFrameWnd::OnClose()
{
    RememberPlacement();
    mWnd->DestroyWidget();
    mNoWindow = true;
}

void DFrameWnd::OnWindowGone()
{
    RememberPlacement();
    mNoWindow = true;
    mWindow.clear();
    // The user closed the window: its editor goes with it.
    if (TWnd* owner = std::exchange(mOwner, nullptr); owner && !owner->IsDestroying())
        InsideUpdateLock([owner] { IBase::Delete(owner); });
}

void DFrameWnd::DestroyWindow()
{
    DWindow* window = mWindow.data();
    if (!window)
        return;
    RememberPlacement();
    mWnd->DestroyWidget();
    mNoWindow = true;
    mWindow.clear();
    window->Detach();
    // It may be inside one of its own handlers: it goes once they are done.
    if (QMdiArea* area = window->mdiArea())
        area->removeSubWindow(window);
    window->hide();
    window->deleteLater();
}

TPoint DFrameWnd::GetPosition() const
{
    if (mNoWindow || !mWindow || !IsNormal())
        return mPosition;
    const QPoint p = mWindow->pos();
    return {p.x(), p.y()};
}

void DFrameWnd::SetPosition(TPoint position)
{
    if (mNoWindow || !mWindow || !IsNormal()) {
        mPosition = position;
        return;
    }
    mWindow->move(position.x, position.y);
}

TPoint DFrameWnd::GetSize() const
{
    if (mNoWindow || !mWindow || !IsNormal())
        return mSize;
    return {mWindow->width() - kFrameMargins.x, mWindow->height() - kFrameMargins.y};
}

void DFrameWnd::SetSize(TPoint innerSize)
{
    if (mNoWindow || !mWindow || !IsNormal()) {
        mSize = innerSize;
        return;
    }
    mWindow->resize(innerSize.x + kFrameMargins.x, innerSize.y + kFrameMargins.y);
}

void DFrameWnd::SetTitle(const TStr& title)
{
    mTitle = title;
    if (mWindow)
        mWindow->setWindowTitle(QString::fromUtf8(title.CStr()));
}

void DFrameWnd::SetIcon(int resourceId)
{
    mIcon = resourceId;
    if (mWindow)
        mWindow->setWindowIcon(IconOf(resourceId));
}

void DFrameWnd::BringToTop()
{
    if (!mWindow)
        return;
    if (QMdiArea* area = mWindow->mdiArea())
        area->setActiveSubWindow(mWindow);
    mWindow->raise();
}

} // namespace qv
