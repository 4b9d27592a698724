// An ensemble with a scripted driver, a recording application and a pumped
// scheduler: what the ensemble tests drive it with.
#pragma once

#include "base/message.h"
#include "model/ensemble/apphost.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/scheduler.h"
#include "model/files/ensfile.h"

#include <memory>
#include <string>
#include <vector>

namespace qv {

// The driver as the ensemble sees it: stops and starts nest through the
// ensemble's count as the driver base does; everything else is recorded.
class TScriptedDriver : public IAudioPort, public IEngineLists, public ITransport {
public:
    explicit TScriptedDriver(TEnsemble& ensemble) : mEnsemble(ensemble) {}

    void SetAudioInModule(TSModul* m) override { mEnsemble.SetAudioInModule(m); }
    void SetAudioOutModule(TSModul* m) override { mEnsemble.SetAudioOutModule(m); }
    // The count is asked before this stop is added, so only the outermost stop clears running.
    // With two nested stops the first finds nothing stopped and clears it, and the second only
    // raises the count.
    void StopProcessing() override
    {
        if (!mEnsemble.IsAudioStopped() && portOpen)
            running = false;
        mEnsemble.AddAudioStop();
    }
    // Mirrors StopProcessing in reverse order: the stop is released first and the count asked
    // afterwards, so running returns only with the last release. After two stops, the first start
    // leaves one in place and running stays false; the second sets it. With the port closed the
    // count still moves but running is left alone.
    void StartProcessing() override
    {
        mEnsemble.ReleaseAudioStop();
        if (!mEnsemble.IsAudioStopped() && portOpen)
            running = true;
    }
    void OpenPort() override { portOpen = true; }
    // Leaves running as it was, and from then on stops and starts no longer change it until the
    // port is opened again.
    void ClosePort() override { portOpen = false; }
    bool IsProcessing() override { return running; }
    void TakeOverState(IAudioPort&) override {}
    // Returns the new total of rebuilds, so the result is never 0 and differs from call to call.
    int RebuildLists(TSModul*) override { return ++rebuilds; }
    // An attempt that runs short still counts in rebuilds, so a test can tell a failed rebuild
    // from one that was never asked for.
    bool RebuildListsWhole(TSModul*) override
    {
        ++rebuilds;
        if (wholeRebuildsRunShort)
            ShowOutOfMemory();
        return !wholeRebuildsRunShort;
    }
    float GetTempo() override { return tempo; }
    void SetTempo(float t) override { tempo = t; }
    bool HasSettingsDialog() override { return false; }
    void ShowSettingsDialog(int) override {}
    void MakeCurrent() override {}
    void UpdateSampleRate() override {}
    void SyncSongPositionModules() override {}
    void EnableInputChannel(int) override {}
    void DisableInputChannel(int) override {}
    void DisableOutputChannel(int) override {}
    int GetInputChannelCount() override { return 2; }
    int GetOutputChannelCount() override { return 2; }
    void ReleaseBlock(TMem*) override {}
    void DetachModule(TSModul*) override {}
    void UpdateModule(TSModul* m) override { updated.push_back(m); }
    void ResetCpuMeasurement() override { ++cpuResets; }
    bool IsExternalSync() override { return clockRunning; }
    void SetExternalSync(bool on) override { clockRunning = on; }
    // This and the transport calls below append to one list, so a test can check their order
    // relative to each other as well as their number.
    void UpdateTempoModules() override { calls.push_back("tempo modules"); }
    float GetSongPosition() override { return 0.0f; }
    bool IsTransportRunning() override { return false; }
    float GetCpuUsage() override { return 0.0f; }
    bool IsModuleCpuMeasuring() override { return false; }
    void SetSongPosition(int ticks) override { calls.push_back("position " + std::to_string(ticks)); }
    void ClockTick() override { calls.push_back("tick"); }
    void ExternalClockTick() override { calls.push_back("external tick"); }
    void TransportStart() override { calls.push_back("start"); }
    void TransportStop() override { calls.push_back("stop"); }
    // Start and stop trigger share one field, so a test cannot give them different values.
    int GetRecordStartTrigger() override { return recordTrigger; }
    int GetRecordStopTrigger() override { return recordTrigger; }
    void OnTriggerNoteOn() override { calls.push_back("trigger on"); }
    void OnTriggerNoteOff() override { calls.push_back("trigger off"); }
    void InsertModule(TSModul*) override {}
    void RemoveModule(TMem*, bool) override {}
    void AddModule(TSModul*) override {}
    void RefreshModuleState(TSModul*) override {}
    void SetModuleFunctions(TSModul*, TAudioFkt) override {}
    void EnableOutputChannel(int) override {}
    const float* SongPositionSignal() override { return NullSignal(); }
    int GetModuleCount() override { return 0; }
    const TMem* GetModuleRecord(int) override { return nullptr; }
    float GetModuleCpuUsage(int) override { return 0.0f; }
    int GetControlRate() override { return 400; }
    void SetControlRate(int) override {}
    TEventFkt GetEventFkt(int, int) override { return nullptr; }
    TAudioFkt GetAudioFkt(TSModul*) override { return nullptr; }
    void RaiseRestoringValues() override {}
    void LowerRestoringValues() override {}
    void AddStartSource(TMem*) override {}
    // The driver is its own lists and transport, so calls made through any of the three interfaces
    // end up in the same counters and the same call list.
    IEngineLists& Lists() override { return *this; }
    ITransport& Transport() override { return *this; }
    void RemoveStartSource(TMem*) override {}

