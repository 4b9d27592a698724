// The ensemble object: what it holds, how it is built and taken apart, its
// window layouts and small accessors.
#include "model/ensemble/ensemble.h"

#include "base/message.h"
#include "base/settings.h"
#include "base/shortagemessage.h"
#include "model/ensemble/apphost.h"
#include "model/ensemble/audioport.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/ensemble/mfplayer.h"
#include "model/ensemble/midiinout.h"
#include "model/ensemble/panelqueue.h"
#include "model/ensemble/scheduler.h"
#include "model/modules/smodul.h"
#include "model/views/views.h"
#include "base/wndproperty.h"

#include <algorithm>

namespace qv {

namespace {

constexpr float kStartRateFactor = 0.75f;

} // namespace

TEnsemble::TEnsemble(IQuorvel* host, IScheduler& scheduler)
    : mpHost(host), mScheduler(scheduler), mRateFactor(0.5f, 3.0f, TStr()), mPortSampleRate(0.0f, 1e6f, TStr())
{
    mRateFactor.Set(kStartRateFactor, this);
    mPortSampleRate.Set(44100.0f, this);
    CreateChannelLists();
    mpMidi = CreateMidiInOut(*this);
    mpMidiFilePlayer = CreateMFPlayer(*this);
    mpDriver = CreateAudioPort(0, *this);
    if (mpDriver) {
        mpDriver->SetAudioInModule(nullptr);
        mpDriver->SetAudioOutModule(nullptr);
    }
    mpTop = NewObject<TSModul>(this, nullptr);
    if (mpTop) {
        mpTop->SetCategory(kCategoryInstrument);
        mpTop->mpInstr = NewInstr(mpTop);
        if (TInstr* instr = mpTop->mpInstr ? mpTop->mpInstr->EngineInstr() : nullptr)
            instr->SetReceiveChannel(1);
    }
    mUndo.SetUndoEnabled(RegistryReadInt(TStr(kSettingUndoEnabled), 0) != 0);
    mUndo.SetMaxUndo(RegistryReadInt(TStr(kSettingUndoMax), 20));
    Subscribe(mRateFactor, &TEnsemble::OnSampleRateChanged, TStr(), false);
    Subscribe(mPortSampleRate, &TEnsemble::OnSampleRateChanged, TStr(), false);
    mSnapshotTempos.fill(-1.0f);
    CreateLayouts();
    if (mpMidi)
        mpMidi->Start();
    StartRebuildTimer(kRebuildPeriodMs);
}

TEnsemble::~TEnsemble()
{
    // The scheduler outlives the ensemble: no callback may reach it afterwards.
    mScheduler.KillTimer(&TEnsemble::OnRebuildTimer, this);
    if (mpMidi)
        mpMidi->Stop();
    IBase::Delete(mpAkaiObject);
    Unsubscribe(mRateFactor);
    Unsubscribe(mPortSampleRate);
    RegistryWriteInt(TStr(kSettingUndoMax), mUndo.GetMaxUndo());
    RegistryWriteInt(TStr(kSettingUndoEnabled), mUndo.IsUndoEnabled() ? 1 : 0);
    DestroyTree();
    delete mpDriver;
    mpDriver = nullptr;
    IBase::Delete(mpMidi);
    mpMidi = nullptr;
    // After the driver: its audio thread plays the file.
    IBase::Delete(mpMidiFilePlayer);
    mpMidiFilePlayer = nullptr;
    for (int layout = 0; layout < kLayouts; ++layout) {
        delete mpMainPlacement[size_t(layout)];
        for (TToolWndProperty* state : mpToolStates[size_t(layout)])
            delete state;
    }
}

void TEnsemble::SetUndoEnabled(bool on)
{
    mUndo.SetUndoEnabled(on);
    RegistryWriteInt(TStr(kSettingUndoEnabled), on ? 1 : 0);
}

void TEnsemble::SetMaxUndo(int steps)
{
    mUndo.SetMaxUndo(steps);
    RegistryWriteInt(TStr(kSettingUndoMax), steps);
}

// Empties the tree through the engine, so that nothing the audio thread
// could still read is freed before the last rebuild has let go of it.
void TEnsemble::DestroyTree()
{
    TakeApartRetiredTop();
    if (!mpTop)
        return;
    CloseTopWindows(*mpTop);
    if (mpDriver) {
        mpDriver->StopProcessing();
        mpDriver->ClosePort();
    }
    mPanelQueue.DropAll();
    mKeptChanges.ForgetAll();
    DropUiRequests();
    mpTop->MarkTopRebuildRoot(true);
    mExchangeList.DeleteAll();
    DeleteTopChildren(*mpTop);
    if (mpDriver) {
        mpDriver->RebuildLists(mpTop);
        mpDriver->StartProcessing();
    }
    QueueTopForDeletion(*mpTop);
    delete mpTop;
    mpTop = nullptr;
    mMemDeleteList.DeleteAll();
    mInstrDeleteList.DeleteAll();
}

void TEnsemble::DeleteTopChildren(TSModul& top)
{
    while (top.mNumChildren > 0)
        top.DeleteModule(top.GetChild(0), true);
}

void TEnsemble::CloseTopWindows(TSModul& top)
{
    CloseProperties(&top);
    delete top.mpStructWnd;
    top.mpStructWnd = nullptr;
    delete top.mpPanelWnd;
    top.mpPanelWnd = nullptr;
}

// The top node's instrument and block go the deferred way; the node keeps
// neither.
void TEnsemble::QueueTopForDeletion(TSModul& top)
{
    if (top.IsCategory(kCategoryInstrument) && top.mpInstr)
        DeleteInstrLater(top.mpInstr);
    if (top.mpMem)
        DeleteMemLater(top.mpMem, top.mpCurveTable);
    top.mpMem = nullptr;
    top.mpCurveTable = nullptr;
    top.mpInstr = nullptr;
}

void TEnsemble::CreateChannelLists()
{
    mChannels = {};
    mpDispatched = std::make_unique<TChannelLists>();
}

void TEnsemble::CreateLayouts()
{
    for (int layout = 0; layout < kLayouts; ++layout) {
        mpMainPlacement[size_t(layout)] = NewObject<TWndProperty>();
        for (TToolWndProperty*& state : mpToolStates[size_t(layout)])
            state = NewObject<TToolWndProperty>();
        SetDefaultWindowRects(layout);
        if (layout == 0)
            for (TToolWndProperty* state : mpToolStates[0])
                if (state) // hidden, and unchanged all the same
                    state->Set(0, state->GetFloatPos().x, state->GetFloatPos().y, state->GetDockable(),
                               state->GetDockSide(), state->GetDockPos().x, state->GetDockPos().y);
        SetDefaultMainWindowPlacement(layout);
    }
}

void TEnsemble::SetDefaultWindowRects(int layout)
{
    struct TDefault {
        int window;
        TPoint floating;
        int dockable;
        int dockSide;
    };
    static constexpr TDefault kDefaults[] = {
        {kToolBox, {50, 100}, 1, 1},
        // Side by side below the editor windows: floating they would lie
        // on each other and on the tool box.
        {kRecorderBox, {100, 150}, 1, kDockBottom},
        {kPlayerBox, {360, 150}, 1, kDockBottom},
        // Docked beside the editor windows, where it never covers them.
        {kPropertiesWnd, {600, 200}, 1, kDockLeft},
    };
    for (const TDefault& d : kDefaults)
        if (TToolWndProperty* state = mpToolStates[size_t(layout)][size_t(d.window)])
            state->Set(1, d.floating.x, d.floating.y, d.dockable, d.dockSide, -2, -2);
}

void TEnsemble::SetDefaultMainWindowPlacement(int layout)
{
    TWndProperty* placement = mpMainPlacement[size_t(layout)];
    if (!placement)
        return;
    // Without an application the screen counts as large.
    TPoint screen = mpHost ? mpHost->ScreenSize() : TPoint{1100, 900};
    int width = std::min(screen.x - 100, 1000);
    int height = std::min(screen.y - 100, 800);
    placement->Set(1, 0, 50, 50, 0, 0, width, height, -1);
}

void TEnsemble::SetPanelLocked(bool locked)
{
    mPanelLocked = locked;
    if (mpTop)
        mpTop->RefreshAllViews();
}

void TEnsemble::GetAkaiImportSelection(IBase*& object, int words[4]) const
{
    object = mpAkaiObject;
    std::copy(std::begin(mAkaiWords), std::end(mAkaiWords), words);
}

void TEnsemble::SetAkaiImportSelection(IBase* object, const int words[4])
{
    if (object != mpAkaiObject)
        IBase::Delete(mpAkaiObject);
    mpAkaiObject = object;
    std::copy(words, words + 4, mAkaiWords);
}

// ---------------------------------------------------------------- IModuleEnsemble

void TEnsemble::EditDone(int kind) { mUndo.EditDone(kind, nullptr, 0); }

IModuleInstr* TEnsemble::NewInstr(TSModul* module)
{
    return NewObject<TInstr>(module, this);
}

// ---------------------------------------------------------------- IInstrEnsemble

void TEnsemble::AddStartSource(TMem* block)
{
    if (mpDriver)
        mpDriver->AddStartSource(block);
}

void TEnsemble::RemoveStartSource(TMem* block)
{
    if (mpDriver)
        mpDriver->RemoveStartSource(block);
}

uint32_t TEnsemble::BaseColour(int which)
{
    return mpHost ? mpHost->BaseColour(which) : 0;
}

void TEnsemble::InstrumentGone(TInstr* instr)
{
    if (!mpHost || mpHost->GetCurrentInstrument() != instr)
        return;
    IModuleInstr* top = mpTop ? mpTop->mpInstr : nullptr;
    TInstr* fallback = top ? top->EngineInstr() : nullptr;
    mpHost->SetCurrentInstrument(fallback == instr ? nullptr : fallback);
}

// From the audio thread (an event that changes an instrument) the refresh is
// posted and done by the next UI tick.
void TEnsemble::RefreshControlBox()
{
    if (IsAudioThread()) {
        RequestCtrlBoxRefresh();
        return;
    }
    // It shows what an edit made, no part of it: memory short here leaves
    // the box showing what it did.
    if (ICtrlBox* box = mpHost ? mpHost->GetCtrlBox() : nullptr)
        RunUserEdit([box] { box->RefreshAll(); }, TShortageTold::Never);
}

void TEnsemble::SetCompareCheck(bool on)
{
    if (mpHost)
        mpHost->SetCompareCheck(on);
}

void TEnsemble::SetSoloOutputs(TOutPort* a, TOutPort* b)
{
    mpSoloA = a;
    mpSoloB = b;
}

void TEnsemble::CloseProperties(TSModul* module)
{
    if (mpHost)
        mpHost->CloseProperties(module);
}

void TEnsemble::UpdateProperties(TSModul* module)
{
    if (mpHost)
        mpHost->UpdateProperties(module);
}

TEnsemble* EnsembleOf(const TSModul* module)
{
    return module ? dynamic_cast<TEnsemble*>(module->mpEnsemble) : nullptr;
}

} // namespace qv
