#include "sound/recordbuffer.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/tempfolder.h"
#include "sound/audiofile.h"
#include "sound/audiofilemap.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qv {

namespace {

constexpr int kBlockFrames = 1024;
constexpr int kStreamWorkFrames = 96;
constexpr float kTapeFileRate = 44100.0f;

TFraction Reduced(int numerator, int denominator)
{
    TFraction f;
    f.Set(numerator, denominator > 0 ? denominator : 1);
    f.Reduce();
    return f;
}

double ValueOf(const TFraction& f) { return double(f.numerator) / double(f.denominator); }

TTapeDeckHooks gDeckHooks;

class TRecordBuffer : public TBase, public virtual IRecordBuffer {
public:
    TRecordBuffer(TSModul* owner, int channels, int lengthMs);
    TRecordBuffer(const TRecordBuffer&) = delete;
    TRecordBuffer& operator=(const TRecordBuffer&) = delete;

    IFileName* GetFileName() override { return mName.Get(); }
    int Reload() override;
    int HasFileName() override { return !mName->GetName(0).IsEmpty(); }
    int HasContent() const override { return GetContentLength() != 0; }
    void MarkModified() override { mModified.store(1, std::memory_order_relaxed); }
    int IsModified() const override { return mModified.load(std::memory_order_relaxed); }
    void LoadAudioBuffer(IFileName& name) override;
    void SaveAudioBuffer(IFileName& name) override { SaveToFile(name, kTapeFileRate); }
    void Save() override
    {
        if (HasFileName())
            SaveAudioBuffer(*mName);
    }
    int SetStreaming(int on) override;
    int IsStreaming() const override { return mStreaming; }
    void New() override;
    int RenameStreamFile(const TStr& newName) override;
    int CreateStreamFile(IFileName& name) override;
    void MakeUntitledName() override;
    int GetContentLength() const override { return mContentLength.load(std::memory_order_relaxed); }
    void SetContentLength(int frames) override { mContentLength.store(frames, std::memory_order_relaxed); }
    int GetPlayLength() const override
    {
        const int frames = GetContentLength();
        return mStreaming ? int(frames * ValueOf(mRateRatio) + 0.5) : frames;
    }
    int GetLengthMs() const override { return int(mBuffer->GetDurationMs()); }
    void SetLengthMs(int ms) override;
    void SetFileRate(int rate) override;
    IAudioBuf* GetAudioBuf() override { return mBuffer.Get(); }
    TFraction GetRateRatio() const override { return mRateRatio; }
    void ConvertBufferSampleRate() override;

private:
    float EngineRate() const { return EngineRateOf(mOwner); }
    void Call(void (*hook)(TSModul&))
    {
        if (hook && mOwner)
            hook(*mOwner);
    }
    // The deck lets go of the tape while it lives, however the change ends:
    // the deck is held (stopped, and no block reads or writes the tape)
    // before the buffer's frames are freed, moved or saved. A pause within a
    // pause (a load that sets the length, a conversion that saves and loads)
    // keeps the deck held until the outer one ends; that binds the deck
    // again, or starts it when the streaming mode changed.
    class TDeckPause {
    public:
        explicit TDeckPause(TRecordBuffer& buffer, bool modeChange = false) : mBuffer(buffer), mModeChange(modeChange)
        {
            // A stop that raises (the engine did not answer) leaves the tape
            // unpaused: the next pause stops the deck again.
            if (mBuffer.mPauses == 0)
                mBuffer.Call(gDeckHooks.stop);
            ++mBuffer.mPauses;
        }
        ~TDeckPause()
        {
            if (--mBuffer.mPauses == 0)
                mBuffer.Call(mModeChange ? gDeckHooks.start : gDeckHooks.attach);
        }
        TDeckPause(const TDeckPause&) = delete;
        TDeckPause& operator=(const TDeckPause&) = delete;

    private:
        TRecordBuffer& mBuffer;
        bool mModeChange;
    };
    void Resize(int ms);
    // Sizes the tape to the file, or to minFrames when the file is shorter.
    void LoadFromFile(IFileName& name, int minFrames = 0);
    void SaveToFile(IFileName& name, float rate);
    void TakeName(IFileName& name)
    {
        if (&name != mName.Get())
            mName->Assign(name);
    }

