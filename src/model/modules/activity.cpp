// Which modules take part in the engine, what a rebuild does with the result,
// the sample-rate factors of the blocks, and the per-module figures the
// engine reports back (processor load, voice reduction).
//
// Only modules whose output can reach something audible or visible are
// computed. The activity pass marks every module unused, then clears the mark
// of every sink and of everything that feeds it, walking wires backwards.
// Meters are kept only when they show a signal computed anyway, and panel
// controls always. The rebuild then moves modules in and out of the audio
// port's lists and gives returning modules fresh voice data (engineside.h
// says on which thread each step runs): in place, since the engine does not
// read a module out of it, once the audio thread has applied every panel
// change posted before, which may still write it (model/ensemble/panelqueue.h).
#include "base/message.h"
#include "model/modules/instr.h"
#include "model/modules/engineedit.h"
#include "model/modules/engineside.h"
#include "model/modules/mem.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/modules/switchentry.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace qv {

namespace {

constexpr float kDefaultSampleRate = 44100.0f;

// The scratch words of the activity pass.
enum TScratch { kTested = 0, kLeads = 1 };
// kLeads: whether the module leads to a sink, once per sweep.
enum TLeads { kLeadsUnknown = 0, kLeadsNo = 1, kLeadsYes = 2 };

template <class Visit> void ForEachDepthFirst(TSModul* m, Visit visit)
{
    visit(m);
    for (int i = 0; i < m->mNumChildren; ++i)
        ForEachDepthFirst(m->mpChildren[i], visit);
}

// The controls a player moves by hand or by MIDI: always active, even when
// nothing they feed is heard yet.
bool IsMovedControl(const TSModul* m)
{
    return m->IsType(types::kFader) || m->IsType(types::kXY) || m->IsType(types::kButton) ||
           m->IsCategory(kCategorySwitch);
}

// Blocks that leave the engine in one rebuild, sorted by address: no
// fan-out entry may lead into them, nor input read their signals. One walk
// of the tree cuts both, however many go.
struct TLeavingBlocks {
    std::vector<const TMem*> blocks;
    std::vector<const float*> sources;

