/*
 * Keeps the process's sounds and moves their samples between sound files, map streams and the
 * audio thread. New samples come from a sound file, an embedded record or a maker; they are turned
 * into floats with guard frames and handed to Publish, which swaps them in as a whole. Beside them
 * the sound remembers the format they came in and, for 32-bit integers, the exact words, so that
 * saving and embedding can give them back unchanged. The free functions at the end find or make a
 * shared sound by bare name, register the user, and then load or read it if its state is still
 * missing. Releasing the last user deletes a listed sound, so a caller must not touch the sound
 * after its own release.
 */
#include "sound/audiofilebuf.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/notice.h"
#include "base/settings.h"
#include "base/stream.h"
#include "base/tempfolder.h"
#include "model/catalogue/recordio.h"
#include "model/tables/tablecells.h"
#include "sound/audiofile.h"
#include "sound/audiofilemap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace qv {

namespace {

constexpr int kLoadBlockFrames = 1024;
constexpr int kDefaultRootKey = 60;
constexpr int kEditorPathSetting = 20112; // "EditorPath"

// Failures of opening a file that mean its content is bad, not that it is missing.
bool IsCorruptFileError(int id)
{
    constexpr int kCorrupt[] = {20090, 20088, 20168, 20091, 20092, 20094};
    return std::find(std::begin(kCorrupt), std::end(kCorrupt), id) != std::end(kCorrupt);
}

// How samples are stored: 8, 16, 24 or 32-bit integers, or 32-bit floats.
struct TSampleFormat {
    int bits = 16;
    int isFloat = 0;
};

// Works for sound files as well as buffers in memory: LoadFromFile passes the open file itself.
// Call it before a conversion, since afterwards the buffer reports 32-bit floats.
TSampleFormat FormatOf(const IAudioBuf& buffer) { return {buffer.GetBits(), buffer.IsFloat()}; }

// A sound file that ends inside a chunk was loaded with the frames it holds;
// the user learns it without being stopped.
void TellCutShort(IFileName& name)
{
    TMessage text{MakeStr("$1 is cut short: only the frames it holds were loaded.")};
    text.SetArg(1, name.GetPath());
    ShowNotice(text.Text());
}

// Keeps the sounds in creation order; a sound made without a user is not in it.
TList& SoundList()
{
    // Holds nothing but TAudioFileBuf objects, put in by their constructor and taken out by their
    // destructor. The casts from TLink in the functions below rely on that.
    static TList list;
    return list;
}

// A float buffer of one array per channel with the guard frames.
EPtr<IAudioBuf> NewSoundSamples(int channels, int rate, int frames)
{
    EPtr<IAudioBuf> audio(NewAudioBuf(1, 0, 32, channels, rate, frames, kSoundGuardFrames));
    if (!audio)
        RaiseError(kMsgMemoryLow);
    return audio;
}

// The samples in the form the kernels read: floats, one array per channel
// (one or two), the guard frames. Other forms are converted keeping every
// value they hold.
EPtr<IAudioBuf> AsSoundSamples(EPtr<IAudioBuf> audio)
{
    // One or two channels are a precondition, because TSoundFrames has room for two pointers.
    // ReadEmbeddedAudio refuses more before it calls this.
    const int channels = audio->GetChannels();
    QV_ASSERT(channels <= 2);
    // A buffer already in kernel form is handed back as it is, without a copy.
    if (audio->IsFloat() && !audio->IsInterleaved() && audio->GetMargin() == kSoundGuardFrames)
        return audio;
    EPtr<IAudioBuf> converted = NewSoundSamples(channels, audio->GetRate(), audio->GetLength());
    // Fills frames 0 to length - 1 and leaves the guard frames alone, so the caller runs
    // RefreshGuards before publishing. Both ReplaceSamples and ReadFromStream do.
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < audio->GetLength(); ++f)
            StoreSoundValue(*converted, f, audio->GetValue(f, c), c);
    return converted;
}

// The words of 32-bit integer samples as they are stored, interleaved, as a
// sound file's LoadWords gives them; null for samples of other formats.
EPtr<IAudioBuf> IntegerWordsOf(const IAudioBuf& audio)
{
    if (audio.IsFloat() || audio.GetBits() != 32)
        return EPtr<IAudioBuf>();
    const int channels = audio.GetChannels();
    EPtr<IAudioBuf> words(NewAudioBuf(0, 1, 32, channels, audio.GetRate(), audio.GetLength(), 0));
    if (!words)
        RaiseError(kMsgMemoryLow);
    // Copies the four bytes of each sample through their addresses instead of GetValue, so no
    // conversion can round them. Asking both buffers for the address lets source and target differ
    // in layout.
    for (int f = 0; f < audio.GetLength(); ++f)
        for (int c = 0; c < channels; ++c)
            std::memcpy(words->GetSampleAddress(f, c), audio.GetSampleAddress(f, c), sizeof(int32_t));
    return words;
}