    TSModul* mOwner;
    EPtr<IFileName> mName;
    EPtr<IAudioBuf> mBuffer;
    // The deck's recording sets these on the audio thread; the UI reads them any time.
    std::atomic<int> mContentLength{0};
    TFraction mRateRatio = Reduced(0, 1);
    int mStreaming = 0;
    int mMemoryLengthMs = 0; // the recording size before streaming, given back after it
    std::atomic<int> mModified{0};
    int mPauses = 0;
};

// A new tape belongs to no deck yet: it is sized without a pause. A failure
// of the sizing leaves it empty.
TRecordBuffer::TRecordBuffer(TSModul* owner, int channels, int lengthMs)
    : mOwner(owner), mName(NewFileName()), mBuffer(NewAudioBufSafe())
{
    if (!mName || !mBuffer)
        RaiseError(kMsgMemoryLow);
    MakeUntitledName();
    mBuffer->SetFormat(0, 1, 16, channels, int(EngineRate()), 0, 0);
    try {
        Resize(lengthMs);
    } catch (...) {
    }
}

void TRecordBuffer::MakeUntitledName()
{
    if (!mName->FolderExists())
        mName->SetFolder(AudioFolder()->GetFolder());
    mName->SetName(MakeStr("untitled"));
    mName->SetType(kFileWav);
    for (int n = 1; mName->Exists(); ++n)
        mName->SetName(FormatStr("untitled%d", n));
}

int TRecordBuffer::CreateStreamFile(IFileName& name)
{
    if (!name.FolderExists())
        name.SetFolder(AudioFolder()->GetFolder());
    return CreateSilentFile(name, mBuffer->GetChannels());
}

void TRecordBuffer::New()
{
    const TDeckPause pause(*this);
    MakeUntitledName();
    if (mStreaming)
        CreateStreamFile(*mName);
}

int TRecordBuffer::Reload()
{
    if (mStreaming)
        return 1;
    if (!HasFileName())
        return 0;
    LoadAudioBuffer(*mName);
    return 1;
}

void TRecordBuffer::SetLengthMs(int ms)
{
    const TDeckPause pause(*this);
    Resize(ms);
}

void TRecordBuffer::Resize(int ms)
{
    mBuffer->SetLength(std::max(0, int(mBuffer->GetRate() * double(ms) * 0.001)));
    mBuffer->Clear();
}

void TRecordBuffer::SetFileRate(int rate)
{
    mBuffer->SetRate(rate);
    mRateRatio = Reduced(int(EngineRate()), rate);
}

// The deck is attached again however the load ends.
void TRecordBuffer::LoadFromFile(IFileName& name, int minFrames)
{
    const TDeckPause pause(*this);
    EPtr<IAudioFile> file(OpenAudioFile(name, kBlockFrames, 0));
    const int frames = file->GetFrameCount();
    const int rate = file->GetRate();
    const float engine = EngineRate();
    // The product is rounded to a float first, as the tape always has been.
    const int converted = int(double(float(double(engine) * frames)) / rate);
    if (mStreaming) {
        mBuffer->SetLength(kStreamWorkFrames);
        SetFileRate(rate);
    } else {
        mBuffer->SetLength(std::max(converted + 10, minFrames));
        mBuffer->SetRate(int(engine));
    }
    mBuffer->Clear();
    if (mStreaming) {
        SetContentLength(frames);
    } else {
        file->Load(*mBuffer);
        SetContentLength(converted);
    }
    file->Close();
}

void TRecordBuffer::LoadAudioBuffer(IFileName& name)
{
    const TDeckPause pause(*this);
    LoadFromFile(name);
    mRateRatio = Reduced(int(EngineRate()), mBuffer->GetRate());
    TakeName(name);
}

// A recording under way ends before the tape is saved.
void TRecordBuffer::SaveToFile(IFileName& name, float rate)
{
    const TDeckPause pause(*this);
    const int frames = GetContentLength();
    if (mStreaming || frames == 0)
        return;
    const TFraction ratio = Reduced(int(rate), mBuffer->GetRate());
    TAudioFileSpec spec;
    spec.channels = mBuffer->GetChannels();
    spec.rate = int(rate);
    spec.blockFrames = kBlockFrames;
    spec.frameCount = int(frames * ValueOf(ratio) + 0.5);
    spec.loopEnd = frames - 1;
    EPtr<IAudioFile> file(CreateAudioFile(name, spec, kCreateSave));
    file->Save(*mBuffer, frames);
    file->Close();
    TakeName(name);
}

int TRecordBuffer::SetStreaming(int on)
{
    if ((on != 0) == (mStreaming != 0))
        return 1;
    if (on) {
        if (HasContent() && IsModified() && ShowMessageIdBox(kMsgBufferChange, kBoxYesNo) != kAnswerYes)
            return 0;
        mModified.store(0, std::memory_order_relaxed);
        const TDeckPause pause(*this, true);
        if (!mName->Exists())
            CreateStreamFile(*mName);
        mStreaming = 1;
        mMemoryLengthMs = GetLengthMs();
        mBuffer->SetLength(int(mBuffer->GetRate() * 0.02));
        return 1;
    }
    const TDeckPause pause(*this, true);
    mStreaming = 0;
    // Back in memory the tape holds the stream file whole and has at least
    // the recording size it had before, so a take is not cut at the file's end.
    const int memoryFrames = int(EngineRate() * double(mMemoryLengthMs) * 0.001);
    try {
        if (HasFileName()) {
            LoadFromFile(*mName, memoryFrames);
            mRateRatio = Reduced(int(EngineRate()), mBuffer->GetRate());
        }
    } catch (...) {
        SetContentLength(24);
        mBuffer->SetLength(std::max(mBuffer->GetRate(), memoryFrames));
        mBuffer->Clear();
    }
    return 1;
}

int TRecordBuffer::RenameStreamFile(const TStr& newName)
{
    if (!mStreaming)
        return 1;
    const TDeckPause pause(*this);
    Call(gDeckHooks.closeStream);
    EPtr<IFileName> target(NewFileName());
    if (!target)
        return 1;
    target->Assign(*mName);
    target->SetName(newName);
    if (target->Exists()) {
        TMessage question{MakeStr("$1 exists already.\nDo you want to replace it?")};
        question.SetArg(1, target->GetName(1));
        if (ShowMessage(question, kBoxYesNo) != kAnswerYes)
            return 1;
        target->DeleteFile();
    }
    const TStr oldName = mName->GetName(1);
    try {
        mName->Rename(target.Get());
    } catch (...) {
    }
    if (!target->Exists()) {
        TMessage notice{MakeStr("$1 could not be renamed to $2.")};
        notice.SetArg(1, oldName);
        notice.SetArg(2, target->GetName(1));
        ShowMessageOk(notice);
        return 1;
    }
    mName->Assign(*target);
    return 0;
}

void TRecordBuffer::ConvertBufferSampleRate()
{
    const float engine = EngineRate();
    if (mStreaming) {
        mRateRatio = Reduced(int(engine), mBuffer->GetRate());
        return;
    }
    if (float(mBuffer->GetRate()) == engine || !HasContent())
        return;
    // The tape goes through a WAV file at 44100 Hz in the private folder.
    EPtr<IFileName> temporary(NewFileName());
    EPtr<IFileName> kept(NewFileName());
    if (!temporary || !kept)
        RaiseError(kMsgMemoryLow);
    const TStr folder = PrivateTempFolder();
    if (folder.IsEmpty())
        ThrowAbort(TMessage(MakeStr("The temporary folder could not be made.")));
    temporary->SetFolder(folder);
    temporary->SetName(MakeStr("tempaudio"));
    temporary->SetType(kFileWav);
    kept->Assign(*mName);
    temporary->DeleteFile(); // files there are created anew, never reopened
    try {
        const TDeckPause pause(*this);  // no block plays the tape between saving and loading
        SaveToFile(*temporary, kTapeFileRate);
        LoadFromFile(*temporary);
        mRateRatio = Reduced(int(engine), mBuffer->GetRate());
    } catch (...) {
        ShowMessageOk(TMessage{MakeStr("Sorry, sample-rate conversion failed. Your sound data may be recovered in "
                                       "the TEMPAUDIO file in your temp directory.")});
    }
    mName->Assign(*kept);
}

} // namespace

void SetTapeDeckHooks(const TTapeDeckHooks& hooks) { gDeckHooks = hooks; }

IRecordBuffer* NewRecordBuffer(TSModul* owner, int channels, int lengthMs)
{
    auto* buffer = new (std::nothrow) TRecordBuffer(owner, channels, lengthMs);
    if (!buffer)
        RaiseError(kMsgMemoryLow);
    return buffer;
}

} // namespace qv
