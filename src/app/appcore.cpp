#include "app/appcore.h"

#include "app/colours.h"
#include "app/devicedlgs.h"
#include "app/libraryfiles.h"
#include "app/playerbox.h"
#include "app/recorderbox.h"
#include "app/startup.h"
#include "app/statusline.h"
#include "app/toolbox.h"
#include "base/filemessages.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/notice.h"
#include "base/settings.h"
#include "base/shortagemessage.h"
#include "base/stringtable.h"
#include "base/tempfolder.h"
#include "base/wndproperty.h"
#include "devices/asio.h"
#include "devices/drivers.h"
#include "devices/ensembleport.h"
#include "frame/dialog.h"
#include "frame/menu.h"
#include "frame/shell.h"
#include "model/catalogue/catalogue.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/files/ensfile.h"
#include "model/modules/smodul.h"
#include "osc/oscdispatcher.h"
#include "pages/aboutdlg.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QFont>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace qv {

namespace {

constexpr int kSplashDialog = 7401;
constexpr int kSplashMs = 3000;
constexpr int kCmdCommandFlag = 1220;
constexpr int kStartControlRate = 400;
constexpr int kReadErrorId = 20051;
constexpr int kUnknownFormatId = 20014;
constexpr int kDefaultSampleRate = 33075;
constexpr int kAudioInPlacement = 4;
constexpr int kAudioOutPlacement = 3;

// Notices show in the main window's status line. One given before the
// window exists (the driver choice at start) waits for it.
DMDIFrame* gNoticeFrame = nullptr;
TStr gPendingNotice;

void ShowNoticeInStatusLine(const TStr& text)
{
    if (!gNoticeFrame) {
        gPendingNotice = gPendingNotice.IsEmpty() ? text : gPendingNotice + MakeStr(" ") + text;
        return;
    }
    gNoticeFrame->statusBar()->showMessage(QString::fromUtf8(text.CStr()));
}

// The kinds Open loads: ensembles (session snapshots are ensembles too),
// and instruments and macros, which go into the open ensemble.
bool OpensAsStructure(int type)
{
    return type == kFileEnsemble || type == kFileInstrument || type == kFileMacro || type == kFileSnapshot;
}

void ShowFileError(int id, IFileName& name, const TStr& reason)
{
    TMessage message(MakeStr(FindResString(id)));
    message.SetArg(1, name.GetPath());
    TStr text = message.Text();
    if (!reason.IsEmpty())
        text.Append(MakeStr("\n") + reason);
    ShowMessageBox(text, MakeStr(kProgramTitle), kBoxOk);
}

// The splash: the program's name and what it is, on a dialog that closes itself.
void RegisterSplash()
{
    RegisterDialogTemplate(kSplashDialog, MakeStr(kProgramTitle), [](QWidget& window) {
        auto* layout = new QVBoxLayout(&window);
        auto* name = new QLabel(QStringLiteral("Quorvel 3.0"), &window);
        QFont big = name->font();
        big.setPointSize(big.pointSize() * 2);
        big.setBold(true);
        name->setFont(big);
        layout->addWidget(name, 0, Qt::AlignCenter);
        layout->addWidget(new QLabel(QStringLiteral("A modular software synthesizer and sampler"), &window), 0,
                          Qt::AlignCenter);
        layout->setContentsMargins(32, 24, 32, 24);
    });
}

} // namespace

// Processing stops nest: every stop is matched by a start.
void TQuorvel::StopAudio()
{
    if (IAudioPort* port = Ensemble().GetAudioDriver())
        port->StopProcessing();
}

void TQuorvel::StartAudio()
{
    if (IAudioPort* port = Ensemble().GetAudioDriver())
        port->StartProcessing();
}

TQuorvel::TQuorvel(IScheduler& scheduler, IScreenMetrics& screen) : TQuorvel(nullptr, scheduler, screen)
{
    ShowSplash();
}

TQuorvel::TQuorvel(TEnsemble& hosted, IScheduler& scheduler, IScreenMetrics& screen)
    : TQuorvel(&hosted, scheduler, screen)
{
    TakeCurrentInstrument(hosted.GetTopModule() && hosted.GetTopModule()->mpInstr
                              ? hosted.GetTopModule()->mpInstr->EngineInstr()
                              : nullptr);
    // The plug-in's ensemble has no file: the program's last ensemble stays as it was stored.
    UpdateInstrumentChecks();
    UpdateLearnAndLockChecks();
    UpdateTitle();
}

