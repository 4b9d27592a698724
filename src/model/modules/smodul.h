// The module tree.
//
// Every node of an ensemble's structure is a TSModul: the top node, the
// instruments (category 9) and macros (4), the In and Out terminals (5, 6)
// that stand for a container's ports seen from inside, the switches (7), the
// panel, MIDI and system sources (1), the decorations (10) and every ordinary
// module (0). A node's type is a (category, number) pair that selects its
// catalogue record; the record gives its name, pins and engine sizing. A node
// owns its ports, its children (in insertion order, at most 99) and its engine
// memory block, and it keeps references to the windows and views that show
// it. Wires join an output of one child to an input of a sibling; containers
// and switches are resolved away so that the engine sees only real sources
// and targets (port.h).
//
// The tree is the UI thread's: only it makes, edits, wires and deletes nodes
// and walks their children. The audio thread reaches a node only through the
// engine blocks a rebuild installed (a block's mpMod) and through the changes
// the UI thread posted (model/ensemble/panelqueue.h: moves, range changes,
// snapshot recalls); it reads mpMem, the inactive flag, the ports and the
// settings that decide what a change does (a button's mode, the MIDI flags,
// a control's step), and writes only the engine block and the counters and
// requests it hands back (mAppliedMoves, mAppliedRanges, mViewRefreshPosted).
// So a node never frees engine memory or an instrument itself: deletion
// hands them to the ensemble, which frees them after the next rebuild and
// once no panel change posted before can still name them.
// Those changes write a block's voice data even while its module is out of
// the engine, so a rebuild frees the voice data of a module that leaves, or
// makes anew that of one that comes back, only once the audio thread has
// applied every change posted before (engineedit.h, activity.cpp); while it
// has not, a leaving module keeps its voice data and one coming back stays out.
// While processing runs the engine block's contents (a control's position
// and range, the values its handlers keep) have one writer, the audio
// thread: the UI thread posts its changes to it and reads a position through
// LoadPosition, and a range it changed through the copy it keeps until the
// audio thread made the change (engine/controls.h). Each public member
// below says which thread may call it: [ui] the UI thread, [owner] the
// thread that owns the engine (the audio thread while blocks run, else the
// UI thread), [any] any thread.
//
// This folder is the module tree and what it hands the engine: the node
// (smodul_*.cpp by what it does; making modules reads inserted files, so
// smodul_insert.cpp is with the files), ports and wires (port.h,
// wireviews.h), the engine blocks and their pool (mem.h, blockpool.h), the
// rebuild passes (activity, spreaders, binding: engineside.h) with the engine
// lists they fill (enginelists.h), what a node asks of its ensemble and
// instrument (modulehost.h), of the sound layer (soundlayer.h) and the sounds
// module records name (soundrefs.h). The parts a node owns that reach back
// into it live here too: its instrument (instr.h, notes.cpp, snapshots.h), a
// table module's table with its file and axis units (table.h, tablefile.cpp,
// units.h) and a panel display's view parameters with their grids and axes
// (viewparams.h, gridaxis.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/geometry.h"
#include "base/notified.h"
#include "base/str.h"
#include "model/catalogue/catalogue.h"
#include "model/modules/mem.h"
#include "model/modules/soundrefs.h"
#include "model/modules/units.h"
#include "model/modules/viewparams.h"

