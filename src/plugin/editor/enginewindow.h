#pragma once
// The engine's windows in the host's editor area: the program's main window, with the ensemble's
// structure and panel windows and the tool box, embedded in the platform window the host hands
// over. Made by the engine when the editor first opens and kept until the engine goes, so closing
// and opening the editor again finds the windows as they were and never stops the engine. The
// host's idle calls run the windows' events; a resize on either side is followed by the other.
// Host's user-interface thread only.
#include "plugin/engineabi.h"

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
    // Runs the windows' pending events and follows the host window's size.
    virtual void Idle() = 0;
};

// The windows of the ensemble; null in a build without the window side.
std::unique_ptr<IEngineWindow> NewEngineWindow(TEnsemble& ensemble);

} // namespace plugin
} // namespace qv
