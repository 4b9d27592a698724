// The audio port of an ensemble: the glue between the module model and the
// driver with its engine runner.
//
// The ensemble reaches its driver only through IAudioPort
// (model/ensemble/audioport.h), as everything below the device layer reaches
// it (audioinout.h), and the runner reaches its ensemble only through
// IAudioHost. TEnsemblePort is both: it owns the driver made for the
// ensemble, hands its runner out as the lists and the transport and passes
// the model's other calls to the driver or the runner, and it answers the
// runner's questions from the ensemble and its module tree. The application
// installs it as the model's port factory at start-up.
#pragma once

#include "devices/drivers.h"
#include "model/ensemble/audioport.h"

namespace qv {

class TEnsemble;

class TEnsemblePort : public IAudioPort, public IAudioHost {
public:
    // Makes a driver of the kind for a host (CreateAudioDriver's contract).
    using TDriverFactory = IAudioInOut* (*)(int kind, IAudioHost* host);

    // Makes the driver of the kind (0: the one the settings name) for the
    // ensemble. UI thread.
    TEnsemblePort(TEnsemble& ensemble, int kind, TDriverFactory makeDriver = CreateAudioDriver);
    ~TEnsemblePort() override;
    TEnsemblePort(const TEnsemblePort&) = delete;
    TEnsemblePort& operator=(const TEnsemblePort&) = delete;

    // Null when no driver could be made.
    IAudioInOut* Driver() const { return mpDriver; }
    TEngineRunner* Runner() const { return mpRunner; }

    // ---- IAudioPort: forwarded to the driver (UI thread) ----
    // A JACK port also brings the MIDI devices onto its server.
    void OpenPort() override;
    void ClosePort() override { mpDriver->ClosePort(); }
    void StopProcessing() override { mpDriver->StopProcessing(); }
    void StartProcessing() override { mpDriver->StartProcessing(); }
    bool IsProcessing() override { return mpRunner && mpRunner->IsProcessing(); }
    bool BlocksMayRun() override { return mpRunner && mpRunner->BlocksMayRun(); }
    bool BlockUnderWay() override { return mpDriver && mpDriver->BlockUnderWay(); }
    uint32_t BlocksStarted() override { return mpRunner ? mpRunner->BlocksStarted() : 0; }
    double BlockSeconds() override { return mpDriver ? mpDriver->BlockSeconds() : 0.0; }
    int RebuildLists(TSModul* root) override { return mpRunner->RebuildLists(root); }
    bool RebuildListsWhole(TSModul* root) override { return mpRunner->RebuildListsWhole(root); }
    bool HasSettingsDialog() override { return qv::HasSettingsDialog(mpDriver); }
    void ShowSettingsDialog(int flag) override { qv::ShowSettingsDialog(*mpDriver, flag); }
    void MakeCurrent() override { mpDriver->MakeCurrent(); }
    void UpdateSampleRate() override { mpDriver->UpdateSampleRate(); }
    void TakeOverState(IAudioPort& previous) override;
    void ResetCpuMeasurement() override { mpRunner->ResetCpuMeasurement(); }
    void SetAudioInModule(TSModul* module) override { mpRunner->SetAudioInModule(module); }
    void SetAudioOutModule(TSModul* module) override { mpRunner->SetAudioOutModule(module); }
    void ReleaseBlock(TMem* block) override;
    int GetInputChannelCount() override { return mpDriver->GetInputChannelCount(); }
    int GetOutputChannelCount() override { return mpDriver->GetOutputChannelCount(); }
    void EnableInputChannel(int channel) override { mpRunner->EnableInputChannel(channel); }
    void DisableInputChannel(int channel) override { mpRunner->DisableInputChannel(channel); }
    void DisableOutputChannel(int channel) override { mpRunner->DisableOutputChannel(channel); }
    void DetachModule(TSModul* module) override { mpRunner->DetachModule(module); }
    void UpdateModule(TSModul* module) override { mpRunner->UpdateModule(module); }
    // The engine's selectors, for the rebuild passes.
    TEventFkt GetEventFkt(int voices, int id) override;
    TAudioFkt GetAudioFkt(TSModul* module) override { return mpRunner ? mpRunner->GetModuleAudioFkt(module) : nullptr; }
    void RaiseRestoringValues() override;
    void LowerRestoringValues() override;
    // Returns once the audio thread runs the lists as they now stand.
    void InstallLists() override;
    void PublishRefusedLists() override
    {
        if (mpRunner)
            mpRunner->PublishRefusedLists();
    }
    // ---- IAudioPort: the song clock's modules ----
    void AddStartSource(TMem* block) override { mpRunner->AddTransportModule(block); }
    void RemoveStartSource(TMem* block) override { mpRunner->RemoveTransportModule(block); }
    // Points the inputs the SongPos modules' audio outputs feed at this
    // driver's song position. UI thread, processing stopped.
    void SyncSongPositionModules() override;
    // ---- IAudioPort: the driver's runner, as its lists and its clock ----
    IEngineLists& Lists() override { return *mpRunner; }
    ITransport& Transport() override { return *mpRunner; }

    // ---- IAudioHost: answered from the ensemble ----
    TModuleFacts DescribeModule(TSModul* module, const TEngineEdit* edit) override;
    TTickRoutines TickRoutines(TSModul* module) override;
    TStr ModuleName(TSModul* module) override;
    void MarkModuleInactive(TSModul* module) override;
    // The model re-binds by the module's type.
    void RebindModule(const TEngineEdit* edit, TSModul* module, TModuleRebind) override;
    bool IsAudioStopped() override;
    void AddAudioStop() override;
    void ReleaseAudioStop() override;
    bool MayStopProcessing(const char* notDone) override;
    TSharedReal& RateFactor() override;
    TSharedReal& PortSampleRate() override;
    void OnAudioInModule(TSModul* module) override;
    void OnAudioOutModule(TSModul* module) override;
    bool TakeRebuildRoot(TSModul* root) override;
    void RunRebuildPasses(TEngineEdit* edit) override;
    void ApplyMemoryExchanges(TEngineEdit* edit, TSModul* root) override;
    void FinishMemoryExchanges(TEngineEdit* edit, TSModul* root) override;
    void DeleteHandledLinks(bool exchangesToo) override;
    void RemoveUnusedSpreaders() override;
    void DeliverQueuedEvents() override;
    bool PostToOwner(const TPanelPost& post) override;
    void MakePostedChanges() override;
    void DeliverDueOscEvents(double seconds) override;
    void ResetOscSchedule() override;
    void RequestVoiceReduction() override;
    void OweRebuild() override;
    void ShowAudioRunning(bool) override {}
    void SendRealtime(int status) override;
    void UpdateAudioPortModules() override;
    IMFPlayer* MidiFilePlayer() override;
    void DispatchMidi(const TMidiMessage& m) override;
    IScheduler* UiScheduler() override;

    // The MIDI devices attach to the JACK server that answers now (one came
    // back), with processing stopped, unless they are on it already or none
    // answers. UI thread.
    void ReopenMidiDevices();

private:
    TEnsemble& mEnsemble;
    IAudioInOut* mpDriver = nullptr;
    TEngineRunner* mpRunner = nullptr;
};

// The model's port factory: the port of the kind for the ensemble (a chosen
// kind without a driver class gives the driver without audio), or null when
// no driver could be made (a JACK or ALSA device that failed).
IAudioPort* NewEnsemblePort(int kind, TEnsemble& ensemble);

} // namespace qv
