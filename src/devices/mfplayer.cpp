/*
 * Plays a standard MIDI file into the ensemble, in step with a song position counted in clocks, 24
 * to the quarter. Loading parses the file aside and installs it whole; PlayDue then sends the
 * events of the next due time and answers the position of the one after. Song times are in ticks,
 * and mClocksPerTick converts them. mLoaded and mBusy keep a song from being replaced while a pass
 * reads it. Keys and pedals sent down are remembered, so that the file's end, a loop, a stop or a
 * jump can let them go.
 */
#include "devices/mfplayer.h"

#include "base/file.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/ownerwait.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"

#include <limits>

namespace qv {
namespace {

// Stands for "no event left" in ComputeNextEventTime and caps the results in Locate.
constexpr int kNever = 999999999;
constexpr int kClocksPerQuarter = 24;
// A standard MIDI file plays at 120 BPM until its first tempo change.
constexpr float kFileDefaultBpm = 120.0f;
constexpr int kFirstPedal = 64;
constexpr int kPedals = 6;
constexpr int kNoteOffKind = 0;
constexpr int kControlChangeKind = 3;

// Drops the top bit and the channel: status 0x80 gives 0, 0x93 gives 1, 0xB0 gives 3.
int KindOf(const TMidiFileEvent& e) { return (e.status >> 4) & 7; }
bool IsNoteOn(const TMidiFileEvent& e) { return KindOf(e) == 1 && e.data2 > 0; }
// True of every note-on as well, so IsNoteOn has to be asked first, as TrackHeld does; what is
// left of kind 1 has velocity 0 and means a release.
bool IsNoteOff(const TMidiFileEvent& e) { return KindOf(e) == 0 || KindOf(e) == 1; }
bool IsPedal(const TMidiFileEvent& e)
{
    return KindOf(e) == kControlChangeKind && e.data1 >= kFirstPedal && e.data1 < kFirstPedal + kPedals;
}

void ShowNotMidi(IFileName& name)
{
    TMessage message(MakeStr("$1 is not a standard MIDI file!"));
    message.SetArg(1, name.GetPath());
    ShowMessage(message, kBoxOk);
}

void ShowDamaged(IFileName& name, const std::string& problem)
{
    TMessage message(MakeStr("$1 is a damaged MIDI file: $2."));
    message.SetArg(1, name.GetPath());
    message.SetArg(2, MakeStr(problem.c_str()));
    ShowMessage(message, kBoxOk);
}

// The whole file, or false after the file's own message (or ours when it is
// too large to be a MIDI file).
bool ReadWholeFile(IFileName& name, std::vector<uint8_t>& bytes)
{
    try {
        EPtr<IFile> file(NewFile());
        if (!file)
            return false;
        file->OpenRead(&name, 0);
        const int64_t size = file->Remaining();
        // Tested before the buffer is sized and before the size is narrowed to int. An empty file
        // passes, and ReadMidiFile judges it.
        if (size > TMFPlayer::kMaxFileBytes) {
            ShowNotMidi(name);
            return false;
        }
        bytes.resize(size_t(size));
        if (size > 0 && file->ReadBytes(bytes.data(), int(size)) != int(size)) {
            ShowNotMidi(name);
            return false;
        }
        file->Close();
        return true;
    } catch (const std::bad_alloc&) {
        ShowMessageId(20001);
    } catch (...) {
        ShowCaughtError();
    }
    return false;
}

} // namespace

// Marks a pass over the song for as long as it lives. It is a flag, not a count: a nested one
// would clear it too early, so the methods that hold one do not call each other.
class TMFPlayer::TBusy {
public:
    explicit TBusy(std::atomic<int>& busy) : mBusy(busy) { mBusy.store(1); }
    ~TBusy() { mBusy.store(0); }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    std::atomic<int>& mBusy;
};

TMFPlayer::TMFPlayer(TEnsemble& ensemble) : mEnsemble(ensemble) {}

TMFPlayer::~TMFPlayer() = default;

IMFPlayer* NewMFPlayer(TEnsemble& ensemble) { return NewObject<TMFPlayer>(ensemble); }

// ---------------------------------------------------------------- loading

int TMFPlayer::LoadMidiFile(IFileName* name)
{
    // The old song goes first, so a load that fails leaves the player empty.
    Unload();
    if (!name)
        return 0;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(*name, bytes))
        return 0;
    TMidiFileSong song;
    TMidiFileResult result;
    std::string problem;
    try {
        result = ReadMidiFile(bytes.data(), bytes.size(), song, problem);
    } catch (const std::bad_alloc&) {
        ShowMessageId(20001);
        return 0;
    }
    if (result == TMidiFileResult::NotMidi)
        ShowNotMidi(*name);
    else if (result == TMidiFileResult::Damaged)
        ShowDamaged(*name, problem);
    if (result != TMidiFileResult::Ok)
        return 0;
    Install(std::move(song));
    return 1;
}