TQuorvel::TQuorvel(TEnsemble* hosted, IScheduler& scheduler, IScreenMetrics& screen)
    : mScreen(screen), mpEnsemble(hosted), mpFileName(NewFileName()),
      mNoteKeys([this](int note, int velocity) { Ensemble().PlayNote(note, velocity); })
{
    mpFileName->SetPath(MakeStr("Untitled"));
    mpFileName->SetType(kFileEnsemble);
    SetNoticeDisplay(ShowNoticeInStatusLine);
    if (!mpEnsemble) {
        mpOwnEnsemble = std::make_unique<TEnsemble>(this, scheduler);
        mpEnsemble = mpOwnEnsemble.get();
    }
    mpFrame = std::make_unique<DMDIFrame>(*this, screen);
    gNoticeFrame = mpFrame.get();
    mpStatusLine = std::make_unique<TStatusLine>(*mpFrame->statusBar());
    if (!gPendingNotice.IsEmpty())
        ShowNoticeInStatusLine(std::exchange(gPendingNotice, TStr()));
    mpMenu.Reset(new DMenu(mpFrame->menuBar()));
    // The recent files go into the File popup, before its Exit.
    mpFileMenu.Reset(new DMenu(mpFrame->menuBar()->actions().value(0)->menu()));
    mRecent.SetMenu(mpFileMenu.Get());
    BindCommands();
    mpOsc = NewOSCDispatcher(*mpEnsemble, scheduler);
    InstallDeviceDialogs();
    mpRecordDeck = std::make_unique<TRecordDeck>(*this);
    mpPlayDeck = std::make_unique<TPlayDeck>(*this);
    CreateModPrpWnd();
    CreateToolWindows();
    Subscribe(mpEnsemble->RateFactor(), &TQuorvel::OnRateFactorChanged, TStr(), false);
    Subscribe(mpEnsemble->PortSampleRate(), &TQuorvel::OnPortRateChanged, TStr(), true);
}

TQuorvel::~TQuorvel()
{
    Unsubscribe(mpEnsemble->RateFactor());
    Unsubscribe(mpEnsemble->PortSampleRate());
    // The frame's windows show modules of the ensemble: they go first.
    mpSplash.reset();
    mpPrpWnd.reset();
    mpCtrlBox.reset();
    mpRecorderBox.reset();
    mpPlayerBox.reset();
    // The play deck stops its stream through the driver.
    mpPlayDeck.reset();
    mpRecordDeck.reset();
    // A later application may have made the process's OSC object its own.
    if (OSCDispatcher() == mpOsc)
        DeleteOSCDispatcher();
    mRecent.SetMenu(nullptr);
    mpFileMenu.Reset();
    mpMenu.Reset();
    SetNoticeDisplay(nullptr);
    gNoticeFrame = nullptr;
    if (!mpOwnEnsemble) {
        // The owner keeps the ensemble: its modules keep no window of this application's.
        CloseAllPanels();
        CloseAllStructures();
    }
    mpFrame.reset();
    mpOwnEnsemble.reset();
}

void TQuorvel::CreateModPrpWnd()
{
    auto window = std::make_unique<TModPrpWnd>();
    if (window->Create() == 0)
        mpPrpWnd = std::move(window);
}

ICtrlBox* TQuorvel::GetCtrlBox() { return mpCtrlBox.get(); }

IPlayerBox* TQuorvel::PlayerBox() { return mpPlayerBox.get(); }

IRecorderBox* TQuorvel::RecorderBox() { return mpRecorderBox.get(); }

IDeckCommands* TQuorvel::DeckDriver()
{
    IAudioInOut* driver = AudioDriver();
    return driver ? &driver->Runner() : nullptr;
}

TStr TQuorvel::AudioPath() { return mFolders.Get(TFolder::Audio).GetFolder(); }

IFileName* TQuorvel::AudioWorkFolder() { return &mFolders.Get(TFolder::AudioWork); }

