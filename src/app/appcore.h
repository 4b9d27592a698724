// The application core: owns the ensemble and the main frame, answers the
// File commands and the frame's questions, and keeps the window title and
// "LastEnsPath" on the open ensemble's name.
//
// How an ensemble comes and goes. Opening a file (menu, command line) reads it
// aside first; only a file that was read whole replaces the open ensemble,
// and a refused one shows "Error while reading file $1:" and leaves the open
// ensemble playing. What only shows a file that came in (its instrument in
// the tool box, its window layout, the title, the recent files) and the MIDI
// file of its name follow at the next rebuild tick, before the old tree's
// windows close: outside the load, which may have run short of memory to its
// end. Undo and Redo bring a step's tree in the same way: its instrument and
// the windows that were open over the tree it replaced (where their modules
// came back) follow at that tick. A changed ensemble asks to be saved before
// it is replaced or the program ends. Saving writes beside the file and
// renames it into place, so a failed save never leaves half a file. Without a
// file, a template ("New.ens" in the program's folder) or the last ensemble,
// the start ensemble is the built-in default: an instrument at 33075 Hz with
// Audio Out (and Audio In where a port has inputs), titled
// "Quorvel - Untitled.ens".
//
// UI thread only.
#pragma once

#include "app/colours.h"
#include "app/folders.h"
#include "app/notekeyboard.h"
#include "app/recentfiles.h"
#include "base/notified.h"
#include "base/object.h"
#include "base/str.h"
#include "frame/mainframe.h"
#include "frame/modprpwnd.h"
#include "frame/view.h"
#include "model/ensemble/apphost.h"
#include "sound/decks.h"

#include <QtCore/QObject>

#include <memory>
#include <vector>

namespace qv {

class IAudioInOut;
class IFileName;
class IMenu;
class IScheduler;
class IScreenMetrics;
class TDlg;
class TOSCDispatcher;
class TEnsemble;
class TSModul;
struct TOpenWindow;
class TCtrlBox;
class TPlayerBox;
class TRecorderBox;
class TStatusLine;

// The application's command ids that other code sets checks and texts of.
inline constexpr int kCmdUndo = 1050;
inline constexpr int kCmdRedo = 1051;
inline constexpr int kCmdClockStart = 1153;
inline constexpr int kCmdClockStop = 1154;
inline constexpr int kCmdCompare = 1227;

// The title of the program in its window title.
inline constexpr const char* kProgramTitle = "Quorvel";

class TQuorvel;

// Stands between the main window and its closing: a changed ensemble asks to
// be saved, and Cancel keeps the program running.
class TCloseGuard : public QObject {
public:
    explicit TCloseGuard(TQuorvel& app) : mApp(app) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TQuorvel& mApp;
};

class TQuorvel : public IQuorvel, public IFrameHost, public IDeckHost, public TNotified {
public:
    TQuorvel(IScheduler& scheduler, IScreenMetrics& screen);
    // The windows of an ensemble another owns (the plug-in's engine): the application shows and
    // edits it, and hands it back without its windows when it goes; no splash. Start is not called:
    // the owner opened the ensemble's port. The owner routes the ensemble's questions here (the
    // ensemble was made before this application, with a host of the owner's).
    TQuorvel(TEnsemble& hosted, IScheduler& scheduler, IScreenMetrics& screen);
    ~TQuorvel() override;
    TQuorvel(const TQuorvel&) = delete;
    TQuorvel& operator=(const TQuorvel&) = delete;

    // Opens the port with processing stopped, then the start ensemble: the
    // last session when it ended abnormally and the user wants it back, else
    // the command-line file when it exists, else the template or the default.
    void Start(const TStr& commandLineFile);

    TEnsemble& Ensemble() { return *mpEnsemble; }
    DMDIFrame& Frame() { return *mpFrame; }
    IFileName& EnsembleFileName() { return *mpFileName; }
    TFolderSettings& Folders() { return mFolders; }
    // Installed on the main window by the program.
    TCloseGuard& CloseGuard() { return mCloseGuard; }

