/*
 * Binds a view tree to a Qt scroll area. Input events enter the widget, which passes them to its
 * window object; that adds the scroll origin to reach view coordinates, finds the view and calls
 * it. Drawing goes through an image: views render into it, and paint events copy it to the
 * viewport and lay the connecting lines on top. While the update depth is above zero, invalid
 * areas only gather in each window's dirty rectangle. The window list, active editor, last focused
 * root and context view are shared by all windows. A widget being destroyed is detached first,
 * since Qt deletes it later.
 */
#include "frame/wnd.h"

#include "base/shortagemessage.h"
#include "frame/color.h"
#include "frame/drawcontext.h"
#include "frame/drop.h"
#include "frame/framewnd.h"
#include "frame/mainframe.h"
#include "frame/menu.h"
#include "frame/postedmessage.h"
#include "frame/qtconvert.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace qv {

namespace {

std::vector<DWnd*> gWindows; // in creation order
// Nesting depth of BeginUpdate, one count for all windows; above 0, InvalidateRect only adds to
// the dirty rectangle.
int gUpdateDepth = 0;
// Goes up by one at each window's construction and activation, so the larger of two stamps is the
// later use.
int gActivationCounter = 0;
const TWnd* gLastFocusRoot = nullptr; // compared only
TTView* gContextView = nullptr;       // looked for in the windows before use
TWnd* gActiveEditor = nullptr;
int gHintsEnabled = 1;

// Holds no state: the calls go to the static depth counter, so one instance serves all windows.
class TWindowsUpdateLock : public IUpdateLock {
public:
    void BeginUpdate() override { DWnd::BeginUpdate(); }
    void EndUpdate() override { DWnd::EndUpdate(); }
};

constexpr int kVkShift = 0x10;
constexpr int kVkControl = 17;

// The virtual-key numbers the windows speak in.
int VirtualKeyOf(int key)
{
    // Qt's codes for letters and digits are their upper-case ASCII codes, which are the
    // virtual-key numbers too: A gives 65.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    // The function keys run without gaps in both numberings: F5 gives 0x70 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    // Return and the keypad's Enter share 0x0D, so nothing after this point can tell them apart.
    static constexpr std::array<std::pair<int, int>, 17> kKeys{{
        {Qt::Key_Up, 0x26}, {Qt::Key_Down, 0x28}, {Qt::Key_Left, 0x25}, {Qt::Key_Right, 0x27},
        {Qt::Key_PageUp, 0x21}, {Qt::Key_PageDown, 0x22}, {Qt::Key_Tab, 0x09}, {Qt::Key_End, 0x23},
        {Qt::Key_Home, 0x24}, {Qt::Key_Backspace, 0x08}, {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D},
        {Qt::Key_Shift, kVkShift}, {Qt::Key_Control, kVkControl}, {Qt::Key_Escape, 0x1B}, {Qt::Key_Space, 0x20},
        {Qt::Key_Delete, 0x2E},
    }};
    for (const auto& [qt, vk] : kKeys)
        if (qt == key)
            return vk;
    // 0 marks a key with no number here; the callers still report it with its scan code.
    return 0;
}

// The key's position on a PC keyboard (set-1 scan code): the X server's
// key code less 8, or, where the platform gives none, the position of the
// key's character on a US layout.
int ScanCodeOf(const QKeyEvent& e)
{
    // Qt gives 0 when it has no native code, so values up to 8 fall through to the tables. A
    // native 38 gives 30 (0x1E), the A key.
    const quint32 native = e.nativeScanCode();
    if (native > 8)
        return int(native - 8) & 0xFF;
    // The characters of a row sit at consecutive positions, so the index in the string is added to
    // the row's first code: D is third in its row, 0x1E + 2 = 0x20.
    static constexpr std::array<std::pair<const char*, int>, 4> kRows{{
        {"1234567890-=", 0x02}, {"QWERTYUIOP[]", 0x10}, {"ASDFGHJKL;'", 0x1E}, {"ZXCVBNM,./", 0x2C}}};
    // The range test keeps 0 away from strchr, which would find it at the string's end, and keeps
    // Qt's large special key codes from being cut down to a character.
    const int key = e.key();
    if (key > 0 && key < 0x80)
        for (const auto& [row, first] : kRows)
            if (const char* at = std::strchr(row, key))
                return first + int(at - row);
    // Space passes the range test above but stands in none of the rows, so it is answered here
    // with the special keys.
    switch (key) {
    case Qt::Key_Space: return 0x39;
    case Qt::Key_Shift: return 0x2A;
    case Qt::Key_Control: return 0x1D;
    default: return 0;
    }
}

// Whether Shift (Control) is held with the key: on a press the key itself
// counts, on a release it no longer does.
bool ShiftHeld(const QKeyEvent& e)
{
    const bool held = e.modifiers() & Qt::ShiftModifier;
    return e.type() == QEvent::KeyPress ? held || e.key() == Qt::Key_Shift : held && e.key() != Qt::Key_Shift;
}

bool ControlHeld(const QKeyEvent& e)
{
    const bool held = e.modifiers() & Qt::ControlModifier;
    return e.type() == QEvent::KeyPress ? held || e.key() == Qt::Key_Control : held && e.key() != Qt::Key_Control;
}

// Shifts a copy, so the caller's rectangle stays as it was. With Minus(mOrigin) it turns view
// coordinates into client coordinates.
TRect Moved(TRect r, TPoint by)
{
    r.Offset(by);
    return r;
}

TPoint Minus(TPoint p) { return {-p.x, -p.y}; }

// The context view while some window still holds it.
TTView* ContextView()
{
    // gContextView may point to a view deleted since the click. Contains accepts such a pointer,
    // so the search comes before any call on the view.
    for (DWnd* w : gWindows)
        if (w->Root().Contains(gContextView))
            return gContextView;
    return nullptr;
}

// Turns the navigation keys into the codes OnKey takes; any other number passes unchanged, so a
// letter arrives as its virtual-key number.
int KeyCodeOf(int virtualKey)
{
    switch (virtualKey) {
    case 0x26: return kKeyUp;
    case 0x28: return kKeyDown;
    case 0x25: return kKeyLeft;
    case 0x27: return kKeyRight;
    case 0x21: return kKeyPageUp;
    case 0x22: return kKeyPageDown;
    case 0x09: return kKeyTab;
    case 0x23: return kKeyEnd;
    case 0x24: return kKeyHome;
    default: return virtualKey;
    }
}

} // namespace

