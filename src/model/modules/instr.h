// Instruments: what the modules of one instrument share.
//
// Every instrument module, and the top node of the ensemble, owns one TInstr.
// It keeps the voice count and unison settings that size the engine blocks of
// its modules, the MIDI channels, note range, note shift and pedal
// controllers through which the ensemble's MIDI dispatch reaches it, the
// tuning, the panel colours and the 128 snapshots of its panel values.
//
// MIDI reaches the modules through source lists. When a MIDI source module
// (Gate, Note Pitch, Controller ...) or a panel control played by MIDI becomes
// active in a rebuild, its engine block is registered here (RegisterSourceModule)
// in the lists of the messages it reacts to; the note-on, note-off, poly
// aftertouch and controller lists keep a routine beside each block. The
// routines are the engine's (the MIDI sources compute their values and push
// them into the connected handlers); the engine installs them at start-up
// (SetInstrEngine), since the engine sits above this library. A note runs
// through the voice ring (notes.cpp): the instrument picks voices, remembers
// which note each plays and which key started it, honours the pedals and
// calls the note lists voice by voice. Note handling runs on the thread that
// delivers MIDI (the audio thread while processing runs), never on two
// threads at once, and it never allocates or locks. Registration runs on the
// UI thread; lists and voice ring are fixed arrays that never move, so a
// registration during a rebuild never pulls memory from under a note.
//
// The settings a note or the MIDI dispatch reads are single words, each
// with one writer while blocks may run. The voice count, receive channel,
// voice assignment, MIDI routing, panel-to-MIDI and SysEx mode are the UI
// thread's, set in place. The note range, note shift, send channel and tune
// are set by events too (Note Range, Midi Channel, Tuning Info), so they are
// the engine owner's: the UI thread posts its changes, as it does the unison
// settings, and a new tune reaches the nested instruments there. So are the
// pedal controllers, whose change lets go of what the old pedal held. The
// audio thread never reads the module tree, the instrument's module or the
// setting sources' lists; what an event changes there (the receive channel,
// which moves the instrument between the dispatch's channel lists, and the
// values the setting sources send) it leaves to the UI thread (ShowNotice). The voice the last note took is written by the thread that
// delivers MIDI and read by the UI.
//
// What the notes and the panel's values read belongs to the thread that owns
// the engine (the ensemble's panel queue): the unison settings, the values
// stored per snapshot slot (positions in the control blocks, unison settings
// here), the edit buffer and the modified, compare and recall-count state.
// The UI thread changes them by posting the change (a voices or unison edit,
// a snapshot recall, store or Compare), and the owner makes it at its next
// block start, or at once while no block can run. A recall or store the UI
// thread asks for walks the nested instruments of the module tree there and
// posts each one's share; one that MIDI or a Snap Shot module asks for is
// made whole on the audio thread, which walks the nested instruments the
// last rebuild installed instead of the tree, and hands what the UI shows
// back to the UI thread (ShowNotice), naming the module that asked for a
// recall by MIDI only by its instrument. Which snapshots are stored, the
// current numbers, the count of recalls and the mapping for recalls by a
// parent instrument are the snapshot index's (snapshotindex.h): the owner
// changes them in the step that recalls or stores the values, so a store
// the UI thread asks for and one MIDI makes meanwhile never leave them half
// of each; the UI thread posts its changes of them and reads what the owner
// last made. Which snapshot a nested instrument that stores by parent takes
// is decided there too. The names and the module's current number are the
// UI thread's only. A file writer reads none of the owner's
// state in place while blocks may run, but a copy the owner makes of it
// between two blocks (the copy a file writer reads, below).
//
// The ensemble and the application are reached through IInstrEnsemble, the
// narrow part of the ensemble an instrument calls.
//
// This class, the voice ring (notes.cpp) and the snapshots of panel values
// (snapshots.h) live with the module tree: a node registers with its
// instrument's lists, and the instrument walks and writes its nodes' blocks.
#pragma once

#include "base/geometry.h"
#include "base/list.h"
#include "base/notified.h"
#include "base/object.h"
#include "base/str.h"
#include "model/catalogue/moduletypes.h"
#include "model/modules/modulehost.h"
#include "model/modules/snapshotindex.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class TSModul;
class TInOut;
class TInstr;
struct TMem;
class TEngineEdit;

// Routine of a MIDI source: (its engine block, note or controller number,
// velocity or value, voice, unison rank). Runs on the thread that delivers
// MIDI; never allocates or locks.
using TMidiSourceFkt = void (*)(TMem* block, int number, int value, int voice, int rank);

// Routine numbers that select a list routine: a MIDI source's routine number is
// its type's number (category 1); 16, which no source type has, is the routine
// of panel controls played by MIDI.
namespace SourceNo {
constexpr int Fader = types::kFader.number;
constexpr int STGate = types::kSTGate.number;
constexpr int OnVelocity = types::kOnVelocity.number;
constexpr int OffVelocity = types::kOffVelocity.number;
constexpr int Gate = types::kGate.number;
constexpr int NotePitch = types::kNotePitch.number;
constexpr int SelGate = types::kSelGate.number;
constexpr int PolyAT = types::kPolyAftertouch.number;
constexpr int PitchBend = types::kPitchBend.number;
constexpr int ChannelAT = types::kChannelAftertouch.number;
constexpr int Controller = types::kController.number;
constexpr int SelPolyAT = types::kSelPolyAftertouch.number;
constexpr int SwitchStyle = 16;
constexpr int Button = types::kButton.number;
constexpr int Start = types::kStart.number;
constexpr int Start2 = types::kStartAlias.number;
constexpr int Spread = types::kSpread.number;
constexpr int ProgramChange = types::kProgramChange.number;
constexpr int XY = types::kXY.number;
constexpr int VoiceInfo = types::kVoiceInfo.number;
constexpr int TextView = types::kTextView.number;
constexpr int Parameter = types::kParameter.number;
constexpr int NoteRange = types::kNoteRange.number;
constexpr int MidiChannel = types::kMidiChannel.number;
constexpr int TuningInfo = types::kTuningInfo.number;
} // namespace SourceNo

