// The low-latency driver: its driver list, loading, stored settings and the
// settings operations (streaming is in asio_stream.cpp).
#include "devices/asio.h"

#include "base/message.h"
#include "base/notice.h"
#include "base/notified.h"
#include "base/scheduler.h"
#include "base/settings.h"

#include <algorithm>

namespace qv {
namespace {

constexpr int kRetryQuestionId = 20046;
constexpr int kTimerMs = 50;
// About once a second while no server answers.
constexpr int kServerLookTicks = 1000 / kTimerMs;
// Program-wide: the first clock choice since the start may take the stored
// rate of an external clock.
bool gFirstClockChoice = true;
// Until SetASIODialogs installs a dialog, askClockRate is null and SetClockIndex skips the
// question, leaving the rate at 0.
TASIODialogs gDialogs;
// An entered rate beyond this is taken as no rate: no device clocks that
// fast, and the port rate must stay a sensible number.
constexpr float kMaxEnteredRate = 1.0e6f;

TStr Setting(const std::string& name) { return MakeStr(name.c_str()); }

void ShowText(const char* text) { ShowMessage(TMessage(MakeStr(text)), kBoxOk); }

} // namespace

// Names are compared whole and the order of the host's list is kept. Once a generic name is
// dropped, an index into the result no longer matches the host's own list, which is why OpenDriver
// loads by name and not by index.
std::vector<std::string> UsableDriverNames(const std::vector<std::string>& listed)
{
    static const char* const kGeneric[] = {"ASIO Multimedia Driver", "ASIO DirectX Driver",
                                           "ASIO DirectX Full Duplex Driver"};
    std::vector<std::string> names;
    for (const std::string& name : listed)
        if (std::none_of(std::begin(kGeneric), std::end(kGeneric), [&](const char* g) { return name == g; }) &&
            int(names.size()) < IAsioHost::kMaxDrivers)
            names.push_back(name);
    return names;
}

// The server can come and go while the program runs, so the list is read on
// every call.
bool EnumerateASIODrivers(IAsioHost& host)
{
    // 0 means the last listing came back, 1 that one began and did not, 2 that listing is off
    // without a question. This function itself writes just 0 and 1.
    const int guard = RegistryReadInt(Setting("ASIOInit"), 0);
    if (guard == 2)
        return false;
    if (guard == 1 && ShowMessageIdBox(kRetryQuestionId, kBoxYesNo) == kAnswerNo)
        return false;
    // The mark stands for exactly as long as ListDrivers runs, so a run that dies inside it leaves
    // the 1 for the next call to ask about.
    RegistryWriteInt(Setting("ASIOInit"), 1);
    std::vector<std::string> listed;
    host.ListDrivers(listed);
    RegistryWriteInt(Setting("ASIOInit"), 0);
    return !UsableDriverNames(listed).empty();
}

TASIO::TASIO(IAudioHost* host, std::unique_ptr<IAsioHost> asioHost, IRunnerClock& clock)
    : TAudioInOut(host, kAudioASIO, clock), mpAsioHost(std::move(asioHost)), mpScheduler(host->UiScheduler())
{
    // Init comes before the timer is added, so OnTimer meets a driver whose list, records and
    // routes are already set up. Without a scheduler there is no timer, and with it no reset, no
    // look for a server and no Service call.
    Init();
    if (mpScheduler)
        mpScheduler->AddTimer(kTimerMs, &TASIO::OnTimer, this);
}

TASIO::~TASIO()
{
    // The timer goes first, so that no tick can reopen the driver while it is being taken down.
    if (mpScheduler)
        mpScheduler->KillTimer(&TASIO::OnTimer, this);
    DriverStop();
    if (!mNoDriverList) {
        mpAsioHost->UnloadDriver();
        // Puts the real size and clock back over the 0 and -1 that OpenDriver stored while the
        // driver was open.
        SaveSettings(true);
    }
}

void TASIO::Init()
{
    mInfo = TASIODriverInfo();
    // Sized before OpenDriver, which hands the host a bare pointer to this array without a length.
    mChannelInfos.assign(IAsioHost::kMaxChannelInfos, TAsioChannelInfo());
    mRecords.assign(kMaxRecords, TAsioBufferInfo());
    ReadDriverList();
    mDriverIndex = RegistryReadInt(Setting("ASIO DriverIndex"), 0);
    // With an empty list the index is 0 as well, though no name exists for it; mNoDriverList then
    // keeps OpenDriver from using it.
    if (mDriverIndex < 0 || mDriverIndex >= GetDriverCount())
        mDriverIndex = 0;
    OpenDriver();
    UpdateLatency();
    for (int c = 0; c < kChannels; ++c) {
        Runner().DisableInputChannel(c + 1);
        Runner().DisableOutputChannel(c + 1);
    }
}

// Leaves mDriverIndex alone, so a caller has to bring it into the new range itself: Init falls
// back to 0, Reattach clamps. When mNoDriverList is false, at least one name is there.
void TASIO::ReadDriverList()
{
    std::vector<std::string> listed;
    mNoDriverList = mpAsioHost->ListDrivers(listed) != 1;
    mDriverNames = UsableDriverNames(listed);
    if (mDriverNames.empty())
        mNoDriverList = true;
}

TStr TASIO::GetDriverName(int index)
{
    return index >= 0 && index < GetDriverCount() ? MakeStr(mDriverNames[size_t(index)].c_str()) : TStr();
}

TStr TASIO::DriverSetting(const char* suffix) const
{
    // The cast turns a negative index into a huge one, so the one comparison covers both ends. The
    // suffix brings its own leading space: a driver "X" stores its size under "X BufferSize".
    const std::string driver = size_t(mDriverIndex) < mDriverNames.size() ? mDriverNames[size_t(mDriverIndex)] : "";
    return Setting(driver + suffix);
}

// Loads the driver at mDriverIndex and takes its size, clock and routes from the settings, without
// starting anything. On failure it returns before touching the stored values, so they are still
// there for the next attempt, and DriverStart reports the failure unless the caller clears
// mReportOpenFailure first.
void TASIO::OpenDriver()
{
    if (mNoDriverList)
        return;
    mNotLoaded = false;
    mReportOpenFailure = false;
    mReportStartFailure = true;
    mLastResult = mpAsioHost->LoadDriver(mDriverNames[size_t(mDriverIndex)], mChannelInfos.data(), mInfo);
    if (mLastResult <= 0) {
        mInfo.inputChannels = mInfo.outputChannels = 0;
        mNotLoaded = true;
        mReportOpenFailure = true;
        return;
    }
    mOutputReady = mLastResult == kAsioLoadedWithOutputReady;
    const int preferred = mInfo.preferredSize;
    // With a preferred size of 256, a stored 512 is used, but the 0 left by a run that did not
    // close gives 256. If the preferred size stored beside it was 128, the driver's preference has
    // changed since and the 512 gives way to 256 too.
    mBufferSize = RegistryReadInt(DriverSetting(" BufferSize"), preferred);
    if (mBufferSize < 16)
        mBufferSize = preferred;
    RegistryWriteInt(DriverSetting(" BufferSize"), 0);
    if (RegistryReadInt(DriverSetting(" Preferred BufferSize"), preferred) != preferred)
        mBufferSize = preferred;
    // The clock is just noted here; DriverStart selects it once the buffers exist. A value still
    // negative after this means no clock is selected at the start.
    mPendingClock = RegistryReadInt(DriverSetting(" ClockIndex"), mInfo.currentClock);
    if (mPendingClock == -1)
        mPendingClock = mInfo.currentClock;
    RegistryWriteInt(DriverSetting(" ClockIndex"), -1);
    for (int n = 0; n < kChannels; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, " InputChannel %d", n);
        // Unset routes go straight through. With a driver of 2 inputs, engine inputs 0 and 1 take
        // driver inputs 0 and 1, and 2 to 15 get -1, unrouted. A stored route outside the driver's
        // channels also becomes -1.
        int route = n < mInfo.inputChannels ? RegistryReadInt(DriverSetting(name), n) : -1;
        mInputRoute[n] = route >= 0 && route < mInfo.inputChannels ? route : -1;
        std::snprintf(name, sizeof name, " OutputChannel %d", n);
        route = n < mInfo.outputChannels ? RegistryReadInt(DriverSetting(name), n) : -1;
        mOutputRoute[n] = route >= 0 && route < mInfo.outputChannels ? route : -1;
    }
    PublishRoutes();
}