void TMFPlayer::Unload()
{
    // Cleared before the wait, so that once mBusy falls no new pass takes up the song. The other
    // order would let one begin between the wait and the clearing.
    mLoaded.store(0);
    // The audio thread's pass over the song never waits.
    AwaitOwnerStep([this] { return mBusy.load() == 0; });
    mSong = TMidiFileSong{};
    mTempoIndex = 0;
    mCurrentTime = 0;
}

void TMFPlayer::Install(TMidiFileSong&& song)
{
    Unload();
    mSong = std::move(song);
    SetDivision(mSong.division);
    RewindCursors();
    mNextPosition.store(0.0f, std::memory_order_relaxed);
    // Set last: the song, its cursors and the first position must be complete before a pass can
    // see them.
    mLoaded.store(1);
}

void TMFPlayer::SetDivision(int ticksPerQuarter)
{
    // With 96 ticks to the quarter a tick is 24 / 96 = 0.25 clocks. A division of 0 or less keeps
    // the previous factor.
    if (ticksPerQuarter > 0)
        mClocksPerTick = float(kClocksPerQuarter) / float(ticksPerQuarter);
}

void TMFPlayer::Stop()
{
    mPlaying.store(0);
    // The notes are only asked to end here; ServiceRequests does it. With no driver processing, it
    // is called directly below.
    mNotesOffRequest.store(1);
    IAudioPort* port = mEnsemble.GetAudioDriver();
    if (!port || !port->IsProcessing())
        ServiceRequests();
}

void TMFPlayer::ServiceRequests()
{
    // The exchange takes the request, so it is served once however often Stop was called.
    if (mNotesOffRequest.exchange(0))
        Rewind();
}

// ---------------------------------------------------------------- playing

void TMFPlayer::ComputeNextEventTime()
{
    if (!IsActive())
        return;
    int next = kNever;
    if (mTempoIndex < int(mSong.tempos.size()))
        next = mSong.tempos[size_t(mTempoIndex)].time;
    for (const TMidiFileTrack& track : mSong.tracks)
        if (track.current <= track.last)
            next = std::min(next, mSong.events[size_t(track.current)].time);
    // A file without length has nothing to repeat; one that does not loop
    // still has its end to reach while it holds a key or a pedal.
    const bool loop = GetLoop() && mSong.length > 0;
    if (loop || (HoldsAnything() && mCurrentTime < mSong.length))
        next = std::min(next, mSong.length);
    // From here mCurrentTime is the time of the next event, not of the present; the passes find
    // their events by comparing with it.
    mCurrentTime = next;
    if (next == kNever) {
        mNextPosition.store(std::numeric_limits<float>::infinity(), std::memory_order_relaxed);
        return;
    }
    // The passes already played are added. With a length of 384 ticks, 2 passes done, the next
    // event at 96 and 0.25 clocks per tick, the position is (96 + 768) * 0.25 = 216.
    const double ticks = loop ? double(next) + double(mSong.length) * mLoopCount : double(next);
    mNextPosition.store(float(ticks * mClocksPerTick), std::memory_order_relaxed);
}

void TMFPlayer::PlayDueEvents()
{
    const TBusy busy(mBusy);
    if (!IsActive())
        return;
    // The loop's end: the held notes end here, and the next pass starts.
    if (GetLoop() && mSong.length > 0 && mCurrentTime >= mSong.length) {
        ++mLoopCount;
        // Before the events at time 0, so that a note which starts the new pass is not cut off by
        // the old pass's release. The tempo comes after the rewind, because it depends on
        // mTempoIndex.
        AllNotesOff();
        RewindCursors();
        TakeTempoInForce();
    }
    PlayTempoChanges();
    for (TMidiFileTrack& track : mSong.tracks)
        PlayTrackEvents(track);
    // The file's end lets go of what it still holds.
    if (!GetLoop() && mCurrentTime >= mSong.length)
        AllNotesOff();
    ComputeNextEventTime();
}

void TMFPlayer::PlayTempoChanges()
{
    // Equality is enough: the current time is the earliest one left, or Locate has moved the
    // cursors past all that lies before it.
    while (mTempoIndex < int(mSong.tempos.size()) && mSong.tempos[size_t(mTempoIndex)].time == mCurrentTime) {
        if (!GetIgnoreTempo())
            SetEngineTempo(mSong.tempos[size_t(mTempoIndex)].bpm);
        ++mTempoIndex;
    }
}

void TMFPlayer::PlayTrackEvents(TMidiFileTrack& track)
{
    while (track.current <= track.last && mSong.events[size_t(track.current)].time == mCurrentTime) {
        const TMidiFileEvent& e = mSong.events[size_t(track.current)];
        mEnsemble.DispatchMidi(KindOf(e), e.status & 0x0F, e.data1, e.data2, TMidiOrigin::kFile);
        TrackHeld(e);
        ++track.current;
    }
}

