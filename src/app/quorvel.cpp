/*
 * Owns the ensemble, the main frame, its menus and the name of the open file, and turns the menu
 * commands into loads and saves. Opening runs through OpenFile into LoadEnsemble, saving through
 * SaveEnsemble or SaveEnsembleAs into WriteEnsemble. NewEnsemble, OpenFile and the close guard ask
 * MayDiscardEnsemble before the open ensemble is given up. Audio processing is stopped around work
 * on the model and its files; the stops nest, so a path that takes one must see that it is given
 * back. The remaining methods carry window layouts, rate items, screen size and colours between
 * the frame, the menu and the model.
 */
#include "app/quorvel.h"

#include "app/colours.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/settings.h"
#include "base/stringtable.h"
#include "base/tempfolder.h"
#include "base/wndproperty.h"
#include "devices/audioinout.h"
#include "frame/menu.h"
#include "frame/shell.h"
#include "model/audioport.h"
#include "model/catalogue.h"
#include "model/ensemble.h"
#include "model/ensfile.h"
#include "model/mfplayer.h"
#include "model/smodul.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace qv {

namespace {

constexpr int kCmdNewEnsemble = 1000;
constexpr int kCmdOpen = 1001;
constexpr int kCmdSave = 1002;
constexpr int kCmdSaveAs = 1003;
constexpr int kRecentCommands = 10; // 1021..1030; only the first eight have items
constexpr int kCmdFirstRateFactor = 1160;
// The position decides the menu command: factor 1.5 is at index 3 and belongs to command 1163. All
// six values are exact in binary, so OnRateFactorChanged can compare them with ==.
constexpr float kRateFactors[] = {0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f};
constexpr int kReadErrorId = 20051;
constexpr int kWriteErrorId = 20074;
constexpr int kDefaultSampleRate = 33075;
constexpr int kAudioInNumber = 113;
constexpr int kAudioOutNumber = 114;
constexpr int kAudioInPlacement = 4;
constexpr int kAudioOutPlacement = 3;

// The text of the failure being handled. Call inside a catch block.
TStr CaughtErrorText()
{
    try {
        // Throws the current exception again to sort it by type. An abort brings its own text; for
        // everything else the text comes from the last error id. Outside a catch block this line
        // would end the program.
        throw;
    } catch (const TAbortError& abort) {
        return abort.Message().Text();
    } catch (...) {
        return MakeStr(FindResString(LastErrorId()));
    }
}

// Processing stops nest: every stop is matched by a start.
void StopAudio(TEnsemble& ens)
{
    if (IAudioPort* port = ens.GetAudioDriver())
        port->StopProcessing();
}

void StartAudio(TEnsemble& ens)
{
    if (IAudioPort* port = ens.GetAudioDriver())
        port->StartProcessing();
}

void MarkUnchanged(TEnsemble& ens) { static_cast<IUndoHost&>(ens).SetUnchanged(true); }

void ShowFileError(int id, IFileName& name, const TStr& reason)
{
    TMessage message(MakeStr(FindResString(id)));
    message.SetArg(1, name.GetPath());
    TStr text = message.Text();
    // The reason goes on a line of its own below the message; an empty one adds no blank line.
    if (!reason.IsEmpty())
        text.Append(MakeStr("\n") + reason);
    ShowMessageBox(text, MakeStr(kProgramTitle), kBoxOk);
}

} // namespace

TQuorvel::TQuorvel(IScheduler& scheduler, IScreenMetrics& screen)
    : mScreen(screen), mpFileName(NewFileName())
{
    mpFileName->SetPath(MakeStr("Untitled"));
    mpFileName->SetType(kFileEnsemble);
    mpEnsemble = std::make_unique<TEnsemble>(this, scheduler);
    mpFrame = std::make_unique<DMDIFrame>(*this, screen);
    // mpMenu covers the whole menu bar and mpFileMenu the popup of its first entry, so the File
    // menu has to stay first in the bar.
    mpMenu.Reset(new DMenu(mpFrame->menuBar()));
    // The recent files go into the File popup, before its Exit.
    mpFileMenu.Reset(new DMenu(mpFrame->menuBar()->actions().value(0)->menu()));
    mRecent.SetMenu(mpFileMenu.Get());
    BindCommands();
    // The menus must exist by now, because both handlers change items through mpMenu.
    Subscribe(mpEnsemble->RateFactor(), &TQuorvel::OnRateFactorChanged, TStr(), false);
    Subscribe(mpEnsemble->PortSampleRate(), &TQuorvel::OnPortRateChanged, TStr(), true);
}

