#include "frame/heldkeys.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <utility>

namespace qv {

namespace {

bool IsKeyEvent(QEvent::Type type)
{
    return type == QEvent::ShortcutOverride || type == QEvent::KeyPress || type == QEvent::KeyRelease;
}

int KeyIdentity(const QKeyEvent& key) { return key.nativeScanCode() ? int(key.nativeScanCode()) : key.key(); }

// What gets the keys now: an open menu, else the focus widget, else the active window.
QObject* KeyReceiver()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus : QApplication::activeWindow();
}

bool Take(QEvent& event)
{
    event.accept();
    return true;
}

bool IsModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_AltGr ||
           key == Qt::Key_Meta;
}

// A wait that ends this much past its time ended in a busy program.
constexpr qint64 kLateMs = 10;

} // namespace

DHeldKeys::DHeldKeys(QObject* parent) : QObject(parent), mReleaseTimer(new QTimer(this))
{
    mReleaseTimer->setSingleShot(true);
    mReleaseTimer->setTimerType(Qt::PreciseTimer);
    mReleaseTimer->setInterval(kReleaseHoldMs);
    connect(mReleaseTimer, &QTimer::timeout, this, [this] { OnReleaseWaitOver(); });
    AskForRepeatsWithoutReleases();
}

std::vector<DHeldKeys::THeld>::iterator DHeldKeys::Find(int key)
{
    return std::find_if(mHeld.begin(), mHeld.end(), [&](const THeld& held) { return held.key == key; });
}

bool DHeldKeys::Filter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ApplicationDeactivate:
        if (mRelease)
            SendHeldRelease();
        mHeld.clear();
        mLetGo = {};
        return false;
    case QEvent::Shortcut: MarkShortcutKeys(); return false;
    case QEvent::WindowBlocked: ForgetShortcutKeys(); return false;
    default: break;
    }
    if (event == mSending || !IsKeyEvent(event->type()))
        return false;
    auto& key = static_cast<QKeyEvent&>(*event);
    // A shortcut's handling is over by the next key event.
    for (THeld& held : mHeld)
        held.ofShortcut = false;
    if (mRelease && mRelease.get() != &key)
        MeetHeldRelease(key);
    return key.type() == QEvent::KeyRelease ? FilterRelease(watched, key) : FilterPress(watched, key);
}

void DHeldKeys::MarkShortcutKeys()
{
    for (THeld& held : mHeld)
        held.ofShortcut = held.key == mLastPressed || held.modifierKey;
}

void DHeldKeys::ForgetShortcutKeys()
{
    std::erase_if(mHeld, [](const THeld& held) { return held.ofShortcut; });
}

bool DHeldKeys::FilterRelease(QObject* watched, QKeyEvent& release)
{
    const auto held = Find(KeyIdentity(release));
    if (release.isAutoRepeat() || held == mHeld.end())
        return false;
    // A release without the server's time (one a program makes) pairs with nothing.
    if (release.timestamp() == 0) {
        mHeld.erase(held);
        return false;
    }
    mRelease.reset(static_cast<QKeyEvent*>(release.clone()));
    mReleaseReceiver = watched;
    mWaitedAgain = false;
    mReleaseWait.start();
    mReleaseTimer->start();
    return Take(release);
}

bool DHeldKeys::FilterPress(QObject* watched, QKeyEvent& press)
{
    const int key = KeyIdentity(press);
    const auto held = Find(key);
    if (held == mHeld.end()) {
        if (IsLateRestOfRepeat(press))
            return HoldAgain(press);
        if (press.isAutoRepeat())
            return Take(press); // held from before the program had the keyboard
        mHeld.push_back({key, press.modifiers(), KeyReceiver(), press.timestamp(), IsModifierKey(press.key())});
        mLastPressed = key;
        return false;
    }
    // The press that made the key held, met again: its key press after its
    // shortcut override, or either passed on to a parent widget.
    if (!press.isAutoRepeat() && press.timestamp() == held->pressTime)
        return false;
    if (held->modifiers != press.modifiers() || held->receiver != KeyReceiver())
        return Take(press);
    if (press.type() == QEvent::KeyPress && !press.isAutoRepeat()) {
        QKeyEvent repeat(QEvent::KeyPress, press.key(), press.modifiers(), press.nativeScanCode(),
                         press.nativeVirtualKey(), press.nativeModifiers(), press.text(), true, press.count(),
                         press.device());
        repeat.setTimestamp(press.timestamp());
        SendPast(watched, repeat);
        return Take(press);
    }
    return false;
}

bool DHeldKeys::IsLateRestOfRepeat(const QKeyEvent& press) const
{
    return mLetGo.time != 0 && press.timestamp() == mLetGo.time && KeyIdentity(press) == mLetGo.held.key;
}

bool DHeldKeys::HoldAgain(QKeyEvent& press)
{
    // The key never went up: it is held as it was, and its press goes on
    // (the widget had its release) only where it was held, with the
    // modifiers it was held with.
    THeld& again = mHeld.emplace_back(std::exchange(mLetGo, {}).held);
    if (again.modifiers != press.modifiers() || again.receiver != KeyReceiver())
        return Take(press);
    again.pressTime = press.timestamp();
    return false;
}

void DHeldKeys::MeetHeldRelease(const QKeyEvent& next)
{
    const bool restOfRepeat = next.type() != QEvent::KeyRelease && KeyIdentity(next) == KeyIdentity(*mRelease) &&
                              next.timestamp() == mRelease->timestamp();
    if (!restOfRepeat) {
        SendHeldRelease();
        return;
    }
    mReleaseTimer->stop();
    mRelease.reset();
}

void DHeldKeys::OnReleaseWaitOver()
{
    if (!mWaitedAgain && mReleaseWait.elapsed() > kReleaseHoldMs + kLateMs) {
        mWaitedAgain = true;
        mReleaseWait.start();
        mReleaseTimer->start();
        return;
    }
    SendHeldRelease();
}

void DHeldKeys::SendHeldRelease()
{
    mReleaseTimer->stop();
    const std::unique_ptr<QKeyEvent> release = std::move(mRelease);
    if (!release)
        return;
    if (const auto held = Find(KeyIdentity(*release)); held != mHeld.end()) {
        mLetGo = {*held, release->timestamp()};
        mHeld.erase(held);
    }
    // A widget gone meanwhile (its window closed) has had its keys ended.
    if (mReleaseReceiver)
        SendPast(mReleaseReceiver, *release);
}

void DHeldKeys::SendPast(QObject* receiver, QEvent& event)
{
    mSending = &event;
    QCoreApplication::sendEvent(receiver, &event);
    mSending = nullptr;
}

} // namespace qv
