/*
 * Builds the bar, a dock widget round one background image and the controls its controller adds,
 * and carries its position between the widget and the stored record. Create loads the image, makes
 * the content, docks the bar, calls back into the controller's BuildControls and starts watching
 * moves last. From then on a move, docking or showing restarts one timer, and SaveState runs when
 * it ends. Nothing is recorded until a record is attached and tracking is switched on. The
 * controller passes most calls on to the bar and tolerates that it is gone.
 */
#include "frame/toolwnd.h"

#include "frame/ctrler.h"
#include "frame/drop.h"
#include "frame/mainframe.h"
#include "frame/picture.h"
#include "frame/postedmessage.h"
#include "frame/timer.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QLineEdit>

#include <algorithm>

namespace qv {

namespace {

// The colour of the boxes' texts' background.
const QColor kBoxBackground(185, 190, 191);
// A burst of moves is recorded once, when it ends.
constexpr int kSaveDelayMs = 100;
constexpr int kGripperWidth = 8;
constexpr int kEditTextPixels = 9;

QPixmap PixmapOf(const TBmp& image)
{
    // The QImage only wraps the picture's memory, taken as 4 bytes a pixel with no padding between
    // rows: a width of 10 gives a stride of 40.
    const QImage wrapped(reinterpret_cast<const uchar*>(image.Pixels()), image.GetWidth(), image.GetHeight(),
                         qsizetype(image.GetWidth()) * 4, QImage::Format_RGB32);
    return QPixmap::fromImage(wrapped.copy()); // the picture goes before the pixmap
}

// In place of a caption: a slim grip to drag the bar by. Its mouse events go
// on to the bar, which moves, floats and docks as it is dragged.
class DGripper : public QWidget {
public:
    explicit DGripper(QWidget* parent) : QWidget(parent) { setFixedWidth(kGripperWidth); }
    QSize sizeHint() const override { return {kGripperWidth, kGripperWidth}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), kBoxBackground.darker(115));
        p.setPen(kBoxBackground.darker(160));
        for (int y = 4; y < height() - 4; y += 3)
            p.drawPoint(width() / 2, y);
    }
    void mousePressEvent(QMouseEvent* e) override { e->ignore(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->ignore(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->ignore(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->ignore(); }
};

// Restarts a timer whenever the watched widget moves or changes size.
class DMoveWatcher : public QObject {
public:
    DMoveWatcher(QWidget& watched, QTimer& timer) : QObject(&watched), mTimer(timer) { watched.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Starting a running timer begins its delay again, so the 100 ms count from the last event
        // of a burst. The filter answers false so that the bar still handles the event itself.
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
            mTimer.start();
        return false;
    }

private:
    QTimer& mTimer;
};

} // namespace

// ---------------------------------------------------------------- the record link

void DToolWndProperty::WatchMoves()
{
    // A second call must not connect the signals twice; the timer's existence marks the work as
    // done.
    if (!mBar || mSaveTimer)
        return;
    // Children of the bar, as this record is a part of it: they go together.
    auto* timer = new QTimer(mBar);
    timer->setSingleShot(true);
    timer->setInterval(kSaveDelayMs);
    QObject::connect(timer, &QTimer::timeout, timer, [this] { SaveState(nullptr); });
    // The overload without arguments drops what the signals carry and keeps the interval set
    // above.
    QObject::connect(mBar, &QDockWidget::topLevelChanged, timer, qOverload<>(&QTimer::start));
    QObject::connect(mBar, &QDockWidget::dockLocationChanged, timer, qOverload<>(&QTimer::start));
    QObject::connect(mBar, &QDockWidget::visibilityChanged, timer, qOverload<>(&QTimer::start));
    new DMoveWatcher(*mBar, *timer);
    mSaveTimer = timer;
}

void DToolWndProperty::Bind(QDockWidget* bar, TToolWndProperty* record)
{
    mBar = bar;
    mProperty = record;
}

void DToolWndProperty::MoveFloating(TPoint screenPoint)
{
    if (mBar && mBar->isFloating())
        mBar->move(screenPoint.x, screenPoint.y);
}

void DToolWndProperty::ShowBar(int show)
{
    if (mBar)
        mBar->setVisible(show != 0);
}

// isHidden looks at the bar alone. isVisible would also be false while the main frame is not
// shown, and the record would then lose the user's choice.
int DToolWndProperty::IsVisible() const { return mBar && !mBar->isHidden() ? 1 : 0; }

void DToolWndProperty::SaveState(TToolWndProperty* target)
{
    DMDIFrame* main = DMDIFrame::Main();
    if (!mProperty || !mBar || !mTracking || !main)
        return;
    TToolWndProperty& record = *mProperty;
    record.SetVisible(IsVisible());
    if (mBar->isFloating()) {
        record.SetFloatPos({mBar->x(), mBar->y()});
        record.SetDockSide(kDockFloating);
    } else {
        const int side = main->DockSideOf(*mBar);
        if (side == kDockFloating)
            return; // not in any dock: nothing to record
        record.SetDockPos({mBar->x(), mBar->y()});
        // For a bar that is not dockable the position is recorded but the stored side stays as it
        // was.
        if (record.GetDockable())
            record.SetDockSide(side);
    }
    // The bound record is always the one filled first; another target gets a copy of its values,
    // and a null target none.
    if (target && target != &record) {
        target->SetVisible(record.GetVisible());
        target->SetFloatPos(record.GetFloatPos());
        target->SetDockable(record.GetDockable());
        target->SetDockSide(record.GetDockSide());
        target->SetDockPos(record.GetDockPos());
    }
    main->SaveDockState();
    main->SaveCurrentPlacement();
}

void DToolWndProperty::RestoreState(const TToolWndProperty* source)
{
    DMDIFrame* main = DMDIFrame::Main();
    if (!mProperty || !mBar || !source || !main)
        return;
    // With tracking off, a SaveState reached during the steps below returns at once and cannot
    // overwrite the record half way. The old value is put back rather than 1, since the caller may
    // have switched tracking off itself.
    const int wasTracking = std::exchange(mTracking, 0);
    const TPoint screen = main->ScreenSize();
    TToolWndProperty& record = *mProperty;
    record.SetVisible(source->GetVisible());
    // A floating bar stays on the screen (at least its corner does).
    const TPoint floatPos = source->GetFloatPos();
    // The corner is held 5 pixels inside the right and bottom edges: on a screen 1920 wide, a
    // stored x of 2500 becomes 1915, while 300 stays 300.
    record.SetFloatPos({std::min(floatPos.x, screen.x - 5), std::min(floatPos.y, screen.y - 5)});
    record.SetDockable(source->GetDockable());
    record.SetDockSide(source->GetDockSide());
    record.SetDockPos(source->GetDockPos());
    ShowBar(record.GetVisible());
    const int side = record.GetDockSide();
    if (side == kDockFloating)
        main->FloatControlBar(*mBar, record.GetFloatPos());
    else
        main->DockControlBar(*mBar, side);
    mTracking = wasTracking;
}

// ---------------------------------------------------------------- the bar

class DCtrlBox::DContent : public QWidget {
public:
    DContent(DCtrlBox& box, QPixmap background) : QWidget(&box), mBox(box), mBackground(std::move(background))
    {
        // Qt hands the palette down to child widgets, so controls without colours of their own
        // take these. The content fills its whole area in paintEvent and needs no automatic fill.
        QPalette colours = palette();
        colours.setColor(QPalette::Window, kBoxBackground);
        colours.setColor(QPalette::WindowText, Qt::black);
        setPalette(colours);
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), kBoxBackground);
        p.drawPixmap(0, 0, mBackground);
    }
    void dragEnterEvent(QDragEnterEvent* e) override { AcceptFileDrag(*e); }
    void dropEvent(QDropEvent* e) override { DropFilesOn(*e, mBox.Controller()); }

private:
    DCtrlBox& mBox;
    QPixmap mBackground;
};

