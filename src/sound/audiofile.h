// Sound files: an audio file object is a buffer (the work block, typically
// 1024 frames in the file's own format) that also knows its file on disk, the
// frames in it, the loop and root key the file carries and an optional sound
// analysis. Loading moves the file through the work block into a caller's
// buffer, converting the rate on the way; saving moves a caller's buffer the
// other way into a file whose header was written when it was created.
//
// WAV (wavfile.h) and AIFF (aifffile.h) files are trees of chunks
// (filechunk.h). Opening reads the whole tree, checks every size against the
// bytes that remain and applies the chunks to the object; any failure deletes
// the half-made object and passes on one of the messages 20087..20095 or
// 20168 with the file's name, so callers tell the kinds apart by LastErrorId.
// Loaded and written are 1- and 2-channel files of 8-, 16-, 24- and 32-bit
// integers and 32-bit floats (WAV, and AIFF-C "fl32" for floats). Integer
// samples scale by 1/2^(bits-1) and are written rounded to the nearest step,
// so a sound loaded and saved unchanged at its own depth keeps every sample,
// full scale included; 32-bit integers, finer than a float holds, go through
// LoadWords and SaveWords untouched.
//
// Rates convert with the fixed-ratio resampler where it has a filter for the
// ratio, else with a general-ratio converter. Objects are used on one thread
// at a time (the UI thread for loading and saving).
#pragma once

#include "base/filename.h"
#include "sound/audiobuf.h"
#include "sound/diskstream.h"
#include "sound/filechunk.h"

#include <memory>

namespace qv {

class IAudioAnalysis;
class IFile;

class IAudioFile : public virtual IAudioBuf {
public:
    virtual IFileName* GetFileName() = 0;
    virtual IFile* GetFile() = 0;
    virtual int GetFrameCount() const = 0;
    // The file ends inside a chunk: its frames are those that are there.
    virtual bool IsCutShort() const = 0;
    // frameCount x 1000 / rate.
    virtual double GetFileDurationMs() const = 0;
    virtual int GetLoopOn() const = 0;
    virtual int GetLoopAlternating() const = 0;
    virtual int GetLoopInRelease() const = 0;
    virtual int GetLoopStart() const = 0;
    virtual int GetLoopLength() const = 0;
    // The frame after the loop's last frame.
    virtual int GetLoopEnd() const = 0;
    virtual int GetRootKey() const = 0;
    virtual void SetFrameCount(int frames) = 0;
    virtual void SetLoopOn(int on) = 0;
    virtual void SetLoopAlternating(int alternating) = 0;
    virtual void SetLoopInRelease(int inRelease) = 0;
    virtual void SetLoopStart(int frame) = 0;
    virtual void SetLoopEnd(int frame) = 0;
    virtual void SetRootKey(int key) = 0;

    // The attached analysis, or null. An analysis read from the file is owned
    // by the file object until TakeAnalysis hands it over.
    virtual IAudioAnalysis* GetAnalysis() const = 0;
    // Attaches an analysis (not owned) unless one is attached; a file with a
    // chunk tree gets an "Anal" chunk for it.
    virtual void SetAnalysis(IAudioAnalysis* analysis) = 0;
    // The analysis read from the file, now the caller's; null when none.
    virtual IAudioAnalysis* TakeAnalysis() = 0;

    // Writes the whole chunk tree at the start of the file, reserving room
    // for frameCount frames.
    virtual void WriteHeader() = 0;
    // Rewrites the size fields after frames were added.
    virtual void UpdateHeader() = 0;
    virtual int GetCurrentFrame() = 0;
    virtual void SeekFrame(int frame, int channel) = 0;
    // Loads the whole file into the destination, which already has its format
    // and length (frameCount frames at the destination's rate).
    virtual void Load(IAudioBuf& destination) = 0;
    // The file's frames as they are stored, into a buffer of the file's own
    // format (interleaved, same width and channels), and back: no value
    // passes through a float on the way.
    virtual void LoadWords(IAudioBuf& destination) = 0;
    virtual void SaveWords(const IAudioBuf& source) = 0;
    // Reads from the first frame (-1: the current one) into the work block;
    // answers the frames read.
    virtual int LoadFrames(int first) = 0;
    // Writes count frames (-1: the source's length) of the source, at the
    // file's rate.
    virtual void Save(const IAudioBuf& source, int count) = 0;
    // Writes count frames (-1: the work block's length) of the work block at
    // the first frame (-1: the current position).
    virtual void WriteFrames(int first, int count) = 0;
    // Closes the file once its queued writes are done; a write that failed
    // raises here. A file created to replace its name takes the name's place
    // now, and not before: see CreateAudioFile.
    virtual void Close() = 0;