    void Sort()
    {
        std::sort(blocks.begin(), blocks.end(), std::less<const TMem*>());
        std::sort(sources.begin(), sources.end(), std::less<const float*>());
    }
    // Fan-out entries into the blocks go, but emptied outputs keep their
    // arrays: this runs where nothing may be freed.
    void DropTargets(TEngineEdit* edit, TSModul* top) const
    {
        if (!blocks.empty())
            ForEachDepthFirst(top, [&](TSModul* m) {
                if (m->mpMem)
                    m->mpMem->RemoveEventTargetsAmong(edit, blocks);
            });
    }
    void UnbindInputs(TEngineEdit* edit, TSModul* top) const
    {
        if (!sources.empty())
            ForEachDepthFirst(top, [&](TSModul* m) {
                if (m->mpMem)
                    m->mpMem->UnbindInputsAmong(edit, sources);
            });
    }
};

// The signals of every value slot of a block.
void AddSlotSignals(TEngineEdit* edit, const TMem& block, std::vector<const float*>& signals)
{
    for (int slot = 0; slot < block.mNumValues; ++slot)
        if (const float* signal = VoiceView(edit, block).SlotSignal(slot))
            signals.push_back(signal);
}

// The signals a module's outputs send, as its block stands in the edit.
void AddOutputSignals(TEngineEdit* edit, const TSModul& m, std::vector<const float*>& signals)
{
    for (int i = 0; i < m.mNumOutPorts; ++i) {
        const TOutPort* out = m.mpOutPorts[i];
        if (!out || out->mIndex < 0 || out->mIndex >= m.mpMem->mNumValues)
            continue;
        if (const float* signal = VoiceView(edit, *m.mpMem).SlotSignal(out->mIndex))
            signals.push_back(signal);
    }
}

// A module that leaves the engine in this rebuild, its block kept.
bool LeavesEngine(const TSModul* m) { return m->mpMem && !m->IsInactive() && m->IsActivityMarked(); }

// The exchange's voice data goes into the block: here, or when the edit is
// installed.
void ExchangeVoices(TEngineEdit* edit, IMemExchange& exchange, TMem& block)
{
    if (edit && exchange.Fresh())
        edit->Exchange(exchange, block, *exchange.Fresh());
    else
        exchange.Exchange();
}

float RateFactorFor(const TSModul& m, float sr, int cr)
{
    if (m.IsAnyOf({types::kSawFm, types::kSawSync, types::kPulseFm, types::kPulseSync, types::kPulse1Ramp,
                    types::kPulse2Ramp, types::kRandom, types::kSawtooth, types::kSawPulse, types::kPulse,
                    types::kTriParSymm, types::kAToEPerm, types::kImpulse, types::kImpulseFm, types::kImpulseSync,
                    types::k4Pole, types::kParPwm, types::kBiPulse, types::kBiSaw, types::k4PoleHp, types::kClockOsc,
                    types::k2Pole, types::kNotch, types::kPeak}))
        return 2.0f / sr;
    if (m.IsAnyOf({types::kTriFm, types::kParFm, types::kStep4, types::kTriangle, types::kTriSync, types::kParabol,
                    types::kParSync, types::kRamp4}))
        return 4.0f / sr;
    if (m.IsAnyOf({types::kStep5, types::kRamp5}))
        return 5.0f / sr;
    if (m.IsAnyOf({types::kStep6, types::kRamp6}))
        return 6.0f / sr;
    if (m.IsAnyOf({types::kStep8, types::kRamp8}))
        return 8.0f / sr;
    if (m.IsAnyOf({types::k1PoleF, types::k2PoleF, types::k4PoleF, types::kPeakF, types::kHiShelfF, types::kLoShelfF,
                    types::kNotchF, types::k4PoleHpF, types::k1Pole, types::kHiShelf, types::kLoShelf, types::kLadder,
                    types::kLadderF, types::kMirelo}))
        return 6.283f / sr;
    if (m.IsAnyOf({types::kSineFm, types::kSine, types::kSineSync, types::kMultiSine}))
        return 256.0f / sr;
    if (m.IsAnyOf({types::kEventDelay, types::kIntegrator, types::kTimer}))
        return 1000.0f / sr;
    if (m.IsAnyOf({types::kStaticDelay, types::kModDelay, types::kDifferentiator, types::kScope, types::kDiffuserDelay,
                    types::kRampSmoother, types::kGrainDelay, types::kMultiTapDelay}))
        return sr * 0.001f;
    if (m.IsAnyOf({types::kSmoother, types::kSlowRandom, types::kHold}))
        return 1.0f / float(cr);
    if (m.IsType(types::kLfo))
        return 2.0f / float(cr);
    return 1.0f / sr;
}

} // namespace

// ---------------------------------------------------------------- kinds

bool TSModul::IsSink() const
{
    if (IsAlwaysActive() || IsSolo())
        return true;
    return IsAnyOf({types::kVoiceInfo, types::kTextView, types::kNoteRange, types::kMidiChannel, types::kTuningInfo,
                    types::kAudioOut, types::kTapedeck1, types::kTapedeck2, types::kScope, types::kControllerOut,
                    types::kPolyAftertouchOut, types::kNoteOut, types::kPitchBendOut, types::kProgramOut,
                    types::kChannelAftertouchOut, types::kBitmap, types::kSnapShot});
}

bool TSModul::IsMeterType() const
{
    return IsAnyOf({types::kLamp, types::kLampAlias, types::kLevelMeter, types::kMeter, types::kLevelLamp,
                    types::kSetRandom});
}

// ---------------------------------------------------------------- the pass

