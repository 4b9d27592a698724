/*
 * Reads and writes the chunks of AIFF and AIFF-C files and exchanges their contents with a
 * TAudioFile. When a file is read, each chunk's Read takes its fields from the body and ApplyTo
 * hands them on; the sound data can count its frames only once "COMM" has set the sample size and
 * channels. When one is made, CreateChunks builds the tree from the file object, and UpdateHeader
 * later patches counts and sizes in place. A loop is stored indirectly: "INST" names two marker
 * ids, and the form looks up their positions in "MARK".
 */
#include "sound/aifffile.h"

#include "base/file.h"
#include "base/textcodec.h"
#include "sound/analysis.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qv {
namespace {

// The exponent field holds the power of two plus this bias, so 1.0 is stored with 16383.
constexpr int kExtendedBias = 16383;
// The one version of the AIFF-C format there is (May 23, 1990).
constexpr uint32_t kAifcVersion = 0xA2805140;
// The name AIFF-C gives the float type: a count byte and 21 characters, an
// even length that needs no pad byte.
constexpr char kFloatTypeName[] = "\x15" "32-bit floating point";

uint32_t BigEndian32(const unsigned char* p)
{
    // The bytes widen to unsigned before the shift: as an int, a first byte of 0x80 or more would
    // be shifted into the sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void PutBigEndian32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (24 - 8 * i));
}

} // namespace

double ExtendedToDouble(const unsigned char bytes[10])
{
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    // The mantissa's top bit stands for 2^(exponent - bias), hence -31 for the upper half and -63
    // for the lower. For 44100 the exponent is 0x400E, a power of 15, and the upper half
    // 0xAC440000 scaled by 2^-16 gives 44100. A power too large for a double gives infinity, which
    // TAIFFCommonChunk::ApplyTo turns into rate 0.
    const double value = std::ldexp(double(BigEndian32(bytes + 2)), exponent - kExtendedBias - 31)
        + std::ldexp(double(BigEndian32(bytes + 6)), exponent - kExtendedBias - 63);
    return (bytes[0] & 0x80) ? -value : value;
}

void DoubleToExtended(double value, unsigned char bytes[10])
{
    std::fill(bytes, bytes + 10, 0);
    // Zero, infinity and NaN stay ten zero bytes, which read back as 0; frexp gives them no usable
    // exponent.
    if (value == 0.0 || !std::isfinite(value))
        return;
    int power = 0;
    // |value| = fraction x 2^power with fraction in [0.5, 1): the integer bit
    // of the mantissa stands for 2^(power - 1).
    const double fraction = std::frexp(std::fabs(value), &power);
    // 44100 is about 0.673 x 2^16, so the field becomes 15 + 16383 = 0x400E.
    const int exponent = power - 1 + kExtendedBias;
    // The fraction is cut into two 32-bit halves. A double has 53 significant bits, so the
    // remainder fits the lower half and nothing is lost.
    const double upper = std::floor(std::ldexp(fraction, 32));
    const double lower = std::floor(std::ldexp(std::ldexp(fraction, 32) - upper, 32));
    bytes[0] = uint8_t(((exponent >> 8) & 0x7F) | (value < 0 ? 0x80 : 0));
    bytes[1] = uint8_t(exponent);
    PutBigEndian32(bytes + 2, uint32_t(upper));
    PutBigEndian32(bytes + 6, uint32_t(lower));
}

TFileChunk* TAIFFFormChunk::CountingChild(TChunkId id) const
{
    if (id != MakeChunkId("SSND"))
        return FindChild(id);
    // UpdateHeader and DataOffset find the sound data through here, so both work on the same chunk
    // when there are two.
    const auto& children = Children();
    const auto last = std::find_if(children.rbegin(), children.rend(), [&](const auto& c) { return c->GetId() == id; });
    return last == children.rend() ? nullptr : last->get();
}

bool TAIFFFormChunk::HoldsWhatItPlays() const
{
    return FindChild(MakeChunkId("SSND")) && FindChild(MakeChunkId("COMM"));
}

void TAIFFFormChunk::ApplyTo(TAudioFile& file)
{
    // AIFF-C data other than big-endian integers or floats would be read as noise.
    auto* common = dynamic_cast<const TAIFFCommonChunk*>(FindChild(MakeChunkId("COMM")));
    if (FormType() == MakeChunkId("AIFC") && common && common->Compression() != MakeChunkId("NONE")
        && !common->HoldsFloats())
        FailFile(*file.GetFile(), kMsgFormatUnsupported);
    auto* markers = dynamic_cast<const TAIFFMarkerChunk*>(FindChild(MakeChunkId("MARK")));
    auto* instrument = dynamic_cast<const TAIFFInstrumentChunk*>(FindChild(MakeChunkId("INST")));
    // The instrument holds only marker ids, which give no positions without the markers.
    if (!markers || !instrument) {
        file.SetLoopOn(0);
        return;
    }
    file.SetLoopStart(markers->PositionOf(instrument->SustainBegin()));
    file.SetLoopEnd(markers->PositionOf(instrument->SustainEnd()));
}