// Status 0x94 with key 60 sets that key on channel 4, and velocity 0 clears it. A pedal counts as
// down from value 64.
void TMFPlayer::TrackHeld(const TMidiFileEvent& e)
{
    const size_t channel = e.status & 0x0F;
    if (IsNoteOn(e))
        mKeysDown[channel].set(e.data1);
    else if (IsNoteOff(e))
        mKeysDown[channel].reset(e.data1);
    else if (IsPedal(e))
        mPedalsDown[channel].set(size_t(e.data1 - kFirstPedal), e.data2 > 63);
}

bool TMFPlayer::HoldsAnything() const
{
    for (size_t channel = 0; channel < mKeysDown.size(); ++channel)
        if (mKeysDown[channel].any() || mPedalsDown[channel].any())
            return true;
    return false;
}

void TMFPlayer::AllNotesOff()
{
    for (int channel = 0; channel < 16; ++channel) {
        std::bitset<128>& keys = mKeysDown[size_t(channel)];
        // The any() test ends the scan as soon as the last held key is released.
        for (int key = 0; keys.any() && key < 128; ++key)
            if (keys.test(size_t(key))) {
                mEnsemble.DispatchMidi(kNoteOffKind, channel, key, 0, TMidiOrigin::kFile);
                keys.reset(size_t(key));
            }
        std::bitset<kPedals>& pedals = mPedalsDown[size_t(channel)];
        for (int pedal = 0; pedals.any() && pedal < kPedals; ++pedal)
            if (pedals.test(size_t(pedal))) {
                mEnsemble.DispatchMidi(kControlChangeKind, channel, kFirstPedal + pedal, 0, TMidiOrigin::kFile);
                pedals.reset(size_t(pedal));
            }
    }
}

void TMFPlayer::RewindCursors()
{
    mCurrentTime = 0;
    mTempoIndex = 0;
    for (TMidiFileTrack& track : mSong.tracks)
        track.current = track.first;
}

void TMFPlayer::Rewind()
{
    const TBusy busy(mBusy);
    // Done even without a song: Unload leaves the held keys and pedals recorded, so those of a
    // file already gone are still let go.
    AllNotesOff();
    if (IsLoaded())
        RewindCursors();
}

void TMFPlayer::Reset()
{
    const TBusy busy(mBusy);
    if (IsLoaded())
        RewindCursors();
    AllNotesOff();
}

void TMFPlayer::Locate(int clocks)
{
    const TBusy busy(mBusy);
    if (!IsLoaded())
        return;
    // Widened to 64 bits before multiplying. At 96 ticks to the quarter, 48 clocks are 48 * 96 /
    // 24 = 192 ticks; with a looping song of 150 ticks that is loop count 1 and time 42. Negative
    // clocks count as 0.
    int64_t t = std::max<int64_t>(0, int64_t(clocks) * mSong.division / kClocksPerQuarter);
    mLoopCount = mSong.length > 0 ? int(std::min<int64_t>(t / mSong.length, kNever)) : 0;
    if (GetLoop() && mSong.length > 0)
        t %= mSong.length;
    mCurrentTime = int(std::min<int64_t>(t, kNever));
    for (TMidiFileTrack& track : mSong.tracks) {
        track.current = track.first;
        // Strictly before: events exactly at the new time stay ahead of the cursor and are still
        // played.
        while (track.current <= track.last && mSong.events[size_t(track.current)].time < mCurrentTime)
            ++track.current;
    }
    mTempoIndex = 0;
    while (mTempoIndex < int(mSong.tempos.size()) && mSong.tempos[size_t(mTempoIndex)].time < mCurrentTime)
        ++mTempoIndex;
    TakeTempoInForce();
    // Makes the new position itself due, so the next pass plays what lies there and works out the
    // true next time.
    mNextPosition.store(float(clocks), std::memory_order_relaxed);
}

void TMFPlayer::SongPositionSet(int clocks)
{
    Reset();
    Locate(clocks);
}

float TMFPlayer::PlayDue(float songPosition, int)
{
    // One call plays one event time. If the answer is still not beyond songPosition, more is due,
    // and another call plays it.
    if (IsActive() && NextEventPosition() <= songPosition)
        PlayDueEvents();
    return IsActive() ? NextEventPosition() : std::numeric_limits<float>::infinity();
}

// The tempo of the last change before the current time; one at the current
// time follows with that time's events.
void TMFPlayer::TakeTempoInForce()
{
    if (!GetIgnoreTempo())
        SetEngineTempo(mTempoIndex > 0 ? mSong.tempos[size_t(mTempoIndex - 1)].bpm : kFileDefaultBpm);
}

void TMFPlayer::SetEngineTempo(float bpm)
{
    if (IAudioPort* port = mEnsemble.GetAudioDriver())
        port->Transport().SetTempo(bpm);
}

} // namespace qv