// What the instrument asks of the engine's source modules and module
// services. The engine installs its implementation once at start-up; until
// then (and in model tests that install none) a do-nothing one answers.
class IInstrEngine {
public:
    virtual ~IInstrEngine() = default;
    // The routine a list keeps for a source number (null: none).
    virtual TMidiSourceFkt SourceRoutine(int sourceNumber) = 0;
    // A setting source sends its current value to its connected inputs, on
    // the thread that owns the engine (posted while blocks may run).
    virtual void SendCurrentValue(TSModul* module) = 0;
    // After a rate change or a rebuild, a module that holds a value sends it
    // again: a source its current value, an S module its value through its
    // control-rate routine, a table module its ranges. Others send nothing.
    virtual void ResendValue(TSModul* module) = 0;
    // [ui] A table module takes its table's position scales (ApplyTable) on
    // the thread that owns the engine (posted while blocks may run).
    virtual void ApplyTableOnOwner(TSModul* module) = 0;
    // Applies a stored control position as if it came from MIDI.
    virtual void SetControlPositionFromMidi(TMem* block, int position) = 0;
    virtual void SetControlPositionYFromMidi(TMem* block, int value) = 0;
    // Stores a value in an output of a module and sends it on.
    virtual void OutputValue(TSModul* module, int output, float value) = 0;
    // Repaints what a Snap Shot module's view shows.
    virtual void RefreshSnapShotView(TSModul* module) = 0;
    // Sends a panel value as MIDI.
    virtual void SendMidiOut(TSModul* module, int value) = 0;
};

// Installs the engine's services (not owned); null puts the do-nothing ones back.
void SetInstrEngine(IInstrEngine* engine);
IInstrEngine& InstrEngine();

// Called by every instrument as it goes (the panels drop the looks they
// tinted for it); null for none.
using TInstrGoneHook = void (*)(const TInstr* instr);
void SetInstrGoneHook(TInstrGoneHook hook);

// A change of an instrument's engine-side state, which the thread that owns
// the engine makes (TInstr::MakeChange).
struct TInstrChange {
    enum TKind : int32_t {
        kUnison,
        kSpread,
        kRecall,
        kStore,
        kCompare,
        kEditBufferSave,
        kSnapShotModules,
        kLowNote,
        kHighNote,
        kNoteShift,
        kSendChannel,
        kTune,
        // The snapshot index's (snapshotindex.h).
        kSnapshotStored,
        kStoreNumber,
        kForgetParentMap,
        kParentMap,
        kParentStore,
        // The controller numbers of the pedals (notes.cpp).
        kSustainControl,
        kHoldControl
    };
    TKind kind = kUnison;
    int32_t a = 0;
    int32_t b = 0;
    int32_t voices = 1;   // the voice count when it was asked for
};

// Who plays a key or a pedal: the musician (MIDI devices, OSC, the window's
// keyboard, internal MIDI routing) or the MIDI file player. Each has keys and
// pedals of its own, so that stopping the file lets go of what the file
// holds and of nothing the musician holds, and the other way round.
enum class TMidiOrigin : int { kLive, kFile };

// Who asked for a recall, and is not told of it: an observer (the tool box),
// or the module of an instrument (a recall by MIDI program change). The
// audio thread never reads a module, so the UI thread looks that one up as
// it shows the recall, when the module still exists.
struct TRecallChanger {
    const TNotified* observer = nullptr;
    const TInstr* moduleOf = nullptr;
};

// What the UI thread does for a change the audio thread made (a MIDI
// program change, a Snap Shot module, a setting event): TInstr::ShowNotice.
struct TInstrNotice {
    // kSourcesStale: the setting sources the owner marked send their values
    // again; kReceiveChannel: the instrument moves to channel `number`;
    // kSettingsMade: settings the UI thread posted went in, and the tool box
    // and the properties show them.
    enum TKind : int32_t { kRecalled, kStored, kCompared, kSourcesStale, kReceiveChannel, kSettingsMade };
    TKind kind = kRecalled;
    int32_t number = 0;    // the snapshot; for kCompared 1 when Compare went on
    bool stored = false;   // kRecalled: the snapshot held values
    TRecallChanger changer;   // kRecalled
    // kStored by a parent's store: the parent's snapshot, whose name this one
    // takes when that store named it (named).
    int32_t parentNumber = -1;
    bool named = false;
};

// The part of the ensemble (and, through it, the application and the audio
// port) that an instrument calls. UI thread unless said otherwise.
class IInstrEnsemble {
public:
    virtual ~IInstrEnsemble() = default;
    // The thread that owns the engine makes the change: posted while blocks
    // may run, else at once (as here, outside an ensemble). The UI thread or
    // the owner: the UI thread is the one that posts.
    virtual void ChangeOnOwner(TInstr* instr, const TInstrChange& change);
    // Audio thread: the UI thread shows the notice at its next tick (as here,
    // outside an ensemble, at once). Wait-free; false when it was dropped
    // (the UI thread's queue was full).
    virtual bool ShowOnUi(TInstr* instr, const TInstrNotice& notice);
    // The per-channel receive lists of the MIDI dispatch (channel 0..15).
    virtual void AddChannelInstrument(TInstr* instr, int channel) = 0;
    virtual void RemoveChannelInstrument(TInstr* instr, int channel) = 0;
    virtual bool IsAudioStopped() = 0;
    // The audio port rebuilds its lists from the given module.
    virtual void RebuildLists(TSModul* root) = 0;
    // The audio port's list of Start sources.
    virtual void AddStartSource(TMem* block) = 0;
    virtual void RemoveStartSource(TMem* block) = 0;
    // Port -1 is the internal dispatch. Thread that delivers MIDI as well.
    virtual void SendProgramChange(int port, int channel, int program) = 0;
    // The tempo kept per snapshot slot of the top-level instrument.
    virtual void StoreSnapshotTempo(int slot) = 0;
    virtual void RecallSnapshotTempo(int slot) = 0;
    // What the slot keeps (-1: none, as here outside an ensemble); read by
    // the thread that owns the engine.
    virtual float GetSnapshotTempo(int /*slot*/) const { return -1.0f; }
    // The application's base colours as 0x00BBGGRR: 0 panel, 1 indicator,
    // 2 graph line, 3 graph fill.
    virtual uint32_t BaseColour(int which) = 0;
    // The instrument goes away: the application's current instrument falls
    // back to the top module's when it was this one, and pictures made for
    // it are dropped.
    virtual void InstrumentGone(TInstr* instr) = 0;
    // The tool box redraws (when the application has one).
    virtual void RefreshControlBox() = 0;
    virtual void SetCompareCheck(bool on) = 0;
};

