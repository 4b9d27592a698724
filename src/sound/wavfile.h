// RIFF/WAVE files: the chunks "fmt " (format), "data" (interleaved
// little-endian frames, 8-bit samples unsigned), "smpl" (root key and loops,
// whose end frame is inclusive on disk) and the analysis chunk "Anal". Read
// and written are integer PCM and 32-bit float (read also in the extensible
// form); new files hold "fmt ", "smpl", "data" and "Anal" in that order, and
// float files, as the format asks of every file that is not integer PCM, a
// format with its extension size and a "fact" chunk with the frame count
// after "fmt ".
#pragma once

#include "sound/audiofile.h"
#include "sound/filechunk.h"

#include <vector>

namespace qv {

class TRIFFChunk : public TFormChunk {
public:
    TRIFFChunk() : TFormChunk(MakeChunkId("RIFF"), MakeChunkId("WAVE"), false) {}
    // Without "fmt " or "data" the file is no WAV file (20168).
    void ApplyTo(TAudioFile& file) override;
};

class TWAVFormatChunk : public TFileChunk {
public:
    static constexpr int kTagPcm = 1;
    static constexpr int kTagFloat = 3;
    static constexpr int kTagExtensible = 0xFFFE;

    TWAVFormatChunk() { mOwnSize = 16; }
    // The format of a new file.
    explicit TWAVFormatChunk(const IAudioBuf& format);
    void Read(IFile& file) override;
    void Write(IFile& file) override;
    void ApplyTo(TAudioFile& file) override;
    TChunkId GetId() const override { return MakeChunkId("fmt "); }

private:
    int mTag = kTagPcm;
    int mChannels = 0;
    int32_t mRate = 0;
    int32_t mBytesPerSecond = 0;
    int mBlockAlign = 0;
    int mBits = 0;
};

// The frame count of a file that is not integer PCM; written only.
class TWAVFactChunk : public TFileChunk {
public:
    explicit TWAVFactChunk(int32_t frames) : mFrames(frames) { mOwnSize = 4; }
    void Write(IFile& file) override;
    TChunkId GetId() const override { return MakeChunkId("fact"); }

private:
    int32_t mFrames;
};

// The sample data, read and written in place by the file object.
class TWAVDataChunk : public TLargeFileChunk {
public:
    void ApplyTo(TAudioFile& file) override;
    TChunkId GetId() const override { return MakeChunkId("data"); }
};

class TWAVSampleChunk : public TFileChunk {
public:
    struct TLoop {
        int32_t cuePointId = 0;
        int32_t type = 0; // 0 forward, 1 alternating, 2 backward, 255 off
        int32_t start = 0;
        int32_t end = 0; // the loop's last frame
        int32_t fraction = 0;
        int32_t playCount = 0;
    };

    TWAVSampleChunk() = default;
    // One loop record from the file object's loop and key.
    explicit TWAVSampleChunk(const IAudioFile& file);
    void Read(IFile& file) override;
    void Write(IFile& file) override;
    void ApplyTo(TAudioFile& file) override;
    TChunkId GetId() const override { return MakeChunkId("smpl"); }
    const std::vector<TLoop>& Loops() const { return mLoops; }

private:
    void UpdateOwnSize();

    // manufacturer, product, sample period, unity note, pitch fraction,
    // SMPTE format, SMPTE offset
    int32_t mHeader[7] = {};
    std::vector<TLoop> mLoops;
    std::vector<unsigned char> mSamplerData;
};

class TWAVFile : public TAudioFile {
public:
    void UpdateHeader() override;

protected:
    TChunkId RootId() const override { return MakeChunkId("RIFF"); }
    int64_t DataOffset() const override;
    std::unique_ptr<TFileChunk> CreateChunks() override;
};

} // namespace qv
