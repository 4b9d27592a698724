// Processing control, rebuild requests, the engine sample rate, the audio
// port, clearing before a load, and the overload guard. UI thread unless said.
#include "model/ensemble/ensemble.h"

#include "base/message.h"
#include "base/ownerwait.h"
#include "base/shortagemessage.h"
#include "model/ensemble/apphost.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/scheduler.h"
#include "model/modules/instr.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace qv {

namespace {

constexpr int kOverloadMessageId = 20007;
constexpr int kSettleMs = 50;       // after a stop, before the port is closed
constexpr int kReduceSettleMs = 100; // after a stop, before a voice goes

void Wait(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

void TEnsemble::StopProcessing()
{
    if (mpDriver)
        mpDriver->StopProcessing();
}

void TEnsemble::StartProcessing()
{
    if (mpDriver)
        mpDriver->StartProcessing();
}

// ---------------------------------------------------------------- rebuild requests

void TEnsemble::StartRebuildTimer(int periodMs)
{
    mScheduler.AddTimer(periodMs, &TEnsemble::OnRebuildTimer, this);
}

int TEnsemble::OnRebuildTimer(void* data)
{
    auto* ensemble = static_cast<TEnsemble*>(data);
    // Outside the load that retired it, which may have run short of memory
    // to its end: a shortage that lasts into this tick leaves the tree for
    // the next one.
    RunUserEdit([ensemble] { ensemble->FinishSwap(); }, TShortageTold::Never);
    ensemble->ServiceUi();
    const bool asked = ensemble->mRebuildPending.exchange(0, std::memory_order_acq_rel) != 0;
    if (ensemble->mpTop && (ensemble->TakeOwedRebuild() || asked))
        ensemble->RebuildLists();
    ensemble->mUndo.WriteStateOnceSettled();
    return 1;
}

bool TEnsemble::TakeRebuildRoot(TSModul* root)
{
    // The swap's whole rebuild comes next and makes the new top's lists
    // from empty ones: one made before it would register modules in the
    // lists it empties, and they would never be registered again.
    if (mSettlingTop)
        return false;
    if (!mpRebuildRoot)
        return true;
    if (mpRebuildRoot != root)
        return false;
    mpRebuildRoot = nullptr;
    return true;
}

void TEnsemble::RebuildLists()
{
    if (mpTop)
        RebuildLists(mpTop);
}

namespace {

void SettleMonoSwitches(TSModul* module, bool rebuildRanShort)
{
    module->SettleMonoSwitch(rebuildRanShort);
    for (int i = 0; i < module->mNumChildren; ++i)
        SettleMonoSwitches(module->mpChildren[i], rebuildRanShort);
}

} // namespace

void TEnsemble::RebuildLists(TSModul* root)
{
    if (!mpDriver)
        return;
    // However often the rebuild runs short, the user is told once.
    TOneShortageMessage shortage;
    mpDriver->RebuildLists(root);
    if (mpTop)
        SettleMonoSwitches(mpTop, shortage.RanShort());
    shortage.ShowHeld();
}

// ---------------------------------------------------------------- sample rate

float TEnsemble::GetSampleRate()
{
    return mRateFactor.Get() * mPortSampleRate.Get();
}

void TEnsemble::SetSampleRate(float wanted)
{
    // The factor nearest to wanted / port rate; a tie goes to the larger one.
    static constexpr float kFactors[] = {0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f};
    double p = mPortSampleRate.Get();
    double w = wanted;
    float factor = kFactors[5];
    for (int i = 0; i < 5; ++i)
        if (kFactors[i + 1] * p - w > w - kFactors[i] * p) {
            factor = kFactors[i];
            break;
        }
    if (!HoldStopped())
        return TellEngineStuck("the sample rate was not changed");
    mRateFactor.Set(factor, nullptr);
    StartProcessing();
}

// Every subscriber (the driver's block length and resamplers, the modules'
// rates) follows with processing stopped, so that no block runs on half of it.
void TEnsemble::SetRateFactor(float factor, int undoKind, const TNotified* chooser)
{
    if (!HoldStopped())
        return TellEngineStuck("the engine's rate was not changed");
    EditDone(undoKind);
    mRateFactor.Set(factor, chooser);
    StartProcessing();
}

TStr TEnsemble::SampleRateText(float factor) const
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(mPortSampleRate.Get() * factor));
    return MakeStr(text);
}

