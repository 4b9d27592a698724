// The sound-card driver's ports, settings and the opening and closing of its
// devices.
#include "devices/multimedia.h"

#include "base/message.h"
#include "base/notified.h"
#include "base/settings.h"
#include "devices/dsring.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace qv {
namespace {

constexpr const char* kWavePrefix = "ALSA: ";
constexpr const char* kRingPrefix = "ALSA ring: ";
// The names earlier versions stored the entries under.
constexpr const char* kStoredWavePrefix = "MME: ";
constexpr const char* kStoredRingPrefix = "DirectSound: ";
constexpr const char* kInportBusy = "Audio inport is in use by another application.";
constexpr const char* kOutportBusy = "Audio outport is in use by another application.";
constexpr const char* kNoFullDuplex = "The ALSA device doesn't support full duplex mode.";

// The name of an entry as stored by an earlier version, as it is listed now.
TStr ListedName(const TStr& stored)
{
    for (const auto& [old, now] : {std::pair{kStoredWavePrefix, kWavePrefix}, std::pair{kStoredRingPrefix, kRingPrefix}})
        if (stored.Std().rfind(old, 0) == 0)
            return MakeStr(now) + MakeStr(stored.Std().substr(std::strlen(old)).c_str());
    return stored;
}

} // namespace

TMultiMedia::TMultiMedia(IAudioHost* host, IPcmSystem& system, std::unique_ptr<ITickTimer> timer, IRunnerClock& clock)
    : TAudioInOut(host, kAudioMultiMedia, clock), mSystem(system), mpTimer(std::move(timer))
{
    ListPorts();
    RestoreSettings();
}

TMultiMedia::~TMultiMedia()
{
    StopBlocks();
    CloseDevices();
    RegistryWriteStrId(kSettingMmeInPort, InPortName(mSelectedIn));
    RegistryWriteInt(TStr(kSettingMmeInDelay), GetInDelay());
    RegistryWriteStrId(kSettingMmeOutPort, OutPortName(mSelectedOut));
    RegistryWriteInt(TStr(kSettingMmeOutDelay), GetOutDelay());
}

// ---- ports and settings ----

void TMultiMedia::ListPorts()
{
    mIn.assign(1, {MakeStr("None"), {}, false});
    mOut = mIn;
    auto add = [](std::vector<TPort>& ports, const char* prefix, const std::string& device, bool ring) {
        if (int(ports.size()) < kMaxPorts)
            ports.push_back({MakeStr(prefix) + MakeStr(device.c_str()), device, ring});
    };
    for (const std::string& device : mSystem.Devices(TPcmDirection::Capture))
        add(mIn, kWavePrefix, device, false);
    const std::vector<std::string> outputs = mSystem.Devices(TPcmDirection::Playback);
    for (const std::string& device : outputs)
        add(mOut, kWavePrefix, device, false);
    for (const std::string& device : outputs)
        add(mOut, kRingPrefix, device, true);
}

// The first entry named as stored, with or without the wave prefix; else
// the first device, or "None" when there is none.
int TMultiMedia::MatchPort(const std::vector<TPort>& ports, const TStr& storedName)
{
    const TStr stored = ListedName(storedName);
    const TStr prefixed = MakeStr(kWavePrefix) + stored;
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].name == stored || ports[i].name == prefixed)
            return int(i);
    return ports.size() > 1 ? 1 : 0;
}

void TMultiMedia::RestoreSettings()
{
    mSelectedIn = MatchPort(mIn, RegistryReadStrId(kSettingMmeInPort, InPortName(0)));
    mInDelay.store(DelayBlocks(RegistryReadInt(TStr(kSettingMmeInDelay), kDefaultDelayMs)));
    mSelectedOut = MatchPort(mOut, RegistryReadStrId(kSettingMmeOutPort, OutPortName(mOut.size() > 1 ? 1 : 0)));
    mOutDelay.store(DelayBlocks(RegistryReadInt(TStr(kSettingMmeOutDelay), kDefaultDelayMs)));
}