void TAIFFCommonChunk::SetFrom(const IAudioFile& file)
{
    if (file.IsFloat()) {
        mCompression = MakeChunkId("fl32");
        // 18 + 4 + 22 = 44 bytes; the -1 leaves out the literal's terminating zero. Write must put
        // out exactly as many.
        mOwnSize = 18 + 4 + int64_t(sizeof kFloatTypeName - 1);
    }
    mChannels = file.GetChannels();
    mFrames = file.GetFrameCount();
    mBits = file.GetBits();
    DoubleToExtended(file.GetRate(), mRate);
}

void TAIFFCommonChunk::Read(IFile& file)
{
    RequireBody(file, 18);
    mChannels = uint16_t(ReadInt16From(file));
    mFrames = ReadInt32From(file);
    mBits = uint16_t(ReadInt16From(file));
    file.ReadRaw(mRate, 10);
    // A body of 18 bytes has no compression type and keeps "NONE". The type's name, which follows
    // it, is not read.
    if (mOwnSize >= 22)
        file.ReadRaw(mCompression.data(), 4);
}

bool TAIFFCommonChunk::HoldsFloats() const
{
    // Both spellings of the 32-bit float type are in use.
    return mCompression == MakeChunkId("fl32") || mCompression == MakeChunkId("FL32");
}

void TAIFFCommonChunk::Write(IFile& file)
{
    // Channels and frame count stay first, as UpdateHeader overwrites just these two at the start
    // of the body.
    file.WriteInt16(mChannels);
    file.WriteInt32(mFrames);
    file.WriteInt16(mBits);
    file.WriteRaw(mRate, 10);
    if (HoldsFloats()) {
        file.WriteRaw(mCompression.data(), 4);
        file.WriteRaw(kFloatTypeName, int(sizeof kFloatTypeName - 1));
    }
}

void TAIFFVersionChunk::Write(IFile& file) { file.WriteInt32(int32_t(kAifcVersion)); }

void TAIFFCommonChunk::ApplyTo(TAudioFile& file)
{
    // The nearest whole rate, as sox reads it; out of range (or not a
    // number) gives 0, which opening refuses.
    const double rate = std::round(ExtendedToDouble(mRate));
    // The range is tested before the cast, since converting a double that int cannot hold is
    // undefined; NaN fails both comparisons.
    const int wholeRate = rate >= 1.0 && rate <= double(INT32_MAX) ? int(rate) : 0;
    file.SetFormat(HoldsFloats() ? 1 : 0, 1, mBits, mChannels, wholeRate, 0, 0);
}

TAIFFMarkerChunk::TAIFFMarkerChunk(const IAudioFile& file)
{
    // The ids 1 and 2 must match the sustain begin and end that TAIFFInstrumentChunk has by
    // default.
    mMarkers.push_back({1, file.GetLoopStart(), TStr()});
    mMarkers.push_back({2, file.GetLoopEnd(), TStr()});
    mOwnSize = 2 + 8 * int64_t(mMarkers.size());
}

void TAIFFMarkerChunk::Read(IFile& file)
{
    RequireBody(file, 2);
    const int count = ReadInt16From(file);
    // A marker takes at least 8 bytes: no more can be in the chunk.
    mMarkers.reserve(size_t(std::clamp<int64_t>(count, 0, (mOwnSize - 2) / 8)));
    int64_t consumed = 2;
    for (int i = 0; i < count; ++i) {
        // Id, position and count byte take 7 bytes. A count larger than the body can hold ends the
        // list here, keeping the markers read so far.
        if (consumed + 7 > mOwnSize)
            break;
        TMarker marker;
        marker.id = ReadInt16From(file);
        marker.position = ReadInt32From(file);
        uint8_t length = 0;
        file.ReadInt8(&length);
        // The count byte and the text together take an even number of bytes.
        const int pad = (1 + length) % 2;
        // A name of 4 characters gets a pad byte and one of 5 gets none: both markers take 12
        // bytes.
        if (consumed + 7 + length + pad > mOwnSize)
            break;
        // The pad byte is read along with the text, so that the file stands at the next marker,
        // and is then cut off.
        std::string text(size_t(length + pad), '\0');
        file.ReadRaw(text.data(), length + pad);
        text.resize(length);
        marker.name = MakeStr(DecodeFileText(text, TByteCharset::MacRoman).c_str());
        consumed += 7 + length + pad;
        mMarkers.push_back(std::move(marker));
    }
}

void TAIFFMarkerChunk::Write(IFile& file)
{
    file.WriteInt16(int(mMarkers.size()));
    for (const TMarker& marker : mMarkers) {
        file.WriteInt16(marker.id);
        file.WriteInt32(marker.position);
        file.WriteInt8(0); // empty name
        file.WriteInt8(0); // its pad byte
    }
}

int32_t TAIFFMarkerChunk::PositionOf(int id) const
{
    // Of markers with the same id the first counts.
    for (const TMarker& marker : mMarkers)
        if (marker.id == id)
            return marker.position;
    return -1;
}