void TEnsemble::OnSampleRateChanged(TShared&)
{
    StopProcessing();
    if (mpTop) {
        mpTop->UpdateRateFactors();
        ResendValues(kInPlace, mpTop);
    }
    StartProcessing();
}

// ---------------------------------------------------------------- snapshot tempos

void TEnsemble::StoreSnapshotTempo(int n)
{
    if (mpDriver && n >= 0 && n < kSnapshotTempos)
        Share(mSnapshotTempos[size_t(n)], mpDriver->Transport().GetTempo());
}

void TEnsemble::RecallSnapshotTempo(int n)
{
    if (mpDriver && n >= 0 && n < kSnapshotTempos && mSnapshotTempos[size_t(n)] > 0.0f)
        mpDriver->Transport().SetTempo(mSnapshotTempos[size_t(n)]);
}

// ---------------------------------------------------------------- audio port

void TEnsemble::OpenAudioPort()
{
    if (mpDriver)
        mpDriver->OpenPort();
}

void TEnsemble::OpenAudioPortSettings(bool flag)
{
    if (mpDriver && mpDriver->HasSettingsDialog())
        mpDriver->ShowSettingsDialog(flag ? 1 : 0);
}

bool TEnsemble::HoldStopped()
{
    return mOwner.RunStopped([this] { StopProcessing(); }) == TStopAnswer::kRan;
}

void TEnsemble::SelectAudioPort(int kind)
{
    // The old device is closed only with no block under way: behind a stuck one it plays on.
    if (!HoldStopped())
        return TellEngineStuck("the audio device was not changed");
    Wait(kSettleMs);
    if (mpDriver)
        mpDriver->ClosePort();
    IAudioPort* driver = CreateAudioPort(kind, *this);
    if (!driver) {
        // Nothing could replace the driver: the old one plays on.
        if (mpDriver)
            mpDriver->OpenPort();
        StartProcessing();
        return;
    }
    if (mpDriver)
        driver->TakeOverState(*mpDriver);
    delete mpDriver;
    mpDriver = driver;
    driver->MakeCurrent();
    driver->OpenPort();
    driver->UpdateSampleRate();
    driver->SetAudioInModule(mpAudioIn);
    driver->SetAudioOutModule(mpAudioOut);
    if (mpTop)
        mpTop->UpdateAudioPortModules();
    driver->SyncSongPositionModules();
    driver->StartProcessing();
    // A new driver starts with no channel in use: the wired ones are told
    // here, as no wire is bound again.
    if (mpAudioOut)
        for (int i = 2; i < mpAudioOut->mNumInPorts; ++i)
            if (TInPort* in = mpAudioOut->mpInPorts[i]) {
                in->ClearUnusedFlag();
                if (in->mNumConnections > 0)
                    driver->Lists().EnableOutputChannel(i - 1);
            }
    if (mpAudioIn)
        for (int i = 0; i < mpAudioIn->mNumOutPorts; ++i)
            if (mpAudioIn->mpOutPorts[i] && mpAudioIn->mpOutPorts[i]->mNumConnections > 0)
                driver->EnableInputChannel(i + 1);
    RebuildLists();
}

int TEnsemble::AudioInChannelCount()
{
    return mpDriver ? mpDriver->GetInputChannelCount() : 0;
}

int TEnsemble::AudioOutChannelCount()
{
    return mpDriver ? mpDriver->GetOutputChannelCount() : 0;
}

void TEnsemble::SetInputChannelUsed(int channel, bool used)
{
    if (!mpDriver || mLeavingTrees > 0)
        return;
    if (used)
        mpDriver->EnableInputChannel(channel);
    else
        mpDriver->DisableInputChannel(channel);
}