IAudioInOut* TQuorvel::AudioDriver()
{
    auto* port = dynamic_cast<TEnsemblePort*>(Ensemble().GetAudioDriver());
    return port ? port->Driver() : nullptr;
}

void TQuorvel::TakeCurrentInstrument(TInstr* instr)
{
    mpCurrentInstrument = instr;
    if (mpCtrlBox)
        mpCtrlBox->SetInstrument(instr);
}

void TQuorvel::ShowSplash()
{
    RegisterSplash();
    mpSplash = std::make_unique<TDlg>(kSplashDialog);
    if (mpSplash->Create(kSplashMs) != 0)
        return;
    QDialog* window = mpSplash->DialogWindow();
    window->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window->show();
}

void TQuorvel::Start(const TStr& commandLineFile)
{
    TEnsemble& ens = Ensemble();
    ToggleHints();
    CheckAudioPortItem();
    ens.OpenAudioPort();
    // The start ensemble loads with the engine stopped.
    StopAudio();
    WriteLibraryStartingPoints(*ens.GetTopModule());
    ens.SetPanelLocked(true);
    ens.SetMidiLearn(false);
    UpdateLearnAndLockChecks();
    ens.Undo().ResetUndoHistory();
    bool opened = RestoreLastSession();
    if (!opened && !commandLineFile.IsEmpty()) {
        EPtr<IFileName> name(NewFileName());
        name->SetPath(commandLineFile);
        if (name->Exists()) {
            if (name->GetType() == kFileInstrument || name->GetType() == kFileMacro)
                NewEnsemble();
            opened = OpenFile(*name);
        }
    }
    if (!opened && commandLineFile.IsEmpty())
        opened = ReloadLastEnsemble();
    if (!opened && !IsEnsembleChanged() && ens.GetTopModule()->mNumChildren == 0)
        NewEnsemble();
    if (IsFirstStart()) {
        // Nothing of the windows was stored with the ensemble: the frame
        // keeps the placement and the docked windows of the last session,
        // and without a stored dock state every docked window shows.
        SuspendLayoutTracking();
        mpFrame->ApplyPlacement(mpFrame->LoadPlacement());
        if (!mpFrame->LoadDockState()) {
            for (int window = 0; window < TEnsemble::kToolWindows; ++window)
                ens.ToolWindowState(0, window).SetVisible(1);
            ApplyToolWindowLayout(0);
        }
        ResumeLayoutTracking();
        StoreWindowLayout(0, 0);
    }
    UpdateBoxMenus();
    CheckMenuItem(kCmdCommandFlag, mCommandFlag != 0);
    SetControlRate(kStartControlRate);
    StartAudio();
    RestoreOscSwitch();
    UpdateStatusLine();
}

// ---------------------------------------------------------------- new and open

bool TQuorvel::RestoreLastSession()
{
    TUndoHistory& undo = Ensemble().Undo();
    // The snapshot of a run that still lives is no session that ended.
    if (!undo.HasLastSessionFile() || AnotherRunSharesTheSettings())
        return false;
    // The restored ensemble keeps the name it was open under.
    TStr lastName = RegistryReadStrId(kSettingLastEnsPath, MakeStr("Untitled.ens"));
    if (!undo.OfferRestoreLastSession())
        return false;
    mpFileName->SetPath(lastName);
    SelectLayout(0);
    AfterEnsembleChanged();
    return true;
}

bool TQuorvel::ReloadLastEnsemble()
{
    if (!GetReloadLastEnsemble())
        return false;
    EPtr<IFileName> last(NewFileName());
    last->SetPath(RegistryReadStrId(kSettingLastEnsPath, TStr()));
    return last->GetType() == kFileEnsemble && last->Exists() && OpenFile(*last);
}

bool TQuorvel::FindTemplate(IFileName& name)
{
    name.SetFolder(ProgramFolder()->GetFolder());
    name.SetName(MakeStr("New"));
    name.SetType(kFileEnsemble);
    return name.Exists() != 0;
}