// ---------------------------------------------------------------- the widget

class DWnd::DWidget : public QAbstractScrollArea {
public:
    // The owner is borrowed. After Detach it is null while the widget lives on until its deferred
    // deletion, so handlers that use it test it first.
    DWidget(DWnd& owner, QWidget& parent) : QAbstractScrollArea(&parent), mOwner(&owner)
    {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setFocusPolicy(Qt::StrongFocus);
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        // Both bars start hidden; UpdateScrollBars shows the ones the content needs.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Without tracking, Qt reports moves only while a button is down, and views would get no
        // moves from a hovering mouse.
        viewport()->setMouseTracking(true);
        // The back buffer covers everything: nothing is erased first.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        ConnectBar(*horizontalScrollBar(), false);
        ConnectBar(*verticalScrollBar(), true);
    }

    // Cuts the link to the window; events that still arrive afterwards find no owner and do
    // nothing with it.
    void Detach() { mOwner = nullptr; }
    DWnd* Owner() const { return mOwner; }

    // Null while the viewport is empty; Render and DrawViewNow then return without drawing.
    QImage buffer;
    // Set when Capture grabbed the mouse explicitly. The hold Qt gives by itself between press and
    // release does not count.
    bool grabbed = false;

protected:
    bool event(QEvent* e) override
    {
        // Messages posted for a view come back as events of this widget; one that was delivered
        // goes no further.
        if (mOwner && DeliverViewMessage(*e, mOwner->mRoot))
            return true;
        return QAbstractScrollArea::event(e);
    }
    // The window's own hint shows the views' texts: no tool tips of Qt's,
    // and the mouse's comings and goings reach the hint.
    bool viewportEvent(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip)
            return true;
        if (mOwner && (e->type() == QEvent::Enter || e->type() == QEvent::Leave))
            mOwner->SetCursorInside(e->type() == QEvent::Enter);
        return QAbstractScrollArea::viewportEvent(e);
    }
    void paintEvent(QPaintEvent* e) override
    {
        if (mOwner)
            mOwner->Paint(e->region());
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractScrollArea::resizeEvent(e);
        if (!mOwner)
            return;
        // The buffer must match the new size at once. The bars wait for the event queue, because
        // showing or hiding one resizes the viewport again.
        mOwner->RecreateBuffer();
        mOwner->PostUpdateScrollBars();
    }
    // The owner moves its origin itself when a bar moves.
    void scrollContentsBy(int, int) override {}

    void mousePressEvent(QMouseEvent* e) override
    {
        if (!mOwner)
            return;
        mOwner->RelayMouse(Point(e->globalPosition()), true);
        if (e->button() == Qt::LeftButton)
            mOwner->OnLButtonDown(Point(e->position()));
        else if (e->button() == Qt::RightButton)
            mOwner->OnRButtonDown(Point(e->position()));
    }
    // The right button's release passes the screen position, where the menu opens; the left one
    // passes the position in the viewport.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!mOwner)
            return;
        mOwner->RelayMouse(Point(e->globalPosition()), true);
        if (e->button() == Qt::LeftButton)
            mOwner->OnLButtonUp(Point(e->position()));
        else if (e->button() == Qt::RightButton)
            mOwner->OnRButtonUp(Point(e->globalPosition()));
    }
    // Qt sends the second press of a double click as this event instead of a press. For the other
    // buttons it is handled as a plain press, so a fast second right click still counts.
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (mOwner && e->button() == Qt::LeftButton)
            mOwner->OnLButtonDblClk(Point(e->position()));
        else
            mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!mOwner)
            return;
        mOwner->RelayMouse(Point(e->globalPosition()), false);
        mOwner->OnMouseMove(Point(e->position()));
    }
    // The base handler is not called, so the arrow and page keys go to the root view and do not
    // scroll the area by themselves.
    void keyPressEvent(QKeyEvent* e) override
    {
        if (mOwner)
            mOwner->OnKeyDown(VirtualKeyOf(e->key()), ScanCodeOf(*e), e->isAutoRepeat(), ShiftHeld(*e),
                              ControlHeld(*e));
    }
    // During auto repeat releases can arrive between the presses; dropping them keeps the key down
    // until it is really let go.
    void keyReleaseEvent(QKeyEvent* e) override
    {
        if (mOwner && !e->isAutoRepeat())
            mOwner->OnKeyUp(VirtualKeyOf(e->key()), ScanCodeOf(*e), ShiftHeld(*e), ControlHeld(*e));
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QAbstractScrollArea::focusInEvent(e);
        if (mOwner)
            mOwner->OnSetFocus();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QAbstractScrollArea::focusOutEvent(e);
        if (mOwner)
            mOwner->OnKillFocus();
    }
    void dragEnterEvent(QDragEnterEvent* e) override { AcceptFileDrag(*e); }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override
    {
        TDropInfo drop;
        if (mOwner && ReadDrop(*e, drop)) {
            e->acceptProposedAction();
            mOwner->OnDropFiles(drop);
        }
    }