// Leaves only characters that are safe in a file name of our own: letters,
// digits and a few marks; anything else (separators, "..", control bytes)
// becomes "_".
TStr SanitisedFileName(const TStr& name)
{
    // Works byte by byte: "../kick.v2" becomes "___kick_v2", and a letter stored as two bytes
    // becomes two underscores. The dot is replaced too, so the result carries no extension;
    // EditExternally sets the file type separately.
    std::string text = name.Std();
    for (char& c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_' || c == ' ';
        if (!plain)
            c = '_';
    }
    return text.empty() ? MakeStr("sound") : MakeStr(text.c_str());
}

// One sound with its users, its loop and its published frames. TLink is a plain base, so list
// links can be cast back statically; IAudioFileBuf is a virtual base, so getting from it to this
// class takes a dynamic_cast.
class TAudioFileBuf : public TLink, public TProgressWorker, public virtual IAudioFileBuf {
public:
    TAudioFileBuf(IAudioFileMapEntry* user, IFileName& name);
    ~TAudioFileBuf() override;
    TAudioFileBuf(const TAudioFileBuf&) = delete;
    TAudioFileBuf& operator=(const TAudioFileBuf&) = delete;

    IFileName* GetFileName() override { return mName.Get(); }
    IAudioBuf* GetAudioBuf() override { return mAudio.Get(); }
    // Acquire order lets a reader that gets a new pointer also see the fields Publish filled in
    // before installing it. The constructor publishes silent frames, so the pointer is set once a
    // sound has been made.
    const TSoundFrames* LiveFrames() const override { return mLive.load(std::memory_order_acquire); }
    IAudioAnalysis* GetAnalysis() override;
    int HasAnalysis() const override { return mAnalysis ? 1 : 0; }
    int GetLoopOn() const override { return mLoopOn; }
    int GetLoopAlternate() const override { return mLoopAlternate; }
    int GetLoopInRelease() const override { return mLoopInRelease; }
    int GetLoopStart() const override { return mLoopStart; }
    // The end is exclusive: a loop from 100 to 300 is 200 frames long, and equal values mean an
    // empty loop.
    int GetLoopLength() const override { return mLoopEnd - mLoopStart; }
    int GetLoopEnd() const override { return mLoopEnd; }
    int GetRootKey() const override { return mRootKey; }
    void SetLoopOn(int on) override { mLoopOn = on; }
    void SetLoopAlternate(int alternate) override { mLoopAlternate = alternate; }
    void SetLoopInRelease(int inRelease) override { mLoopInRelease = inRelease; }
    // Stores the frame as given. Clamping to the sound's length happens in KeepLoopInside, which
    // runs when samples are replaced or read from a stream, not here.
    void SetLoopStart(int frame) override { mLoopStart = frame; }
    void SetLoopEnd(int frame) override { mLoopEnd = frame; }
    int GetState() const override { return mState; }
    void SetState(int state) override { mState = state; }
    int IsCheckPending() const override { return mCheckPending; }
    void SetCheckPending(int pending, int analyseWhenFound) override
    {
        mCheckPending = pending;
        mAnalyseWhenFound = analyseWhenFound;
    }
    int GetAnalyseWhenFound() const override { return mAnalyseWhenFound; }

    void ReplaceSamples(IAudioBuf* samples) override;
    void LoadFromFile() override;
    int Analyse(int batch) override;
    void SaveAs(IFileName& target) override;
    void Save() override { SaveAs(*mName); }
    void SaveAsAndRename(IFileName& target) override;
    void Reload() override;
    void NotifyUsers() override;
    void EditExternally() override;
    void ReadFromStream(TInOut& stream, int analyse, int version) override;
    void WriteToStream(TInOut& stream, int withData) override;
    // WriteToStream embeds a sound once and then writes its name alone until this flag is cleared,
    // so it has to be cleared before each new stream that is to carry the data.
    void ResetWritten() override { mWritten = 0; }
    void AddUser(IAudioFileMapEntry* entry) override;
    int GetUserCount() const override { return int(mUsers.size()); }
    IAudioFileMapEntry* GetUser(int i) const override;
    void Release(IAudioFileMapEntry* entry) override;