void TQuorvel::NewEnsemble()
{
    if (!MayDiscardEnsemble())
        return;
    EPtr<IFileName> templateName(NewFileName());
    EPtr<IFileName> untitled(NewFileName());
    if (!templateName || !untitled)
        return;
    untitled->SetPath(MakeStr("Untitled"));
    untitled->SetType(kFileEnsemble);
    if (FindTemplate(*templateName) && LoadEnsemble(*templateName, std::move(untitled), false))
        return;
    CreateDefaultEnsemble();
}

void TQuorvel::CreateDefaultEnsemble()
{
    TEnsemble& ens = Ensemble();
    IAudioPort* port = ens.GetAudioDriver();
    // Stops processing once; behind a stuck block the open ensemble stays as it was.
    if (!ens.Clear())
        return;
    TakeCurrentInstrument(nullptr);
    // Nothing of a load just before is shown over this ensemble.
    mLoaded.pending = false;
    auto* top = NewObject<TSModul>(&ens, nullptr);
    top->SetCategory(kCategoryInstrument);
    top->mpInstr = ens.NewInstr(top);
    // As in a read ensemble: the top module is a control of its own
    // instrument, shown as the frame of the ensemble panel.
    if (const TModuleDescriptor* d = top->GetDescriptor())
        top->ConformToDescriptor(*d, true);
    top->mFlags |= ModFlag::VisibleInEns;
    if (TInstr* instr = top->mpInstr ? top->mpInstr->EngineInstr() : nullptr) {
        instr->SetReceiveChannel(1);
        instr->SetSendChannel(1);
        TakeCurrentInstrument(instr);
    }
    ens.ReplaceTop(top);
    ens.SetStoredSampleRate(kDefaultSampleRate);
    ens.ApplyStoredSampleRate();
    if (MaxAudioChannelCount() > 0)
        top->InsertModule(types::kAudioIn, kAudioInPlacement, false);
    top->InsertModule(types::kAudioOut, kAudioOutPlacement, false);
    // An insert selects what it made: the user's first drag would move both ports.
    for (int i = 0; i < top->mNumChildren; ++i)
        top->GetChild(i)->Deselect();
    if (port)
        port->RebuildLists(top);
    ens.EmptyDeferredLists();
    ens.Undo().ResetUndoHistory();
    StartAudio();
    mpFileName->SetPath(MakeStr("Untitled"));
    mpFileName->SetType(kFileEnsemble);
    SelectLayout(0);
    top->PanelTitle(false);
    AfterEnsembleChanged();
}

void TQuorvel::AskAndOpen()
{
    EPtr<IFileName> name(NewFileName());
    if (!name)
        return; // the user was told of the shortage
    name->SetFolder(mFolders.Get(TFolder::EnsembleWork).GetFolder());
    if (!name->AskOpen(MakeStr("Open"), nullptr, kFilterStructureFiles))
        return;
    if (OpensAsStructure(name->GetType()))
        OpenFile(*name);
    else
        ShowMessageId(kUnknownFormatId);
}

bool TQuorvel::OpenFile(IFileName& name)
{
    int type = name.GetType();
    if (type == kFileNone)
        return false;
    if (type == kFileInstrument || type == kFileMacro) {
        InsertIntoTop(name);
        return true;
    }
    if (!MayDiscardEnsemble())
        return false;
    EPtr<IFileName> savedAs(NewFileName());
    if (!savedAs)
        return false;
    savedAs->CopyFrom(name);
    return LoadEnsemble(name, std::move(savedAs), true);
}

// The MIDI file of an ensemble's name plays with it; without one, none plays.
void TQuorvel::PlayCompanionMidiFile(IFileName& ensemble)
{
    EPtr<IFileName> midi(NewFileName());
    if (!midi)
        return;
    midi->CopyFrom(ensemble);
    midi->SetType(kFileMidi);
    if (midi->Exists())
        PlayMidiFile(*midi);
    else
        UnloadMidiFile();
}

void TQuorvel::OpenRecentFile(int index)
{
    IFileName* entry = mRecent.GetFile(index);
    if (!entry)
        return;
    EPtr<IFileName> name(NewFileName());
    if (!name)
        return;
    name->CopyFrom(*entry);
    if (!name->Exists()) {
        TMessage message(MakeStr("The file $1 is gone. It is removed from the recent files."));
        message.SetArg(1, name->GetPath());
        ShowMessageOk(message);
        mRecent.RemoveFile(*name);
        return;
    }
    OpenFile(*name);
}

