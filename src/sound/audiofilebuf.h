// Sounds in memory: one TAudioFileBuf per sound file, shared by everything
// that plays it.
//
// A sound holds the samples of one file (always 32-bit floats, one array per
// channel, 4 guard frames on each side, every value the file or the map holds
// kept, beyond full scale included; a sound of 32-bit integers also keeps its
// words, which a float cannot hold, for saving and embedding), the loop and
// root key the file carries, its analysis when it has one, and a state that
// says whether and how it was loaded. The process keeps one sound per bare file name (no
// folder, no extension, compared byte for byte): kick.wav and kick.aif in
// two folders are one sound. Every user (a sample-map entry) registers
// itself; the sound leaves the sound list and deletes itself when its last
// user leaves, also when its load failed.
//
// Threads. Everything here runs on the UI thread except LiveFrames, which
// the sample kernels call on the audio thread. What they read there is a
// TSoundFrames published whole: a load, a reload, a stream read or a new
// analysis builds the new samples aside, swaps the published frames at an
// audio block boundary (model/tables/tablecells.h) and only then frees the old
// ones. A kernel therefore loads LiveFrames at most once per tick or block,
// never keeps it across blocks, and checks its play position against the
// length it finds.
//
// Failures are raised as message ids (RaiseError): 20087 when memory runs
// out; a file that cannot be opened passes on the audio file's id (20070,
// 20088 .. 20094, 20168), which also sets the state.
#pragma once

#include "base/list.h"
#include "base/progress.h"
#include "sound/analysis.h"
#include "sound/audiobuf.h"

#include <array>
#include <atomic>

namespace qv {

class IFileName;
class TInOut;
class IAudioFileMapEntry;

// How a sound came to be (IAudioFileBuf::GetState).
enum TSoundState : int {
    kSoundLoaded = 0,     // from its own file
    kSoundFromStream = 1, // from data embedded in a map or module record
    kSoundMissing = 2,    // not loaded or not found
    kSoundTooLarge = 3,   // its memory could not be had
    kSoundCorrupt = 4,    // corrupt or unsupported
};

constexpr int kMsgFatalError = 20080;
constexpr int kSoundGuardFrames = 4;

// What a sample kernel reads of a sound. Never changed once published.
struct TSoundFrames {
    // Frame 0 of each channel; a mono sound gives channel 0 twice. Frames
    // -4 .. length + 3 are readable; the 4 after the end repeat the first 4.
    std::array<const float*, 2> data{};
    int channels = 0; // 1 or 2
    int length = 0;   // frames
    int rate = 44100;
    const IAudioAnalysis* analysis = nullptr; // null when the sound has none
};

class IAudioFileBuf : public virtual IProgressWorker {
public:
    virtual IFileName* GetFileName() = 0;
    // The samples as the UI side sees them (still owned by the sound).
    virtual IAudioBuf* GetAudioBuf() = 0;
    // The published frames. Audio thread allowed.
    virtual const TSoundFrames* LiveFrames() const = 0;
    // Analyses first when there is no analysis; null only when memory ran out.
    virtual IAudioAnalysis* GetAnalysis() = 0;
    virtual int HasAnalysis() const = 0;
    virtual int GetLoopOn() const = 0;
    virtual int GetLoopAlternate() const = 0;
    virtual int GetLoopInRelease() const = 0;
    virtual int GetLoopStart() const = 0;
    virtual int GetLoopLength() const = 0;
    // The frame after the loop.
    virtual int GetLoopEnd() const = 0;
    virtual int GetRootKey() const = 0;
    virtual void SetLoopOn(int on) = 0;
    virtual void SetLoopAlternate(int alternate) = 0;
    virtual void SetLoopInRelease(int inRelease) = 0;
    virtual void SetLoopStart(int frame) = 0;
    virtual void SetLoopEnd(int frame) = 0;
    virtual int GetState() const = 0;
    virtual void SetState(int state) = 0;
    // Whether a reader left the sound for ResolveMissingSoundFiles, and
    // whether it is to be analysed once found.
    virtual int IsCheckPending() const = 0;
    virtual void SetCheckPending(int pending, int analyseWhenFound) = 0;
    virtual int GetAnalyseWhenFound() const = 0;