void TSModul::UpdateActivity()
{
    if (RefusedOnAudioThread("UpdateActivity"))
        return;
    ForEachDepthFirst(this, [](TSModul* m) { m->SetActivityMark(); });
    ForEachDepthFirst(this, [](TSModul* m) {
        if (m->IsSink())
            m->ActivateBackwards(false);
    });
    // A meter shows a signal that is computed anyway, but does not make an
    // otherwise unused source active.
    for (bool activated = true; activated;) {
        activated = false;
        ForEachDepthFirst(this, [this, &activated](TSModul* m) {
            if (!m->IsActivityMarked() || !m->IsMeterType())
                return;
            ClearActivityMarks();
            if (m->ActivateBackwards(true)) {
                m->ActivateBackwards(false);
                activated = true;
            }
        });
    }
    ForEachDepthFirst(this, [](TSModul* m) {
        if (IsMovedControl(m) && !m->IsMuted())
            m->mFlags &= ~ModFlag::ActivityMark;
    });
}

bool TSModul::ActivateBackwards(bool test)
{
    if (test) {
        if (mActivity[kTested])
            return false;
        if (!IsActivityMarked())
            return true;
        if (IsMuted() || LeadsToActiveModule())
            return false;
        mActivity[kTested] = 1;
    }
    if (IsMuted() || !IsActivityMarked())
        return false;
    if (!test)
        mFlags &= ~ModFlag::ActivityMark;
    if (IsCategory(kCategoryInTerminal)) {
        TInPort* outside = InPortAt(mpParent, mPortIndex);
        return outside && outside->MarkSourcesActive(test);
    }
    if (IsContainer())
        return false;
    bool any = false;
    for (int i = 0; i < mNumInPorts; ++i)
        if (mpInPorts[i] && mpInPorts[i]->MarkSourcesActive(test))
            any = true;
    return any;
}

bool TSModul::LeadsToActiveModule()
{
    int& leads = mActivity[kLeads];
    if (leads != kLeadsUnknown)
        return leads == kLeadsYes;
    leads = kLeadsNo; // a wire loop back here adds nothing
    bool yes = IsSink();
    for (int i = 0; i < mNumOutPorts && !yes; ++i)
        yes = mpOutPorts[i] && mpOutPorts[i]->LeadsToActive();
    leads = yes ? kLeadsYes : kLeadsNo;
    return yes;
}

void TSModul::ClearActivityMarks()
{
    ForEachDepthFirst(this, [](TSModul* m) { m->mActivity[kTested] = m->mActivity[kLeads] = 0; });
}

bool TInPort::MarkSourcesActive(bool test)
{
    if (IsBlocked())
        return false;
    bool any = false;
    for (int k = 0; k < mNumConnections; ++k)
        if (mpSources[k] && mpSources[k]->MarkSourcesActive(test))
            any = true;
    return any;
}

bool TOutPort::MarkSourcesActive(bool test)
{
    if (IsBlocked())
        return false;
    bool inside = false;
    if (mpMod->IsContainer())
        if (TSModul* terminal = mpMod->FindPortModule(kCategoryOutTerminal, GetIndex()))
            inside = terminal->ActivateBackwards(test);
    bool own = mpMod->ActivateBackwards(test);
    return inside || own;
}

bool TInPort::LeadsToActive()
{
    if (mpMod->IsContainer()) {
        TSModul* terminal = mpMod->FindPortModule(kCategoryInTerminal, GetIndex());
        return terminal && terminal->LeadsToActiveModule();
    }
    if (mpMod->IsCategory(kCategoryOutTerminal)) {
        TOutPort* outside = OutPortAt(mpMod->mpParent, mpMod->mPortIndex);
        return outside && outside->LeadsToActive();
    }
    return mpMod->LeadsToActiveModule();
}

bool TOutPort::LeadsToActive()
{
    for (int k = 0; k < mNumConnections; ++k)
        if (mpTargets[k] && mpTargets[k]->LeadsToActive())
            return true;
    return false;
}

// ---------------------------------------------------------------- applying it

