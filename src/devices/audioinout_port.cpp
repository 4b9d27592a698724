// The audio port (open, close, pause, resume), the engine rate, the buffers,
// and the choice of a driver from the settings.
#include "devices/audioinout.h"

#include "base/channelbuffer.h"
#include "base/message.h"
#include "base/notice.h"
#include "base/notified.h"
#include "base/settings.h"
#include "devices/asio.h"
#include "devices/multimedia.h"
#include "devices/noaudio.h"
#include "model/catalogue/catalogue.h"
#include "model/tables/tablecells.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {
namespace {

constexpr int kRestartQuestionId = 20048;

struct TKindName {
    int kind;
    const char* name;
};

// The settings names of the driver kinds, in the order a saved name is matched.
constexpr TKindName kKindNames[] = {
    {kAudioDornBoard, "DornBoard"}, {kAudioAudioWerk, "AudioWerk"}, {kAudioMacDTDM, "MacDTDM"},
    {kAudioMacMAS, "MacMAS"},       {kAudioASIO, "ASIO"},           {kAudioMacAudio, "MacAudio"},
    {kAudioBugAudio, "BugAudio"},   {kAudioMultiMedia, "MultiMedia"}, {kAudioActiveMovie, "ActiveMovie"},
};

// kNoStoredKind for an empty or unknown name; kDeclined when the user would
// not open the port again after a session that ended while it played.
constexpr int kNoStoredKind = -1;
constexpr int kDeclined = -2;
// The stored name that asks for no audio.
constexpr const char* kNoAudioName = "None";

int KindOfName(const TStr& name)
{
    for (const TKindName& k : kKindNames)
        if (name.Std() == k.name)
            return k.kind;
    return kNoStoredKind;
}

bool CurrentDriverIs(int kind)
{
    IAudioInOut* current = GetCurrentAudioInOut();
    return current && current->GetKind() == kind;
}

// What the user hears of a driver kind that cannot be set up.
const char* UnavailableText(int kind)
{
    return kind == kAudioMultiMedia ? "Error setting up the ALSA audio port!"
        : kind == kAudioASIO        ? "No JACK server is running. The low-latency audio port is not available!"
                                    : "Cannot open last used Audioport!";
}

// The kind the settings ask for at start: JACK, ALSA, kAudioNone (stored
// "None"), kNoStoredKind or kDeclined.
int KindFromSettings(TStr& name)
{
    name = RegistryReadStrId(kSettingAudioPort, TStr());
    // While another run lives, its own mark says its audio runs.
    if (RegistryReadStrId(kSettingAudioRunning, TStr()).Std() == "Yes" && !AnotherRunSharesTheSettings()) {
        if (ShowMessageIdBox(kRestartQuestionId, kBoxYesNo) == kAnswerNo) {
            RegistryWriteStrId(kSettingMmeInPort, MakeStr("None"));
            RegistryWriteStrId(kSettingMmeOutPort, MakeStr("None"));
            return kDeclined;
        }
    } else {
        RegistryWriteStrId(kSettingAudioRunning, MakeStr("Yes"));
    }
    if (name.Std() == kNoAudioName)
        return kAudioNone;
    const int kind = KindOfName(name);
    return kind == kAudioASIO || kind == kAudioMultiMedia ? kind : kNoStoredKind;
}

// The driver a user has: JACK when a server answers, else ALSA when a device
// opens, else none.
int FirstAvailableKind()
{
    for (const int kind : {kAudioASIO, kAudioMultiMedia})
        if (IsAudioPortKindAvailable(kind))
            return kind;
    return kAudioNone;
}

// A new driver updates its rates with every change of the ensemble's rate
// factor.
TAudioInOut* FollowingTheRate(TAudioInOut* driver, IAudioHost* host)
{
    if (driver)
        driver->Subscribe(host->RateFactor(), &TAudioInOut::CallUpdateSampleRate, TStr(), false);
    return driver;
}

} // namespace

const char* AudioKindName(int kind)
{
    for (const TKindName& k : kKindNames)
        if (k.kind == kind)
            return k.name;
    return "";
}

bool IsAudioPortKindAvailable(int kind)
{
    if (kind == kAudioNone)
        return true;
    if (kind == kAudioMultiMedia)
        return CurrentDriverIs(kind) || MultiMediaOutputAvailable();
    if (kind == kAudioASIO)
        return CurrentDriverIs(kind) || EnumerateASIODrivers(*NewJackAsioHost());
    return false;
}