// The ensemble is saved under the file's name from the moment the file's
// tree is in place, however the swap ended; false when it is not in place.
bool TQuorvel::TakeNameWith(const TSModul* top, EPtr<IFileName>& savedAs)
{
    if (Ensemble().GetTopModule() != top)
        return false;
    mpFileName = std::move(savedAs);
    return true;
}

// From the swap on the ensemble is saved under `savedAs`, made beforehand:
// no shortage after the swap can leave the new tree under the old file's
// name, for a save to write over. What only shows the file waits for the
// next tick (ShowSwappedTop), whatever the load ran short of after its swap.
bool TQuorvel::LoadEnsemble(IFileName& file, EPtr<IFileName> savedAs, bool opened)
{
    TEnsemble& ens = Ensemble();
    // A load within a tick of the last one shows that one first.
    ens.FinishSwap();
    TEnsembleRecord record;
    // A refused file leaves the open ensemble as it was, played on meanwhile.
    TSModul* top = ReadEnsembleOrTell(ens, file, record,
                                      [&] { ShowFileError(kReadErrorId, file, CaughtErrorText()); });
    if (!top)
        return false;
    // Until the new top is shown no instrument is current: the tool box, which
    // reads the current one afresh, never reaches the old tree's after it goes.
    TInstr* const current = std::exchange(mpCurrentInstrument, nullptr);
    // Moved, not copied: nothing to allocate.
    mLoaded = {true, opened, std::move(record.windowLayout), false, {}};
    bool replaced = false;
    try {
        replaced = ReplaceEnsemble(ens, top, record, file);
    } catch (...) {
        if (!TakeNameWith(top, savedAs))
            KeepShowing(current);
        throw;
    }
    if (!replaced || !TakeNameWith(top, savedAs)) {
        // Memory did not suffice for its engine lists, or a block stuck past the
        // owner's wait (the user was told): the open ensemble plays on.
        KeepShowing(current);
        return false;
    }
    RunUserEdit([&] { ens.Undo().MarkSaved(); }, TShortageTold::Never);
    return true;
}

// Presses the user made while the load ran come after it, before its tick:
// none may reach a window of the replaced tree.
bool TQuorvel::FinishLoadBeforeInput()
{
    TEnsemble& ens = Ensemble();
    if (!ens.RetiredTopWaits())
        return false;
    RunUserEdit([&] { ens.FinishSwap(); }, TShortageTold::Never);
    return true;
}

void TQuorvel::KeepShowing(TInstr* current)
{
    mpCurrentInstrument = current;
    mLoaded.pending = false;
}

// The file's tree is in: its instrument, its window layout (a file saved
// without one leaves the windows as they stand), the title and, for a file
// the user opened, the recent files and the MIDI file of its name. Each
// stays undone unseen when memory runs short, but the instrument: the tool
// box lets go of the old tree's before it goes.
bool TQuorvel::ShowSwappedTop()
{
    if (!mLoaded.pending)
        return true;
    TSModul* top = Ensemble().GetTopModule();
    TInstr* instr = top->mpInstr ? top->mpInstr->EngineInstr() : nullptr;
    if (!RunUserEdit([&] { TakeCurrentInstrument(instr); }, TShortageTold::Never))
        return false;
    mLoaded.pending = false;
    if (mLoaded.restored)
        RunUserEdit([&] { top->ReopenWindowsOf(mLoaded.windows); }, TShortageTold::Never);
    else
        RunUserEdit(
            [&] {
                ApplyWindowLayoutText(Ensemble(), mLoaded.windowLayout);
                SelectLayout(0);
            },
            TShortageTold::Never);
    if (mLoaded.opened) {
        RunUserEdit([&] { mRecent.AddFile(*mpFileName); }, TShortageTold::Never);
        if (mpFileName->GetType() == kFileEnsemble)
            RunUserEdit([&] { PlayCompanionMidiFile(*mpFileName); }, TShortageTold::Never);
    }
    RunUserEdit([this] { AfterEnsembleChanged(); }, TShortageTold::Never);
    return true;
}