namespace {

// The instruments do what settings asked of their source lists
// (TInstr::AskRegistration).
void RegisterAskedSources(TSModul* top, TEngineEdit* edit)
{
    ForEachDepthFirst(top, [edit](TSModul* m) {
        TInstr* instr = m->mpInstr ? m->mpInstr->EngineInstr() : nullptr;
        if (instr && instr->IsRegistrationAsked())
            instr->RegisterAsked(edit);
    });
}

// The MIDI dispatch and the recalls made on the audio thread reach the
// instruments through lists the rebuild installs, never through the tree the
// UI thread edits: the ensemble's receive lists and each instrument's nested
// instruments.
void PublishInstrumentLists(TSModul* top, TEngineEdit* edit)
{
    ForEachDepthFirst(top, [edit](TSModul* m) {
        const bool owns = m->IsCategory(kCategoryInstrument) || !m->mpParent;
        if (TInstr* instr = owns && m->mpInstr ? m->mpInstr->EngineInstr() : nullptr)
            instr->PublishNested(edit);
    });
    if (IEngineSide* side = EngineSideOf(top))
        side->PublishChannelLists(edit);
}

} // namespace

void TSModul::RunRebuildPasses(TEngineEdit* edit)
{
    if (RefusedOnAudioThread("RunRebuildPasses"))
        return;
    // Entries the MIDI routines recorded on the audio thread choose their
    // inputs here, where the wires they walk cannot change under them.
    ApplyRecordedSwitchEntries(this);
    PrepareOutputs();
    RebindInputs();
    UpdateActivity();
    FinishOutputs(edit);
    // Modules coming back get their voice data before any fan-out reaches
    // them: the audio thread may send events through live fan-outs meanwhile,
    // and the handlers are chosen for the new voice count.
    ReinitReactivatedMemory(edit);
    RefreshReactivated(edit);
    RegisterAskedSources(this, edit);
    PublishInstrumentLists(this, edit);
    // The lists the audio thread takes with this rebuild already leave out
    // the modules that go and hold those that come back.
    UpdatePortMembership(edit);
}

void TSModul::UpdatePortMembership(TEngineEdit* edit)
{
    ForEachDepthFirst(this, [edit](TSModul* m) {
        if (!m->IsInactive() && m->IsActivityMarked()) {
            if (m->mpMem && m->mpEnsemble)
                m->mpEnsemble->DetachModule(m);
        } else if (m->IsInactive() && !m->IsActivityMarked()) {
            if (edit && !edit->Enter(*m))
                return;
            if (IEngineSide* side = EngineSideOf(m); side && m->mpMem)
                side->InsertModule(m);
            m->mFlags &= ~ModFlag::Inactive;
        }
    });
}

void TSModul::DeactivateUnused(TEngineEdit* edit)
{
    ForEachDepthFirst(this, [edit](TSModul* m) {
        if (m->IsInactive() || !m->IsActivityMarked())
            return;
        m->FreeEngineMemory(edit);
        // A failed edit puts back only the modules it listed as leaving, and
        // this one may be missing from the list: it stays as the engine has it.
        if (edit && edit->Failed())
            return;
        m->SetInactive();
        m->RedrawModView();
    });
}

void TSModul::RefreshReactivated(TEngineEdit* edit)
{
    ForEachDepthFirst(this, [edit](TSModul* m) {
        if (!m->IsInactive() || m->IsActivityMarked())
            return;
        m->ActivateEngineMemory(edit);
        m->RedrawModView();
    });
}

void TSModul::ReinitReactivatedMemory(TEngineEdit* edit)
{
    // A panel change posted for a module out of the engine (a muted fader
    // moved, a Constant's value typed) still writes its block's voice data
    // when the audio thread applies it: that data is freed and made anew
    // here only once every change posted so far has gone in. The UI thread
    // asks once per rebuild, at the first module that comes back.
    std::optional<bool> changesIn;
    ForEachDepthFirst(this, [edit, &changesIn](TSModul* m) {
        if (!m->IsInactive() || m->IsActivityMarked() || !m->mpMem)
            return;
        if (!changesIn)
            changesIn = !m->mpEnsemble || m->mpEnsemble->AwaitPanelChanges();
        if (!*changesIn) {
            // The audio thread is late: the module stays out of the engine
            // as it is, and the ensemble rebuilds again once they went in.
            m->SetActivityMark();
            return;
        }
        TMem* block = m->mpMem;
        block->FreeVoiceData();
        block->mNumVoices = (m->IsMonoSwitch() || !m->mpInstr) ? 1 : m->mpInstr->GetVoices();
        if (!block->AllocateVoiceData()) {
            // The module stays out of the engine: nothing may send into or
            // read from voice data it does not have.
            block->FreeVoiceData();
            m->SetActivityMark();
            ReportEngineShortage(edit);
            return;
        }
        if (IEngineSide* side = EngineSideOf(m))
            side->RefreshModuleState(m);
    });
}

