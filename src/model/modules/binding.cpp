// Turning wires into what the engine reads: signal pointers of audio inputs
// and the (handler, block) entries of event fan-outs. Only inputs with the
// rebind flag are bound again, so a rebuild touches what changed. UI thread,
// in place while processing is stopped, else beside the running engine
// (engineside.h).
#include "base/message.h"
#include "model/modules/engineedit.h"
#include "model/modules/engineside.h"
#include "model/modules/mem.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

namespace qv {

namespace {

bool IsVoiceInfoOrXY(const TSModul* m) { return m->IsType(types::kXY) || m->IsType(types::kVoiceInfo); }

bool IsToVoice(const TSModul* m) { return m->IsAnyOf({types::kToVoiceEvent, types::kToVoice}); }
bool IsFromVoice(const TSModul* m) { return m->IsAnyOf({types::kFromVoiceEvent, types::kFromVoice}); }

// Poly sources whose mono outputs carry one value for all voices: voice
// combiners, Select Max/Min, the voice routers and tables, and number 221.
bool CombinesVoices(const TSModul* s)
{
    return s->IsAnyOf({types::kAudioCombiner, types::kEventCombiner, types::kSelectMax, types::kSelectMin,
                       types::kEventTable, types::kAudioTable, types::kRecordlessModule}) ||
           IsVoiceInfoOrXY(s) || IsFromVoice(s) || IsToVoice(s);
}

// A mono source may feed a poly module directly only where the module (or
// the source) hands the one value to every voice itself; elsewhere a voice
// spreader goes between them.
bool TakesMonoSourceDirectly(const TSModul* m, const TSModul* s)
{
    return m->IsType(types::kAudioSpreader) || IsFromVoice(m) || IsToVoice(m) || IsVoiceInfoOrXY(s);
}

// Setting inputs (tables, Tuning Info, Note Range, Snap Shot, MIDI Channel)
// whose value 0 would change a setting: an open one receives nothing.
bool IsSettingInput(int id)
{
    return id == 147 || (id >= 149 && id <= 152) || (id >= 158 && id <= 163) || id == 166 || id == 167 ||
           (id >= 241 && id <= 246);
}

bool HasValueSlots(const TMem* block) { return block && block->mpValues && block->mNumValues > 0; }

bool IsSlot(const TMem* block, int slot) { return slot >= 0 && slot < block->mNumValues; }

// Calls the input's handler with 0.0 once per voice of its block (when an
// edit beside the running engine is installed, if one records).
void PushZero(TEngineEdit* edit, TInPort& in, IEngineSide& side)
{
    TMem* block = in.mpMod->mpMem;
    if (!block || !HasValueSlots(&VoiceView(edit, *block)))
        return;
    TEventFkt h = side.GetEventFkt(VoiceView(edit, *block).mNumVoices, in.mId);
    if (!h)
        return;
    if (edit) {
        edit->PushZero(*block, h);
        return;
    }
    for (int v = 0; v < block->mNumVoices; ++v)
        h(block, v, 0.0f);
}

bool ListsTarget(const TEngineEdit* edit, const TMem* source, int out, TEventFkt h, const TMem* target)
{
    const TFanOut f = FanOutView(edit, *source);
    for (int j = 0; j < f.counts[out]; ++j)
        if (f.fkts[out][j] == h && f.mems[out][j] == target)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- inputs

void TInPort::BindNull(TEngineEdit* edit) { BindSignal(edit, NullSignal()); }

void TInPort::BindSignal(TEngineEdit* edit, const float* signal)
{
    TMem* block = mpMod->mpMem;
    if (block && InputsView(edit, *block) && mId >= 0 && mId < block->mNumInputs)
        SetInput(edit, *block, mId, signal);
}

void TInPort::BindMonoSource(TEngineEdit* edit, const TMem* source, int slot)
{
    BindSignal(edit, VoiceView(edit, *source).mpValues + slot);
}

void TInPort::BindPolySource(TEngineEdit* edit, const TMem* source, int slot)
{
    BindSignal(edit, VoiceView(edit, *source).mppValues[slot]);
}

void TInPort::UpdateAudioConnection(TEngineEdit* edit)
{
    if (IsEventPin(mKind))
        return;
    TSModul* m = mpMod;
    IEngineSide* side = EngineSideOf(m);
    if (m->IsType(types::kSamplerLoop) && side)
        if (TAudioFkt kernel = side->GetAudioFkt(m))
            side->SetModuleFunctions(m, kernel);
    if (m->IsType(types::kXY) && m->mpEnsemble)
        m->mpEnsemble->UpdateModule(m);
    if (mFlags & (PortFlag::Muted | PortFlag::Invalid)) {
        BindNull(edit);
        return;
    }
    if (!m->mpMem)
        return;
    // A voice change in progress binds the fresh voice data.
    const TMem* bm = &VoiceView(edit, *m->mpMem);
    const float** inputs = InputsView(edit, *m->mpMem);
    if (!inputs || mId < 0 || mId >= bm->mNumInputs)
        return;
    if (!NeedsRebind() && inputs[mId] != NullSignal())
        return;
    TOutPort* s = GetFirstSource();
    if (!s) {
        BindNull(edit);
        return;
    }
    TSModul* sm = s->mpMod;
    const TMem* bs = sm->mpMem ? &VoiceView(edit, *sm->mpMem) : nullptr;
    bool songPosition = sm->IsType(types::kSongPos);
    if (!bs || (!HasValueSlots(bs) && !songPosition)) {
        BindNull(edit);
        return;
    }
    int vs = bs->mNumVoices;
    int vm = bm->mNumVoices;
    int k = s->mIndex;
    bool slotOk = HasValueSlots(bs) && IsSlot(bs, k);
    const float* signal = nullptr;
    if (vs > 1 && IsPolyPin(s->mKind)) {
        if (vm > 1 && slotOk)
            signal = bs->mppValues[k];
    } else if (songPosition) {
        if (vs == 1 && vm == 1)
            signal = s->mKind == kPinMonoAudio ? (side ? side->SongPositionSignal() : nullptr)
                                               : (slotOk ? bs->mpValues + k : nullptr);
    } else if (vs == 1) {
        if (slotOk && (vm == 1 || TakesMonoSourceDirectly(m, sm)))
            signal = bs->mpValues + k;
    } else if (slotOk && CombinesVoices(sm) && (vm == 1 || !sm->IsType(types::kToVoiceEvent))) {
        // A mono output of a poly module: its value lives in voice 0, and a
        // poly target reads the whole run.
        signal = bs->mppValues[k];
    }
    // A connection the rules do not bind reads the null signal, never what
    // the input pointed at before (that may be voice data about to go).
    BindSignal(edit, signal ? signal : NullSignal());
    if (m->IsType(types::kAudioOut) && side)
        side->EnableOutputChannel(mId + 1);
    SetRebindFlag(false);
}

void TInPort::UpdateSoloConnection(TEngineEdit* edit)
{
    if (!mpMod->IsType(types::kAudioOut) || mKind != kPinMonoAudio)
        return;
    IEngineSide* side = EngineSideOf(mpMod);
    TOutPort* a = side ? side->GetSoloOutput(0) : nullptr;
    TOutPort* b = side ? side->GetSoloOutput(1) : nullptr;
    if (!a && !b)
        return;
    // When the solo ends, the channel takes its own wire again.
    SetRebindFlag(true);
    TOutPort* o = mId == 0 ? a : mId == 1 ? (b ? b : a) : nullptr;
    if (!o) {
        BindNull(edit);
        return;
    }
    const TMem* bo = o->mpMod->mpMem ? &VoiceView(edit, *o->mpMod->mpMem) : nullptr;
    if (!HasValueSlots(bo) || !IsSlot(bo, o->mIndex))
        BindNull(edit);
    else if (!bo->IsPoly())
        BindMonoSource(edit, bo, o->mIndex);
    else if (o->mKind == kPinMonoAudio)
        BindPolySource(edit, bo, o->mIndex);
}

void TInPort::UpdateEventConnection(TEngineEdit* edit)
{
    if (!IsEventPin(mKind) || !NeedsRebind() || mpMod->IsInactive() || !mpMod->mpMem)
        return;
    IEngineSide* side = EngineSideOf(mpMod);
    if (!side)
        return;
    TEventFkt mono = side->GetEventFkt(1, mId);
    TEventFkt poly = side->GetEventFkt(2, mId);
    // Without a handler no entry can name this input; removing by (null,
    // null) would take every entry into the block, those of other inputs too.
    if (mono || poly)
        mpMod->GetTopModule()->RemoveEventHandlers(edit, mono, poly, mpMod->mpMem);
    BuildEventFanOut(edit);
    SetRebindFlag(false);
    // A Beat Loop follows the song clock while its clock input has no wire:
    // its voices are bound again in place, as a change of its sample map does.
    if (mpMod->IsType(types::kBeatLoop) && GetIndex() == 0)
        mpMod->RebindSampleVoices();
}

void TInPort::BuildEventFanOut(TEngineEdit* edit)
{
    TMem* bm = mpMod->mpMem;
    IEngineSide* side = EngineSideOf(mpMod);
    if (!IsEventPin(mKind) || !bm || !side)
        return;
    if (mFlags & (PortFlag::Muted | PortFlag::Invalid)) {
        PushZero(edit, *this, *side);
        return;
    }
    TOutPort* sources[kMaxWires];
    int count = 0;
    CollectSources(sources, count, false);
    if (count == 0) {
        if (!IsSettingInput(mId))
            PushZero(edit, *this, *side);
        return;
    }
    TEventFkt h = side->GetEventFkt(VoiceView(edit, *bm).mNumVoices, mId);
    if (!h)
        return;
    for (int i = 0; i < count; ++i) {
        TMem* bs = sources[i]->mpMod->mpMem;
        int k = sources[i]->mIndex;
        if (!bs || !bs->mpNumTargets || k < 0 || k >= bs->mNumEventOuts || ListsTarget(edit, bs, k, h, bm))
            continue;
        // An output reaches more inputs through containers than it has wires;
        // its fan-out holds kMaxEventTargets and refuses the rest.
        if (FanOutView(edit, *bs).counts[k] >= kMaxEventTargets) {
            ShowMessageId(kMsgTooManyOutputWires);
            continue;
        }
        bs->AddEventTarget(edit, k, h, bm);
    }
}

// ---------------------------------------------------------------- modules

void TSModul::UpdateAllConnections(TEngineEdit* edit)
{
    if (RefusedOnAudioThread("UpdateAllConnections"))
        return;
    if (mpMem && !IsCategory(kCategorySwitch)) {
        bool solo = IsSoloedAudioOut(this);
        for (int i = 0; i < mNumInPorts; ++i) {
            TInPort* in = mpInPorts[i];
            if (!in)
                continue;
            if (solo) {
                in->UpdateSoloConnection(edit);
            } else if (!IsInactive()) {
                in->UpdateAudioConnection(edit);
                in->UpdateEventConnection(edit);
            }
        }
    }
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->UpdateAllConnections(edit);
}

void TSModul::UpdateEventFanOuts(TEngineEdit* edit)
{
    for (int i = 0; i < mNumInPorts; ++i)
        if (mpInPorts[i])
            mpInPorts[i]->BuildEventFanOut(edit);
}

// Emptied outputs keep their arrays: the audio thread may be walking them
// while the UI thread binds; they go with the block.
void TSModul::RemoveEventHandlers(TEngineEdit* edit, TEventFkt a, TEventFkt b, const TMem* block)
{
    if (mpMem && (a || b))
        mpMem->RemoveEventTargets(edit, block, a, b, true);
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->RemoveEventHandlers(edit, a, b, block);
}

} // namespace qv
