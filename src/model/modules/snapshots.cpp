// Instrument snapshots: 128 stored sets of panel values with names, the edit
// buffer (slot 128) that keeps the edited values while stored ones are
// recalled, and the compare buffer (slot 129). The positions live in the
// engine blocks of the control modules (mpSnapValues, one entry per slot); the
// instrument keeps the unison settings per slot and which snapshots are
// stored. UI thread, except a recall by MIDI program change, which runs on the
// thread that delivers MIDI.
#include "model/modules/snapshots.h"

#include "model/catalogue/catalogue.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"

namespace qv {

thread_local int tRestoringValues = 0;

namespace {

constexpr double kSnapScale = 127000.0;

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

void TInstr::StoreValues(int slot)
{
    StorePositions(slot);
    mSnapUnison[slot] = mUnison;
    mSnapMinUnison[slot] = mMinUnison;
    mSnapSpread[slot] = mSpread;
    if (IsTopLevel() && mpEnsemble)
        mpEnsemble->StoreSnapshotTempo(slot);
}

void TInstr::ApplySnapshotValues(int slot)
{
    {
        TRestoringValues restoring;
        ApplyPositions(slot);
        ApplyVoiceSettings(slot);
    }
    if (mpEnsemble && mpMod)
        mpEnsemble->RebuildLists(mpMod);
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

void TInstr::ApplyVoiceSettings(int slot)
{
    SetVoices(-1, mSnapUnison[slot], mSnapMinUnison[slot]);
    mSpread = mSnapSpread[slot];
    if (IsTopLevel() && mpEnsemble)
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
    InstrEngine().OutputValue(m, 1, mModified ? 1.0f : 0.0f);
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

void TInstr::RecallSnapshot(int number, const TNotified* changer, bool byParent)
{
    if (number < 0 || number >= kSnapshots)
        return;
    if (byParent) {
        number = mParentSnapMap[number];
        if (number < 0 || number >= kSnapshots)
            return;
    }
    if (mSnapStored[number]) {
        if (mModified) {
            // The first recall after an edit keeps the edited values.
            if (mRecallCount == 0) {
                StoreValues(kEditBuffer);
                SetModified(true);
            } else {
                SetModified(false);
            }
        }
        mEditBufferSaved = false;
        TRestoringValues restoring;
        RecallPositions(number);
        mObservable.NotifyOthers(changer);
        ApplyVoiceSettings(number);
    }
    mStoreNumber = number;
    mSnapshotNumber = number;
    mSnapshotValid = true;
    if (mpMod)
        mpMod->mPortIndex = number;
    if (mPanelToMidi && mpEnsemble)
        mpEnsemble->SendProgramChange(mInternalRouting ? -1 : 0, mSendChannel, number);
    if (mpMod)
        RecallChildSnapshots(mpMod, number, changer);
    ++mRecallCount;
}

void TInstr::RecallChildSnapshots(TSModul* module, int number, const TNotified* changer)
{
    for (int i = 0; i < module->mNumChildren; ++i) {
        TSModul* child = module->mpChildren[i];
        if (TInstr* nested = NestedInstr(child))
            nested->RecallSnapshot(number, changer, true);
        else if (child->IsCategory(kCategoryMacro))
            RecallChildSnapshots(child, number, changer);
    }
}

void TInstr::StoreSnapshot(int number, const TStr& name)
{
    if (number < 0 || number >= kSnapshots)
        return;
    StorePositions(number);
    mSnapStored[number] = true;
    if (!name.IsEmpty())
        mSnapNames[number] = name;
    mSnapUnison[number] = mUnison;
    mSnapMinUnison[number] = mMinUnison;
    mSnapSpread[number] = mSpread;
    if (mpMod)
        mpMod->mPortIndex = number;
    mStoreNumber = number;
    mSnapshotNumber = number;
    if (mpMod)
        StoreChildSnapshots(mpMod, number, name);
    StoreValues(kEditBuffer);
    mModified = false;
    mEditBufferSaved = false;
    if (IsTopLevel() && mpEnsemble)
        mpEnsemble->StoreSnapshotTempo(number);
    SendSnapShotModules(number);
}

// A nested instrument that stores by parent takes a new snapshot above its
// highest stored one (its own store handles the instruments inside it); one
// that only recalls by parent maps the number to its current snapshot.
void TInstr::StoreChildSnapshots(TSModul* module, int number, const TStr& name)
{
    for (int i = 0; i < module->mNumChildren; ++i) {
        TSModul* child = module->mpChildren[i];
        TInstr* nested = NestedInstr(child);
        if (!nested) {
            if (child->IsCategory(kCategoryMacro))
                StoreChildSnapshots(child, number, name);
            continue;
        }
        if (nested->mStoreByParent) {
            const int own = nested->LastStoredSnapshot() + 1;
            if (own < kSnapshots) {
                nested->StoreSnapshot(own, name);
                nested->mParentSnapMap[number] = own;
                continue;
            }
        } else if (nested->mRecallByParent) {
            nested->mParentSnapMap[number] = nested->GetCurrentSnapshot();
        } else {
            continue;
        }
        StoreChildSnapshots(child, number, name);
    }
}

// ---------------------------------------------------------------- edit buffer, compare, modified

void TInstr::SaveEditBuffer()
{
    if (mEditBufferSaved)
        return;
    StoreValues(kEditBuffer);
    mEditBufferSaved = true;
    mRecallCount = 0;
    SetModified(true);
}

void TInstr::SetModified(bool modified)
{
    mModified = modified;
    mCompareMode = false;
    if (mpEnsemble)
        mpEnsemble->RefreshControlBox();
    SendSnapShotModules(-1);
}

void TInstr::SetCompareMode(bool on)
{
    if (on) {
        StoreValues(kCompareBuffer);
        ApplySnapshotValues(kEditBuffer);
        mCompareMode = true;
        mRecallCount = 0;
    } else {
        ApplySnapshotValues(kCompareBuffer);
        mCompareMode = false;
    }
    mEditBufferSaved = false;
    if (mpEnsemble)
        mpEnsemble->SetCompareCheck(on);
}

// ---------------------------------------------------------------- the stored set

void TInstr::DeleteSnapshot(int number)
{
    if (number < 0 || number >= kSnapshots)
        return;
    mSnapStored[number] = false;
    mSnapNames[number] = TStr();
}

void TInstr::SetSnapshotStored(int number, bool stored, const TStr& name)
{
    if (number < 0 || number >= kSnapshots)
        return;
    mSnapStored[number] = stored;
    mSnapNames[number] = name;
}

void TInstr::SnapshotsReplaced()
{
    const int current = GetCurrentSnapshot();
    RecallSnapshot(current, nullptr, false);
    SendSnapShotModules(current);
}

int TInstr::LastStoredSnapshot() const
{
    for (int n = kSnapshots - 1; n >= 0; --n)
        if (mSnapStored[n])
            return n;
    return -1;
}

int TInstr::NthStoredSnapshot(int k) const
{
    if (k < 0)
        return 0;
    for (int n = 0; n < kSnapshots; ++n)
        if (mSnapStored[n] && k-- == 0)
            return n;
    return -1;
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
        if (!mSnapStored[n])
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
    if (!on && mRecallByParent)
        mParentSnapMap.fill(-1);
    mRecallByParent = on;
}

int TInstr::GetCurrentSnapshot() const { return mpMod ? mpMod->mPortIndex : mStoreNumber; }

} // namespace qv