// The list control that FillSnapshotList fills (the tool box's or a dialog's).
class ISnapshotListControl {
public:
    virtual ~ISnapshotListControl() = default;
    virtual void AddEntry(const TStr& text) = 0;
    virtual void SelectEntry(int position) = 0;
};

// One of the 26 panel colours.
struct TRgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const TRgb&) const = default;
    // From and to a stored 0x00BBGGRR word.
    static TRgb FromWord(uint32_t word) { return {int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF)}; }
    uint32_t Argb() const { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
};

// A link, so that the ensemble's deferred deletion of it needs no memory.
class TInstr : public TLink, public virtual IModuleInstr {
public:
    // ---- [any] sizes and limits ----
    static constexpr int kMaxVoices = 64;
    static constexpr int kSnapshots = 128;
    static constexpr int kEditBuffer = 128;
    static constexpr int kCompareBuffer = 129;
    static constexpr int kSnapshotSlots = 130;
    static constexpr int kColours = 26;
    static constexpr int kPictureSize = 64;
    static constexpr int kFirstControlNumber = 10000;

    // The source lists. Each holds up to 128 blocks, the snapshot list 600.
    enum TListId : int {
        kNoteOnList,
        kNoteOffList,
        kPolyATList,
        kPitchBendList,
        kControllerList,
        kChannelATList,
        kProgramChangeList,
        kSnapshotList,
        kListCount
    };
    // Node lists of the setting sources, refreshed when a setting changes.
    enum TNodeList : int { kTuningInfo, kNoteRange, kMidiChannel, kVoiceInfo, kNodeListCount };
    static constexpr int kListCapacity = 128;
    static constexpr int kSnapshotListCapacity = 600;

    // ---- [ui] making and deleting (the ensemble defers the deletion) ----
    TInstr(TSModul* module, IInstrEnsemble* ensemble);
    ~TInstr() override;
    TInstr(const TInstr&) = delete;
    TInstr& operator=(const TInstr&) = delete;

    // ---- IModuleInstr ----
    // [any]
    TInstr* EngineInstr() override { return this; }
    // [any] The UI thread's, as last set.
    int GetVoices() override { return mVoices.load(std::memory_order_relaxed); }
    // [ui] Voices 1..64 (0 becomes 1), unison 1..voices, minimum unison
    // 1..unison; a negative argument leaves that value. The unison settings go
    // in on the thread that owns the engine (posted while blocks may run), so a
    // note never sees one half of a change. A voice change whose blocks cannot
    // all be made or installed is dropped whole, after the out-of-memory
    // message: the instrument keeps the voices its blocks have, and no later
    // rebuild makes the change behind the user's back.
    void SetVoices(int voices, int maxUnison, int minUnison) override;
    // [owner] Makes a change asked for through IInstrEnsemble::ChangeOnOwner.
    void MakeChange(const TInstrChange& change);
    // [owner] The same for a change the UI thread posted: what it showed as it
    // posted a setting is shown again once the setting went in.
    void MakePostedChange(const TInstrChange& change);
    // [ui]
    int TakeControlNumber() override { return mNextControlNumber++; }
    bool IsStructureLocked() override { return (GetSysExMode() & 1) != 0; }
    // [ui] Never a voice beyond the blocks' count, also just after fewer
    // voices were set and before the next note moved the ring.
    int GetLastNoteVoice() override { return std::min(mLastNoteVoice.load(std::memory_order_relaxed), GetVoices() - 1); }
    void SetEnsemblePanel(IPanelWnd* panel) override { mpEnsemblePanel = panel; }
    // [ui] Set while the instrument's controls are shown on the ensemble panel.
    IPanelWnd* GetEnsemblePanel() const { return mpEnsemblePanel; }
    // [ui] The audio thread never reads the module.
    void ForgetModule() override { mpMod = nullptr; }
    // [ui] Rebuild passes: through the edit, or in place while no block can run.
    void RemoveSourceBlock(TEngineEdit* edit, TMem* block) override;
    void AddControllerSource(TEngineEdit* edit, TMem* block, int sourceNumber) override;
    void AddPolyATSource(TEngineEdit* edit, TMem* block, int sourceNumber) override;
    void AddNoteOnSource(TEngineEdit* edit, TMem* block, int sourceNumber) override;
    void AddNoteOffSource(TEngineEdit* edit, TMem* block, int sourceNumber) override;
    void AddMidiInModule(TEngineEdit* edit, TMem* block) override;
    void RemoveMidiInModule(TEngineEdit* edit, TMem* block) override;

