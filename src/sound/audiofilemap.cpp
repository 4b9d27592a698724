/*
 * Turns a sorted list of sound zones into a 128-row key table that the audio thread reads without
 * locks. Edits change the list on the UI thread, then RebuildLookup fills the table not in use and
 * swaps it in at an audio block boundary. Entries and sounds taken out wait in retired lists until
 * such a boundary has passed or their holder is destroyed. Setters that report a change go through
 * Changed to MarkChanged, which rebinds the owner's voices. Map files and the legacy record feed
 * the same list and end in the same rebuild.
 */
#include "sound/audiofilemap.h"

#include "base/file.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/stream.h"
#include "model/files/ensfile.h"
#include "model/catalogue/recordio.h"
#include "model/modules/engineside.h"
#include "model/modules/smodul.h"
#include "model/tables/tablecells.h"
#include "sound/soundresolve.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {

namespace {

constexpr int kKeys = 128;
constexpr int kLastKey = kKeys - 1;
constexpr float kDefaultEngineRate = 44100.0f;

// Keeps a key usable as a row of the lookup: 128 becomes 127 and -1 becomes 0.
int ClampKey(int key) { return std::clamp(key, 0, kLastKey); }

// The ranges the sample page allows, which files shared by others must keep
// too: with them every pitch factor and every level is a finite number.
// The tune has no control of its own: past the keyboard's span is enough.
constexpr int kDetuneLimitCents = 100;
constexpr int kTuneLimitSemitones = 127;
constexpr int kMinGainDb = -48, kMaxGainDb = 18;
int ClampDetune(int cents) { return std::clamp(cents, -kDetuneLimitCents, kDetuneLimitCents); }
// With root key 0 and tune and detune at their upper limits, the exponent in ComputePitchFactor is
// (69 + 1 + 127) / 12, about 16.4 octaves, far inside the range of a float.
int ClampTune(int semitones) { return std::clamp(semitones, -kTuneLimitSemitones, kTuneLimitSemitones); }
int ClampGain(int db) { return std::clamp(db, kMinGainDb, kMaxGainDb); }

// A key or velocity as the lookup takes it: truncated toward zero, made
// non-negative and limited to 127 (NaN counts as 0).
int LookupIndex(float value)
{
    const float magnitude = std::fabs(value);
    // The test is negated so that NaN, which fails both comparisons, enters this branch and yields
    // 0 instead of reaching the int conversion, which is undefined for it. Examples: -3.7 gives 3,
    // 126.9 gives 126 and infinity gives 127.
    if (!(magnitude < float(kLastKey)))
        return magnitude >= float(kLastKey) ? kLastKey : 0;
    return int(magnitude);
}

class TAudioFileMap;

// One zone: a sound, its left split and its playback settings. The entry is itself the list link,
// so it is moved between lists, not copied. It does not own its map, which must outlive it because
// the setters call through mMap.
class TAudioFileMapEntry : public TLink, public TProgressWorker, public virtual IAudioFileMapEntry {
public:
    explicit TAudioFileMapEntry(IAudioFileMap* map) : mMap(map) {}
    ~TAudioFileMapEntry() override;
    TAudioFileMapEntry(const TAudioFileMapEntry&) = delete;
    TAudioFileMapEntry& operator=(const TAudioFileMapEntry&) = delete;

    IAudioFileMap* GetMap() const override { return mMap; }
    void SetSound(IFileName& name) override;
    void AttachSound(IAudioFileBuf* sound) override;
    // The acquire load pairs with the exchange in AttachSound, so a thread that sees the new
    // pointer also sees what was written to the sound before it was published.
    IAudioFileBuf* GetSound() const override { return mSound.load(std::memory_order_acquire); }
    const TSoundFrames* GetFrames() const override
    {
        IAudioFileBuf* sound = GetSound();
        return sound ? sound->LiveFrames() : nullptr;
    }
    void Changed() override { mMap->MarkChanged(); }
    int GetLeftSplit() const override { return mLeftSplit; }
    void SetLeftSplit(int key) override { mLeftSplit = ClampKey(key); }
    void MoveToKey(int key) override
    {
        mMap->MoveEntryToKey(this, key);
        Changed();
    }
    int GetRootKey() const override { return mRootKey; }
    void SetRootKey(int key) override { StoreAndRepitch(mRootKey, ClampKey(key)); }
    int GetTune() const override { return mTune; }
    void SetTune(int semitones) override { StoreAndRepitch(mTune, ClampTune(semitones)); }
    int GetDetune() const override { return mDetune; }
    void SetDetune(int cents) override { StoreAndRepitch(mDetune, ClampDetune(cents)); }
    int GetGain() const override { return mGain; }
    void SetGain(int gain) override { StoreAndNotify(mGain, ClampGain(gain)); }
    float GetPan() const override { return mPan; }
    void SetPan(float pan) override
    {
        mPan = pan;
        Changed();
    }
    int GetStart() const override { return mStart; }
    // Start, end and loop points are stored as given, with neither clamping nor a notice to the
    // map.
    void SetStart(int frame) override { mStart = frame; }
    int GetEnd() const override { return mEnd; }
    void SetEnd(int frame) override { mEnd = frame; }
    int GetLoopBackward() const override { return mLoopBackward; }
    void SetLoopBackward(int on) override { StoreAndNotify(mLoopBackward, on); }
    int GetLoopOn() const override { return mLoopOn; }
    void SetLoopOn(int on) override { StoreAndNotify(mLoopOn, on); }
    int GetLoopInRelease() const override { return mLoopInRelease; }
    void SetLoopInRelease(int on) override { StoreAndNotify(mLoopInRelease, on); }
    int GetLoopAlternate() const override { return mLoopAlternate; }
    void SetLoopAlternate(int on) override { StoreAndNotify(mLoopAlternate, on); }
    int GetLoopStart() const override { return mLoopStart; }
    void SetLoopStart(int frame) override { mLoopStart = frame; }
    int GetLoopEnd() const override { return mLoopEnd; }
    void SetLoopEnd(int frame) override { mLoopEnd = frame; }
    int GetUseAnalysis() const override { return mUseAnalysis; }
    void SetUseAnalysis(int on) override { StoreAndNotify(mUseAnalysis, on); }
    int GetTempo() const override { return mTempo; }
    void SetTempo(int bpm) override { StoreAndNotify(mTempo, bpm); }
    float GetPitchFactor() const override { return mPitchFactor; }
    int GetLoopSixteenths() const override { return mLoopSixteenths; }
    void UpdatePitch() override { ComputePitchFactor(); }
    void ReadFromStream(TInOut& stream, int version) override;
    void WriteToStream(TInOut& stream, int withData) override;

