// The driver base: the port opened, closed, paused and resumed around the
// runner the driver owns, and the process-wide current driver.
#include "devices/audioinout.h"
#include "devices/drivers.h"

#include "base/settings.h"
#include "model/tables/tablecells.h"

namespace qv {
namespace {

IAudioInOut* gCurrentDriver = nullptr;

} // namespace

TAudioInOut::TAudioInOut(IAudioHost* host, int kind, IRunnerClock& clock)
    : mKind(kind), mRunner(host, *this, clock)
{
    MakeCurrent();
}

TAudioInOut::~TAudioInOut()
{
    if (GetEnsemble())
        Unsubscribe(GetEnsemble()->RateFactor());
    if (*AudioKindName(mKind))
        RegistryWriteStr(TStr(kSettingAudioPort), MakeStr(AudioKindName(mKind)));
    if (gCurrentDriver == this)
        gCurrentDriver = nullptr;
}

void TAudioInOut::MakeCurrent() { gCurrentDriver = this; }

IAudioInOut* GetCurrentAudioInOut() { return gCurrentDriver; }

// ---- the port ----

void TAudioInOut::WriteAudioRunning(bool yes) { RegistryWriteStrId(kSettingAudioRunning, MakeStr(yes ? "Yes" : "No")); }

void TAudioInOut::OpenPort()
{
    IAudioHost* host = GetEnsemble();
    mRunner.ResetCpuCounter();
    WriteAudioRunning(true);
    DriverStart();
    host->ShowAudioRunning(true);
    mRunner.SetProcessing(true);
    mRunner.MeasureAsAsked();
    if (host->IsAudioStopped()) {
        DriverPause();
        WriteAudioRunning(false);
        host->ShowAudioRunning(false);
    }
    if (mpListener)
        mpListener->PortOpened();
    host->PortSampleRate().NotifyOthers(nullptr);
    SetTableSwapRunner(mRunner.BlocksMayRun());
}

void TAudioInOut::ClosePort()
{
    IAudioHost* host = GetEnsemble();
    mRunner.MuteForClose();
    if (host->IsAudioStopped() && RestartsToStop()) {
        WriteAudioRunning(true);
        DriverRestart();
        host->ShowAudioRunning(true);
    }
    mRunner.SetProcessing(false);
    DriverStop();
    WriteAudioRunning(false);
    host->ShowAudioRunning(false);
    mRunner.ResetCpuMeasurement();
    SetTableSwapRunner(false);
    if (mpListener)
        mpListener->PortClosed();
}

void TAudioInOut::StopProcessing()
{
    IAudioHost* host = GetEnsemble();
    if (!host->IsAudioStopped() && mRunner.IsProcessing()) {
        DriverPause();
        WriteAudioRunning(false);
        host->ShowAudioRunning(false);
    }
    host->AddAudioStop();
    host->ResetOscSchedule();
    mRunner.RunTransportRequests();   // the UI thread owns the song clock from here
    SetTableSwapRunner(mRunner.BlocksMayRun());
}

void TAudioInOut::StartProcessing()
{
    IAudioHost* host = GetEnsemble();
    host->ReleaseAudioStop();
    if (host->IsAudioStopped() || !mRunner.IsProcessing())
        return;
    mRunner.ResetCpuCounter();
    mRunner.ResetCpuMeasurement();
    WriteAudioRunning(true);
    DriverRestart();
    host->ShowAudioRunning(true);
    SetTableSwapRunner(mRunner.BlocksMayRun());
}

void TAudioInOut::UpdateSampleRate()
{
    UpdateLatency();
    mRunner.FollowRates();
}

void TAudioInOut::TakeOverState(TAudioInOut& source)
{
    mpListener = source.mpListener;
    mRunner.TakeOverState(source.mRunner);
    MakeCurrent();
}

void TransferAudioEngineState(IAudioInOut* a, IAudioInOut* b)
{
    auto* from = dynamic_cast<TAudioInOut*>(a);
    auto* to = dynamic_cast<TAudioInOut*>(b);
    if (from && to)
        to->TakeOverState(*from);
}

} // namespace qv