    bool IsListed() const { return mListed; }

private:
    // Makes audio and analysis the published sound, and frees the old ones
    // once the audio thread has let go of them.
    void Publish(EPtr<IAudioBuf> audio, EPtr<IAudioAnalysis> analysis);
    // The embedded samples as the kernels read them, and the words of 32-bit
    // integer samples; answers the format they were stored in.
    TSampleFormat ReadEmbeddedAudio(TInOut& stream, EPtr<IAudioBuf>& audio, EPtr<IAudioBuf>& words);
    // Belongs with each change of samples: SaveAs and WriteToStream prefer mWords to mAudio, so
    // words left over from earlier samples would be written in place of the new ones.
    void TakeSourceFormat(TSampleFormat format, EPtr<IAudioBuf> words);
    void TakeLoopFrom(IAudioFile& file);
    void KeepLoopInside();
    void OfferToSaveAnalysis();
    IAudioFileMap* FirstUserMap() const;
    // Runs work while the buffer's progress reports into this sound's.
    template <typename Work> void ReportThrough(IAudioBuf& buffer, Work work)
    {
        // Not each buffer need report progress. Without a worker the work still runs, only
        // unreported.
        auto* worker = Query<IProgressWorker>(&buffer);
        if (worker)
            worker->ProgressFrom(this, 0, 100);
        work();
        if (worker)
            worker->EndProgress();
    }
    bool ConfirmEditorApplication();

    EPtr<IFileName> mName;
    // Empty until EditExternally writes a copy for the editor. Once set, LoadFromFile reads that
    // copy instead of mName, and the destructor deletes it.
    EPtr<IFileName> mEditorName;
    EPtr<IAudioBuf> mAudio;
    // The words of a 32-bit integer file as read: a float holds only 24 of
    // their bits, and a save writes these back. Null for other sounds.
    EPtr<IAudioBuf> mWords;
    // The published frames point to this object without owning it, so it is replaced only inside
    // Publish, after the swap.
    EPtr<IAudioAnalysis> mAnalysis;
    // Owns the frames mLive points to. mLive is what the audio thread reads; this pointer is for
    // the UI side and keeps them alive until the next Publish has swapped them out.
    std::unique_ptr<TSoundFrames> mFrames;
    std::atomic<const TSoundFrames*> mLive{nullptr};
    // The read aside the sound was made in: no block reads it while that lasts.
    const uint32_t mMadeAside = ReadAsideNow();
    // Not owned. An entry may stand here more than once, since AddUser does not look for
    // duplicates; each registration then needs its own Release.
    std::vector<IAudioFileMapEntry*> mUsers;
    // Set only for a sound made with a user. It decides who deletes the sound: Release for a
    // listed one, DeleteUnlistedSound for the others.
    bool mListed = false;
    int mState = kSoundMissing;
    // Whether the current stream already holds the data, so that a sound shared by several entries
    // is embedded once.
    int mWritten = 0;
    int mCheckPending = 0;
    int mAnalyseWhenFound = 0;
    int mLoopOn = 0;
    int mLoopAlternate = 0;
    int mLoopInRelease = 0;
    int mLoopStart = 0;
    int mLoopEnd = 0;
    int mRootKey = kDefaultRootKey;
    // The sample format the sound came in, which a save keeps.
    TSampleFormat mSource;
};

TAudioFileBuf::TAudioFileBuf(IAudioFileMapEntry* user, IFileName& name)
    : mName(NewFileName()), mEditorName(NewFileName())
{
    if (!mName || !mEditorName)
        RaiseError(kMsgMemoryLow);
    // Ties this sound's progress to the user's over the full range; LoadFromFile and
    // ReadSoundReference end it.
    if (user)
        ProgressFrom(user, 0, 100);
    mName->Assign(name);
    // Gives the sound 100 silent stereo frames, so that mAudio and LiveFrames are set before
    // anything is loaded. The state stays kSoundMissing, which is what makes the callers load it.
    Publish(NewSoundSamples(2, 44100, 100), EPtr<IAudioAnalysis>());
    AddUser(user);
    if (user) {
        SoundList().AddTail(this);
        mListed = true;
    }
}

TAudioFileBuf::~TAudioFileBuf()
{
    if (mListed)
        SoundList().Remove(this);
    // A name is set here only for the copy EditExternally wrote into the temporary folder; the
    // user's own file is in mName and is left alone.
    if (!mEditorName->GetName(0).IsEmpty())
        mEditorName->DeleteFile();
}

