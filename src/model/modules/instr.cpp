#include "model/modules/instr.h"

#include "base/message.h"
#include "base/shortagemessage.h"
#include "base/stream.h"
#include "base/stringtable.h"
#include "model/catalogue/catalogue.h"
#include "model/modules/engineedit.h"
#include "model/modules/engineside.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

namespace qv {
namespace {

// Until the engine installs its services nothing answers: lists keep no
// routines and refreshes reach nobody.
class TNoInstrEngine : public IInstrEngine {
public:
    TMidiSourceFkt SourceRoutine(int) override { return nullptr; }
    void SendCurrentValue(TSModul*) override {}
    void ResendValue(TSModul*) override {}
    // No engine, no blocks: the scales are written here.
    void ApplyTableOnOwner(TSModul* module) override { ApplyTable(module); }
    void SetControlPositionFromMidi(TMem*, int) override {}
    void SetControlPositionYFromMidi(TMem*, int) override {}
    void OutputValue(TSModul*, int, float) override {}
    void RefreshSnapShotView(TSModul*) override {}
    void SendMidiOut(TSModul*, int) override {}
};

TNoInstrEngine gNoInstrEngine;
IInstrEngine* gInstrEngine = &gNoInstrEngine;

constexpr int kFullMessageId = 20013;
constexpr int kRemoteFullMessageId = 20012;
// Beside the stale setting-source lists: a notice asking the UI thread to
// refresh them is on its way.
constexpr uint32_t kStaleNoticePosted = 1u << 31;

// The module and every descendant that plays in instr change their engine
// blocks to the new voice count; false when one of them could not.
bool ChangeVoicesOfInstrument(TSModul* module, IModuleInstr* instr, int voices)
{
    if (module->mpInstr == instr && !module->ChangeVoices(voices))
        return false;
    for (int i = 0; i < module->mNumChildren; ++i)
        if (!ChangeVoicesOfInstrument(module->mpChildren[i], instr, voices))
            return false;
    return true;
}

bool IsPanelControl(const TSModul* m)
{
    return m->IsCategory(kCategorySwitch) ||
           m->IsAnyOf({types::kXY, types::kFader, types::kButton, types::kTextView, types::kParameter});
}

// A lighter shade: each channel three fifths of the way to white.
int Lighter(int x) { return int(255.0 - (255 - x) * 0.4); }
TRgb Lighter(TRgb c) { return {Lighter(c.r), Lighter(c.g), Lighter(c.b)}; }
TRgb Scaled(TRgb c, double f) { return {int(c.r * f), int(c.g * f), int(c.b * f)}; }
// Pulls a colour towards grey 124, keeping 15 percent of its own.
int TowardsGrey(int x) { return int(124 + (x - 124) * 0.15); }

// Visits the voice exchanges of instr's blocks that wait for a rebuild to
// install them; answers how many there were.
template <class Visit> int ForEachQueuedExchange(TSModul* root, const IModuleInstr* instr, Visit visit)
{
    IEngineSide* side = EngineSideOf(root);
    int count = 0;
    for (int i = 0; side && i < side->GetExchangeCount(); ++i) {
        IMemExchange* e = side->GetExchange(i);
        if (e && !e->IsDone() && e->Module() && e->Module()->mpInstr == instr) {
            visit(e);
            ++count;
        }
    }
    return count;
}

} // namespace

void SetInstrEngine(IInstrEngine* engine) { gInstrEngine = engine ? engine : &gNoInstrEngine; }
IInstrEngine& InstrEngine() { return *gInstrEngine; }

namespace {
TInstrGoneHook gInstrGoneHook = nullptr;
} // namespace

void SetInstrGoneHook(TInstrGoneHook hook) { gInstrGoneHook = hook; }

// ---------------------------------------------------------------- life

TInstr::TInstr(TSModul* module, IInstrEnsemble* ensemble)
    : mpEnsemble(ensemble), mpMod(module), mTopLevel(module && !module->mpParent)
{
    mSnapUnison.fill(1);
    mSnapMinUnison.fill(1);
    mSnapSpread.fill(0.05f);
    ResetVoices(GetVoices(), false);
    static constexpr int kBaseColourIndex[4] = {0, 6, 24, 25};
    for (int i = 0; i < 4; ++i)
        mColours[kBaseColourIndex[i]] = TRgb::FromWord(mpEnsemble ? mpEnsemble->BaseColour(i) : 0);
    UpdateColours();
    // Joined last: an instrument whose making ran short of memory never
    // runs its destructor, which would take it out of the receive lists.
    if (mpEnsemble)
        mpEnsemble->AddChannelInstrument(this, mReceiveChannel.load(std::memory_order_relaxed));
}

TInstr::~TInstr()
{
    if (gInstrGoneHook)
        gInstrGoneHook(this);
    if (mpEnsemble) {
        mpEnsemble->RemoveChannelInstrument(this, mReceiveChannel.load(std::memory_order_relaxed));
        mpEnsemble->InstrumentGone(this);
    }
}

TInstr* TInstr::ParentInstr() const
{
    if (!mpMod || !mpMod->mpParent || !mpMod->mpParent->mpInstr)
        return nullptr;
    return mpMod->mpParent->mpInstr->EngineInstr();
}

// ---------------------------------------------------------------- settings

void TInstr::SetVoices(int voices, int maxUnison, int minUnison)
{
    if (voices >= 0) {
        voices = std::clamp(voices, 1, kMaxVoices);
        const int old = GetVoices();
        if (voices != old) {
            mVoices.store(voices, std::memory_order_relaxed);
            // The ring shrinks before the blocks do and grows after them.
            RequestVoiceReset(std::min(old, voices));
            if (mpMod && !ChangeBlockVoices(voices))
                mVoices.store(old, std::memory_order_relaxed);
            RequestVoiceReset(GetVoices());
        }
    }
    RunOnOwner(TInstrChange::kUnison, maxUnison, minUnison);
    RefreshVoiceInfoSources();
}

void TInstr::SetUnisonHere(int maxUnison, int minUnison, int voices)
{
    int unison = maxUnison >= 0 ? std::max(maxUnison, 1) : GetUnison();
    unison = std::min(unison, voices);
    int least = minUnison >= 0 ? std::max(minUnison, 1) : GetMinUnison();
    mUnison.store(unison, std::memory_order_relaxed);
    mMinUnison.store(std::min(least, unison), std::memory_order_relaxed);
}

void TInstr::RunOnOwner(TInstrChange::TKind kind, int32_t a, int32_t b)
{
    const TInstrChange change{kind, a, b, GetVoices()};
    mpEnsemble ? mpEnsemble->ChangeOnOwner(this, change) : MakeChange(change);
}

void IInstrEnsemble::ChangeOnOwner(TInstr* instr, const TInstrChange& change) { instr->MakeChange(change); }
bool IInstrEnsemble::ShowOnUi(TInstr* instr, const TInstrNotice& notice)
{
    instr->ShowNotice(notice);
    return true;
}

// The blocks go at once to the new count or not at all: a block left at the
// old count beside the others would be read past its end by the kernels.
bool TInstr::ChangeBlockVoices(int voices)
{
    const int shortages = ShortagesReported();
    const bool prepared = ChangeVoicesOfInstrument(mpMod, this, voices);
    // The rebuild tells nobody: whether the user hears of it depends on
    // whether the change went in.
    bool rebuildRanShort = false;
    if (prepared && mpEnsemble) {
        TOneShortageMessage quiet(TShortageTold::Never);
        mpEnsemble->RebuildLists(mpMod);
        rebuildRanShort = quiet.RanShort();
    }
    // A rebuild that ran short installed none of the exchanges; one that
    // installed them all has put the change in, and the rebuild the caller
    // makes next installs the rest. One put off for another pending root
    // installs them later.
    const auto nothing = [](IMemExchange*) {};
    if (prepared && (!rebuildRanShort || ForEachQueuedExchange(mpMod, this, nothing) == 0))
        return true;
    // No edit holds them now: the next rebuild deletes them with their voice data.
    ForEachQueuedExchange(mpMod, this, [](IMemExchange* e) { e->MarkDone(); });
    if (ShortagesReported() == shortages)
        ShowOutOfMemory();
    return false;
}

// The widest tune, in semitones either way: past the keyboard's span, yet
// always a finite pitch.
constexpr float kMaxTuneSemitones = 127.0f;

void TInstr::SetTune(float tune, bool recomputeOnly)
{
    RunOnOwner(TInstrChange::kTune, std::bit_cast<int32_t>(tune), recomputeOnly ? 1 : 0);
}

void TInstr::SetTuneHere(float tune, bool recomputeOnly)
{
    // Held to a finite range: a file or an event could carry anything.
    if (!recomputeOnly)
        mTune.store(std::isnan(tune) ? 0.0f : std::clamp(tune, -kMaxTuneSemitones, kMaxTuneSemitones),
                    std::memory_order_relaxed);
    // The audio thread never reads the tree: it takes the tune the parent
    // passed on last.
    float parentTune = mParentTune.load(std::memory_order_relaxed);
    if (!IsAudioThread()) {
        const TInstr* parent = ParentInstr();
        parentTune = parent ? parent->GetEffectiveTune() : 0.0f;
    }
    FollowParentTune(parentTune);
}

void TInstr::FollowParentTune(float parentTune)
{
    mParentTune.store(parentTune, std::memory_order_relaxed);
    const float effective = parentTune + GetTune();
    mEffectiveTune.store(effective, std::memory_order_relaxed);
    // On the audio thread the nested instruments are those the last rebuild
    // installed, which pass the tune on when they come (TListsEdit).
    if (IsAudioThread()) {
        for (TInstr* nested : mNested)
            nested->FollowParentTune(effective);
    } else if (mpMod) {
        RecomputeChildTunes(mpMod);
    }
    RefreshTuningSources();
}

// Nested instruments, also inside macros, follow the effective tune.
void TInstr::RecomputeChildTunes(TSModul* module)
{
    for (int i = 0; i < module->mNumChildren; ++i) {
        TSModul* child = module->mpChildren[i];
        if (child->IsCategory(kCategoryInstrument)) {
            if (child->mpInstr && child->mpInstr != this)
                if (TInstr* nested = child->mpInstr->EngineInstr())
                    nested->FollowParentTune(GetEffectiveTune());
        } else if (child->IsCategory(kCategoryMacro)) {
            RecomputeChildTunes(child);
        }
    }
}

// Sent every time: a value posted but not yet made is not what Get shows.
void TInstr::SetUnisonSpread(float spread)
{
    RunOnOwner(TInstrChange::kSpread, std::bit_cast<int32_t>(spread), 0);
    RefreshTuningSources();
}

void TInstr::SetNoteShift(int shift) { RunOnOwner(TInstrChange::kNoteShift, shift, 0); }
void TInstr::SetUpperNoteLimit(int note) { RunOnOwner(TInstrChange::kHighNote, note, 0); }
void TInstr::SetLowerNoteLimit(int note) { RunOnOwner(TInstrChange::kLowNote, note, 0); }

void TInstr::SetSendChannel(int channel)
{
    RunOnOwner(TInstrChange::kSendChannel, std::clamp(channel - 1, 0, 15), 0);
}

void TInstr::SetSettingHere(std::atomic<int>& setting, int value, TNodeList sources)
{
    if (setting.load(std::memory_order_relaxed) == value)
        return;
    setting.store(value, std::memory_order_relaxed);
    RefreshNodeList(sources);
}

void TInstr::SetReceiveChannel(int channel)
{
    const int c = std::clamp(channel - 1, 0, 15);
    // The dispatch's channel lists are the UI thread's: an event asks it,
    // every time, since a move it asked before may not have gone in yet.
    if (IsAudioThread()) {
        ShowHere({TInstrNotice::kReceiveChannel, c + 1, false, {}});
        return;
    }
    const int old = mReceiveChannel.load(std::memory_order_relaxed);
    if (c == old)
        return;
    if (mpEnsemble)
        mpEnsemble->RemoveChannelInstrument(this, old);
    mReceiveChannel.store(c, std::memory_order_relaxed);
    if (mpEnsemble)
        mpEnsemble->AddChannelInstrument(this, c);
    RefreshMidiChannelSources();
    if (mpEnsemble)
        mpEnsemble->RefreshControlBox();
}

template <typename F> void TInstr::ForEachControl(F apply)
{
    if (!mpMod)
        return;
    for (int i = 0; i < mpMod->GetControlCount(); ++i)
        if (TSModul* control = mpMod->GetControl(i))
            apply(control);
}

void TInstr::SetAllIncremental(bool on)
{
    if (on == mAllIncremental)
        return;
    ForEachControl([on](TSModul* c) { c->SetIncremental(on); });
    mAllIncremental = on;
}

void TInstr::SetAllSoftTakeover(bool on)
{
    if (on == mAllSoftTakeover)
        return;
    ForEachControl([on](TSModul* c) {
        if (c->mpMem)
            c->mpMem->SetSoftTakeover(on);
    });
    mAllSoftTakeover = on;
}

void TInstr::SetAllPanelToMidi(bool on)
{
    if (on == IsPanelToMidi())
        return;
    ForEachControl([on](TSModul* c) { c->SetPanelToMidi(on); });
    mPanelToMidi.store(on, std::memory_order_relaxed);
}

void TInstr::SetAllRemoteToMidi(bool on)
{
    if (on == mRemoteToMidi)
        return;
    ForEachControl([on](TSModul* c) { c->SetRemoteToMidi(on); });
    mRemoteToMidi = on;
}

int TInstr::ControlNumberRead(int number)
{
    if (number < kFirstControlNumber) {
        // Old numbers are renumbered from 10001 on.
        if (mNextControlNumber == kFirstControlNumber)
            ++mNextControlNumber;
        return TakeControlNumber();
    }
    if (number >= mNextControlNumber)
        mNextControlNumber = number + 1;
    return number;
}

// ---------------------------------------------------------------- sources

void TInstr::RegisterSourceModule(TEngineEdit* edit, TSModul* module)
{
    TMem* block = module ? module->mpMem : nullptr;
    if (!block)
        return;
    if (IsPanelControl(module))
        RegisterPanelControl(edit, module, block);
    else if (module->IsType(types::kSnapShot))
        AddMidiInModule(edit, block);
    else if (module->IsCategory(kCategorySource))
        RegisterSource(edit, module, block);
}

void TInstr::RegisterPanelControl(TEngineEdit* edit, TSModul* module, TMem* block)
{
    RegisterRemoteControl(edit, *module, block, module->mFlags);
    if (module->IsPanelToMidi())
        InstrEngine().SendMidiOut(module, block->mPosition);
}

// The lists of a panel control with the flags: those of its MIDI kind when
// played by MIDI, and the snapshot list unless it is kept out of snapshots.
void TInstr::RegisterRemoteControl(TEngineEdit* edit, const TSModul& module, TMem* block, uint32_t flags)
{
    if (flags & ModFlag::Remote) {
        switch ((flags & ModFlag::MidiKindMask) >> ModFlag::MidiKindShift) {
        case 0: AddControllerSource(edit, block, SourceNo::SwitchStyle); break;
        case 1: AddPolyATSource(edit, block, SourceNo::SwitchStyle); break;
        case 2:
            AddNoteOnSource(edit, block, SourceNo::SwitchStyle);
            AddNoteOffSource(edit, block, SourceNo::SwitchStyle);
            break;
        default: break;
        }
    }
    if (module.mSnapIsolate == 0)
        AddMidiInModule(edit, block);
}

void TInstr::AskRegistration(TSModul* module, uint32_t mask, uint32_t bits)
{
    auto asked = std::find_if(mAsked.begin(), mAsked.end(), [module](const auto& a) { return a.module == module; });
    if (asked == mAsked.end()) {
        mAsked.push_back({module, mask, bits & mask});
        return;
    }
    asked->mask |= mask;
    asked->bits = (asked->bits & ~mask) | (bits & mask);
}

namespace {

// A module's flag bits that change with the lists its block is in.
class TFlagsEdit final : public IEditPart {
public:
    TFlagsEdit(TSModul& module, uint32_t mask, uint32_t bits) : mModule(module), mMask(mask), mBits(bits) {}
    void Install() override { mModule.mFlags = (mModule.mFlags & ~mMask) | mBits; }

private:
    TSModul& mModule;
    uint32_t mMask;
    uint32_t mBits;
};

} // namespace

void TInstr::RegisterAsked(TEngineEdit* edit)
{
    for (const TAskedRegistration& a : mAsked) {
        TSModul& module = *a.module;
        const uint32_t flags = (module.mFlags & ~a.mask) | a.bits;
        // Beside the engine a module out of it registers as it comes back:
        // the routines would write voice data it may not have.
        if (TMem* block = module.mpMem; block && !(edit && module.IsInactive())) {
            if (module.IsControlModule()) {
                RemoveSourceBlock(edit, block);
                RegisterRemoteControl(edit, module, block, flags);
            } else if (module.IsType(types::kController) || module.IsType(types::kSelPolyAftertouch)) {
                RemoveSourceBlock(edit, block);
                RegisterSource(edit, &module, block);
            }
        }
        if (!edit) {
            module.mFlags = flags;
            continue;
        }
        std::unique_ptr<TFlagsEdit> part(new (std::nothrow) TFlagsEdit(module, a.mask, a.bits));
        if (!part)
            edit->Fail();
        edit->AddPart(&module, std::move(part));
    }
    mAsked.clear();
}

void TInstr::RegisterSource(TEngineEdit* edit, TSModul* module, TMem* block)
{
    // A source's type number is also the routine number its list entry plays.
    const int n = module->GetNumber();
    switch (n) {
    case types::kSTGate.number:
    case types::kGate.number:
    case types::kSelGate.number:
        AddNoteOnSource(edit, block, n);
        AddNoteOffSource(edit, block, n);
        break;
    case types::kOffVelocity.number: AddNoteOffSource(edit, block, n); break;
    case types::kOnVelocity.number:
    case types::kNotePitch.number:
    case types::kSpread.number: AddNoteOnSource(edit, block, n); break;
    case types::kPolyAftertouch.number: AddPolyATSource(edit, block, n); break;
    case types::kPitchBend.number: AddPitchBendSource(edit, block, n); break;
    case types::kChannelAftertouch.number: AddChanATSource(edit, block, n); break;
    case types::kController.number:
    case types::kSelPolyAftertouch.number:
        if (n == types::kController.number)
            AddControllerSource(edit, block, n);
        else
            AddPolyATSource(edit, block, n);
        if (module->mSnapIsolate == 0)
            AddMidiInModule(edit, block);
        break;
    case types::kStart.number:
    case types::kStartAlias.number: AddStartSource(block); break;
    case types::kProgramChange.number: AddProgramChangeSource(edit, block, n); break;
    case types::kVoiceInfo.number: mNodeLists[kVoiceInfo].push_back(block); break;
    case types::kNoteRange.number: mNodeLists[kNoteRange].push_back(block); break;
    case types::kMidiChannel.number: mNodeLists[kMidiChannel].push_back(block); break;
    case types::kTuningInfo.number: mNodeLists[kTuningInfo].push_back(block); break;
    default: break;
    }
}

void TInstr::AddNoteOnSource(TEngineEdit* edit, TMem* block, int sourceNumber)
{
    // Pitches stand first, so a voice's pitch is set before its gate opens.
    const bool pitch = sourceNumber == types::kNotePitch.number || sourceNumber == types::kSpread.number;
    AddToList(edit, kNoteOnList, block, sourceNumber, pitch);
}

void TInstr::AddNoteOffSource(TEngineEdit* edit, TMem* block, int sourceNumber) { AddToList(edit, kNoteOffList, block, sourceNumber, false); }
void TInstr::AddPolyATSource(TEngineEdit* edit, TMem* block, int sourceNumber) { AddToList(edit, kPolyATList, block, sourceNumber, false); }
void TInstr::AddControllerSource(TEngineEdit* edit, TMem* block, int sourceNumber) { AddToList(edit, kControllerList, block, sourceNumber, false); }
void TInstr::AddPitchBendSource(TEngineEdit* edit, TMem* block, int sourceNumber) { AddToList(edit, kPitchBendList, block, sourceNumber, false); }
void TInstr::AddChanATSource(TEngineEdit* edit, TMem* block, int sourceNumber) { AddToList(edit, kChannelATList, block, sourceNumber, false); }

void TInstr::AddProgramChangeSource(TEngineEdit* edit, TMem* block, int sourceNumber)
{
    AddToList(edit, kProgramChangeList, block, sourceNumber, false);
}

void TInstr::AddMidiInModule(TEngineEdit* edit, TMem* block)
{
    const bool snapShotModule = block->mpMod && block->mpMod->IsType(types::kSnapShot);
    if (block->mpSnapValues || snapShotModule)
        AddToList(edit, kSnapshotList, block, 0, false);
}

void TInstr::AddStartSource(TMem* block)
{
    if (mpEnsemble)
        mpEnsemble->AddStartSource(block);
}

// Copies of the lists the rebuild touches, made on first touch; installing
// the edit swaps them with the instrument's, so a note reads the old lists
// or the new ones whole, and the old ones go with the edit.
class TInstr::TListsEdit final : public IEditPart {
public:
    explicit TListsEdit(TInstr& instr) : mInstr(instr) {}