    // ---- settings ----
    // [ui]
    TSModul* GetModule() const { return mpMod; }
    // [any] The owner's settings, as last made.
    int GetUnison() const { return mUnison.load(std::memory_order_relaxed); }
    int GetMinUnison() const { return mMinUnison.load(std::memory_order_relaxed); }
    // [ui, or the owner from an event] The tune goes in on the owner, like
    // the note range below.
    void SetTune(float tune, bool recomputeOnly);
    // [any] The effective tune (with the parents') is the owner's, and the
    // nested instruments follow it there.
    float GetTune() const { return mTune.load(std::memory_order_relaxed); }
    float GetEffectiveTune() const { return mEffectiveTune.load(std::memory_order_relaxed); }
    // [ui, or the owner from an event] Goes in on the thread that owns the
    // engine, like the unison settings; the Tuning Info sources follow.
    void SetUnisonSpread(float spread);
    // [any]
    float GetUnisonSpread() const { return mSpread.load(std::memory_order_relaxed); }
    // [ui, or the owner from an event] Made on the owner (posted while blocks
    // may run).
    void SetNoteShift(int shift);
    void SetUpperNoteLimit(int note);
    void SetLowerNoteLimit(int note);
    // [any] The owner's value, as last made.
    int GetNoteShift() const { return mNoteShift.load(std::memory_order_relaxed); }
    int GetLowNote() const { return mLowNote.load(std::memory_order_relaxed); }
    int GetHighNote() const { return mHighNote.load(std::memory_order_relaxed); }
    // [ui] Made on the owner (posted while blocks may run): a pedal down
    // under its old number lets go of what it held, since its release would
    // no longer reach it.
    void SetSustainControl(int controller);
    void SetHoldControl(int controller);
    // [any] The owner's value, as last made.
    int GetSustainControl() const { return mSustainCtrl.load(std::memory_order_relaxed); }
    int GetHoldControl() const { return mHoldCtrl.load(std::memory_order_relaxed); }
    // [ui, or the owner from an event] Channels 1..16 (clamped); stored 0..15.
    // The receive channel is the UI thread's, which moves the instrument
    // between the dispatch's channel lists (asked for on the audio thread, at
    // its next tick).
    void SetReceiveChannel(int channel);
    // [any]
    int GetReceiveChannel() const { return mReceiveChannel.load(std::memory_order_relaxed) + 1; }
    // [ui, or the owner from an event] Goes in on the owner, like the note
    // range.
    void SetSendChannel(int channel);
    // [any]
    int GetSendChannel() const { return mSendChannel.load(std::memory_order_relaxed) + 1; }
    // [ui] sets, [any] reads.
    void SetInternalRouting(bool on) { mInternalRouting.store(on, std::memory_order_relaxed); }
    bool IsInternalRouting() const { return mInternalRouting.load(std::memory_order_relaxed); }
    // [ui] sets, [any] reads. Voice assign bits: 1 Reassign, 2 Newest,
    // 4 Nearest; Oldest without 2 and 4.
    void SetVoiceAssign(int bits) { mVoiceAssign.store(bits, std::memory_order_relaxed); }
    int GetVoiceAssign() const { return mVoiceAssign.load(std::memory_order_relaxed); }
    // [ui] Every control of the instrument takes the setting.
    void SetAllIncremental(bool on);
    void SetAllSoftTakeover(bool on);
    void SetAllPanelToMidi(bool on);
    void SetAllRemoteToMidi(bool on);
    bool IsAllIncremental() const { return mAllIncremental; }
    bool IsAllSoftTakeover() const { return mAllSoftTakeover; }
    bool IsRemoteToMidi() const { return mRemoteToMidi; }
    // [any] A recall on the owner reads it.
    bool IsPanelToMidi() const { return mPanelToMidi.load(std::memory_order_relaxed); }
    // [ui] sets, [any] reads (the MIDI dispatch).
    void SetSysExMode(int mode) { mSysExMode.store(mode, std::memory_order_relaxed); }
    int GetSysExMode() const { return mSysExMode.load(std::memory_order_relaxed); }
    // [ui] The number a control read from a file keeps: numbers below 10000 get
    // a fresh one; the counter stays above every number handed out.
    int ControlNumberRead(int number);
    int NextControlNumber() const { return mNextControlNumber; }
    // [owner] The register the random events share.
    uint32_t& RandomState() { return mRandomState; }
    // [owner] Three plain integers that events set by id (158, 166 and 167,
    // words 0 to 2); nothing here reads them.
    void SetEventWord(int which, int32_t value)
    {
        if (unsigned(which) < mEventWords.size())
            mEventWords[size_t(which)] = value;
    }
    int32_t GetEventWord(int which) const { return unsigned(which) < mEventWords.size() ? mEventWords[size_t(which)] : 0; }

    // ---- sources ----
    // [ui] Rebuild passes: a module with an engine block enters the lists
    // its type reacts to.
    void RegisterSourceModule(TEngineEdit* edit, TSModul* module);
    void AddPitchBendSource(TEngineEdit* edit, TMem* block, int sourceNumber);
    void AddChanATSource(TEngineEdit* edit, TMem* block, int sourceNumber);
    void AddProgramChangeSource(TEngineEdit* edit, TMem* block, int sourceNumber);
    void AddStartSource(TMem* block);
    // [ui] A setting that decides which lists a module's block is in (remote
    // control, MIDI kind, the MIDI-in list) changes: the module takes the
    // flag bits of `mask` from `bits`, and its block enters the lists again
    // as they say. The MIDI routines read both on the audio thread, so while
    // blocks may run this is done by the next rebuild, as steps of its edit
    // that the audio thread installs (RegisterAsked).
    void AskRegistration(TSModul* module, uint32_t mask, uint32_t bits);
    bool IsRegistrationAsked() const { return !mAsked.empty(); }
    // [ui] Rebuild pass, or in place while no block can run: does what was asked.
    void RegisterAsked(TEngineEdit* edit);
    // [owner] The lists as the MIDI dispatch reads them.
    int SourceCount(TListId list) const { return mLists[list].count; }
    TMem* SourceBlock(TListId list, int i) const { return mLists[list].blocks[i]; }
    TMidiSourceFkt SourceRoutineAt(TListId list, int i) const { return mLists[list].routines[i]; }
    // [ui] The setting sources' lists.
    const std::vector<TMem*>& NodeList(TNodeList list) const { return mNodeLists[list]; }
    // [ui, or the owner] The setting sources send their values again: at
    // once on the UI thread, at its next tick when asked on the audio thread.
    void RefreshTuningSources() { RefreshNodeList(kTuningInfo); }
    void RefreshMidiChannelSources() { RefreshNodeList(kMidiChannel); }
    void RefreshVoiceInfoSources() { RefreshNodeList(kVoiceInfo); }