void TSModul::ActivateEngineMemory(TEngineEdit* edit)
{
    if (!mpMem)
        return;
    bool registers = IsCategory(kCategorySwitch) || IsCategory(kCategorySource) || IsType(types::kSnapShot);
    if (registers) {
        mpMem->mLastMidiValue = 0;
        if (TInstr* instr = mpInstr ? mpInstr->EngineInstr() : nullptr) {
            instr->RemoveSourceBlock(edit, mpMem);
            instr->RegisterSourceModule(edit, this);
        }
    }
    if (!IsCategory(kCategorySwitch))
        UpdateEventFanOuts(edit);
    UpdateRateFactor();
}

// Every block that stops being a target or a source here (exchanged,
// deleted, leaving) is collected first, so that the tree is walked once for
// them all: a cleared ensemble of thousands of modules goes in one pass.
void TSModul::ApplyMemoryExchanges(TEngineEdit* edit)
{
    IEngineSide* side = EngineSideOf(this);
    if (!side)
        return;
    TSModul* top = GetTopModule();
    TLeavingBlocks leaving;
    std::vector<TMem*> deleted;
    deleted.reserve(size_t(side->GetDeletedBlockCount()));
    side->VisitDeletedBlocks([&deleted](TMem* block) {
        if (block)
            deleted.push_back(block);
        return false;
    });
    for (int i = 0; i < side->GetExchangeCount(); ++i)
        if (IMemExchange* e = side->GetExchange(i); e && !e->IsDone() && e->Module() && e->Module()->mpMem)
            leaving.blocks.push_back(e->Module()->mpMem);
    for (TMem* block : deleted) {
        leaving.blocks.push_back(block);
        AddSlotSignals(edit, *block, leaving.sources);
    }
    ForEachDepthFirst(top, [edit, &leaving](TSModul* m) {
        if (!LeavesEngine(m))
            return;
        leaving.blocks.push_back(m->mpMem);
        AddOutputSignals(edit, *m, leaving.sources);
    });
    leaving.Sort();
    // Nothing has changed yet: from here on no allocation but the edit's,
    // which reports its own shortage.
    leaving.DropTargets(edit, top);
    for (int i = 0; i < side->GetExchangeCount(); ++i) {
        IMemExchange* e = side->GetExchange(i);
        if (!e || e->IsDone())
            continue;
        TSModul* m = e->Module();
        if (TMem* block = m ? m->mpMem : nullptr) {
            if (!m->IsActivityMarked() && !m->IsInactive()) {
                side->RemoveModule(block, true);
                ExchangeVoices(edit, *e, *block);
                side->AddModule(m);
            } else if (!m->IsActivityMarked()) {
                ExchangeVoices(edit, *e, *block);
            }
        }
        // Beside the running engine the link is handled once the edit is installed.
        if (edit)
            edit->MarkDoneLater(*e);
        else
            e->MarkDone();
    }
    // A deleted module's block leaves the engine: no fan-out, list,
    // instrument list or input refers to it afterwards. Frees nothing.
    for (TMem* block : deleted) {
        side->RemoveModule(block, true);
        side->UnregisterSourceBlock(edit, block);
    }
    // Modules leaving the engine are cut loose here too, where no event runs
    // through a fan-out, so that their voice data can go on the UI thread.
    leaving.UnbindInputs(edit, top);
    // Beside the running engine the blocks count as detached once the edit is installed.
    if (edit) {
        for (TMem* block : deleted)
            edit->MarkReleasedLater(*side, *block);
    } else {
        side->VisitDeletedBlocks([](TMem*) { return true; });
    }
}

