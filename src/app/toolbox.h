// The tool box: the program's main control strip, docked at the top of the
// main frame. Its first row holds the file buttons, audio on and off, the
// processor load, four level meters, the engine's sample rate, the transport
// and tempo, the MIDI activity lamp and the MIDI-learn, panel-lock and hint
// switches; its second row works on one instrument (the application's
// current one): the instrument list, its panel and structure, mute and solo,
// properties, saving, its snapshots, voices, unison voices and MIDI channel.
//
// The box is also the display clock of the engine's state: its view timer
// (every tick of the shared timer) polls the decks into the player and
// recorder boxes, lights the activity lamps, refreshes the panels' meters
// from the driver's meter list, shows the levels and the tempo, and every
// tenth tick the processor load. Changes elsewhere reach it as deferred
// view messages: 0 shows everything again, 1 the learn and lock switches.
// UI thread only.
#pragma once

#include "app/toolwindow.h"
#include "model/ensemble/apphost.h"
#include "model/modules/snapshotindex.h"

#include <bitset>
#include <vector>

namespace qv {

class IAudioInOut;
class IAudioPort;
class TEnsemble;
class TSModul;

// The frame of a level meter for a peak level: how many of the 2 dB steps
// from -52 dB a level reaches (0..26), and 27 above full scale.
int LevelToFrame(float level);

// The engine's rate factors the rate list offers, in its order.
inline constexpr float kEngineRateFactors[] = {0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f};

// The tempo one step of an arrow gives: the whole beats above or below, when
// they lie within 0..500; else the tempo as it was.
float SteppedTempo(float tempo, int step);

// Which of an instrument's snapshots are stored, by number.
using TStoredSnapshots = std::bitset<TSnapshotIndex::kSnapshots>;

// Runs a command of the tool box (a panel's Store Snapshot and Compare);
// nothing while there is no tool box.
void ToolBoxCommand(int id);

class TCtrlBox : public TAppToolWnd, public ICtrlBox {
public:
    explicit TCtrlBox(TQuorvel& app);
    ~TCtrlBox() override;

    // ---- ICtrlBox
    TInstr* GetInstrument() override { return Instr(); }
    void RefreshAll() override { PostMessage(kPartAll); }
    void RefreshLearn() override { PostMessage(kPartLearnAndLock); }
    void ShowAudioStopped() override;

    void ShowAudioRunning();
    // Follows the JACK driver's wait for a server (about once a second).
    void ShowServerWait();
    bool IsAudioRunning() const { return mAudioRunning; }
    // Stops processing or starts it again, with the menu item's text.
    void ToggleAudio();
    void ToggleHints();
    bool AreHintsOn() const { return mHints; }
    // The application's current instrument became instr (null: none):
    // shown at once.
    void SetInstrument(TInstr* instr);
    ICtrlerEdit& TempoEdit() { return *mTempo; }

    // ---- the tool window
    void BuildControls() override;
    int OnTimer() override;
    void OnPostedMessage(int code) override { UpdatePart(code & 0xFF); }
    void UpdatePart(int part);
    // The load text: the load in percent, "Over" or "Off".
    void ShowCpuLoad();

    static constexpr int kPartAll = 0;
    static constexpr int kPartLearnAndLock = 1;

private:
    // Every arrow: the button and what one step does.
    struct TArrow {
        ICtrlerButton* button;
        THandler step;
    };

    void AddArrow(int id, int up, int down, TRect rect, THandler step);

    // The application's driver-side objects; null without them.
    TEnsemble& Ensemble();
    TInstr* Instr() const;
    IAudioPort* Port();
    bool MidiFileHasEnded();
    IAudioInOut* Driver();
    TSModul* InstrumentModule() const;
    TSModul* TopModule();

    void ShowLevels(IAudioInOut* driver);
    void ShowTempo();
    void RepeatHeldArrow();

    void FillInstrumentList();
    void OnInstrumentChosen();
    void FillSnapshotList();
    void OnSnapshotChosen();
    void FillRateList();
    void SelectRateEntry();
    void OnRateChosen();
    void ShowTransport();
    void ShowSoloAndMute();
    void ShowVoices();
    void ShowUnison();
    void ShowChannel();
    void ShowLearnAndLock();

    void OnTransportStart();
    void OnTransportStop();
    void OnTempoEntered();
    void SetTempo(float tempo);
    void StepTempo(int step);
    void OnPanelLock();
    void OnMute();
    void OnSolo();
    void OnSaveInstrument();
    void OnCompare();
    void OnVoicesEntered();
    void SetVoices(int voices);
    // One step of an arrow of the shown instrument's value.
    void StepInstrument(int (*get)(TInstr&), void (TCtrlBox::*set)(int), int step);
    void OnUnisonEntered();
    void SetUnison(int unison);
    void OnChannelEntered();
    void SetChannel(int channel);

    // The instrument last shown, compared only: it may have gone since.
    const TInstr* mShownInstr = nullptr;
    // The snapshots the list shows as stored.
    TStoredSnapshots mListedSnapshots;
    // The index of the instrument being chosen while the list is worked on.
    int mListGuard = -1;
    bool mAudioRunning = true;
    bool mWaitingForServer = false;
    bool mHints = false;
    float mShownTempo = 0.0f;
    int mTickCount = 0;
    int mRepeatCount = 0;

    std::vector<TArrow> mArrows;
    ICtrlerButton* mAudio = nullptr;
    ICtrlerText* mCpuLoad = nullptr;
    ICtrlerBmp* mLevels[4] = {};
    ICtrlerMenu* mRates = nullptr;
    ICtrlerButton* mStop = nullptr;
    ICtrlerButton* mStart = nullptr;
    ICtrlerEdit* mTempo = nullptr;
    ICtrlerBmp* mMidiLamp = nullptr;
    ICtrlerButton* mLearn = nullptr;
    ICtrlerButton* mLock = nullptr;
    ICtrlerButton* mHintSwitch = nullptr;
    ICtrlerMenu* mInstruments = nullptr;
    ICtrlerButton* mStructure = nullptr;
    ICtrlerButton* mPanel = nullptr;
    ICtrlerButton* mMute = nullptr;
    ICtrlerButton* mSolo = nullptr;
    ICtrlerButton* mProperties = nullptr;
    ICtrlerMenu* mSnapshots = nullptr;
    ICtrlerButton* mSnapshotProperties = nullptr;
    ICtrlerEdit* mVoices = nullptr;
    ICtrlerEdit* mUnison = nullptr;
    ICtrlerBmp* mInstrumentLamp = nullptr;
    ICtrlerEdit* mChannel = nullptr;
};

} // namespace qv