    // ---- streaming (one thread drives a file: the stream's disk side) ----
    // Prepares block reads of n frames from the start of the file; answers 1
    // when the file is shorter than two blocks and now lies whole in the work
    // block (already converted), else 0.
    virtual int PrepareStreaming(int n) = 0;
    // Starts reading the next block and hands out the block read by the call
    // before (out); answers its valid frames. With the loop mode on every
    // block is full and the block that crosses the end shows the file's last
    // frames followed by its first ones.
    virtual int ReadNextBlock(IAudioBuf*& out) = 0;
    // Turns raw file samples of a streaming buffer into signed samples in
    // machine order (and back before a write): frames from `first` on.
    virtual void ConvertAfterRead(IAudioBuf& buffer, int frames, int first) = 0;
    virtual void ConvertBeforeWrite(IAudioBuf& buffer, int frames, int first) = 0;
    virtual void SetLoopMode(int on) = 0;
    // Two record buffers of 32 x n frames; answers the first to fill.
    virtual IAudioBuf* CreateRecordBuffers(int n) = 0;
    // Queues the filled record buffer's first frames (0 or less: all of
    // them) and answers the other one, once no queued write still reads it.
    virtual IAudioBuf* WriteRecordBlock(int frames) = 0;
    // Waits for every queued write, frees the record buffers and writes the
    // count of the frames that reached the disk into the header; answers it.
    // A write the disk refused is the status's disk error from then on, and
    // Close no longer raises for it.
    virtual int FinishRecording() = 0;
    // Read events: short reads; write events: failed writes; the read
    // position is the frame the next block read starts at.
    virtual const TStreamStatus& GetStreamStatus() const = 0;
};

// The format and the settings of a file to create.
struct TAudioFileSpec {
    int isFloat = 0;
    int interleaved = 1;
    int bits = 16;
    int channels = 2;
    int rate = 44100;
    int blockFrames = 1024;
    int frameCount = 0;
    int loopOn = 0;
    int loopAlternating = 0;
    int loopInRelease = 1;
    int loopStart = 0;
    int loopEnd = 0;
    int rootKey = 60;
    IAudioAnalysis* analysis = nullptr;
};

class TAudioFile : public TAudioBuf, public virtual IAudioFile {
public:
    TAudioFile();
    ~TAudioFile() override;

    IFileName* GetFileName() override { return mName.Get(); }
    IFile* GetFile() override { return mFile.Get(); }
    int GetFrameCount() const override { return mFrameCount; }
    bool IsCutShort() const override { return mRoot && mRoot->IsCutShort(); }
    double GetFileDurationMs() const override;
    int GetLoopOn() const override { return mLoopOn; }
    int GetLoopAlternating() const override { return mLoopAlternating; }
    int GetLoopInRelease() const override { return mLoopInRelease; }
    int GetLoopStart() const override { return mLoopStart; }
    int GetLoopLength() const override { return mLoopEnd - mLoopStart; }
    int GetLoopEnd() const override { return mLoopEnd; }
    int GetRootKey() const override { return mRootKey; }
    void SetFrameCount(int frames) override { mFrameCount = frames; }
    void SetLoopOn(int on) override { mLoopOn = on; }
    void SetLoopAlternating(int alternating) override { mLoopAlternating = alternating; }
    void SetLoopInRelease(int inRelease) override { mLoopInRelease = inRelease; }
    void SetLoopStart(int frame) override { mLoopStart = frame; }
    void SetLoopEnd(int frame) override { mLoopEnd = frame; }
    void SetRootKey(int key) override { mRootKey = key; }
    IAudioAnalysis* GetAnalysis() const override { return mAnalysis; }
    void SetAnalysis(IAudioAnalysis* analysis) override;
    IAudioAnalysis* TakeAnalysis() override;
    void WriteHeader() override;
    int GetCurrentFrame() override;
    void SeekFrame(int frame, int channel) override;
    void Load(IAudioBuf& destination) override;
    void LoadWords(IAudioBuf& destination) override;
    void SaveWords(const IAudioBuf& source) override;
    int LoadFrames(int first) override;
    void Save(const IAudioBuf& source, int count) override;
    void WriteFrames(int first, int count) override;
    void Close() override;
    int PrepareStreaming(int n) override;
    int ReadNextBlock(IAudioBuf*& out) override;
    void ConvertAfterRead(IAudioBuf& buffer, int frames, int first) override;
    void ConvertBeforeWrite(IAudioBuf& buffer, int frames, int first) override;
    void SetLoopMode(int on) override;
    IAudioBuf* CreateRecordBuffers(int n) override;
    IAudioBuf* WriteRecordBlock(int frames) override;
    int FinishRecording() override;
    const TStreamStatus& GetStreamStatus() const override { return mStatus; }

