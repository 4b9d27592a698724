// The sound layer the module model calls (model/modules/soundlayer.h): sample maps
// for the sample-playing types, delay buffers for the delay types, record
// buffers for the tape decks, map
// records read into and written from the maps, and the resolution of missing
// sounds after every file. UI thread.
#pragma once

namespace qv {

class TSModul;
class IDelayBuffer;

// Installs the layer for the whole process (the application does at start-up).
void InstallSoundLayer();

// The module's delay buffer; null when it has none. (Its sample map is
// TSModul::GetSampleMap.)
IDelayBuffer* DelayBufferOf(const TSModul& module);

} // namespace qv