private:
    // Rounds down rather than toward zero: with the mouse held, positions can lie left of or above
    // the viewport, and -0.5 must become -1, not 0.
    static TPoint Point(QPointF p) { return {int(std::floor(p.x())), int(std::floor(p.y()))}; }
    static TPoint Point(QPoint p) { return {p.x(), p.y()}; }

    // actionTriggered comes before the bar takes its new value, so OnScrollAction can replace Qt's
    // step with its own. valueChanged then does the scrolling, for a step and for a dragged thumb
    // alike.
    void ConnectBar(QScrollBar& bar, bool vertical)
    {
        connect(&bar, &QScrollBar::actionTriggered, this, [this, vertical](int action) {
            if (mOwner)
                mOwner->OnScrollAction(vertical, action);
        });
        connect(&bar, &QScrollBar::valueChanged, this, [this, vertical](int value) {
            if (mOwner)
                mOwner->ScrollTo(vertical, value);
        });
        connect(&bar, &QScrollBar::sliderReleased, this, [this] {
            if (mOwner)
                mOwner->PostUpdateScrollBars();
        });
    }

    DWnd* mOwner;
};

// ---------------------------------------------------------------- the update lock

void DWnd::BeginUpdate() { ++gUpdateDepth; }

// Only the outermost call redraws: from depth 2 the first call leaves 1 and returns, the second
// reaches 0 and goes on. A call without a BeginUpdate returns and leaves the depth at 0.
void DWnd::EndUpdate()
{
    if (gUpdateDepth <= 0 || --gUpdateDepth > 0)
        return;
    // A redraw may open another window: visit a copy. The redraw only
    // shows what the edits made: without memory for it the windows are
    // drawn at their next paint, and nobody is told.
    RunUserEdit(
        [] {
            const std::vector<DWnd*> windows = gWindows;
            // An earlier window's redraw may also have closed this one, so the live list is
            // searched before the copied pointer is used.
            for (DWnd* w : windows)
                if (std::find(gWindows.begin(), gWindows.end(), w) != gWindows.end() && !w->mDirty.IsEmpty())
                    w->InvalidateRect(w->mDirty);
        },
        TShortageTold::Never);
}

int DWnd::UpdateDepth() { return gUpdateDepth; }

IUpdateLock& DWnd::UpdateLock()
{
    static TWindowsUpdateLock lock;
    return lock;
}

// Matches the scroll area itself; its viewport, any other child widget or null gives null.
DWnd* DWnd::FromWidget(const QWidget* widget)
{
    for (DWnd* w : gWindows)
        if (widget && w->mWidget == widget)
            return w;
    return nullptr;
}

// ---------------------------------------------------------------- the window

DWnd::DWnd(TWnd& root, DFrameWnd& frame)
    : mRoot(root), mFrame(frame), mBackgroundColour(QueryIColor(NewColor(0, 0, 0))),
      mActivationStamp(++gActivationCounter)
{
    // The window is listed before it has a widget, so code that walks the list must cope with a
    // null mWidget.
    gWindows.push_back(this);
}

DWnd::~DWnd()
{
    DestroyWidget();
    // From here EndUpdate and ContextView no longer reach this window. gContextView may still name
    // one of its views, but the search will not find it.
    std::erase(gWindows, this);
    // Cleared so that a later root at the same address is not taken for the one that last had the
    // focus.
    if (gLastFocusRoot == &mRoot)
        gLastFocusRoot = nullptr;
    if (gActiveEditor == &mRoot)
        gActiveEditor = nullptr;
}

// Makes the widget first and then the hint, which is built on it. With a widget already there it
// changes nothing and answers false.
bool DWnd::CreateWidget(QWidget& parent)
{
    if (mWidget)
        return false;
    mWidget = new DWidget(*this, parent);
    mWidget->setFocus();
    mHint = std::make_unique<DHint>(static_cast<IHintOwner&>(*this), *mWidget);
    return true;
}

void DWnd::DestroyWidget()
{
    if (!mWidget)
        return;
    // The hint goes while the widget it was built on still exists.
    mHint.reset();
    mHintView = nullptr;
    mCursorInside = false;
    // Both directions are cut before hide, which can set off focus and leave events: mWidget is
    // already null here, and Detach clears the widget's owner.
    DWidget* widget = std::exchange(mWidget, nullptr);
    widget->Detach();
    if (widget->grabbed)
        widget->viewport()->releaseMouse();
    widget->hide();
    widget->deleteLater(); // it may be inside one of its own handlers
    mCaptured = nullptr;
}

QWidget* DWnd::Widget() const { return mWidget; }

QWidget* DWnd::Viewport() const { return mWidget ? mWidget->viewport() : nullptr; }

IColor& DWnd::BackgroundColour() const { return *mBackgroundColour; }

void DWnd::SetBackground(uint32_t colorRef)
{
    mBackground = colorRef;
    if (mBackgroundColour)
        mBackgroundColour->SetRGB(colorRef);
}

// The visible part in view coordinates: a viewport of 300 by 200 with the origin at (40, 0) gives
// (40, 0, 340, 200).
TRect DWnd::GetClientViewRect() const
{
    const QSize size = mWidget ? mWidget->viewport()->size() : QSize();
    return Moved({0, 0, size.width(), size.height()}, mOrigin);
}

// The content joined with what is shown, so the visible area is inside the extent even when
// scrolled past the content: content 0 to 100 with 80 to 380 shown gives 0 to 380. Scroll
// positions count from its top and left edges.
TRect DWnd::GetScrollExtent() const { return mRoot.GetContentRect().United(GetClientViewRect()); }

// Takes the origin as given, unlike ScrollTo, which limits it to the extent, and does not move the
// bars.
void DWnd::SetScrollOrigin(TPoint origin)
{
    mOrigin = origin;
    InvalidateAll();
}

// ---- drawing

void DWnd::InvalidateRect(TRect r)
{
    // Added before the test, because Paint renders from this rectangle. Under the lock the call
    // ends here and EndUpdate starts the redraw.
    mDirty.Union(r);
    if (gUpdateDepth > 0 || !mWidget)
        return;
    // repaint runs the paint event before it returns when the widget is visible, so view code
    // draws inside the caller's call.
    mWidget->viewport()->repaint(ToQRect(Moved(r, Minus(mOrigin))));
}

void DWnd::InvalidateAll()
{
    if (mWidget)
        InvalidateRect(GetClientViewRect());
}

