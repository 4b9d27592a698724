// The right end of the main window's status line: what a user should see at
// all times without asking, each a short lasting text that passing notices
// and menu hints do not wipe out: the driver that plays ("Playing on
// JACK"), that Undo is off and where it is turned on, and that the recorder
// is armed and waits for Pause. A text shows only while it has something to
// say. Each stands in a pane of its own and, where the window is too narrow
// for all, is shortened with an ellipsis, its whole text its tool tip. A
// message (a notice, a menu hint) stands left of them: while one stands, the
// Undo hint gives way to it, and the line's tool tip is the message whole,
// for a window too narrow to show it. UI thread only.
#pragma once

#include "base/str.h"

class QLabel;
class QStatusBar;
class QString;

namespace qv {

class TStatusLine {
public:
    explicit TStatusLine(QStatusBar& bar);

    void ShowDriver(const TStr& text);
    void ShowUndoOff(bool off);
    void ShowRecorderArmed(bool armed);

    // What the line shows now, left to right (for tests).
    TStr Text() const;

    static constexpr const char* kUndoOffText = "Undo is off: System > Preferences > Ensembles > Undo Enabled";
    static constexpr const char* kArmedText = "Recorder armed: press Pause to record";

private:
    static void Show(QLabel& label, const TStr& text);
    void OnMessage(const QString& message);

    QStatusBar& mBar;
    bool mUndoOff = false;
    QLabel* mRecorder;
    QLabel* mUndo;
    QLabel* mDriver;
};

} // namespace qv
