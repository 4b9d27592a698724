// Notes and voice allocation. Everything here runs on the thread that
// delivers MIDI; it never allocates or locks, and allocation under Oldest and
// Newest is a constant-time ring operation (stealing, Reassign and Nearest
// scan at most 64 voices).
//
// The voices in use form a ring through mVoiceNext / mVoicePrev. From
// mFreeHead to mFreeTail it passes the free voices, oldest freed first; going
// on from mFreeTail it passes the sounding voices from the oldest to the
// newest and comes back to mFreeHead. With no voice free, mFreeTail is -1 and
// mFreeHead is the oldest sounding voice. A voice's note is -300 when it was
// never used since the last reset and -n - 300 once note n was released, so a
// note below -299 marks a free voice. A wire hint on the UI thread walks the
// ring from mFreeHead through mVoicePrev and reads the notes meanwhile: those
// words are whole words written only here (relaxed atomics, which cost what
// plain moves do), so a hint may mix two notes but every word names a voice.
//
// A voice sounds while anything holds it: the key that started it (until its
// release), the sustain pedal (down when that key went up) or the hold pedal
// (down while the voice sounded). Whichever lets go last releases it, so a
// pedal going up never ends a voice whose key is still down. A key is known
// by its channel and number as played, and remembers the note it started:
// its release finds its own voices whatever the note shift or receive channel
// became meanwhile, and two keys shifted onto one note stay two notes. A
// reset lets go of the voices and forgets the keys, but not where the sustain
// pedal is: it is still down under the player's foot.
#include "model/catalogue/catalogue.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"

#include <algorithm>
#include <climits>