// The engine plays on: the rebuild puts what the file holds in beside it.
void TQuorvel::InsertIntoTop(IFileName& name) { Ensemble().GetTopModule()->InsertModuleFromFile(name, 1, true); }

void TQuorvel::AfterEnsembleChanged()
{
    UpdateInstrumentChecks();
    UpdateLearnAndLockChecks();
    UpdateTitle();
    RegistryWriteStrId(kSettingLastEnsPath, mpFileName->GetPath());
}

void TQuorvel::ShowUnsavedChanges(bool /*changed*/)
{
    // The ensemble is made before the window and goes after it.
    if (mpFrame && mpFileName)
        UpdateTitle();
}

// "Quorvel - song.ens", with a "*" after the name while changes are not saved.
void TQuorvel::UpdateTitle()
{
    TStr title = MakeStr(kProgramTitle) + MakeStr(" - ") + mpFileName->GetName(1);
    if (IsEnsembleChanged())
        title.Append(MakeStr("*"));
    mpFrame->setWindowTitle(QString::fromUtf8(title.CStr()));
}

// ---------------------------------------------------------------- saving

bool TQuorvel::IsEnsembleChanged() { return !Ensemble().IsUnchanged(); }

bool TQuorvel::MayDiscardEnsemble()
{
    if (!IsEnsembleChanged())
        return true;
    TStr text = MakeStr("Save changes to ") + mpFileName->GetName(1) + MakeStr(" ?");
    switch (ShowMessageBox(text, MakeStr(kProgramTitle), kBoxYesNoCancel)) {
    case kAnswerYes: return SaveEnsemble();
    case kAnswerNo: return true;
    default: return false;
    }
}

bool TQuorvel::SaveEnsemble()
{
    if (mpFileName->GetFolder().IsEmpty())
        return SaveEnsembleAs();
    return WriteEnsemble(*mpFileName);
}

bool TQuorvel::SaveEnsembleAs()
{
    EPtr<IFileName> name(NewFileName());
    if (!name)
        return false;
    name->CopyFrom(*mpFileName);
    if (name->GetFolder().IsEmpty())
        name->SetFolder(mFolders.Get(TFolder::EnsembleWork).GetFolder());
    if (!name->AskSaveAs(MakeStr("Save Ensemble As"), nullptr, kFileEnsemble))
        return false;
    name->SetType(kFileEnsemble);
    if (!WriteEnsemble(*name))
        return false;
    mpFileName->CopyFrom(*name);
    mRecent.AddFile(*name);
    AfterEnsembleChanged();
    return true;
}

bool TQuorvel::WriteEnsemble(IFileName& name)
{
    TEnsemble& ens = Ensemble();
    // The file keeps which windows are open, where, and in which order.
    SaveLayout(0, 0);
    // The writer reads what the audio thread writes from a copy it makes
    // between two blocks, so the ensemble plays on while it is saved.
    bool written = true;
    try {
        WriteEnsembleFile(ens, name, false);
    } catch (...) {
        ShowWriteError(name);
        written = false;
    }
    if (written)
        ens.Undo().MarkSaved();
    return written;
}

void TQuorvel::ShowWriteError(IFileName& name) { ShowFileError(kMsgCannotWrite, name, CaughtErrorText()); }

TStr TQuorvel::OnFatalException()
{
    EPtr<IFileName> crash(NewFileName());
    const TStr folder = PrivateTempFolder();
    if (folder.IsEmpty()) {
        ShowMessageBox(MakeStr("An unrecoverable error ends Quorvel. The ensemble cannot be saved: the temporary "
                               "folder could not be made."),
                       MakeStr(kProgramTitle), kBoxOk);
        QCoreApplication::exit(1);
        return TStr();
    }
    crash->SetFolder(folder);
    crash->SetName(MakeStr("CRASH_") + mpFileName->GetName(0));
    crash->SetType(mpFileName->GetType());
    ShowMessageBox(MakeStr("eine exception wurde ausgeloest, ich muss Quorvel terminieren!!!\nIch versuche das aktuelle "
                           "Ensemble unter ")
                       + crash->GetPath() + MakeStr(" zu speichern!"),
                   MakeStr(kProgramTitle), kBoxOk);
    WriteEnsemble(*crash);
    QCoreApplication::exit(1);
    return crash->GetPath();
}

