#include "app/statusline.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>

namespace qv {

namespace {

QLabel* AddLabel(QStatusBar& bar)
{
    auto* label = new QLabel(&bar);
    label->hide();
    bar.addPermanentWidget(label);
    return label;
}

} // namespace

TStatusLine::TStatusLine(QStatusBar& bar) : mRecorder(AddLabel(bar)), mUndo(AddLabel(bar)), mDriver(AddLabel(bar))
{
}

void TStatusLine::Show(QLabel& label, const TStr& text)
{
    const QString shown = QString::fromUtf8(text.CStr());
    if (label.text() != shown)
        label.setText(shown);
    label.setVisible(!shown.isEmpty());
}

void TStatusLine::ShowDriver(const TStr& text) { Show(*mDriver, text); }

void TStatusLine::ShowUndoOff(bool off) { Show(*mUndo, off ? MakeStr(kUndoOffText) : TStr()); }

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
