// The low-latency audio driver (kind "ASIO"): the engine clocked by the
// buffer switch of a host layer (asiohost.h; on this system JACK).
//
// The driver loads the chosen driver of the host's list, asks it for one
// buffer per routed channel (an even number per direction: an odd count gets
// a filler buffer that is never converted), and runs the block routine in
// every buffer switch, converting the driver's sample types on the way. Per
// driver it keeps its buffer size, clock and routes in the settings. While a
// driver is open the stored size is 0 and the stored clock -1; only a regular
// close writes them back, so a crash makes the next start take the driver's
// preferred size and clock.
//
// Threads. Everything but the callbacks runs on the UI thread and stops the
// stream before it changes buffers, routes or the driver. The buffer switch
// runs on the host's audio thread and touches the engine only through the
// block routine; after each start or clear two switches pass as silence,
// their MIDI dispatched there as a block's is, the thread marked as the one
// that runs the blocks so that what the dispatch asks of the UI waits for the
// UI thread. A reset request (a new period size, a server that went away)
// stops the stream at once from the host's thread and leaves the rebuild to
// the UI thread's timer, which never runs on a host thread.
//
// A server that is not there. While no server answers (at start or after
// it went away) the driver waits: the timer looks for one about once a
// second and, when one answers, makes the MIDI devices anew, opens the
// driver and plays again. Going away and coming back are each said once, as
// a notice; no box asks anything of the user.
#pragma once

#include "devices/asioconvert.h"
#include "devices/asiohost.h"
#include "devices/audioinout.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class IScheduler;

// An open settings dialog, refreshed after a driver reset: in full when the
// clocks, the size range and the minimum may have changed.
class IASIOPrp {
public:
    virtual ~IASIOPrp() = default;
    virtual void Refresh(bool full) = 0;
};

// An open routing dialog, refreshed after a driver reset.
class IASIORoutDlg {
public:
    virtual ~IASIORoutDlg() = default;
    virtual void Refresh() = 0;
};

// The driver's settings, as its settings dialog edits them. UI thread.
class IASIO : public virtual IBase {
public:
    virtual int GetDriverCount() = 0;
    virtual TStr GetDriverName(int index) = 0;
    virtual int GetDriverIndex() = 0;
    virtual void SetDriverIndex(int index) = 0;
    virtual int GetClockIndex() = 0;
    virtual void SetClockIndex(int index) = 0;
    virtual int GetBufferSize() = 0;
    virtual void SetBufferSize(int frames) = 0;
    virtual const TASIODriverInfo& GetDriverInfo() = 0;
    virtual const TAsioChannelInfo* GetChannelInfos() = 0;
    virtual int GetPreferredBufferSize() = 0;
    // The loaded driver's own settings window, where it has one.
    virtual void ShowControlPanel() = 0;
    virtual bool HasControlPanel() = 0;
    // The open dialogs register while they show; null when they close.
    virtual void SetSettingsListener(IASIOPrp* listener) = 0;
    virtual void SetRoutingListener(IASIORoutDlg* listener) = 0;
};

// The question the driver asks while it runs, installed by the window side
// (its settings and routing dialogs are its row's, devices/drivers.h).
struct TASIODialogs {
    // The rate of an external clock as the user entered it; 0 for none.
    float (*askClockRate)(IASIO& driver) = nullptr;
};
void SetASIODialogs(const TASIODialogs& dialogs);

class TASIO : public TAudioInOut, public virtual IASIO, private IAsioCallbacks {
public:
    static constexpr int kChannels = 16;
    static constexpr int kMaxRecords = 2 * kChannels;

    // Loads the stored driver when the host lists any. UI thread.
    TASIO(IAudioHost* host, std::unique_ptr<IAsioHost> asioHost, IRunnerClock& clock = SystemRunnerClock());
    // Stops, unloads and stores the settings.
    ~TASIO() override;

    int GetKind() override { return kAudioASIO; }
    int GetOutputChannelCount() override { return kChannels; }
    int GetInputChannelCount() override { return kChannels; }
    void ClearBuffers() override { mSkip.store(2, std::memory_order_relaxed); }
    void RestoreState(const TDriverState& state) override;

    // ---- IASIO ----
    int GetDriverCount() override { return int(mDriverNames.size()); }
    TStr GetDriverName(int index) override;
    int GetDriverIndex() override { return mDriverIndex; }
    void SetDriverIndex(int index) override;
    int GetClockIndex() override { return mCurrentClock; }
    void SetClockIndex(int index) override;
    int GetBufferSize() override { return mBufferSize; }
    void SetBufferSize(int frames) override;
    const TASIODriverInfo& GetDriverInfo() override { return mInfo; }
    const TAsioChannelInfo* GetChannelInfos() override { return mChannelInfos.data(); }
    int GetPreferredBufferSize() override { return mInfo.preferredSize; }
    void ShowControlPanel() override;
    bool HasControlPanel() override;
    void SetSettingsListener(IASIOPrp* listener) override { mpSettingsListener = listener; }
    void SetRoutingListener(IASIORoutDlg* listener) override { mpRoutingListener = listener; }
    // Called before the driver attaches to a server again, after a reset or
    // when one answers again (the port makes the MIDI devices attach first,
    // when they are not on a live server). UI thread.
    void SetServerReturnHandler(std::function<void()> handler) { mServerReturned = std::move(handler); }