    // ---- [owner] notes (the thread that delivers MIDI) ----
    // A key of a channel (0..15, 0..127), played by the origin: the voices
    // hear it transposed by the note shift in force at its note-on; the panel
    // controls of the lists do not (PlayControls). Its note-off ends the
    // voices it started, whatever the shift and receive channel are by then,
    // unless a pedal of its channel and origin keeps them.
    void NoteOn(int channel, int key, int velocity, TMidiOrigin origin = TMidiOrigin::kLive);
    void NoteOff(int channel, int key, int velocity, TMidiOrigin origin = TMidiOrigin::kLive);
    // Whether the key is down on voices of this instrument: its note-off
    // must reach it even from a channel it no longer receives.
    bool HoldsKey(int channel, int key, TMidiOrigin origin = TMidiOrigin::kLive) const;
    void PolyAftertouch(int note, int pressure);
    // The panel controls played by MIDI in the list hear the key as it was
    // played, once per message, whatever the instrument's note shift.
    void PlayControls(TListId list, int key, int value);
    // With release the note-off lists hear every voice first, and the
    // controls played by notes are let go.
    // The voices go, the pedals stay where the feet have them (a hold pedal
    // still down catches nothing more).
    void AllNotesOff(bool release);
    // The pedals of a channel and origin. The sustain pedal keeps every voice
    // of its channel's keys sounding while it is down; the hold pedal keeps
    // those whose notes sounded when it went down (a second press while it
    // is down catches nothing new).
    void SustainOn(int channel, TMidiOrigin origin = TMidiOrigin::kLive);
    void SustainOff(int channel, TMidiOrigin origin = TMidiOrigin::kLive);
    void HoldOn(int channel, TMidiOrigin origin = TMidiOrigin::kLive);
    void HoldOff(int channel, TMidiOrigin origin = TMidiOrigin::kLive);
    // Every pedal of every channel but this one goes up: the instrument no
    // longer hears their releases.
    void LetGoOfPedalsBut(int channel);
    // [any] Wire hints: the ring's words as the thread delivering MIDI last
    // wrote them, each whole but read without order, so a hint may mix two
    // notes; the caller checks each voice it gets against the block.
    int GetHintVoice() const { return mFreeHead; }
    int GetVoiceMapEntry(int voice) const { return mVoicePrev[voice]; }
    int GetVoiceNote(int voice) const { return mVoiceNote[voice]; }
    int GetFreeTail() const { return mFreeTail; }
    int GetVoiceNext(int voice) const { return mVoiceNext[voice]; }

    // ---- snapshots ----
    // [ui, or the owner from MIDI or an event] The values and the index go in
    // on the owner (posted while blocks may run), the walk through nested
    // instruments here, but for those that store by parent: their share of a
    // store, and the walk below them, is the owner's.
    // The UI thread walks the module tree; the audio thread walks the nested
    // instruments the last rebuild installed (PublishNested), and leaves what
    // the UI shows (the views' notice, the module's current number, a Compare's
    // check mark) to the UI thread (ShowNotice).
    void RecallSnapshot(int number, const TNotified* changer, bool byParent)
    {
        RecallSnapshot(number, TRecallChanger{changer, nullptr}, byParent);
    }
    void RecallSnapshot(int number, const TRecallChanger& changer, bool byParent);
    void StoreSnapshot(int number, const TStr& name);
    void SetCompareMode(bool on);
    // [ui] Shows what the audio thread made, and does what it left.
    void ShowNotice(const TInstrNotice& notice);
    // [ui] Rebuild pass: the nested instruments of the module tree,
    // those reached through macros and not inside another nested one, become
    // the audio thread's with the edit (in place without one).
    void PublishNested(TEngineEdit* edit);
    // [any] The owner's state, as last made.
    bool IsCompareMode() const { return mCompareMode.load(std::memory_order_relaxed); }
    bool GetSnapshotModified() const { return mModified.load(std::memory_order_relaxed); }
    // [ui, or the owner from a control] The first edit after a recall or store
    // keeps the edited values in the edit buffer; posted from the UI thread
    // while blocks may run.
    void SaveEditBuffer();
    // ---- the snapshot index (snapshotindex.h) ----
    // [any] What the owner last made: which snapshots are stored, the
    // numbers, the settings and the mapping below. Recalls and stores on the
    // owner read them as they change them; one the UI thread asks for reads
    // them as the owner last made them, and the owner's own step decides.
    bool IsSnapshotStored(int number) const { return mSnapIndex.IsStored(number); }
    int LastStoredSnapshot() const { return mSnapIndex.LastStored(); }
    int NthStoredSnapshot(int k) const { return mSnapIndex.NthStored(k); }
    int GetStoreNumber() const { return mSnapIndex.StoreNumber(); }
    int GetSnapshotNumber() const { return mSnapIndex.SelectedNumber(); }
    bool IsRecallByMidi() const { return mSnapIndex.IsRecallByMidi(); }
    bool IsRecallByParent() const { return mSnapIndex.IsRecallByParent(); }
    bool IsStoreByParent() const { return mSnapIndex.IsStoreByParent(); }
    int GetParentSnapMap(int parentNumber) const { return mSnapIndex.ParentMap(parentNumber); }
    // [ui] The name at once, the rest on the owner (posted while blocks may
    // run, like a recall).
    void SetSnapshotStored(int number, bool stored, const TStr& name);
    void DeleteSnapshot(int number) { SetSnapshotStored(number, false, TStr()); }
    // [ui] The settings are the UI thread's, set in place. Recall by parent
    // switched off forgets the mapping, on the owner.
    void SetRecallByMidi(bool on) { mSnapIndex.SetRecallByMidi(on); }
    void SetRecallByParent(bool on);
    void SetStoreByParent(bool on) { mSnapIndex.SetStoreByParent(on); }
    // [ui] Made on the owner.
    void SetParentSnapMap(int parentNumber, int number) { RunOnOwner(TInstrChange::kParentMap, parentNumber, number); }
    void SetStoreNumber(int number) { RunOnOwner(TInstrChange::kStoreNumber, number, 0); }
    // [owner] A Snap Shot module's selection (an event).
    void SetSnapshotNumber(int number) { mSnapIndex.Select(number); }
    // [ui] Whether a recall went in that the tool box has not shown yet; it
    // says when it showed them.
    bool IsSnapshotValid() const { return mSnapIndex.HasUnshownRecall(); }
    void SnapshotShown() { mSnapIndex.RecallsShown(); }
    // [ui] Lists the stored snapshots; first: the selected one, last: the
    // highest stored (both -1 with none).
    void FillSnapshotList(ISnapshotListControl& list, int& first, int& last) const;
    TStr GetSnapshotName(int number) const;
    // [ui] The stored set was replaced as a whole (a snapshot file was loaded):
    // the current snapshot is recalled from it, and the tool box and the Snap
    // Shot modules show the new names, also when that one is not stored.
    void SnapshotsReplaced();
    // [ui, or the owner] The module's number as the UI shows it; on the audio
    // thread, which never reads the module, the store number, which recalls and
    // stores set alike.
    int GetCurrentSnapshot() const;
    // [owner]
    int GetRecallCount() const { return mRecallCount; }
    // [owner, or a file reader while no block runs] The stored unison
    // settings of a slot: the reader fills them, the owner stores them.
    void SetSlotVoiceSettings(int slot, int unison, int minUnison, float spread);
    int GetSlotUnison(int slot) const { return mSnapUnison[size_t(slot)]; }
    int GetSlotMinUnison(int slot) const { return mSnapMinUnison[size_t(slot)]; }
    float GetSlotSpread(int slot) const { return mSnapSpread[size_t(slot)]; }
    // [ui] Views observe this for snapshot recalls.
    TShared& Observable() { return mObservable; }
    TSharedBoolean& ObservableFlag() { return mObservableFlag; }