    TEnsemble& mEnsemble;
    bool portOpen = false;
    bool running = false;
    bool clockRunning = false;
    int recordTrigger = 0;
    int rebuilds = 0;
    // Set by a test to make RebuildListsWhole report out of memory and return false; RebuildLists
    // is not affected.
    bool wholeRebuildsRunShort = false;
    int cpuResets = 0;
    float tempo = 120.0f;
    std::vector<std::string> calls;
    std::vector<TSModul*> updated; // the modules the engine was to choose a kernel for again
};

// Host and control box are one object, so whatever the ensemble asks of either is recorded here.
class TRecordingHost : public IQuorvel, public ICtrlBox {
public:
    ICtrlBox* GetCtrlBox() override { return this; }
    void CloseProperties(TSModul*) override {}
    void UpdateProperties(TSModul* module) override { propertiesUpdated.push_back(module); }
    TPoint ScreenSize() override { return {1280, 800}; }
    TInstr* GetCurrentInstrument() override { return current; }
    void SetCurrentInstrument(TInstr* instr) override { current = instr; }
    uint32_t BaseColour(int) override { return 0x00404040; }
    void SetCompareCheck(bool) override {}
    void SetUndoText(const TStr&) override {}
    void SetRedoText(const TStr&) override {}
    TInstr* GetInstrument() override { return shown; }
    void RefreshAll() override { ++fullRefreshes; }
    void RefreshLearn() override { ++learnRefreshes; }
    void ShowAudioStopped() override { ++audioStoppedShown; }

    // Set by the test alone: SetCurrentInstrument changes current and leaves this one, which
    // GetInstrument returns.
    TInstr* shown = nullptr;
    TInstr* current = nullptr;
    int fullRefreshes = 0;
    int learnRefreshes = 0;
    int audioStoppedShown = 0;
    std::vector<TSModul*> propertiesUpdated;
};

// The ensemble with its driver open and processing.
class TEnsembleFixture {
public:
    TEnsembleFixture()
    {
        // The factory has to be in place before the ensemble is built and is taken away right
        // after, so that no ensemble built later gets a scripted driver from here.
        SetAudioPortFactory([](int, TEnsemble& e) -> IAudioPort* { return new TScriptedDriver(e); });
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        SetAudioPortFactory(nullptr);
        // The cast is unchecked and holds only because the factory above makes nothing but
        // TScriptedDriver.
        driver = static_cast<TScriptedDriver*>(ensemble->GetAudioDriver());
        driver->OpenPort();
        // OpenPort sets only portOpen, and StartProcessing would release a stop nobody added, so
        // running is set by hand.
        driver->running = true;
        // The test runs the blocks itself (DeliverQueuedEvents), never while
        // it saves: a save copies at once with processing stopped.
        SetStoredCopyAnswerTime(std::chrono::milliseconds(0));
    }
    // Runs before the members are destroyed, so the ensemble is torn down with the answer time
    // already set back to -1.
    ~TEnsembleFixture() { SetStoredCopyAnswerTime(std::chrono::milliseconds(-1)); }

    // The scheduler and host are declared before the ensemble because its constructor takes both.
    // Members are destroyed in reverse order, so the ensemble goes first while both still exist.
    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TScriptedDriver* driver = nullptr;
};

} // namespace qv