void TEnsemble::SetOutputChannelUnused(int channel)
{
    if (mpDriver && mLeavingTrees == 0)
        mpDriver->DisableOutputChannel(channel);
}

void TEnsemble::DetachModule(TSModul* module)
{
    if (mpDriver && mLeavingTrees == 0)
        mpDriver->DetachModule(module);
}

void TEnsemble::UpdateModule(TSModul* module)
{
    // A module read aside comes into the engine with the rebuild of the load
    // that takes its tree; the lists the blocks run must never name it before.
    if (mpDriver && HoldsModule(module))
        mpDriver->UpdateModule(module);
}

bool TEnsemble::HoldsModule(const TSModul* module) const
{
    return !mReadingAside || (module && module->GetTopModule() == mpTop);
}

// ---------------------------------------------------------------- clearing

// The stop returns once the audio thread has left its block (IAudioPort), so
// the tree can go at once: nothing runs the lists that still name it until
// the next rebuild replaces them.
bool TEnsemble::Clear()
{
    TakeApartRetiredTop();
    if (!HoldStopped()) {
        TellEngineStuck("the new ensemble was not made");
        return false;
    }
    if (mpTop)
        TakeTreeApart(*mpTop);
    return true;
}

// Rebuilds asked for while the tree goes wait for the one that follows (its
// top stays the rebuild root until then).
void TEnsemble::TakeTreeApart(TSModul& top)
{
    top.MarkTopRebuildRoot(true);
    DeleteTopChildren(top);
    CloseTopWindows(top);
    QueueTopForDeletion(top);
    // Posted panel changes name modules, learn requests and notices
    // instruments, that are going.
    mPanelQueue.DropAll();
    mKeptChanges.ForgetAll();
    DropUiRequests();
}

void TEnsemble::ReplaceTop(TSModul* top)
{
    if (mpRebuildRoot == mpTop)
        mpRebuildRoot = top;
    delete mpTop;
    mpTop = top;
}

// ---------------------------------------------------------------- swapping the top

// The engine runs the lists it has until the new top's are installed in one
// go, and the old tree is taken apart only then: nothing the blocks could
// still run is freed, and a rebuild short of memory leaves the old tree as
// it played.
bool TEnsemble::SwapTop(TSModul* top, const std::function<bool()>& settle)
{
    // A load within a tick of the last one: one tree waits at a time (the
    // caller showed the last swap's top, FinishSwap, before it stopped).
    TakeApartRetiredTop();
    const TTopAside aside = TakeTopAside(top);
    if (!Settle(settle) || (mpDriver && !mpDriver->RebuildListsWhole(top))) {
        PutTopBack(aside);
        return false;
    }
    Retire(aside.top);
    return true;
}

bool TEnsemble::Settle(const std::function<bool()>& settle)
{
    mSettlingTop = true;
    bool settled = false;
    try {
        settled = settle();
    } catch (...) {
        mSettlingTop = false;
        throw;
    }
    mSettlingTop = false;
    return settled;
}

// The new top's lists start empty: the old tree's instruments leave the
// UI thread's receive lists (the new one's joined them as they were made),
// and its Audio In and Out leave the ensemble.
TEnsemble::TTopAside TEnsemble::TakeTopAside(TSModul* top)
{
    const TTopAside aside{mpTop, mpRebuildRoot, mpAudioIn, mpAudioOut, mChannels};
    if (mpRebuildRoot == mpTop)
        mpRebuildRoot = top;
    mpTop = top;
    mpAudioIn = nullptr;
    mpAudioOut = nullptr;
    for (int c = 0; c < kMidiChannels; ++c) {
        auto& list = mChannels.instr[size_t(c)];
        int& count = mChannels.count[size_t(c)];
        const auto end = std::remove_if(list.begin(), list.begin() + count, [top](const TInstr* instr) {
            return !instr->GetModule() || instr->GetModule()->GetTopModule() != top;
        });
        std::fill(end, list.begin() + count, nullptr);
        count = int(end - list.begin());
    }
    return aside;
}