    // Makes the samples (float, one array per channel, 1 or 2 channels, 4
    // guard frames) the sound's own, refreshing their guard frames; for
    // sounds filled by their maker (imports, legacy records).
    virtual void ReplaceSamples(IAudioBuf* samples) = 0;
    // Loads the editor file when one is set, else the sound's own file.
    virtual void LoadFromFile() = 0;
    // A new analysis of the samples; answers 0. After a single analysis (batch
    // 0) of a sound loaded from its file the user is offered to save it, once
    // per map; batch 1 offers nothing.
    virtual int Analyse(int batch) = 0;
    // Writes a file with loop, root key and analysis, in the sample format
    // the sound came in (its file's, its stream's or its maker's).
    virtual void SaveAs(IFileName& target) = 0;
    virtual void Save() = 0;
    virtual void SaveAsAndRename(IFileName& target) = 0;
    // Loads again and tells the users; a failure shows 20080 and keeps the
    // samples.
    virtual void Reload() = 0;
    // Every user reports a change to its map.
    virtual void NotifyUsers() = 0;
    // Hands the sound to the sample-editing application.
    virtual void EditExternally() = 0;
    // The embedded data of a map or module record.
    virtual void ReadFromStream(TInOut& stream, int analyse, int version) = 0;
    // The sound reference: the file-name record, then the data when withData
    // is set and the sound was not written before in this stream.
    virtual void WriteToStream(TInOut& stream, int withData) = 0;
    // Clears the written flag, so that the next stream embeds the data again.
    virtual void ResetWritten() = 0;
    virtual void AddUser(IAudioFileMapEntry* entry) = 0;
    virtual int GetUserCount() const = 0;
    virtual IAudioFileMapEntry* GetUser(int i) const = 0;
    // Ends the entry's use; the last release deletes the sound.
    virtual void Release(IAudioFileMapEntry* entry) = 0;
};

// Loaded from its file or read from a stream (state 0 or 1).
bool IsSoundReady(const IAudioFileBuf& sound);

// The sound of the file's bare name, with the user added, or a new one for
// the user and the name (not loaded: state 2, 100 silent frames). Raises
// 20087 when it cannot be made. A null user makes a sound outside the list,
// which the caller deletes with DeleteUnlistedSound.
IAudioFileBuf* NewAudioFileBuf(IAudioFileMapEntry* user, IFileName& name);
// NewAudioFileBuf, then a sound not yet loaded is loaded from the folder of
// the given name (its failure passes on, the user stays registered), then
// analysed when asked and it has no analysis.
IAudioFileBuf* AcquireSound(IAudioFileMapEntry* user, IFileName& name, int analyse);
// Reads a sound reference of a map or module record for the user and answers
// the shared sound. Embedded data is read into a sound not yet loaded and
// skipped for one that is; a sound named only is loaded from the folder the
// record names. A sound that cannot be read or found is left for
// ResolveMissingSoundFiles (check pending). A reference whose sizes do not
// fit the stream is refused (20003) with the user released.
IAudioFileBuf* ReadSoundReference(IAudioFileMapEntry* user, TInOut& stream, int analyse, int version);
// Clears the written flag of every sound, so that the next record written
// embeds each sound once again.
void ResetWrittenSounds();
// The first listed sound whose bare name equals the name's; null when none.
IAudioFileBuf* FindAudioFileBuf(IFileName& name);
// Deletes a sound made without a user.
void DeleteUnlistedSound(IAudioFileBuf* sound);
// The sound list, in creation order (ResolveMissingSoundFiles walks it).
int GetSoundCount();
IAudioFileBuf* GetSound(int i);
// The sample-editing application ("EditorPath"); made on first use.
IFileName* EditorApplication();

} // namespace qv