DCtrlBox::DCtrlBox(TToolWnd& controller, int bitmapId)
    : DCtrler(controller), mToolWnd(controller), mBitmapId(bitmapId)
{
    // Bound without a record, the link can already show and move the bar, while SaveState and
    // RestoreState do nothing until AttachProperty supplies one.
    mProperty.Bind(this, nullptr);
}

DCtrlBox::~DCtrlBox()
{
    // Both steps run while the content and its controls still exist; the QDockWidget base deletes
    // its child widgets only after this body.
    DetachWrappers();
    ReleaseWindow();
}

// Null before Create has made the content and again once Qt has deleted it.
QWidget* DCtrlBox::Widget() const { return mContent.data(); }

void DCtrlBox::SaveBoundState() { mProperty.SaveState(nullptr); }

int DCtrlBox::Create(const TStr& title, int barId, int acceptDrops)
{
    TBmp image;
    image.LoadResource(mBitmapId & 0xFFFF);
    DMDIFrame* main = DMDIFrame::Main();
    // All conditions are tested before the bar is changed, so a failed call leaves it as it was.
    // An existing content means Create has already succeeded once.
    if (image.GetWidth() <= 0 || !main || mContent)
        return -1;
    mWidth = image.GetWidth();
    mHeight = image.GetHeight() + 1;
    setParent(main);
    // Qt's main window tells dock widgets apart by object name when it saves and restores its
    // state, so the name has to be unique and the same in every run. The toolbox id 0xE800 gives
    // "bar-59392".
    setObjectName(QStringLiteral("bar-%1").arg(barId));
    setWindowTitle(QString::fromUtf8(title.CStr()));
    // DockWidgetClosable is left out, so the user gets no close button; the vertical title bar
    // puts the gripper at the left end.
    setFeatures(DockWidgetMovable | DockWidgetFloatable | DockWidgetVerticalTitleBar);
    setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    setTitleBarWidget(new DGripper(this));
    auto* content = new DContent(*this, PixmapOf(image));
    content->setFixedSize(mWidth, mHeight);
    content->setAcceptDrops(acceptDrops != 0);
    content->setFont(LabelFont());
    // Set before BuildControls, because Widget() answers this pointer.
    mContent = content;
    setWidget(content);
    main->addDockWidget(Qt::TopDockWidgetArea, this);

    // A virtual call into the derived controller, so Create must not run from TToolWnd's
    // constructor, where the empty version would be called. The loop below finds only edits that
    // exist by now.
    mToolWnd.BuildControls();
    // The bar's image draws the wells the edits sit in: the edits are flat,
    // and their text fits the wells' few pixels.
    for (QLineEdit* edit : content->findChildren<QLineEdit*>()) {
        edit->setFrame(false);
        edit->setTextMargins(0, 0, 0, 0);
        QFont small = edit->font();
        small.setPixelSize(kEditTextPixels);
        edit->setFont(small);
    }
    ConnectControls(false);
    AttachWrappers();
    RefreshWrappers();

    // Connected last, so signals raised by the docking above start no save.
    mProperty.WatchMoves();
    return 0;
}

