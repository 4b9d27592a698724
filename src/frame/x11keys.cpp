// Xlib's names (KeyPress, None, Bool) are macros that collide with Qt's: this
// file stays out of the unity build and includes nothing after them.
#include "frame/heldkeys.h"

#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <X11/XKBlib.h>
#endif

namespace qv {

void AskForRepeatsWithoutReleases()
{
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // A server without the extension says no: repeats then stay split.
    if (Display* display = x11 ? x11->display() : nullptr)
        XkbSetDetectableAutoRepeat(display, True, nullptr);
#endif
}

} // namespace qv