    // ---- what tests and the routing look at ----
    bool IsLoaded() const { return !mNotLoaded; }
    // No server answered at the last look; the driver looks again by itself.
    bool IsWaitingForServer() const { return mNotLoaded; }
    bool IsRunning() const { return mRunning; }
    int RecordCount() const { return mLastRecord + 1; }
    const TAsioBufferInfo& Record(int r) const { return mRecords[size_t(r)]; }
    int InputRoute(int engineInput) const { return mInputRoute[engineInput]; }
    int OutputRoute(int engineOutput) const { return mOutputRoute[engineOutput]; }
    // The UI thread's part of a reset or of a server that went away: what the
    // host asked for from its thread is done here. Returns 1 to stay called.
    static int OnTimer(void* self);

protected:
    void DriverStart() override;
    void DriverStop() override;
    void DriverPause() override;
    void DriverRestart() override { DriverStart(); }
    void UpdateLatency() override;
    float PeakLevel(float minimum, float maximum) override;
    void ClearOutputBlock() override { mSkip.store(2, std::memory_order_relaxed); }
    void WriteOutputBlock(TChannelBuffer& buffer) override;
    void ReadInputBlock(TChannelBuffer& buffer) override;

private:
    // IAsioCallbacks: the host's threads.
    void BufferSwitch(int half) override;
    void SampleRateChanged(double rate) override;
    long Message(int selector, int value) override;

    void Init();
    void ReadDriverList();
    void OpenDriver();
    int CreateBuffers();
    void ClearOutputBuffers(int half);
    void ReportBufferFailure();
    void SaveSettings(bool full);
    void PublishRoutes();
    void ResetDriver();
    // The port runs at `rate` Hz from now. The blocks read the rate and what
    // follows from it (the tick length, the rate fractions, the resamplers),
    // so all of it changes within one stop of processing.
    void FollowPortRate(int rate);
    // The timer's look for a server while none is loaded.
    void Reattach();
    void ReportOpenFailure();
    TStr DriverSetting(const char* suffix) const;
    int SampleTypeOf(int record) const;

    std::unique_ptr<IAsioHost> mpAsioHost;
    IScheduler* mpScheduler = nullptr;
    TASIODriverInfo mInfo;
    std::vector<std::string> mDriverNames;
    int mDriverIndex = 0;
    std::vector<TAsioChannelInfo> mChannelInfos;
    std::vector<TAsioBufferInfo> mRecords;
    int mCurrentHalf = 0;
    int mActiveInputs = 0, mActiveOutputs = 0;
    int mFirstOutputRecord = 0, mLastRecord = -1;
    int mBufferSize = 0;
    int mLastResult = 0;
    bool mOutputReady = false;
    bool mBuffersCreated = false;
    bool mRunning = false;
    bool mNotLoaded = true;
    bool mNoDriverList = true;
    bool mReportOpenFailure = false;
    bool mReportBufferFailure = false;
    bool mReportStartFailure = true;
    std::atomic<int> mSkip{-1};
    int mCurrentClock = -1;
    int mPendingClock = -1;
    // Per record: the next sample of the current half, its engine channel and
    // its channel-info index.
    void* mSamples[kMaxRecords] = {};
    int mEngineInput[kMaxRecords] = {};
    int mEngineOutput[kChannels] = {};
    int mInfoIndex[kMaxRecords] = {};
    int mInputRoute[kChannels] = {};
    int mOutputRoute[kChannels] = {};
    IASIOPrp* mpSettingsListener = nullptr;
    IASIORoutDlg* mpRoutingListener = nullptr;
    int mWaitTicks = 0;
    std::function<void()> mServerReturned;
    std::atomic<bool> mResetRequested{false};
    std::atomic<int> mNewRate{0};
};

IASIO* NewASIO(IAudioHost* host);
// Whether the host lists a usable driver, with the crash guard around the
// listing ("ASIOInit"). UI thread.
bool EnumerateASIODrivers(IAsioHost& host);
// The names of a host list that are real drivers (the generic emulations
// left out), at most IAsioHost::kMaxDrivers.
std::vector<std::string> UsableDriverNames(const std::vector<std::string>& listed);

} // namespace qv