// Paints the part r, in view coordinates, into the buffer only; a later paint event brings it to
// the screen. The clip is set before the translation and so needs the origin subtracted by hand.
// With the origin at (0, 100), a view at y 120 lands in row 20.
void DWnd::Render(TRect r)
{
    if (!mWidget || mWidget->buffer.isNull())
        return;
    QPainter painter(&mWidget->buffer);
    painter.setClipRect(ToQRect(Moved(r, Minus(mOrigin))));
    painter.translate(-mOrigin.x, -mOrigin.y);
    TDrawContext dc(painter);
    mRoot.Paint(dc, r);
}

void DWnd::RecreateBuffer()
{
    if (!mWidget)
        return;
    const QSize size = mWidget->viewport()->size();
    const qreal ratio = mWidget->viewport()->devicePixelRatioF();
    // Dropping the old image first means an empty viewport leaves a null buffer, not one of the
    // wrong size.
    mWidget->buffer = QImage();
    if (size.isEmpty())
        return;
    // The image has device pixels, 600 by 400 for a 300 by 200 viewport at ratio 2; setting the
    // ratio lets the painters go on in logical units.
    mWidget->buffer = QImage(size * ratio, QImage::Format_RGB32);
    mWidget->buffer.setDevicePixelRatio(ratio);
    Render(GetClientViewRect());
    // The whole client area was just rendered, so the dirty rectangle has nothing left to ask for.
    // This happens under the update lock too.
    mDirty = EmptyRect;
}

void DWnd::Paint(const QRegion& area)
{
    // A null buffer is made and rendered whole. Under the lock an existing buffer is shown as it
    // stands, and the dirty rectangle is kept for later.
    if (mWidget->buffer.isNull()) {
        RecreateBuffer();
    } else if (!mDirty.IsEmpty() && gUpdateDepth == 0) {
        // Another window's redraw can bring this paint, for some other area,
        // before the lock's end redraws the dirty rectangle: all of it is
        // rendered now, so what lies outside the area is shown by a paint
        // of its own.
        const TRect dirty = std::exchange(mDirty, EmptyRect);
        // The dirty rectangle was emptied before this call, so whatever a view invalidates while
        // it paints is gathered anew and not wiped out afterwards.
        Render(dirty);
        const QRegion rest =
            QRegion(ToQRect(Moved(dirty, Minus(mOrigin))) & mWidget->viewport()->rect()) - area;
        if (!rest.isEmpty())
            mWidget->viewport()->update(rest);
    }
    QPainter painter(mWidget->viewport());
    painter.setClipRegion(area);
    if (!mWidget->buffer.isNull())
        painter.drawImage(0, 0, mWidget->buffer);
    // The connecting lines are never part of the buffer; drawn inverting,
    // they show on any background.
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    // With a black pen this mode inverts what lies below: white turns black and black turns white.
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    for (const TLine& line : mLines)
        painter.drawLine(line.from.x - mOrigin.x, line.from.y - mOrigin.y, line.to.x - mOrigin.x,
                         line.to.y - mOrigin.y);
}

// Draws one view straight into the buffer and shows the rectangle it answers, past the dirty
// rectangle and the update lock. offset is the sum of the ancestors' positions: offset (10, 10), a
// view at (5, 0) and origin (0, 4) put it at (15, 6).
void DWnd::DrawViewNow(TTView& view, TPoint offset)
{
    if (!view.IsVisible() || !mWidget || mWidget->buffer.isNull())
        return;
    // The view's top-left in client coordinates.
    TPoint at = offset;
    at.Offset(view.GetPosition());
    at.Offset(Minus(mOrigin));
    TRect drawn;
    {
        // The inner scope ends this painter before repaint runs, since Paint may open its own
        // painter on the same image.
        QPainter painter(&mWidget->buffer);
        painter.translate(at.x, at.y);
        TDrawContext dc(painter);
        drawn = view.Draw(dc);
    }
    if (!drawn.IsEmpty())
        mWidget->viewport()->repaint(ToQRect(Moved(drawn, at)));
}

void DWnd::PostViewMessage(TTView& view, int code)
{
    // The message is queued on the widget and comes back through DWidget::event; without a widget
    // it is dropped.
    if (mWidget)
        PostViewMessageEvent(*mWidget, view, code);
}

// ---- scrolling

void DWnd::PostUpdateScrollBars()
{
    // Queued on the widget, so Qt discards the call if the widget is deleted first; a widget only
    // detached by then has no owner and is skipped.
    if (mWidget)
        QMetaObject::invokeMethod(
            mWidget,
            [widget = mWidget] {
                if (widget->Owner())
                    widget->Owner()->UpdateScrollBars();
            },
            Qt::QueuedConnection);
}

