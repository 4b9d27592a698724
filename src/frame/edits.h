// Number and text edits. Edit fields are QLineEdits of a dialog; the number
// and text behaviours attach to them the way the wrappers find them, as event
// filters (the Qt form of subclassing a control):
// - DRealEdit holds a float within a range, lets only the characters of a
//   number through (digits, sign, point, exponent, editing keys), and on
//   Return or when the field is left reads the text, clamps it to the range
//   (an out-of-range entry shows a light-blue background until the field is
//   entered again), shows it with "%g" and tells the window the value was
//   entered (TEditMessage::RealReturn);
// - DTextEdit tells the window when the field is left after being typed in
//   (TEditMessage::TextChanged).
// Each message reaches the window (DCtrler::OnEditMessage) before the
// window's own focus-lost notification of the field. UI thread only.
#pragma once

#include "frame/dialog.h"

#include <QtCore/QObject>
#include <QtGui/QColor>

class QLineEdit;

namespace qv {

// Tells the window around edit (a DCtrler's) that message happened in it.
void SendEditMessage(QLineEdit& edit, TEditMessage message);

class DRealEdit : public QObject {
public:
    // Attaches to edit and is deleted with it.
    explicit DRealEdit(QLineEdit& edit);

    void SetMin(float min) { mMin = min; }
    void SetMax(float max) { mMax = max; }
    float Min() const { return mMin; }
    float Max() const { return mMax; }
    // Clamped to the range and shown.
    void SetValue(float v);
    // Commits the text quietly and answers the value.
    float GetValue();
    // Reads the text, clamps, shows, marks the field modified, and (when
    // told) sends the message.
    void Commit(bool send = true);
    bool OutOfRangeShown() const { return mOutOfRange; }

    static DRealEdit* Of(QLineEdit& edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowOutOfRange(bool on);

    QLineEdit& mEdit;
    QColor mNormalBackground;
    float mMax = 3.4028235e+38f;
    float mMin = -3.4028235e+37f;
    float mValue = 0;
    bool mOutOfRange = false;
};

class DTextEdit : public QObject {
public:
    explicit DTextEdit(QLineEdit& edit);
    static DTextEdit* Of(QLineEdit& edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit& mEdit;
    bool mEdited = false;
};

} // namespace qv