// The base maps its engine channels by these flags; the state block keeps
// the routes beside them.
void TASIO::PublishRoutes()
{
    for (int n = 0; n < kChannels; ++n) {
        Runner().SetChannelActive(true, n, mInputRoute[n] >= 0);
        Runner().SetChannelActive(false, n, mOutputRoute[n] >= 0);
        // RestoreState reads the routes back from the same rows, 4 for inputs and 5 for outputs.
        Runner().SetDriverStateWord(4, n, mInputRoute[n]);
        Runner().SetDriverStateWord(5, n, mOutputRoute[n]);
    }
}

void TASIO::SaveSettings(bool full)
{
    RegistryWriteInt(Setting("ASIO DriverIndex"), mDriverIndex);
    if (GetDriverCount() == 0)
        return;
    // DriverStart saves with full false: the routes are stored, while size and clock keep the
    // marks of an open driver.
    if (full) {
        if (mBufferSize > 0)
            RegistryWriteInt(DriverSetting(" BufferSize"), mBufferSize);
        RegistryWriteInt(DriverSetting(" Preferred BufferSize"), mInfo.preferredSize);
        RegistryWriteInt(DriverSetting(" ClockIndex"), mCurrentClock);
        if (mCurrentClock >= 0 && mCurrentClock < TASIODriverInfo::kMaxClocks && !mInfo.clockIsInternal[mCurrentClock])
            RegistryWriteInt(Setting("ASIO ExtClockRate"), mInfo.sampleRate);
    }
    char name[32];
    // A failed load sets both channel counts to 0, so closing while no server answers leaves the
    // stored routes as they were.
    for (int n = 0; n < std::min(mInfo.inputChannels, kChannels); ++n) {
        std::snprintf(name, sizeof name, " InputChannel %d", n);
        RegistryWriteInt(DriverSetting(name), mInputRoute[n]);
    }
    for (int n = 0; n < std::min(mInfo.outputChannels, kChannels); ++n) {
        std::snprintf(name, sizeof name, " OutputChannel %d", n);
        RegistryWriteInt(DriverSetting(name), mOutputRoute[n]);
    }
}