void DWnd::UpdateScrollBars()
{
    if (!mWidget)
        return;
    const int barSize = mWidget->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, mWidget);
    // The bars shown now go in as well, because the client rectangle is already smaller by their
    // size.
    mBars = ComputeScrollBars(GetClientViewRect(), mBars.horizontal, mBars.vertical, mRoot.GetContentRect(),
                              {barSize, barSize});
    const auto apply = [](QScrollBar& bar, bool needed, const TScrollBarInfo& info) {
        if (!needed)
            return;
        // Without the blocker setRange and setValue would emit valueChanged, and ScrollTo would
        // scroll to a position nobody asked for.
        const QSignalBlocker quiet(bar);
        // Qt's maximum is the largest position, not the end of the content: maximum 99 with page
        // 20 gives 80. The outer max keeps the range valid when the page is larger than the
        // content.
        bar.setRange(info.minimum, std::max(info.minimum, info.maximum - info.page + 1));
        bar.setPageStep(std::max(1, info.page));
        bar.setValue(info.position);
    };
    apply(*mWidget->horizontalScrollBar(), mBars.horizontal, mBars.h);
    apply(*mWidget->verticalScrollBar(), mBars.vertical, mBars.v);
    // The policies come last: a change resizes the viewport, and resizeEvent then queues another
    // update that works with the new size.
    mWidget->setHorizontalScrollBarPolicy(mBars.horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    mWidget->setVerticalScrollBarPolicy(mBars.vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void DWnd::OnScrollAction(bool vertical, int action)
{
    QScrollBar& bar = vertical ? *mWidget->verticalScrollBar() : *mWidget->horizontalScrollBar();
    TScrollCode code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = TScrollCode::LineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: code = TScrollCode::LineDown; break;
    case QAbstractSlider::SliderPageStepSub: code = TScrollCode::PageUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = TScrollCode::PageDown; break;
    case QAbstractSlider::SliderMove: return; // the thumb's own position
    default: code = TScrollCode::Top; break;
    }
    const TRect extent = GetScrollExtent(), client = GetClientViewRect();
    const int pos = vertical ? (client.top - extent.top) / kScrollUnit : (client.left - extent.left) / kScrollUnit;
    // The bar takes the slider position set here as its value once the signal returns, and
    // valueChanged then calls ScrollTo.
    bar.setSliderPosition(RequestedScrollPosition(code, pos, vertical ? client.Height() : client.Width(), 0));
}

// Scrolls by code without asking the bars, so it also works while they are hidden.
void DWnd::Scroll(bool vertical, TScrollCode code, int thumb)
{
    const TRect extent = GetScrollExtent(), client = GetClientViewRect();
    const int pos = vertical ? (client.top - extent.top) / kScrollUnit : (client.left - extent.left) / kScrollUnit;
    ScrollTo(vertical, RequestedScrollPosition(code, pos, vertical ? client.Height() : client.Width(), thumb));
}

void DWnd::ScrollTo(bool vertical, int n)
{
    const TRect extent = GetScrollExtent(), client = GetClientViewRect();
    const int pos = vertical ? (client.top - extent.top) / kScrollUnit : (client.left - extent.left) / kScrollUnit;
    const int largest =
        vertical ? LargestVerticalPosition(extent, client) : LargestHorizontalPosition(extent, client);
    // Limits the request to 0 and the largest position, so callers may pass one out of range.
    n = std::min(std::max(n, 0), largest);
    // pos drops any remainder of a unit and the origin moves by whole units, so an origin 3 pixels
    // past position 2 ends 3 pixels past position 4.
    if (n == pos)
        return;
    (vertical ? mOrigin.y : mOrigin.x) += (n - pos) * kScrollUnit;
    if (mWidget) {
        QScrollBar& bar = vertical ? *mWidget->verticalScrollBar() : *mWidget->horizontalScrollBar();
        // Keeps the bar from calling this method again through valueChanged.
        const QSignalBlocker quiet(bar);
        bar.setValue(n);
    }
    // The extent includes the visible area, so moving that area can change the extent and with it
    // the bars' ranges.
    PostUpdateScrollBars();
    // The client area is rendered whole, not just the strip that came into view; update then shows
    // it at the next paint event.
    Render(GetClientViewRect());
    if (mWidget)
        mWidget->viewport()->update();
}

// ---- mouse

TTView* DWnd::ViewAt(TPoint viewPoint, TPoint& local)
{
    // FindViewAt changes the point in place: with a view found, local ends in that view's
    // coordinates; with null it still holds viewPoint.
    local = viewPoint;
    return mRoot.FindViewAt(local);
}

// Needs a captured view that is still in the tree; the callers ask Holds first. With its parent at
// (20, 10) in the root and the view at (5, 5), its corner is (25, 15), so the point (30, 20)
// becomes (5, 5).
TPoint DWnd::InCapturedView(TPoint viewPoint)
{
    TPoint topLeft;
    mCaptured->GetRoot(&topLeft);
    topLeft.Offset(mCaptured->GetPosition());
    return {viewPoint.x - topLeft.x, viewPoint.y - topLeft.y};
}

// Deleting a view does not clear mCaptured here, so the mouse handlers ask this before they call
// it; Contains takes a pointer to a deleted view.
bool DWnd::Holds(const TTView* view) const { return view && mRoot.Contains(view); }

// Holds the mouse beyond the button's release. With the grab already taken, a second call only
// changes the view that receives the events.
void DWnd::Capture(TTView* view)
{
    mCaptured = view;
    if (mWidget && !mWidget->grabbed) {
        mWidget->viewport()->grabMouse();
        mWidget->grabbed = true;
    }
}

// Gives back only a grab that Capture took; the hold Qt keeps during a press ends with the release
// by itself.
void DWnd::ReleaseCapture()
{
    mCaptured = nullptr;
    if (mWidget && mWidget->grabbed) {
        mWidget->viewport()->releaseMouse();
        mWidget->grabbed = false;
    }
}

// The view hears of the loss while it is still the captured one; a view that has left the tree is
// just let go.
void DWnd::EndCaptureAsLost()
{
    if (Holds(mCaptured))
        RunUserStep([&] { mCaptured->OnCaptureLost(); });
    ReleaseCapture();
}

void DWnd::OnLButtonDown(TPoint client)
{
    const TPoint p = ToView(client);
    mMouse = p;
    const bool whole = RunUserStep([&] {
        // A view that kept the mouse after an earlier release gets this press too, wherever it
        // lands.
        if (Holds(mCaptured)) {
            const TPoint local = InCapturedView(p);
            mCaptured->OnLButtonDown(local.x, local.y);
            return;
        }
        TPoint local;
        mCaptured = ViewAt(p, local); // Qt holds the mouse for it until the release
        if (mCaptured)
            mCaptured->OnLButtonDown(local.x, local.y);
    });
    // A press that did not go through (the user was told) starts no drag:
    // the moves after it would change what its undo step never recorded, so
    // the rest of the gesture goes to nobody and its release ends it as a
    // mouse lost.
    mPressDropped = !whole && Holds(mCaptured);
    if (mWidget)
        mWidget->setFocus();
    mLButtonDown = true;
}

void DWnd::OnLButtonUp(TPoint client)
{
    mLButtonDown = false;
    // The flag is reset here, so the next press starts a normal gesture.
    if (std::exchange(mPressDropped, false)) {
        EndCaptureAsLost();
        return;
    }
    // The view was removed during the drag, or the press hit none: there is nobody to tell.
    if (!Holds(mCaptured)) {
        ReleaseCapture();
        return;
    }
    const TPoint local = InCapturedView(ToView(client));
    RunUserStep([&] {
        mCaptured->OnLButtonUp(local.x, local.y);
        // The view can ask in its handler to keep the mouse (KeepCaptureAfterRelease). Qt's own
        // hold ends with this release, so it is replaced by an explicit grab.
        if (mKeepCapture) {
            mKeepCapture = false;
            Capture(mCaptured);
        } else {
            ReleaseCapture();
        }
    });
}

// Whichever view held the mouse loses it first. The view found here does not become the captured
// one, so the release that follows finds no holder.
void DWnd::OnLButtonDblClk(TPoint client)
{
    const TPoint p = ToView(client);
    RunUserStep([&] {
        if (Holds(mCaptured))
            mCaptured->OnCaptureLost();
        ReleaseCapture();
        TPoint local;
        if (TTView* view = ViewAt(p, local))
            view->OnLButtonDblClk(local.x, local.y);
    });
    if (mWidget)
        mWidget->setFocus();
}

void DWnd::OnRButtonDown(TPoint client)
{
    TPoint local;
    TTView* view = ViewAt(ToView(client), local);
    // Null when no view takes the point; the release then opens no menu.
    gContextView = view;
    if (view)
        RunUserStep([&] {
            // exclusive is 1 only for an unselected view without Control held; a right click on an
            // already selected view passes 0.
            view->SetSelected(1, mCtrlDown || view->GetSelected() ? 0 : 1);
            view->OnRButtonDown(local.x, local.y);
        });
    if (mWidget)
        mWidget->setFocus();
}

void DWnd::OnRButtonUp(TPoint screen)
{
    // The view comes from the press, not from the point of the release.
    TTView* view = ContextView();
    auto* menu = view ? dynamic_cast<DMenu*>(view->GetContextMenu()) : nullptr;
    QMenu* popup = menu ? menu->GetPopup() : nullptr;
    if (!popup || !mWidget)
        return;
    // The menu is brought up to date for this view just before it opens, since its actions still
    // show what the last use left.
    UpdateContextMenu(*popup);
    // Context menus are shared by every window: the choice comes back here.
    QObject::disconnect(popup, &QMenu::triggered, nullptr, nullptr);
    // The disconnect above removes every receiver of the signal, so a choice is not also run by
    // the window that last opened the menu. popup returns at once and the choice comes later, when
    // the owner may be gone.
    QObject::connect(popup, &QMenu::triggered, mWidget, [widget = mWidget](QAction* action) {
        if (widget->Owner())
            widget->Owner()->OnCommand(ActionCommand(*action));
    });
    popup->popup(QPoint(screen.x, screen.y));
}

void DWnd::OnMouseMove(TPoint client)
{
    const TPoint p = ToView(client);
    // Recorded even when the press was dropped and the move reaches no view.
    mMouse = p;
    if (mPressDropped)
        return;
    if (Holds(mCaptured)) {
        const TPoint local = InCapturedView(p);
        RunUserStep([&] { mCaptured->OnMouseMove(local.x, local.y); });
        return;
    }
    // Views that want their own coordinates ask GetMousePosition.
    TPoint local;
    if (TTView* view = ViewAt(p, local))
        RunUserEdit([&] { view->OnMouseMove(p.x, p.y); });
}

// ---- keys and focus

void DWnd::SendComputerKey(int type, int scanCode, int down)
{
    // type is 0 for the key itself, 1 for Shift and 2 for Control; without a main frame the key
    // goes nowhere.
    if (DMDIFrame* main = DMDIFrame::Main())
        main->Host().OnComputerKey(type, scanCode, down);
}

// The modifiers go out before the key, so their state is known when the key arrives. They carry
// the pressed key's scan code: Shift with A sends (1, 0x1E, 1), then (0, 0x1E, 1).
void DWnd::ReportKeyDown(int virtualKey, int scanCode, bool autoRepeat, bool shift, bool control)
{
    if (virtualKey == kVkControl)
        SendComputerKey(2, scanCode, 1);
    if (shift)
        SendComputerKey(1, scanCode, 1);
    if (control)
        SendComputerKey(2, scanCode, 1);
    // A held note key does not repeat its note.
    if (!autoRepeat)
        SendComputerKey(0, scanCode, 1);
}

// Every release also reports Shift and Control up when they are not held, which makes up for a
// modifier release that went to another window. Letting go of A with Shift still down sends types
// 2 and 0, but not 1.
void DWnd::ReportKeyUp(int virtualKey, int scanCode, bool shift, bool control)
{
    if (virtualKey == kVkControl)
        SendComputerKey(2, scanCode, 0);
    if (!shift)
        SendComputerKey(1, scanCode, 0);
    if (!control)
        SendComputerKey(2, scanCode, 0);
    SendComputerKey(0, scanCode, 0);
}

// Only reports the key: the root's OnKey is not called and the window's own Shift and Control
// flags stay as they are.
void DWnd::ReportKeyEvent(const QKeyEvent& e)
{
    if (e.type() == QEvent::KeyPress)
        ReportKeyDown(VirtualKeyOf(e.key()), ScanCodeOf(e), e.isAutoRepeat(), ShiftHeld(e), ControlHeld(e));
    else if (e.type() == QEvent::KeyRelease && !e.isAutoRepeat())
        ReportKeyUp(VirtualKeyOf(e.key()), ScanCodeOf(e), ShiftHeld(e), ControlHeld(e));
}

void DWnd::OnKeyDown(int virtualKey, int scanCode, bool autoRepeat, bool shift, bool control)
{
    // After a key the context is the whole window, so a context command goes to the root and not
    // to the view last clicked with the right button.
    gContextView = &mRoot;
    mShiftDown = shift;
    if (virtualKey == kVkControl)
        mCtrlDown = true;
    ReportKeyDown(virtualKey, scanCode, autoRepeat, shift, control);
    RunUserStep([&] { mRoot.OnKey(KeyCodeOf(virtualKey)); });
}

void DWnd::OnKeyUp(int virtualKey, int scanCode, bool shift, bool control)
{
    mShiftDown = shift && virtualKey != kVkShift;
    if (virtualKey == kVkControl)
        mCtrlDown = false;
    ReportKeyUp(virtualKey, scanCode, shift, control);
}

void DWnd::OnSetFocus()
{
    // Focus that comes back to the same window, after a dialog for instance, does not count as
    // gained; the activation below is recorded each time.
    if (gLastFocusRoot != &mRoot) {
        gLastFocusRoot = &mRoot;
        RunUserStep([&] { mRoot.OnFocusGained(); });
    }
    mHasFocus = true;
    OnActivated();
}

// The editor stays the active one after it loses the focus, until another window is activated or
// this one is destroyed.
void DWnd::OnActivated()
{
    mActivationStamp = ++gActivationCounter;
    gActiveEditor = &mRoot;
}

// Focus leaves while the left button is held only when something else took
// the mouse (a dialog a key opened): no release comes, so the view holding
// the mouse hears it lost.
void DWnd::OnKillFocus()
{
    if (mLButtonDown && Holds(mCaptured))
        EndCaptureAsLost();
    // Releases after this go elsewhere, so the button and modifier flags are reset; otherwise
    // Control would seem held when the focus returns.
    mPressDropped = false;
    mLButtonDown = false;
    mHasFocus = false;
    mCtrlDown = false;
    mShiftDown = false;
}

void DWnd::OnDropFiles(const TDropInfo& drop)
{
    RunUserStep([&] { mRoot.OnDropFiles(drop); });
}

// ---- commands

bool DWnd::OnCommand(int id)
{
    // The answer says whether the id lies in a range handled here, not whether a view knew the
    // command.
    if (InRange(id, 1000, 1499) || id == kCmdAbout) {
        // The application's commands run once, through the main frame.
        if (DMDIFrame* main = DMDIFrame::Main())
            main->OnCommand(id);
        return true;
    }
    // Ids 4000 to 4499 go to the context view, 1500 to 3499 and 8000 to 11999 to the root; 3600,
    // for example, is refused.
    const bool forContext = InRange(id, 4000, 4499);
    if (!forContext && !InRange(id, 1500, 3499) && !InRange(id, 8000, 11999))
        return false;
    // A command that runs out of memory, here or in what it asks of the
    // model, tells the user once and leaves the program running.
    RunUserStep([&] {
        if (forContext) {
            if (TTView* view = ContextView())
                view->OnCommand(id);
        } else {
            mRoot.OnCommand(id);
        }
        // A command may ask to keep the mouse as well. No button release will follow to act on
        // that, so the context view gets the capture now.
        if (mKeepCapture) {
            mKeepCapture = false;
            if (TTView* view = ContextView())
                Capture(view);
        }
    });
    return true;
}

void DWnd::UpdateContextMenu(QMenu& menu)
{
    TTView* context = ContextView();
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu()) {
            // A submenu (the structure window's modules) stays open to use.
            UpdateContextMenu(*sub);
            continue;
        }
        if (action->isSeparator())
            continue;
        const int id = ActionCommand(*action);
        // These ids are enabled without asking a view.
        if (InRange(id, 8000, 11999)) {
            action->setEnabled(true);
            continue;
        }
        // An id outside both ranges has no view to ask and ends up disabled.
        TTView* view = InRange(id, 4000, 4499) ? context : InRange(id, 1500, 3499) ? &mRoot : nullptr;
        int enabled = 0;
        if (view) {
            int checked = 0;
            view->IsCommandChecked(id, checked);
            // An action becomes checkable the first time it is answered as checked and stays so,
            // which lets a later answer of 0 remove the mark.
            if (checked || action->isCheckable()) {
                action->setCheckable(true);
                action->setChecked(checked != 0);
            }
            // A command without a binding counts as disabled, whatever was left in enabled.
            if (!view->IsCommandEnabled(id, enabled))
                enabled = 0;
        }
        action->setEnabled(enabled != 0);
    }
}