TQuorvel::~TQuorvel()
{
    // Ends the subscriptions first, while the ensemble's values still exist and before the menu
    // that the handlers use is gone.
    Unsubscribe(mpEnsemble->RateFactor());
    Unsubscribe(mpEnsemble->PortSampleRate());
    // The frame's windows show modules of the ensemble: they go first.
    mRecent.SetMenu(nullptr);
    // The recent files have let go of this menu above. Both menu objects wrap parts of the frame's
    // menu bar and so go before the frame.
    mpFileMenu.Reset();
    mpMenu.Reset();
    mpFrame.reset();
    mpEnsemble.reset();
}

void TQuorvel::BindCommands()
{
    mView.AddCommand(kCmdNewEnsemble, [this] { NewEnsemble(); });
    mView.AddCommand(kCmdOpen, [this] { AskAndOpen(); });
    mView.AddCommand(kCmdSave, [this] { SaveEnsemble(); });
    mView.AddCommand(kCmdSaveAs, [this] { SaveEnsembleAs(); });
    // Each command keeps its own index by value: the third one, 1023, opens the recent file with
    // index 2.
    for (int i = 0; i < kRecentCommands; ++i)
        mView.AddCommand(kCmdFirstRecentFile + i, [this, i] { OpenRecentFile(i); });
}

void TQuorvel::Start(const TStr& commandLineFile)
{
    TEnsemble& ens = Ensemble();
    ens.OpenAudioPort();
    // The start ensemble loads with the engine stopped.
    StopAudio(ens);
    // A restored session comes before the file from the command line, which is then not opened.
    bool opened = RestoreLastSession();
    if (!opened && !commandLineFile.IsEmpty()) {
        EPtr<IFileName> name(NewFileName());
        name->SetPath(commandLineFile);
        if (name->Exists()) {
            // An instrument or macro is inserted into an ensemble and does not replace one, so
            // there has to be a top module to take it.
            if (name->GetType() == kFileInstrument || name->GetType() == kFileMacro)
                NewEnsemble();
            opened = OpenFile(*name);
        }
    }
    // Reached with nothing loaded. A new ensemble is made only if the present one is unchanged and
    // empty, so nothing inserted meanwhile is lost.
    if (!opened && !IsEnsembleChanged() && ens.GetTopModule()->mNumChildren == 0)
        NewEnsemble();
    // Gives back the stop taken above. Stops and starts in pairs within the calls between do not
    // set the engine running early.
    StartAudio(ens);
}

// ---------------------------------------------------------------- new and open

bool TQuorvel::RestoreLastSession()
{
    TUndoHistory& undo = Ensemble().Undo();
    if (!undo.HasLastSessionFile())
        return false;
    // The restored ensemble keeps the name it was open under.
    TStr lastName = RegistryReadStrId(kSettingLastEnsPath, MakeStr("Untitled.ens"));
    if (!undo.OfferRestoreLastSession())
        return false;
    // AfterEnsembleChanged writes this name back to the setting it was read from. The ensemble is
    // not marked unchanged here, unlike after a load from a file.
    mpFileName->SetPath(lastName);
    AfterEnsembleChanged();
    return true;
}

bool TQuorvel::FindTemplate(IFileName& name)
{
    name.SetFolder(ProgramFolder()->GetFolder());
    name.SetName(MakeStr("New"));
    name.SetType(kFileEnsemble);
    return name.Exists() != 0;
}

// The template file is tried first. If it is missing, or LoadEnsemble has reported that it cannot
// be read, the ensemble is built in code.
void TQuorvel::NewEnsemble()
{
    if (!MayDiscardEnsemble())
        return;
    EPtr<IFileName> templateName(NewFileName());
    if (FindTemplate(*templateName) && LoadEnsemble(*templateName)) {
        // The template's own name must not stay, or the next save would overwrite the template.
        mpFileName->SetPath(MakeStr("Untitled"));
        mpFileName->SetType(kFileEnsemble);
        AfterEnsembleChanged();
        return;
    }
    CreateDefaultEnsemble();
}