// ---- the settings operations ----

void TASIO::SetDriverIndex(int index)
{
    // MayStopProcessing comes last, so it is asked just when the index is valid and really
    // changes.
    if (mNoDriverList || index == mDriverIndex || index < 0 || index >= GetDriverCount() ||
        !GetEnsemble()->MayStopProcessing("the driver was not changed"))
        return;
    StopProcessing();
    mReportBufferFailure = false;
    DriverStop();
    mpAsioHost->UnloadDriver();
    mNotLoaded = true;
    mDriverIndex = index;
    OpenDriver();
    GetEnsemble()->UpdateAudioPortModules();
    mBufferSize = std::min(mBufferSize, mInfo.maximumSize);
    StartProcessing();
    if (!GetEnsemble()->IsAudioStopped())
        DriverStart();
}

void TASIO::SetBufferSize(int frames)
{
    // The Yes in ReportBufferFailure's box also arrives here with the preferred size. That box
    // appears when the sizes differ, so a second failure at the preferred size ends in a plain
    // message and not in a loop.
    if (frames == mBufferSize || mNotLoaded)
        return;
    mReportBufferFailure = false;
    DriverStop();
    mBufferSize = std::min(frames, mInfo.maximumSize);
    if (!GetEnsemble()->IsAudioStopped())
        DriverStart();
}

void TASIO::SetClockIndex(int index)
{
    if (index == mCurrentClock || mNotLoaded)
        return;
    mCurrentClock = index;
    if (mpAsioHost->SelectClock(mInfo, index) == kAsioNoClockRate)
        mInfo.sampleRate = 0;
    // Falling back makes mCurrentClock differ from index, which is what the check near the end
    // reports.
    const auto useDriversClock = [&] {
        mpAsioHost->SelectClock(mInfo, mInfo.currentClock);
        mCurrentClock = mInfo.currentClock;
    };
    // The stored rate serves once: it is read, then cleared, and gFirstClockChoice closes this
    // branch for the rest of the run.
    if (mInfo.sampleRate == 0 && gFirstClockChoice) {
        mInfo.sampleRate = RegistryReadInt(Setting("ASIO ExtClockRate"), 0);
        RegistryWriteInt(Setting("ASIO ExtClockRate"), 0);
        if (mInfo.sampleRate == 0)
            useDriversClock();
    } else if (mInfo.sampleRate == 0 && index >= 0 && index < TASIODriverInfo::kMaxClocks &&
               mInfo.clockIsInternal[index]) {
        useDriversClock();
        ShowText("Clockrate not supported");
    } else if (mInfo.sampleRate == 0 && index > 0 && index < mInfo.clockCount && gDialogs.askClockRate) {
        const float rate = gDialogs.askClockRate(*this);
        // An entry of 0, below 0, above the limit or not a number becomes 0; the chosen clock then
        // stays and the port keeps its rate.
        mInfo.sampleRate = rate > 0 && rate <= kMaxEnteredRate ? int(rate) : 0;
    }
    if (mInfo.sampleRate > 100)
        FollowPortRate(mInfo.sampleRate);
    if (mCurrentClock != index)
        ShowText("Couldn't set clockrate");
    gFirstClockChoice = false;
}

// Both callers set mInfo.sampleRate first. StartProcessing may come back into DriverStart, which
// is why that clears mPendingClock before it selects a clock.
void TASIO::FollowPortRate(int rate)
{
    StopProcessing();
    GetEnsemble()->PortSampleRate().Set(float(rate), nullptr);
    UpdateSampleRate();
    StartProcessing();
}

