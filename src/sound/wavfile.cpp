/*
 * Turns WAV chunks into the file object's format, frame count, key and loop, and back again. On
 * reading, a chunk's Read takes its bytes into fields and its ApplyTo passes them to the
 * TAudioFile. The format has to be applied before the data chunk, which needs the frame size to
 * count its frames. For a new file CreateChunks builds the chunks from the file object's current
 * state, and UpdateHeader later writes the sizes that follow from the frame count over the old
 * ones.
 */
#include "sound/wavfile.h"

#include "base/file.h"
#include "sound/analysis.h"

#include <climits>

namespace qv {
namespace {

// The GUID of the extensible form begins with the plain format tag.
constexpr int kExtensibleTagOffset = 24;
// 16 bytes of plain format, 2 for the extension size and 22 of extension.
constexpr int kExtensibleSize = 40;

// Goes through uint16_t because a sign-extended 0xFFFE would be -2 and would not match
// kTagExtensible.
int ReadUInt16From(IFile& file) { return uint16_t(ReadInt16From(file)); }

} // namespace

void TRIFFChunk::ApplyTo(TAudioFile& file)
{
    if (!FindChild(MakeChunkId("fmt ")) || !FindChild(MakeChunkId("data")))
        FailFile(*file.GetFile(), kMsgNotWaveFile);
}

// The derived fields follow from the others: 16-bit stereo at 44100 gives a block of 4 bytes and
// 176400 bytes per second.
TWAVFormatChunk::TWAVFormatChunk(const IAudioBuf& format)
    : mTag(format.IsFloat() ? kTagFloat : kTagPcm), mChannels(format.GetChannels()), mRate(format.GetRate()),
      mBytesPerSecond(format.GetBytesPerSample() * format.GetRate() * format.GetChannels()),
      mBlockAlign(format.GetBytesPerSample() * format.GetChannels()), mBits(format.GetBits())
{
    // Formats other than integer PCM say how many bytes their extension takes.
    mOwnSize = mTag == kTagPcm ? 16 : 18;
}

void TWAVFormatChunk::Read(IFile& file)
{
    RequireBody(file, 16);
    mTag = ReadUInt16From(file);
    mChannels = ReadUInt16From(file);
    mRate = ReadInt32From(file);
    mBytesPerSecond = ReadInt32From(file);
    mBlockAlign = ReadUInt16From(file);
    mBits = ReadUInt16From(file);
    // The extensible tag only points to the GUID, so 8 more bytes are skipped, from offset 16 to
    // 24, and the real tag is read there. A shorter chunk keeps 0xFFFE, which ApplyTo refuses.
    if (mTag == kTagExtensible && mOwnSize >= kExtensibleSize) {
        unsigned char skipped[kExtensibleTagOffset - 16];
        file.ReadRaw(skipped, int(sizeof skipped));
        mTag = ReadUInt16From(file);
    }
}

void TWAVFormatChunk::Write(IFile& file)
{
    file.WriteInt16(mTag);
    file.WriteInt16(mChannels);
    file.WriteInt32(mRate);
    file.WriteInt32(mBytesPerSecond);
    file.WriteInt16(mBlockAlign);
    file.WriteInt16(mBits);
    if (mOwnSize >= 18)
        file.WriteInt16(0); // no extension
}

void TWAVFactChunk::Write(IFile& file) { file.WriteInt32(mFrames); }

void TWAVFormatChunk::ApplyTo(TAudioFile& file)
{
    // Compressed data (a-law, ADPCM, ...) would otherwise be read as PCM noise.
    if (mTag != kTagPcm && mTag != kTagFloat)
        FailFile(*file.GetFile(), kMsgBitsUnsupported);
    file.SetFormat(mTag == kTagFloat, 1, mBits, mChannels, mRate, 0, 0);
}

void TWAVDataChunk::ApplyTo(TAudioFile& file)
{
    const int frameBytes = file.GetBytesPerSample() * file.GetChannels();
    if (frameBytes <= 0)
        return; // no format yet: opening reports it
    // The division drops a partial last frame: 1002 bytes of 16-bit stereo give 250 frames.
    const int64_t frames = mOwnSize / frameBytes;
    if (frames > INT32_MAX)
        FailFile(*file.GetFile(), kMsgFormatUnsupported);
    file.SetFrameCount(int(frames));
}

TWAVSampleChunk::TWAVSampleChunk(const IAudioFile& file)
{
    mHeader[3] = file.GetRootKey();
    TLoop loop;
    // A record is written even when the loop is off, so that its start and end are kept in the
    // file.
    loop.type = !file.GetLoopOn() ? 255 : (file.GetLoopAlternating() ? 1 : 0);
    loop.start = file.GetLoopStart();
    loop.end = file.GetLoopEnd() - 1;
    mLoops.push_back(loop);
    UpdateOwnSize();
}

void TWAVSampleChunk::UpdateOwnSize()
{
    // 36 is the seven header values, the loop count and the sampler data size; a loop is six
    // values of 4 bytes. One loop without sampler data makes 60.
    mOwnSize = 36 + 24 * int64_t(mLoops.size()) + int64_t(mSamplerData.size());
}

void TWAVSampleChunk::Read(IFile& file)
{
    RequireBody(file, 32);
    for (int32_t& value : mHeader)
        value = ReadInt32From(file);
    const int32_t loops = ReadInt32From(file);
    // Short chunks end before the sampler data size.
    int64_t headerEnd = 32;
    int32_t samplerDataSize = 0;
    if (mOwnSize > 32) {
        RequireBody(file, 36);
        samplerDataSize = ReadInt32From(file);
        headerEnd = 36;
    }
    if (loops < 0)
        FailFile(file, kMsgCorrupt);
    // Computed in 64 bits, as 24 times a large count overflows an int, and checked before the
    // count sizes the vector.
    const int64_t loopsEnd = headerEnd + 24 * int64_t(loops);
    RequireBody(file, loopsEnd);
    mLoops.resize(size_t(loops));
    for (TLoop& loop : mLoops)
        for (int32_t* value : {&loop.cuePointId, &loop.type, &loop.start, &loop.end, &loop.fraction, &loop.playCount})
            *value = ReadInt32From(file);
    // Sampler data that does not fit the chunk is left out.
    if (samplerDataSize > 0 && loopsEnd + samplerDataSize <= mOwnSize) {
        mSamplerData.resize(size_t(samplerDataSize));
        file.ReadRaw(mSamplerData.data(), samplerDataSize);
    }
}

void TWAVSampleChunk::Write(IFile& file)
{
    for (int32_t value : mHeader)
        file.WriteInt32(value);
    file.WriteInt32(int32_t(mLoops.size()));
    file.WriteInt32(int32_t(mSamplerData.size()));
    for (const TLoop& loop : mLoops)
        for (int32_t value : {loop.cuePointId, loop.type, loop.start, loop.end, loop.fraction, loop.playCount})
            file.WriteInt32(value);
    file.WriteRaw(mSamplerData.data(), int(mSamplerData.size()));
}

void TWAVSampleChunk::ApplyTo(TAudioFile& file)
{
    file.SetRootKey(mHeader[3]);
    if (mLoops.empty()) {
        file.SetLoopOn(0);
        return;
    }
    // Only the first loop is used. A backward loop (type 2) turns the loop on as a plain, not
    // alternating one.
    const TLoop& loop = mLoops.front();
    file.SetLoopOn(loop.type != 255);
    file.SetLoopAlternating(loop.type == 1);
    file.SetLoopStart(loop.start);
    // Inclusive on disk, exclusive in memory.
    file.SetLoopEnd(loop.end == INT32_MAX ? INT32_MAX : loop.end + 1);
}

void TWAVFile::UpdateHeader()
{
    TFileChunk* data = Root() ? Root()->FindChild(MakeChunkId("data")) : nullptr;
    if (!data)
        return;
    // Widened first, so that the product is not cut to 32 bits.
    data->SetOwnSize(int64_t(GetBytesPerSample()) * GetChannels() * GetFrameCount());
    if (TFileChunk* fact = Root()->FindChild(MakeChunkId("fact")); fact && fact->OwnSize() >= 4) {
        GetFile()->Seek(fact->FileOffset());
        GetFile()->WriteInt32(GetFrameCount());
    }
    // A chunk's size field is the 4 bytes just before its body.
    GetFile()->Seek(data->FileOffset() - 4);
    GetFile()->WriteInt32(int32_t(data->OwnSize()));
    GetFile()->Seek(4);
    GetFile()->WriteInt32(int32_t(Root()->TotalSize()));
}

int64_t TWAVFile::DataOffset() const
{
    const TFileChunk* data = Root() ? Root()->FindChild(MakeChunkId("data")) : nullptr;
    // 0 can stand for "no data chunk" because the RIFF header occupies the start of the file.
    return data ? data->FileOffset() : 0;
}

std::unique_ptr<TFileChunk> TWAVFile::CreateChunks()
{
    auto root = std::make_unique<TRIFFChunk>();
    root->AddChild(std::make_unique<TWAVFormatChunk>(*this));
    if (IsFloat())
        root->AddChild(std::make_unique<TWAVFactChunk>(GetFrameCount()));
    root->AddChild(std::make_unique<TWAVSampleChunk>(*this));
    auto data = std::make_unique<TWAVDataChunk>();
    data->SetOwnSize(int64_t(GetBytesPerSample()) * GetChannels() * GetFrameCount());
    root->AddChild(std::move(data));
    if (GetAnalysis())
        root->AddChild(std::make_unique<TAnalysisChunk>(*GetAnalysis()));
    return root;
}

} // namespace qv