void TAudioFileBuf::Publish(EPtr<IAudioBuf> audio, EPtr<IAudioAnalysis> analysis)
{
    // The new frames are completed before the swap. If their memory cannot be had, the error
    // leaves while the old frames are still published.
    std::unique_ptr<TSoundFrames> frames(new (std::nothrow) TSoundFrames);
    if (!frames)
        RaiseError(kMsgMemoryLow);
    const int channels = audio->GetChannels();
    // For a mono sound min(1, 0) gives channel 0 again, so a kernel can read two pointers without
    // asking for the channel count.
    for (int c = 0; c < 2; ++c)
        frames->data[size_t(c)] = reinterpret_cast<const float*>(audio->GetSampleAddress(0, std::min(c, channels - 1)));
    frames->channels = channels;
    frames->length = audio->GetLength();
    frames->rate = audio->GetRate();
    frames->analysis = analysis.Get();
    // The old frames, samples and analysis must outlive this call, because a block in progress may
    // still be reading them. The three moves below free them and therefore have to come after it.
    if (!InstallAtBlockBoundary<const TSoundFrames>(mLive, frames.get(), mMadeAside))
        RaiseError(kMsgFatalError);
    // From here on no kernel reads the old samples.
    mFrames = std::move(frames);
    mAudio = std::move(audio);
    mAnalysis = std::move(analysis);
}

void TAudioFileBuf::TakeSourceFormat(TSampleFormat format, EPtr<IAudioBuf> words)
{
    mSource = format;
    mWords = std::move(words);
}

void TAudioFileBuf::ReplaceSamples(IAudioBuf* samples)
{
    // The format is taken from the samples as delivered, before AsSoundSamples turns them into
    // floats. The empty words drop those of the previous samples, which would otherwise be saved
    // in place of these.
    TakeSourceFormat(FormatOf(*samples), EPtr<IAudioBuf>());
    EPtr<IAudioBuf> audio = AsSoundSamples(EPtr<IAudioBuf>(samples));
    audio->RefreshGuards();
    Publish(std::move(audio), EPtr<IAudioAnalysis>());
    // Runs after Publish because it clamps against the length of the new mAudio: a loop ending at
    // 5000 is cut to 1000 when the new samples have 1000 frames.
    KeepLoopInside();
}

IAudioAnalysis* TAudioFileBuf::GetAnalysis()
{
    // Analysis is made on first demand. Running out of memory is swallowed and shows as a null
    // result; other errors pass on to the caller. As batch is 0, the first call may also ask the
    // user about saving.
    if (!mAnalysis) {
        try {
            Analyse(0);
        } catch (...) {
            if (LastErrorId() != kMsgMemoryLow)
                throw;
        }
    }
    return mAnalysis.Get();
}

void TAudioFileBuf::LoadFromFile()
{
    // After EditExternally has made a copy, that copy is the source, so a Reload picks up what the
    // editor changed in it.
    IFileName& source = mEditorName->GetName(0).IsEmpty() ? *mName : *mEditorName;
    EPtr<IAudioFile> file;
    try {
        file.Reset(OpenAudioFile(source, kLoadBlockFrames, 0));
    } catch (...) {
        // The state tells a damaged file from an absent one. It matters later: AcquireSound and
        // ReadSoundReference try to load only a sound that is kSoundMissing.
        mState = IsCorruptFileError(LastErrorId()) ? kSoundCorrupt : kSoundMissing;
        RethrowError();
    }
    EPtr<IAudioBuf> audio;
    EPtr<IAudioBuf> words;
    // Samples and words are both allocated before anything is read, so a sound that does not fit
    // into memory fails here with its own state and the published samples untouched.
    try {
        audio = NewSoundSamples(file->GetChannels(), file->GetRate(), file->GetFrameCount());
        if (file->GetBits() == 32 && !file->IsFloat()) {
            words.Reset(NewAudioBuf(0, 1, 32, file->GetChannels(), file->GetRate(), file->GetFrameCount(), 0));
            if (!words)
                RaiseError(kMsgMemoryLow);
        }
    } catch (...) {
        mState = kSoundTooLarge;
        RethrowError();
    }
    ReportThrough(*file, [&] { file->Load(*audio); });
    // A second pass over the file fetches the integer words, since the floats from Load hold only
    // 24 of their 32 bits.
    if (words)
        file->LoadWords(*words);
    audio->RefreshGuards();
    TakeLoopFrom(*file);
    TakeSourceFormat(FormatOf(*file), std::move(words));
    EPtr<IAudioAnalysis> analysis(file->TakeAnalysis());
    // Asked before the file is closed, told after Publish: the notice then appears when the
    // shortened sound is already in place.
    const bool cutShort = file->IsCutShort();
    file.Reset();
    Publish(std::move(audio), std::move(analysis));
    if (cutShort)
        TellCutShort(source);
    // A load from the editor's copy keeps the state, normally kSoundFromStream. The sound still
    // has no file of its own, and Analyse therefore does not offer to save into one.
    if (mEditorName->GetName(0).IsEmpty())
        mState = kSoundLoaded;
    EndProgress();
}

