#include "sampling/tapedisk.h"
#include "sampling/tapedeck.h"

#include "base/filename.h"
#include "base/fraction.h"
#include "base/message.h"
#include "base/ownerwait.h"
#include "base/scheduler.h"
#include "sound/hdstreaming.h"
#include "sound/rateconverter.h"

#include <algorithm>

namespace qv::sampling {
namespace {

// The stream's buffers hold 20 blocks: room for any of the resampler's ratios.
constexpr int kStreamBufferFrames = 20 * kTapeBlockFrames;
// The converter's output and the block's channels.
constexpr int kMaxChannels = 2;

TFraction Reduced(int numerator, int denominator)
{
    TFraction f;
    f.Set(std::max(numerator, 1), std::max(denominator, 1));
    f.Reduce();
    return f;
}

bool ResamplerHas(const TFraction& ratio) { return TResampler::Supports(ratio.numerator, ratio.denominator); }

void ClearBlock(float* block, int channels)
{
    std::fill(block, block + channels * kTapeBlockFrames, 0.0f);
}

} // namespace

TTapeDisk::TTapeDisk(TSModul& owner, int channels, TServeFkt serve)
    : mOwner(owner), mChannels(std::clamp(channels, 1, kMaxChannels)), mServe(serve),
      mStream(std::make_unique<THDStreaming>()),
      mRecordBuffer(mChannels, mChannels, 0, kStreamBufferFrames),
      mPlayBuffer(mChannels, mChannels, 0, kStreamBufferFrames),
      mConverted(mChannels, mChannels, 0, kStreamBufferFrames)
{
    mRecordBuffer.AllocChannels();
    mPlayBuffer.AllocChannels();
    mConverted.AllocChannels();
}

TTapeDisk::~TTapeDisk()
{
    if (mScheduler)
        mScheduler->KillTimer(&TTapeDisk::Tick, this);
}

void TTapeDisk::Watch()
{
    if (mScheduler)
        return;
    mScheduler = StreamScheduler();
    if (mScheduler)
        mScheduler->AddTimer(40, &TTapeDisk::Tick, this);
}

int TTapeDisk::Tick(void* self)
{
    static_cast<TTapeDisk*>(self)->Serve();
    return 1;
}

void TTapeDisk::Ask(uint32_t commands, uint32_t dropped)
{
    uint32_t asked = mAsked.load(std::memory_order_relaxed);
    while (!mAsked.compare_exchange_weak(asked, (asked & ~dropped) | commands, std::memory_order_seq_cst))
        ;
}

void TTapeDisk::SetLoop(bool on)
{
    mLoop.store(on, std::memory_order_relaxed);
    mLoopChanged.store(true, std::memory_order_release);
}

int TTapeDisk::StreamState() const { return mStream->GetState(); }

// ---------------------------------------------------------------- the UI thread

void TTapeDisk::Serve()
{
    if (mLoopChanged.exchange(false, std::memory_order_acquire))
        mStream->SetLoop(mLoop.load(std::memory_order_relaxed));
    // A message shown while serving runs the timers again: those wait.
    if (mServing)
        return;
    mServing = true;
    int diskError = 0;
    const TStr refusedFile = StopOnDiskError(diskError);
    const uint32_t asked = mAsked.load(std::memory_order_seq_cst);
    if (asked != 0) {
        WaitForTick();
        try {
            mServe(mOwner, *this, asked);
        } catch (...) {
            ShowCaughtError();
        }
        mAsked.fetch_and(~asked, std::memory_order_seq_cst);
    }
    if (!refusedFile.IsEmpty())
        ShowRecordingStopped(diskError, refusedFile);
    mServing = false;
}

// A recording whose disk refused a write ends as if the deck were stopped:
// the file keeps what reached it, and plays (the deck's next tick ends it and
// asks for that). Answers the file's path and the disk's error when it told
// the deck.
TStr TTapeDisk::StopOnDiskError(int& diskError)
{
    diskError = mStream->GetStreamStatus().diskError;
    if (StreamState() != THDStreaming::kRecording || diskError == 0 ||
        mRefused.load(std::memory_order_relaxed) || (Asked() & kClose))
        return TStr();
    IFileName* file = mStream->GetFileName();
    mRefused.store(true);
    return file ? file->GetPath() : MakeStr("?");
}

// The deck's ticks test the word of commands after marking themselves, and
// the server tests the mark after the word was set: one of them sees the other.
bool TTapeDisk::Enter()
{
    mInTick.store(1, std::memory_order_seq_cst);
    if (mAsked.load(std::memory_order_seq_cst) == 0)
        return true;
    Leave();
    return false;
}

void TTapeDisk::WaitForTick() const
{
    // A deck's tick never waits.
    AwaitOwnerStep([this] { return mInTick.load(std::memory_order_seq_cst) == 0; });
}

void TTapeDisk::Close()
{
    mStream->Close(1);
    mFileRate.store(0, std::memory_order_release);
}

void TTapeDisk::Rewind(int engineRate)
{
    mStream->Rewind(1);
    PreparePlayback(engineRate);
}

// The converters start anew, the general one made for this pair of rates
// when the resampler lacks their ratio.
void TTapeDisk::PreparePlayback(int engineRate)
{
    const int fileRate = FileRate();
    mPlayResampler.Reset();
    if (fileRate > 0 && !ResamplerHas(Reduced(engineRate, fileRate)) &&
        !(mConverter && mConverter->Converts(engineRate, fileRate)))
        mConverter = std::make_unique<TPullConverter>(mChannels, engineRate, fileRate, kTapeBlockFrames);
    if (mConverter)
        mConverter->Reset();
}

bool TTapeDisk::OpenForRecording(IFileName& name, int engineRate, int portRate)
{
    // The port's rate keeps the file small when the engine runs faster; a
    // ratio the resampler lacks records at the engine's rate.
    const int rate = portRate > 0 && ResamplerHas(Reduced(portRate, engineRate)) ? portRate : engineRate;
    Close();
    mStream->OpenForRecording(name, 16, mChannels, rate, 1);
    mRecordResampler.Reset();
    mRecordRate.store(rate, std::memory_order_release);
    return StreamState() == THDStreaming::kRecording;
}

bool TTapeDisk::OpenForPlayback(IFileName& name, int engineRate)
{
    mStream->OpenForPlayback(name, mLoop.load(std::memory_order_relaxed), 1);
    const int rate = StreamState() == THDStreaming::kPlayback ? int(mStream->GetSampleRate()) : 0;
    if (rate < 1) {
        // A file without a rate (a damaged header) cannot be played at any pitch.
        Close();
        return false;
    }
    mFileRate.store(rate, std::memory_order_release);
    mFileLengthMs.store(float(mStream->GetLengthMs()), std::memory_order_release);
    PreparePlayback(engineRate);
    return true;
}

// ---------------------------------------------------------------- the audio thread

int TTapeDisk::Record(const float* block, int frames, int engineRate)
{
    const TFraction ratio = Reduced(RecordRate(), engineRate);
    if (!ResamplerHas(ratio))
        return 0;
    const float* channels[kMaxChannels] = {block, block + kTapeBlockFrames};
    const int held = std::clamp(frames, 0, kTapeBlockFrames);
    const int written = mRecordResampler.Process(channels, mRecordBuffer.Data(), held, mChannels, ratio.numerator,
                                                 ratio.denominator);
    mStream->WriteFrames(written, mRecordBuffer, 0);
    return written;
}

bool TTapeDisk::ReadFromStream(void* self, TChannelBuffer& into, int frames)
{
    auto* disk = static_cast<TTapeDisk*>(self);
    return disk->mStream->ReadFrames(frames, disk->mPullLoop, into) != 0;
}

bool TTapeDisk::Play(float* block, bool loop, int engineRate)
{
    float* channels[kMaxChannels] = {block, block + kTapeBlockFrames};
    const int fileRate = FileRate();
    const TFraction ratio = Reduced(engineRate, fileRate);
    if (fileRate > 0 && ResamplerHas(ratio)) {
        // The read is bounded by the buffer, whatever the ratio.
        const int frames =
            std::min(kTapeBlockFrames * ratio.denominator / ratio.numerator, mPlayBuffer.AllocatedLength());
        const bool whole = mStream->ReadFrames(frames, loop, mPlayBuffer) != 0;
        const int written = mPlayResampler.Process(mPlayBuffer.Data(), mConverted.Data(), frames, mChannels,
                                                   ratio.numerator, ratio.denominator);
        for (int c = 0; c < mChannels; ++c) {
            const float* x = mConverted.Channel(c);
            std::copy(x, x + std::min(written, kTapeBlockFrames), channels[c]);
            std::fill(channels[c] + std::clamp(written, 0, kTapeBlockFrames), channels[c] + kTapeBlockFrames, 0.0f);
        }
        return whole;
    }
    if (fileRate > 0 && mConverter && mConverter->Converts(engineRate, fileRate)) {
        mPullLoop = loop;
        return mConverter->Pull(channels, kTapeBlockFrames, &TTapeDisk::ReadFromStream, this);
    }
    ClearBlock(block, mChannels);
    return false;
}

int TTapeDisk::FilePosition() const { return mStream->GetStreamStatus().readPosition; }

} // namespace qv::sampling
