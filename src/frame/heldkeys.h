// The keys the user holds down, as the application's key events tell them. A
// held key is one press until its real release, whatever the window system
// sends meanwhile. X repeats a held key, and on a busy machine some repeats
// come as a release and a press that Qt does not pair (the press is not read
// yet when the release is handled), both looking like the user's own. So:
// - on X the server is asked not to send releases for repeats at all (XKB's
//   detectable auto-repeat); the presses that repeat then look fresh to Qt;
// - a release of a held key is held back until the next key event or
//   kReleaseHoldMs: a press of the same key stamped with the same time is the
//   rest of a repeat and the release is dropped; anything else lets the
//   release through first, to the widget it came to. The wait counts while
//   the program reads its events: a wait that ends late (the program was
//   busy, the press may be waiting unread) begins once more. A press read
//   after its release went out anyway is still the rest of that repeat: the
//   key is held again as it was. A release without a time (made by a
//   program, not the server) goes through at once;
// - a press of a key held already is a repeat (but for the press that made
//   it held, met again after its shortcut override or passed on to a parent
//   widget), and goes on as one (isAutoRepeat), so a note key does not start
//   its note again;
// - a repeat of a key pressed with other modifiers, or into another widget
//   than the one that has the keyboard now, or before the program had the
//   keyboard, is no press of the user's and is dropped: Z held, then Ctrl, is
//   no Ctrl+Z, and a field clicked meanwhile gets no character.
// The application losing the keyboard forgets the held keys, since their
// releases go elsewhere. So does a modal window opened by a shortcut for the
// shortcut's keys: their releases, read once it is open, go to the window it
// blocks, which Qt hands nothing. UI thread only.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>

#include <memory>
#include <vector>

class QTimer;

namespace qv {

class DHeldKeys : public QObject {
public:
    // Long enough for the press that follows a repeat's release to be read
    // on a busy machine, short enough not to be heard as a late note end.
    static constexpr int kReleaseHoldMs = 40;

    explicit DHeldKeys(QObject* parent);

    // Whether event, on its way to watched, is taken here: dropped, held
    // back, or sent on in another form. Sees every event of the application.
    bool Filter(QObject* watched, QEvent* event);

private:
    struct THeld {
        int key; // the native scan code, else Qt's key
        Qt::KeyboardModifiers modifiers;
        QPointer<QObject> receiver;
        quint64 pressTime; // the server's, or 0
        bool modifierKey;  // Ctrl, Shift, Alt or Meta itself
        bool ofShortcut = false; // pressed for the shortcut under way
    };
    // A release that went out before the rest of its repeat was read.
    struct TLetGo {
        THeld held;
        quint64 time = 0; // 0: none
    };
    std::vector<THeld>::iterator Find(int key);
    bool FilterRelease(QObject* watched, QKeyEvent& release);
    bool FilterPress(QObject* watched, QKeyEvent& press);
    // A press stamped as the release that went out last: the rest of a
    // repeat read late. Its key is then held again as it was.
    bool IsLateRestOfRepeat(const QKeyEvent& press) const;
    bool HoldAgain(QKeyEvent& press);
    // A shortcut goes off: the keys that make it are marked until the next key event.
    void MarkShortcutKeys();
    void ForgetShortcutKeys();
    // Settles the release held back against the next key event.
    void MeetHeldRelease(const QKeyEvent& next);
    // The wait for the press ended: once more when it ended late.
    void OnReleaseWaitOver();
    // The held-back release goes on to its widget, and its key is up.
    void SendHeldRelease();
    // Sends an event of our own making past this filter.
    void SendPast(QObject* receiver, QEvent& event);

    std::vector<THeld> mHeld;
    int mLastPressed = 0; // the key of the newest press held
    TLetGo mLetGo;
    std::unique_ptr<QKeyEvent> mRelease; // held back, or none
    QPointer<QObject> mReleaseReceiver;
    QTimer* mReleaseTimer;
    QElapsedTimer mReleaseWait;
    bool mWaitedAgain = false;
    const QEvent* mSending = nullptr; // passes this filter as it goes to its widget
};

// Asks X, when the program runs on it, to send a held key's repeats as
// presses alone. Elsewhere (the offscreen platform of the tests) it does nothing.
void AskForRepeatsWithoutReleases();

} // namespace qv