void TAudioFileBuf::TakeLoopFrom(IAudioFile& file)
{
    mLoopOn = file.GetLoopOn();
    mLoopAlternate = file.GetLoopAlternating();
    mLoopInRelease = file.GetLoopInRelease();
    mLoopStart = file.GetLoopStart();
    mLoopEnd = file.GetLoopEnd();
    mRootKey = file.GetRootKey();
}

int TAudioFileBuf::Analyse(int batch)
{
    EPtr<IAudioAnalysis> analysis(AnalyseBuffer(*mAudio, this));
    // Publish wants to own the samples, so the same buffer is taken out of mAudio and handed back
    // through it. Old and new frames point to the same samples; only the analysis differs.
    EPtr<IAudioBuf> audio(mAudio.Release());
    Publish(std::move(audio), std::move(analysis));
    // Only a sound from its own file has a file to save into; one read from a stream is analysed
    // without a question.
    if (mState == kSoundLoaded && !batch)
        OfferToSaveAnalysis();
    return 0;
}

IAudioFileMap* TAudioFileBuf::FirstUserMap() const { return mUsers.empty() ? nullptr : mUsers.front()->GetMap(); }

void TAudioFileBuf::OfferToSaveAnalysis()
{
    IAudioFileMap* map = FirstUserMap();
    // A sound without users has no map to remember that the question was asked, so it is not asked
    // at all.
    if (!map || map->IsSavePromptShown())
        return;
    // Marked before the question is shown, so either answer counts and the map's next analysed
    // sound does not ask again.
    map->SetSavePromptShown(1);
    const TMessage question{MakeStr(
        "Your sound has been analysed. Analysis data can be saved into AIFF or WAV files by overwriting the "
        "soundfile to avoid waiting times when re-loading the file.\n\nWARNING: Header data written by other "
        "programs may be discarded when saving soundfiles. Make sure you have backups of important soundfiles "
        "before saving them.\n\nWould you like to save the analysis data?")};
    if (ShowMessage(question, kBoxYesNo) == kAnswerYes)
        Save();
}

void TAudioFileBuf::SaveAs(IFileName& target)
{
    // This type gets a notice instead of a file: nothing is written, and the notice comes once per
    // map. Without a map there is nowhere to note it, so it comes each time.
    if (target.GetType() == kFileSd2) {
        IAudioFileMap* map = FirstUserMap();
        if (map && map->IsSdiiNoticeShown())
            return;
        if (map)
            map->SetSdiiNoticeShown(1);
        ShowMessageOk(TMessage{MakeStr("Saving calculated Analysis data into SDII Files isn't possible. Please try to "
                                       "use AIFF or WAVE files next time if you want to store the Analysis data.")});
        return;
    }
    TAudioFileSpec spec;
    // The file gets the format the sound came in, not that of the floats in memory: a 16-bit sound
    // is written with 16 bits again.
    spec.isFloat = mSource.isFloat;
    spec.bits = mSource.bits;
    spec.channels = mAudio->GetChannels();
    spec.rate = mAudio->GetRate();
    spec.blockFrames = kLoadBlockFrames;
    spec.frameCount = mAudio->GetLength();
    spec.loopOn = mLoopOn;
    spec.loopAlternating = mLoopAlternate;
    spec.loopInRelease = mLoopInRelease;
    spec.loopStart = mLoopStart;
    spec.loopEnd = mLoopEnd;
    spec.rootKey = mRootKey;
    // Lent to the file, not handed over; the sound keeps owning its analysis.
    spec.analysis = mAnalysis.Get();
    EPtr<IAudioFile> file(CreateAudioFile(target, spec, kCreateSave));
    ReportThrough(*file, [&] {
        // Words exist only for 32-bit integer sounds. Writing them instead of the floats gives
        // back each bit, where the floats would lose the lowest ones.
        if (mWords)
            file->SaveWords(*mWords);
        else
            file->Save(*mAudio, -1);
    });
    file->Close();
}

void TAudioFileBuf::SaveAsAndRename(IFileName& target)
{
    SaveAs(target);
    mName->Assign(target);
}