// ---- the hint

void DWnd::RelayMouse(TPoint screen, bool click)
{
    // A mouse event counts as the cursor being inside, even if no enter event came first.
    mCursor = screen;
    mCursorInside = true;
    if (mHint)
        mHint->RelayMouse(click);
}

bool DWnd::CursorOverOwner(TPoint& screen)
{
    // Filled in even when the answer is false.
    screen = mCursor;
    return mCursorInside && mWidget;
}

TTView* DWnd::ViewAtScreen(TPoint screen)
{
    if (!mWidget)
        return nullptr;
    const QPoint client = mWidget->viewport()->mapFromGlobal(QPoint(screen.x, screen.y));
    TPoint local;
    return ViewAt(ToView({client.x(), client.y()}), local);
}

bool DWnd::FindHintView(TPoint screen)
{
    TTView* view = ViewAtScreen(screen);
    // The root takes the points that no child takes, so finding it counts as finding no view with
    // a hint.
    mHintView = view != &mRoot ? view : nullptr;
    return mHintView != nullptr;
}

// Compares pointers only, so mHintView may be a view that no longer exists.
bool DWnd::IsHintViewAt(TPoint screen) { return mHintView && ViewAtScreen(screen) == mHintView; }

bool DWnd::GetHintText(TStr& text, int mode)
{
    // The view may have been deleted since it was found, so Holds comes before the call; an empty
    // text counts as no hint.
    return mHintView && Holds(mHintView) && mHintView->GetHintText(text, mode) && !text.IsEmpty();
}