// ---------------------------------------------------------------- the menu

TStr TQuorvel::MenuItemText(int id) { return mpMenu->GetItemText(id, 1); }

void TQuorvel::SetCurrentInstrument(TInstr* instr)
{
    // The previous instrument may be on its way out (it tells the ensemble
    // from its destructor): its module is left alone.
    if (instr != mpCurrentInstrument) {
        TakeCurrentInstrument(instr);
        UpdateInstrumentChecks();
    }
    if (TSModul* module = CurrentModule())
        module->SetHighlighted(true);
}

// ---------------------------------------------------------------- the properties window

void TQuorvel::ShowProperties(TSModul* module, int force)
{
    if (!mpPrpWnd || !module)
        return;
    const bool visible = mpPrpWnd->IsVisible() != 0;
    if (visible && module == mpShownModule)
        return;
    if (!visible && !force)
        return;
    mpShownModule = module;
    mpPrpWnd->SetTitle(module->mName + MakeStr(" - Properties"));
    mpPrpWnd->ShowModule(module);
}

// The module shown goes: the window stays open, empty, so that the work
// area beside it does not move.
void TQuorvel::CloseProperties(TSModul* module)
{
    if (!mpPrpWnd || module != mpShownModule || !mpPrpWnd->IsVisible())
        return;
    mpPrpWnd->ShowModule(nullptr);
    mpPrpWnd->SetTitle(MakeStr("Properties"));
    mpShownModule = nullptr;
}

void TQuorvel::HideProperties()
{
    if (!mpPrpWnd || !mpPrpWnd->IsVisible())
        return;
    mpPrpWnd->Close();
    mpShownModule = nullptr;
}

void TQuorvel::UpdateProperties(TSModul* module)
{
    if (mpPrpWnd && mpPrpWnd->IsVisible() && module == mpShownModule)
        mpPrpWnd->RefreshPages();
}

// ---------------------------------------------------------------- the status line

namespace {

// The driver that plays, in the words of the Audio Port menu.
TStr DriverStatusText(TEnsemble& ensemble)
{
    if (ensemble.IsAudioStopped())
        return MakeStr("Audio stopped");
    IAudioInOut* port = GetCurrentAudioInOut();
    if (auto* jack = dynamic_cast<TASIO*>(port); jack && jack->IsWaitingForServer())
        return MakeStr("Waiting for the JACK server");
    // Module by module the engine gives no valid audio, so it sends silence.
    if (port && port->Runner().IsModuleCpuMeasuring())
        return MakeStr("Measuring CPU usage: output silent");
    const TStr driver = MakeStr(CurrentDriverName());
    return driver == MakeStr("no audio") ? MakeStr("No audio") : MakeStr("Playing on ") + driver;
}

} // namespace

void TQuorvel::UpdateStatusLine()
{
    if (!mpStatusLine)
        return;
    // A hosted ensemble plays through its host's driver.
    mpStatusLine->ShowDriver(mpOwnEnsemble ? DriverStatusText(Ensemble()) : TStr());
    mpStatusLine->ShowUndoOff(!Ensemble().IsUndoEnabled());
    mpStatusLine->ShowRecorderArmed(mpRecorderBox && mpRecorderBox->IsArmed());
}

// ---------------------------------------------------------------- the frame's and the model's questions

TPoint TQuorvel::ScreenSize()
{
    TRect area = mScreen.WorkArea();
    return {area.right - area.left, area.bottom - area.top};
}

void TQuorvel::SetAppearance(TAppearance which, uint32_t colour)
{
    if (SetAppearanceColour(which, colour))
        Ensemble().GetTopModule()->ReopenPanelWindows();
}

uint32_t TQuorvel::BaseColour(int which)
{
    static constexpr TAppearance kBase[] = {TAppearance::Panel, TAppearance::Indicator, TAppearance::GraphLine,
                                           TAppearance::GraphFill};
    return which >= 0 && which < 4 ? GetAppearanceColour(kBase[which]) : 0;
}

bool TCloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && !mApp.MayDiscardEnsemble()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TQuorvel::OnAbout()
{
    TAboutDlg about;
    about.DoModal();
}

} // namespace qv