bool DCtrlBox::event(QEvent* event)
{
    // Deferred messages posted with TToolWnd::PostViewMessage arrive here; what is not such a
    // message goes on to Qt.
    if (DeliverViewMessage(*event, mToolWnd))
        return true;
    return QDockWidget::event(event);
}

void DCtrlBox::closeEvent(QCloseEvent* event)
{
    // Closing the bar's own window does nothing; closing the frame it floats
    // in hides it and records the layout.
    event->ignore();
    if (!isFloating())
        return;
    hide();
    if (DMDIFrame* main = DMDIFrame::Main())
        main->Host().StoreWindowLayout(0, 1);
}

// ---------------------------------------------------------------- the controller

TToolWnd::TToolWnd(int bitmapId) : mBox(std::make_unique<DCtrlBox>(*this, bitmapId)) { SetWindow(mBox.get()); }

TToolWnd::~TToolWnd()
{
    // reset empties the pointer before it deletes the bar, so a call that comes back to this
    // controller meanwhile finds no box and does nothing.
    mBox.reset();
    // Cleared before Shutdown, so that no pointer to the deleted bar is left for it to use.
    SetWindow(nullptr);
    Shutdown(); // the wrappers go while the controller is whole
}

int TToolWnd::Create(const TStr& title, int barId, int acceptDrops)
{
    return mBox ? mBox->Create(title, barId, acceptDrops) : -1;
}

int TToolWnd::CreateToolbox() { return Create(MakeStr("Toolbox"), kToolboxBarId, 0); }

void TToolWnd::MoveFloating(int x, int y)
{
    if (mBox)
        mBox->Property().MoveFloating({x, y});
}

void TToolWnd::SaveState(TToolWndProperty* target)
{
    if (mBox)
        mBox->Property().SaveState(target);
}

// Replaces only the record; the bar stays the same. The link keeps a plain pointer and never frees
// it, so the record must outlive the link or be detached by passing null.
void TToolWnd::AttachProperty(TToolWndProperty* record)
{
    if (mBox)
        mBox->Property().Bind(mBox.get(), record);
}

void TToolWnd::RestoreState(TToolWndProperty* source)
{
    if (mBox)
        mBox->Property().RestoreState(source);
}

void TToolWnd::SetTracking(int on)
{
    if (mBox)
        mBox->Property().SetTracking(on);
}

int TToolWnd::IsVisible() const { return mBox ? mBox->Property().IsVisible() : 0; }

void TToolWnd::SetVisible(int visible)
{
    if (mBox)
        mBox->Property().ShowBar(visible);
}

void TToolWnd::PostViewMessage(TTView* view, int code)
{
    if (mBox && view)
        PostViewMessageEvent(*mBox, *view, code);
}

} // namespace qv