    // ---- the copy a file writer reads ----
    // While blocks run the owner writes what a file keeps of the snapshots
    // (the controls' stored positions, the slots' unison settings, the
    // stored flags, the parent mapping, the store number, the top
    // instrument's tempos) and of the controls (their positions). A file
    // writer on the UI thread reads them from a copy the owner makes in one
    // go between two blocks, after every change the UI posted before
    // (TakeStoredCopy, model/files/ensfile.h): a file never holds half of a
    // store or a recall, nor values that never stood together. The copy is
    // the instrument's and made again in place for every save, so that no
    // allocation happens on the audio thread and a copy the owner makes late
    // never writes into freed memory.
    // A control's part: its positions and its stored ones (an XY pad's Y
    // too), zero where the block keeps none.
    struct TCopiedControl {
        TMem* block = nullptr;
        bool xy = false;
        int32_t position = 0;
        int32_t positionY = 0;
        std::array<int32_t, kSnapshotSlots> values{};
        std::array<int32_t, kSnapshotSlots> valuesY{};
    };
    // The instrument's part.
    struct TCopiedSlots {
        std::array<int, kSnapshotSlots> unison{};
        std::array<int, kSnapshotSlots> minUnison{};
        std::array<float, kSnapshotSlots> spread{};
        std::array<bool, kSnapshots> stored{};
        std::array<int, kSnapshots> parentMap{};
        std::array<float, kSnapshots> tempos{};   // the ensemble's (top instrument)
        int storeNumber = 0;
        int currentUnison = 1;
        int currentMinUnison = 1;
        float currentSpread = 0.0f;
    };
    // [ui] Lists what the next copy takes: this instrument's controls (the
    // sources and switches below its module, through macros) and, copied
    // with it, every instrument nested below, each with its own controls.
    // Only while no copy is asked for and not made yet.
    void PrepareStoredCopy();
    // [owner] Makes the copy PrepareStoredCopy listed. An instrument no
    // block reaches (one outside an ensemble) may be copied on the UI thread.
    void CopyStoredValues();
    // [ui] A copy asked for that the owner has not made yet (a block stuck
    // past the save's wait) still reads the room as it was listed: no copy is
    // prepared again until it was made (or the ask was refused, AskCopy(false)).
    bool CopyInFlight() const { return mCopyInFlight.load(std::memory_order_acquire); }
    void AskCopy(bool asked) { mCopyInFlight.store(asked, std::memory_order_relaxed); }
    // [ui, once made] The instrument's part, and a control's (null: a block
    // the copy did not list).
    const TCopiedSlots& CopiedSlots() const { return mCopiedSlots; }
    const TCopiedControl* CopiedControl(const TMem* block) const;

private:
    // Lists this instrument's controls; appends the nested instruments below.
    void PrepareOwnCopy(std::vector<TInstr*>& nested);
    void CopyOwnValues();
    std::vector<TCopiedControl> mCopiedControls;
    std::vector<TInstr*> mCopiedNested;
    TCopiedSlots mCopiedSlots;
    std::atomic<bool> mCopyInFlight{false};

public:
    // ---- [ui] colours and the panel picture ----
    // Derives the panel shades from the four base colours (0, 6, 24, 25) and
    // paints the dotted panel picture.
    void UpdateColours();
    // Four stored 0x00BBGGRR words: panel, indicator, graph line, graph fill.
    void ReadColours(TInOut& stream);
    TRgb* GetColours() { return mColours.data(); }
    // 64 x 64 opaque pixels, 0xAARRGGBB, row after row from the top left.
    const uint32_t* GetPanelPicture() const { return mPanelPicture.data(); }
    // Where the instrument's frame was last painted on the ensemble panel:
    // pictures under its controls there are tiled from this origin.
    TPoint GetPatternOrigin() const { return mPatternOrigin; }
    void SetPatternOrigin(TPoint origin) { mPatternOrigin = origin; }

private:
    // A source list: fixed arrays made on first use, so that adding never
    // moves what a note is reading.
    struct TSourceList {
        std::unique_ptr<TMem*[]> blocks;
        std::unique_ptr<TMidiSourceFkt[]> routines;
        int count = 0;
        bool fullShown = false;
    };
    // The lists a rebuild beside the running engine changes (engineedit.h).
    class TListsEdit;