TStr TMultiMedia::PortName(const std::vector<TPort>& ports, int index)
{
    return index >= 0 && index < int(ports.size()) ? ports[size_t(index)].name : TStr();
}

// Milliseconds as the settings dialog offers them, in ticks.
int TMultiMedia::DelayBlocks(int ms) { return std::clamp(ms, kMinDelayMs, kMaxDelayMs) / kTickMs; }

void TMultiMedia::SetInDelay(int ms)
{
    const int blocks = DelayBlocks(ms);
    if (blocks == mInDelay.load() || !GetEnsemble()->MayStopProcessing("the input delay was not changed"))
        return;
    StopProcessing();
    mInDelay.store(blocks);
    StartProcessing();
}

// Takes effect at the next ticks: a longer delay inserts silent blocks, a
// shorter one skips ticks.
void TMultiMedia::SetOutDelay(int ms)
{
    const int blocks = DelayBlocks(ms);
    mSkip.fetch_add(mOutDelay.exchange(blocks) - blocks);
}

int TMultiMedia::TakeMeasure(TMeasure& measure)
{
    const int count = measure.count.exchange(0);
    const int sum = measure.sum.exchange(0);
    return count > 0 ? int(int64_t(sum) * kTickMs / count) : 0;
}

// Reopens the devices with the port; false when it did not stay selected
// (the selection fell back).
bool TMultiMedia::SelectPort(TPcmDirection direction, int index)
{
    const bool input = direction == TPcmDirection::Capture;
    int& selected = input ? mSelectedIn : mSelectedOut;
    if (index == selected)
        return true;
    if (index < 0 || index >= int((input ? mIn : mOut).size()) ||
        !GetEnsemble()->MayStopProcessing("the ALSA device was not changed"))
        return false;
    StopProcessing();
    mPreviousIn = mSelectedIn;
    mPreviousOut = mSelectedOut;
    selected = index;
    // A new input is opened before the modules learn of its channels.
    if (input) {
        StartProcessing();
        StopProcessing();
    }
    GetEnsemble()->UpdateAudioPortModules();
    StartProcessing();
    if (selected == index)
        return true;
    GetEnsemble()->UpdateAudioPortModules();
    return false;
}

// ---- the hooks ----

void TMultiMedia::DriverStart()
{
    GetEnsemble()->PortSampleRate().Set(float(kPcmRate), nullptr);
    if (!mpRing)
        mpRing = std::make_unique<TDsRing>();
    if (!mInput)
        mInput.reset(new int16_t[size_t(kInputFrames) * kPcmChannels]());
    Runner().AllocateBuffers(4 * kLongFrames, kPcmChannels, kPcmChannels, kPcmChannels, kPcmChannels);
    OpenDevices();
    StartBlocks();
}

// The clock and the streams are all there is to release; the ring and the
// input queue stay for the next opening.
void TMultiMedia::DriverStop() { DriverPause(); }

void TMultiMedia::DriverPause()
{
    StopBlocks();
    CloseDevices();
}

void TMultiMedia::DriverRestart()
{
    OpenDevices();
    StartBlocks();
}

// While the clock runs, each block takes its engine frames from the rate
// factor as it then stands.
void TMultiMedia::UpdateLatency()
{
    if (!mRunning.load())
        Runner().SetBlockFrames(int(GetEnsemble()->RateFactor().Get() * float(mCurrentFrames)));
}

// ---- opening and closing ----

// Opens both ports in the order "MmeInputFirst" asks for; a port that fails
// is reported, and the selection falls back to the previous one, then to
// none, until both open.
void TMultiMedia::OpenDevices()
{
    Runner().CollectCpuLoad();
    mSkip.store(0);
    mCurrentFrames = mPartFrames = kLongFrames;
    UpdateLatency();
    for (;;) {
        const bool inputFirst = !RegistryReadStr(MakeStr("MmeInputFirst"), TStr()).IsEmpty();
        const char* failure = TryOpen(inputFirst ? TPcmDirection::Capture : TPcmDirection::Playback);
        if (!failure)
            return;
        ReportOpenFailure(failure);
    }
}