TAIFFInstrumentChunk::TAIFFInstrumentChunk(const IAudioFile& file)
{
    mOwnSize = 20;
    mBytes[0] = int8_t(file.GetRootKey());
    mWords[1] = int16_t(!file.GetLoopOn() ? 0 : (file.GetLoopAlternating() ? 2 : 1));
}

void TAIFFInstrumentChunk::Read(IFile& file)
{
    RequireBody(file, 20);
    file.ReadRaw(mBytes, 6);
    for (int16_t& word : mWords)
        word = ReadInt16From(file);
}

void TAIFFInstrumentChunk::Write(IFile& file)
{
    file.WriteRaw(mBytes, 6);
    for (int16_t word : mWords)
        file.WriteInt16(word);
}

void TAIFFInstrumentChunk::ApplyTo(TAudioFile& file)
{
    // The play mode as stored: 0 none, 1 forward, 2 forward and backward.
    file.SetLoopOn(mWords[1]);
    file.SetLoopAlternating(mWords[1] == 2);
    file.SetRootKey(mBytes[0]);
}

void TAIFFDataChunk::Read(IFile& file)
{
    RequireBody(file, 8);
    mOffset = ReadInt32From(file);
    mBlockSize = ReadInt32From(file);
    // The frames are skipped, not read; the 8 bytes taken off are the two fields just read.
    file.Seek(file.Tell() + mOwnSize - 8);
}

void TAIFFDataChunk::Write(IFile& file)
{
    file.WriteInt32(mOffset);
    file.WriteInt32(mBlockSize);
    // Leaves room for the frames, which are not written here, so that a following chunk lands
    // behind them.
    file.Seek(file.Tell() + mOwnSize - 8);
}

void TAIFFDataChunk::ApplyTo(TAudioFile& file)
{
    const int frameBytes = file.GetBytesPerSample() * file.GetChannels();
    // A block size of 0 passes; any other must hold whole frames.
    if (frameBytes > 0 && mBlockSize % frameBytes != 0)
        FailFile(*file.GetFile(), kMsgFormatUnsupported);
    // The frames begin `offset` bytes into the sound data, inside the chunk.
    if (mOffset < 0 || mOffset > mOwnSize - 8)
        FailFile(*file.GetFile(), kMsgCorrupt);
    if (frameBytes <= 0)
        return; // no format: opening reports it
    // The length comes from the chunk's size, not from the count in "COMM": 1008 bytes with offset
    // 0 and 4-byte frames give 250. An incomplete last frame is dropped.
    const int64_t frames = (mOwnSize - 8 - mOffset) / frameBytes;
    if (frames > INT32_MAX)
        FailFile(*file.GetFile(), kMsgFormatUnsupported);
    file.SetFrameCount(int(frames));
    if (file.GetLoopEnd() == 0)
        file.SetLoopEnd(int(frames));
}

void TAIFFFile::UpdateHeader()
{
    auto* common = Root() ? dynamic_cast<TAIFFCommonChunk*>(Root()->FindChild(MakeChunkId("COMM"))) : nullptr;
    TFileChunk* data = Root() ? Root()->CountingChild(MakeChunkId("SSND")) : nullptr;
    if (!common || !data)
        return;
    IFile& file = *GetFile();
    common->SetFrom(*this);
    file.Seek(common->FileOffset());
    file.WriteInt16(GetChannels());
    file.WriteInt32(GetFrameCount());
    data->SetOwnSize(int64_t(GetFrameCount()) * GetBytesPerSample() * GetChannels() + 8);
    // The chunk's size field is the 4 bytes before its body.
    file.Seek(data->FileOffset() - 4);
    file.WriteInt32(int32_t(data->OwnSize()));
    // The form's size follows its id at byte 4. The file is left at byte 8, so whoever goes on
    // writing frames must seek first.
    file.Seek(4);
    file.WriteInt32(int32_t(Root()->TotalSize()));
}

int64_t TAIFFFile::DataOffset() const
{
    auto* data = Root() ? dynamic_cast<const TAIFFDataChunk*>(Root()->CountingChild(MakeChunkId("SSND"))) : nullptr;
    return data ? data->Offset() + data->FileOffset() + 8 : 0;
}

std::unique_ptr<TFileChunk> TAIFFFile::CreateChunks()
{
    auto root = std::make_unique<TAIFFFormChunk>(IsFloat() != 0);
    if (IsFloat())
        root->AddChild(std::make_unique<TAIFFVersionChunk>());
    root->AddChild(std::make_unique<TAIFFCommonChunk>(*this));
    root->AddChild(std::make_unique<TAIFFMarkerChunk>(*this));
    root->AddChild(std::make_unique<TAIFFInstrumentChunk>(*this));
    // Offset and block size stay 0, so the frames start right after those two fields, the 8 bytes
    // added to the size.
    auto data = std::make_unique<TAIFFDataChunk>();
    data->SetOwnSize(int64_t(GetFrameCount()) * GetBytesPerSample() * GetChannels() + 8);
    root->AddChild(std::move(data));
    if (GetAnalysis())
        root->AddChild(std::make_unique<TAnalysisChunk>(*GetAnalysis()));
    return root;
}

} // namespace qv
