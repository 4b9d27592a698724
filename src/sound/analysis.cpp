/*
 * Finds where the periods of a sound begin and keeps them in a table that is looked up by block.
 * Analyse steps from mark to mark, lets BestCandidate choose each next one and fills the table on
 * the way; FindBlock and SnapSpan then index it. The table is the buffer's own sample array read
 * as integers, with the block size in the rate field, so a SetFormat call discards it.
 * TAnalysisChunk carries it through a file: Read, then ApplyTo, or construction, then Write.
 */
#include "sound/analysis.h"

#include "base/file.h"
#include "base/message.h"
#include "sound/audiofile.h"
#include "sound/samplewords.h"

#include <algorithm>
#include <vector>

namespace qv {
namespace {

// Sums of products of one block at the previous mark with one block at each
// candidate; answers the earliest candidate with the largest positive sum,
// else `first`. x is padded with zeros past the sound.
int BestCandidate(const std::vector<float>& x, int previous, int first, int end, int block)
{
    // Starting at 0 with a strict comparison makes silence answer `first` and a tie go to the
    // earlier candidate.
    float best = 0.0f;
    int bestPosition = first;
    const float* reference = x.data() + previous;
    for (int j = first; j < end; ++j) {
        const float* candidate = x.data() + j;
        float sum = 0.0f;
        for (int k = 0; k < block; ++k)
            sum += reference[k] * candidate[k];
        if (sum > best) {
            best = sum;
            bestPosition = j;
        }
    }
    return bestPosition;
}

} // namespace

TAudioAnalysis::TAudioAnalysis() { SetFormat(1, 0, 32, 1, 0, 0, 0); }

const int32_t* TAudioAnalysis::GetMarks() const
{
    return reinterpret_cast<const int32_t*>(GetSampleAddress(0, 0));
}

void TAudioAnalysis::Analyse(const IAudioBuf& source)
{
    if (!source.IsFloat())
        return;
    const int rate = source.GetRate();
    const int block = int(rate * 0.005);
    const int window = int(rate * 0.03);
    const int length = source.GetLength();
    if (block < 1) {
        // Below 200 Hz there is no block to lay the table out on.
        SetFormat(1, 0, 32, 1, 0, 0, 0);
        return;
    }
    SetFormat(1, 0, 32, 1, block, length / block + 2, 0);
    SetTitle(MakeStr("Analysing Your Sound.."));
    OpenProgress(false);
    // The last candidate starts less than window frames past the previous mark and reads one block
    // more, so this padding keeps the search inside the array. A candidate at or past the end sums
    // to 0 and cannot win, so marks stay below length.
    std::vector<float> x(size_t(length) + size_t(window) + size_t(block), 0.0f);
    for (int k = 0; k < length; ++k)
        x[size_t(k)] = source.GetValue(k, 0);
    int32_t* entries = Entries();
    int previous = 0, last = 0, filled = 0;
    for (int position = block; position < length;) {
        SetPercent(float(int64_t(position) * 100 / length));
        previous = BestCandidate(x, previous, position, previous + window, block);
        // With blocks of 220 and marks 0, 300 and 700, mark 300 closes entry 0 with 0, and mark
        // 700 closes entries 1 and 2 with 300. Marks lie at least one block apart, so no block
        // holds two.
        for (; filled < previous / block; ++filled)
            entries[filled] = last;
        last = previous;
        position = previous + block;
    }
    for (; int64_t(filled) * block < length; ++filled)
        entries[filled] = last;
    // Every entry after the blocks holds the end, so that positions past the
    // last mark snap to the end of the sound.
    std::fill(entries + filled, entries + GetLength(), length);
    CloseProgress();
}

int TAudioAnalysis::FindBlock(int& position) const
{
    const int count = GetEntryCount();
    if (position <= 0 || count == 0) {
        position = 0;
        return 0;
    }
    const int32_t* entries = GetMarks();
    if (position >= entries[count - 1]) {
        position = entries[count - 1];
        return count - 1;
    }
    // The mark may lie after the position: with mark 300 in block 1 of size 220, position 250
    // moves up to 300.
    const int index = std::min(position / std::max(GetBlockSize(), 1), count - 1);
    position = entries[index];
    return index;
}

int TAudioAnalysis::SnapSpan(int& position, float& length) const
{
    int target = TruncateToInt32(double(position) + double(length));
    const int startBlock = FindBlock(position);
    const int endBlock = FindBlock(target);
    const int32_t* entries = GetMarks();
    // With entries 0, 300, 300, 700 and blocks of 220, position 250 and length 100 both snap to
    // 300; the end then moves on to 700, giving length 400.
    for (int k = endBlock + 1; target == position && k < GetEntryCount(); ++k)
        if (entries[k] != position)
            target = entries[k];
    length = float(target - position);
    if (length <= 0.0f)
        length = 5.0f;
    return startBlock;
}

bool TAudioAnalysis::FitsSound(int frames) const
{
    const int block = GetBlockSize();
    if (block <= 0 || frames < 0 || GetEntryCount() != frames / block + 2)
        return false;
    const int32_t* entries = GetMarks();
    return std::all_of(entries, entries + GetEntryCount(), [frames](int32_t e) { return e >= 0 && e <= frames; });
}

IAudioAnalysis* NewAudioAnalysis() { return NewObject<TAudioAnalysis>(); }

IAudioAnalysis* AnalyseBuffer(const IAudioBuf& source, IProgressWorker* parent)
{
    EPtr<IAudioAnalysis> analysis(new (std::nothrow) TAudioAnalysis);
    if (!analysis)
        RaiseError(kMsgMemoryLow);
    auto* worker = Query<TProgressWorker>(analysis.Get());
    if (parent)
        worker->ProgressFrom(parent, 0, 100);
    analysis->Analyse(source);
    worker->EndProgress();
    return analysis.Release();
}

TAnalysisChunk::TAnalysisChunk(IAudioAnalysis& analysis) : mAnalysis(&analysis)
{
    // The size is taken here, so the table must keep its length until Write.
    mOwnSize = analysis.GetStreamSize();
}

TAnalysisChunk::~TAnalysisChunk() = default;

void TAnalysisChunk::Read(IFile& file)
{
    if (mOwnSize < 24)
        return;
    const int64_t bodyStart = file.Tell();
    int32_t header[6] = {};
    for (int32_t& value : header)
        file.ReadInt32(&value);
    const auto [entries, channels, block, interleaved, bits, isFloat] = header;
    // A table with 10 entries must fill exactly 64 bytes. Checking here skips a bad table quietly,
    // where ReadFromStream would raise.
    const bool consistent = entries >= 0 && channels == 1 && block > 0 && interleaved == 0 && bits == 32
        && isFloat == 1 && mOwnSize == 24 + 4 * int64_t(entries);
    if (!consistent)
        return;
    mRead.Reset(NewAudioAnalysis());
    if (!mRead)
        RaiseError(kMsgMemoryLow);
    // ReadFromStream reads the six header words itself, so it must start at the body again.
    file.Seek(bodyStart);
    Query<IProgressWorker>(mRead.Get())->SetQuiet();
    mRead->ReadFromStream(file);
    mAnalysis = mRead.Get();
}

void TAnalysisChunk::Write(IFile& file)
{
    if (mAnalysis)
        mAnalysis->WriteToStream(file);
}

void TAnalysisChunk::ApplyTo(TAudioFile& file)
{
    // Ownership passes to the file object; a second call, or a chunk built for writing, has
    // nothing to hand over.
    if (mRead)
        file.AdoptAnalysis(mRead.Release());
}

} // namespace qv