    void ComputePitchFactor();
    void ComputeLoopSixteenths();

private:
    // The notice to the map comes from ComputePitchFactor, which returns early without a sound:
    // then the value is stored and nobody is told.
    void StoreAndRepitch(int& field, int value)
    {
        field = value;
        ComputePitchFactor();
    }
    void StoreAndNotify(int& field, int value)
    {
        field = value;
        Changed();
    }
    // Releases the sound once the audio thread can no longer read it: behind
    // a block that stays stuck, with the next sound released past a block
    // boundary, or with the entry.
    void ReleaseSound(IAudioFileBuf* sound);
    void ReleaseRetiredSounds();
    void ComputeDerived();

    IAudioFileMap* mMap;
    std::atomic<IAudioFileBuf*> mSound{nullptr};
    // Sounds replaced while a stuck block may still read them.
    std::vector<IAudioFileBuf*> mRetiredSounds;
    int mLeftSplit = 0;
    int mRootKey = 60;
    int mTune = 0;
    int mDetune = 0;
    int mGain = 0;
    float mPan = 0.0f;
    int mStart = 0;
    int mEnd = 0;
    int mLoopBackward = 0;
    int mLoopOn = 0;
    int mLoopAlternate = 0;
    int mLoopInRelease = 1;
    int mLoopStart = 0;
    int mLoopEnd = 0;
    int mUseAnalysis = 0;
    int mTempo = 85;
    int mLoopSixteenths = 0;
    // Derived from the root key, tune, detune, the sound's rate and the engine rate, so a change
    // of one of them needs ComputePitchFactor. It stays 0 until there is a sound.
    float mPitchFactor = 0.0f;
};

// The lookup as the audio thread reads it: one entry per key.
struct TLookupTable {
    // Null rows occur only for an empty map: with one entry or more FillLookup leaves no gap.
    std::array<IAudioFileMapEntry*, kKeys> rows{};
};

// Owns the entries in mEntries and mRetired. Lookup and GetCurrentEntry, the two calls allowed on
// the audio thread, touch only mLive, the table it points to and mCurrent; the lists and the drag
// state belong to the UI thread.
class TAudioFileMap : public TProgressWorker, public virtual IAudioFileMap {
public:
    TAudioFileMap(TSModul* owner, int analyseOnLoad);
    ~TAudioFileMap() override;
    TAudioFileMap(const TAudioFileMap&) = delete;
    TAudioFileMap& operator=(const TAudioFileMap&) = delete;

    IFileName* GetDisplayName() override
    {
        UpdateDisplayName();
        return mDisplayName.Get();
    }
    int GetAnalyseOnLoad() const override { return mAnalyseOnLoad; }
    void MoveEntryToKey(IAudioFileMapEntry* entry, int key) override;
    void SetSavePromptShown(int shown) override { mSavePromptShown = shown; }
    int IsSavePromptShown() const override { return mSavePromptShown; }
    int IsSdiiNoticeShown() const override { return mSdiiNoticeShown; }
    void SetSdiiNoticeShown(int shown) override { mSdiiNoticeShown = shown; }
    void ResetNotices() override { mSavePromptShown = mSdiiNoticeShown = 0; }
    TSModul* GetOwner() const override { return mOwner; }
    void Sort() override;
    // The map owns the entry from here on, but no key finds it until a Sort or RebuildLookup puts
    // it in the table.
    void AddEntry(IAudioFileMapEntry* entry) override { mEntries.AddTail(AsEntry(entry)); }
    void ReloadSounds() override;
    int HasEntries() const override { return mEntries.Count() > 0; }
    int IsStereo() const override;
    void Load(IFileName& name) override;
    void Save(IFileName& name, int withData) override;
    int GetOption1() const override { return mOption1; }
    void SetOption1(int value) override
    {
        mOption1 = value;
        MarkChanged();
    }
    int GetNoStereo() const override { return mNoStereo; }
    void SetNoStereo(int on) override
    {
        mNoStereo = on;
        MarkChanged();
    }
    int GetEntryCount() const override { return mEntries.Count(); }
    int IndexOf(const IAudioFileMapEntry* entry) const override;
    IAudioFileMapEntry* EntryAt(int position) const override;
    IAudioFileMapEntry* Lookup(float key, int velocity) override;
    IAudioFileMapEntry* GetCurrentEntry() const override { return mCurrent.load(std::memory_order_relaxed); }
    void AddSample(IFileName& name) override;
    void RemoveEntry(IAudioFileMapEntry* entry) override;
    void RemoveAll() override;
    void UpdateEntries() override;
    void ReadFromStream(TInOut& stream) override;
    void WriteToStream(TInOut& stream, int withData) override;
    void ReadLegacySample(TInOut& stream) override;
    void MarkChanged() override;
    int IsChanged() const override { return mChanged; }
    void ClearChanged() override { mChanged = 0; }
    IFileName* GetMapFileName() override { return mMapFileName.Get(); }

private:
    // The cast must be dynamic: IAudioFileMapEntry is a virtual base, and C++ allows no
    // static_cast from a virtual base down to the derived class.
    static TAudioFileMapEntry* AsEntry(IAudioFileMapEntry* entry) { return dynamic_cast<TAudioFileMapEntry*>(entry); }
    // A static_cast is enough here because TLink is an ordinary base and the list holds nothing
    // but TAudioFileMapEntry objects.
    TAudioFileMapEntry* First() const { return static_cast<TAudioFileMapEntry*>(mEntries.Head()); }
    static TAudioFileMapEntry* After(TAudioFileMapEntry* e) { return static_cast<TAudioFileMapEntry*>(e->Next()); }
    TAudioFileMapEntry* FindLowestEntry() const;
    TAudioFileMapEntry* FindSplit(int key) const;
    void RebuildLookup();
    void FillLookup(TLookupTable& table) const;
    void UpdateDisplayName();
    // Takes the entries out of the lookup, lets the owner rebind its voices
    // and deletes them once the audio thread has passed a block boundary:
    // behind a block that stays stuck, at a later deletion or with the map.
    void DeleteEntries(TList& removed);
    void AddSampleEntry(TAudioFileMapEntry& entry, IFileName& name);
    void ReadEntries(TInOut& stream, int count, int version);

