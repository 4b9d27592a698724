// The main menu's commands 1000..1308: what each does, when it is enabled,
// and the check marks and texts it keeps. A command binds its handler and,
// where it has a rule, its enable query; an id without a binding is not the
// application's and takes the frame's route. Check marks that follow state
// are set on the menu by the handlers, never answered through the checked
// query.
#include "app/appcore.h"
#include "app/commandids.h"

#include "app/devicedlgs.h"
#include "app/oscdlgs.h"
#include "app/playerbox.h"
#include "app/preferences.h"
#include "app/recorderbox.h"
#include "app/snapshotdlg.h"
#include "app/toolbox.h"

#include "base/filename.h"
#include "base/notice.h"
#include "base/settings.h"
#include "base/stringtable.h"
#include "devices/drivers.h"
#include "frame/menu.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/mfplayer.h"
#include "model/ensemble/undo.h"
#include "model/files/ensfile.h"
#include "model/ensemble/snapfile.h"
#include "model/modules/instr.h"
#include "model/modules/smodul.h"
#include "osc/oscdispatcher.h"
#include "osc/udpsocket.h"
#include "panel/ctrlview.h"
#include "panel/modulefiles.h"
#include "sound/soundresolve.h"

#include <iterator>

namespace qv {

namespace {

constexpr int kCmdSaveAs = 1003;
constexpr int kCmdLoadSnapshots = 1004;
constexpr int kCmdSaveSnapshots = 1005;
constexpr int kCmdBatchAnalyses = 1006;
constexpr int kCmdImportMidiFile = 1007;
constexpr int kRecentCommands = 10; // 1021..1030; only the first eight have items
constexpr int kCmdExternalSync = 1152;
constexpr int kCmdPlayMidiFile = 1155;
constexpr int kCmdLoopMidiFile = 1156;
constexpr int kCmdIgnoreTempo = 1157;
constexpr int kCmdFirstRateFactor = 1160;
// The position is the command's offset: 1.5 stands at index 3 and belongs to command 1163.
// Inserting a factor shifts the ids of those after it.
constexpr float kRateFactors[] = {0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f};
constexpr int kCmdFirstControlRate = 1170;
// Offsets from 1170 in the same way, so 400 at index 4 is command 1174 and 3200 at index 8 is
// 1178.
constexpr int kControlRates[] = {25, 50, 100, 200, 400, 800, 1600, 2400, 3200};
constexpr int kCmdCpuUsage = 1201;
constexpr int kCmdAudioSettings = 1203;
constexpr int kCmdAudioRouting = 1204;
constexpr int kCmdMidiSettings = 1205;
constexpr int kCmdPreferences = 1206;
constexpr int kCmdMidiLearn = 1228;
constexpr int kCmdHideProperties = 1230;
constexpr int kCmdSolo = 1231;
constexpr int kCmdMute = 1232;
constexpr int kCmdSaveInstrument = 1233;
constexpr int kCmdPanelLock = 1234;
constexpr int kCmdShowTopStructure = 1254;
constexpr int kCmdCloseAllPanels = 1255;
constexpr int kCmdCloseAllStructures = 1256;
constexpr int kCmdAllPanelsToFront = 1257;
constexpr int kCmdPlayerBox = 1258;
constexpr int kCmdRecorderBox = 1259;
constexpr int kCmdNothing = 1300;
constexpr int kCmdAboutItem = 1302;
constexpr int kCmdToolBox = 1303;
constexpr int kCmdProperties = 1304;
constexpr int kCmdOscSettings = 1305;
constexpr int kCmdEnableOsc = 1306;
// Whether OSC was on at the end of the last run (1) or off.
constexpr char kOscOnSetting[] = "OSCEnabled";
constexpr int kCmdResetToolWindows = 1308;
// The editors' Panel and Structure, which the Instrument menu shows too.
constexpr int kCmdInstrumentPanel = 3020;
constexpr int kCmdInstrumentStructure = 3021;

// The Audio Port items are the driver list's (devices/drivers.h). Kind 0 asks the port factory for the driver the settings name; a kind
// without a driver class gets the driver without audio.
constexpr int kAudioChoiceNoAudio = kAudioUnnamed;

// The undo kinds these commands report.
constexpr int kUndoPanelLock = 10;
constexpr int kUndoPanelUnlock = 11;

// Asks the current driver itself, not a stored choice, so the answer is the kind in use now;
// kAudioNone stands for no driver.
int CurrentPortKind()
{
    IAudioInOut* driver = GetCurrentAudioInOut();
    return driver ? driver->GetKind() : kAudioNone;
}

// Enable query for commands that are bound, and so are the application's, but stay disabled.
int Never() { return 0; }

} // namespace

void TQuorvel::BindCommands()
{
    BindFileCommands();
    BindMidiCommands();
    BindSystemCommands();
    BindInstrumentCommands();
    BindWindowCommands();
}

void TQuorvel::BindFileCommands()
{
    mView.AddCommand(kCmdNewEnsemble, [this] { NewEnsemble(); });
    mView.AddCommand(kCmdOpen, [this] { AskAndOpen(); });
    // Enabled only while there is something to save; Save As has no such query and can be chosen
    // at any time.
    mView.AddCommand(kCmdSave, [this] { SaveEnsemble(); }, [this] { return int(IsEnsembleChanged()); });
    mView.AddCommand(kCmdSaveAs, [this] { SaveEnsembleAs(); });
    mView.AddCommand(kCmdLoadSnapshots, [this] { LoadSnapshots(); });
    mView.AddCommand(kCmdSaveSnapshots, [this] { SaveSnapshots(); });
    mView.AddCommand(kCmdBatchAnalyses, [this] { BatchAnalyseAudioFiles(&Ensemble()); });
    mView.AddCommand(kCmdImportMidiFile, [this] { ImportMidiFile(); });
    // Binds all ten ids, including the two without items. The index is captured by value, since
    // the loop variable is gone when a command runs.
    for (int i = 0; i < kRecentCommands; ++i)
        mView.AddCommand(kCmdFirstRecentFile + i, [this, i] { OpenRecentFile(i); });
    mView.AddCommand(kCmdUndo, [this] { Undo(); }, [this] { return int(Ensemble().Undo().CanUndo()); });
    mView.AddCommand(kCmdRedo, [this] { Redo(); }, [this] { return int(Ensemble().Undo().CanRedo()); });
}

void TQuorvel::BindMidiCommands()
{
    // Flips the port's flag when there is a port. The check is refreshed either way, and without a
    // port it is cleared.
    mView.AddCommand(kCmdExternalSync, [this] {
        if (IAudioPort* p = Ensemble().GetAudioDriver())
            p->Transport().SetExternalSync(!p->Transport().IsExternalSync());
        UpdateSyncCheck();
    });
    mView.AddCommand(kCmdClockStart, [this] {
        if (IAudioPort* p = Ensemble().GetAudioDriver()) {
            const TTransportTogether together(p->Transport());
            // A running transport is stopped and set back to 0 first, so Start while running
            // begins again from the top. A stopped one starts without its position being touched
            // here.
            if (p->Lists().IsTransportRunning()) {
                p->Transport().TransportStop();
                p->Transport().SetSongPosition(0);
            }
            p->Transport().TransportStart();
        }
        RefreshToolBox();
    });
    mView.AddCommand(kCmdClockStop, [this] {
        if (IAudioPort* p = Ensemble().GetAudioDriver()) {
            // Must be read before TransportStop, which would otherwise hide whether the transport
            // was running. The first Stop halts it where it is; a second one, with nothing
            // running, sets the position back to 0.
            const bool running = p->Lists().IsTransportRunning();
            const TTransportTogether together(p->Transport());
            p->Transport().TransportStop();
            if (!running)
                p->Transport().SetSongPosition(0);
        }
        RefreshToolBox();
    });
    // Shared enable query of the three player commands. It follows mMidiFileLoaded, which
    // PlayMidiFile and UnloadMidiFile maintain, and does not ask the player.
    auto loaded = [this] { return int(mMidiFileLoaded); };
    mView.AddCommand(kCmdPlayMidiFile, [this] { FlipMidiFilePlaying(); }, loaded);
    mView.AddCommand(kCmdLoopMidiFile, [this] {
        if (IMFPlayer* player = Ensemble().GetMidiFilePlayer()) {
            player->SetLoop(!player->GetLoop());
            // The check is read back from the player after the change, so the item shows the state
            // the player holds.
            CheckMenuItem(kCmdLoopMidiFile, player->GetLoop());
        }
    }, loaded);
    mView.AddCommand(kCmdIgnoreTempo, [this] {
        if (IMFPlayer* player = Ensemble().GetMidiFilePlayer()) {
            player->SetIgnoreTempo(!player->GetIgnoreTempo());
            CheckMenuItem(kCmdIgnoreTempo, player->GetIgnoreTempo());
        }
    }, loaded);
    mView.AddCommand(kCmdMidiSettings, [this] { RunMidiSettingsDialog(Ensemble().GetMidiInOut()); },
                     [this] { return int(HasMidiSettingsDialog(Ensemble().GetMidiInOut())); });
    mView.AddCommand(kCmdEnableOsc, [this] { ToggleOsc(); });
    mView.AddCommand(kCmdOscSettings, [this] {
        // Also asks for the port manager, which the enable query does not, because the dialog
        // takes it by reference.
        if (mpOsc && mpOsc->IsEnabled() && mpOsc->PortManager())
            RunOSCSettingsDialog(*mpOsc->PortManager(), *mpOsc->Scheduler());
    }, [this] { return int(mpOsc && mpOsc->IsEnabled()); });
}

void TQuorvel::BindSystemCommands()
{
    // These handlers set no check mark themselves; OnRateFactorChanged does that from the
    // ensemble's factor.
    for (size_t i = 0; i < std::size(kRateFactors); ++i)
        mView.AddCommand(kCmdFirstRateFactor + int(i), [this, i] { SetRateFactor(kRateFactors[i]); });
    for (size_t i = 0; i < std::size(kControlRates); ++i)
        mView.AddCommand(kCmdFirstControlRate + int(i), [this, i] { SetControlRate(kControlRates[i]); });
    mView.AddCommand(kCmdAudio, [this] { ToggleAudio(); });
    // Can be chosen only while the ensemble's audio is not stopped. The handler itself asks for
    // the current driver and does nothing without one.
    mView.AddCommand(kCmdCpuUsage, [this] { ToggleCpuMeasurement(); },
                     [this] { return int(!Ensemble().IsAudioStopped()); });
    mView.AddCommand(kCmdAudioSettings, [this] { Ensemble().OpenAudioPortSettings(false); }, [this] {
        IAudioPort* p = Ensemble().GetAudioDriver();
        return int(p && p->HasSettingsDialog());
    });
    // Works on the current driver directly, so neither lambda needs the application or the
    // ensemble's port.
    mView.AddCommand(kCmdAudioRouting, [] {
        if (IAudioInOut* driver = GetCurrentAudioInOut())
            ShowRoutingDialog(*driver);
    }, [] { return int(HasRoutingDialog(GetCurrentAudioInOut())); });
    mView.AddCommand(kCmdPreferences, [this] {
        ShowPreferences(*this);
        // Preferences may change what the status line tells, so it is renewed as soon as
        // ShowPreferences returns.
        UpdateStatusLine();
    });
    // One command for each row of the driver list, so a new driver needs no change here. The kind
    // is copied into both lambdas, and its availability is asked anew with each enable query.
    for (const TAudioDriverRow& row : AudioDrivers())
        mView.AddCommand(row.menuCommand, [this, kind = row.kind] { SelectAudioPort(kind); },
                         [kind = row.kind] { return int(IsAudioPortKindAvailable(kind)); });
    // Commands without items: 1222 follows the command flag, 1223..1225 never run.
    mView.AddCommand(1220, [] {});
    mView.AddCommand(1221, [] {});
    mView.AddCommand(1222, [] {}, [this] { return mCommandFlag; });
    for (int id = 1223; id <= 1225; ++id)
        mView.AddCommand(id, [] {}, Never);
    mView.AddCommand(kCmdNothing, [] {});
}

void TQuorvel::BindInstrumentCommands()
{
    // Enable query of the commands that need a current instrument. The handlers below test for it
    // again or pass through functions that do, so they do not depend on the query having been
    // asked.
    auto hasInstrument = [this] { return int(HasCurrentInstrument()); };
    mView.AddCommand(kCmdStoreSnapshot, [this] {
        if (mpCurrentInstrument) {
            TSnapPrpDlg dialog(*mpCurrentInstrument, Ensemble());
            dialog.DoModal();
        }
    }, hasInstrument);
    // Enabled only when the instrument differs from its snapshot by its modified flag; without an
    // instrument it is disabled.
    mView.AddCommand(kCmdCompare, [this] { ToggleCompare(); },
                     [this] { return int(mpCurrentInstrument && mpCurrentInstrument->GetSnapshotModified()); });
    mView.AddCommand(kCmdMidiLearn, [this] { ToggleMidiLearn(); });
    mView.AddCommand(kCmdHideProperties, [this] { HideProperties(); },
                     [this] { return int(mpPrpWnd && mpPrpWnd->IsVisible()); });
    // The top module is excluded here, while Mute below is enabled for any current instrument.
    mView.AddCommand(kCmdSolo, [this] { ToggleSolo(); }, [this] {
        TSModul* module = CurrentModule();
        return int(module && module != Ensemble().GetTopModule());
    });
    mView.AddCommand(kCmdMute, [this] { ToggleMute(); }, hasInstrument);
    // Needs no enable query, since SaveCurrentInstrument falls back to saving the ensemble when no
    // instrument is current.
    mView.AddCommand(kCmdSaveInstrument, [this] { SaveCurrentInstrument(); });
    mView.AddCommand(kCmdPanelLock, [this] { TogglePanelLock(); });
    // The 1 forces the properties window open; with 0 the module would be shown only if the window
    // was visible already.
    mView.AddCommand(kCmdProperties, [this] { ShowProperties(CurrentModule(), 1); }, hasInstrument);
    // Instrument > Panel and Structure while no editor window takes them.
    mView.AddCommand(kCmdInstrumentPanel, [this] {
        if (TSModul* module = CurrentModule())
            module->PanelTitle(true);
    }, hasInstrument);
    mView.AddCommand(kCmdInstrumentStructure, [this] {
        if (TSModul* module = CurrentModule())
            module->StructureTitle();
    }, hasInstrument);
}

void TQuorvel::BindWindowCommands()
{
    mView.AddCommand(kCmdHints, [this] { ToggleHints(); });
    mView.AddCommand(kCmdToolBox, [this] { ToggleToolbox(); });
    mView.AddCommand(kCmdPlayerBox, [this] { TogglePlayerbox(); });
    mView.AddCommand(kCmdRecorderBox, [this] { ToggleRecorderbox(); });
    // Disabled while the top module has a structure window, as there is nothing left to open.
    mView.AddCommand(kCmdShowTopStructure, [this] { ShowTopStructure(); },
                     [this] { return int(Ensemble().GetTopModule()->GetStructWnd() == nullptr); });
    mView.AddCommand(kCmdCloseAllPanels, [this] { CloseAllPanels(); });
    mView.AddCommand(kCmdCloseAllStructures, [this] { CloseAllStructures(); });
    mView.AddCommand(kCmdAllPanelsToFront, [this] { AllPanelsToFront(); });
    mView.AddCommand(kCmdAboutItem, [this] { OnAbout(); });
    mView.AddCommand(kCmdResetToolWindows, [this] { ResetToolWindows(); });
}

// ---------------------------------------------------------------- menu state

void TQuorvel::CheckMenuItem(int id, bool on)
{
    // Without a menu the call does nothing, so handlers can report their state without testing for
    // one. A check mark sent then is not remembered and must be set again later.
    if (mpMenu)
        mpMenu->CheckItem(id, on ? 1 : 0, 1);
}

void TQuorvel::SetMenuItemText(int id, const TStr& text)
{
    if (mpMenu)
        mpMenu->SetItemText(id, text, 1);
}

// Answers from the menu's own check mark, and 0 without a menu.
int TQuorvel::IsMenuItemChecked(int id) { return mpMenu ? mpMenu->IsItemChecked(id, 1) : 0; }

void TQuorvel::RefreshToolBox()
{
    if (ICtrlBox* box = GetCtrlBox())
        box->RefreshAll();
}

void TQuorvel::OnPortRateChanged(TShared& changed)
{
    // Renews the six texts; item 1161, for example, gets the ensemble's rate text for factor 0.75
    // followed by " Hz". The checks are then renewed through the handler for a changed factor.
    for (size_t i = 0; i < std::size(kRateFactors); ++i)
        SetMenuItemText(kCmdFirstRateFactor + int(i), Ensemble().SampleRateText(kRateFactors[i]) + MakeStr(" Hz"));
    OnRateFactorChanged(changed);
}

void TQuorvel::OnRateFactorChanged(TShared&)
{
    const float factor = Ensemble().RateFactor().Get();
    for (size_t i = 0; i < std::size(kRateFactors); ++i)
        CheckMenuItem(kCmdFirstRateFactor + int(i), kRateFactors[i] == factor);
}

void TQuorvel::SetControlRateCheck(int hz)
{
    // Goes through the whole table so that the item of the previous rate loses its check; no
    // record of that rate is needed.
    for (size_t i = 0; i < std::size(kControlRates); ++i)
        CheckMenuItem(kCmdFirstControlRate + int(i), kControlRates[i] == hz);
}

void TQuorvel::UpdateSyncCheck()
{
    IAudioPort* port = Ensemble().GetAudioDriver();
    CheckMenuItem(kCmdExternalSync, port && port->Transport().IsExternalSync());
    // Sent even when the sync flag did not change, so a call to this method alone is enough to
    // bring the tempo modules up to date.
    if (port)
        port->Transport().UpdateTempoModules();
}

void TQuorvel::UpdateInstrumentChecks()
{
    TSModul* module = CurrentModule();
    // Without a current instrument the three items keep the checks they had.
    if (!module)
        return;
    CheckMenuItem(kCmdCompare, false);
    CheckMenuItem(kCmdSolo, module->IsSolo());
    CheckMenuItem(kCmdMute, module->IsMuted());
}

void TQuorvel::UpdateLearnAndLockChecks()
{
    // Both states belong to the ensemble, so this has to run again when another ensemble has taken
    // its place.
    CheckMenuItem(kCmdMidiLearn, Ensemble().IsMidiLearn());
    CheckMenuItem(kCmdPanelLock, Ensemble().IsPanelLocked());
}

// ---------------------------------------------------------------- file and edit

void TQuorvel::ImportMidiFile()
{
    EPtr<IFileName> name(NewFileName());
    // Starts from a copy of the ensemble's file name with the type changed to MIDI. The copy keeps
    // the dialog's choice out of mpFileName, which names the open ensemble.
    name->CopyFrom(*mpFileName);
    name->SetType(kFileMidi);
    if (name->AskOpen(MakeStr("Import MIDI File"), nullptr, kFileMidi))
        PlayMidiFile(*name);
}

namespace {

// Snapshot files sit with the instruments they belong to.
EPtr<IFileName> NewSnapshotFileName(TFolderSettings& folders)
{
    EPtr<IFileName> name(NewFileName());
    // Gives only the folder; loading leaves the name to the dialog, while saving suggests one.
    name->SetFolder(folders.Get(TFolder::InstrumentWork).GetFolder());
    return name;
}

} // namespace

void TQuorvel::LoadSnapshots()
{
    if (!mpCurrentInstrument)
        return;
    EPtr<IFileName> name = NewSnapshotFileName(mFolders);
    if (!name->AskOpen(MakeStr("Load Snapshots"), nullptr, kFileSnapshot))
        return;
    // The tool box is refreshed only when the load reports success; a cancelled dialog has
    // returned before this.
    if (LoadSnapshotFile(Ensemble(), *mpCurrentInstrument, *name))
        RefreshToolBox();
}

void TQuorvel::SaveSnapshots()
{
    // A module is found only through mpCurrentInstrument, so once this test is passed the
    // instrument can be dereferenced below.
    TSModul* module = CurrentModule();
    if (!module)
        return;
    EPtr<IFileName> name = NewSnapshotFileName(mFolders);
    name->SetName(module->mName);
    name->SetType(kFileSnapshot);
    if (!name->AskSaveAs(MakeStr("Save Snapshots"), nullptr, kFileSnapshot))
        return;
    // Set again after the dialog, which may have left a name of another type, so the file is
    // written as a snapshot file.
    name->SetType(kFileSnapshot);
    try {
        WriteSnapshotFile(Ensemble(), *mpCurrentInstrument, *name);
    } catch (...) {
        // Has to be called inside the catch block, where the exception is still current and its
        // reason can be read. The error ends here and does not reach the menu.
        ShowWriteError(*name);
    }
}

// A step replaces the module tree as a loaded file does, and shows its tree
// at the next tick (ShowSwappedTop): the windows open before it open again
// where their modules came back, and its instrument is the tool box's.
template <typename F> void TQuorvel::RestoreStep(F restore)
{
    TEnsemble& ens = Ensemble();
    // A step within a tick of a load or the last step shows that one first.
    ens.FinishSwap();
    // Must come before the step, while the tree that owns these windows is still the open one.
    std::vector<TOpenWindow> open = ens.GetTopModule()->TakeOpenWindows();
    // Kept only to compare addresses: when the top module is still this one afterwards, no tree
    // came in. It is not dereferenced, as the step may have replaced it.
    const TSModul* const before = ens.GetTopModule();
    // Cleared before the step so that no pointer into the old tree stays behind when it is
    // replaced. The local copy is used only when the old tree turns out to have stayed.
    TInstr* const current = std::exchange(mpCurrentInstrument, nullptr);
    // Moved, not copied: nothing to allocate.
    mLoaded = {true, false, TStr(), true, std::move(open)};
    try {
        restore();
    } catch (...) {
        // A step can throw before or after the new tree came in. If the old one is still there,
        // its instrument is made current again; otherwise what mLoaded holds stays pending for the
        // next tick. The exception goes on to the caller in both cases.
        if (ens.GetTopModule() == before)
            KeepShowing(current);
        throw;
    }
    // Covers a step that returned normally but changed no tree, for which nothing may stay
    // pending.
    if (ens.GetTopModule() == before)
        KeepShowing(current);
}

void TQuorvel::Undo()
{
    // The first Undo() is the ensemble's history and the second runs the step; RestoreStep does
    // the work around it.
    RestoreStep([this] { Ensemble().Undo().Undo(); });
}

void TQuorvel::Redo()
{
    RestoreStep([this] { Ensemble().Undo().Redo(); });
}

void TQuorvel::SaveCurrentInstrument()
{
    TSModul* module = CurrentModule();
    // With no instrument, or with the top module current, the command saves the whole ensemble
    // under a new name instead.
    if (!module || module == Ensemble().GetTopModule()) {
        SaveEnsembleAs();
        return;
    }
    EPtr<IFileName> name(NewFileName());
    name->SetFolder(mFolders.Get(TFolder::InstrumentWork).GetFolder());
    name->SetType(kFileInstrument);
    // Comes after the folder and type are set, because SuggestedFileName is given the name object
    // in that state.
    name->SetName(SuggestedFileName(*module, *name));
    if (!name->AskSaveAs(MakeStr("Save Instrument As"), nullptr, kFileInstrument))
        return;
    // The type is fixed once more in case the dialog changed it, as for snapshot files.
    name->SetType(kFileInstrument);
    try {
        WriteModuleFile(*module, *name);
    } catch (...) {
        ShowWriteError(*name);
    }
}

// ---------------------------------------------------------------- MIDI

void TQuorvel::PlayMidiFile(IFileName& name)
{
    IMFPlayer* player = Ensemble().GetMidiFilePlayer();
    if (!player)
        return;
    // Cleared before the load, so that if the load throws, the player commands are disabled and do
    // not act on a file that never came in.
    mMidiFileLoaded = false;
    Ensemble().PlayMidiFile(name);
    // The player decides whether the load worked. A loaded file counts as playing at once; after a
    // failed load both flags are false and the item is unchecked.
    mMidiFileLoaded = player->IsLoaded();
    mMidiFilePlaying = mMidiFileLoaded;
    RefreshToolBox();
    CheckMenuItem(kCmdPlayMidiFile, mMidiFilePlaying);
}

void TQuorvel::UnloadMidiFile()
{
    // Only the unloading depends on the player; the flags and the check are cleared even without
    // one.
    if (IMFPlayer* player = Ensemble().GetMidiFilePlayer())
        player->Unload();
    mMidiFileLoaded = false;
    mMidiFilePlaying = false;
    CheckMenuItem(kCmdPlayMidiFile, false);
}

void TQuorvel::FlipMidiFilePlaying()
{
    IMFPlayer* player = Ensemble().GetMidiFilePlayer();
    if (!player)
        return;
    // The flag decides the direction. Stopping halts only the player and leaves the transport as
    // it is.
    if (mMidiFilePlaying) {
        player->Stop();
        mMidiFilePlaying = false;
    } else {
        if (IAudioPort* port = Ensemble().GetAudioDriver()) {
            // Starting takes the transport back to 0 before the player is switched on, so the file
            // begins with the song position. The stop comes first because the transport may be
            // running already. Without a port only the player is switched on.
            const TTransportTogether together(port->Transport());
            port->Transport().TransportStop();
            port->Transport().SetSongPosition(0);
            port->Transport().TransportStart();
        }
        player->SetPlaying(true);
        mMidiFilePlaying = true;
    }
    CheckMenuItem(kCmdPlayMidiFile, mMidiFilePlaying);
    RefreshToolBox();
}

void TQuorvel::ToggleMidiLearn()
{
    Ensemble().SetMidiLearn(!Ensemble().IsMidiLearn());
    // Asks the ensemble again instead of reusing the wanted value, so the check shows what it
    // actually holds.
    CheckMenuItem(kCmdMidiLearn, Ensemble().IsMidiLearn());
    if (ICtrlBox* box = GetCtrlBox())
        box->RefreshLearn();
}

void TQuorvel::ToggleOsc()
{
    TOSCDispatcher* osc = OSCDispatcher();
    if (!osc)
        return;
    if (osc->IsEnabled()) {
        osc->Disable();
    } else {
        try {
            // A port that cannot be opened throws. The error is reported and the method carries
            // on, so the menu text and the stored switch are still brought in line.
            osc->Enable();
        } catch (const TUDPError& error) {
            error.Report();
        }
    }
    ShowOscSwitch(*osc);
    // Stores the state reached, not the one asked for: if Enable failed and OSC is off, 0 is
    // written and the next start does not try again.
    RegistryWriteInt(MakeStr(kOscOnSetting), osc->IsEnabled() ? 1 : 0);
}

void TQuorvel::RestoreOscSwitch()
{
    TOSCDispatcher* osc = OSCDispatcher();
    // A missing setting reads as 0, so OSC stays off until the user has switched it on once.
    if (!osc || RegistryReadInt(MakeStr(kOscOnSetting), 0) == 0)
        return;
    // At start a port that cannot be opened now is said in one line; the
    // stored switch stays on for the next run.
    try {
        osc->Enable();
    } catch (const TUDPError& error) {
        ShowNotice(error.ReportText());
    }
    ShowOscSwitch(*osc);
}

void TQuorvel::ShowOscSwitch(TOSCDispatcher& osc)
{
    SetMenuItemText(kCmdEnableOsc, MakeStr(osc.IsEnabled() ? "&Disable OSC" : "&Enable OSC"));
}

// ---------------------------------------------------------------- system

void TQuorvel::SetRateFactor(float factor) { Ensemble().SetRateFactor(factor, kUndoRateFactor, nullptr); }

void TQuorvel::SetControlRate(int hz)
{
    Ensemble().SetControlRate(hz);
    // The check is set here straight from the wanted rate; a rate outside the table would clear
    // all nine items.
    SetControlRateCheck(hz);
}

void TQuorvel::ToggleAudio()
{
    // The tool box does the switching, so without one the audio state does not change. The status
    // line is renewed in either case.
    if (mpCtrlBox)
        mpCtrlBox->ToggleAudio();
    UpdateStatusLine();
}

void TQuorvel::ToggleHints()
{
    if (mpCtrlBox)
        mpCtrlBox->ToggleHints();
}

void TQuorvel::ToggleCpuMeasurement()
{
    IAudioInOut* driver = GetCurrentAudioInOut();
    if (!driver)
        return;
    TEngineRunner& runner = driver->Runner();
    // The new state is the opposite of the runner's own, so no second flag has to be kept in step
    // with it.
    const bool on = !runner.IsModuleCpuMeasuring();
    runner.SetModuleCpuMeasuring(on);
    // Figures are reset only when measuring ends; switching it on leaves the runner's figures
    // alone.
    if (!on) {
        runner.ResetCpuMeasurement();
        // The module title bars show names again, not the last figures.
        if (TSModul* top = Ensemble().GetTopModule())
            top->ComputeCpuLoad(false);
    }
    CheckMenuItem(kCmdCpuUsage, on);
    UpdateStatusLine();
}

void TQuorvel::SelectAudioPort(int kind)
{
    // A hosted ensemble plays through its owner's port, which the owner holds on to.
    if (kind == CurrentPortKind() || !mpOwnEnsemble)
        return;
    // kAudioNone is not passed on as it is but replaced by the constant for the driver without
    // audio, so that the choice is not left to the stored settings.
    Ensemble().SelectAudioPort(kind == kAudioNone ? kAudioChoiceNoAudio : kind);
    CheckAudioPortItem();
    UpdateStatusLine();
}

void TQuorvel::CheckAudioPortItem()
{
    // Reads the kind back from the driver, so when the wanted port did not come up the check
    // stands at the one that plays. With no matching row, no item is checked.
    const int now = CurrentPortKind();
    for (const TAudioDriverRow& row : AudioDrivers())
        CheckMenuItem(row.menuCommand, row.kind == now);
}

// ---------------------------------------------------------------- instrument

TSModul* TQuorvel::CurrentModule() const { return mpCurrentInstrument ? mpCurrentInstrument->GetModule() : nullptr; }

void TQuorvel::ToggleSolo()
{
    if (TSModul* module = CurrentModule()) {
        // The qualifier is needed: inside the class the member of the same name hides the free
        // function that takes a module.
        qv::ToggleSolo(*module);
        CheckMenuItem(kCmdSolo, module->IsSolo());
    }
}

void TQuorvel::ToggleMute()
{
    if (TSModul* module = CurrentModule()) {
        qv::ToggleMute(*module);
        CheckMenuItem(kCmdMute, module->IsMuted());
    }
}

void TQuorvel::TogglePanelLock()
{
    const bool lock = !Ensemble().IsPanelLocked();
    // Reported before the lock is changed, with a kind that tells the direction: locking reports
    // 10 and unlocking 11.
    Ensemble().EditDone(lock ? kUndoPanelLock : kUndoPanelUnlock);
    Ensemble().SetPanelLocked(lock);
    CheckMenuItem(kCmdPanelLock, lock);
    // RefreshLearn serves the lock as well as MIDI learn, so the tool box needs no full refresh
    // here.
    if (ICtrlBox* box = GetCtrlBox())
        box->RefreshLearn();
}

void TQuorvel::ToggleCompare()
{
    if (!mpCurrentInstrument)
        return;
    // Only the mode is flipped here. The Compare item's check is not set, as the model has
    // SetCompareCheck for that.
    mpCurrentInstrument->SetCompareMode(!mpCurrentInstrument->IsCompareMode());
    RefreshToolBox();
}

// ---------------------------------------------------------------- windows

namespace {

// The Show and Hide item texts of a box.
struct TBoxItem {
    int id;
    // Shown while the box is visible, since the text names what the command will do next.
    const char* hide;
    const char* show;
};
// The order is id, hide, show. Both texts have the same type, so swapping them would compile and
// turn the menu's meaning round.
constexpr TBoxItem kToolBoxItem = {kCmdToolBox, "Hide Toolbox", "Show Toolbox"};
constexpr TBoxItem kPlayerBoxItem = {kCmdPlayerBox, "Hide Playerbox", "Show Playerbox"};
constexpr TBoxItem kRecorderBoxItem = {kCmdRecorderBox, "Hide Recorderbox", "Show Recorderbox"};

// The item says what it does to the box now.
void ShowBoxItem(TQuorvel& app, TToolWnd* box, const TBoxItem& item)
{
    // A box that does not exist leaves its item's text as it was.
    if (box)
        app.SetMenuItemText(item.id, MakeStr(box->IsVisible() ? item.hide : item.show));
}

void ToggleBox(TQuorvel& app, TToolWnd* box, const TBoxItem& item)
{
    if (!box)
        return;
    // Has to come before the text is set, because ShowBoxItem reads the visibility the box has by
    // then.
    box->ToggleVisible();
    ShowBoxItem(app, box, item);
}

} // namespace

void TQuorvel::ToggleToolbox() { ToggleBox(*this, mpCtrlBox.get(), kToolBoxItem); }

void TQuorvel::TogglePlayerbox() { ToggleBox(*this, mpPlayerBox.get(), kPlayerBoxItem); }

void TQuorvel::ToggleRecorderbox() { ToggleBox(*this, mpRecorderBox.get(), kRecorderBoxItem); }

void TQuorvel::UpdateBoxMenus()
{
    // Sets the texts without changing the boxes, for when their visibility was changed by
    // something other than these commands.
    ShowBoxItem(*this, mpCtrlBox.get(), kToolBoxItem);
    ShowBoxItem(*this, mpRecorderBox.get(), kRecorderBoxItem);
    ShowBoxItem(*this, mpPlayerBox.get(), kPlayerBoxItem);
}

// This and the three methods below act on the tree from its top module, so they need an ensemble
// that has one.
void TQuorvel::ShowTopStructure() { Ensemble().GetTopModule()->StructureTitle(); }

void TQuorvel::AllPanelsToFront() { Ensemble().GetTopModule()->ShowPanels(); }

void TQuorvel::CloseAllPanels() { Ensemble().GetTopModule()->ClosePanelWindows(); }

void TQuorvel::CloseAllStructures() { Ensemble().GetTopModule()->CloseStructureWindows(); }

} // namespace qv