    // Fixed when the instrument is made: a nested one never becomes the
    // ensemble's own, so the audio thread reads it without the module tree.
    bool IsTopLevel() const { return mTopLevel; }
    TInstr* ParentInstr() const;
    // The owner: the tune with the parent's effective tune, passed on to the
    // nested instruments.
    void SetTuneHere(float tune, bool recomputeOnly);
    void FollowParentTune(float parentTune);
    // UI thread: the nested instruments of the tree below `module` do.
    void RecomputeChildTunes(TSModul* module);
    // The setting sources of the list send their values again: at once on
    // the UI thread, whose lists they are; from the audio thread at the UI
    // thread's next tick.
    void RefreshNodeList(TNodeList list);
    void RefreshNodeListHere(TNodeList list);
    // UI thread: refreshes what the audio thread marked.
    void RefreshStaleNodeLists();
    // The owner, as a rebuild installs nested instruments.
    void PassTuneToNested();
    // The owner makes a setting and refreshes the list's sources when it changed.
    void SetSettingHere(std::atomic<int>& setting, int value, TNodeList sources);
    void RegisterPanelControl(TEngineEdit* edit, TSModul* module, TMem* block);
    void RegisterRemoteControl(TEngineEdit* edit, const TSModul& module, TMem* block, uint32_t flags);
    void RegisterSource(TEngineEdit* edit, TSModul* module, TMem* block);
    static int Capacity(TListId list) { return list == kSnapshotList ? kSnapshotListCapacity : kListCapacity; }
    // The list as the edit leaves it, and the list it changes: the edit's
    // copy, or without an edit the list itself; null when memory ran short.
    // The edit's part for this instrument, made on first use; null when
    // memory ran short (the edit failed).
    TListsEdit* EditPart(TEngineEdit* edit);
    // The nested instruments become the audio thread's with the edit.
    void InstallNested(TEngineEdit* edit, std::vector<TInstr*>&& nested);
    const TSourceList& ListView(TEngineEdit* edit, TListId list);
    TSourceList* EditableList(TEngineEdit* edit, TListId list);
    static bool MakeRoom(TSourceList& l, int capacity);
    void AddToList(TEngineEdit* edit, TListId list, TMem* block, int sourceNumber, bool atHead);
    void RemoveFromList(TEngineEdit* edit, TListId list, TMem* block);
    void ShowListFull(TEngineEdit* edit, TListId list, TMem* block, int sourceNumber);
    template <typename F> void ForEachControl(F apply);

    // Every block of the instrument takes the voice count, installed by a
    // rebuild; false, with every block as it was, when memory ran short.
    bool ChangeBlockVoices(int voices);

    // notes.cpp
    void ApplyPendingReset();
    void RequestVoiceReset(int voices);
    void ResetVoices(int voices, bool release);
    void ResetVoicesReleasing(int voices);
    int AllocateVoice(int copy, int anchor, int note);
    int StealVoice(int copy, int anchor);
    int NearestVoice(int note, int anchor) const;
    void LeaveFreePart(int voice);
    void FreeVoice(int voice);
    void ReleaseVoice(int voice, int velocity);
    // The one rule of what keeps a sounding voice: its key, or a pedal of
    // its key's channel and origin.
    bool IsKept(int voice) const;
    // Every key-up and pedal-up asks it: a voice nothing keeps is released.
    void ReleaseUnlessKept(int voice, int velocity);
    // A pedal of the player (origin and channel) goes up.
    void SustainUp(int player);
    void HoldUp(int player);
    void SetPedalControlHere(std::atomic<int>& setting, int controller, void (TInstr::*up)(int player));
    int ShiftedNote(int key) const;
    void StartVoice(int voice, int velocity);
    void StopVoice(int voice, int velocity);
    void CallNoteList(TListId list, int voice, int velocity);
    void ReleaseNoteControls();
    void NoteOffSelGate(int note);
    void MoveVoiceAfter(int anchor, int voice);
    void MoveVoiceBefore(int anchor, int voice);
    bool HasFreeVoice() const { return mFreeTail >= 0; }

    // The owner makes the unison settings, capped at `voices` (the count the
    // UI thread had when it asked); a negative setting stays.
    void SetUnisonHere(int maxUnison, int minUnison, int voices);
    // Asks the thread that owns the engine for a change of this instrument.
    void RunOnOwner(TInstrChange::TKind kind, int32_t a, int32_t b);

    // snapshots.cpp; the ...Here functions and what they call run on the
    // owner, through MakeChange.
    void StoreValues(int slot, bool topLevel);
    void StorePositions(int slot);
    void ApplyPositions(int slot);
    void ApplyPosition(TMem* block, int slot);
    void ApplyVoiceSettings(int slot, bool topLevel, int voices);
    void ApplySnapshotValues(int slot, bool topLevel, int voices);
    void SetModified(bool modified);
    void RecallHere(int number, bool topLevel, int voices);
    void StoreHere(int number, bool topLevel);
    // A store by a parent's store: a new snapshot above the highest stored.
    void ParentStoreHere(int parentNumber, bool named);
    void CompareHere(bool on, bool topLevel, int voices);
    void SaveEditBufferHere(bool topLevel);
    void RefreshUnisonShown();
    // Snap Shot modules show the number (when not negative) and the modified flag.
    void SendSnapShotModules(int number);
    void SendSnapShotModule(TSModul* module, int number);
    void RecallPositions(int number);
    // The nested instruments' share of a store; onOwner: the store is being
    // made on the owner, and their changes are made there at once.
    void StoreChildSnapshots(int number, bool named, bool onOwner);
    void MakeOrPost(TInstrChange::TKind kind, int32_t a, int32_t b, bool onOwner);
    // UI thread: a snapshot stored by the parent's named store takes its name.
    void TakeParentName(int number, int parentNumber);
    void RecallChildSnapshots(int number, const TRecallChanger& changer);
    // Calls `visit` for each nested instrument a recall or store reaches
    // (see RecallSnapshot).
    template <typename F> void ForEachNested(F visit);
    // What the UI thread shows of a change: at once there, else at its next
    // tick; false when it was dropped.
    bool ShowHere(const TInstrNotice& notice);

