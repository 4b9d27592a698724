// Periodic and idle callbacks of the UI thread.
//
// Work that is to be done later on the UI thread is asked for through this
// interface: periodic callbacks (the ensemble's deferred-rebuild check, view
// animations, the tool windows' displays) and idle callbacks (the overload
// guard's voice reduction). The window framework serves it with its shared
// 50 ms timer and the application's idle passes; tests and headless runs
// pump a TPumpedScheduler (model/ensemble/scheduler.h) by hand. A callback answers
// non-zero to stay registered and 0 to be removed after the call. The pair
// (callback, data) names a registration. Everything here runs on the UI
// thread.
#pragma once

namespace qv {

using TScheduledFkt = int (*)(void* data);

class IScheduler {
public:
    virtual ~IScheduler() = default;
    // Calls fkt(data) every periodMs milliseconds, served in whole ticks of
    // kTickMs: (periodMs + 49) / 50 ticks, so 40 ms runs on every tick.
    virtual void AddTimer(int periodMs, TScheduledFkt fkt, void* data) = 0;
    virtual void KillTimer(TScheduledFkt fkt, void* data) = 0;
    // Calls fkt(data) when the UI thread is next idle, again while it answers
    // non-zero. Each call adds one more registration.
    virtual void AddIdle(TScheduledFkt fkt, void* data) = 0;
    // Drops every idle registration of the pair (an object that goes away).
    virtual void KillIdle(TScheduledFkt fkt, void* data) = 0;

    static constexpr int kTickMs = 50;
};

} // namespace qv