void TAudioFileBuf::Reload()
{
    // Noted before the load, because Publish replaces the analysis with the one the file carries,
    // or with none. A sound that had one is then analysed anew, so its users do not lose it.
    const bool hadAnalysis = HasAnalysis();
    try {
        LoadFromFile();
    } catch (...) {
        ShowMessageId(kMsgFatalError);
        return;
    }
    if (hadAnalysis && !HasAnalysis())
        Analyse(0);
    NotifyUsers();
}

void TAudioFileBuf::NotifyUsers()
{
    for (IAudioFileMapEntry* user : mUsers)
        user->Changed();
}

bool TAudioFileBuf::ConfirmEditorApplication()
{
    IFileName* application = EditorApplication();
    if (application->Exists())
        return true;
    if (ShowMessage(TMessage{MakeStr("Is there a sample-editing-application installed?")}, kBoxYesNo) != kAnswerYes)
        return false;
    // The dialog puts the choice into the shared EditorApplication object, so this session uses it
    // at once. Writing the path to the settings below lets the next one find it.
    if (!application->AskOpen(MakeStr("Please locate sample-editing application"), nullptr, kFilterAllFiles))
        return false;
    RegistryWriteStrId(kEditorPathSetting, application->GetPath());
    return true;
}

void TAudioFileBuf::EditExternally()
{
    // A sound that is not ready holds no samples of its own to edit, so it is turned away before
    // the user is asked for an application.
    if (!IsSoundReady(*this) || !ConfirmEditorApplication())
        return;
    TStr path;
    if (mName->Exists()) {
        path = mName->GetPath();
    } else {
        // A sound read from a stream goes to the editor as a WAV file of ours,
        // named after the sound but never leaving the private folder.
        const TStr folder = PrivateTempFolder();
        // Left before mEditorName gets a name, so LoadFromFile keeps reading the sound's own file.
        if (folder.IsEmpty())
            return;
        mEditorName->SetFolder(folder);
        mEditorName->SetName(SanitisedFileName(mName->GetName(0)));
        mEditorName->SetType(kFileWav);
        SaveAs(*mEditorName);
        path = mEditorName->GetPath();
    }
    EditorApplication()->Execute(path);
}

TSampleFormat TAudioFileBuf::ReadEmbeddedAudio(TInOut& stream, EPtr<IAudioBuf>& audio, EPtr<IAudioBuf>& words)
{
    EPtr<IAudioBuf> read(NewAudioBuf(1, 0, 32, 1, 44100, 0, kSoundGuardFrames));
    if (!read)
        RaiseError(kMsgMemoryLow);
    ReportThrough(*read, [&] { read->ReadFromStream(stream); });
    // Checked before conversion, along with the channel count below, so that what reaches
    // AsSoundSamples has a positive rate and at most two channels.
    if (read->GetRate() <= 0)
        RefuseFile();
    // As a sound file of more channels is refused, so is such a sound in a
    // map: the resolution that follows the read reports it.
    if (read->GetChannels() > 2) {
        mState = kSoundCorrupt;
        RaiseErrorWith(kMsgChannelsUnsupported, mName->GetPath());
    }
    const TSampleFormat format = FormatOf(*read);
    // Taken before the next line gives the buffer away and turns its samples into floats.
    words = IntegerWordsOf(*read);
    audio = AsSoundSamples(std::move(read));
    return format;
}

// Loop values from a stream may lie anywhere; the kernels rely on a loop
// inside the sound.
void TAudioFileBuf::KeepLoopInside()
{
    const int length = mAudio->GetLength();
    // The start goes first because it is the lower bound for the end. With 1000 frames, -5 and
    // 5000 become 0 and 1000; 1200 and 300 become 1000 and 1000, an empty loop at the end of the
    // sound.
    mLoopStart = std::clamp(mLoopStart, 0, length);
    mLoopEnd = std::clamp(mLoopEnd, mLoopStart, length);
}

void TAudioFileBuf::ReadFromStream(TInOut& stream, int analyse, int /*version*/)
{
    EPtr<IAudioBuf> audio;
    EPtr<IAudioBuf> words;
    // The reading order mirrors WriteToStream after its size field: samples, loop start, loop end,
    // root key, analysis size, analysis. Change both together.
    const TSampleFormat format = ReadEmbeddedAudio(stream, audio, words);
    mLoopStart = ReadFileInt(stream);
    mLoopEnd = ReadFileInt(stream);
    mRootKey = ReadFileInt(stream);
    audio->RefreshGuards();
    EPtr<IAudioAnalysis> analysis;
    // The size is used only as a yes or no. Whether the data ends in the right place is checked by
    // ReadEmbeddedSound.
    if (ReadFileInt(stream) != 0) {
        analysis.Reset(NewAudioAnalysis());
        if (!analysis)
            RaiseError(kMsgMemoryLow);
        analysis->ReadFromStream(stream);
        // An analysis that does not match the number of frames is dropped and the samples are
        // kept; if asked for, a new one is made below.
        if (!analysis->FitsSound(audio->GetLength()))
            analysis.Reset();
    }
    Publish(std::move(audio), std::move(analysis));
    TakeSourceFormat(format, std::move(words));
    KeepLoopInside();
    // Set before Analyse, which offers to save only in state kSoundLoaded, so reading a map does
    // not raise that question.
    mState = kSoundFromStream;
    if (!mAnalysis && analyse)
        Analyse(0);
}

