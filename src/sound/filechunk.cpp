#include "sound/filechunk.h"

#include "base/byteorder.h"
#include "base/file.h"
#include "base/message.h"
#include "sound/aifffile.h"
#include "sound/analysis.h"
#include "sound/wavfile.h"

#include <algorithm>

namespace qv {
namespace {

// Containers inside containers are legal but no real file nests deeply;
// the limit keeps a hostile file from exhausting the stack.
constexpr int kMaxDepth = 4;
// Some writers count the container's size short by one or two words.
constexpr int64_t kWriterSlip = 8;

int64_t WithPad(int64_t size) { return size + (size & 1); }

// The chunk that holds a container's sound data: "SSND" in AIFF, "data" in WAV.
TChunkId SoundDataIdOf(TChunkId container)
{
    return container == MakeChunkId("FORM") ? MakeChunkId("SSND") : MakeChunkId("data");
}

} // namespace

void FailFile(IFile& file, int messageId) { RaiseErrorWith(messageId, file.GetPath()); }

int16_t ReadInt16From(IFile& file)
{
    int16_t value = 0;
    file.ReadInt16(&value);
    return value;
}

int32_t ReadInt32From(IFile& file)
{
    int32_t value = 0;
    file.ReadInt32(&value);
    return value;
}

void TFileChunk::Read(IFile&) {}

void TFileChunk::Write(IFile&) {}

void TFileChunk::ApplyTo(TAudioFile&) {}

TFileChunk* TFileChunk::FindChild(TChunkId id) const
{
    for (const auto& child : mChildren)
        if (child->GetId() == id)
            return child.get();
    return nullptr;
}

void TFileChunk::AddChild(std::unique_ptr<TFileChunk> child)
{
    child->mParent = this;
    mChildren.push_back(std::move(child));
}

int64_t TFileChunk::TotalSize() const
{
    int64_t size = mOwnSize;
    for (const auto& child : mChildren)
        size += 8 + WithPad(child->TotalSize());
    return size;
}

int64_t TFileChunk::FileOffset() const
{
    if (!mParent)
        return 8;
    int64_t offset = mParent->FileOffset() + mParent->mOwnSize;
    for (const auto& sibling : mParent->mChildren) {
        if (sibling.get() == this)
            break;
        offset += 8 + WithPad(sibling->TotalSize());
    }
    return offset + 8;
}

void TFileChunk::RequireBody(IFile& file, int64_t bytes) const
{
    if (bytes > mOwnSize)
        FailFile(file, kMsgCorrupt);
}

void TFileChunk::ReadChunk(IFile& file, int depth)
{
    uint32_t size = 0;
    if (file.ReadRaw(&size, 4) != 4)
        FailFile(file, kMsgCorrupt);
    if (file.ByteOrder() == 1)
        size = Swap32(size);
    const int64_t bodyStart = file.Tell();
    int64_t end = bodyStart + WithPad(size);
    if (IsContainer()) {
        // Writers that stream (and never come back to the header) leave a
        // container size past the end of the file: it then ends with the
        // file, and the chunks inside must still be whole. One too small to
        // hold even the form type (0 from a writer that never came back) is
        // as short as any: its chunks are read on.
        end = std::min(std::max(end, bodyStart + mOwnSize), bodyStart + file.Remaining());
        if (depth >= kMaxDepth)
            FailFile(file, kMsgCorrupt);
        Read(file);
        ReadChildren(file, end, depth);
        if (file.Tell() > end)
            return; // an overrun the children were allowed
    } else {
        // A leaf that runs past the end (a copy or a recording cut short)
        // holds what is there, as other tools read it; the file object tells.
        mCutShort = int64_t(size) > file.Remaining();
        mOwnSize = mCutShort ? file.Remaining() : int64_t(size);
        end = std::min(end, bodyStart + file.Remaining());
        Read(file);
    }
    // The pad byte may be missing at the very end of a file.
    if (file.Tell() < end)
        file.Seek(file.Tell() + std::min(end - file.Tell(), file.Remaining()));
    if (file.Tell() > end)
        FailFile(file, kMsgCorrupt);
}

bool TFileChunk::IsCutShort() const
{
    return mCutShort || std::any_of(mChildren.begin(), mChildren.end(), [](const auto& c) { return c->IsCutShort(); });
}

void TFileChunk::ReadChildren(IFile& file, int64_t end, int depth)
{
    // Up to 8 bytes after the last whole child are trailing bytes, not a chunk.
    auto readChild = [&] {
        std::unique_ptr<TFileChunk> child = CreateChunkForId(file);
        TFileChunk* added = child.get();
        AddChild(std::move(child));
        added->ReadChunk(file, depth + 1);
    };
    while (end - file.Tell() > 8)
        readChild();
    // A container size smaller than the chunks it holds is read as other
    // tools read it, in WAV and AIFF alike: on to the end of the sound data
    // (to the end of the file where a later chunk of a kind would count), and
    // the file says it was cut short, except for the known slip of one or two
    // words some writers make.
    const bool readOnToTheEnd = !HoldsWhatItPlays() && TheLastOfAKindCounts();
    while ((readOnToTheEnd || !HoldsWhatItPlays()) && file.Remaining() > 8)
        readChild();
    const int64_t overrun = file.Tell() - end;
    if (overrun > 0)
        mCutShort = mCutShort || overrun % 4 != 0 || overrun > kWriterSlip;
}

bool TFileChunk::HoldsWhatItPlays() const { return FindChild(SoundDataIdOf(GetId())) != nullptr; }

void TFileChunk::WriteChunk(IFile& file)
{
    const TChunkId id = GetId();
    file.WriteRaw(id.data(), 4);
    const int64_t total = TotalSize();
    if (total > INT32_MAX)
        FailFile(file, kMsgNoSpace);
    file.WriteInt32(int32_t(total));
    const int64_t bodyStart = file.Tell();
    Write(file);
    for (const auto& child : mChildren)
        child->WriteChunk(file);
    if (total & 1)
        file.WriteInt8(0);
    if (file.Tell() != bodyStart + WithPad(total))
        FailFile(file, kMsgCorrupt);
}

void TFileChunk::ApplyTree(TAudioFile& file)
{
    ApplyTo(file);
    const TChunkId common = MakeChunkId("COMM");
    if (TFileChunk* first = FindChild(common))
        first->ApplyTree(file);
    // Of two chunks of a kind one counts (see CountingChild): with two "data"
    // chunks the first one plays, where the frames are read from.
    for (const auto& child : mChildren)
        if (child->GetId() != common && CountingChild(child->GetId()) == child.get())
            child->ApplyTree(file);
}

void TLargeFileChunk::Read(IFile& file) { file.Seek(file.Tell() + mOwnSize); }

void TLargeFileChunk::Write(IFile& file) { file.Seek(file.Tell() + mOwnSize); }

void TFormChunk::Read(IFile& file)
{
    if (file.ReadRaw(mFormType.data(), 4) != 4)
        FailFile(file, kMsgCorrupt);
}

void TFormChunk::Write(IFile& file) { file.WriteRaw(mFormType.data(), 4); }

std::unique_ptr<TFileChunk> CreateChunkForId(IFile& file)
{
    TChunkId id{};
    if (file.ReadRaw(id.data(), 4) != 4)
        FailFile(file, kMsgCorrupt);
    // An id ends at a zero byte.
    std::fill(std::find(id.begin(), id.end(), '\0'), id.end(), '\0');
    if (id == MakeChunkId("RIFF")) {
        file.SetByteOrder(0);
        return std::make_unique<TRIFFChunk>();
    }
    if (id == MakeChunkId("FORM")) {
        file.SetByteOrder(1);
        return std::make_unique<TAIFFFormChunk>();
    }
    if (id == MakeChunkId("fmt "))
        return std::make_unique<TWAVFormatChunk>();
    if (id == MakeChunkId("data"))
        return std::make_unique<TWAVDataChunk>();
    if (id == MakeChunkId("smpl"))
        return std::make_unique<TWAVSampleChunk>();
    if (id == MakeChunkId("COMM"))
        return std::make_unique<TAIFFCommonChunk>();
    if (id == MakeChunkId("MARK"))
        return std::make_unique<TAIFFMarkerChunk>();
    if (id == MakeChunkId("INST"))
        return std::make_unique<TAIFFInstrumentChunk>();
    if (id == MakeChunkId("SSND"))
        return std::make_unique<TAIFFDataChunk>();
    if (id == MakeChunkId("Anal"))
        return std::make_unique<TAnalysisChunk>();
    return std::make_unique<TUnknownFileChunk>(id);
}

std::unique_ptr<TFileChunk> CreateChunk(IFile& file)
{
    std::unique_ptr<TFileChunk> chunk = CreateChunkForId(file);
    chunk->ReadChunk(file, 0);
    return chunk;
}

} // namespace qv
