// FORM/AIFF files: the chunks "COMM" (format, with the rate as an 80-bit
// extended float; AIFF-C adds a compression type, of which uncompressed
// integers and 32-bit floats are read), "MARK" (markers, which lie between frames), "INST" (root
// key and the sustain loop as a pair of marker ids), "SSND" (interleaved
// big-endian signed frames after an offset and a block size) and the analysis
// chunk "Anal". New files hold "COMM", "MARK", "INST", "SSND" and "Anal";
// a file of floats is an AIFF-C file ("FORM" of type "AIFC") that also holds
// the format version "FVER" first and names "fl32" in its "COMM".
#pragma once

#include "base/str.h"
#include "sound/audiofile.h"
#include "sound/filechunk.h"

#include <vector>

namespace qv {

double ExtendedToDouble(const unsigned char bytes[10]);
void DoubleToExtended(double value, unsigned char bytes[10]);

class TAIFFFormChunk : public TFormChunk {
public:
    explicit TAIFFFormChunk(bool extended = false)
        : TFormChunk(MakeChunkId("FORM"), MakeChunkId(extended ? "AIFC" : "AIFF"), true)
    {
    }
    // The loop from the sustain loop's markers, when both "MARK" and "INST" exist.
    void ApplyTo(TAudioFile& file) override;
    // Of two "SSND" chunks the last plays, as sox plays it.
    TFileChunk* CountingChild(TChunkId id) const override;

protected:
    // "COMM" may follow the sound data: both are needed.
    bool HoldsWhatItPlays() const override;
    bool TheLastOfAKindCounts() const override { return true; }
};

class TAIFFCommonChunk : public TFileChunk {
public:
    TAIFFCommonChunk() { mOwnSize = 18; }
    explicit TAIFFCommonChunk(const IAudioFile& file)
    {
        mOwnSize = 18;
        SetFrom(file);
    }
    // Format and frame count from the file object.
    void SetFrom(const IAudioFile& file);
    void Read(IFile& file) override;
    void Write(IFile& file) override;
    void ApplyTo(TAudioFile& file) override;
    TChunkId GetId() const override { return MakeChunkId("COMM"); }
    // The compression type of the extended (AIFF-C) form; "NONE" otherwise.
    TChunkId Compression() const { return mCompression; }
    // An AIFF-C file of 32-bit big-endian floats.
    bool HoldsFloats() const;

private:
    int mChannels = 0;
    int32_t mFrames = 0;
    int mBits = 0;
    unsigned char mRate[10] = {};
    TChunkId mCompression = MakeChunkId("NONE");
};

// The AIFF-C format version, written into files of floats.
class TAIFFVersionChunk : public TFileChunk {
public:
    TAIFFVersionChunk() { mOwnSize = 4; }
    void Write(IFile& file) override;
    TChunkId GetId() const override { return MakeChunkId("FVER"); }
};

class TAIFFMarkerChunk : public TFileChunk {
public:
    struct TMarker {
        int id = 0;
        int32_t position = 0;
        TStr name;
    };

    TAIFFMarkerChunk() = default;
    // Marker 1 at the loop start, marker 2 at the loop end.
    explicit TAIFFMarkerChunk(const IAudioFile& file);
    void Read(IFile& file) override;
    void Write(IFile& file) override;
    TChunkId GetId() const override { return MakeChunkId("MARK"); }
    // The position of the marker with the id; -1 when there is none.
    int32_t PositionOf(int id) const;
    const std::vector<TMarker>& Markers() const { return mMarkers; }

private:
    std::vector<TMarker> mMarkers;
};

class TAIFFInstrumentChunk : public TFileChunk {
public:
    TAIFFInstrumentChunk() { mOwnSize = 20; }
    explicit TAIFFInstrumentChunk(const IAudioFile& file);
    void Read(IFile& file) override;
    void Write(IFile& file) override;
    void ApplyTo(TAudioFile& file) override;
    TChunkId GetId() const override { return MakeChunkId("INST"); }
    int SustainBegin() const { return mWords[2]; }
    int SustainEnd() const { return mWords[3]; }

private:
    // base note, detune, low note, high note, low velocity, high velocity
    int8_t mBytes[6] = {0, 0, 0, 127, 0, 127};
    // gain, sustain mode, begin, end, release mode, begin, end
    int16_t mWords[7] = {0, 0, 1, 2, 1, 1, 2};
};

class TAIFFDataChunk : public TFileChunk {
public:
    TAIFFDataChunk() { mOwnSize = 8; }
    void Read(IFile& file) override;
    void Write(IFile& file) override;
    void ApplyTo(TAudioFile& file) override;
    TChunkId GetId() const override { return MakeChunkId("SSND"); }
    int32_t Offset() const { return mOffset; }

private:
    int32_t mOffset = 0;
    int32_t mBlockSize = 0;
};

class TAIFFFile : public TAudioFile {
public:
    void UpdateHeader() override;

protected:
    TChunkId RootId() const override { return MakeChunkId("FORM"); }
    int64_t DataOffset() const override;
    std::unique_ptr<TFileChunk> CreateChunks() override;
};

} // namespace qv
