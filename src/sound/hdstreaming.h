// Disk streaming: one sound file played from disk or recorded into one, block
// by block.
//
// A stream has three sides. Commands (open for playback or recording, rewind,
// finish, close) come from the UI thread: at once, or queued and served one
// per 40 ms tick of the UI scheduler while any wait, so that a caller may ask for slow file
// work without doing it. The audio thread reads or writes frames: it only
// moves floats through a ring and tests atomic flags, so it never waits for
// the disk. The stream's own disk thread keeps the playback ring filled from
// the file's block reads (audiofile.h: one block ahead, looping seamlessly)
// and drains the record ring into the file's record blocks, whose writes go
// to the process-wide writer thread. A file shorter than two blocks is held
// whole in memory and read straight from there. A write the disk refuses
// (full, or failing) ends the file's part of a recording: the status tells
// the error, the owner finishes the recording, and the header then counts
// the frames that reached the disk, so the file opens with all of them.
//
// Commands and the disk thread share the file under one lock that the audio
// thread never takes. A command that changes what the audio side reads first
// closes the audio side's gate and waits until no ReadFrames or WriteFrames
// call is under way, so the stream is safe even when its caller does not stop
// the audio side itself.
#pragma once

#include "sound/diskstream.h"

#include <memory>

namespace qv {

class IAudioFile;
class IScheduler;

class THDStreaming final : public IDiskStream {
public:
    // The scheduler serves the queued commands (null: ServeQueue by hand).
    // UI thread, as is the destructor, which finishes a recording under way.
    explicit THDStreaming(IScheduler* scheduler = nullptr);
    ~THDStreaming() override;
    THDStreaming(const THDStreaming&) = delete;
    THDStreaming& operator=(const THDStreaming&) = delete;

    void OpenForPlayback(IFileName& name, int loop, int immediate) override;
    void Rewind(int immediate) override;
    void OpenForRecording(IFileName& name, int bits, int channels, int rate, int immediate) override;
    void FinishRecording(int immediate) override;
    void Close(int immediate) override;
    void SetLoop(int on) override;
    int ReadFrames(int frames, int loop, TChannelBuffer& out) override;
    void WriteFrames(int frames, const TChannelBuffer& in, int first) override;
    int GetState() const override;
    int IsBusy() const override;
    TStreamStatus GetStreamStatus() const override;
    int FramesReady() const override;
    IFileName* GetFileName() override;
    double GetLengthMs() const override;
    int GetLengthFrames() const override;
    int GetBlockFrames() const override;
    double GetSampleRate() const override;

    // The open file (null: none). UI thread; the disk thread reads it, so
    // callers only ask it for what does not change while it streams.
    IAudioFile* GetAudioFile();
    // Runs the first queued command; answers 0 when the queue was empty (the
    // stream is then no longer busy). UI thread.
    int ServeQueue();
    // Test hook: while held, the disk thread takes no recorded frames away,
    // as if the disk had stopped answering.
    void HoldDiskWrites(bool hold);

    // Frames of a record block, and of the rings the audio thread uses.
    static constexpr int kRecordBlock = 32 * 512;
    static constexpr int kRecordRingFrames = 1 << 17;

private:
    class TImpl;
    std::unique_ptr<TImpl> mImpl;
};

// Installs the factory that gives the engine runner's decks THDStreaming
// objects, each served by the scheduler the source answers when the stream is
// made (null source or answer: none). UI thread, at start-up.
using TSchedulerSource = IScheduler* (*)();
void InstallHDStreaming(TSchedulerSource scheduler);
// The scheduler installed streams are served by (null: none installed, or no
// answer), for owners of streams that serve their own commands. UI thread.
IScheduler* StreamScheduler();

} // namespace qv
