// The plug-in library's exports: the host finds the entry by name and calls it with its callback to
// make each effect. Newer hosts look for `VSTPluginMain`, older ones for `main`; both are the same
// function. The C++ name differs because a function called main is the program's.
#include "plugin/ovvstx.h"

extern "C" __attribute__((visibility("default"))) qv::plugin::TEffectRecord*
PluginMain(qv::plugin::THostCallback host) __asm__("VSTPluginMain");

extern "C" __attribute__((visibility("default"), alias("VSTPluginMain"))) qv::plugin::TEffectRecord*
PluginMainOlderName(qv::plugin::THostCallback host) __asm__("main");

qv::plugin::TEffectRecord* PluginMain(qv::plugin::THostCallback host) { return qv::plugin::CreateEffect(host); }
