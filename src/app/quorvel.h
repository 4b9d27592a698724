// The application core: owns the ensemble and the main frame, answers the
// File commands and the frame's questions, and keeps the window title and
// "LastEnsPath" on the open ensemble's name.
//
// How an ensemble comes and goes. Opening a file (menu, command line) reads it
// aside first; only a file that was read whole replaces the open ensemble,
// and a refused one shows "Error while reading file $1:" and leaves the open
// ensemble playing. A changed ensemble asks to be saved before it is replaced
// or the program ends. Saving writes beside the file and renames it into
// place, so a failed save never leaves half a file. Without a file, a
// template ("New.ens" in the program's folder) or the last ensemble, the
// start ensemble is the built-in default: an instrument at 33075 Hz with
// Audio Out (and Audio In where a port has inputs), titled
// "Quorvel - Untitled.ens".
//
// UI thread only.
#pragma once

#include "app/recentfiles.h"
#include "base/notified.h"
#include "base/object.h"
#include "base/str.h"
#include "frame/mainframe.h"
#include "frame/view.h"
#include "model/quorvel.h"

#include <QtCore/QObject>

#include <memory>

namespace qv {

class IFileName;
class IMenu;
class IScheduler;
class IScreenMetrics;
class TEnsemble;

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

class TQuorvel : public IQuorvel, public IFrameHost, public TNotified {
public:
    TQuorvel(IScheduler& scheduler, IScreenMetrics& screen);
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
    // ---- window layouts (0 is the live one)
    // Layout n's main-window record is copied into layout 0's and applied.
    void ApplyMainWindowLayout(int layout);
    void SelectLayout(int layout) { ApplyMainWindowLayout(layout); }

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
    ICtrlBox* GetCtrlBox() override { return nullptr; }
    void CloseProperties(TSModul*) override {}
    void UpdateProperties(TSModul*) override {}
    TPoint ScreenSize() override;
    TInstr* GetCurrentInstrument() override { return mpCurrentInstrument; }
    void SetCurrentInstrument(TInstr* instr) override { mpCurrentInstrument = instr; }
    uint32_t BaseColour(int which) override;
    void SetCompareCheck(bool) override {}

    // ---- IFrameHost (the frame's questions)
    TTView* AppView() override { return &mView; }
    void OnAbout() override;
    // Layout n's main-window record from the main window's placement (the
    // tool windows' records come with the tool windows).
    void StoreWindowLayout(int layout, int overwrite) override;
    void OnComputerKey(int, int, int) override {}

private:
    // The Sample Rate items (1160..1165) read the rates of their factors at
    // the port's rate, and the item of the current factor is checked.
    void OnPortRateChanged(TShared&);
    void OnRateFactorChanged(TShared&);
    // After an abnormal end: offers the last session's snapshot; true when
    // it was restored.
    bool RestoreLastSession();
    void CreateDefaultEnsemble();
    bool LoadEnsemble(IFileName& name);
    void InsertIntoTop(IFileName& name);
    void AfterEnsembleChanged();
    void UpdateTitle();
    void BindCommands();
    bool FindTemplate(IFileName& name);

    IScreenMetrics& mScreen;
    TTView mView;
    std::unique_ptr<TEnsemble> mpEnsemble;
    std::unique_ptr<DMDIFrame> mpFrame;
    EPtr<IFileName> mpFileName;
    TInstr* mpCurrentInstrument = nullptr;
    // The frame's menu bar as the application's menu.
    EPtr<IMenu> mpMenu;
    EPtr<IMenu> mpFileMenu;
    TRecentFiles mRecent;
    TCloseGuard mCloseGuard{*this};
};

} // namespace qv
