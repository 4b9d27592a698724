// What the module model asks of the sound layer: the sample maps, delay
// buffers and tapes of sample, delay and tape modules are objects of the
// sound library, which sits above the model. The sound library installs its
// layer at start-up; without one (the model's own tests, tools that only
// read files) a module keeps what its record names (soundrefs.h) and writes
// it back unchanged. UI thread.
#pragma once

namespace qv {

class IFileName;
class TInOut;
class TSModul;

class ISoundLayer {
public:
    virtual ~ISoundLayer() = default;
    // Makes the module's sample map or delay buffer for its type when it has
    // none.
    virtual void CreateSoundObjects(TSModul& module) = 0;
    // A map-type module's map record, or the single-sample record of older
    // Sampler records, read into the module's sample map.
    virtual void ReadModuleMap(TSModul& module, TInOut& stream) = 0;
    virtual void ReadLegacySample(TSModul& module, TInOut& stream) = 0;
    // The module's map record; its sounds are embedded when the module keeps
    // its sounds with it, each once per file.
    virtual void WriteModuleMap(TSModul& module, TInOut& stream) = 0;
    // A file is about to be written: every sound may be embedded again.
    virtual void BeginFileWrite() = 0;
    // A file was read: the sounds it named and that could not be loaded are
    // reported and looked for, first beside the file.
    virtual void ResolveMissingSounds(int messages, IFileName& file) = 0;
};

// Installs the layer (not owned; null for none) and answers the previous one.
ISoundLayer* SetSoundLayer(ISoundLayer* layer);
ISoundLayer* GetSoundLayer();

} // namespace qv