namespace qv {
namespace {

constexpr int kNeverUsed = -300;
constexpr int kFarAway = 10000000;
// The key of a voice once its key went up (or it never had one).
constexpr int kKeyUp = -1;
constexpr int8_t kNoNote = -1;
// Added to the distance of a sounding voice: any free voice is nearer.
constexpr int kSoundingPenalty = 100000;

bool IsFree(int note) { return note < -299; }
int Released(int note) { return -note - 300; }
int KeyId(int channel, int key) { return channel * 128 + key; }

// The routine of the panel controls played by MIDI: they hear the key as played, not per voice.
TMidiSourceFkt ControlRoutine() { return InstrEngine().SourceRoutine(SourceNo::SwitchStyle); }

} // namespace

// ---------------------------------------------------------------- resets

void TInstr::RequestVoiceReset(int voices)
{
    if (!mpEnsemble || mpEnsemble->IsAudioStopped()) {
        // Nobody else delivers MIDI now: reset at once.
        mPendingReset.store(-1, std::memory_order_relaxed);
        ResetVoicesReleasing(voices);
        return;
    }
    mPendingReset.store(voices, std::memory_order_release);
}

void TInstr::ApplyPendingReset()
{
    if (mPendingReset.load(std::memory_order_relaxed) < 0)
        return;
    const int voices = mPendingReset.exchange(-1, std::memory_order_acquire);
    if (voices > 0)
        ResetVoicesReleasing(voices);
}

// The ring forgets its notes, so a note-off after the change finds no voice:
// those still sounding are let go first, with their envelopes' release, on
// the voices the engine blocks keep (the others go with the blocks).
void TInstr::ResetVoicesReleasing(int voices)
{
    for (int v = 0; v < std::min(mRingVoices, voices); ++v)
        if (!IsFree(mVoiceNote[v]))
            StopVoice(v, 0);
    ResetVoices(voices, false);
}

void TInstr::AllNotesOff(bool release)
{
    ApplyPendingReset();
    ResetVoices(mRingVoices, release);
}

void TInstr::ResetVoices(int voices, bool release)
{
    if (release) {
        for (int v = 0; v < mRingVoices; ++v)
            StopVoice(v, 0);
        ReleaseNoteControls();
    }
    for (int v = 0; v < kMaxVoices; ++v) {
        mVoiceNote[v] = kNeverUsed;
        mVoiceRank[v] = 0;
        mVoiceSustained[v] = 0;
        mVoiceHeld[v] = 0;
        mVoiceKey[v] = kKeyUp;
    }
    for (auto& notes : mKeyNote)
        std::fill(std::begin(notes), std::end(notes), kNoNote);
    // Every word a wire hint may read meanwhile names a voice of the ring.
    for (int v = 0; v < voices; ++v) {
        mVoiceNext[v] = v + 1 < voices ? v + 1 : 0;
        mVoicePrev[v] = v > 0 ? v - 1 : voices - 1;
    }
    mFreeHead = 0;
    mFreeTail = voices - 1;
    mRingVoices = voices;
}

// ---------------------------------------------------------------- notes

void TInstr::NoteOn(int channel, int key, int velocity)
{
    ApplyPendingReset();
    const int note = ShiftedNote(key);
    mKeyNote[channel][key] = int8_t(note);
    int anchor = mFreeHead;
    mLastNoteVoice.store(anchor, std::memory_order_relaxed);
    const int unison = GetUnison();
    for (int copy = 0; copy < unison; ++copy) {
        const int v = AllocateVoice(copy, anchor, note);
        if (v < 0)
            break;
        // A stolen voice hears no note-off: its routines simply start again.
        mVoiceNote[v] = note;
        mVoiceRank[v] = copy == 0 ? 0 : unison - copy;
        StartVoice(v, velocity);
        mVoiceSustained[v] = 0;
        mVoiceHeld[v] = 0;
        mVoiceKey[v] = KeyId(channel, key);
        anchor = v;
    }
}

void TInstr::NoteOff(int channel, int key, int velocity)
{
    ApplyPendingReset();
    // A key this instrument never heard go down (or forgot in a reset) still
    // tells Sel. Gate its note as the shift makes it now.
    const int started = mKeyNote[channel][key];
    const int note = started == kNoNote ? ShiftedNote(key) : started;
    mKeyNote[channel][key] = kNoNote;
    for (int v = 0; v < mRingVoices; ++v) {
        if (mVoiceKey[v] != KeyId(channel, key))
            continue;
        mVoiceKey[v] = kKeyUp;
        mVoiceSustained[v] = mSustainDown;
        ReleaseWhenLetGo(v, velocity);
    }
    NoteOffSelGate(note);
}

bool TInstr::HoldsKey(int channel, int key) const { return mKeyNote[channel][key] != kNoNote; }

int TInstr::ShiftedNote(int key) const { return std::clamp(key + GetNoteShift(), 0, 127); }

// The Poly AT source hears the pressure on every voice of the note; the
// other sources (Sel. Poly AT among them) hear it once.
void TInstr::PolyAftertouch(int note, int pressure)
{
    ApplyPendingReset();
    const TMidiSourceFkt control = ControlRoutine();
    const TSourceList& l = mLists[kPolyATList];
    for (int k = 0; k < l.count; ++k) {
        TMem* block = l.blocks[k];
        const TMidiSourceFkt routine = l.routines[k];
        if (!routine || routine == control)
            continue;
        if (!block->mpMod || !block->mpMod->IsType(types::kPolyAftertouch)) {
            routine(block, note, pressure, 0, 0);
            continue;
        }
        for (int v = 0; v < mRingVoices; ++v)
            if (mVoiceNote[v] == note || mVoiceNote[v] == Released(note))
                routine(block, note, pressure, v, mVoiceRank[v]);
    }
}

void TInstr::PlayControls(TListId list, int key, int value)
{
    const TMidiSourceFkt control = ControlRoutine();
    const TSourceList& l = mLists[list];
    for (int k = 0; k < l.count; ++k)
        if (control && l.routines[k] == control)
            control(l.blocks[k], key, value, 0, 0);
}

// A control held by a note is let go as that note's note-off would.
void TInstr::ReleaseNoteControls()
{
    const TMidiSourceFkt control = ControlRoutine();
    const TSourceList& l = mLists[kNoteOffList];
    for (int k = 0; k < l.count; ++k)
        if (control && l.routines[k] == control)
            control(l.blocks[k], l.blocks[k]->mMidiNumber, 0, 0, 0);
}

void TInstr::SustainOn()
{
    ApplyPendingReset();
    mSustainDown = 1;
}

void TInstr::SustainOff()
{
    ApplyPendingReset();
    mSustainDown = 0;
    for (int v = 0; v < mRingVoices; ++v) {
        if (!mVoiceSustained[v])
            continue;
        mVoiceSustained[v] = 0;
        ReleaseWhenLetGo(v, 0);
    }
}

void TInstr::HoldOn()
{
    ApplyPendingReset();
    for (int v = 0; v < mRingVoices; ++v)
        if (!IsFree(mVoiceNote[v]))
            mVoiceHeld[v] = 1;
}

void TInstr::HoldOff()
{
    ApplyPendingReset();
    for (int v = 0; v < mRingVoices; ++v) {
        if (!mVoiceHeld[v])
            continue;
        mVoiceHeld[v] = 0;
        ReleaseWhenLetGo(v, 0);
    }
}

void TInstr::ReleaseWhenLetGo(int voice, int velocity)
{
    if (mVoiceKey[voice] == kKeyUp && !mVoiceSustained[voice] && !mVoiceHeld[voice])
        ReleaseVoice(voice, velocity);
}

// ---------------------------------------------------------------- choosing a voice

int TInstr::AllocateVoice(int copy, int anchor, int note)
{
    int v = -1;
    const int assign = GetVoiceAssign();
    if (assign & 1) {
        for (int w = 0; w < mRingVoices && v < 0; ++w)
            if ((mVoiceNote[w] == note || mVoiceNote[w] == Released(note)) && mVoiceRank[w] == copy)
                v = w;
    }
    // A voice retriggered while it sounds is not in the free part: the free head stays, so the
    // oldest voice is still the one stolen next.
    const bool retriggered = v >= 0 && !IsFree(mVoiceNote[v]);
    if (v < 0) {
        if (!HasFreeVoice())
            v = StealVoice(copy, anchor);
        else if (assign & 2)
            v = mFreeTail;
        else if (assign & 4)
            v = NearestVoice(note, anchor);
        else
            v = mFreeHead;
        if (v < 0)
            return -1;
    }
    if (!retriggered)
        LeaveFreePart(v);
    MoveVoiceBefore(anchor, v);
    return v;
}

// The sounding voice with the highest unison rank, the oldest among equals;
// -1 when a copy beyond the minimum unison would take a lower-ranked voice.
int TInstr::StealVoice(int copy, int anchor)
{
    int best = -1;
    int bestRank = INT_MIN;
    int w = mVoicePrev[anchor];
    for (int steps = 0; steps < mRingVoices; ++steps) {
        if (mVoiceRank[w] >= bestRank) {
            best = w;
            bestRank = mVoiceRank[w];
        }
        if (w == mFreeHead)
            break;
        w = mVoicePrev[w];
    }
    if (copy >= GetMinUnison() && bestRank < copy)
        return -1;
    return best;
}

int TInstr::NearestVoice(int note, int anchor) const
{
    int best = kFarAway;
    int chosen = anchor;
    for (int w = 0; w < mRingVoices; ++w) {
        const int last = mVoiceNote[w];
        const int d = IsFree(last) ? (note - Released(last)) * (note - Released(last))
                                   : (note - last) * (note - last) + kSoundingPenalty;
        if (d < best) {
            best = d;
            chosen = w;
        }
    }
    return chosen;
}

// A chosen voice stops being free (or, with none free, stops being the
// oldest); the ring move that follows puts it among the sounding voices.
void TInstr::LeaveFreePart(int voice)
{
    if (!HasFreeVoice()) {
        if (voice == mFreeHead)
            mFreeHead = mVoiceNext[voice];
        return;
    }
    if (!IsFree(mVoiceNote[voice]))
        return;
    if (voice == mFreeHead && voice == mFreeTail) {
        mFreeHead = mVoiceNext[voice];
        mFreeTail = -1;
    } else if (voice == mFreeHead) {
        mFreeHead = mVoiceNext[voice];
    } else if (voice == mFreeTail) {
        mFreeTail = mVoicePrev[voice];
    }
}

// ---------------------------------------------------------------- releasing

void TInstr::FreeVoice(int voice)
{
    if (!HasFreeVoice()) {
        MoveVoiceBefore(mFreeHead, voice);
        mFreeHead = voice;
    } else {
        MoveVoiceAfter(mFreeTail, voice);
    }
    mFreeTail = voice;
}

void TInstr::ReleaseVoice(int voice, int velocity)
{
    StopVoice(voice, velocity);
    FreeVoice(voice);
    mVoiceNote[voice] = Released(mVoiceNote[voice]);
}

// ---------------------------------------------------------------- source lists

void TInstr::StartVoice(int voice, int velocity) { CallNoteList(kNoteOnList, voice, velocity); }
void TInstr::StopVoice(int voice, int velocity) { CallNoteList(kNoteOffList, voice, velocity); }

void TInstr::CallNoteList(TListId list, int voice, int velocity)
{
    const TMidiSourceFkt control = ControlRoutine();
    const TSourceList& l = mLists[list];
    for (int k = 0; k < l.count; ++k)
        if (l.routines[k] && l.routines[k] != control)
            l.routines[k](l.blocks[k], mVoiceNote[voice], velocity, voice, mVoiceRank[voice]);
}

// The Sel. Gate source hears every released note once, whatever voice played it.
void TInstr::NoteOffSelGate(int note)
{
    const TMidiSourceFkt selGate = InstrEngine().SourceRoutine(types::kSelGate.number);
    if (!selGate)
        return;
    const TSourceList& l = mLists[kNoteOffList];
    for (int k = 0; k < l.count; ++k)
        if (l.routines[k] == selGate)
            selGate(l.blocks[k], note, 0, 0, 0);
}

// ---------------------------------------------------------------- ring moves

void TInstr::MoveVoiceAfter(int anchor, int voice)
{
    if (anchor == voice)
        return;
    mVoiceNext[mVoicePrev[voice]] = mVoiceNext[voice];
    mVoicePrev[mVoiceNext[voice]] = mVoicePrev[voice];
    const int next = mVoiceNext[anchor];
    mVoiceNext[anchor] = voice;
    mVoicePrev[voice] = anchor;
    mVoiceNext[voice] = next;
    mVoicePrev[next] = voice;
}

void TInstr::MoveVoiceBefore(int anchor, int voice)
{
    if (anchor == voice)
        return;
    MoveVoiceAfter(mVoicePrev[anchor], voice);
}

} // namespace qv