namespace qv {

class TPort;
class TInPort;
class TOutPort;
class TCurveTable;
class TRealArray;
class IModuleEnsemble;
class IFileName;
class IAudioFileMap;
class IAudioFileMapEntry;
class IModuleInstr;
class IModView;
class IStructWnd;
class IPanelWnd;
class ICtrlView;
struct TMem;

// A control's value range (engine/controls.h): both axes' ends, steps and
// resolutions, and the low note of a MIDI source's note range, whose high
// note is the resolution.
struct TControlRange {
    float min = 0.0f;
    float max = 0.0f;
    double step = 0.0;
    int32_t resolution = 0;
    float minY = 0.0f;
    float maxY = 0.0f;
    float stepY = 0.0f;
    int32_t resolutionY = 0;
    int32_t low = 0;
};

// Bits of TSModul::mFlags; the word is stored in files as it stands.
namespace ModFlag {
constexpr uint32_t Mute = 1u << 0;
constexpr uint32_t DefaultName = 1u << 1;
constexpr uint32_t DefaultInfo = 1u << 2;
constexpr uint32_t Inactive = 1u << 3;
constexpr uint32_t ActivityMark = 1u << 4;
constexpr uint32_t LabelHidden = 1u << 6;
constexpr uint32_t ValueHidden = 1u << 7;
constexpr uint32_t PictureHidden = 1u << 9;
constexpr uint32_t Remote = 1u << 10;
constexpr int MidiKindShift = 11;
constexpr uint32_t MidiKindMask = 3u << MidiKindShift;
constexpr int QualityShift = 13;
constexpr uint32_t QualityMask = 3u << QualityShift;
constexpr uint32_t Distortion = 1u << 15;
constexpr int SampleOptionShift = 16;
constexpr uint32_t SampleOptionMask = 3u << SampleOptionShift;
constexpr uint32_t BackupSound = 1u << 18;
constexpr uint32_t OscillatorMode = 1u << 19;
constexpr uint32_t PanelToMidi = 1u << 21;
constexpr uint32_t Incremental = 1u << 22;
constexpr uint32_t VisibleInInstr = 1u << 24;
constexpr uint32_t VisibleInEns = 1u << 25;
constexpr uint32_t RemoteToMidi = 1u << 26;
constexpr uint32_t AutoVoiceReduction = 1u << 28;
constexpr uint32_t Solo = 1u << 29;
constexpr uint32_t Mono = 1u << 30;
} // namespace ModFlag

// The flag word of a module. The MIDI routines read it on the audio thread
// while the UI thread sets and clears bits (settings, the rebuild's activity
// marks), so every access is a relaxed atomic one: no access tears, and the
// UI thread, its only writer apart from an installed edit, keeps its order.
class TModuleFlags {
public:
    TModuleFlags(uint32_t word = 0) : mWord(word) {}
    TModuleFlags(const TModuleFlags& other) : mWord(uint32_t(other)) {}
    TModuleFlags& operator=(const TModuleFlags& other) { return *this = uint32_t(other); }
    TModuleFlags& operator=(uint32_t word)
    {
        mWord.store(word, std::memory_order_relaxed);
        return *this;
    }
    operator uint32_t() const { return mWord.load(std::memory_order_relaxed); }
    TModuleFlags& operator|=(uint32_t bits)
    {
        mWord.fetch_or(bits, std::memory_order_relaxed);
        return *this;
    }
    TModuleFlags& operator&=(uint32_t bits)
    {
        mWord.fetch_and(bits, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<uint32_t> mWord;
};

// Undo kinds the module operations record.
namespace UndoKind {
constexpr int Insert = 13;
constexpr int PanelEdit = 8;
} // namespace UndoKind

// One open window of a macro or instrument: whose (the module's serial),
// which, where it stood and its activation stamp.
struct TOpenWindow {
    int serial = 0;
    bool panel = false;
    int stamp = 0;
    int state = 0;
    TPoint point{};
    TRect rect{};
};

class TSModul : public TShared {
public:
    // ---- [any] sizes and limits ----
    static constexpr int kPortSlots = 20;
    static constexpr int kMaxPorts = 19;
    static constexpr int kChildSlots = 100;
    static constexpr int kMaxChildren = 99;
    static constexpr int kMaxControls = 600;

    // ---- [ui] node (construction, destruction, shared objects) ----
    TSModul(IModuleEnsemble* ensemble, TSModul* parent);
    // A module made whole, or null (the user told once) when memory ran out
    // for it or for a part of it the constructor makes.
    static TSModul* New(IModuleEnsemble* ensemble, TSModul* parent);
    ~TSModul() override;
    TSModul(const TSModul&) = delete;
    TSModul& operator=(const TSModul&) = delete;
    // Frees what all nodes share (the empty control view, the file
    // preferences); called once when the application ends.
    static void ReleaseShared();

    // ---- [any] type ----
    // The type is set as the module is made, before its block enters the
    // engine, so the routines and selectors read it on any thread.
    int GetCategory() const { return mCategory; }
    // [ui] While the module is made.
    void SetCategory(int category) { mCategory = category; }
    // [any]
    int GetNumber() const { return mNumber; }
    bool IsCategory(int category) const { return mCategory == category; }
    bool IsNumber(int number) const { return mNumber == number; }
    TModuleType GetType() const { return {mCategory, mNumber}; }
    bool IsType(TModuleType type) const { return GetType() == type; }
    bool IsAnyOf(std::initializer_list<TModuleType> list) const { return qv::IsAnyOf(GetType(), list); }
    bool IsInGroup(std::span<const TModuleType> group) const { return qv::IsInGroup(GetType(), group); }
    bool IsTapedeck() const { return IsInGroup(types::kTapedeckTypes); }
    bool IsTable() const { return IsInGroup(types::kTableTypes); }
    // [ui] The descriptor lookup reports an unknown type.
    int GetFileVersion() const { return mFileVersion; }
    const TModuleDescriptor* GetDescriptor();
    // [any]
    bool IsContainer() const { return mCategory == kCategoryMacro || mCategory == kCategoryInstrument; }
    bool IsVoiceSpreader() const { return IsAnyOf({types::kAudioSpreader, types::kEventSpreader}); }
    // A control module: a switch, the Fader, the Button or the XY source.
    bool IsControlModule() const;
    // [ui] Walks the tree.
    bool IsInEnsembleStructure() const;

    // ---- simple flags ----
    // [any] The flag word reads whole on any thread (TModuleFlags); the event
    // routines skip an inactive target.
    bool IsMuted() const { return mFlags & ModFlag::Mute; }
    bool IsInactive() const { return mFlags & ModFlag::Inactive; }
    // [ui] The rebuild's marks and the editing states.
    void SetInactive() { mFlags |= ModFlag::Inactive; }
    bool IsActivityMarked() const { return mFlags & ModFlag::ActivityMark; }
    void SetActivityMark() { mFlags |= ModFlag::ActivityMark; }
    bool IsMonoSwitch() const { return mFlags & ModFlag::Mono; }
    bool IsSolo() const { return mFlags & ModFlag::Solo; }
    // [any] The change mark: set to 1 by the handlers that store what the
    // module's graph shows, cleared by the UI thread as it recomputes the
    // graph.
    int GetDisplayRefresh() const { return mDisplayRefresh.load(std::memory_order_acquire); }
    int SetDisplayRefresh(int value)
    {
        mDisplayRefresh.store(value, std::memory_order_release);
        return value;
    }
    // [ui] The live sample map of a sample-playing module (made and owned by
    // the sound layer), or null.
    IAudioFileMap* GetSampleMap() const { return mpSampleMap; }
    void SetSampleMap(IAudioFileMap* map) { mpSampleMap = map; }
    // [ui] Whether the module's sample map plays stereo (its "No Stereo" option
    // off and a sound of two channels in it); a module without map counts as
    // stereo. The sample modules' binding keeps it; the kernel choice reads it.
    bool HoldsStereoSamples() const { return mStereoSamples; }
    void SetStereoSamples(bool stereo) { mStereoSamples = stereo; }
    // [any] The entry one of the module's voices attached last (the sample
    // views show it); a change sets the change mark.
    const IAudioFileMapEntry* GetCurrentSample() const { return mpCurrentSample.load(std::memory_order_acquire); }
    void SetCurrentSample(const IAudioFileMapEntry* entry)
    {
        if (mpCurrentSample.exchange(entry, std::memory_order_acq_rel) != entry)
            SetDisplayRefresh(1);
    }
    // [ui] The redraw-pending mark: 1 while a control view has a redraw
    // posted and not yet drawn; no further redraw is asked for meanwhile.
    int GetRedrawPending() const { return mRedrawPending.load(std::memory_order_acquire); }
    void SetRedrawPending(int value) { mRedrawPending.store(value, std::memory_order_release); }
    int GetEditing() const { return mEditing; }
    void SetEditing(int value, ICtrlView* view);

    // ---- [ui] sets, [any] reads: remote control by MIDI, processing options ----
    // A flag's getter reads the word whole (TModuleFlags): the MIDI routines
    // read the remote, MIDI kind and incremental bits on the audio thread.
    bool IsRemote() const { return mFlags & ModFlag::Remote; }
    void SetRemote(bool on);
    // [ui] Keeps a switch, fader, XY pad, button or "Controller" / "SelPolyAT"
    // source out of (on) or in (off) its instrument's list of MIDI-in modules;
    // mSnapIsolate holds the choice.
    void SetMidiInListExclusion(bool on);
    // [ui] sets, [any] reads.
    int GetMidiKind() const { return (mFlags & ModFlag::MidiKindMask) >> ModFlag::MidiKindShift; }
    uint32_t SetMidiKind(int kind);
    void SetMidiNumber(int number);
    bool IsPanelToMidi() const { return mFlags & ModFlag::PanelToMidi; }
    void SetPanelToMidi(bool on);
    bool IsRemoteToMidi() const { return mFlags & ModFlag::RemoteToMidi; }
    void SetRemoteToMidi(bool on);
    bool IsIncremental() const { return mFlags & ModFlag::Incremental; }
    void SetIncremental(bool on);
    int GetQuality() const { return (mFlags & ModFlag::QualityMask) >> ModFlag::QualityShift; }
    void SetQuality(int quality);
    void SetQualityAndUpdate(int quality);
    // [ui]
    void SuspendSamplePlayback();
    void ResumeSamplePlayback();
    // [ui] Binds every voice of a sample module to its sample data again (with
    // the binder the sample modules install) and lets the engine take the
    // change; nothing while the module has no engine block.
    void RebindSampleVoices();
    // [ui] The same for a delay module and its delay lines.
    void RebindDelayVoices();
    // [ui] Tapedeck 1 and 2: binds the deck to its tape again (with the binder
    // the sample modules install), which stops it, and asks its views to
    // redraw; nothing while the module has no engine block.
    void AttachTapeFile();
    // [ui] Tapedeck 1 and 2 with an engine block: the deck takes its tape again
    // after the tape switched between memory and disk, or stops (ending a
    // recording).
    void StartTapedeck();
    void StopTapedeck();
    // [ui] sets, [any] reads.
    bool IsDistortion() const { return mFlags & ModFlag::Distortion; }
    void SetDistortion(bool on);
    void SetDistortionAndUpdate(bool on);
    int GetSampleOption() const { return (mFlags & ModFlag::SampleOptionMask) >> ModFlag::SampleOptionShift; }
    void SetSampleOption(int option);
    bool IsBackupSound() const { return mFlags & ModFlag::BackupSound; }
    void SetBackupSound(bool on) { SetFlag(ModFlag::BackupSound, on); }
    bool IsOscillatorMode() const { return mFlags & ModFlag::OscillatorMode; }
    void SetOscillatorMode(bool on);
    bool IsAutoVoiceReduction() const { return mFlags & ModFlag::AutoVoiceReduction; }
    void SetAutoVoiceReduction(bool on) { SetFlag(ModFlag::AutoVoiceReduction, on); }
    // [ui]
    bool IsAlwaysActive() const { return mAlwaysActive != 0; }
    void SetAlwaysActive(bool on);
    IModuleInstr* GetControlInstrument() const;

    // ---- [ui] input values, names, serials ----
    float GetTableValue(int voice, int input) const;
    float GetLastNoteInputValue(int input) const;
    // The voice of the block that the instrument's last note-on took (0 for
    // a mono block or without an instrument).
    int LastNoteVoice() const;
    TStr RoutingModuleName();
    int GetSerial() const { return mModuleId; }
    TSModul* FindBySerial(int serial);
    void RefreshPropertiesWindow();

    // ---- [ui] sound files, tapes and sample maps ----
    // Where the module plays, in frames of its sound, for the voice of the
    // instrument's last note: the sample players' play frame, the tape
    // position, the Grain Cloud's grain position; -1 without a sound or an
    // engine block.
    float GetPlayPosition() const;
    // The frame a tape deck records at; -1 while it does not record.
    float GetTapePosition() const;
    // The loop window of the last note's voice; both -1000000 when unknown.
    void GetLoopRange(float& start, float& end) const;
    // The module's open dialog: a tape loads the chosen sound file, a sample
    // map the chosen map or sound file. The properties window follows.
    void OpenAudioFile();
    void LoadSampleMap(IFileName& name);
    // The tape loads its file again, or the map (not the Grain Cloud's) its sounds.
    void ReloadAudio();
    // Tapes: the recorded frames over the tape's file, or into a file the user names.
    void OverwriteAudio();
    void SaveAudioFile();
    bool CanReloadAudio() const;
    // A sample map module (no tape) runs the sampler CD import dialog, which
    // may load a converted program into it.
    void ImportAkaiProgram();
    bool CanImportAkaiProgram() const;
    bool CanOverwriteAudio() const;

    // ---- [ui] creation and insertion ----
    // A module the user inserts: a block that cannot be made is said at once.
    TSModul* InsertModule(TModuleType type, int placement, bool withUndo)
    {
        return InsertModule(kInPlace, type, placement, withUndo);
    }
    // A module a rebuild inserts (a voice spreader): a block that cannot be
    // made fails the rebuild's edit.
    TSModul* InsertModule(TEngineEdit* edit, TModuleType type, int placement, bool withUndo);
    // An instrument or macro read from a file; none when it is refused.
    TSModul* InsertModuleFromFile(IFileName& name, int placement, bool withUndo);
    void LoadChildFromFile(IFileName& name);
    // Makes the child of the type (mpNewChild); a block that cannot be made is
    // said at once, or, made by a rebuild, fails its edit.
    void SetType(TModuleType type) { SetType(kInPlace, type); }
    void SetType(TEngineEdit* edit, TModuleType type);
    TSModul* BuildNewModule(int placement);
    void InitFromDescriptor(const TModuleDescriptor& descriptor);
    void ConformToDescriptor(const TModuleDescriptor& descriptor, bool registerControls);
    void SetupType(const TModuleDescriptor& descriptor, bool registerControls);
    void ResolveWires();
    void UpdateAudioPortModules();
    void ApplyVoiceSettings();
    void CreateEngineMemory(TEngineEdit* edit);
    // The module whose instrument registers this module's panel control.
    TSModul* ControlOwnerModule();
    // Pasting: a macro file (the form cut and copied modules take) is read
    // aside and, only when the whole file was read, its children become
    // children of this node as inserted ones do: after one undo step of the
    // kind, with new serials and control numbers, wired among themselves,
    // alone selected and shown in the open windows. `place` may move them
    // first. A refused file shows the reader's message and changes nothing;
    // so does a paste this node has no room for. The macro's In and Out
    // terminals stay behind. Answers the new children.
    std::vector<TSModul*> PasteChildrenFromFile(IFileName& name, int undoKind,
                                                const std::function<void(TSModul& group)>& place);

    // ---- [ui] engine memory ----
    // The block takes the voice count: at once while the engine is stopped,
    // else through an exchange the next rebuild installs. False, with the
    // block as it was and nothing queued, when memory ran short.
    bool ChangeVoices(int voices);
    // The module leaves the engine but keeps its block.
    void FreeEngineMemory(TEngineEdit* edit);
    // Removes every event fan-out entry of the subtree that targets the block.
    void RemoveEventTarget(TEngineEdit* edit, const TMem* block);
    // Points every input of the subtree that reads the signal at the null signal.
    void UnbindInputsFrom(TEngineEdit* edit, const float* signal);
    void UnbindOutputs(TEngineEdit* edit);
    // Sets the rebind flag of every input the module's outputs reach.
    void MarkOutputTargets();
    void MarkTopRebuildRoot(bool on);
    void ResetDisplayValue();

    // ---- [ui] engine binding of wires (binding.cpp) ----
    // The rebuild passes below run on the UI thread (model/modules/engineside.h)
    // and change the engine through the rebuild's edit, or in place (kInPlace).
    void UpdateAllConnections(TEngineEdit* edit);
    void UpdateEventFanOuts(TEngineEdit* edit);
    // Removes the subtree's fan-out entries into the block bound to handler a or b.
    void RemoveEventHandlers(TEngineEdit* edit, TEventFkt a, TEventFkt b, const TMem* block);

    // ---- [ui] activity, rate factors, engine-side services (activity.cpp) ----
    bool IsSink() const;
    bool IsMeterType() const;
    void UpdateActivity();
    bool ActivateBackwards(bool test);
    bool LeadsToActiveModule();
    void ClearActivityMarks();
    void UpdatePortMembership(TEngineEdit* edit);
    void DeactivateUnused(TEngineEdit* edit);
    void RefreshReactivated(TEngineEdit* edit);
    void ReinitReactivatedMemory(TEngineEdit* edit);
    void ActivateEngineMemory(TEngineEdit* edit);
    void RunRebuildPasses(TEngineEdit* edit);
    // Swaps prepared voice data in and cuts blocks loose; beside the running
    // engine the swaps wait for the edit's installation (engineedit.h).
    void ApplyMemoryExchanges(TEngineEdit* edit);
    void FinishMemoryExchanges(TEngineEdit* edit);
    void UpdateRateFactors();
    // Every active module of the subtree with a block sends the value it
    // holds again, parents before children (IInstrEngine::ResendValue).
    void ResendValues(TEngineEdit* edit);
    void UpdateRateFactor();
    float ComputeCpuLoad(bool measuring);
    float GetCpuLoad() const { return mCpuLoad; }
    TSModul* FindReducibleInstrument(TSModul* after);

    // ---- [ui] automatic voice spreaders (spreader.cpp) ----
    void PrepareOutputs();
    void FinishOutputs(TEngineEdit* edit);
    void RemoveUnusedSpreaders();

    // ---- [ui] deletion and tree passes ----
    void DeleteModule(TSModul* module, bool quiet);
    // Inputs keep their wires' source as (child index, output index): after
    // the module moved, the wires leaving it are numbered from where it is.
    void RenumberOutgoingWires();
    void RebindInputs();
    void StoreWindowStates();

    // ---- [ui] editing states ----
    void Mute();
    void Unmute();
    // The module and the switchable modules below it go mono (poly), their
    // blocks with them, or none does: a switch whose blocks cannot all be
    // made, or that the next rebuild (which the caller makes) cannot
    // install, is dropped whole; the user, told of the shortage, switches
    // again.
    void SetMono();
    void SetPoly();
    // After a rebuild: a switch it was to install and, when it ran short,
    // did not is dropped.
    void SettleMonoSwitch(bool rebuildRanShort);
    void Solo();
    void Unsolo();
    void UnsoloTree();
    void Select();
    void Deselect();
    void DeselectAll();
    void SetHighlighted(bool on);
    bool IsSelected() const { return mSelected != 0; }
    TSModul* GetSelectedModule();
    IModuleInstr* GetSelectionInstrument();

    // ---- [ui] windows ----
    void CreateStructureView(IStructWnd* window);
    IPanelWnd* GetPanelWnd();
    IPanelWnd* PanelTitle(bool recordEdit);
    IStructWnd* StructureTitle();
    void ShowPanels();
    void CloseStructureWindows();
    void ClosePanelWindows();
    void UpdatePanelTitles();
    // After an appearance change: every open panel window of the tree made
    // anew; called on the top module, its panel window ends open.
    void ReopenPanelWindows();
    void RefreshAllViews();
    void ReopenWindows();
    // The open windows of the tree, to be opened again by
    // ReopenWindowsOf over a tree that replaced this one (an undo step):
    // windows of modules that came back (same serial) open where they stood,
    // in the order they were last active; the others stay closed.
    std::vector<TOpenWindow> TakeOpenWindows();
    void ReopenWindowsOf(const std::vector<TOpenWindow>& windows);
    int GetPanelWndState() const { return mPanelState; }
    void SetPanelWndState(int state) { mPanelState = state; }
    TPoint GetPanelWndPoint() const { return mPanelPoint; }
    void SetPanelWndPoint(TPoint p) { mPanelPoint = p; }
    TRect GetPanelWndRect() const { return mPanelRect; }
    void SetPanelWndRect(TRect r) { mPanelRect = r; }
    int GetStructWndState() const { return mStructState; }
    void SetStructWndState(int state) { mStructState = state; }
    TPoint GetStructWndPoint() const { return mStructPoint; }
    void SetStructWndPoint(TPoint p) { mStructPoint = p; }
    TRect GetStructWndRect() const { return mStructRect; }
    void SetStructWndRect(TRect r) { mStructRect = r; }
    void ApplyFolderChange(void (*storeSetting)(void* data), void* data);
    // A window or view that goes away tells its module here.
    void ForgetModView() { mpModView = nullptr; }
    void ForgetPanelWnd() { mpPanelWnd = nullptr; }
    void ForgetStructWnd() { mpStructWnd = nullptr; }
    IStructWnd* GetStructWnd() const { return mpStructWnd; }
    void ForgetPanelView();
    void ForgetEnsembleView();

    // ---- [ui] panel control views, display type, view size ----
    ICtrlView* GetPanelView() const { return mpPanelView; }
    ICtrlView* GetEnsembleView() const { return mpEnsPanelView; }
    bool HasPanelView() const;
    bool HasEnsembleView() const;
    int GetControlCount() const { return static_cast<int>(mControls.size()); }
    TSModul* GetControl(int i) const;
    int AddInstrumentControl(TSModul* module);
    void AttachControlView(int i, ICtrlView* view);
    void AttachEnsembleControlView(int i, ICtrlView* view);
    void CreatePanelViews(IPanelWnd* panel);
    void ActivatePanelViews();
    void CreateEnsembleViews(IPanelWnd* ensemblePanel);
    void ActivateEnsembleViews();
    void CreateInstrumentControlViews(IPanelWnd* ensemblePanel);
    void DestroyPanelViews();
    void DestroyEnsembleViews();
    void RefreshOwningPanels();
    bool ShowsLabel() const { return !(mFlags & ModFlag::LabelHidden); }
    void SetShowLabel(bool on);
    bool ShowsValue() const { return !(mFlags & ModFlag::ValueHidden); }
    void SetShowValue(bool on);
    bool ShowsPicture() const { return !(mFlags & ModFlag::PictureHidden); }
    void SetShowPicture(bool on);
    TPoint GetPanelPos() const { return mPanelPos; }
    void SetPanelPos(TPoint p) { mPanelPos = p; }
    TPoint GetEnsemblePanelPos() const { return mEnsPanelPos; }
    void SetEnsemblePanelPos(TPoint p) { mEnsPanelPos = p; }
    bool IsVisibleInInstrument() const { return mFlags & ModFlag::VisibleInInstr; }
    void SetVisibleInInstrument(bool on);
    bool IsVisibleInEnsemble() const { return mFlags & ModFlag::VisibleInEns; }
    void SetVisibleInEnsemble(bool on);
    void SetEnsemblePanelForSubtree(IPanelWnd* ensemblePanel);
    int GetDisplayType() const { return mDisplayType; }
    void SetDisplayType(int code);
    TPoint GetViewSize() const { return mViewSize; }
    void SetViewSize(int width, int height);
    // The graph table: one pixel height per display column (FLT_MAX: no point).
    float* GetTableData();
    bool AskControlViews(int argument);
    bool IsMarkedOnPanel(bool ensemblePanel) const;
    bool HasDisplay() const;

    // ---- [ui] tree helpers ----
    TSModul* GetParent() const { return mpParent; }
    TSModul* GetChild(int i) const { return mpChildren[i]; }
    int GetChildIndex(const TSModul* child) const;
    TSModul* GetTopModule() const;
    // The module whose instrument this node plays in (an instrument's own
    // module for instruments, else the nearest instrument ancestor).
    TSModul* GetInstrumentModule();
    // A child terminal of the given category whose port index is i.
    TSModul* FindPortModule(int category, int portIndex) const;
    // The first node of the type in this subtree, this node first.
    TSModul* FindInTree(TModuleType type);
    bool IsPoly() const;
    void RedrawModView();
    void InvalidateModView();
    // [ui, or the audio thread] Repaints the module's panel views (their
    // labels, and one deferred redraw of what they show); called on the audio
    // thread it only posts the request, which the UI side takes with
    // TakePostedViewRefresh.
    void InvalidateControlViews();
    // [ui] Whether a refresh was posted since the last call; clears the post.
    bool TakePostedViewRefresh() { return mViewRefreshPosted.exchange(0, std::memory_order_acq_rel) != 0; }
    void ApplyControlViewPositions();

    // ---- data ----
    // [any] Fixed as the module is made: an event asks its ensemble for a
    // rebuild on the owner.
    IModuleEnsemble* mpEnsemble = nullptr;
    // [ui] The tree's links, windows and ports.
    TSModul* mpParent = nullptr;
    IModView* mpModView = nullptr;
    IPanelWnd* mpPanelWnd = nullptr;
    IStructWnd* mpStructWnd = nullptr;
    TInPort* mpInPorts[kPortSlots] = {};
    TOutPort* mpOutPorts[kPortSlots] = {};
    TSModul* mpChildren[kChildSlots] = {};
    // [ui] sets, [any] reads: set as the block is made, before the block
    // enters the engine, and kept while the engine holds it.
    TMem* mpMem = nullptr;
    // [ui] The owner's switch routines also read mNumInPorts, set as the
    // module is made and fixed while its block is in the engine.
    IModuleInstr* mpInstr = nullptr;
    TPoint mPos{};
    int mPortIndex = 0;
    int mNumInPorts = 0;
    int mNumOutPorts = 0;
    int mNumChildren = 0;
    int mVoices = 0;
    int mMaxUnison = 0;
    int mMinUnison = 0;
    int mSelected = 0;
    int mHighlighted = 0;
    int mSnapIsolate = 0;
    // [ui]
    int mRedrawPicture = 0;
    int mIsXY = 0;
    // [ui] sets, [any] reads: read from the file before the block enters the
    // engine.
    double mStep = 1.0 / 127.0;
    // [ui] sets, [owner] reads: the sync clock's rate and pulse length in
    // clocks, which the properties page sets in place while blocks may run.
    int mSyncA = 0;
    int mSyncB = 0;
    // [ui]
    TStr mName;
    TStr mInfo;
    EPtr<IFileName> mpFileName; // the file the node was read from or belongs to
    TPoint mNextChildPos{};
    TPoint mNextPanelPos{};
    TPoint mNextEnsPanelPos{};
    TCurveTable* mpCurveTable = nullptr;
    // [ui] sets, [any] reads: a table module's value table
    // (model/modules/table.h), swapped whole, and its table settings, made
    // with the module; the owner's table routines read both.
    std::atomic<TRealArray*> mpTable{nullptr};
    std::unique_ptr<TArrayModParams> mpTableParams;
    // [ui] sets, [any] reads (TModuleFlags).
    TModuleFlags mFlags;
    // [ui]
    bool mMonoSwitchAwaitsRebuild = false;   // switched, and the rebuild that installs it is still to come
    int mSavedQuality = 0;
    float mCpuLoad = 0.0f;
    TSModul* mpNewChild = nullptr;
    ICtrlView* mpPanelView = nullptr;
    ICtrlView* mpEnsPanelView = nullptr;
    int mDisplayType = 0;
    // [ui] sets, [owner] reads: a button's mode as MIDI plays it, set in
    // place while blocks may run.
    int mControlMode = 0;
    // [ui]
    TPoint mPanelPos{};
    TPoint mEnsPanelPos{};
    std::vector<TSModul*> mControls; // registered panel controls, at most kMaxControls
    int mControlLimitShown = 0;      // message 20011 was shown
    int mCategory = kCategoryMacro;
    int mNumber = 0;
    int mFileVersion = 0;
    int mActivity[2] = {};
    int mPanelStamp = 0;
    int mStructStamp = 0;
    int mModuleId = 0;
    int mPanelState = 0;
    TPoint mPanelPoint{};
    TRect mPanelRect{};
    int mStructState = 0;
    TPoint mStructPoint{};
    TRect mStructRect{};
    TPoint mViewSize{};
    std::vector<float> mTableValues; // empty until first use
    // [any] Through the accessors above.
    std::atomic<int> mDisplayRefresh{0};
    std::atomic<int> mRedrawPending{0};
    std::atomic<int> mViewRefreshPosted{0};
    // [ui, or the owner] Moves of the control posted for the engine's owner
    // (engine/controls.h): the UI thread counts them and keeps the last
    // position of each axis, the owner stores the count of the last one it
    // applied. The UI shows the posted position while the two counts differ
    // (HasMovesInFlight); on the audio thread no move is in flight and the
    // UI thread's counts stay unread.
    bool HasMovesInFlight() const;
    // [ui, or the owner] The position (first axis) the UI's moves make: the
    // posted one while moves are in flight, else the block's. The block must
    // exist.
    int32_t MovedPosition() const;
    // [ui]
    uint32_t mPostedMoves = 0;
    int32_t mPostedPosition[2] = {};
    // [owner] writes, [ui] reads.
    std::atomic<uint32_t> mAppliedMoves{0};
    // [ui] Range changes posted likewise: the UI thread counts them and keeps
    // the range they make, the owner stores the count of the last one it
    // applied; the UI reads that range while the two counts differ.
    uint32_t mPostedRanges = 0;
    TControlRange mPostedRange{};
    // [owner] writes, [ui] reads.
    std::atomic<uint32_t> mAppliedRanges{0};
    // [ui] The owner's XY and text view routines read the view parameters,
    // made with the module and kept while it lives; its table view routines
    // leave moves in them for the UI thread (TViewMoveRequests).
    int mEditing = 0;
    std::unique_ptr<TCtrlViewParams> mpViewParams; // the panel display's settings, when it has any
    TPictureRef mPanelPicture{this};               // a macro's or instrument's panel picture
    TModuleSounds mSounds;                         // sound files and maps the module's record names
    IAudioFileMap* mpSampleMap = nullptr;
    bool mStereoSamples = true;
    // [any]
    std::atomic<const IAudioFileMapEntry*> mpCurrentSample{nullptr};
    // [ui] What the sound layer made for the module (objects of the sound
    // library), deleted with it: the sample map above, the delay buffer or
    // the record buffer. The owner binds a deck to its tape and disk, both
    // made before the post that asks for it.
    EPtr<IBase> mpOwnedSampleMap;
    EPtr<IBase> mpDelayBuffer;
    EPtr<IBase> mpRecordBuffer;
    EPtr<IBase> mpTapeDisk; // a Tapedeck's disk side, made by the deck once its tape streams
    // [ui]
    int mControlRegistered = 0;
    int mAlwaysActive = 0;

private:
    void SetFlag(uint32_t bit, bool on) { mFlags = on ? (mFlags | bit) : (mFlags & ~bit); }
    void VisitSpreaderOutputs(const std::function<void(TOutPort&)>& step);
    void DestroyOwned();
    void RegisterRemote();
    void SwitchPortKinds(bool mono);
    // SetMono (SetPoly): false, with nothing switched, when memory ran short.
    bool SwitchMono(bool mono);
    std::array<TPort*, 2> TerminalPorts();
    void SetTerminalPortsMuted(bool on);
    void SetWireHighlights(bool on);
    void FindSelected(TSModul*& found, bool& several);
    void CollectSelectionInstrument(IModuleInstr*& instr, bool& any, bool& mixed);
    bool DeleteDescendant(TSModul* module, bool quiet);
    void DeleteChildAt(int slot, bool quiet);
    void DiscardChild(TSModul* child);
    TSModul* MakeChild();
    void CutAllWires();
    void PlaceNewChild(TSModul* child, int placement);
    // Makes the views that show a child the ensemble holds now.
    void ShowNewChild(TSModul* child, int placement);
    void ApplyTypeDefaults();
    void ApplyDisplayDefaults(int controlKind);
    void MarkAudioPortChannels();
    void MakeTextViewParams();
    bool AddTerminalPort(TSModul* child);
    void ResolveInputWires(TInPort* input);
    void RemoveTerminalPort(TSModul* child);
    void RemoveChildSlot(int slot);
    void UnregisterControl(TSModul* control);
    void RebuildBoxView();
    void RenumberNestedControls();
    void CreateTableData();
    ICtrlView* MakeControlView(IPanelWnd* panel);
    void DropPanelView();
    void DropEnsembleView();

    // The outputs the module plays through while it is soloed.
    TOutPort* mSoloA = nullptr;
    TOutPort* mSoloB = nullptr;
};

// Input (output) i of m; null when m is null or has no such port.
TInPort* InPortAt(const TSModul* m, int i);
TOutPort* OutPortAt(const TSModul* m, int i);

void StoreFilePreferences();

// The sample modules' binding of one voice of a module to its sample data
// (or delay lines); voice -1 is the mono form. Installed at start-up; UI thread.
using TSampleVoiceBinder = void (*)(TSModul& module, int voice);
void SetSampleVoiceBinder(TSampleVoiceBinder binder);
void SetDelayVoiceBinder(TSampleVoiceBinder binder);
using TTapeBinder = void (*)(TSModul& module);
void SetTapeBinder(TTapeBinder binder);
// The sampler CD import dialog the sample modules run; installed by the
// application. UI thread.
using TAkaiImportDialog = void (*)(TSModul& module);
void SetAkaiImportDialog(TAkaiImportDialog dialog);

// What the sample modules' engine states answer and do for the module model
// (GetPlayPosition, GetLoopRange, GetTapePosition, StartTapedeck,
// StopTapedeck, the range end a loaded tape gives its deck); voice is the
// block's voice to ask. A missing entry answers none. Installed with the
// sample modules; UI thread.
struct TSampleStateQueries {
    float (*playPosition)(const TSModul& module, int voice) = nullptr;
    void (*loopRange)(const TSModul& module, int voice, float& start, float& end) = nullptr;
    float (*tapePosition)(const TSModul& module) = nullptr;
    void (*startTape)(TSModul& module) = nullptr;
    void (*stopTape)(TSModul& module) = nullptr;
    // The engine's range change: posted while blocks may run, else made at once.
    void (*setRangeMax)(TSModul& module, float max) = nullptr;
};
void SetSampleStateQueries(const TSampleStateQueries& queries);

// A file version as text: 304 gives "3.0.4".
TStr VersionToText(int version);

// The two file-handling preferences, kept for the whole process.
int GetCreateBackups();
void SetCreateBackups(int value);
int GetReloadLastEnsemble();
void SetReloadLastEnsemble(int value);

} // namespace qv