// The dropped rebuild left the lists and the dispatch's receive lists as the
// engine runs them; the UI thread's copies follow.
void TEnsemble::PutTopBack(const TTopAside& aside)
{
    mpTop = aside.top;
    mpRebuildRoot = aside.rebuildRoot;
    mpAudioIn = aside.audioIn;
    mpAudioOut = aside.audioOut;
    mChannels = aside.channels;
}

// The new lists run: the old tree is out of every list the blocks and the
// dispatch read, and nothing posted before the swap may reach it. It keeps
// its windows, and so its memory, until the next tick takes it apart.
void TEnsemble::Retire(TSModul* old)
{
    mpRetiredTop = old;
    mPanelQueue.DropAll();
    mKeptChanges.ForgetAll();
    DropUiRequests();
}

namespace {
// Deleting a retired tree's modules is no edit of the open ensemble: the
// rebuilds it asks for wait on the retired top, and no longer once it is
// gone, and no undo step records it, whatever ran short on the way.
struct TRetiredTreeGoing {
    TSModul& top;
    TUndoHistory& undo;
    TEnsemble::TLeavingTree leaving;
    TRetiredTreeGoing(TSModul& t, TUndoHistory& u, TEnsemble& ensemble) : top(t), undo(u), leaving(ensemble)
    {
        top.MarkTopRebuildRoot(true);
        undo.Suspend();
    }
    ~TRetiredTreeGoing()
    {
        undo.Resume();
        top.MarkTopRebuildRoot(false);
    }
    TRetiredTreeGoing(const TRetiredTreeGoing&) = delete;
    TRetiredTreeGoing& operator=(const TRetiredTreeGoing&) = delete;
};
} // namespace

// The application shows the new top before the old tree goes: its tool box
// lets go of the old tree's instrument.
void TEnsemble::FinishSwap()
{
    if (mpRetiredTop && (!mpHost || mpHost->ShowSwappedTop()))
        TakeApartRetiredTop();
}

// The windows go first, as they show the tree. The tree stays retired until
// it is gone: a tick that runs short leaves the rest to the next one.
void TEnsemble::TakeApartRetiredTop()
{
    if (!mpRetiredTop)
        return;
    {
        const TRetiredTreeGoing going(*mpRetiredTop, mUndo, *this);
        CloseTopWindows(*mpRetiredTop);
        DeleteTopChildren(*mpRetiredTop);
        QueueTopForDeletion(*mpRetiredTop);
    }
    delete std::exchange(mpRetiredTop, nullptr);
    // No list names its blocks: the next rebuild releases them.
    SetRebuildPending(true);
}

// ---------------------------------------------------------------- overload guard

void TEnsemble::RegisterIdleCallback()
{
    mScheduler.AddIdle(&TEnsemble::ReduceVoices, this);
}

int TEnsemble::ReduceVoices(void* data)
{
    return static_cast<TEnsemble*>(data)->ReduceVoicesNow();
}

int TEnsemble::ReduceVoicesNow()
{
    if (IsAudioStopped() || !mpTop)
        return 0;
    // The search goes on after the last reduced instrument and starts again
    // from the top when it finds none there.
    TSModul* found = mpTop->FindReducibleInstrument(mpLastReduced);
    if (!found && mpLastReduced)
        found = mpTop->FindReducibleInstrument(nullptr);
    // Behind a block stuck past the owner's wait nothing changes: the idle
    // pass asks again at its next tick.
    if (!HoldStopped())
        return 1;
    mpLastReduced = found;
    ICtrlBox* box = mpHost ? mpHost->GetCtrlBox() : nullptr;
    if (!found) {
        ShowMessageId(kOverloadMessageId);
        if (box)
            box->ShowAudioStopped();
        return 0;
    }
    int voices = found->mpInstr->GetVoices() - 1;
    Wait(kReduceSettleMs);
    mpTop->MarkTopRebuildRoot(true);
    found->mpInstr->SetVoices(voices, -1, -1);
    RebuildLists();
    StartProcessing();
    if (mpDriver)
        mpDriver->ResetCpuMeasurement();
    if (box)
        box->RefreshAll();
    return 0;
}

} // namespace qv
