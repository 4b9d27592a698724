#include "frame/heldkeys.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>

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

} // namespace

DHeldKeys::DHeldKeys(QObject* parent) : QObject(parent), mReleaseTimer(new QTimer(this))
{
    mReleaseTimer->setSingleShot(true);
    mReleaseTimer->setInterval(kReleaseHoldMs);
    connect(mReleaseTimer, &QTimer::timeout, this, [this] { SendHeldRelease(); });
    AskForRepeatsWithoutReleases();
}

std::vector<DHeldKeys::THeld>::iterator DHeldKeys::Find(int key)
{
    return std::find_if(mHeld.begin(), mHeld.end(), [&](const THeld& held) { return held.key == key; });
}

bool DHeldKeys::Filter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ApplicationDeactivate) {
        if (mRelease)
            SendHeldRelease();
        mHeld.clear();
        return false;
    }
    if (event == mSending || !IsKeyEvent(event->type()))
        return false;
    auto& key = static_cast<QKeyEvent&>(*event);
    if (mRelease && mRelease.get() != &key)
        MeetHeldRelease(key);
    return key.type() == QEvent::KeyRelease ? FilterRelease(watched, key) : FilterPress(watched, key);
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
    mReleaseTimer->start();
    return Take(release);
}

bool DHeldKeys::FilterPress(QObject* watched, QKeyEvent& press)
{
    const int key = KeyIdentity(press);
    const auto held = Find(key);
    if (held == mHeld.end()) {
        if (press.isAutoRepeat())
            return Take(press); // held from before the program had the keyboard
        mHeld.push_back({key, press.modifiers(), KeyReceiver(), press.timestamp()});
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

void DHeldKeys::SendHeldRelease()
{
    mReleaseTimer->stop();
    const std::unique_ptr<QKeyEvent> release = std::move(mRelease);
    if (!release)
        return;
    if (const auto held = Find(KeyIdentity(*release)); held != mHeld.end())
        mHeld.erase(held);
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