void TAudioFileBuf::WriteToStream(TInOut& stream, int withData)
{
    mName->Write(stream);
    // 32-bit integer words go as they are: a float holds only 24 of their bits.
    const IAudioBuf& samples = mWords ? *mWords : *mAudio;
    const int64_t analysisSize = mAnalysis ? mAnalysis->GetStreamSize() : 0;
    // The 16 bytes are the four integers after the samples: loop start, loop end, root key and
    // analysis size. With 4000 bytes of samples and 500 of analysis the field says 4516. The sum
    // is 64 bits wide, so it can be compared with the limit before it is narrowed.
    const int64_t size = samples.GetStreamSize() + 16 + analysisSize;
    const bool embed = withData && !mWritten && IsSoundReady(*this);
    // A sound too large for the size field is named, not embedded.
    if (!embed || size > INT32_MAX) {
        // Size 0 tells ReadSoundReference that only the name follows, so the reader looks for the
        // file or uses the sound it already has.
        stream.WriteInt32(0);
        return;
    }
    stream.WriteInt32(int32_t(size));
    samples.WriteToStream(stream);
    stream.WriteInt32(mLoopStart).WriteInt32(mLoopEnd).WriteInt32(mRootKey);
    stream.WriteInt32(int32_t(analysisSize));
    if (mAnalysis)
        mAnalysis->WriteToStream(stream);
    // Set only once the data is out. A sound that was merely named stays unmarked and can still be
    // embedded by a later reference.
    mWritten = 1;
}

void TAudioFileBuf::AddUser(IAudioFileMapEntry* entry)
{
    if (entry)
        mUsers.push_back(entry);
}

IAudioFileMapEntry* TAudioFileBuf::GetUser(int i) const
{
    return i >= 0 && i < int(mUsers.size()) ? mUsers[size_t(i)] : nullptr;
}

void TAudioFileBuf::Release(IAudioFileMapEntry* entry)
{
    if (entry) {
        // Removes one registration only. An entry that is not found changes nothing.
        auto found = std::find(mUsers.begin(), mUsers.end(), entry);
        if (found != mUsers.end())
            mUsers.erase(found);
    }
    // An unlisted sound stays alive without users, since its maker holds it. For a listed one the
    // destructor also takes it off the list.
    if (mUsers.empty() && mListed)
        delete this;
}

TAudioFileBuf* MakeSound(IAudioFileMapEntry* user, IFileName& name)
{
    auto* sound = new (std::nothrow) TAudioFileBuf(user, name);
    if (!sound)
        RaiseError(kMsgMemoryLow);
    return sound;
}

} // namespace

bool IsSoundReady(const IAudioFileBuf& sound)
{
    return sound.GetState() == kSoundLoaded || sound.GetState() == kSoundFromStream;
}

IAudioFileBuf* FindAudioFileBuf(IFileName& name)
{
    const TStr bare = name.GetName(0);
    for (TLink* l = SoundList().Head(); l; l = l->Next()) {
        auto* sound = static_cast<TAudioFileBuf*>(l);
        if (sound->GetFileName()->GetName(0).Equal(bare))
            return sound;
    }
    return nullptr;
}