void TQuorvel::CreateDefaultEnsemble()
{
    TEnsemble& ens = Ensemble();
    IAudioPort* port = ens.GetAudioDriver();
    // Points into the ensemble that Clear empties, so it is dropped first; the new top's
    // instrument takes its place below.
    mpCurrentInstrument = nullptr;
    ens.Clear(); // stops processing once
    auto* top = NewObject<TSModul>(&ens, nullptr);
    top->SetCategory(kCategoryInstrument);
    top->mpInstr = ens.NewInstr(top);
    if (TInstr* instr = top->mpInstr ? top->mpInstr->EngineInstr() : nullptr) {
        instr->SetReceiveChannel(1);
        instr->SetSendChannel(1);
        mpCurrentInstrument = instr;
    }
    ens.ReplaceTop(top);
    ens.SetStoredSampleRate(kDefaultSampleRate);
    ens.ApplyStoredSampleRate();
    // The audio input module is inserted only when there are channels for it, the output module in
    // any case.
    if (MaxAudioChannelCount() > 0)
        top->InsertModule(kCategoryModule, kAudioInNumber, kAudioInPlacement, false);
    top->InsertModule(kCategoryModule, kAudioOutNumber, kAudioOutPlacement, false);
    // Comes after both modules are in place, so that the port's lists include them.
    if (port)
        port->RebuildLists(top);
    ens.EmptyDeferredLists();
    // Building the ensemble is not an edit by the user: the history is emptied and the ensemble
    // marked unchanged, so closing it at once asks nothing.
    ens.Undo().ResetUndoHistory();
    MarkUnchanged(ens);
    // Matches the one stop made by Clear.
    StartAudio(ens);
    mpFileName->SetPath(MakeStr("Untitled"));
    mpFileName->SetType(kFileEnsemble);
    AfterEnsembleChanged();
}

void TQuorvel::AskAndOpen()
{
    EPtr<IFileName> name(NewFileName());
    name->SetFolder(RegistryReadStrId(kSettingEnsWorkDir, LibraryEnsemblesFolder()->GetFolder()));
    if (name->AskOpen(MakeStr("Open"), nullptr, kFilterStructureFiles))
        OpenFile(*name);
}

bool TQuorvel::OpenFile(IFileName& name)
{
    int type = name.GetType();
    if (type == kFileNone)
        return false;
    // These are added to the open ensemble, so there is no question about discarding it, and the
    // file name and the recent files stay as they are.
    if (type == kFileInstrument || type == kFileMacro) {
        InsertIntoTop(name);
        return true;
    }
    // The question comes first, and the name and the recent files change only after a successful
    // load. After a refusal or a failed read the old ensemble keeps its name.
    if (!MayDiscardEnsemble() || !LoadEnsemble(name))
        return false;
    mpFileName->CopyFrom(name);
    mRecent.AddFile(name);
    AfterEnsembleChanged();
    if (type != kFileEnsemble)
        return true;
    // Looks for a MIDI file of the same name beside the ensemble and plays it. Without one, the
    // player lets go of what the previous ensemble left in it.
    EPtr<IFileName> midi(NewFileName());
    midi->CopyFrom(name);
    midi->SetType(kFileMidi);
    if (midi->Exists())
        Ensemble().PlayMidiFile(*midi);
    else if (IMFPlayer* player = Ensemble().GetMidiFilePlayer())
        player->Unload();
    return true;
}