void TASIO::RestoreState(const TDriverState& state)
{
    if (mNotLoaded)
        return;
    mReportBufferFailure = false;
    DriverStop();
    for (int n = 0; n < kChannels; ++n) {
        // An engine channel saved as inactive gets -1. An active one is clamped, not dropped as in
        // OpenDriver: with 2 inputs, a saved route of 5 becomes 1.
        mInputRoute[n] = n < mInfo.inputChannels && state[0][n] ? std::clamp(state[4][n], -1, mInfo.inputChannels - 1) : -1;
        mOutputRoute[n] =
            n < mInfo.outputChannels && state[2][n] ? std::clamp(state[5][n], -1, mInfo.outputChannels - 1) : -1;
    }
    PublishRoutes();
    if (!GetEnsemble()->IsAudioStopped())
        DriverStart();
}

// ---- the dialogs ----

void SetASIODialogs(const TASIODialogs& dialogs) { gDialogs = dialogs; }

void TASIO::ShowControlPanel()
{
    if (!mNotLoaded)
        mpAsioHost->ShowControlPanel();
}

bool TASIO::HasControlPanel() { return !mNotLoaded && mpAsioHost->HasControlPanel(); }

// ---- resets (UI thread) ----

int TASIO::OnTimer(void* self)
{
    auto* driver = static_cast<TASIO*>(self);
    // Taking the value and leaving 0 is one step, so a rate arriving meanwhile waits for the next
    // tick; of several between two ticks the last counts.
    if (const int rate = driver->mNewRate.exchange(0)) {
        driver->mInfo.sampleRate = rate;
        driver->FollowPortRate(rate);
    }
    // Cleared before the reset runs, so a request made during it is served by a later tick.
    const bool reset = driver->mResetRequested.exchange(false);
    if (reset)
        driver->ResetDriver();
    // The ticks count just while nothing is loaded: 20 ticks of 50 ms make one look.
    const bool look = driver->mNotLoaded && ++driver->mWaitTicks >= kServerLookTicks;
    if (look) {
        driver->mWaitTicks = 0;
        driver->Reattach();
    }
    // A look that finds no server refreshes nothing, or open dialogs would be rebuilt about once a
    // second.
    if (reset || (look && !driver->mNotLoaded)) {
        if (driver->mpSettingsListener)
            driver->mpSettingsListener->Refresh(true);
        if (driver->mpRoutingListener)
            driver->mpRoutingListener->Refresh();
    }
    driver->mpAsioHost->Service();
    return 1;
}

// The driver is opened again at its preferred size: a new period size or
// a server that went away ends up here.
void TASIO::ResetDriver()
{
    // Has to come before mNotLoaded is set, since DriverStop returns at once for an unloaded
    // driver.
    DriverStop();
    // Unloaded until it opens again: processing started meanwhile (the MIDI
    // devices moving to a server that is back) leaves the driver alone.
    if (!mNoDriverList) {
        mpAsioHost->UnloadDriver();
        mNotLoaded = true;
    }
    // Keeps clock and routes for OpenDriver to read back; the size is then overwritten with 0,
    // which makes it choose the preferred one.
    SaveSettings(true);
    if (GetDriverCount() > 0)
        RegistryWriteInt(DriverSetting(" BufferSize"), 0);
    // A server that went and is back before this reset: the MIDI devices
    // leave the old one too.
    if (mServerReturned)
        mServerReturned();
    OpenDriver();
    if (mNotLoaded) {
        mReportOpenFailure = false;
        // With -1 here, the stored clock counts as a change when the server is back, and
        // SetClockIndex does not return early.
        mCurrentClock = -1;
        ShowNotice(MakeStr("The JACK server has stopped. Quorvel waits for it and plays again when it is back."));
        return;
    }
    if (Runner().IsProcessing() && !GetEnsemble()->IsAudioStopped())
        DriverStart();
}

// A server answers again: its MIDI devices first (the MIDI part runs before
// the audio part in each period), then the driver with the server's rate.
void TASIO::Reattach()
{
    ReadDriverList();
    if (mNoDriverList)
        return;
    mDriverIndex = std::clamp(mDriverIndex, 0, GetDriverCount() - 1);
    if (mServerReturned)
        mServerReturned();
    OpenDriver();
    if (mNotLoaded) {
        // Each failed look would otherwise leave a report for the next DriverStart to show.
        mReportOpenFailure = false;
        return;
    }
    GetEnsemble()->UpdateAudioPortModules();
    if (Runner().IsProcessing() && !GetEnsemble()->IsAudioStopped()) {
        DriverStart();
        // A server that answers but refuses the start has been reported as such.
        if (!mRunning)
            return;
    }
    ShowNotice(MakeStr("The JACK server answers: Quorvel plays through it."));
}

IASIO* NewASIO(IAudioHost* host) { return NewObject<TASIO>(host, NewJackAsioHost()); }

} // namespace qv
