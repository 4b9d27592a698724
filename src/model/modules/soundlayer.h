// What the module model asks of the sound layer: the sample maps, delay
// buffers and tapes of sample, delay and tape modules are objects of the
// sound library, which sits above the model. The sound library installs its
// layer at start-up; without one (the model's own tests, tools that only
// read files) a module keeps what its record names (soundrefs.h) and writes
// it back unchanged. UI thread.
#pragma once

#include "base/str.h"

#include <vector>

namespace qv {

class IFileName;
class TInOut;
class TSModul;

// What a sample or tape display reads of the sound a module shows.
struct TShownSound {
    const void* source = nullptr; // the sound shown: another sound, another address
    int frames = 0;
    int channels = 0;
    float rate = 0.0f;
    TStr name; // the display's name line
    // The sample of a frame 0 .. frames - 1 of a channel 0 .. channels - 1.
    float (*sample)(const void* source, int frame, int channel) = nullptr;
};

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

    // ---- the sound files of a tape deck (its tape) or of a sample map ----
    // Failures pass on; the tape's deck is bound again however they end.
    // The tape loads the sound file at the engine's rate and takes its name.
    virtual void LoadTape(TSModul& module, IFileName& name) = 0;
    // The tape's length in milliseconds.
    virtual int TapeLengthMs(const TSModul& module) = 0;
    // The tape writes its recorded frames into the file and takes its name;
    // null: over its own file.
    virtual void SaveTape(TSModul& module, IFileName* name) = 0;
    // The map loads a map file, or holds the sound file as its one entry.
    virtual void LoadMap(TSModul& module, IFileName& name) = 0;
    // The file of the tape, or the name the map goes by (its file, its one
    // sound's file, "empty" or "untitled Map"); null when the module has
    // neither or the tape no file.
    virtual IFileName* SoundFileName(TSModul& module) = 0;
    // The tape loads its file again, or the map every sound it holds.
    virtual void ReloadAudio(TSModul& module) = 0;
    // Whether the tape keeps its frames in memory and its file exists, or
    // the map holds a sound.
    virtual bool CanReloadAudio(const TSModul& module) = 0;
    // Whether the tape keeps recorded frames in memory to write over its file.
    virtual bool CanOverwriteTape(const TSModul& module) = 0;
    // The sound of the sample map's current entry, or the tape with what it
    // holds; no source when there is none or the tape is empty.
    virtual TShownSound ShownSound(const TSModul&) { return {}; }

    // ---- sound files as the cells of value tables ----
    // The file's frames, each the average of its channels, and its rate;
    // false after the sound library's message.
    virtual bool ReadSoundFrames(IFileName&, std::vector<float>&, float&) { return false; }
    // The frames as a mono sound file at the rate, WAV or AIFF by the name's
    // type; false after the sound library's message.
    virtual bool WriteSoundFrames(IFileName&, const float*, int, float) { return false; }
};

// Installs the layer (not owned; null for none) and answers the previous one.
ISoundLayer* SetSoundLayer(ISoundLayer* layer);
ISoundLayer* GetSoundLayer();

} // namespace qv