void TQuorvel::OpenRecentFile(int index)
{
    IFileName* entry = mRecent.GetFile(index);
    if (!entry)
        return;
    // A copy, because opening or removing the file changes the recent list while the name is still
    // needed.
    EPtr<IFileName> name(NewFileName());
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

bool TQuorvel::LoadEnsemble(IFileName& name)
{
    TEnsemble& ens = Ensemble();
    StopAudio(ens);
    TEnsembleRecord record;
    TSModul* top = nullptr;
    try {
        // Reads the new ensemble beside the open one, so a failure half way leaves nothing to
        // undo. Only the stop has to be given back.
        top = ReadEnsembleAside(ens, name, record);
    } catch (...) {
        // The open ensemble stays as it was and plays on.
        ShowFileError(kReadErrorId, name, CaughtErrorText());
        StartAudio(ens);
        return false;
    }
    // The instrument belongs to the ensemble about to be replaced. The stop from above is still in
    // force here. The file name is left to the callers, since NewEnsemble and OpenFile set
    // different ones.
    mpCurrentInstrument = nullptr;
    ReplaceEnsemble(ens, top, record, name);
    MarkUnchanged(ens);
    if (top->mpInstr)
        mpCurrentInstrument = top->mpInstr->EngineInstr();
    return true;
}

void TQuorvel::InsertIntoTop(IFileName& name)
{
    TEnsemble& ens = Ensemble();
    StopAudio(ens);
    ens.GetTopModule()->InsertModuleFromFile(name, 1, true);
    StartAudio(ens);
}

void TQuorvel::AfterEnsembleChanged()
{
    UpdateTitle();
    // RestoreLastSession reads this path at the next start to name the restored ensemble.
    RegistryWriteStrId(kSettingLastEnsPath, mpFileName->GetPath());
}

void TQuorvel::UpdateTitle()
{
    mpFrame->setWindowTitle(QString::fromUtf8(
        (MakeStr(kProgramTitle) + MakeStr(" - ") + mpFileName->GetName(1)).CStr()));
}

// ---------------------------------------------------------------- saving

bool TQuorvel::IsEnsembleChanged() { return !Ensemble().IsUnchanged(); }

bool TQuorvel::MayDiscardEnsemble()
{
    if (!IsEnsembleChanged())
        return true;
    TStr text = MakeStr("Save changes to ") + mpFileName->GetName(1) + MakeStr(" ?");
    switch (ShowMessageBox(text, MakeStr(kProgramTitle), kBoxYesNoCancel)) {
    // Passes on the result of the save: if the user cancels the file dialog or the write fails,
    // the ensemble must not be discarded.
    case kAnswerYes: return SaveEnsemble();
    case kAnswerNo: return true;
    default: return false;
    }
}

bool TQuorvel::SaveEnsemble()
{
    // A name without a folder, such as that of a new ensemble, has never been given a place on
    // disk, so the user is asked for one.
    if (mpFileName->GetFolder().IsEmpty())
        return SaveEnsembleAs();
    return WriteEnsemble(*mpFileName);
}

bool TQuorvel::SaveEnsembleAs()
{
    EPtr<IFileName> name(NewFileName());
    name->CopyFrom(*mpFileName);
    if (name->GetFolder().IsEmpty())
        name->SetFolder(RegistryReadStrId(kSettingEnsWorkDir, LibraryEnsemblesFolder()->GetFolder()));
    if (!name->AskSaveAs(MakeStr("Save Ensemble As"), nullptr, kFileEnsemble))
        return false;
    // Sets the ensemble type whatever ending the user has typed.
    name->SetType(kFileEnsemble);
    if (!WriteEnsemble(*name))
        return false;
    // The new name is taken over only after the write has succeeded; until then the ensemble keeps
    // the old one.
    mpFileName->CopyFrom(*name);
    mRecent.AddFile(*name);
    AfterEnsembleChanged();
    return true;
}

bool TQuorvel::WriteEnsemble(IFileName& name)
{
    TEnsemble& ens = Ensemble();
    StopAudio(ens);
    bool written = true;
    try {
        WriteEnsembleFile(ens, name, false);
    } catch (...) {
        ShowFileError(kWriteErrorId, name, CaughtErrorText());
        written = false;
    }
    // Runs after success and failure alike, since the handler above lets no exception through. A
    // failed write leaves the ensemble marked as changed.
    StartAudio(ens);
    if (written)
        MarkUnchanged(ens);
    return written;
}

TStr TQuorvel::OnFatalException()
{
    EPtr<IFileName> crash(NewFileName());
    // The rescue copy goes to the temporary folder with CRASH_ before the name, so the user's own
    // file is not overwritten by a state that may be damaged.
    crash->SetFolder(PrivateTempFolder());
    crash->SetName(MakeStr("CRASH_") + mpFileName->GetName(0));
    crash->SetType(mpFileName->GetType());
    ShowMessageBox(MakeStr("eine exception wurde ausgeloest, ich muss Quorvel terminieren!!!\nIch versuche das aktuelle "
                           "Ensemble unter ")
                       + crash->GetPath() + MakeStr(" zu speichern!"),
                   MakeStr(kProgramTitle), kBoxOk);
    WriteEnsemble(*crash);
    // Reached even if the write failed, as WriteEnsemble reports errors itself. exit only asks the
    // event loop to end, so the path is still returned.
    QCoreApplication::exit(1);
    return crash->GetPath();
}

// ---------------------------------------------------------------- window layouts

void TQuorvel::StoreWindowLayout(int layout, int)
{
    TWindowPlacement placement = mpFrame->CurrentPlacement();
    TWndProperty& record = Ensemble().MainWindowPlacement(layout);
    // The visible flag of this record holds whether the frame is maximized; ApplyMainWindowLayout
    // reads it back with GetMaximized.
    record.SetVisible(placement.showCommand == kShowMaximized ? 1 : 0);
    record.SetMinPosition(placement.minPosition);
    record.SetMaxPosition(placement.maxPosition);
    record.SetPosition({placement.normal.left, placement.normal.top});
    // The rectangle keeps the right and bottom edges, not a width and height. A frame from (100,
    // 50) to (900, 650) is stored as position (100, 50) and rectangle (0, 0, 900, 650).
    record.SetRect({0, 0, placement.normal.right, placement.normal.bottom});
}

void TQuorvel::ApplyMainWindowLayout(int layout)
{
    TWndProperty& live = Ensemble().MainWindowPlacement(0);
    const TWndProperty& chosen = Ensemble().MainWindowPlacement(layout);
    // Record 0 is the live one. Another layout is first copied into it, and the frame is then
    // always placed from record 0.
    if (layout != 0) {
        live.SetPosition(chosen.GetPosition());
        live.SetMinPosition(chosen.GetMinPosition());
        live.SetMaxPosition(chosen.GetMaxPosition());
        live.SetRect(chosen.GetRect());
        live.SetVisible(chosen.GetMaximized());
    }
    TWindowPlacement placement = mpFrame->CurrentPlacement();
    placement.showCommand = live.GetMaximized() == 1 ? kShowMaximized : kShowNormal;
    placement.minPosition = live.GetMinPosition();
    placement.maxPosition = live.GetMaxPosition();
    placement.normal = {live.GetPosition().x, live.GetPosition().y, live.GetRect().right, live.GetRect().bottom};
    mpFrame->ApplyPlacement(placement);
}

// ---------------------------------------------------------------- the menu

TStr TQuorvel::MenuItemText(int id) { return mpMenu->GetItemText(id, 1); }

void TQuorvel::OnPortRateChanged(TShared& changed)
{
    for (size_t i = 0; i < std::size(kRateFactors); ++i)
        mpMenu->SetItemText(kCmdFirstRateFactor + int(i), Ensemble().SampleRateText(kRateFactors[i]) + MakeStr(" Hz"),
                            1);
    // The rate items also need their check mark set, which depends on the factor and not on the
    // port's rate.
    OnRateFactorChanged(changed);
}

void TQuorvel::OnRateFactorChanged(TShared&)
{
    float factor = Ensemble().RateFactor().Get();
    // Every item is set or cleared, so the former mark goes away. A factor that is not in the
    // table leaves no item checked.
    for (size_t i = 0; i < std::size(kRateFactors); ++i)
        mpMenu->CheckItem(kCmdFirstRateFactor + int(i), kRateFactors[i] == factor ? 1 : 0, 1);
}

// ---------------------------------------------------------------- the frame's and the model's questions

TPoint TQuorvel::ScreenSize()
{
    TRect area = mScreen.WorkArea();
    return {area.right - area.left, area.bottom - area.top};
}

uint32_t TQuorvel::BaseColour(int which)
{
    static constexpr TAppearance kBase[] = {TAppearance::Panel, TAppearance::Indicator, TAppearance::GraphLine,
                                           TAppearance::GraphFill};
    // The numbers 0 to 3 follow the order of the table above; any other number gives 0, which is
    // black.
    return which >= 0 && which < 4 ? GetAppearanceColour(kBase[which]) : 0;
}

bool TCloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    // The user is asked only for a close event. ignore() refuses the close, and returning true
    // keeps the event from the window; if the ensemble may go, the event takes its normal way.
    if (event->type() == QEvent::Close && !mApp.MayDiscardEnsemble()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TQuorvel::OnAbout()
{
    ShowMessageBox(MakeStr("Quorvel 3.0\nA modular software synthesizer and sampler."), MakeStr("About Quorvel"), kBoxOk);
}

} // namespace qv
