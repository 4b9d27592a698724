#pragma once
// The engine's windows in the host's editor area: the program's main window, with the ensemble's
// structure and panel windows and the tool box, embedded in the platform window the host hands
// over. Made by the engine when the editor opens and deleted when it closes, so that no host call
// made while the editor is closed needs the thread that opened them; opening again shows the
// ensemble's windows as a file opened shows them. A resize on either side is followed by the other.
//
// Threads: the windows live on the thread that opened them (the host's editor thread, which need
// not be its main thread), where a timer of theirs then runs the engine's idle work and follows the
// host's size. The host's idle calls on that thread run the windows' events; idle calls from
// elsewhere leave them alone. Open, Close and the deletion on the windows' thread. Nothing
// here waits on the user: a message raised on the windows' thread for a host's call is told in the
// status line (Tell), never in a box.
#include "base/str.h"
#include "plugin/engineabi.h"

#include <chrono>
#include <functional>
#include <memory>

namespace qv {

class TEnsemble;

namespace plugin {

class IEngineWindow {
public:
    virtual ~IEngineWindow() = default;
    // Shows the windows in window.parent (an X11 window id) at the record's size; false when no
    // window can be shown in this process (no display, or an application that is no widget one).
    // The record stays the caller's until Close; its resize callback hears the engine's resizes.
    virtual bool Open(TWindowRecord& window) = 0;
    virtual void Close() = 0;
    // False while there are no windows: the caller runs the engine's idle work itself. Else the
    // windows' timer runs it, and a call on the windows' thread runs their pending events.
    virtual bool Idle() = 0;
    // The engine replaced its ensemble (a state the host set): once the windows exist, the new
    // ensemble's stored windows open in them, as an opened file's do.
    virtual void EnsembleReplaced() = 0;
    // True on the thread the windows live on (or will: the one that opens them first); they may be
    // deleted only there.
    virtual bool OnItsThread() const = 0;
    // Any thread: shows text in the windows' status line (at their thread's next idle call when
    // called from another), where it waits for nobody.
    virtual void Tell(const TStr& text) = 0;
    // How an errand for the windows' thread ended.
    enum class TErrandEnd {
        kDone,        // it ran to its end
        kGivenUp,     // it had not started within the patience, and never runs
        kWindowsGone  // the windows went before it started: it never runs
    };
    // Another thread: runs work on the windows' thread at its next idle call and waits for its end.
    // posted is called once the work is queued, before the wait (the caller lets go of what the
    // windows' thread may need meanwhile). Work not started within patience is withdrawn, so a
    // call that gives up has changed nothing; work that started is waited for to its end.
    virtual TErrandEnd RunOnItsThread(std::function<void()> work, std::chrono::milliseconds patience,
                                      const std::function<void()>& posted) = 0;
    // Any thread: runs work on the windows' thread at its next idle call (at once when called
    // there), without waiting; dropped when the windows go first.
    virtual void Post(std::function<void()> work) = 0;
};

class TEngineHost;

// The windows of the ensemble, which run engineIdle (the ensemble's timers and idle work) once
// they exist and attach their application core to host, the ensemble's; null in a build without
// the window side.
std::unique_ptr<IEngineWindow> NewEngineWindow(TEnsemble& ensemble, TEngineHost& host,
                                               std::function<void()> engineIdle);

} // namespace plugin
} // namespace qv
