// What the module model asks of the sample modules' engine states: where a
// module plays and its loop window (the waveform views' markers), where a
// tape deck records, and starting and stopping the deck.
// InstallModuleQueries hands them to the model (InstallSampleModules does).
// UI thread.
#pragma once

namespace qv::sampling {

void InstallModuleQueries();

} // namespace qv::sampling
