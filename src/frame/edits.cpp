#include "frame/edits.h"

#include "base/str.h"
#include "frame/dialog.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPalette>
#include <QtWidgets/QLineEdit>

#include <cstring>

namespace qv {

namespace {

// The characters a number edit lets through: copy, backspace, tab, paste,
// Ctrl+W, cut, and those of a number.
constexpr char kNumberKeys[] = "\x03\x08\x09\x16\x17\x18+-.0123456789Ee";

const QColor kOutOfRangeBackground(33, 208, 233);

bool IsReturn(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

} // namespace

void SendEditMessage(QLineEdit& edit, TEditMessage message)
{
    if (DCtrler* window = CtrlerOf(edit))
        window->OnEditMessage(message, ControlId(edit));
}

DRealEdit::DRealEdit(QLineEdit& edit)
    : QObject(&edit), mEdit(edit), mNormalBackground(edit.palette().color(QPalette::Base))
{
    edit.installEventFilter(this);
}

namespace {

// The behaviour of kind B attached to edit (these classes carry no meta
// object of their own, so findChild cannot tell them apart).
template <typename B> B* BehaviourOf(QLineEdit& edit)
{
    for (QObject* child : edit.children())
        if (auto* behaviour = dynamic_cast<B*>(child))
            return behaviour;
    return nullptr;
}

} // namespace

DRealEdit* DRealEdit::Of(QLineEdit& edit) { return BehaviourOf<DRealEdit>(edit); }

void DRealEdit::SetValue(float v)
{
    if (v >= mMax)
        v = mMax;
    if (v <= mMin)
        v = mMin;
    mValue = v;
    mEdit.setText(QString::fromUtf8(FormatStr("%g", double(v)).CStr()));
    mEdit.update();
}

float DRealEdit::GetValue()
{
    Commit(false);
    return mValue;
}

void DRealEdit::Commit(bool send)
{
    float v = 0;
    MakeStr(mEdit.text().toUtf8().constData()).ParseFloat(v);
    if (v > mMax || v < mMin)
        ShowOutOfRange(true);
    SetValue(v);
    mEdit.setModified(true);
    if (send)
        SendEditMessage(mEdit, TEditMessage::RealReturn);
    mEdit.update();
}

void DRealEdit::ShowOutOfRange(bool on)
{
    mOutOfRange = on;
    QPalette palette = mEdit.palette();
    palette.setColor(QPalette::Base, on ? kOutOfRangeBackground : mNormalBackground);
    mEdit.setPalette(palette);
}

bool DRealEdit::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.isEmpty())
            return false; // arrows, Home, Delete: not characters
        const QChar c = text.front();
        if (IsReturn(c)) {
            Commit();
            return true;
        }
        return c.unicode() > 0x7F || !std::strchr(kNumberKeys, char(c.unicode())) || c.unicode() == 0;
    }
    case QEvent::ShortcutOverride: {
        // Return commits the number: it must not reach a window's shortcut
        // first (the main frame binds Return to a command of its own).
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        event->accept();
        return true;
    }
    case QEvent::FocusIn:
        if (mOutOfRange)
            ShowOutOfRange(false);
        return false;
    case QEvent::FocusOut:
        Commit();
        return false;
    default:
        return false;
    }
}

DTextEdit::DTextEdit(QLineEdit& edit) : QObject(&edit), mEdit(edit) { edit.installEventFilter(this); }

DTextEdit* DTextEdit::Of(QLineEdit& edit) { return BehaviourOf<DTextEdit>(edit); }

bool DTextEdit::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty() && !IsReturn(text.front()))
            mEdited = true;
    } else if (event->type() == QEvent::FocusOut && mEdited) {
        mEdited = false;
        SendEditMessage(mEdit, TEditMessage::TextChanged);
    }
    return false;
}

} // namespace qv