    IInstrEnsemble* mpEnsemble;
    std::array<int32_t, 3> mEventWords{};
    TSModul* mpMod;   // the UI thread's
    const bool mTopLevel;
    // The UI thread's; the owner reads it (the count a change caps unison at).
    std::atomic<int> mVoices{1};
    // The owner's; the UI thread reads them.
    std::atomic<int> mUnison{1};
    std::atomic<int> mMinUnison{1};
    std::array<int, kSnapshotSlots> mSnapUnison;
    std::array<int, kSnapshotSlots> mSnapMinUnison;
    std::array<float, kSnapshotSlots> mSnapSpread;
    // The owner's.
    std::atomic<int> mLowNote{0};
    std::atomic<int> mHighNote{127};
    std::atomic<int> mNoteShift{0};
    std::atomic<int> mSendChannel{0};
    std::atomic<float> mTune{0.0f};
    std::atomic<float> mParentTune{0.0f};   // the parent's effective tune, as it passed it on
    std::atomic<float> mEffectiveTune{0.0f};
    std::atomic<float> mSpread{0.05f};
    // The UI thread's.
    std::atomic<int> mSustainCtrl{64};
    std::atomic<int> mHoldCtrl{66};
    std::atomic<int> mReceiveChannel{0};
    std::atomic<bool> mInternalRouting{false};
    std::atomic<int> mVoiceAssign{0};
    std::array<TStr, kSnapshots> mSnapNames;
    // The owner's; the UI thread posts its changes and reads it.
    TSnapshotIndex mSnapIndex;
    // The nested instruments as the last rebuild installed them: the audio
    // thread's walk (the owner's; the rebuild's edit swaps a new one in).
    // Never this one, which an old file's instrument module may share.
    std::vector<TInstr*> mNested;
    IPanelWnd* mpEnsemblePanel = nullptr;
    std::atomic<int> mLastNoteVoice{0};   // the thread's that delivers MIDI
    int mNextControlNumber = kFirstControlNumber;
    std::array<TSourceList, kListCount> mLists;
    // What AskRegistration asked, one entry per module.
    struct TAskedRegistration {
        TSModul* module;
        uint32_t mask;
        uint32_t bits;
    };
    std::vector<TAskedRegistration> mAsked;
    std::array<std::vector<TMem*>, kNodeListCount> mNodeLists;
    bool mAllIncremental = false;
    bool mAllSoftTakeover = false;
    std::atomic<bool> mPanelToMidi{false};
    bool mRemoteToMidi = false;
    uint32_t mRandomState = 0xAFAA5505u;
    std::array<TRgb, kColours> mColours;
    std::array<uint32_t, kPictureSize * kPictureSize> mPanelPicture{};
    TPoint mPatternOrigin{};
    TShared mObservable;
    TSharedBoolean mObservableFlag;
    std::atomic<int> mSysExMode{0};
    // The setting-source lists (bits by TNodeList) the audio thread left to
    // the UI thread to refresh, and kStaleNoticePosted while a notice is on
    // its way.
    std::atomic<uint32_t> mStaleNodeLists{0};
    // The owner's; the UI thread reads the flags.
    bool mEditBufferSaved = false;
    std::atomic<bool> mCompareMode{false};
    std::atomic<bool> mModified{false};
    int mRecallCount = 0;

    // The voice ring (notes.cpp). mRingVoices is the voice count the ring was
    // last built for; it follows mVoices through a reset that the thread
    // delivering MIDI performs (mPendingReset), so a note never reaches a
    // voice the engine blocks do not have yet or any more. The reset lets go
    // of the notes it forgets, so none sounds on past its note-off; the
    // pedals stay where the player's feet have them.
    // The words a wire hint reads on the UI thread: whole words, written
    // only by the thread delivering MIDI.
    class TRingWord {
    public:
        TRingWord() = default;
        TRingWord(const TRingWord&) = delete;
        TRingWord& operator=(int value)
        {
            mWord.store(value, std::memory_order_relaxed);
            return *this;
        }
        TRingWord& operator=(const TRingWord& other) { return *this = int(other); }
        operator int() const { return mWord.load(std::memory_order_relaxed); }

    private:
        std::atomic<int> mWord{0};
    };
    int mVoiceNext[kMaxVoices];
    TRingWord mVoicePrev[kMaxVoices];
    TRingWord mVoiceNote[kMaxVoices];
    int mVoiceRank[kMaxVoices];
    // A player is an origin's channel (origin * 16 + channel): each has its
    // own keys and pedals. Per voice, the player whose key started it (kept
    // after the key went up) and that key while it is down (player * 128 +
    // key, else -1); per key down, the note it started (-1: none).
    static constexpr int kPlayers = 2 * 16;
    int mVoicePlayer[kMaxVoices];
    int mVoiceKey[kMaxVoices];
    int8_t mKeyNote[kPlayers][128];
    // Per player, the pedals down, and the notes the hold pedal caught
    // sounding when it went down.
    struct TPedals {
        bool sustain = false;
        bool hold = false;
        std::bitset<128> caught;
    };
    std::array<TPedals, kPlayers> mPedals{};
    TRingWord mFreeHead;
    int mFreeTail = 0;
    int mRingVoices = 1;
    std::atomic<int> mPendingReset{-1};
};

} // namespace qv
