// The driver base: the port opened, closed, paused and resumed around the
// runner the driver owns, and the process-wide current driver.
#include "devices/audioinout.h"
#include "devices/drivers.h"

#include "base/settings.h"
#include "base/shortagemessage.h"
#include "model/tables/tablecells.h"

#include <new>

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

// Only follows the device's state: a write short of memory is left out
// rather than stopping a start halfway.
void TAudioInOut::WriteAudioRunning(bool yes)
{
    RunUserEdit([yes] { RegistryWriteStrId(kSettingAudioRunning, MakeStr(yes ? "Yes" : "No")); }, TShortageTold::Never);
}

void TAudioInOut::OpenPort()
{
    IAudioHost* host = GetEnsemble();
    mRunner.ResetCpuCounter();
    WriteAudioRunning(true);
    if (!StartDevice(&TAudioInOut::DriverStart)) {
        ShowStopped();
    } else {
        host->ShowAudioRunning(true);
        mRunner.SetProcessing(true);
        mRunner.MeasureAsAsked();
        if (host->IsAudioStopped()) {
            DriverPause();
            ShowStopped();
        }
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
    if (host->IsAudioStopped() && RestartsToStop() && mRunner.IsProcessing()) {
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
        ShowStopped();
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
    if (StartDevice(&TAudioInOut::DriverRestart))
        host->ShowAudioRunning(true);
    else
        ShowStopped();
    SetTableSwapRunner(mRunner.BlocksMayRun());
}

// A device that cannot start, for want of memory or of a thread or refused
// (StayStopped), is stopped again and the runner told that no block runs, so
// that no rebuild waits for a clock that never ticks and no half-started
// device plays on; the user is told once (of a shortage by the edit that
// asked for the start, where one did; of a refusal by the driver).
bool TAudioInOut::StartDevice(void (TAudioInOut::*start)())
{
    mStartRefused = false;
    bool started = false;
    RunUserEdit([&] {
        (this->*start)();
        started = !mStartRefused;
    });
    if (started)
        return true;
    DriverStop();
    mRunner.SetProcessing(false);
    return false;
}

void TAudioInOut::StayStopped()
{
    mStartRefused = true;
    mRunner.SetProcessing(false);
    ShowStopped();
    SetTableSwapRunner(mRunner.BlocksMayRun());
}

void TAudioInOut::ShowStopped()
{
    WriteAudioRunning(false);
    GetEnsemble()->ShowAudioRunning(false);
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
