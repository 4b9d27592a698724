// A build without the window side: the engine shows no windows.
#include "plugin/editor/enginewindow.h"

namespace qv::plugin {

std::unique_ptr<IEngineWindow> NewEngineWindow(TEnsemble&, TEngineHost&, std::function<void()>) { return nullptr; }

} // namespace qv::plugin