int MaxAudioChannelCount()
{
    if (IsAudioPortKindAvailable(kAudioASIO))
        return 16;
    return 2;
}

namespace {

TAudioInOut* NewDriverOfKind(int kind, IAudioHost* host)
{
    if (kind == kAudioMultiMedia)
        return FollowingTheRate(dynamic_cast<TAudioInOut*>(NewMultiMedia(host)), host);
    if (kind == kAudioASIO)
        return FollowingTheRate(dynamic_cast<TAudioInOut*>(NewASIO(host)), host);
    return FollowingTheRate(dynamic_cast<TAudioInOut*>(NewNoAudio(host)), host);
}

// The driver at start, said in one notice when it is not the one stored.
// A stored JACK waits for its server (the driver attaches when one appears).
IAudioInOut* CreateStartDriver(IAudioHost* host)
{
    TStr stored;
    const int kind = KindFromSettings(stored);
    if (kind == kAudioASIO) {
        if (!IsAudioPortKindAvailable(kAudioASIO))
            ShowNotice(MakeStr("No JACK server is running. Quorvel waits for one and plays when it starts."));
        return NewDriverOfKind(kind, host);
    }
    if (kind == kAudioMultiMedia && IsAudioPortKindAvailable(kind))
        return NewDriverOfKind(kind, host);
    if (kind == kAudioNone)
        return CreateNoAudioDriver(kind, host);
    const int chosen = kind == kDeclined ? kAudioNone : FirstAvailableKind();
    TStr notice;
    if (kind == kAudioMultiMedia || (kind == kNoStoredKind && !stored.IsEmpty()))
        notice = MakeStr(UnavailableText(kind)) + MakeStr(" ");
    if (chosen == kAudioNone)
        notice.Append(MakeStr(kind == kDeclined ? "Quorvel runs without audio."
                                                 : "No JACK server and no ALSA device answered: Quorvel runs without audio."));
    else if (!notice.IsEmpty())
        notice.Append(MakeStr("Quorvel plays through ") + MakeStr(chosen == kAudioASIO ? "JACK." : "ALSA."));
    if (!notice.IsEmpty())
        ShowNotice(notice);
    return chosen == kAudioNone ? CreateNoAudioDriver(chosen, host) : NewDriverOfKind(chosen, host);
}

} // namespace

// Kind 0, at start: the driver named in the settings (JACK even while no
// server runs: it attaches when one appears); without a usable stored one,
// JACK when a server answers, else ALSA when a device opens, else the driver
// without audio, a device that is missing told once as a notice, never in
// a box. Another kind, the user's choice: that driver, or null after one
// message when it cannot be set up.
IAudioInOut* CreateAudioDriver(int kind, IAudioHost* host)
{
    if (kind == kAudioNone)
        return CreateStartDriver(host);
    if (kind != kAudioMultiMedia && kind != kAudioASIO)
        return nullptr;
    if (!IsAudioPortKindAvailable(kind)) {
        ShowMessage(TMessage(MakeStr(UnavailableText(kind))), kBoxOk);
        return nullptr;
    }
    return NewDriverOfKind(kind, host);
}

IAudioInOut* CreateNoAudioDriver(int, IAudioHost* host)
{
    IAudioInOut* driver = NewDriverOfKind(kAudioNone, host);
    host->PortSampleRate().Set(44100.0f, nullptr);
    return driver;
}

// ---- the port ----

void TAudioInOut::WriteAudioRunning(bool yes) { RegistryWriteStrId(kSettingAudioRunning, MakeStr(yes ? "Yes" : "No")); }

void TAudioInOut::OpenPort()
{
    mPeriodFrames.store(0, std::memory_order_relaxed);
    WriteAudioRunning(true);
    DriverStart();
    mpHost->ShowAudioRunning(true);
    mProcessing.store(1, std::memory_order_release);
    SetModuleCpuMeasuring(mModuleMeasuring.load(std::memory_order_relaxed) != 0);
    if (mpHost->IsAudioStopped()) {
        DriverPause();
        WriteAudioRunning(false);
        mpHost->ShowAudioRunning(false);
    }
    if (mpListener)
        mpListener->PortOpened();
    mpHost->PortSampleRate().NotifyOthers(nullptr);
    SetTableSwapRunner(!CanInstallHere());
}

