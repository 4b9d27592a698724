// The plug-in library's one export: the host finds `main` by name and calls it with its callback
// to make each effect. The C++ name differs because a function called main is the program's.
#include "plugin/ovvstx.h"

extern "C" __attribute__((visibility("default"))) qv::plugin::TEffectRecord*
PluginMain(qv::plugin::THostCallback host) __asm__("main");

qv::plugin::TEffectRecord* PluginMain(qv::plugin::THostCallback host) { return qv::plugin::CreateEffect(host); }
