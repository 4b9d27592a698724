#include "frame/framewnd.h"

#include "frame/mainframe.h"
#include "frame/picture.h"
#include "frame/wnd.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>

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
    main->MdiArea().addSubWindow(window);
    window->setGeometry(mPosition.x, mPosition.y, mSize.x + kFrameMargins.x, mSize.y + kFrameMargins.y);
    mNoWindow = false;
    window->show();
    return true;
}

void DFrameWnd::RememberPlacement()
{
    if (mNoWindow)
        return;
    mPosition = GetPosition();
    mSize = GetSize();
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
    if (mNoWindow || !mWindow)
        return mPosition;
    const QPoint p = mWindow->pos();
    return {p.x(), p.y()};
}

void DFrameWnd::SetPosition(TPoint position)
{
    if (mNoWindow || !mWindow) {
        mPosition = position;
        return;
    }
    mWindow->move(position.x, position.y);
}

TPoint DFrameWnd::GetSize() const
{
    if (mNoWindow || !mWindow)
        return mSize;
    return {mWindow->width() - kFrameMargins.x, mWindow->height() - kFrameMargins.y};
}

void DFrameWnd::SetSize(TPoint innerSize)
{
    if (mNoWindow || !mWindow) {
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
