// Disk streams as the engine runner's decks see them.
//
// A disk stream plays one sound file from disk, or records one, block by
// block, without holding the sound in memory. The stream itself lives with
// the sound files (sound/hdstreaming.h); the runner only holds it through this
// interface, and gets new ones from the factory the sound library installs at
// start-up. Commands (open, rewind, finish, close) run at once on the caller's
// thread or are queued and served on the UI thread; reading and writing frames
// is the audio thread's and never waits for the disk: a disk thread of the
// stream keeps blocks ready ahead and takes recorded frames away behind.
#pragma once

#include "base/str.h"

#include <cstdint>
#include <memory>

namespace qv {

class IFileName;
class TChannelBuffer;

// Counters of a stream: late or failed reads and writes, the frame of the
// file that plays next, and the frames recorded so far; and the errno of a
// write the disk refused (full, or failing), which ends a recording unlike a
// disk that is merely late.
struct TStreamStatus {
    int32_t readEvents = 0;
    int32_t writeEvents = 0;
    int32_t readPosition = 0;
    int32_t framesWritten = 0;
    int32_t diskError = 0;
};

class IDiskStream {
public:
    enum TState : int { kClosed = 0, kPlayback = 1, kRecording = 2 };
    virtual ~IDiskStream() = default;

    // ---- commands: UI thread (immediate = 0 queues them) ----
    // Both opens are ignored while more than 20 commands wait.
    virtual void OpenForPlayback(IFileName& name, int loop, int immediate) = 0;
    // Back to the first frame; only while open for playback.
    virtual void Rewind(int immediate) = 0;
    virtual void OpenForRecording(IFileName& name, int bits, int channels, int rate, int immediate) = 0;
    // Writes what was recorded, sets the header and closes the file.
    virtual void FinishRecording(int immediate) = 0;
    virtual void Close(int immediate) = 0;
    virtual void SetLoop(int on) = 0;

    // ---- audio thread: never blocks, allocates nothing ----
    // Fills frames 0 .. frames-1 of out's channels; 1 when all came from the
    // file, 0 when the stream is closed, ran dry or ended (the rest silent).
    // `loop` repeats a file short enough to be held whole.
    virtual int ReadFrames(int frames, int loop, TChannelBuffer& out) = 0;
    // Appends frames first .. first+frames-1 of in's channels to a recording.
    virtual void WriteFrames(int frames, const TChannelBuffer& in, int first) = 0;

    // ---- state: any thread ----
    virtual int GetState() const = 0;
    virtual int IsBusy() const = 0;
    virtual TStreamStatus GetStreamStatus() const = 0;
    // Playback: frames the audio side can read now without running dry (the
    // end of the file and a file held whole count as ready). Recording:
    // frames it can write before the disk side must catch up.
    virtual int FramesReady() const = 0;

    // ---- the open file: UI thread ----
    // Null when no file is open.
    virtual IFileName* GetFileName() = 0;
    // 0 with no file or while recording.
    virtual double GetLengthMs() const = 0;
    virtual int GetLengthFrames() const = 0;
    // Frames of one read block of the open file; 0 with no file.
    virtual int GetBlockFrames() const = 0;
    // The open file's rate; 44100 with no file.
    virtual double GetSampleRate() const = 0;
};

class IDiskStreamFactory {
public:
    virtual ~IDiskStreamFactory() = default;
    virtual std::unique_ptr<IDiskStream> NewStream() = 0;
    // The duration of a sound file, 0 when it cannot be read. UI thread.
    virtual double FileDurationMs(IFileName& name) = 0;
};

// Tells the user that a recording into the file was stopped because the disk
// refused a write (the status's disk error) and that the file keeps what was
// recorded until then. UI thread.
void ShowRecordingStopped(int diskError, const TStr& path);

// The factory the runner's decks use (null: the decks have no streams).
void InstallDiskStreams(IDiskStreamFactory* factory);
IDiskStreamFactory* DiskStreams();

} // namespace qv
