// The chunk tree of WAV and AIFF files. A file is one container chunk ("RIFF"
// or "FORM") holding leaf chunks; every chunk is a 4-byte id, a 32-bit size in
// the file's byte order and a body, followed by a pad byte when the size is
// odd. Reading builds the tree, each leaf reading its own fields; applying the
// tree copies what the chunks say into the file object; writing puts the tree
// back. Chunks whose body is sample data (TLargeFileChunk) are skipped on
// reading and reserved on writing: frames are read and written in place.
//
// Every size is checked before it is used: a chunk ends with the file at the
// latest (a container whose size runs past the end, as writers that stream
// leave it, or a leaf cut short, which then holds the bytes that are there and
// marks the tree cut short; a "RIFF" or "FORM" whose size falls short of its
// chunks, 0 included, is read on to the end of its sound data (in AIFF, where
// the last "SSND" plays, to the end of the file) and marked cut short too,
// unless it is short by the word or two some writers miss), a
// leaf's fields must fit its body, and a count read from a body must fit the
// bytes left in it. Anything
// else that does not fit fails the file with 20090 ("seems to be corrupt"),
// naming the file.
#pragma once

#include "base/filemessages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qv {

class IFile;
class TAudioFile;

using TChunkId = std::array<char, 4>;

constexpr TChunkId MakeChunkId(std::string_view text)
{
    return {text[0], text[1], text[2], text[3]};
}

constexpr int kMsgFormatUnsupported = 20088;
constexpr int kMsgCorrupt = 20090;
constexpr int kMsgNoData = 20091;
constexpr int kMsgChannelsUnsupported = 20092;
constexpr int kMsgBitsUnsupported = 20094;
constexpr int kMsgNotWaveFile = 20168;

// Raises the message id naming the file.
[[noreturn]] void FailFile(IFile& file, int messageId);
// One value in the file's byte order; chunks check their size first.
int16_t ReadInt16From(IFile& file);
int32_t ReadInt32From(IFile& file);

class TFileChunk {
public:
    TFileChunk() = default;
    virtual ~TFileChunk() = default;
    TFileChunk(const TFileChunk&) = delete;
    TFileChunk& operator=(const TFileChunk&) = delete;

    // The own body (children excluded), from and to the file's position.
    virtual void Read(IFile& file);
    virtual void Write(IFile& file);
    // Copies what the chunk says into the file object.
    virtual void ApplyTo(TAudioFile& file);
    virtual bool IsContainer() const { return false; }
    virtual TChunkId GetId() const = 0;
    virtual bool IsBigEndian() const { return mParent && mParent->IsBigEndian(); }

    TFileChunk* FindChild(TChunkId id) const;
    // The child of the id that counts where there are several: the first,
    // as other readers take it, unless the container says otherwise.
    virtual TFileChunk* CountingChild(TChunkId id) const { return FindChild(id); }
    void AddChild(std::unique_ptr<TFileChunk> child);
    const std::vector<std::unique_ptr<TFileChunk>>& Children() const { return mChildren; }

    int64_t OwnSize() const { return mOwnSize; }
    void SetOwnSize(int64_t size) { mOwnSize = size; }
    // The size field: own body plus each child with its header and pad byte.
    int64_t TotalSize() const;
    // The file position of the body.
    int64_t FileOffset() const;
    // Whether this chunk or one inside it ran past the end of the file.
    bool IsCutShort() const;

    // Reads size and body (the id was read already); depth counts containers.
    void ReadChunk(IFile& file, int depth);
    void WriteChunk(IFile& file);
    // This chunk, then "COMM" when present, then the other children in file
    // order; of children of one id only the one that counts.
    void ApplyTree(TAudioFile& file);

protected:
    // Whether a container whose size falls short has read the chunks it
    // needs to play: its sound data.
    virtual bool HoldsWhatItPlays() const;
    // Whether a later chunk of a kind replaces an earlier one, so that a
    // container whose size falls short is read on to the end of the file.
    virtual bool TheLastOfAKindCounts() const { return false; }
    // Fails the file unless the own body holds at least `bytes` bytes.
    void RequireBody(IFile& file, int64_t bytes) const;

    int64_t mOwnSize = 0;

private:
    void ReadChildren(IFile& file, int64_t end, int depth);

    TFileChunk* mParent = nullptr;
    std::vector<std::unique_ptr<TFileChunk>> mChildren;
    bool mCutShort = false;
};

// A chunk whose body stays on disk: reading and writing move past it.
class TLargeFileChunk : public TFileChunk {
public:
    void Read(IFile& file) override;
    void Write(IFile& file) override;
};

// Any chunk the system does not know: skipped, and left out of new files.
class TUnknownFileChunk : public TLargeFileChunk {
public:
    explicit TUnknownFileChunk(TChunkId id) : mId(id) {}
    TChunkId GetId() const override { return mId; }

private:
    TChunkId mId;
};

// Container chunks: the own body is the 4-byte form type.
class TFormChunk : public TFileChunk {
public:
    TFormChunk(TChunkId id, TChunkId formType, bool bigEndian) : mId(id), mFormType(formType), mBigEndian(bigEndian)
    {
        mOwnSize = 4;
    }
    void Read(IFile& file) override;
    void Write(IFile& file) override;
    bool IsContainer() const override { return true; }
    TChunkId GetId() const override { return mId; }
    bool IsBigEndian() const override { return mBigEndian; }
    TChunkId FormType() const { return mFormType; }

private:
    TChunkId mId;
    TChunkId mFormType;
    bool mBigEndian;
};

// Reads a chunk id at the file's position and makes the chunk for it
// ("RIFF" and "FORM" also set the file's byte order).
std::unique_ptr<TFileChunk> CreateChunkForId(IFile& file);
// CreateChunkForId, then the chunk's size and body.
std::unique_ptr<TFileChunk> CreateChunk(IFile& file);

} // namespace qv
