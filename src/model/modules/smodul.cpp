// The module node: construction, destruction, type, options and names.
#include "model/modules/smodul.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/settings.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/engineside.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/table.h"
#include "model/views/views.h"

namespace qv {

namespace {

// The two file-handling preferences; read from the settings on first use.
struct TFilePreferences {
    // LoadFilePreferences sets this before its two reads, so later calls return at once and a
    // value changed in memory is not overwritten from the settings.
    bool loaded = false;
    int createBackups = 0;
    int reloadLastEnsemble = 1;
};

// The one instance is a function-local static, built on the first call; callers get a reference
// and change it in place.
TFilePreferences& FilePreferences()
{
    static TFilePreferences prefs;
    return prefs;
}

void LoadFilePreferences()
{
    TFilePreferences& prefs = FilePreferences();
    if (prefs.loaded)
        return;
    prefs.loaded = true;
    prefs.createBackups = RegistryReadInt(TStr(kSettingCreateBackups), 0);
    prefs.reloadLastEnsemble = RegistryReadInt(TStr(kSettingReloadLastEns), 1);
}

// Takes the pointer by reference so that the member itself becomes null and a second pass over it
// finds no stale object.
template <class T> void DeleteOwned(T*& object)
{
    IBase::Delete(object);
    object = nullptr;
}

} // namespace

// Gives a new module the defaults of a top-level instrument. The initializer list has stored
// mpParent before the body runs, which IsInEnsembleStructure needs when the visibility flag is
// chosen.
TSModul::TSModul(IModuleEnsemble* ensemble, TSModul* parent) : mpEnsemble(ensemble), mpParent(parent)
{
    // This can fail and leave mpFileName empty. A constructor cannot answer null, so New tests the
    // name afterwards.
    mpFileName.Reset(NewFileName());
    // Both panel pointers start at the shared empty view instead of null, because methods such as
    // InvalidateControlViews call through them without a test.
    mpPanelView = SharedEmptyCtrlView();
    mpEnsPanelView = mpPanelView;
    mEnsPanelPos = TPoint{8, 8};
    mName = MakeStr("Ensemble");
    mInfo = MakeStr("Top level instrument, containing all other modules and instruments.");
    mFlags = ModFlag::Inactive | ModFlag::ActivityMark | (1u << ModFlag::QualityShift) | ModFlag::Distortion;
    // A module without a parent counts as outside the ensemble structure here, so the top module
    // gets VisibleInInstr.
    mFlags |= IsInEnsembleStructure() ? ModFlag::VisibleInEns : ModFlag::VisibleInInstr;
    mPanelPoint = TPoint{50, 50};
    mStructPoint = TPoint{75, 75};
    mPanelRect = TRect{0, 0, 480, 240};
    mStructRect = TRect{0, 0, 450, 300};
    LoadFilePreferences();
    // While undo is suspended no serial is drawn from the ensemble and the module takes the fixed
    // id 0x80000000, so several modules can carry that same id. Without an ensemble the member
    // keeps its initial value.
    if (ensemble)
        mModuleId = ensemble->IsUndoSuspended() ? static_cast<int>(0x80000000u) : ensemble->NextModuleId();
}

// Creates through NewObject and answers null both when that fails and when the module got no file
// name; in the second case the half-made module is deleted first.
TSModul* TSModul::New(IModuleEnsemble* ensemble, TSModul* parent)
{
    TSModul* m = NewObject<TSModul>(ensemble, parent);
    if (m && !m->mpFileName) {
        // NewFileName told the user already.
        IBase::Delete(m);
        return nullptr;
    }
    return m;
}

TSModul::~TSModul() { DestroyOwned(); }

// Takes the module apart from the outside in: table, windows and views, ports, children, then the
// links to engine objects. Pointers and counts are cleared along the way, so code reached from a
// later step does not see deleted objects.
void TSModul::DestroyOwned()
{
    if (TRealArray* table = mpTable.load())
        table->ReleaseModule(this);
    DeleteOwned(mpModView);
    DeleteOwned(mpStructWnd);
    DeleteOwned(mpPanelWnd);
    // The panel views may still be the shared empty view, so they are given up through their own
    // calls and not through DeleteOwned.
    DropPanelView();
    DropEnsembleView();
    for (TInPort*& port : mpInPorts) {
        delete port;
        port = nullptr;
    }
    mNumInPorts = 0;
    for (TOutPort*& port : mpOutPorts) {
        delete port;
        port = nullptr;
    }
    mNumOutPorts = 0;
    // Deleting a child runs this same teardown for its subtree. The parent's own ports are already
    // gone by then.
    for (TSModul*& child : mpChildren)
        DeleteOwned(child);
    mNumChildren = 0;
    // The block and the curves belong to the ensemble's deferred deletion.
    if (mpMem)
        mpMem->mpMod = nullptr;
    mpMem = nullptr;
    mpCurveTable = nullptr;
    // Other modules also hold an mpInstr, but only an instrument module tells that object that its
    // module is going away; the rest just drop the pointer.
    if (IsCategory(kCategoryInstrument) && mpInstr)
        mpInstr->ForgetModule();
    mpInstr = nullptr;
}

void TSModul::ReleaseShared()
{
    ReleaseSharedEmptyCtrlView();
    // Clears the loaded flag too, so the next access reads the settings again. Changes not written
    // by StoreFilePreferences before this are lost.
    FilePreferences() = TFilePreferences{};
}

TStr VersionToText(int version)
{
    // The last two decimal digits become the minor parts and the rest the major one: 512 gives
    // "5.1.2", and 1203 gives "12.0.3".
    return FormatStr("%d.%d.%d", version / 100, (version / 10) % 10, version % 10);
}

// ---------------------------------------------------------------- type

const TModuleDescriptor* TSModul::GetDescriptor() { return GetModuleDescriptor(mCategory, mNumber, this); }

bool TSModul::IsControlModule() const
{
    return IsCategory(kCategorySwitch) || IsType(types::kXY) || IsType(types::kFader) || IsType(types::kButton);
}

// Climbs from the parent through nested macros and asks whether it ends at the top module. A
// module in a macro in the ensemble answers true; one inside an instrument below the ensemble
// stops at that instrument, which has a parent, and answers false. The top module itself answers
// false.
bool TSModul::IsInEnsembleStructure() const
{
    const TSModul* p = mpParent;
    if (!p)
        return false;
    while (p->IsCategory(kCategoryMacro) && p->mpParent)
        p = p->mpParent;
    return p->mpParent == nullptr;
}

// When the module is shown in the ensemble panel, only that panel's view may change the editing
// state; calls from another view are ignored.
void TSModul::SetEditing(int value, ICtrlView* view)
{
    if (HasEnsembleView() && IsVisibleInEnsemble() && view != mpEnsPanelView)
        return;
    mEditing = value;
}

// ---------------------------------------------------------------- remote control by MIDI

// Enters the block in the instrument's MIDI source lists by its MIDI kind
// (controller, poly aftertouch or note) when remote control is on, and in
// the snapshot list unless the control is kept out of snapshots.
void TSModul::RegisterRemote()
{
    constexpr int kRemoteRoutine = 16;
    // Needs both mpInstr and mpMem. It only adds entries, so callers that change a registration
    // call RemoveSourceBlock first.
    if (IsRemote()) {
        switch (GetMidiKind()) {
        case 0: mpInstr->AddControllerSource(kInPlace, mpMem, kRemoteRoutine); break;
        case 1: mpInstr->AddPolyATSource(kInPlace, mpMem, kRemoteRoutine); break;
        case 2:
            mpInstr->AddNoteOnSource(kInPlace, mpMem, kRemoteRoutine);
            mpInstr->AddNoteOffSource(kInPlace, mpMem, kRemoteRoutine);
            break;
        default: break;
        }
    }
    if (mSnapIsolate == 0)
        mpInstr->AddMidiInModule(kInPlace, mpMem);
}

namespace {

// The module takes the flag bits of `mask` from `bits`, and its block enters
// its instrument's source lists again as they say. The MIDI dispatch reads
// both on the audio thread, so while blocks may run they change in a rebuild
// beside the engine (TInstr::AskRegistration); in place while none can.
// False without an engine instrument: the caller changes them itself.
bool Reregister(TSModul& m, uint32_t mask, uint32_t bits)
{
    // Null here sends the caller down its own path: remove the block, change the flags, register
    // again.
    TInstr* instr = m.mpInstr ? m.mpInstr->EngineInstr() : nullptr;
    if (!instr)
        return false;
    instr->AskRegistration(&m, mask, bits);
    // A module without an ensemble counts as stopped, which also keeps the calls through
    // mpEnsemble below from meeting null.
    const bool stopped = !m.mpEnsemble || m.mpEnsemble->IsAudioStopped();
    if (!stopped)
        m.mpEnsemble->RebuildLists();
    // Still asked, and no rebuild waits for a root of its own to do it: no
    // audio port runs blocks.
    if (instr->IsRegistrationAsked() && (stopped || !m.mpEnsemble->GetRebuildRoot()))
        instr->RegisterAsked(kInPlace);
    // True means the request was accepted. If a rebuild is still waiting, the flags can hold their
    // old values on return.
    return true;
}

} // namespace

void TSModul::SetRemote(bool on)
{
    const uint32_t bits = on ? ModFlag::Remote : 0;
    const bool registers = IsControlModule() && mpInstr && mpMem;
    if (registers && Reregister(*this, ModFlag::Remote, bits))
        return;
    // The block leaves the lists before the flag changes and RegisterRemote enters it again by the
    // new state. Without a block or instrument just the flag is stored.
    if (registers)
        mpInstr->RemoveSourceBlock(kInPlace, mpMem);
    SetFlag(ModFlag::Remote, on);
    if (registers)
        RegisterRemote();
}

void TSModul::SetMidiInListExclusion(bool on)
{
    const bool takesPart = IsControlModule() || IsType(types::kController) || IsType(types::kSelPolyAftertouch);
    // An unchanged state stops here, so the block is not entered in or removed from the list twice
    // in a row.
    if (!takesPart || (mSnapIsolate != 0) == on)
        return;
    mSnapIsolate = on ? 1 : 0;
    // The exclusion lives in mSnapIsolate and not in the flags, so the mask is 0: the request
    // changes no flag bit and only has the block entered again. mSnapIsolate must be set before
    // it.
    if (!mpInstr || !mpMem || Reregister(*this, 0, 0))
        return;
    if (on)
        mpInstr->RemoveMidiInModule(kInPlace, mpMem);
    else
        mpInstr->AddMidiInModule(kInPlace, mpMem);
}

// Answers the complete flag word from before the change, not the old kind alone. Modules that are
// no control modules, or have no block yet, take the new kind without any registration.
uint32_t TSModul::SetMidiKind(int kind)
{
    const uint32_t old = mFlags;
    // The mask cuts a kind that is too large for its field, so it cannot spill into neighbouring
    // flags.
    const uint32_t bits = (static_cast<uint32_t>(kind) << ModFlag::MidiKindShift) & ModFlag::MidiKindMask;
    const bool registers = IsControlModule() && mpInstr && mpMem;
    if (registers && Reregister(*this, ModFlag::MidiKindMask, bits))
        return old;
    mFlags = (mFlags & ~ModFlag::MidiKindMask) | bits;
    if (registers) {
        mpInstr->RemoveSourceBlock(kInPlace, mpMem);
        RegisterRemote();
    }
    return old;
}

void TSModul::SetMidiNumber(int number)
{
    // The number is kept only in the block, so without one the call has no effect.
    if (mpMem)
        mpMem->mMidiNumber = number;
}

void TSModul::SetPanelToMidi(bool on)
{
    if (IsControlModule())
        SetFlag(ModFlag::PanelToMidi, on);
}

void TSModul::SetRemoteToMidi(bool on)
{
    if (IsControlModule())
        SetFlag(ModFlag::RemoteToMidi, on);
}

void TSModul::SetIncremental(bool on)
{
    if (IsType(types::kFader) || IsType(types::kXY))
        SetFlag(ModFlag::Incremental, on);
}

// ---------------------------------------------------------------- processing options

// True on the UI thread only: the audio thread makes the moves and reads the block.
bool TSModul::HasMovesInFlight() const
{
    // Compares the count of moves applied by the audio thread with the count posted. The acquire
    // load makes what that thread wrote before publishing its count visible here.
    return !IsAudioThread() && mAppliedMoves.load(std::memory_order_acquire) != mPostedMoves;
}

// While moves are pending the block still holds an older position, so the last posted one is given
// instead. With none pending mpMem must exist.
int32_t TSModul::MovedPosition() const { return HasMovesInFlight() ? mPostedPosition[0] : LoadPosition(mpMem->mPosition); }

void TSModul::SetQuality(int quality)
{
    mFlags = (mFlags & ~ModFlag::QualityMask) |
             ((static_cast<uint32_t>(quality) << ModFlag::QualityShift) & ModFlag::QualityMask);
}

void TSModul::SetQualityAndUpdate(int quality)
{
    SetQuality(quality);
    if (mpEnsemble)
        mpEnsemble->UpdateModule(this);
}

// Quality 3 keeps every voice silent while sample data is replaced: the
// voices are bound again so that the engine takes the module's kernel away,
// and gives it back on resuming.
void TSModul::SuspendSamplePlayback()
{
    constexpr int kSuspended = 3;
    // A second suspend must not store 3 as the saved quality. From quality 1, two suspends
    // followed by one resume give 1 again; the calls do not nest.
    if (GetQuality() == kSuspended)
        return;
    mSavedQuality = GetQuality();
    SetQuality(kSuspended);
    RebindSampleVoices();
}

void TSModul::ResumeSamplePlayback()
{
    SetQuality(mSavedQuality);
    RebindSampleVoices();
}

void TSModul::SetDistortion(bool on) { SetFlag(ModFlag::Distortion, on); }

void TSModul::SetDistortionAndUpdate(bool on)
{
    SetDistortion(on);
    if (mpEnsemble)
        mpEnsemble->UpdateModule(this);
}

void TSModul::SetSampleOption(int option)
{
    mFlags = (mFlags & ~ModFlag::SampleOptionMask) |
             ((static_cast<uint32_t>(option) << ModFlag::SampleOptionShift) & ModFlag::SampleOptionMask);
}

void TSModul::SetOscillatorMode(bool on) { SetFlag(ModFlag::OscillatorMode, on); }

void TSModul::SetAlwaysActive(bool on)
{
    if (IsAlwaysActive() == on)
        return;
    // Reached only on a real change, since each one costs a rebuild of the ensemble's lists.
    mAlwaysActive = on ? 1 : 0;
    if (mpEnsemble)
        mpEnsemble->RebuildLists();
}

IModuleInstr* TSModul::GetControlInstrument() const
{
    // The mpInstr of an instrument module is its own instrument, so the one around it is taken
    // from the parent. A top instrument has no parent and answers its own.
    if (IsCategory(kCategoryInstrument) && mpParent)
        return mpParent->mpInstr;
    return mpInstr;
}

// ---------------------------------------------------------------- input values, names, serials

float TSModul::GetTableValue(int voice, int input) const
{
    // A missing block, missing inputs or an input out of range read as 0. The voice is not
    // checked: with a polyphonic block the caller must pass one below mNumVoices.
    if (!mpMem || !mpMem->mppInputs || input < 0 || input >= mpMem->mNumInputs)
        return 0.0f;
    const float* signal = mpMem->mppInputs[input];
    // A block with one voice has its value at index 0, whichever voice is asked for.
    return mpMem->mNumVoices > 1 ? signal[voice] : signal[0];
}

float TSModul::GetLastNoteInputValue(int input) const { return GetTableValue(LastNoteVoice(), input); }

int TSModul::LastNoteVoice() const
{
    const int voice = mpInstr ? mpInstr->GetLastNoteVoice() : 0;
    // The instrument can have more voices than this block: last note voice 5 on a block of 4
    // voices falls back to voice 0, which keeps the index within the signal.
    return mpMem && voice > 0 && voice < mpMem->mNumVoices ? voice : 0;
}

TStr TSModul::RoutingModuleName()
{
    struct TRoutingName {
        std::initializer_list<TModuleType> family;
        const char* name;
    };
    static const TRoutingName kNames[] = {
        {{types::kAdd2, types::kAdd3, types::kAdd4, types::kAdd6, types::kAdd8, types::kAdd16}, "Audio Adder"},
        {{types::kEventAdd3, types::kEventAdd2, types::kEventAdd4, types::kEventAdd6}, "Event Adder"},
        {{types::kInvert}, "Audio Inverter"},
        {{types::kEventInvert}, "Event Inverter"},
        {{types::kMult2, types::kMult3, types::kMult4, types::kMult6}, "Audio Multiplier"},
        {{types::kEventMult3, types::kEventMult2, types::kEventMult4}, "Event Multiplier"},
        {{types::kAudioCombiner}, "Audio Voice Combiner"},
        {{types::kEventCombiner}, "Event Voice Combiner"},
        {{types::kReciprocal}, "Audio 1/x Divider"},
        {{types::kDivide}, "Audio Divider"},
        {{types::kEventReciprocal}, "Event 1/x Divider"},
        {{types::kEventDivide}, "Event Divider"},
        {{types::kAudioSpreader}, "Audio Voice Spreader"},
    };
    if (IsType(types::kConstant))
        return MakeStr("Constant");
    // Modules of one family share a name whatever their number of inputs. Types outside the table
    // take the descriptor's name, or an empty string when there is no descriptor.
    for (const TRoutingName& row : kNames)
        if (IsAnyOf(row.family))
            return MakeStr(row.name);
    const TModuleDescriptor* d = GetDescriptor();
    return d ? MakeStr(d->name) : TStr();
}

// Searches depth first, the module before its children. For an id shared by several modules the
// first in that order is found.
TSModul* TSModul::FindBySerial(int serial)
{
    if (mModuleId == serial)
        return this;
    for (int i = 0; i < mNumChildren; ++i)
        if (TSModul* found = mpChildren[i]->FindBySerial(serial))
            return found;
    return nullptr;
}

void TSModul::RefreshPropertiesWindow()
{
    if (mpEnsemble)
        mpEnsemble->UpdateProperties(this);
}

// ---------------------------------------------------------------- file preferences

int GetCreateBackups()
{
    LoadFilePreferences();
    return FilePreferences().createBackups;
}

void SetCreateBackups(int value)
{
    // Loading first matters: otherwise the first later read would load the settings over the value
    // just set. The change stays in memory until StoreFilePreferences.
    LoadFilePreferences();
    FilePreferences().createBackups = value;
}

int GetReloadLastEnsemble()
{
    LoadFilePreferences();
    return FilePreferences().reloadLastEnsemble;
}

void SetReloadLastEnsemble(int value)
{
    LoadFilePreferences();
    FilePreferences().reloadLastEnsemble = value;
}

void StoreFilePreferences()
{
    // Makes sure the values written back are the stored or changed ones, not the defaults of a
    // structure never loaded.
    LoadFilePreferences();
    RegistryWriteInt(TStr(kSettingCreateBackups), FilePreferences().createBackups);
    RegistryWriteInt(TStr(kSettingReloadLastEns), FilePreferences().reloadLastEnsemble);
}

// ---------------------------------------------------------------- tree helpers

TInPort* InPortAt(const TSModul* m, int i)
{
    // A null module or an index out of range, such as the -1 of a failed search, gives null, so
    // callers can pass lookups straight in.
    return (m && i >= 0 && i < m->mNumInPorts) ? m->mpInPorts[i] : nullptr;
}

TOutPort* OutPortAt(const TSModul* m, int i)
{
    return (m && i >= 0 && i < m->mNumOutPorts) ? m->mpOutPorts[i] : nullptr;
}

int TSModul::GetChildIndex(const TSModul* child) const
{
    for (int i = 0; i < mNumChildren; ++i)
        if (mpChildren[i] == child)
            return i;
    return -1;
}

TSModul* TSModul::GetTopModule() const
{
    const TSModul* m = this;
    while (m->mpParent)
        m = m->mpParent;
    // The walk is const, but callers get a module they may change, hence the cast.
    return const_cast<TSModul*>(m);
}

// Answers the module itself if it is an instrument, else the nearest one above. When none is found
// the result is the top module, so it need not be an instrument.
TSModul* TSModul::GetInstrumentModule()
{
    TSModul* m = this;
    while (m && !m->IsCategory(kCategoryInstrument) && m->mpParent)
        m = m->mpParent;
    return m;
}

// Looks at direct children only; both the category and the port index must match.
TSModul* TSModul::FindPortModule(int category, int portIndex) const
{
    for (int i = 0; i < mNumChildren; ++i) {
        TSModul* child = mpChildren[i];
        if (child->IsCategory(category) && child->mPortIndex == portIndex)
            return child;
    }
    return nullptr;
}

TSModul* TSModul::FindInTree(TModuleType type)
{
    if (IsType(type))
        return this;
    for (int i = 0; i < mNumChildren; ++i)
        if (TSModul* found = mpChildren[i]->FindInTree(type))
            return found;
    return nullptr;
}

// A module without an instrument, or a switch set to mono, counts as monophonic whatever the voice
// count.
bool TSModul::IsPoly() const { return !IsMonoSwitch() && mpInstr && mpInstr->GetVoices() > 1; }

void TSModul::RedrawModView()
{
    if (mpModView)
        mpModView->Redraw();
}

void TSModul::InvalidateModView()
{
    if (mpModView)
        mpModView->Invalidate();
}

void TSModul::InvalidateControlViews()
{
    // The audio thread does not touch the views; it only posts a request, with release order so
    // that its earlier writes are visible to a reader that acquires the flag.
    if (IsAudioThread()) {
        mViewRefreshPosted.store(1, std::memory_order_release);
        return;
    }
    // The label shows the selection, the rest the value.
    for (ICtrlView* view : {mpPanelView, mpEnsPanelView}) {
        view->InvalidateBody();
        view->RequestRedraw();
    }
}

void TSModul::ApplyControlViewPositions()
{
    // Neither pointer is tested: both must hold a view, if only the shared empty one.
    mpPanelView->ApplyPosition();
    mpEnsPanelView->ApplyPosition();
}

} // namespace qv
