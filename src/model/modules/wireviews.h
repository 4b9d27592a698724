// Wires read while no window side was installed (the plug-in's engine reads the host's state
// before its editor first opens) have no view; structure windows draw only wires that have one.
#pragma once

namespace qv {

class TSModul;

// Gives every wire of the tree under `top` that has no view one from the installed view factory,
// at both its ends. UI thread, once a window side is installed.
void MakeMissingWireViews(TSModul& top);

} // namespace qv