void TAudioInOut::ClosePort()
{
    if (!mMuted.load(std::memory_order_relaxed)) {
        mMeasuringBeforeMute.store(mModuleMeasuring.load(std::memory_order_relaxed), std::memory_order_relaxed);
        mMuted.store(1, std::memory_order_relaxed);
    }
    // A paused driver runs again for a moment, so that it stops from running.
    if (mpHost->IsAudioStopped() && mKind != kAudioMultiMedia) {
        WriteAudioRunning(true);
        DriverRestart();
        mpHost->ShowAudioRunning(true);
    }
    mProcessing.store(0, std::memory_order_release);
    DriverStop();
    WriteAudioRunning(false);
    mpHost->ShowAudioRunning(false);
    ResetCpuMeasurement();
    SetTableSwapRunner(false);
    if (mpListener)
        mpListener->PortClosed();
}

void TAudioInOut::StopProcessing()
{
    if (!mpHost->IsAudioStopped() && IsProcessing()) {
        DriverPause();
        WriteAudioRunning(false);
        mpHost->ShowAudioRunning(false);
    }
    mpHost->AddAudioStop();
    mpHost->ResetOscSchedule();
    RunTransportRequests();   // the UI thread owns the song clock from here
    SetTableSwapRunner(!CanInstallHere());
}

void TAudioInOut::StartProcessing()
{
    mpHost->ReleaseAudioStop();
    if (mpHost->IsAudioStopped() || !IsProcessing())
        return;
    mPeriodFrames.store(0, std::memory_order_relaxed);
    ResetCpuMeasurement();
    WriteAudioRunning(true);
    DriverRestart();
    mpHost->ShowAudioRunning(true);
    SetTableSwapRunner(!CanInstallHere());
}

// ---- rates and buffers ----

float TAudioInOut::EngineSampleRate() { return mpHost->RateFactor().Get() * mpHost->PortSampleRate().Get(); }

void TAudioInOut::SetControlRate(int rate)
{
    mControlRate = rate <= 0 ? 400 : rate;
    if (mpHost) {
        const float engineRate = EngineSampleRate();
        mSamplesPerTick = int(double(engineRate > 0.0f ? engineRate : 44100.0f) * (1.0 / mControlRate));
    }
}

void TAudioInOut::UpdateSampleRate()
{
    UpdateLatency();
    SetControlRate(mControlRate);
    Request(TTransportRequest::Retime);
    mPeriodFrames.store(0, std::memory_order_relaxed);
    UpdateRateFractions();
    RenewResamplers();
}

void TAudioInOut::UpdateRateFractions()
{
    const int scaled = int(12.0f * mpHost->RateFactor().Get());
    mInFraction[0] = scaled;
    mInFraction[1] = 12;
    mOutFraction[0] = 12;
    mOutFraction[1] = scaled;
}

void TAudioInOut::RenewResamplers()
{
    mInResampler.Reset();
    mOutResampler.Reset();
}

void TAudioInOut::AllocateBuffers(int frames, int inputChannels, int outputChannels, int inputCapacity,
                                  int outputCapacity)
{
    if (frames <= 0)
        return;
    // A buffer keeps its arrays while its channel slots suffice.
    auto shape = [](std::unique_ptr<TChannelBuffer>& buffer, int channels, int capacity, int length) {
        if (buffer && buffer->Capacity() >= channels)
            buffer->Resize(length, channels);
        else
            buffer = std::make_unique<TChannelBuffer>(channels, std::max(capacity, channels), 44100, length);
    };
    shape(mpPortIn, inputChannels, inputCapacity, frames);
    shape(mpPortOut, outputChannels, outputCapacity, frames);
    shape(mpEngineIn, inputChannels, inputCapacity, 3 * frames);
    shape(mpEngineOut, outputChannels, outputCapacity, 3 * frames);
    UpdateRateFractions();
    RenewResamplers();
}

// ---- driver state and descriptors ----

void TAudioInOut::CopyState(TDriverState& out) const
{
    for (int a = 0; a < 2; ++a)
        for (int w = 0; w < kStateWords; ++w) {
            out[a][w] = mInputFlags[a][w].load(std::memory_order_relaxed);
            out[2 + a][w] = mOutputFlags[a][w].load(std::memory_order_relaxed);
        }
    std::memcpy(out[4], mSpareState, sizeof mSpareState);
}

const TModuleDescriptor& TAudioInOut::GetAudioInDescriptor() { return AudioInDescriptor(); }
const TModuleDescriptor& TAudioInOut::GetAudioOutDescriptor() { return AudioOutDescriptor(); }

} // namespace qv
