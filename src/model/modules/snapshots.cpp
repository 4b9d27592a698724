// Instrument snapshots: 128 stored sets of panel values with names, the edit
// buffer (slot 128) that keeps the edited values while stored ones are
// recalled, and the compare buffer (slot 129). The positions live in the
// engine blocks of the control modules (mpSnapValues, one entry per slot); the
// instrument keeps the unison settings per slot and which snapshots are
// stored. A recall, store or Compare is asked for on the UI thread (or, by
// MIDI program change or a Snap Shot module, on the thread that delivers
// them): the walk through nested instruments is made there, and each
// instrument's values and its snapshot index (snapshotindex.h) go in
// together on the thread that owns the engine, which reads and writes the
// stored values only through the
// snapshot list its rebuilds install, never through the module tree. On the
// audio thread the walk follows the nested instruments a rebuild installed
// (PublishNested), and what the UI shows goes back to the UI thread. A file
// writer asks the owner for a copy of the stored values and the positions,
// which it makes between two blocks into room the UI thread made before.
#include "model/modules/snapshots.h"

#include "model/catalogue/catalogue.h"
#include "model/modules/engineside.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"

#include <algorithm>
#include <bit>

namespace qv {

thread_local int tRestoringValues = 0;

namespace {

constexpr double kSnapScale = 127000.0;

// What a posted snapshot change carries besides its number.
constexpr int32_t kTopLevel = 2;   // the instrument is the ensemble's own: its tempo goes along

bool IsSnapShotModule(const TSModul* m) { return m && m->IsType(types::kSnapShot); }
bool IsXY(const TSModul* m) { return m && m->IsType(types::kXY); }

// Faders and XY pads keep their position relative to their resolution, so a
// stored snapshot survives a change of display size.
int32_t Scaled(int position, int resolution)
{
    return resolution > 0 ? int32_t(position * kSnapScale / resolution) : position;
}

bool KeepsSnapshotPosition(const TSModul* m)
{
    return m->IsCategory(kCategorySwitch) ||
           m->IsAnyOf({types::kFader, types::kXY, types::kButton, types::kController, types::kSelPolyAftertouch,
                       types::kTextView, types::kParameter});
}

// A control stores its position into slot s.
void StoreControlPosition(TMem* block, int slot)
{
    const TSModul* m = block->mpMod;
    if (!m || !block->mpSnapValues || !KeepsSnapshotPosition(m))
        return;
    const bool scaled = m->IsType(types::kFader) || IsXY(m);
    block->mpSnapValues[slot] = scaled ? Scaled(block->mPosition, block->mResolution) : block->mPosition;
    const TMemXY* xy = IsXY(m) ? TMemXY::FromMem(block) : nullptr;
    if (xy && xy->mpSnapValuesY)
        xy->mpSnapValuesY[slot] = Scaled(xy->mPositionY, xy->mResolutionY);
}

TInstr* NestedInstr(TSModul* m)
{
    return m->IsCategory(kCategoryInstrument) && m->mpInstr ? m->mpInstr->EngineInstr() : nullptr;
}

// The nested instruments below `module` in tree order, through macros; those
// inside a nested instrument are its own.
template <typename F> void VisitNestedInTree(TSModul* module, F& visit)
{
    for (int i = 0; i < module->mNumChildren; ++i) {
        TSModul* child = module->mpChildren[i];
        if (TInstr* nested = NestedInstr(child))
            visit(nested);
        else if (child->IsCategory(kCategoryMacro))
            VisitNestedInTree(child, visit);
    }
}

} // namespace

// ---------------------------------------------------------------- slots

// The controls are those a recall sets (the snapshot list, which the engine's
// owner installs), not the module tree, which the UI thread may be editing.
void TInstr::StorePositions(int slot)
{
    const TSourceList& l = mLists[kSnapshotList];
    for (int k = 0; k < l.count; ++k)
        StoreControlPosition(l.blocks[k], slot);
}

void TInstr::StoreValues(int slot, bool topLevel)
{
    StorePositions(slot);
    mSnapUnison[slot] = GetUnison();
    mSnapMinUnison[slot] = GetMinUnison();
    mSnapSpread[slot] = GetUnisonSpread();
    if (topLevel && mpEnsemble)
        mpEnsemble->StoreSnapshotTempo(slot);
}

void TInstr::ApplySnapshotValues(int slot, bool topLevel, int voices)
{
    TRestoringValues restoring;
    ApplyPositions(slot);
    ApplyVoiceSettings(slot, topLevel, voices);
}

void TInstr::ApplyPositions(int slot)
{
    const TSourceList& l = mLists[kSnapshotList];
    for (int k = 0; k < l.count; ++k)
        ApplyPosition(l.blocks[k], slot);
}

void TInstr::ApplyPosition(TMem* block, int slot)
{
    if (!block->mpSnapValues)
        return;
    InstrEngine().SetControlPositionFromMidi(block, block->mpSnapValues[slot]);
    const TMemXY* xy = IsXY(block->mpMod) ? TMemXY::FromMem(block) : nullptr;
    if (xy && xy->mpSnapValuesY)
        InstrEngine().SetControlPositionYFromMidi(block, xy->mpSnapValuesY[slot]);
}

void TInstr::ApplyVoiceSettings(int slot, bool topLevel, int voices)
{
    SetUnisonHere(mSnapUnison[slot], mSnapMinUnison[slot], voices);
    mSpread.store(mSnapSpread[slot], std::memory_order_relaxed);
    if (topLevel && mpEnsemble)
        mpEnsemble->RecallSnapshotTempo(slot);
}

void TInstr::SetSlotVoiceSettings(int slot, int unison, int minUnison, float spread)
{
    if (slot < 0 || slot >= kSnapshotSlots)
        return;
    mSnapUnison[slot] = unison;
    mSnapMinUnison[slot] = minUnison;
    mSnapSpread[slot] = spread;
}

void TInstr::SendSnapShotModules(int number)
{
    const TSourceList& l = mLists[kSnapshotList];
    for (int k = 0; k < l.count; ++k)
        if (IsSnapShotModule(l.blocks[k]->mpMod))
            SendSnapShotModule(l.blocks[k]->mpMod, number);
}

void TInstr::SendSnapShotModule(TSModul* m, int number)
{
    if (number >= 0)
        InstrEngine().OutputValue(m, 0, float(number + 1));
    InstrEngine().OutputValue(m, 1, GetSnapshotModified() ? 1.0f : 0.0f);
    InstrEngine().RefreshSnapShotView(m);
}

// One walk in list order: a Snap Shot module shows the number, every other
// block takes its stored position.
void TInstr::RecallPositions(int number)
{
    const TSourceList& l = mLists[kSnapshotList];
    for (int k = 0; k < l.count; ++k) {
        TMem* block = l.blocks[k];
        if (IsSnapShotModule(block->mpMod))
            SendSnapShotModule(block->mpMod, number);
        else
            ApplyPosition(block, number);
    }
}

// ---------------------------------------------------------------- recall and store

void TInstr::RecallSnapshot(int number, const TRecallChanger& changer, bool byParent)
{
    if (number < 0 || number >= kSnapshots)
        return;
    if (byParent) {
        number = GetParentSnapMap(number);
        if (number < 0 || number >= kSnapshots)
            return;
    }
    // What the UI shows reads the index as the owner last made it; the
    // owner's step reads it again as it makes the recall.
    const bool stored = IsSnapshotStored(number);
    RunOnOwner(TInstrChange::kRecall, number, IsTopLevel() ? kTopLevel : 0);
    ShowHere({TInstrNotice::kRecalled, number, stored, changer});
    if (IsPanelToMidi() && mpEnsemble)
        mpEnsemble->SendProgramChange(IsInternalRouting() ? -1 : 0, GetSendChannel() - 1, number);
    RecallChildSnapshots(number, changer);
}

bool TInstr::ShowHere(const TInstrNotice& notice)
{
    if (!IsAudioThread()) {
        ShowNotice(notice);
        return true;
    }
    return mpEnsemble && mpEnsemble->ShowOnUi(this, notice);
}

void TInstr::ShowNotice(const TInstrNotice& notice)
{
    switch (notice.kind) {
    case TInstrNotice::kRecalled:
        if (notice.stored) {
            const TInstr* asking = notice.changer.moduleOf;
            mObservable.NotifyOthers(asking ? asking->GetModule() : notice.changer.observer);
            RefreshVoiceInfoSources();
        }
        break;
    case TInstrNotice::kSourcesStale: RefreshStaleNodeLists(); return;
    case TInstrNotice::kReceiveChannel: SetReceiveChannel(notice.number); return;
    case TInstrNotice::kSettingsMade:
        if (mpEnsemble)
            mpEnsemble->RefreshControlBox();
        if (mpMod)
            mpMod->RefreshPropertiesWindow();
        return;
    case TInstrNotice::kStored:
        if (notice.named)
            TakeParentName(notice.number, notice.parentNumber);
        break;
    case TInstrNotice::kCompared:
        RefreshVoiceInfoSources();
        // Switches follow their restored entries.
        if (mpEnsemble && mpMod)
            mpEnsemble->RebuildLists(mpMod);
        if (mpEnsemble)
            mpEnsemble->SetCompareCheck(notice.number != 0);
        return;
    }
    if (mpMod)
        mpMod->mPortIndex = notice.number;
}

void TInstr::PublishNested(TEngineEdit* edit)
{
    std::vector<TInstr*> nested;
    auto collect = [this, &nested](TInstr* instr) {
        if (instr != this)
            nested.push_back(instr);
    };
    if (mpMod)
        VisitNestedInTree(mpMod, collect);
    InstallNested(edit, std::move(nested));
}

template <typename F> void TInstr::ForEachNested(F visit)
{
    if (IsAudioThread()) {
        for (TInstr* nested : mNested)
            visit(nested);
    } else if (mpMod) {
        auto others = [this, &visit](TInstr* nested) {
            if (nested != this)
                visit(nested);
        };
        VisitNestedInTree(mpMod, others);
    }
}

void TInstr::RecallHere(int number, bool topLevel, int voices)
{
    const bool stored = IsSnapshotStored(number);
    if (stored) {
        if (GetSnapshotModified()) {
            // The first recall after an edit keeps the edited values.
            if (mRecallCount == 0) {
                StoreValues(kEditBuffer, topLevel);
                SetModified(true);
            } else {
                SetModified(false);
            }
        }
        mEditBufferSaved = false;
        TRestoringValues restoring;
        RecallPositions(number);
        ApplyVoiceSettings(number, topLevel, voices);
        RefreshUnisonShown();
    }
    ++mRecallCount;
    // Counted once its values are in: the tool box shows them when it sees it.
    mSnapIndex.Recalled(number);
}

// The tool box shows the unison settings as the audio thread made them at
// its next tick; what the UI thread makes itself, it shows itself.
void TInstr::RefreshUnisonShown()
{
    if (mpEnsemble && IsAudioThread())
        mpEnsemble->RefreshControlBox();
}

void TInstr::MakeChange(const TInstrChange& c)
{
    const bool topLevel = c.b & kTopLevel;
    switch (c.kind) {
    case TInstrChange::kUnison: SetUnisonHere(c.a, c.b, c.voices); break;
    case TInstrChange::kSpread: mSpread.store(std::bit_cast<float>(c.a), std::memory_order_relaxed); break;
    case TInstrChange::kRecall: RecallHere(c.a, topLevel, c.voices); break;
    case TInstrChange::kStore: StoreHere(c.a, topLevel); break;
    case TInstrChange::kCompare: CompareHere(c.a != 0, topLevel, c.voices); break;
    case TInstrChange::kEditBufferSave: SaveEditBufferHere(topLevel); break;
    case TInstrChange::kSnapShotModules: SendSnapShotModules(c.a); break;
    case TInstrChange::kLowNote: SetSettingHere(mLowNote, c.a, kNoteRange); break;
    case TInstrChange::kHighNote: SetSettingHere(mHighNote, c.a, kNoteRange); break;
    case TInstrChange::kNoteShift: SetSettingHere(mNoteShift, c.a, kTuningInfo); break;
    case TInstrChange::kSendChannel: SetSettingHere(mSendChannel, c.a, kMidiChannel); break;
    case TInstrChange::kTune: SetTuneHere(std::bit_cast<float>(c.a), c.b != 0); break;
    case TInstrChange::kSnapshotStored: mSnapIndex.SetStored(c.a, c.b != 0); break;
    case TInstrChange::kStoreNumber: mSnapIndex.SetStoreNumber(c.a); break;
    case TInstrChange::kForgetParentMap: mSnapIndex.ForgetParentMap(); break;
    case TInstrChange::kParentMap: mSnapIndex.MapParent(c.a, c.b); break;
    case TInstrChange::kParentStore: ParentStoreHere(c.a, c.b != 0); break;
    case TInstrChange::kSustainControl: SetPedalControlHere(mSustainCtrl, c.a, &TInstr::SustainUp); break;
    case TInstrChange::kHoldControl: SetPedalControlHere(mHoldCtrl, c.a, &TInstr::HoldUp); break;
    }
}

void TInstr::MakePostedChange(const TInstrChange& c)
{
    MakeChange(c);
    switch (c.kind) {
    case TInstrChange::kUnison:
    case TInstrChange::kSpread:
    case TInstrChange::kLowNote:
    case TInstrChange::kHighNote:
    case TInstrChange::kNoteShift:
    case TInstrChange::kSendChannel:
    case TInstrChange::kTune:
    case TInstrChange::kSustainControl:
    case TInstrChange::kHoldControl:
        if (IsAudioThread())
            ShowHere({TInstrNotice::kSettingsMade, 0, false, {}});
        break;
    default: break;
    }
}

void TInstr::RecallChildSnapshots(int number, const TRecallChanger& changer)
{
    ForEachNested([number, &changer](TInstr* nested) { nested->RecallSnapshot(number, changer, true); });
}

void TInstr::StoreSnapshot(int number, const TStr& name)
{
    if (number < 0 || number >= kSnapshots)
        return;
    // A store by MIDI or a Snap Shot module keeps the name (it names none),
    // so the owner never sets one.
    if (!name.IsEmpty())
        mSnapNames[size_t(number)] = name;
    RunOnOwner(TInstrChange::kStore, number, IsTopLevel() ? kTopLevel : 0);
    ShowHere({TInstrNotice::kStored, number, true, {}});
    StoreChildSnapshots(number, !name.IsEmpty(), false);
}

void TInstr::StoreHere(int number, bool topLevel)
{
    StoreValues(number, false);
    StoreValues(kEditBuffer, topLevel);
    mModified.store(false, std::memory_order_relaxed);
    mEditBufferSaved = false;
    if (topLevel && mpEnsemble)
        mpEnsemble->StoreSnapshotTempo(number);
    // Stored once its values are.
    mSnapIndex.Stored(number);
    SendSnapShotModules(number);
}

// A nested instrument that stores by parent takes a new snapshot above its
// highest stored one (its own store handles the instruments inside it); one
// that only recalls by parent maps the number to its current snapshot, and so
// do the instruments inside it, to theirs. Which snapshot is the new one the
// owner decides as it makes the store, after every store before it.
void TInstr::StoreChildSnapshots(int number, bool named, bool onOwner)
{
    ForEachNested([number, named, onOwner](TInstr* nested) {
        if (nested->IsStoreByParent()) {
            nested->MakeOrPost(TInstrChange::kParentStore, number, named ? 1 : 0, onOwner);
        } else if (nested->IsRecallByParent()) {
            nested->MakeOrPost(TInstrChange::kParentMap, number, nested->GetCurrentSnapshot(), onOwner);
            nested->StoreChildSnapshots(number, named, onOwner);
        }
    });
}

void TInstr::ParentStoreHere(int parentNumber, bool named)
{
    const int own = LastStoredSnapshot() + 1;
    if (own >= kSnapshots) {
        StoreChildSnapshots(parentNumber, named, true);
        return;
    }
    StoreHere(own, false);
    mSnapIndex.MapParent(parentNumber, own);
    TInstrNotice stored{TInstrNotice::kStored, own, true, {}};
    stored.parentNumber = parentNumber;
    stored.named = named;
    ShowHere(stored);
    StoreChildSnapshots(own, named, true);
}

void TInstr::TakeParentName(int number, int parentNumber)
{
    const TInstr* parent = ParentInstr();
    if (parent && number >= 0 && number < kSnapshots)
        mSnapNames[size_t(number)] = parent->GetSnapshotName(parentNumber);
}

// A change made on the owner makes the nested instruments' changes there at
// once: posting from inside a made change would make it in the middle of
// another.
void TInstr::MakeOrPost(TInstrChange::TKind kind, int32_t a, int32_t b, bool onOwner)
{
    if (onOwner)
        MakeChange({kind, a, b, GetVoices()});
    else
        RunOnOwner(kind, a, b);
}

// ---------------------------------------------------------------- edit buffer, compare, modified

void TInstr::SaveEditBuffer() { RunOnOwner(TInstrChange::kEditBufferSave, 0, IsTopLevel() ? kTopLevel : 0); }

void TInstr::SaveEditBufferHere(bool topLevel)
{
    if (mEditBufferSaved)
        return;
    StoreValues(kEditBuffer, topLevel);
    mEditBufferSaved = true;
    mRecallCount = 0;
    SetModified(true);
}

void TInstr::SetModified(bool modified)
{
    mModified.store(modified, std::memory_order_relaxed);
    mCompareMode.store(false, std::memory_order_relaxed);
    if (mpEnsemble)
        mpEnsemble->RefreshControlBox();
    SendSnapShotModules(-1);
}

void TInstr::SetCompareMode(bool on)
{
    RunOnOwner(TInstrChange::kCompare, on ? 1 : 0, IsTopLevel() ? kTopLevel : 0);
    ShowHere({TInstrNotice::kCompared, on ? 1 : 0, false, {}});
}

// A second request for the state in force (a toggle asked for again before
// the first went in) changes nothing: the compare buffer keeps the values.
void TInstr::CompareHere(bool on, bool topLevel, int voices)
{
    if (on == IsCompareMode())
        return;
    if (on) {
        StoreValues(kCompareBuffer, topLevel);
        ApplySnapshotValues(kEditBuffer, topLevel, voices);
        mRecallCount = 0;
    } else {
        ApplySnapshotValues(kCompareBuffer, topLevel, voices);
    }
    mCompareMode.store(on, std::memory_order_relaxed);
    mEditBufferSaved = false;
    RefreshUnisonShown();
}


// ---------------------------------------------------------------- the stored set

void TInstr::SetSnapshotStored(int number, bool stored, const TStr& name)
{
    if (number < 0 || number >= kSnapshots)
        return;
    mSnapNames[size_t(number)] = name;
    RunOnOwner(TInstrChange::kSnapshotStored, number, stored ? 1 : 0);
}

void TInstr::SnapshotsReplaced()
{
    const int current = GetCurrentSnapshot();
    RecallSnapshot(current, nullptr, false);
    RunOnOwner(TInstrChange::kSnapShotModules, current, 0);
}

void TInstr::FillSnapshotList(ISnapshotListControl& list, int& first, int& last) const
{
    first = -1;
    last = LastStoredSnapshot();
    if (last < 0)
        return;
    const int current = GetCurrentSnapshot();
    int position = 0;
    int selected = 0;
    for (int n = 0; n < kSnapshots; ++n) {
        if (!IsSnapshotStored(n))
            continue;
        list.AddEntry(FormatStr("%d - %s", n + 1, mSnapNames[n].CStr()));
        if (first < 0 || n == current) {
            first = n;
            selected = position;
        }
        ++position;
    }
    list.SelectEntry(selected);
}

TStr TInstr::GetSnapshotName(int number) const
{
    return number >= 0 && number < kSnapshots ? mSnapNames[number] : TStr();
}

void TInstr::SetRecallByParent(bool on)
{
    if (!on && IsRecallByParent())
        RunOnOwner(TInstrChange::kForgetParentMap, 0, 0);
    mSnapIndex.SetRecallByParent(on);
}

int TInstr::GetCurrentSnapshot() const
{
    return !IsAudioThread() && mpMod ? mpMod->mPortIndex : GetStoreNumber();
}

// ---------------------------------------------------------------- the copy a file writer reads

namespace {

// The modules whose positions a file keeps.
bool KeepsPosition(const TSModul* m) { return m->IsCategory(kCategorySource) || m->IsCategory(kCategorySwitch); }

// The controls below `module` through every container but a nested
// instrument, which lists its own (and is copied along).
void ListCopiedControls(TSModul* module, std::vector<TInstr::TCopiedControl>& controls, std::vector<TSModul*>& nested)
{
    for (int i = 0; i < module->mNumChildren; ++i) {
        TSModul* child = module->mpChildren[i];
        if (NestedInstr(child)) {
            nested.push_back(child);
            continue;
        }
        if (child->mpMem && KeepsPosition(child)) {
            TInstr::TCopiedControl& c = controls.emplace_back();
            c.block = child->mpMem;
            c.xy = IsXY(child);
        }
        ListCopiedControls(child, controls, nested);
    }
}

void CopySlots(const int32_t* from, std::array<int32_t, TInstr::kSnapshotSlots>& to)
{
    if (from)
        std::copy_n(from, to.size(), to.begin());
    else
        to.fill(0);
}

} // namespace

void TInstr::PrepareStoredCopy()
{
    mCopiedNested.clear();
    PrepareOwnCopy(mCopiedNested);
}

void TInstr::PrepareOwnCopy(std::vector<TInstr*>& nested)
{
    mCopiedControls.clear();
    if (!mpMod)
        return;
    std::vector<TSModul*> modules;
    ListCopiedControls(mpMod, mCopiedControls, modules);
    for (TSModul* m : modules) {
        TInstr* instr = NestedInstr(m);
        nested.push_back(instr);
        instr->PrepareOwnCopy(nested);
    }
}

// Owner: copies into the room made before; never allocates.
void TInstr::CopyStoredValues()
{
    CopyOwnValues();
    for (TInstr* nested : mCopiedNested)
        nested->CopyOwnValues();
    mCopyInFlight.store(false, std::memory_order_release);
}

void TInstr::CopyOwnValues()
{
    for (TCopiedControl& c : mCopiedControls) {
        c.position = c.block->mPosition;
        CopySlots(c.block->mpSnapValues, c.values);
        if (c.xy) {
            const TMemXY* xy = TMemXY::FromMem(c.block);
            c.positionY = xy->mPositionY;
            CopySlots(xy->mpSnapValuesY, c.valuesY);
        }
    }
    TCopiedSlots& s = mCopiedSlots;
    s.unison = mSnapUnison;
    s.minUnison = mSnapMinUnison;
    s.spread = mSnapSpread;
    for (int n = 0; n < kSnapshots; ++n) {
        s.stored[size_t(n)] = IsSnapshotStored(n);
        s.parentMap[size_t(n)] = GetParentSnapMap(n);
        s.tempos[size_t(n)] = IsTopLevel() && mpEnsemble ? mpEnsemble->GetSnapshotTempo(n) : -1.0f;
    }
    s.storeNumber = GetStoreNumber();
    s.currentUnison = GetUnison();
    s.currentMinUnison = GetMinUnison();
    s.currentSpread = GetUnisonSpread();
}

const TInstr::TCopiedControl* TInstr::CopiedControl(const TMem* block) const
{
    for (const TCopiedControl& c : mCopiedControls)
        if (c.block == block)
            return &c;
    return nullptr;
}

} // namespace qv