    const TSourceList* Touched(TListId list) const { return mTouched[list] ? &mCopies[list] : nullptr; }
    // Null when memory ran short.
    TSourceList* Copy(TListId list)
    {
        TSourceList& copy = mCopies[list];
        if (mTouched[list])
            return &copy;
        const TSourceList& live = mInstr.mLists[list];
        if (live.blocks) {
            if (!MakeRoom(copy, Capacity(list)))
                return nullptr;
            std::copy_n(live.blocks.get(), live.count, copy.blocks.get());
            std::copy_n(live.routines.get(), live.count, copy.routines.get());
        }
        copy.count = live.count;
        copy.fullShown = live.fullShown;
        mTouched[list] = true;
        return &copy;
    }
    void TakeNested(std::vector<TInstr*>&& nested)
    {
        mNested = std::move(nested);
        mNestedTouched = true;
    }
    void Install() override
    {
        for (int list = 0; list < kListCount; ++list)
            if (mTouched[list])
                std::swap(mInstr.mLists[list], mCopies[list]);
        if (mNestedTouched) {
            mInstr.mNested.swap(mNested);
            mInstr.PassTuneToNested();
        }
    }

private:
    TInstr& mInstr;
    std::array<TSourceList, kListCount> mCopies;
    std::array<bool, kListCount> mTouched{};
    std::vector<TInstr*> mNested;
    bool mNestedTouched = false;
};

TInstr::TListsEdit* TInstr::EditPart(TEngineEdit* edit)
{
    if (auto* part = static_cast<TListsEdit*>(edit->PartOf(this)))
        return part;
    std::unique_ptr<TListsEdit> fresh(new (std::nothrow) TListsEdit(*this));
    TListsEdit* part = fresh.get();
    if (!fresh)
        edit->Fail();
    return edit->AddPart(this, std::move(fresh)) ? part : nullptr;
}

void TInstr::InstallNested(TEngineEdit* edit, std::vector<TInstr*>&& nested)
{
    if (nested == mNested)
        return;
    if (!edit) {
        mNested = std::move(nested);
        PassTuneToNested();
    } else if (TListsEdit* part = EditPart(edit))
        part->TakeNested(std::move(nested));
}

const TInstr::TSourceList& TInstr::ListView(TEngineEdit* edit, TListId list)
{
    const auto* part = edit ? static_cast<const TListsEdit*>(edit->PartOf(this)) : nullptr;
    const TSourceList* touched = part ? part->Touched(list) : nullptr;
    return touched ? *touched : mLists[list];
}

TInstr::TSourceList* TInstr::EditableList(TEngineEdit* edit, TListId list)
{
    if (!edit)
        return &mLists[list];
    TListsEdit* part = EditPart(edit);
    if (!part)
        return nullptr;
    TSourceList* copy = part->Copy(list);
    if (!copy)
        ReportEngineShortage(edit);
    return copy;
}

bool TInstr::MakeRoom(TSourceList& l, int capacity)
{
    if (l.blocks)
        return true;
    l.blocks.reset(new (std::nothrow) TMem*[capacity]());
    l.routines.reset(new (std::nothrow) TMidiSourceFkt[capacity]());
    if (l.blocks && l.routines)
        return true;
    l.blocks.reset();
    l.routines.reset();
    return false;
}

void TInstr::AddToList(TEngineEdit* edit, TListId list, TMem* block, int sourceNumber, bool atHead)
{
    TSourceList* edited = EditableList(edit, list);
    if (!edited)
        return;
    if (!MakeRoom(*edited, Capacity(list))) {
        ReportEngineShortage(edit);
        return;
    }
    TSourceList& l = *edited;
    const int capacity = Capacity(list);
    if (l.count >= capacity) {
        ShowListFull(edit, list, block, sourceNumber);
        return;
    }
    const bool hasRoutine = list == kNoteOnList || list == kNoteOffList || list == kPolyATList ||
                            list == kControllerList;
    const TMidiSourceFkt routine = hasRoutine ? InstrEngine().SourceRoutine(sourceNumber) : nullptr;
    const int at = atHead ? 0 : l.count;
    for (int i = l.count; i > at; --i) {
        l.blocks[i] = l.blocks[i - 1];
        l.routines[i] = l.routines[i - 1];
    }
    l.blocks[at] = block;
    l.routines[at] = routine;
    ++l.count;
}

void TInstr::ShowListFull(TEngineEdit* edit, TListId list, TMem* block, int sourceNumber)
{
    TSModul* module = block->mpMod;
    if (list == kControllerList && sourceNumber == SourceNo::SwitchStyle && module) {
        // A panel control cannot take part: say so each time and switch its
        // remote control off.
        TMessage message(MakeStr(FindResString(kRemoteFullMessageId)));
        message.SetArg(1, FormatStr("%d", kListCapacity));
        message.SetArg(2, MakeStr("MIDI controller messages"));
        message.SetArg(3, module->mName);
        ShowMessageOk(message);
        module->mFlags &= ~ModFlag::Remote;
        return;
    }
    TSourceList* l = EditableList(edit, list);
    if (!l || l->fullShown)
        return;
    l->fullShown = true;
    TMessage message(MakeStr(FindResString(kFullMessageId)));
    message.SetArg(1, FormatStr("%d", Capacity(list)));
    ShowMessageOk(message);
}

// Takes the block out of the list, closing the gap. Only a list that holds
// it is copied for a rebuild beside the running engine.
void TInstr::RemoveFromList(TEngineEdit* edit, TListId list, TMem* block)
{
    const TSourceList& view = ListView(edit, list);
    if (std::find(view.blocks.get(), view.blocks.get() + view.count, block) == view.blocks.get() + view.count)
        return;
    TSourceList* edited = EditableList(edit, list);
    if (!edited)
        return;
    TSourceList& l = *edited;
    int kept = 0;
    for (int i = 0; i < l.count; ++i) {
        if (l.blocks[i] == block)
            continue;
        l.blocks[kept] = l.blocks[i];
        l.routines[kept] = l.routines[i];
        ++kept;
    }
    if (kept != l.count) {
        l.count = kept;
        l.fullShown = false;
    }
}

void TInstr::RemoveMidiInModule(TEngineEdit* edit, TMem* block) { RemoveFromList(edit, kSnapshotList, block); }

void TInstr::RemoveSourceBlock(TEngineEdit* edit, TMem* block)
{
    for (int list = 0; list < kListCount; ++list)
        RemoveFromList(edit, TListId(list), block);
    for (std::vector<TMem*>& nodes : mNodeLists)
        std::erase(nodes, block);
    if (mpEnsemble)
        mpEnsemble->RemoveStartSource(block);
}

// A nested instrument that comes follows the tune as a tune change would
// have reached it, had it been there.
void TInstr::PassTuneToNested()
{
    for (TInstr* nested : mNested)
        nested->FollowParentTune(GetEffectiveTune());
}

void TInstr::RefreshNodeList(TNodeList list)
{
    if (!IsAudioThread()) {
        RefreshNodeListHere(list);
        return;
    }
    // One notice at a time, whatever the lists marked meanwhile; a notice
    // the full queue dropped lets the next refresh post again.
    const uint32_t was = mStaleNodeLists.fetch_or((1u << list) | kStaleNoticePosted, std::memory_order_acq_rel);
    if (!(was & kStaleNoticePosted) && !ShowHere({TInstrNotice::kSourcesStale, 0, false, {}}))
        mStaleNodeLists.fetch_and(~kStaleNoticePosted, std::memory_order_acq_rel);
}

void TInstr::RefreshStaleNodeLists()
{
    const uint32_t stale = mStaleNodeLists.exchange(0, std::memory_order_acq_rel);
    for (int list = 0; list < kNodeListCount; ++list)
        if (stale & (1u << list))
            RefreshNodeListHere(TNodeList(list));
}

void TInstr::RefreshNodeListHere(TNodeList list)
{
    for (TMem* block : mNodeLists[list])
        if (block->mpMod)
            InstrEngine().SendCurrentValue(block->mpMod);
}

// ---------------------------------------------------------------- colours

void TInstr::ReadColours(TInOut& stream)
{
    for (int index : {0, 6, 24, 25}) {
        int32_t word = 0;
        stream.ReadInt32(&word);
        mColours[index] = TRgb::FromWord(uint32_t(word));
    }
}

void TInstr::UpdateColours()
{
    TRgb* c = mColours.data();
    c[1] = Lighter(c[0]);
    c[2] = Scaled(c[0], 0.62);
    c[3] = {c[0].r * 76 / 255 + 79, c[0].g * 76 / 255 + 79, c[0].b * 76 / 255 + 79};
    c[4] = Scaled(c[3], 0.7);
    c[5] = Scaled(c[3], 0.4);
    c[7] = Scaled(c[6], 0.7);
    c[8] = Scaled(c[6], 0.4);
    c[9] = Scaled(c[2], 0.5);
    c[10] = {215, 20, 40};
    c[11] = {151, 68, 68};
    c[12] = Lighter(c[11]);
    c[13] = Scaled(c[11], 0.62);
    c[14] = {91, 112, 138};
    c[15] = Lighter(c[14]);
    c[16] = Scaled(c[14], 0.62);
    c[17] = {TowardsGrey(c[6].r), TowardsGrey(c[6].g), TowardsGrey(c[6].b)};
    c[18] = Lighter(c[17]);
    c[19] = Scaled(c[17], 0.62);
    c[20] = Scaled(c[0], 0.48);
    c[21] = {50, 50, 50};
    c[22] = {28, 28, 28};
    c[23] = {255, 255, 255};

    // The panel's dotted background: a darker dot every fourth pixel of
    // every fourth row.
    const uint32_t ground = c[0].Argb();
    const uint32_t dot = Scaled(c[0], 0.75).Argb();
    for (int y = 0; y < kPictureSize; ++y)
        for (int x = 0; x < kPictureSize; ++x)
            mPanelPicture[y * kPictureSize + x] = (x % 4 == 0 && y % 4 == 0) ? dot : ground;
}

} // namespace qv