namespace {

// Reads the embedded data into a sound not yet loaded. A failure inside the
// data leaves the sound for the resolution and the stream at the data's end;
// data that does not end where its size says is refused.
void ReadEmbeddedSound(IAudioFileBuf& sound, TInOut& stream, int size, int analyse, int version)
{
    // The number of bytes that must remain after the data: with 1000 left and a size of 300 it is
    // 700. Counting from the stream's end needs no knowledge of its position.
    const int64_t end = stream.Remaining() - size;
    try {
        sound.ReadFromStream(stream, analyse, version);
    } catch (...) {
        // Fewer bytes than that means the read ran past its data into the next record, so the
        // stream cannot be picked up again. If 900 remain in the example, 200 are skipped and the
        // reader goes on with the next record.
        if (stream.Remaining() < end)
            RefuseFile();
        sound.SetCheckPending(1, analyse);
        SkipFileBytes(stream, stream.Remaining() - end);
        return;
    }
    if (stream.Remaining() != end)
        RefuseFile();
}

void LoadNamedSound(IAudioFileBuf& sound, IFileName& name, int analyse)
{
    // Moves the sound's own name to the folder the record gives, because LoadFromFile takes its
    // path from there. A failure is not passed on, so one absent file does not stop the reading of
    // a map.
    sound.GetFileName()->SetFolder(name.GetFolder());
    try {
        sound.LoadFromFile();
    } catch (...) {
        sound.SetCheckPending(1, analyse);
    }
}

} // namespace

IAudioFileBuf* ReadSoundReference(IAudioFileMapEntry* user, TInOut& stream, int analyse, int version)
{
    EPtr<IFileName> name(NewFileName());
    if (!name)
        RaiseError(kMsgMemoryLow);
    name->Read(stream);
    const int32_t size = ReadFileInt(stream);
    // Checked before the sound is made, so a refused size leaves no user registered.
    RequireFileBytes(stream, size);
    IAudioFileBuf* sound = NewAudioFileBuf(user, *name);
    try {
        // The sound may be shared and already loaded by another entry. Embedded data is then
        // passed over, leaving the stream at the next record and the samples in use unchanged.
        if (sound->GetState() == kSoundMissing && size != 0)
            ReadEmbeddedSound(*sound, stream, size, analyse, version);
        else if (sound->GetState() == kSoundMissing)
            LoadNamedSound(*sound, *name, analyse);
        else if (size != 0)
            SkipFileBytes(stream, size);
        else
            sound->SetCheckPending(1, analyse);
        if (analyse && IsSoundReady(*sound) && !sound->HasAnalysis())
            sound->Analyse(0);
        sound->EndProgress();
    } catch (...) {
        // Takes back the registration NewAudioFileBuf made. A sound made just now goes with it,
        // while one that others use stays.
        if (user)
            sound->Release(user);
        else
            DeleteUnlistedSound(sound);
        RethrowError();
    }
    return sound;
}

void ResetWrittenSounds()
{
    for (TLink* l = SoundList().Head(); l; l = l->Next())
        static_cast<TAudioFileBuf*>(l)->ResetWritten();
}

IAudioFileBuf* NewAudioFileBuf(IAudioFileMapEntry* user, IFileName& name)
{
    if (user) {
        // A shared sound comes back in whatever state it has and keeps its own name and folder;
        // callers look at GetState to see whether it needs loading. Without a user the search is
        // skipped, so the result is a separate sound.
        if (IAudioFileBuf* shared = FindAudioFileBuf(name)) {
            shared->AddUser(user);
            return shared;
        }
    }
    return MakeSound(user, name);
}

IAudioFileBuf* AcquireSound(IAudioFileMapEntry* user, IFileName& name, int analyse)
{
    IAudioFileBuf* sound = NewAudioFileBuf(user, name);
    if (sound->GetState() == kSoundMissing) {
        // A shared sound still missing may carry the folder of an earlier, failed request; the
        // folder of this one is tried instead.
        sound->GetFileName()->SetFolder(name.GetFolder());
        sound->LoadFromFile();
    }
    if (analyse && !sound->HasAnalysis())
        sound->Analyse(0);
    return sound;
}

void DeleteUnlistedSound(IAudioFileBuf* sound)
{
    auto* unlisted = dynamic_cast<TAudioFileBuf*>(sound);
    // A listed sound is left alone, since its users still hold it and Release deletes it.
    if (unlisted && !unlisted->IsListed())
        delete unlisted;
}

int GetSoundCount() { return SoundList().Count(); }

IAudioFileBuf* GetSound(int i)
{
    TLink* l = SoundList().Head();
    for (; l && i > 0; --i)
        l = l->Next();
    // Null for an index outside the list: a negative one never enters the loop and fails the test
    // for 0, and one too large runs off the end. Indexes shift when a sound leaves the list.
    return l && i == 0 ? static_cast<TAudioFileBuf*>(l) : nullptr;
}

IFileName* EditorApplication()
{
    static EPtr<IFileName> application;
    if (!application) {
        application.Reset(NewFileName());
        if (!application)
            RaiseError(kMsgMemoryLow);
        application->SetPath(RegistryReadStrId(kEditorPathSetting, TStr()));
    }
    return application.Get();
}

} // namespace qv
