// Sound analysis: where the periods of a sound begin. The sound is cut into
// blocks of 5 ms; an autocorrelation search finds each next period start
// (mark) between 5 and 30 ms after the previous one, by matching one block at
// the previous mark against one block at each candidate. The table holds, for
// every block, the last mark before the block's end, then the end of the
// sound: grain players snap their starts and lengths to it (SnapSpan).
//
// The table is itself a buffer (one channel, 32-bit words that hold frame
// positions, its rate field holding the block size), so it travels in the
// buffer's stream form: in the "Anal" chunk of WAV and AIFF files and inside
// sounds embedded in other files. A table read from a file is used only when
// it fits the sound. Analysis runs on the UI thread; the audio thread reads
// finished tables only.
#pragma once

#include "sound/audiobuf.h"
#include "sound/filechunk.h"

namespace qv {

class IAudioAnalysis : public virtual IAudioBuf {
public:
    // Computes the table from channel 0 of a float source; any other source
    // leaves the table as it is.
    virtual void Analyse(const IAudioBuf& source) = 0;
    virtual int GetBlockSize() const = 0;
    virtual int GetEntryCount() const = 0;
    // The entries, GetEntryCount() of them. Audio thread allowed.
    virtual const int32_t* GetMarks() const = 0;
    // Snaps the position to its block's mark and answers the block. Audio thread allowed.
    virtual int FindBlock(int& position) const = 0;
    // Snaps a span's start and end to marks (an end on the start's mark moves
    // to the next different mark); a span that ends up empty gets length 5.
    // Answers the start's block. Audio thread allowed.
    virtual int SnapSpan(int& position, float& length) const = 0;
    // Whether the table can belong to a sound of `frames` frames: a block
    // size above 0, frames / block size + 2 entries, each inside the sound.
    virtual bool FitsSound(int frames) const = 0;
};

class TAudioAnalysis : public TAudioBuf, public virtual IAudioAnalysis {
public:
    TAudioAnalysis();
    void Analyse(const IAudioBuf& source) override;
    int GetBlockSize() const override { return GetRate(); }
    int GetEntryCount() const override { return GetLength(); }
    const int32_t* GetMarks() const override;
    int FindBlock(int& position) const override;
    int SnapSpan(int& position, float& length) const override;
    bool FitsSound(int frames) const override;

private:
    int32_t* Entries() { return reinterpret_cast<int32_t*>(GetSampleAddress(0, 0)); }
};

// An empty analysis under the allocation idiom; null on failure.
IAudioAnalysis* NewAudioAnalysis();
// Analyses the source, reporting into the parent's progress range when one is
// given. The caller owns the result.
IAudioAnalysis* AnalyseBuffer(const IAudioBuf& source, IProgressWorker* parent);

// The "Anal" chunk: the analysis in its stream form, in the file's byte order.
class TAnalysisChunk : public TFileChunk {
public:
    TAnalysisChunk() = default;
    // For writing: refers to the analysis, which it does not own.
    explicit TAnalysisChunk(IAudioAnalysis& analysis);
    ~TAnalysisChunk() override;
    // Reads a table that is consistent with its own header and size; anything
    // else is skipped, and the sound is then without analysis.
    void Read(IFile& file) override;
    void Write(IFile& file) override;
    // Hands a table read from the file over to the file object.
    void ApplyTo(TAudioFile& file) override;
    TChunkId GetId() const override { return MakeChunkId("Anal"); }

private:
    IAudioAnalysis* mAnalysis = nullptr;
    EPtr<IAudioAnalysis> mRead;
};

} // namespace qv
