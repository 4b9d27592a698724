// The kernel selectors of the sample modules, as the engine's kernel choice
// reaches them.
//
// The sample, grain and delay modules live above the engine and install their
// selectors at start-up, before drivers are made; until then (and in tests
// that install none) they answer nothing. A selector answers the kernel of a
// sample module's type for its quality (0 to 3), a stereo map and a wired "F"
// input (loop), or null for a type that is not theirs. UI thread.
#pragma once

#include "model/modules/mem.h"

namespace qv {

using TSampKernelSelector = TAudioFkt (*)(int category, int number, int quality, int stereo, int loop);

void SetSampleKernelSelectors(TSampKernelSelector mono, TSampKernelSelector poly);
// As last installed; null before.
TSampKernelSelector MonoSampleKernelSelector();
TSampKernelSelector PolySampleKernelSelector();

} // namespace qv
