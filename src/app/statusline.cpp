#include "app/statusline.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>

namespace qv {

namespace {

// One lasting text in a sunken pane of its own, so that texts side by side
// read apart. When the window is too narrow for all of them, each gives up
// room down to a few characters and ends in an ellipsis; its whole text is
// its tool tip.
class DStatusText : public QLabel {
public:
    explicit DStatusText(QWidget* parent) : QLabel(parent)
    {
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    QSize minimumSizeHint() const override
    {
        const int frame = 2 * frameWidth() + contentsMargins().left() + contentsMargins().right();
        return {fontMetrics().horizontalAdvance(QStringLiteral("Undo…")) + frame, QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event); // the pane
        QPainter painter(this);
        const QRect room = contentsRect().adjusted(2, 0, -2, 0);
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

QLabel* AddLabel(QStatusBar& bar)
{
    auto* label = new DStatusText(&bar);
    label->hide();
    bar.addPermanentWidget(label);
    return label;
}

} // namespace

TStatusLine::TStatusLine(QStatusBar& bar)
    : mBar(bar), mRecorder(AddLabel(bar)), mUndo(AddLabel(bar)), mDriver(AddLabel(bar))
{
    QObject::connect(&bar, &QStatusBar::messageChanged, mUndo, [this](const QString& message) { OnMessage(message); });
}

void TStatusLine::OnMessage(const QString& message)
{
    mBar.setToolTip(message);
    ShowUndoOff(mUndoOff);
}

void TStatusLine::Show(QLabel& label, const TStr& text)
{
    const QString shown = QString::fromUtf8(text.CStr());
    if (label.text() != shown) {
        label.setText(shown);
        label.setToolTip(shown);
    }
    label.setVisible(!shown.isEmpty());
}

void TStatusLine::ShowDriver(const TStr& text) { Show(*mDriver, text); }

void TStatusLine::ShowUndoOff(bool off)
{
    mUndoOff = off;
    Show(*mUndo, off && mBar.currentMessage().isEmpty() ? MakeStr(kUndoOffText) : TStr());
}

void TStatusLine::ShowRecorderArmed(bool armed) { Show(*mRecorder, armed ? MakeStr(kArmedText) : TStr()); }

TStr TStatusLine::Text() const
{
    QStringList shown;
    for (const QLabel* label : {mRecorder, mUndo, mDriver})
        if (!label->isHidden())
            shown << label->text();
    return MakeStr(shown.join(QStringLiteral(" | ")).toUtf8().constData());
}

} // namespace qv