    EPtr<IFileName> mMapFileName;
    EPtr<IFileName> mDisplayName;
    TList mEntries;
    TList mRetired;   // taken out while a stuck block may still read them
    // One table is live while the other is filled, so a rebuild does not write to rows that a
    // block is reading.
    TLookupTable mTables[2];
    std::atomic<const TLookupTable*> mLive{nullptr};
    // The read aside the map was made in: no block reads it while that lasts.
    const uint32_t mMadeAside = ReadAsideNow();
    std::atomic<IAudioFileMapEntry*> mCurrent{nullptr};
    // State of the drag that MoveEntryToKey follows: the entry being dragged, the entry it
    // currently pushes aside, and the splits needed to put things back. The pointers are not
    // owned, so DeleteEntries clears them before an entry can go.
    TAudioFileMapEntry* mMoving = nullptr;
    TAudioFileMapEntry* mDisplaced = nullptr;
    // The split the dragged entry had when it first landed on another zone; -1 until that happens.
    int mMovingFirstSplit = -1;
    int mDisplacedSplit = 0;
    int mSavePromptShown = 0;
    int mSdiiNoticeShown = 0;
    TSModul* mOwner;
    int mAnalyseOnLoad;
    int mOption1 = 1;
    int mNoStereo = 0;
    int mChanged = 0;
};

// ---------------------------------------------------------------- entries

// The map deletes an entry only once no block can read it.
TAudioFileMapEntry::~TAudioFileMapEntry()
{
    if (IAudioFileBuf* sound = mSound.exchange(nullptr))
        sound->Release(this);
    ReleaseRetiredSounds();
}

void TAudioFileMapEntry::ReleaseSound(IAudioFileBuf* sound)
{
    // A first sound replaces nothing, so attaching it does not wait for the audio thread.
    if (!sound)
        return;
    // The sound is queued before the wait. If the boundary is not passed it simply stays queued,
    // and a later successful pass releases it along with the rest, since all of them were
    // unpublished before that pass.
    mRetiredSounds.push_back(sound);
    if (PassBlockBoundary())
        ReleaseRetiredSounds();
}

void TAudioFileMapEntry::ReleaseRetiredSounds()
{
    for (IAudioFileBuf* sound : mRetiredSounds)
        sound->Release(this);
    mRetiredSounds.clear();
}

void TAudioFileMapEntry::ComputeDerived()
{
    // A map without an owner skips the derived values here; AddSampleEntry and ReadFromStream
    // compute them directly.
    if (mMap->GetOwner()) {
        ComputePitchFactor();
        ComputeLoopSixteenths();
    }
}

void TAudioFileMapEntry::AttachSound(IAudioFileBuf* sound)
{
    // The new sound is published before the old one is given up: blocks that start after the
    // exchange find only the new sound, so one passed boundary is enough to let the old one go.
    IAudioFileBuf* old = mSound.exchange(sound, std::memory_order_acq_rel);
    if (old == sound)
        return;
    ComputeDerived();
    ReleaseSound(old);
}

void TAudioFileMapEntry::SetSound(IFileName& name)
{
    // NewAudioFileBuf registers this entry as a user of the sound. For a new sound that
    // registration passes to AttachSound; for the sound the entry already has it is one too many.
    IAudioFileBuf* sound = NewAudioFileBuf(this, name);
    try {
        if (sound->GetState() == kSoundMissing) {
            // A missing sound is tried again from the folder of the requested name.
            sound->GetFileName()->SetFolder(name.GetFolder());
            sound->LoadFromFile();
        }
        if (mMap->GetAnalyseOnLoad() && !sound->HasAnalysis())
            sound->Analyse(0);
    } catch (...) {
        // The entry keeps its sound; the new one loses this user.
        if (sound != GetSound())
            sound->Release(this);
        RethrowError();
    }
    if (sound == GetSound()) {
        sound->Release(this); // registered twice now
        return;
    }
    // Reached only after loading and analysis went through, so an error above leaves the old sound
    // in place and playing.
    AttachSound(sound);
}

void TAudioFileMapEntry::ComputePitchFactor()
{
    IAudioFileBuf* sound = GetSound();
    if (!sound)
        return;
    const double engineRate = EngineRateOf(mMap->GetOwner());
    // The semitone distance from key 69 (440 Hz) to the root, with cents as hundredths, becomes a
    // frequency ratio. Root 60 with no tuning gives 2^(9/12), about 1.682; root 69 gives 1.
    const double factor = std::exp2(((69 - mRootKey) + mDetune * 0.01 + mTune) / 12.0);
    // Dividing by 440 makes the factor one per hertz. With equal rates and root 60 it is 1.682 /
    // 440, about 0.003822, so a voice at 261.63 Hz, the pitch of key 60, advances one frame per
    // sample.
    mPitchFactor = float(sound->GetAudioBuf()->GetRate() * factor / (engineRate * 440.0));
    Changed();
}

void TAudioFileMapEntry::ComputeLoopSixteenths()
{
    IAudioFileBuf* sound = GetSound();
    // The tempo is not clamped when set or read from a file, so zero and negative values stop
    // here, before the division; the old count then stays.
    if (!sound || mTempo <= 0)
        return;
    const double length = sound->GetAudioBuf()->GetDurationMs();
    const double beat = 60000.0 / mTempo;
    double count = 1.0;
    // Doubles the count until a slice of the sound is shorter than one beat. At tempo 120 a beat
    // is 500 ms: a sound of 1900 ms gives slices of 1900, 950 and 475 ms, so the count is 4 and
    // the result 16. The cap ends the loop for extreme lengths or tempos and keeps count * 4
    // within an int.
    while (length / count >= beat && count < 0x1p24)
        count *= 2.0;
    mLoopSixteenths = int(float(count * 4.0));
}

// ---------------------------------------------------------------- the map

TAudioFileMap::TAudioFileMap(TSModul* owner, int analyseOnLoad)
    : mMapFileName(NewFileName()), mDisplayName(NewFileName()), mOwner(owner), mAnalyseOnLoad(analyseOnLoad)
{
    if (!mMapFileName || !mDisplayName)
        RaiseError(kMsgMemoryLow);
    // Naming the first table live, while its rows are still all null, makes RebuildLookup fill the
    // second one and gives mLive a valid table from the start.
    mLive.store(&mTables[0], std::memory_order_release);
    RebuildLookup();
}

TAudioFileMap::~TAudioFileMap()
{
    // The entries go only once no kernel can find them any more. The map is
    // its module's own, which goes with its voice data once a rebuild that no
    // longer names it is installed (TEnsemble::DeleteModuleLater): no block
    // reaches it then, so a swap that a block stuck past its wait did not take
    // leaves nothing a block can read.
    (void)InstallAtBlockBoundary<const TLookupTable>(mLive, nullptr, mMadeAside);
    mRetired.DeleteAll();
    mEntries.DeleteAll();
}

int TAudioFileMap::IndexOf(const IAudioFileMapEntry* entry) const
{
    int i = 0;
    for (TAudioFileMapEntry* e = First(); e; e = After(e), ++i)
        if (e == entry)
            return i;
    // A null entry or one of another map ends here, which is how RemoveEntry turns such entries
    // away.
    return -1;
}

IAudioFileMapEntry* TAudioFileMap::EntryAt(int position) const
{
    TAudioFileMapEntry* e = First();
    for (; e && position > 0; --position)
        e = After(e);
    // A negative position skips the loop and fails this test, and a position past the end has run
    // e to null, so both give null.
    return position == 0 ? e : nullptr;
}

// Every velocity of a key finds the same entry, so only the key is looked at.
IAudioFileMapEntry* TAudioFileMap::Lookup(float key, int /*velocity*/)
{
    // The pointer is loaded once, so the row comes from one whole table even if a rebuild swaps
    // tables meanwhile. It is null once the destructor has taken the table away.
    const TLookupTable* table = mLive.load(std::memory_order_acquire);
    IAudioFileMapEntry* entry = table ? table->rows[size_t(LookupIndex(key))] : nullptr;
    mCurrent.store(entry, std::memory_order_relaxed);
    return entry;
}

void TAudioFileMap::FillLookup(TLookupTable& table) const
{
    table.rows.fill(nullptr);
    // A single entry covers the keyboard whatever its split is.
    if (mEntries.Count() == 1) {
        table.rows.fill(First());
        return;
    }
    int row = kLastKey;
    // Walks from the highest split down, each entry taking the rows still free down to its split.
    // With splits 40 and 60, the second entry gets 127 to 60 and the first 59 to 40. Of two
    // entries at 60 the later takes the rows, and the earlier finds row already at 59 and gets
    // none.
    for (TLink* l = mEntries.Tail(); l; l = l->Prev()) {
        auto* entry = static_cast<TAudioFileMapEntry*>(l);
        const int split = ClampKey(entry->GetLeftSplit());
        for (int r = row; r >= split; --r)
            table.rows[size_t(r)] = entry;
        row = split - 1;
    }
    // Keys below the lowest split copy the row above them, so in the example 39 to 0 get the entry
    // at 40. The count test matters for an empty map, where row is still 127 and row + 1 would lie
    // outside the table.
    for (int r = row; r >= 0 && mEntries.Count() > 0; --r)
        table.rows[size_t(r)] = table.rows[size_t(row + 1)];
}

void TAudioFileMap::RebuildLookup()
{
    const TLookupTable* live = mLive.load(std::memory_order_acquire);
    TLookupTable& next = live == &mTables[0] ? mTables[1] : mTables[0];
    FillLookup(next);
    if (!InstallAtBlockBoundary<const TLookupTable>(mLive, &next, mMadeAside))
        RaiseError(kMsgFatalError);
    // Reset after the swap, not before: a block still using the old table could otherwise store an
    // entry from it again, and GetCurrentEntry would keep naming an entry that is about to be
    // deleted.
    mCurrent.store(nullptr, std::memory_order_relaxed);
}

TAudioFileMapEntry* TAudioFileMap::FindLowestEntry() const
{
    TAudioFileMapEntry* lowest = First();
    // The strict comparison keeps the first of several equal splits. Sort relies on this to
    // preserve their order, and with it which of them wins in the lookup.
    for (TAudioFileMapEntry* e = lowest; e; e = After(e))
        if (e->GetLeftSplit() < lowest->GetLeftSplit())
            lowest = e;
    return lowest;
}

TAudioFileMapEntry* TAudioFileMap::FindSplit(int key) const
{
    for (TAudioFileMapEntry* e = First(); e; e = After(e))
        if (e->GetLeftSplit() == key)
            return e;
    return nullptr;
}

void TAudioFileMap::Sort()
{
    // The list is emptied and refilled here while the audio thread goes on reading the live table,
    // which points straight at the entries and does not use their links.
    TList sorted;
    while (TAudioFileMapEntry* lowest = FindLowestEntry()) {
        mEntries.Remove(lowest);
        sorted.AddTail(lowest);
    }
    mEntries.AppendList(sorted);
    RebuildLookup();
}

// Swaps splits when the target key is taken and undoes that swap as the drag goes on. With A at 40
// and B at 60, dragging A to 60 puts B at 40; dragging A on to 62 first returns B to 60. A target
// equal to the current split returns early, without a rebuild.
void TAudioFileMap::MoveEntryToKey(IAudioFileMapEntry* entry, int key)
{
    auto* moving = AsEntry(entry);
    key = ClampKey(key);
    if (moving->GetLeftSplit() == key)
        return;
    if (moving == mMoving) {
        if (mDisplaced) {
            // The displaced entry must be back on its own split before FindSplit runs, or the
            // search would see the temporary layout.
            mDisplaced->SetLeftSplit(mDisplacedSplit);
            mDisplaced = nullptr;
        }
    } else {
        mMoving = moving;
        mMovingFirstSplit = -1;
        mDisplaced = nullptr;
    }
    if (TAudioFileMapEntry* other = FindSplit(key)) {
        // Kept from the first collision on, so that each zone met later in the drag goes to the
        // split the dragged entry came from, not to one it passed on the way.
        if (mMovingFirstSplit < 0)
            mMovingFirstSplit = moving->GetLeftSplit();
        mDisplaced = other;
        mDisplacedSplit = other->GetLeftSplit();
        other->SetLeftSplit(mMovingFirstSplit);
    }
    moving->SetLeftSplit(key);
    Sort();
}

void TAudioFileMap::ReloadSounds()
{
    for (TAudioFileMapEntry* e = First(); e; e = After(e))
        if (IAudioFileBuf* sound = e->GetSound())
            sound->Reload();
}

int TAudioFileMap::IsStereo() const
{
    if (mNoStereo)
        return 0;
    for (TAudioFileMapEntry* e = First(); e; e = After(e))
        if (IAudioFileBuf* sound = e->GetSound(); sound && sound->GetAudioBuf()->GetChannels() > 1)
            return 1;
    return 0;
}

void TAudioFileMap::UpdateEntries()
{
    // For an entry with a sound, UpdatePitch also calls Changed, so the owner's voices are rebound
    // after each such entry.
    for (TAudioFileMapEntry* e = First(); e; e = After(e))
        e->UpdatePitch();
}

void TAudioFileMap::MarkChanged()
{
    // A map without an owner has no voices to rebind and only raises its flag.
    if (mOwner)
        mOwner->RebindSampleVoices();
    mChanged = 1;
}

// The order matters: the entries leave the lookup first, then the voices are rebound, and only
// then does the wait for a block boundary begin. Waiting earlier would let a voice still hold an
// entry when it is deleted. If the wait fails, the entries stay in mRetired for a later deletion.
void TAudioFileMap::DeleteEntries(TList& removed)
{
    mMoving = mDisplaced = nullptr;
    mMovingFirstSplit = -1;
    RebuildLookup();
    MarkChanged();
    mRetired.AppendList(removed);
    if (!mRetired.IsEmpty() && PassBlockBoundary())
        mRetired.DeleteAll();
}

void TAudioFileMap::RemoveEntry(IAudioFileMapEntry* entry)
{
    if (!mOwner || IndexOf(entry) < 0)
        return;
    mOwner->SuspendSamplePlayback();
    TList removed;
    mEntries.Remove(AsEntry(entry));
    removed.AddTail(AsEntry(entry));
    // A map emptied this way no longer stands for its file, so the next display name is "empty"
    // and not the old file's.
    if (mEntries.IsEmpty())
        mMapFileName->SetName(TStr());
    DeleteEntries(removed);
    mOwner->ResumeSamplePlayback();
}

void TAudioFileMap::RemoveAll()
{
    TList removed;
    removed.AppendList(mEntries);
    mMapFileName->SetName(TStr());
    DeleteEntries(removed);
}

void TAudioFileMap::UpdateDisplayName()
{
    // The first case that fits decides: no entries, then the map file's name, then the file of a
    // single sound, then the fixed title.
    if (mEntries.IsEmpty()) {
        mDisplayName->SetPath(TStr());
        mDisplayName->SetName(MakeStr("empty"));
    } else if (!mMapFileName->GetName(0).IsEmpty()) {
        mDisplayName->Assign(*mMapFileName);
    } else if (mEntries.Count() == 1 && First()->GetSound()) {
        mDisplayName->Assign(*First()->GetSound()->GetFileName());
    } else {
        mDisplayName->SetPath(TStr());
        mDisplayName->SetName(MakeStr("untitled Map"));
    }
}

void TAudioFileMap::AddSampleEntry(TAudioFileMapEntry& entry, IFileName& name)
{
    // The entry keeps its sound even when the file cannot be loaded, so that
    // the sound can still be located later.
    IAudioFileBuf* sound = NewAudioFileBuf(&entry, name);
    // Attached before loading, so the entry already holds the registration: if an error passes on,
    // deleting the entry releases the sound.
    entry.AttachSound(sound);
    try {
        if (sound->GetState() == kSoundMissing) {
            sound->GetFileName()->SetFolder(name.GetFolder());
            sound->LoadFromFile();
        }
        if (mAnalyseOnLoad && !sound->HasAnalysis())
            sound->Analyse(0);
    } catch (...) {
        // Load and analysis errors end here and leave the entry with its unloaded sound. Only a
        // memory shortage passes on, unless the sound's state says that it was itself too large.
        if (LastErrorId() == kMsgMemoryLow && sound->GetState() != kSoundTooLarge)
            throw;
    }
    // AttachSound ran before the file was loaded, so the sound's rate and length may have changed
    // since; both derived values are computed again.
    entry.ComputePitchFactor();
    entry.ComputeLoopSixteenths();
}

void TAudioFileMap::AddSample(IFileName& name)
{
    if (mEntries.Count() >= kMaxMapEntries)
        RaiseError(kMsgMapFull);
    auto* entry = AsEntry(NewAudioFileMapEntry(this));
    if (!entry)
        RaiseError(kMsgMemoryLow);
    try {
        entry->ProgressFrom(this, 0, 100);
        AddSampleEntry(*entry, name);
        entry->EndProgress();
    } catch (...) {
        delete entry;
        RethrowError();
    }
    IAudioFileBuf* sound = entry->GetSound();
    // The user is told, but the entry is added all the same.
    if (!IsSoundReady(*sound))
        ShowMessageId(kMsgFatalError);
    int split = sound->GetRootKey() != 0 ? sound->GetRootKey() : 60;
    // A taken split sends the entry one key above the highest zone: with zones at 60 and 64,
    // another sound with root 60 lands on 65. A match means that the list is not empty, so Tail is
    // valid. Above a zone at 127 the result 128 is clamped back to 127, where the later entry
    // wins.
    if (FindSplit(ClampKey(split)))
        split = static_cast<TAudioFileMapEntry*>(mEntries.Tail())->GetLeftSplit() + 1;
    entry->SetLeftSplit(split);
    // The root follows the split, so the lowest key of the zone plays the sound at its own pitch,
    // even when the entry was moved off a taken key.
    entry->SetRootKey(ClampKey(split));
    entry->SetLoopOn(sound->GetLoopOn());
    entry->SetLoopAlternate(sound->GetLoopAlternate());
    entry->SetLoopInRelease(sound->GetLoopInRelease());
    mEntries.AddTail(entry);
    Sort();
    const bool beatLoop = mOwner && mOwner->IsType(types::kBeatLoop);
    // Beat loop modules start without analysis even if the map analyses on load.
    entry->SetUseAnalysis(beatLoop ? 0 : mAnalyseOnLoad);
    MarkChanged();
}

void TAudioFileMap::Load(IFileName& name)
{
    ResetNotices();
    // A map with a single entry is replaced without asking.
    if (mEntries.Count() >= 2 && mChanged) {
        TMessage question{MakeStr("Are you sure you want to discard changes made to the map \n   \"")
                          + GetDisplayName()->GetName(1) + MakeStr("\" ?")};
        if (ShowMessage(question, kBoxYesNo) != kAnswerYes)
            return;
    }
    // Runs for both kinds of file, so a sound file ends up as the only entry. The old entries are
    // gone before the new file is opened, and a failure does not bring them back.
    RemoveAll();
    if (name.GetType() == kFileMap) {
        SetTitle(MakeStr("Loading Map ") + name.GetName(1));
        OpenProgress(false);
        SetPercent(10.0f);
        SetLocateFolder(name.GetFolder());
        try {
            EPtr<IFile> file(NewFile());
            if (!file)
                RaiseError(kMsgMemoryLow);
            file->OpenRead(&name, 0);
            ReadFromStream(*file);
            file->Close();
        } catch (...) {
            CloseProgress();
            // Also called on the error path, so missing sound files are dealt with before the
            // error passes on.
            ResolveMissingSoundFiles(1);
            RethrowNamingFileKind("map");
        }
        ResolveMissingSoundFiles(1);
        // The name of the file actually opened replaces the one read from its record, which may
        // differ if the file was renamed or moved.
        mMapFileName->Assign(name);
        CloseProgress();
        UpdateDisplayName();
    } else {
        SetTitle(MakeStr("Loading File ") + name.GetName(1));
        OpenProgress(false);
        try {
            AddSample(name);
        } catch (...) {
            CloseProgress();
            RethrowError();
        }
        CloseProgress();
    }
    MarkChanged();
    // Must follow MarkChanged, which rebinds the voices but also raises the flag; a map just
    // loaded counts as unchanged.
    ClearChanged();
}

void TAudioFileMap::Save(IFileName& name, int withData)
{
    // The record carries the map's name, so the name changes first and
    // changes back when the save fails.
    EPtr<IFileName> previous(NewFileName());
    if (!previous)
        RaiseError(kMsgMemoryLow);
    previous->Assign(*mMapFileName);
    mMapFileName->Assign(name);
    try {
        SaveFileReplacing(name, [&](IFile& file) {
            // Cleared inside the callback, right before writing, so that each record starts with
            // no sound counted as written.
            ResetWrittenSounds();
            WriteToStream(file, withData);
        });
    } catch (...) {
        mMapFileName->Assign(*previous);
        RethrowError();
    }
}

// ---------------------------------------------------------------- records

constexpr int kMapVersion = 304;
constexpr int kPanVersion = 191;
constexpr int kLoopFlagsVersion = 162;
constexpr int kMapNameVersion = 191;
constexpr int kMsgNewerData = 20175;
// The smallest entry record: an empty file-name record, a size and 14 fields.
constexpr int64_t kMinEntryBytes = 12 + 4 + 14 * 4;

float ReadPan(TInOut& stream)
{
    const float pan = ReadFileFloat(stream);
    // NaN fails both comparisons and becomes the centre, 0; other values are held to -1 .. 1.
    return pan >= -1.0f ? std::min(pan, 1.0f) : (pan < -1.0f ? -1.0f : 0.0f);
}

void TAudioFileMapEntry::ReadFromStream(TInOut& s, int version)
{
    // The read order here must match WriteToStream field by field. The fields are assigned
    // directly, with the same clamps as the setters, so the owner's voices are not rebound for
    // each one.
    AttachSound(ReadSoundReference(this, s, mMap->GetAnalyseOnLoad(), version));
    mLeftSplit = ClampKey(ReadFileInt(s));
    mRootKey = ClampKey(ReadFileInt(s));
    mTune = ClampTune(ReadFileInt(s));
    mDetune = ClampDetune(ReadFileInt(s));
    mGain = ClampGain(ReadFileInt(s));
    // Older records have no pan, and the entry keeps its default of 0. In the same way records
    // before the loop flags keep looping off and looping in release on.
    if (version >= kPanVersion)
        mPan = ReadPan(s);
    mStart = ReadFileInt(s);
    mEnd = ReadFileInt(s);
    if (version >= kLoopFlagsVersion) {
        mLoopBackward = ReadFileInt(s);
        mLoopOn = ReadFileInt(s);
        mLoopAlternate = ReadFileInt(s);
        mLoopInRelease = ReadFileInt(s);
    }
    mLoopStart = ReadFileInt(s);
    mLoopEnd = ReadFileInt(s);
    mUseAnalysis = ReadFileInt(s);
    mTempo = ReadFileInt(s);
    ComputePitchFactor();
    ComputeLoopSixteenths();
}

void TAudioFileMapEntry::WriteToStream(TInOut& s, int withData)
{
    if (IAudioFileBuf* sound = GetSound()) {
        sound->WriteToStream(s, withData);
    } else {
        // Without a sound, two empty strings and two zeros take the place of the sound's record,
        // so a reader finds the split where it expects it.
        s.WriteString(TStr()).WriteString(TStr()).WriteInt32(0).WriteInt32(0);
    }
    s.WriteInt32(mLeftSplit).WriteInt32(mRootKey).WriteInt32(mTune).WriteInt32(mDetune).WriteInt32(mGain);
    WriteFileFloat(s, mPan);
    s.WriteInt32(mStart).WriteInt32(mEnd);
    s.WriteInt32(mLoopBackward).WriteInt32(mLoopOn).WriteInt32(mLoopAlternate).WriteInt32(mLoopInRelease);
    s.WriteInt32(mLoopStart).WriteInt32(mLoopEnd).WriteInt32(mUseAnalysis).WriteInt32(mTempo);
}

// Reads the entries aside: a record that fails part way leaves the map
// without any of them.
void TAudioFileMap::ReadEntries(TInOut& s, int count, int version)
{
    TList read;
    try {
        for (int i = 0; i < count; ++i) {
            auto* entry = AsEntry(NewAudioFileMapEntry(this));
            if (!entry)
                RaiseError(kMsgMemoryLow);
            read.AddTail(entry);
            // Spreads the entries over 15 to 95 percent: with four entries the second covers 35 to
            // 55. Both ends use the same rounding, so each range starts where the one before
            // ended. A count of 0 never reaches the division.
            entry->ProgressFrom(this, i * 80 / count + 15, (i * 80 + 80) / count + 15);
            entry->ReadFromStream(s, version);
            entry->EndProgress();
        }
    } catch (...) {
        read.DeleteAll();
        RethrowError();
    }
    // Appends to what the map already holds; Load empties the map first.
    mEntries.AppendList(read);
}

void TAudioFileMap::ReadFromStream(TInOut& s)
{
    ResetNotices();
    TOrderMarkedRecord record(s);
    const int version = record.Version();
    if (version > kMapVersion)
        RaiseError(kMsgNewerData);
    // Every map ever written carries its version; zeros are no map.
    if (version < 1)
        RefuseFile();
    const int count = ReadFileCount(s, kMaxMapEntries, kMinEntryBytes);
    ReadFileInt(s); // reserved
    // The two options stay in locals until all entries have been read, so a record that fails part
    // way leaves the map's own values alone.
    const int option1 = ReadFileInt(s);
    const int noStereo = ReadFileInt(s);
    EPtr<IFileName> mapFile(NewFileName());
    if (!mapFile)
        RaiseError(kMsgMemoryLow);
    if (version >= kMapNameVersion)
        mapFile->Read(s);
    SetPercent(15.0f);
    ReadEntries(s, count, version);
    mOption1 = option1;
    mNoStereo = noStereo;
    if (version >= kMapNameVersion)
        mMapFileName->Assign(*mapFile);
    RebuildLookup();
    SetPercent(95.0f);
    // Reading entries raises the flag through ComputePitchFactor and Changed, although the map now
    // matches its record.
    ClearChanged();
}

void TAudioFileMap::WriteToStream(TInOut& s, int withData)
{
    // The zero and the version are what TOrderMarkedRecord takes on reading; the 1 after the count
    // is the reserved value, which the reader drops.
    s.WriteInt32(0).WriteInt32(kMapVersion).WriteInt32(mEntries.Count()).WriteInt32(1);
    s.WriteInt32(mOption1).WriteInt32(mNoStereo);
    mMapFileName->Write(s);
    for (TAudioFileMapEntry* e = First(); e; e = After(e))
        e->WriteToStream(s, withData);
}

// A name of the given stem that no sound in memory has yet.
void MakeUnsharedName(IFileName& name, const char* stem)
{
    name.SetName(MakeStr(stem));
    // Tries the bare stem first, then stem1, stem2 and so on: with "Unnamed" in memory the next
    // name is "Unnamed1".
    for (int n = 1; FindAudioFileBuf(name); ++n)
        name.SetName(FormatStr("%s%d", stem, n));
}

void TAudioFileMap::ReadLegacySample(TInOut& s)
{
    const int rootKey = ReadFileInt(s);
    const float length = ReadFileFloat(s);
    // NaN and negative lengths fail the first comparison. float(INT32_MAX) rounds up to 2^31, so
    // the strict test is what keeps the conversion to int defined.
    if (!(length >= 0.0f && length < float(INT32_MAX)))
        RefuseFile();
    const int frames = int(length);
    if (mOwner && mOwner->IsBackupSound()) {
        const int rate = ReadFileInt(s);
        // The frame count is widened before it is doubled, because two bytes per frame can exceed
        // an int.
        RequireFileBytes(s, int64_t(frames) * 2);
        // The number of bytes that must remain once the samples are read; the handler below skips
        // to exactly that point, however far the reading got.
        const int64_t end = s.Remaining() - int64_t(frames) * 2;
        try {
            EPtr<IFileName> name(NewFileName());
            auto* entry = AsEntry(NewAudioFileMapEntry(this));
            if (!name || !entry)
                RaiseError(kMsgMemoryLow);
            // Holds the entry until the list takes it, so an error in between deletes the entry
            // and releases its sound.
            std::unique_ptr<TAudioFileMapEntry> owned(entry);
            // Every legacy sound is a sound of its own, even when several
            // modules of one file kept one.
            MakeUnsharedName(*name, "Unnamed");
            IAudioFileBuf* sound = NewAudioFileBuf(entry, *name);
            entry->AttachSound(sound);
            EPtr<IAudioBuf> samples(NewAudioBuf(1, 0, 32, 1, rate > 0 ? rate : 44100, frames, kSoundGuardFrames));
            if (!samples)
                RaiseError(kMsgMemoryLow);
            auto* values = reinterpret_cast<float*>(samples->GetSampleAddress(0, 0));
            for (int i = 0; i < frames; ++i) {
                int16_t value = 0;
                s.ReadInt16(&value);
                // Scales 16-bit samples to -1 .. 1: -32768 gives -1.0 and 16384 gives 0.5.
                values[i] = float(value) * 0x1p-15f;
            }
            sound->ReplaceSamples(samples.Release());
            sound->SetState(kSoundFromStream);
            // Called after ReplaceSamples because it also computes the pitch factor, which needs
            // the rate of the new buffer; the one from AttachSound used the old buffer.
            entry->SetRootKey(rootKey);
            mEntries.AddTail(owned.release());
            RebuildLookup();
        } catch (...) {
            // The record is skipped whole, so the stream stays in step.
            SkipFileBytes(s, s.Remaining() - end);
        }
    } else if (length == 0.0f) {
        EPtr<IFileName> name(NewFileName());
        if (!name)
            RaiseError(kMsgMemoryLow);
        // With length 0 the record holds a file path instead of samples, and Load replaces the
        // map's content from it.
        name->SetPath(ReadFileString(s));
        try {
            Load(*name);
        } catch (...) {
            // The error ends in a message, so reading of the enclosing record can go on.
            ShowMessageId(kMsgFatalError);
        }
    }
}

} // namespace

float EngineRateOf(const TSModul* owner)
{
    IEngineSide* side = owner ? EngineSideOf(owner) : nullptr;
    const float rate = side ? side->GetSampleRate() : kDefaultEngineRate;
    // Zero, negative and NaN rates fall back to 44100, so ComputePitchFactor can divide by the
    // result.
    return rate > 0.0f ? rate : kDefaultEngineRate;
}

IAudioFileMap* NewAudioFileMap(TSModul* owner, int analyseOnLoad)
{
    return NewObject<TAudioFileMap>(owner, analyseOnLoad);
}

IAudioFileMapEntry* NewAudioFileMapEntry(IAudioFileMap* map) { return NewObject<TAudioFileMapEntry>(map); }

} // namespace qv