// Opens both directions, the first one first; null when both opened, else
// the message that tells which failed (both stay closed).
const char* TMultiMedia::TryOpen(TPcmDirection first)
{
    const TPcmDirection second = first == TPcmDirection::Capture ? TPcmDirection::Playback : TPcmDirection::Capture;
    if (!Open(first))
        return BusyText(first);
    if (Open(second))
        return nullptr;
    Close(first);
    if (!Open(second))
        return BusyText(second);
    Close(second);
    return kNoFullDuplex;
}

const char* TMultiMedia::BusyText(TPcmDirection direction)
{
    return direction == TPcmDirection::Capture ? kInportBusy : kOutportBusy;
}

// Shows the message and returns to the previous ports; when those failed
// already, both ports become "None" without a word.
void TMultiMedia::ReportOpenFailure(const char* message)
{
    if (mSelectedIn == mPreviousIn && mSelectedOut == mPreviousOut) {
        mSelectedIn = mSelectedOut = mPreviousIn = mPreviousOut = 0;
        return;
    }
    ShowMessage(TMessage(MakeStr(message)), kBoxOk);
    mSelectedIn = mPreviousIn;
    mSelectedOut = mPreviousOut;
}

// An open port, or "None", counts as opened.
bool TMultiMedia::Open(TPcmDirection direction)
{
    const bool playback = direction == TPcmDirection::Playback;
    TPcmStreamPtr& stream = playback ? mpOutput : mpInput;
    const int selected = playback ? mSelectedOut : mSelectedIn;
    if (stream || selected == 0)
        return true;
    stream = mSystem.Open((playback ? mOut : mIn)[size_t(selected)].device, direction);
    playback ? Runner().SetOutputOpen(stream != nullptr) : Runner().SetInputOpen(stream != nullptr);
    return stream != nullptr;
}

void TMultiMedia::Close(TPcmDirection direction)
{
    if (direction == TPcmDirection::Playback) {
        mpOutput.reset();
        Runner().SetOutputOpen(false);
    } else {
        mpInput.reset();
        Runner().SetInputOpen(false);
    }
}

// Primes both queues with their delays and starts the clock; raises
// std::bad_alloc when the clock gets no thread.
void TMultiMedia::StartBlocks()
{
    if (mRunning.load())
        return;
    mInRead = mInWrite = 0;
    if (mpInput) {
        const uint32_t primed = uint32_t(mInDelay.load()) * kLongFrames;
        std::fill_n(mInput.get(), primed * kPcmChannels, int16_t(0));
        mInWrite = primed;
    }
    if (mpOutput) {
        mpRing->SetWritePosition(0);
        PrimeOutput();
    }
    if (mpInput)
        mpInput->Start();
    mRunning.store(true);
    if (mpOutput && !mpTimer->Start(*this, kTickMs)) {
        // No clock, no blocks: the port is stopped as a shortage stops it.
        mRunning.store(false);
        throw std::bad_alloc();
    }
}

// Returns once no tick runs any more.
void TMultiMedia::StopBlocks()
{
    if (!mRunning.exchange(false))
        return;
    mpTimer->Stop();
}

void TMultiMedia::CloseDevices()
{
    Close(TPcmDirection::Capture);
    Close(TPcmDirection::Playback);
}

// ---- factories ----

IMultiMedia* NewMultiMedia(IAudioHost* host)
{
    return NewObject<TMultiMedia>(host, CurrentPcmSystem(), NewTickThread());
}

IMultiMedia* QueryIMultiMedia(IBase* object) { return Query<IMultiMedia>(object); }

bool MultiMediaOutputAvailable() { return !CurrentPcmSystem().Devices(TPcmDirection::Playback).empty(); }

} // namespace qv