namespace {

// What FinishMemoryExchanges does while stored values are marked restoring.
void FinishExchangesRestoring(TEngineEdit* edit, IEngineSide& side, TSModul& top)
{
    for (int i = 0; i < side.GetExchangeCount(); ++i) {
        IMemExchange* e = side.GetExchange(i);
        const bool done = e && (e->IsDone() || (edit && edit->IsTaken(*e)));
        TSModul* m = done ? e->Module() : nullptr;
        if (m && m->mpMem && !m->IsInactive() && !m->IsActivityMarked())
            side.RebindSoundData(edit, m);
    }
    // Exchanges may have changed the lists after they were published.
    side.InstallLists();
    top.DeactivateUnused(edit);
    top.UpdateAllConnections(edit);
    side.ResendValues(edit, &top);
}

} // namespace

void TSModul::FinishMemoryExchanges(TEngineEdit* edit)
{
    IEngineSide* side = EngineSideOf(this);
    if (!side || RefusedOnAudioThread("FinishMemoryExchanges"))
        return;
    TSModul* top = GetTopModule();
    if (edit) {
        edit->RaiseRestoring(*side);
        FinishExchangesRestoring(edit, *side, *top);
        edit->LowerRestoring(*side);
        return;
    }
    side->RaiseRestoringValues();
    try {
        FinishExchangesRestoring(edit, *side, *top);
    } catch (...) {
        // Memory ran short in place: the triggers must not stay deaf.
        side->LowerRestoringValues();
        throw;
    }
    side->LowerRestoringValues();
}

// ---------------------------------------------------------------- rate factors

void TSModul::UpdateRateFactors()
{
    ForEachDepthFirst(this, [](TSModul* m) { m->UpdateRateFactor(); });
}

void TSModul::ResendValues(TEngineEdit* edit)
{
    ForEachDepthFirst(this, [edit](TSModul* m) {
        if (!m->mpMem || m->IsInactive())
            return;
        if (edit)
            edit->Resend(*m);
        else
            InstrEngine().ResendValue(m);
    });
}

void TSModul::UpdateRateFactor()
{
    if (!IsCategory(kCategoryModule) || !mpMem)
        return;
    float sr = kDefaultSampleRate;
    int cr = kDefaultControlRate;
    if (IEngineSide* side = EngineSideOf(this)) {
        if (side->GetSampleRate() <= 0.0f)
            side->SetSampleRate(kDefaultSampleRate);
        if (side->GetControlRate() <= 0)
            side->SetControlRate(kDefaultControlRate);
        sr = side->GetSampleRate();
        cr = side->GetControlRate();
    }
    float factor = RateFactorFor(*this, sr, cr);
    mpMem->mRateFactor = factor;
    if (factor != 0.0f && mpMem->mpRateFactorVec)
        std::fill_n(mpMem->mpRateFactorVec, kGroupVoices, factor);
}

// ---------------------------------------------------------------- figures

float TSModul::ComputeCpuLoad(bool measuring)
{
    float load = 0.0f;
    if (mNumChildren > 0) {
        for (int i = 0; i < mNumChildren; ++i)
            load += mpChildren[i]->ComputeCpuLoad(measuring);
    } else if (IEngineSide* side = EngineSideOf(this); side && measuring && mpMem) {
        for (int i = 0; i < side->GetModuleCount(); ++i)
            if (side->GetModuleRecord(i) == mpMem) {
                load = side->GetModuleCpuUsage(i);
                break;
            }
    }
    // The module view shows the figure with one decimal.
    if (int(mCpuLoad * 10.0f) != int(load * 10.0f))
        RedrawModView();
    mCpuLoad = load;
    return load;
}

TSModul* TSModul::FindReducibleInstrument(TSModul* after)
{
    bool passed = after == nullptr;
    TSModul* found = nullptr;
    ForEachDepthFirst(this, [&](TSModul* m) {
        if (found)
            return;
        if (passed && m->IsCategory(kCategoryInstrument) && m->IsAutoVoiceReduction() && m->mpInstr &&
            m->mpInstr->GetVoices() > 1)
            found = m;
        if (m == after)
            passed = true;
    });
    return found;
}

} // namespace qv
