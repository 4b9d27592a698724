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
// A voice sounds while anything keeps it, and one rule says what does
// (IsKept): the key that started it (until its release), the sustain pedal
// (while it is down) or the hold pedal (down, having caught the voice's note
// sounding when it went down). Every key-up and pedal-up asks that rule, so
// whichever lets go last releases the voice, and a voice reused for a new
// note keeps what holds that note, not what held the old one. Keys and
// pedals belong to a player, an origin's channel (TMidiOrigin): a pedal keeps
// the voices of its own player's keys only, so the MIDI file player letting
// go of its keys and pedals ends none of the musician's notes. A key is known
// by its player and number as played, and remembers the note it started: its
// release finds its own voices whatever the note shift or receive channel
// became meanwhile, and two keys shifted onto one note stay two notes. A
// reset lets go of the voices and forgets the keys and what the hold pedal
// caught, but not where the pedals are: they are still down under the
// player's feet.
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
int PlayerOf(int channel, TMidiOrigin origin) { return int(origin) * 16 + channel; }
int KeyId(int player, int key) { return player * 128 + key; }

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
        mVoicePlayer[v] = 0;
        mVoiceKey[v] = kKeyUp;
    }
    for (auto& notes : mKeyNote)
        std::fill(std::begin(notes), std::end(notes), kNoNote);
    for (TPedals& pedals : mPedals)
        pedals.caught.reset();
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

void TInstr::NoteOn(int channel, int key, int velocity, TMidiOrigin origin)
{
    ApplyPendingReset();
    const int player = PlayerOf(channel, origin);
    const int note = ShiftedNote(key);
    mKeyNote[player][key] = int8_t(note);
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
        mVoicePlayer[v] = player;
        mVoiceKey[v] = KeyId(player, key);
        anchor = v;
    }
}

void TInstr::NoteOff(int channel, int key, int velocity, TMidiOrigin origin)
{
    ApplyPendingReset();
    const int player = PlayerOf(channel, origin);
    // A key this instrument never heard go down (or forgot in a reset) still
    // tells Sel. Gate its note as the shift makes it now.
    const int started = mKeyNote[player][key];
    const int note = started == kNoNote ? ShiftedNote(key) : started;
    mKeyNote[player][key] = kNoNote;
    for (int v = 0; v < mRingVoices; ++v) {
        if (mVoiceKey[v] != KeyId(player, key))
            continue;
        mVoiceKey[v] = kKeyUp;
        ReleaseUnlessKept(v, velocity);
    }
    NoteOffSelGate(note);
}

bool TInstr::HoldsKey(int channel, int key, TMidiOrigin origin) const
{
    return mKeyNote[PlayerOf(channel, origin)][key] != kNoNote;
}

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

// ---------------------------------------------------------------- pedals

void TInstr::SustainOn(int channel, TMidiOrigin origin)
{
    ApplyPendingReset();
    mPedals[size_t(PlayerOf(channel, origin))].sustain = true;
}

void TInstr::SustainOff(int channel, TMidiOrigin origin)
{
    ApplyPendingReset();
    SustainUp(PlayerOf(channel, origin));
}

// A second press while the pedal is down (a continuous pedal, a repeated
// value) is no new press: what it caught stays what it caught.
void TInstr::HoldOn(int channel, TMidiOrigin origin)
{
    ApplyPendingReset();
    const int player = PlayerOf(channel, origin);
    TPedals& pedals = mPedals[size_t(player)];
    if (pedals.hold)
        return;
    pedals.hold = true;
    for (int v = 0; v < mRingVoices; ++v)
        if (mVoicePlayer[v] == player && !IsFree(mVoiceNote[v]))
            pedals.caught.set(size_t(mVoiceNote[v]));
}

void TInstr::HoldOff(int channel, TMidiOrigin origin)
{
    ApplyPendingReset();
    HoldUp(PlayerOf(channel, origin));
}

void TInstr::LetGoOfPedalsBut(int channel)
{
    for (int player = 0; player < kPlayers; ++player) {
        if (player % 16 == channel)
            continue;
        const TPedals& pedals = mPedals[size_t(player)];
        if (pedals.sustain || pedals.hold) {
            ApplyPendingReset();
            SustainUp(player);
            HoldUp(player);
        }
    }
}

void TInstr::SustainUp(int player)
{
    TPedals& pedals = mPedals[size_t(player)];
    if (!pedals.sustain)
        return;
    pedals.sustain = false;
    for (int v = 0; v < mRingVoices; ++v)
        if (mVoicePlayer[v] == player)
            ReleaseUnlessKept(v, 0);
}

void TInstr::HoldUp(int player)
{
    TPedals& pedals = mPedals[size_t(player)];
    if (!pedals.hold)
        return;
    pedals.hold = false;
    pedals.caught.reset();
    for (int v = 0; v < mRingVoices; ++v)
        if (mVoicePlayer[v] == player)
            ReleaseUnlessKept(v, 0);
}

bool TInstr::IsKept(int voice) const
{
    const TPedals& pedals = mPedals[size_t(mVoicePlayer[voice])];
    const int note = mVoiceNote[voice];
    return mVoiceKey[voice] != kKeyUp || pedals.sustain || (pedals.hold && pedals.caught.test(size_t(note)));
}

void TInstr::ReleaseUnlessKept(int voice, int velocity)
{
    if (!IsFree(mVoiceNote[voice]) && !IsKept(voice))
        ReleaseVoice(voice, velocity);
}

void TInstr::SetSustainControl(int controller) { RunOnOwner(TInstrChange::kSustainControl, controller, 0); }
void TInstr::SetHoldControl(int controller) { RunOnOwner(TInstrChange::kHoldControl, controller, 0); }

// The old controller's release no longer reaches the pedal: what it holds
// goes now, on every channel and for every origin.
void TInstr::SetPedalControlHere(std::atomic<int>& setting, int controller, void (TInstr::*up)(int player))
{
    if (setting.exchange(controller, std::memory_order_relaxed) == controller)
        return;
    ApplyPendingReset();
    for (int player = 0; player < kPlayers; ++player)
        (this->*up)(player);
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
