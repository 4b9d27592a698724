// What the module model asks of the sample modules' engine states: where a
// module plays and its loop window (the waveform views' markers), where a
// tape deck records, starting and stopping the deck, and the engine's range
// change that makes a loaded tape's length its deck's range end.
// InstallModuleQueries hands them to the model (InstallSampleModules does).
// UI thread.
#pragma once

namespace qv::sampling {

void InstallModuleQueries();

} // namespace qv::sampling
