// The tape of a Tapedeck module: a 16-bit interleaved buffer for recording
// and playing in memory, the sound file that belongs to it, the frames
// recorded, and a switch to disk streaming, in which the tape is the file
// itself and the buffer only a small work block.
//
// Loading converts a file to the engine's rate; saving writes 16-bit frames
// at 44100 Hz through the general-ratio converter whatever the engine's
// rate; a change of the engine's rate converts the tape by way of a WAV file
// in the private temporary folder. UI thread only, but for the recorded
// length and the modified mark, which the owner's deck sets on the audio
// thread: the deck is held (stopped, its blocks away from the tape) around
// every change of the buffer or the file, and around a save.
#pragma once

#include "base/fraction.h"
#include "base/object.h"
#include "sound/audiobuf.h"

namespace qv {

class IFileName;
class TSModul;

constexpr int kMsgBufferChange = 20083;

class IRecordBuffer : public virtual IBase {
public:
    virtual IFileName* GetFileName() = 0;
    // Streaming: 1 without loading; no file name: 0; else loads its file.
    virtual int Reload() = 0;
    virtual int HasFileName() = 0;
    virtual int HasContent() const = 0;
    virtual void MarkModified() = 0;
    virtual int IsModified() const = 0;
    // Loads the file into the tape (at the engine's rate) and takes its name;
    // a failure passes on.
    virtual void LoadAudioBuffer(IFileName& name) = 0;
    // Saves the tape as a 16-bit file at 44100 Hz and takes its name; a file
    // that cannot be created passes its failure on. An empty or streaming
    // tape writes nothing.
    virtual void SaveAudioBuffer(IFileName& name) = 0;
    virtual void Save() = 0;
    // 1 done or unchanged, 0 when the user kept unsaved frames (20083).
    virtual int SetStreaming(int on) = 0;
    virtual int IsStreaming() const = 0;
    virtual void New() = 0;
    // 0 renamed, 1 not (not streaming, declined or failed).
    virtual int RenameStreamFile(const TStr& newName) = 0;
    virtual int CreateStreamFile(IFileName& name) = 0;
    // The first free name "untitled", "untitled1", ... (WAV) in the tape's folder.
    virtual void MakeUntitledName() = 0;
    virtual int GetContentLength() const = 0;
    virtual void SetContentLength(int frames) = 0;
    // Frames at the engine's rate.
    virtual int GetPlayLength() const = 0;
    virtual int GetLengthMs() const = 0;
    virtual void SetLengthMs(int ms) = 0;
    virtual void SetFileRate(int rate) = 0;
    virtual IAudioBuf* GetAudioBuf() = 0;
    virtual TFraction GetRateRatio() const = 0;
    // Brings the tape to the engine's current rate.
    virtual void ConvertBufferSampleRate() = 0;
};

// What a Tapedeck does around every change of its tape's frames or file: the
// deck's engine state lets go of the tape first (stop, which returns once the
// thread that owns the engine holds the deck away from the tape, or raises
// when the engine does not answer: the tape then stays as it is), and binds it again
// afterwards (attach, or start once the streaming mode changed); the deck's
// disk stream is closed at once before its file is renamed. The Tapedeck
// modules install them; a missing hook does nothing. UI thread.
struct TTapeDeckHooks {
    void (*stop)(TSModul& owner) = nullptr;
    void (*start)(TSModul& owner) = nullptr;
    void (*attach)(TSModul& owner) = nullptr;
    void (*closeStream)(TSModul& owner) = nullptr;
};
void SetTapeDeckHooks(const TTapeDeckHooks& hooks);

// Raises 20087 when it cannot be made; a failure of the initial sizing is dropped.
IRecordBuffer* NewRecordBuffer(TSModul* owner, int channels, int lengthMs);

} // namespace qv