    // ---- the File commands
    void NewEnsemble();
    void AskAndOpen();
    // An ensemble replaces the open one (when it loads); an instrument or a
    // macro is inserted into the top module. False when nothing was opened.
    bool OpenFile(IFileName& name);
    // False when the user cancelled or the file could not be written.
    bool SaveEnsemble();
    bool SaveEnsembleAs();
    // Commands 1021..1030: opens that recent file; one that is gone is
    // dropped from the list with a message.
    void OpenRecentFile(int index);
    TRecentFiles& RecentFiles() { return mRecent; }
    // The text of the application menu's item of that command.
    TStr MenuItemText(int id);
    int IsMenuItemChecked(int id);
    // Sets the text of that item of the application menu.
    void SetMenuItemText(int id, const TStr& text);

    // ---- the main menu's commands (commands.cpp)
    // Loads a MIDI file into the player and plays it from the start; the
    // transport runs afterwards only when it ran before.
    void PlayMidiFile(IFileName& name);
    bool IsMidiFileLoaded() const { return mMidiFileLoaded; }
    bool IsMidiFilePlaying() const { return mMidiFilePlaying; }
    // Stops processing, or starts it again after the user stopped it (the
    // tool box keeps which); nothing without a tool box.
    void ToggleAudio();
    void ToggleHints();
    void TogglePanelLock();
    // Saves the current instrument into a file the user chooses.
    void SaveCurrentInstrument();
    void ToggleCpuMeasurement();
    void ToggleMidiLearn();
    // Unchecks 1170..1178 and checks the item of the rate (none for others).
    void SetControlRateCheck(int hz);
    // Checks External Sync from the port's clock flag; the tempo modules
    // receive the tempo again.
    void UpdateSyncCheck();
    void SetClockStartCheck(bool on) { CheckMenuItem(kCmdClockStart, on); }
    void SetClockStopCheck(bool on) { CheckMenuItem(kCmdClockStop, on); }
    // Solo and mute of the current instrument, compare off.
    void UpdateInstrumentChecks();
    void UpdateLearnAndLockChecks();
    // Replaces the audio port by one of that driver kind; the engine's state
    // carries over. The kind the port has already, or a hosted ensemble, changes nothing.
    void SelectAudioPort(int kind);
    // Switches OSC on or off; a failure to start shows its message and
    // leaves OSC off.
    // Switches OSC on or off; the switch is kept for the next run.
    void ToggleOsc();
    // OSC on at start when it was on at the end of the last run.
    void RestoreOscSwitch();
    void AllPanelsToFront();
    void CloseAllPanels();
    // Sets one appearance colour; when it was set, the open panel windows are
    // made again in it and the ensemble's panel window is opened.
    void SetAppearance(TAppearance which, uint32_t colour);
    void CloseAllStructures();
    int GetCommandFlag() const { return mCommandFlag; }

    // ---- the tool windows
    TCtrlBox* ToolBox() { return mpCtrlBox.get(); }
    TPlayerBox* GetPlayerBox() { return mpPlayerBox.get(); }
    TRecorderBox* GetRecorderBox() { return mpRecorderBox.get(); }
    void ToggleToolbox();
    void TogglePlayerbox();
    void ToggleRecorderbox();
    // The View menu's Show and Hide texts follow the boxes' visibility.
    void UpdateBoxMenus();
    // The lasting texts of the status line follow the driver, the Undo
    // switch and the recorder; the tool box's timer asks now and then.
    void UpdateStatusLine();
    TStatusLine* StatusLine() { return mpStatusLine.get(); }
    TPlayDeck& PlayDeck() { return *mpPlayDeck; }
    TRecordDeck& RecordDeck() { return *mpRecordDeck; }
    // The ensemble's audio driver; null without one.
    IAudioInOut* AudioDriver();

    // ---- the properties window
    // Shows the module's properties when the window is visible, or when force.
    void ShowProperties(TSModul* module, int force) override;
    void HideProperties();
    TModPrpWnd* GetModPrpWnd() { return mpPrpWnd.get(); }