    // Copies the name unless it is this object's own.
    void SetFileName(IFileName& name);
    // Creates the file for writing (TCreateMode).
    void CreateFile(int createMode);
    // Reads and applies the chunk tree, checks the format and allocates the
    // work block.
    void Open(int blockFrames);
    // Takes over an analysis read from the file (the "Anal" chunk).
    void AdoptAnalysis(IAudioAnalysis* analysis);
    TFileChunk* Root() const { return mRoot.get(); }

protected:
    // "RIFF" or "FORM".
    virtual TChunkId RootId() const = 0;
    // The file position of frame 0.
    virtual int64_t DataOffset() const = 0;
    // Builds the tree of a new file from the object's fields.
    virtual std::unique_ptr<TFileChunk> CreateChunks() = 0;

private:
    void CheckFormat();
    // Drops an analysis read from the file that does not fit its frames.
    void DropUnfitAnalysis();
    int FrameBytes() const { return GetBytesPerSample() * GetChannels(); }
    // Unsigned 8-bit WAV samples to signed and big-endian words to machine
    // order; its own inverse.
    void ConvertSamples(unsigned char* bytes, int samples) const;
    void WriteWorkBlock(int samples);
    // Streaming.
    struct TStreaming;
    TStreaming& Streaming();
    void ReleaseStreamBuffers();
    int ReadBlockInto(int count, int rest);
    TStr NameWithExtension() { return mName->GetName(1); }

    EPtr<IFile> mFile;
    EPtr<IFileName> mName;
    IAudioAnalysis* mAnalysis = nullptr;
    EPtr<IAudioAnalysis> mReadAnalysis;
    std::unique_ptr<TFileChunk> mRoot;
    int mFrameCount = 0;
    int mLoopOn = 0;
    int mLoopAlternating = 0;
    int mLoopInRelease = 1;
    int mLoopStart = -1;
    int mLoopEnd = -1;
    int mRootKey = 60;
    std::unique_ptr<TStreaming> mStreaming;
    TStreamStatus mStatus;
    bool mReplacing = false; // the file replaces its name's file at Close
};

// The file object for the name's type (WAV or AIFF); any other type raises
// 20168. Null when the object cannot be made.
TAudioFile* NewAudioFileForType(IFileName& name);
// Opens a sound file for reading with a work block of blockFrames frames and
// puts its loop inside its frames. The caller owns the result.
IAudioFile* OpenAudioFile(IFileName& name, int blockFrames, int openFlag);
// How CreateAudioFile writes: a save goes into a fresh file beside the name,
// which replaces the name's file only when Close finds every byte written
// (base/file.h), so a save that fails or is refused leaves the old file, or
// none, and nothing else; a recording goes into the named file itself, so
// that what reached the disk stays there whatever happens later.
enum TCreateMode : int { kCreateSave = 0, kCreateRecording = 1 };
// Creates a file and writes its header; a sample format that is not read
// (see above) is refused with 20094. The caller owns the result.
IAudioFile* CreateAudioFile(IFileName& name, const TAudioFileSpec& spec, int createMode);
// Writes 1024 silent 16-bit frames at 44100 Hz; an empty name does nothing.
// Answers -1 when the buffer or the file cannot be made, else 0.
int CreateSilentFile(IFileName& name, int channels);

} // namespace qv