// ---- connecting lines

TRect DWnd::LineBounds(const TLine& line) const
{
    // Right and bottom are exclusive, hence the + 1: a line from (10, 20) to (4, 30) gives (4, 20,
    // 11, 31) before the origin is taken off.
    TRect r{std::min(line.from.x, line.to.x), std::min(line.from.y, line.to.y),
            std::max(line.from.x, line.to.x) + 1, std::max(line.from.y, line.to.y) + 1};
    return Moved(r, Minus(mOrigin));
}

void DWnd::UpdateLineArea(const TLine& line)
{
    // The extra pixel on each side leaves room for the pen. Only a paint is needed, as the lines
    // are not in the buffer.
    if (mWidget)
        mWidget->viewport()->update(ToQRect(LineBounds(line)).adjusted(-1, -1, 1, 1));
}

void DWnd::AddLineLink(TPoint from, TPoint to)
{
    mLines.push_back({from, to});
    UpdateLineArea(mLines.back());
}

// Removes the first line with these ends in this order; a line added twice needs two calls, and an
// unknown one changes nothing.
void DWnd::RemoveLineLink(TPoint from, TPoint to)
{
    const auto it = std::find_if(mLines.begin(), mLines.end(),
                                 [&](const TLine& l) { return l.from.Equal(from) && l.to.Equal(to); });
    if (it == mLines.end())
        return;
    // Copied, because the iterator is no longer valid after erase and the area still has to be
    // repainted.
    const TLine line = *it;
    mLines.erase(it);
    UpdateLineArea(line);
}

