/*
 * Decides when a hint opens, refreshes and closes, then draws it. Timer ticks and relayed mouse
 * messages lead to Update, which asks the owner about the view under the cursor and its text.
 * HintLines cuts that text and ShowLines measures, places and repaints the window. mTicks and
 * mQuickShow carry the waiting state from one call to the next.
 */
#include "frame/hint.h"

#include "base/scheduler.h"
#include "frame/drawcontext.h"
#include "frame/view.h"
#include "frame/wnd.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace qv {
namespace {

constexpr int kTextLeft = 3;
constexpr int kExtraWidth = 8;
constexpr int kExtraHeight = 4;
constexpr int kAboveGap = 8;
// The height of the pointer, which the hint opens below. The window system
// tells no size; this is the common one.
constexpr int kCursorHeight = 24;

} // namespace

// ---------------------------------------------------------------- behaviour

THint::THint(IHintOwner& owner) : mOwner(owner), mpScheduler(GetAppScheduler())
{
    if (mpScheduler)
        mpScheduler->AddTimer(kPeriodMs, &THint::TimerTick, this);
}

THint::~THint()
{
    if (mpScheduler)
        mpScheduler->KillTimer(&THint::TimerTick, this);
}

int THint::TimerTick(void* self)
{
    static_cast<THint*>(self)->OnTimerTick();
    return 1;
}

void THint::RelayMouse(bool click)
{
    Update(click);
    mTicks = 0;
}

void THint::OnTimerTick()
{
    if (!HintsEnabled() || mOwner.IsLButtonDown())
        return;
    ++mTicks;
    Update(false);
}

void THint::Update(bool clicked)
{
    TPoint cursor;
    if (mShown) {
        if (!clicked && mOwner.CursorOverOwner(cursor) && mOwner.IsHintViewAt(cursor)) {
            TStr text;
            if (mOwner.GetHintText(text, 0)) {
                mText = text;
                // mCursor is still the point where the hint opened, so a new text resizes the
                // window without making it follow the mouse.
                ShowLines(HintLines(mText), mCursor, true);
            }
            return;
        }
        Hide(!clicked);
        return;
    }
    // From zero, the first tick makes mTicks 1 and stops here, the second makes it 2 and goes on.
    // With mQuickShow set, the next call goes on, even for a mouse move.
    if (clicked || (mTicks < kRestTicks && !mQuickShow))
        return;
    const bool over = mOwner.CursorOverOwner(cursor);
    mCursor = cursor;
    TStr text;
    if (over && mOwner.FindHintView(cursor) && mOwner.GetHintText(text, 1) && !text.IsEmpty()) {
        mText = text;
        ShowAtCursor();
    }
    // The quick show is good for one try: if that finds no view or text, the full rest is needed
    // again.
    mQuickShow = false;
    mTicks = 0;
}

void THint::ShowAtCursor()
{
    ShowLines(HintLines(mText), mCursor, false);
    mShown = true;
}

void THint::Hide(bool quick)
{
    if (!mShown)
        return;
    HideWindow();
    mShown = false;
    mTicks = 0;
    mQuickShow = quick;
    mOwner.ClearHintView();
}

std::vector<TStr> HintLines(TStr text)
{
    std::vector<TStr> lines;
    // The loop ends only because TakeLine shortens text, which is a copy, so the caller's stays
    // whole. An empty text gives no lines.
    while (!text.IsEmpty())
        lines.push_back(text.TakeLine(THint::kLineWidth));
    return lines;
}

// For a 1000 by 800 screen, a 100 by 20 hint and cursorHeight 24, a cursor at (950, 760) gives x =
// 900. As 780 exceeds 776, y becomes 760 - 28 = 732, and the hint ends 8 above the cursor.
TPoint PlaceHint(TPoint cursor, THintArea hint, THintArea screen, int cursorHeight)
{
    TPoint at{cursor.x, cursor.y + cursorHeight};
    if (cursor.x + hint.width > screen.width)
        at.x = screen.width - hint.width;
    if (cursor.y + hint.height > screen.height - cursorHeight)
        at.y = cursor.y - (hint.height + kAboveGap);
    return at;
}

// ---------------------------------------------------------------- window

class DHint::DWindow : public QWidget {
public:
    explicit DWindow(QWidget& owner) : QWidget(&owner, Qt::ToolTip | Qt::FramelessWindowHint)
    {
        setWindowTitle(QStringLiteral("Hint"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFont(SharedFont());
    }

    std::vector<TStr> lines;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().toolTipBase());
        painter.setPen(palette().toolTipText().color());
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        const QFontMetrics metrics(font());
        int top = 0;
        for (const TStr& line : lines) {
            painter.drawText(QRect(kTextLeft, top, width(), metrics.height()), 0, QString::fromUtf8(line.CStr()));
            top += metrics.height();
        }
    }

private:
    // One font for every hint.
    static const QFont& SharedFont()
    {
        static const QFont font = [] {
            EPtr<IBase> fnt(NewFnt(MakeStr("MS Sans Serif"), 8));
            const auto* face = dynamic_cast<TFnt*>(fnt.Get());
            // The font is returned by value, so it outlives fnt; without a TFnt the default font
            // serves.
            return face ? *face->Font() : QFont();
        }();
        return font;
    }
};

DHint::DHint(IHintOwner& owner, QWidget& ownerWidget)
    : THint(owner), mWindow(std::make_unique<DWindow>(ownerWidget))
{
}

// Defined here because deleting mWindow needs the complete DWindow.
DHint::~DHint() = default;

QWidget* DHint::Window() const { return mWindow.get(); }

void DHint::ShowLines(const std::vector<TStr>& lines, TPoint cursor, bool alreadyShown)
{
    DWindow& window = *mWindow;
    window.lines = lines;
    const QFontMetrics metrics(window.font());
    int width = 0;
    for (const TStr& line : lines)
        width = std::max(width, metrics.horizontalAdvance(QString::fromUtf8(line.CStr())));
    const THintArea size{width + kExtraWidth, int(lines.size()) * metrics.height() + kExtraHeight};
    const QScreen* screen = QGuiApplication::screenAt(QPoint(cursor.x, cursor.y));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
    // The cursor is in desktop coordinates, so edges are passed, not sizes: an area from x = 1920,
    // 1000 wide, passes 2920.
    const TPoint at = PlaceHint(cursor, size, {area.right() + 1, area.bottom() + 1}, kCursorHeight);
    window.setGeometry(at.x, at.y, size.width, size.height);
    if (!alreadyShown) {
        window.show();
        window.raise();
    }
    // A refresh may leave the size unchanged, so the repaint is requested explicitly.
    window.update();
}

void DHint::HideWindow() { mWindow->hide(); }

} // namespace qv