    // ---- window layouts (layouts.cpp; 0 is the live one)
    // Copies layout n's records into layout 0 and arranges the windows by it;
    // the remembered panel and structure windows open again.
    void SelectLayout(int layout);
    void ApplyMainWindowLayout(int layout);
    void ApplyToolWindowLayout(int layout);
    // The open windows of every instrument and macro, then the placements.
    void SaveLayout(int layout, int overwrite);
    void SuspendLayoutTracking() { SetLayoutTracking(0); }
    void ResumeLayoutTracking() { SetLayoutTracking(1); }
    // The docked windows go back to their default places, and every docked
    // record is marked so that later stores without overwrite keep them.
    void ResetToolWindows();

    // An unrecoverable error: saves the ensemble as "CRASH_<name>" in the
    // private temporary folder (said before, a failure reported), then ends
    // the program. Answers the file name tried.
    TStr OnFatalException();
    // Writes the ensemble to the file; false after the message when it failed.
    bool WriteEnsemble(IFileName& name);
    // A changed ensemble asks "Save changes?": false when the user cancelled
    // (or a wanted save failed), true when the ensemble may go.
    bool MayDiscardEnsemble();
    bool IsEnsembleChanged();

    // ---- IQuorvel (the model's questions)
    ICtrlBox* GetCtrlBox() override;
    void CloseProperties(TSModul* module) override;
    void UpdateProperties(TSModul* module) override;
    TPoint ScreenSize() override;
    TInstr* GetCurrentInstrument() override { return mpCurrentInstrument; }
    void SetCurrentInstrument(TInstr* instr) override;
    uint32_t BaseColour(int which) override;
    void SetCompareCheck(bool on) override { CheckMenuItem(kCmdCompare, on); }
    void SetUndoText(const TStr& text) override { SetMenuItemText(kCmdUndo, text); }
    void SetRedoText(const TStr& text) override { SetMenuItemText(kCmdRedo, text); }
    void ShowUnsavedChanges(bool changed) override;
    int GetShiftState() override { return mNoteKeys.ShiftState(); }
    int GetCtrlState() override { return mNoteKeys.CtrlState(); }
    IFileName* ClipboardFile() override { return &mFolders.Clipboard(); }
    bool ShowSwappedTop() override;

    // ---- IFrameHost (the frame's questions)
    TTView* AppView() override { return &mView; }
    void OnAbout() override;
    // Layout n's main-window record from the main window's placement (the
    // tool windows' records come with the tool windows).
    void StoreWindowLayout(int layout, int overwrite) override;
    // The computer keyboard plays the tool box's instrument.
    void OnComputerKey(int type, int scanCode, int down) override { mNoteKeys.OnKey(type, scanCode, down != 0); }
    void OnComputerKeysLost() override { mNoteKeys.ReleaseAll(); }
    bool FinishLoadBeforeInput() override;
    void PlayComputerKeyNote(int index, int velocity) { mNoteKeys.PlayIndex(index, velocity); }

    // ---- IDeckHost (the decks' questions)
    IDeckCommands* DeckDriver() override;
    IPlayerBox* PlayerBox() override;
    IRecorderBox* RecorderBox() override;
    TStr AudioPath() override;
    IFileName* AudioWorkFolder() override;

private:
    // hosted: null for an ensemble of its own.
    TQuorvel(TEnsemble* hosted, IScheduler& scheduler, IScreenMetrics& screen);