void DWnd::ClearLineLinks()
{
    // update only marks the areas; the paint comes later, when the list is already empty.
    for (const TLine& line : mLines)
        UpdateLineArea(line);
    mLines.clear();
}

void SetHintsEnabled(int enabled) { gHintsEnabled = enabled; }

int HintsEnabled() { return gHintsEnabled; }

// ---------------------------------------------------------------- TWnd

TWnd* GetActiveEditorView() { return gActiveEditor; }

// The frame object exists from construction on, so the methods that forward to it need no null
// test.
TWnd::TWnd() : mFrame(std::make_unique<DFrameWnd>(*this)) {}

// Shutdown must run here: in the base destructor this class's overrides no longer apply and mFrame
// is already destroyed.
TWnd::~TWnd()
{
    Shutdown(); // the views go while the window still knows them
    CloseWindow();
}

DWnd& TWnd::Window() const { return mFrame->GetWnd(); }

int TWnd::Create() { return mFrame->CreateFrame() ? 1 : 0; }

void TWnd::SetTitle(const TStr& title) { mFrame->SetTitle(title); }

void TWnd::SetIcon(int resourceId) { mFrame->SetIcon(resourceId); }

void TWnd::GetPlacement(int* state, TPoint* framePosition, TRect* viewRect)
{
    if (state)
        *state = mFrame->GetShowState();
    if (framePosition)
        *framePosition = mFrame->GetPosition();
    // Joins the scroll origin with the frame's size: origin (0, 50) and size 400 by 300 give (0,
    // 50, 400, 350).
    if (viewRect) {
        const TPoint origin = Window().GetScrollOrigin(), size = mFrame->GetSize();
        *viewRect = {origin.x, origin.y, origin.x + size.x, origin.y + size.y};
    }
}

// Takes apart what GetPlacement joined: the corner of viewRect is the scroll origin, its width and
// height are the frame's size.
void TWnd::SetPlacement(int state, TPoint framePosition, TRect viewRect)
{
    mFrame->SetPosition(framePosition);
    Window().SetScrollOrigin(viewRect.TopLeft());
    mFrame->SetSize({viewRect.Width(), viewRect.Height()});
    mFrame->SetShowState(state);
}

void TWnd::BringToTop() { mFrame->BringToTop(); }

int TWnd::GetActivationStamp() { return Window().ActivationStamp(); }

TPoint TWnd::GetMousePosition() { return Window().GetMousePosition(); }

void TWnd::Paint(IDrawContext& dc, TRect clip)
{
    // The background goes first, as a new buffer holds undefined pixels and Qt erases nothing for
    // this viewport.
    dc.FillRect(clip, Window().BackgroundColour());
    TTView::Paint(dc, clip);
}

void TWnd::PostViewMessage(TTView* view, int code)
{
    if (view)
        Window().PostViewMessage(*view, code);
}

void TWnd::DrawViewNow(TTView* view, TPoint offset)
{
    if (view)
        Window().DrawViewNow(*view, offset);
}

void TWnd::KeepCaptureAfterRelease() { Window().KeepMouseCapture(); }

void TWnd::InvalidateAll() { Window().InvalidateAll(); }

// The end of the chain: the rectangles views pass up through their parents leave the tree here for
// the window.
void TWnd::InvalidateRect(TRect r) { Window().InvalidateRect(r); }

void TWnd::SetBackgroundColor(const IColor& colour) { Window().SetBackground(colour.GetRGB()); }

void TWnd::AddLineLink(TPoint from, TPoint to) { Window().AddLineLink(from, to); }

void TWnd::RemoveLineLink(TPoint from, TPoint to) { Window().RemoveLineLink(from, to); }

void TWnd::ClearLineLinks() { Window().ClearLineLinks(); }

int TWnd::IsLButtonDown() const { return Window().IsLButtonDown() ? 1 : 0; }

int TWnd::IsCtrlDown() const { return Window().IsCtrlDown() ? 1 : 0; }

int TWnd::IsShiftDown() const { return Window().IsShiftDown() ? 1 : 0; }

void TWnd::PostUpdateScrollBars() { Window().PostUpdateScrollBars(); }

void TWnd::ScrollToContentOrigin() { Window().SetScrollOrigin(GetContentRect().TopLeft()); }

void TWnd::CloseWindow()
{
    // Set before the frame is destroyed, so that code run by the destruction can see it. The
    // destructor calls this again after an earlier close.
    mDestroying = true;
    mFrame->DestroyWindow();
}

} // namespace qv