    // The Sample Rate items (1160..1165) read the rates of their factors at
    // the port's rate, and the item of the current factor is checked.
    void OnPortRateChanged(TShared&);
    void OnRateFactorChanged(TShared&);
    // After an abnormal end: offers the last session's snapshot; true when
    // it was restored.
    bool RestoreLastSession();
    // The ensemble of the last session, when the preference says so.
    bool ReloadLastEnsemble();
    void CreateDefaultEnsemble();
    // opened: the user opened the file (it joins the recent files).
    bool LoadEnsemble(IFileName& file, EPtr<IFileName> savedAs, bool opened);
    // A load that did not go through: the instrument stays current.
    void KeepShowing(TInstr* current);
    bool TakeNameWith(const TSModul* top, EPtr<IFileName>& savedAs);
    void InsertIntoTop(IFileName& name);
    void AfterEnsembleChanged();
    void PlayCompanionMidiFile(IFileName& ensemble);
    void UpdateTitle();
    // The Enable OSC item names what it will do.
    void ShowOscSwitch(TOSCDispatcher& osc);
    void BindCommands();
    void BindFileCommands();
    void BindMidiCommands();
    void BindSystemCommands();
    void BindInstrumentCommands();
    void BindWindowCommands();
    void CheckMenuItem(int id, bool on);
    void StopAudio();
    void StartAudio();
    // Inside a catch block: "Error while writing file" with the reason.
    void ShowWriteError(IFileName& name);
    // The tool box shows the change.
    void RefreshToolBox();
    void FlipMidiFilePlaying();
    void SetRateFactor(float factor);
    void SetControlRate(int hz);
    void Undo();
    void Redo();
    // restore: the undo history's command; nothing waits to be shown when
    // the step's tree did not come in.
    template <typename F> void RestoreStep(F restore);
    void ToggleSolo();
    void ToggleMute();
    void ToggleCompare();
    void ImportMidiFile();
    // The current instrument's snapshots from and into a snapshot file the
    // user chooses.
    void LoadSnapshots();
    void SaveSnapshots();
    void ShowTopStructure();
    bool HasCurrentInstrument() const { return mpCurrentInstrument != nullptr; }
    TSModul* CurrentModule() const;
    void SetLayoutTracking(int on);
    // Calls f (window, its record index) for every docked window that exists.
    template <typename F> void ForEachDockedWindow(F f);
    void CreateToolWindows();
    // The current instrument without highlighting it; the tool box shows it.
    void TakeCurrentInstrument(TInstr* instr);
    void CreateModPrpWnd();
    // Opens the splash, which closes itself after three seconds.
    void ShowSplash();
    // The start ensemble carries no stored tool-window state.
    bool IsFirstStart();
    void UnloadMidiFile();
    // Checks the Audio Port item of the driver that plays.
    void CheckAudioPortItem();
    bool FindTemplate(IFileName& name);

    IScreenMetrics& mScreen;
    TTView mView;
    // Null for a hosted ensemble.
    std::unique_ptr<TEnsemble> mpOwnEnsemble;
    TEnsemble* mpEnsemble;
    std::unique_ptr<DMDIFrame> mpFrame;
    EPtr<IFileName> mpFileName;
    TInstr* mpCurrentInstrument = nullptr;
    // What a load or an undo step leaves for ShowSwappedTop, made before
    // its swap.
    struct TLoadedToShow {
        bool pending = false;
        bool opened = false;
        TStr windowLayout;
        // An undo step: the windows open before it, in place of a layout.
        bool restored = false;
        std::vector<TOpenWindow> windows;
    };
    TLoadedToShow mLoaded;
    // The frame's menu bar as the application's menu.
    EPtr<IMenu> mpMenu;
    EPtr<IMenu> mpFileMenu;
    TFolderSettings mFolders;
    TNoteKeyboard mNoteKeys;
    TRecentFiles mRecent;
    std::unique_ptr<TModPrpWnd> mpPrpWnd;
    std::unique_ptr<TStatusLine> mpStatusLine;
    std::unique_ptr<TCtrlBox> mpCtrlBox;
    std::unique_ptr<TRecorderBox> mpRecorderBox;
    std::unique_ptr<TPlayerBox> mpPlayerBox;
    std::unique_ptr<TRecordDeck> mpRecordDeck;
    std::unique_ptr<TPlayDeck> mpPlayDeck;
    std::unique_ptr<TDlg> mpSplash;
    TOSCDispatcher* mpOsc = nullptr;
    TSModul* mpShownModule = nullptr;
    bool mMidiFileLoaded = false;
    bool mMidiFilePlaying = false;
    // Checks item 1220 and enables 1222; nothing changes it.
    int mCommandFlag = 1;
    TCloseGuard mCloseGuard{*this};
};

} // namespace qv
