#include "model/ensemble/undo.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/notice.h"
#include "base/settings.h"
#include "base/shortagemessage.h"
#include "base/tempfolder.h"
#include "model/files/ensfile.h"

#include <utility>

namespace qv {

namespace {

constexpr int kMsgRestoreLastSession = 20005;
constexpr int kEnsembleFileType = 1;
constexpr int kNoSnapshot = -1;
// The ensemble as it stood after the newest edit; steps count from 1.
constexpr int kStateNumber = 0;

// Made at start-up: telling of a dropped edit needs no memory.
const TStr gEditNotMadeText = MakeStr(
    "The audio engine does not answer, so the edit was not made: its undo step could not be written. Try again "
    "once it plays.");

const char* const kKindNames[] = {
    "Change Sample Rate", "Change Number of Voices", "Change Max Unison Voices", "Change Midi Channel",
    "Change Properties", "Move Window", "Change Snapshot", "Recall Snapshot", "Open Panel", "Close Panel",
    "Lock Panel", "Unlock Panel", "Panel Always on Top", "Insert Module", "Move Module(s)", "Paste Module(s)",
    "Cut Module(s)", "Delete Module(s)", "Mute Module(s)", "Unmute Module(s)", "Set Module(s) Mono",
    "Set Module(s) Poly", "Solo Module", "UnSolo Module", "Create Wire", "Delete Wire", "Insert Control",
    "Move Control(s)", "Paste Control(s)", "Cut Control(s)", "Delete Control(s)", "Change Control(s)",
};

constexpr int kNoStep = -1;

// "&Undo Insert Module\tCtrl+Z": the command, then after a space the name of
// the step it acts on (none for kNoStep), then its key.
TStr MenuText(const char* command, int kind, const char* key)
{
    TStr text = MakeStr(command);
    if (kind != kNoStep) {
        text.Append(MakeStr(" "));
        text.Append(UndoKindName(kind));
    }
    text.Append(MakeStr(key));
    return text;
}

} // namespace

bool IsUndoableKind(int kind)
{
    switch (kind) {
    case 0: case 1: case 2: case 3: case 4: case 6: case 13: case 15: case 16: case 17:
    case 24: case 25: case 26: case 28: case 29: case 30: return true;
    default: return false;
    }
}

TStr UndoKindName(int kind)
{
    constexpr int kNamed = int(sizeof kKindNames / sizeof kKindNames[0]);
    return (kind >= 0 && kind < kNamed) ? MakeStr(kKindNames[kind]) : TStr();
}

namespace {

// Without the private state folder there is no undo: said once, and no
// snapshot ever lands in the current folder.
bool HasSnapshotFolder()
{
    static bool said = false;
    if (!PrivateStateFolder().IsEmpty())
        return true;
    if (!said)
        ShowNotice(MakeStr("The folder for undo snapshots could not be made; undo is off."));
    said = true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- steps

TUndoHistory::TUndoStep::TUndoStep(TUndoHistory& history, int kind, int number, int serial)
    : mHistory(history), mKind(kind), mNumber(number), mSerial(serial)
{
    history.mHost.WriteSnapshot(history.SnapshotName(number));
    history.mWritten.insert(number);
    if (!history.mApart)
        RegistryWriteInt(TStr(kSettingUndoNo), number);
}

TUndoHistory::TUndoStep::~TUndoStep()
{
    if (mRedoSaved)
        mHistory.ForgetFile(-mNumber);
}

// A shortage goes on to the command's guard, which tells of it as such.
bool TUndoHistory::TUndoStep::SaveState()
{
    const int shortages = ShortagesReported();
    try {
        mHistory.mHost.WriteSnapshot(mHistory.SnapshotName(-mNumber));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        if (ShortagesReported() != shortages)
            throw;
        ShowCaughtError();
        return false;
    }
    mHistory.mWritten.insert(-mNumber);
    mRedoSaved = true;
    return true;
}

bool TUndoHistory::TUndoStep::Undo()
{
    return SaveState() && mHistory.mHost.OpenSnapshot(mHistory.SnapshotName(mNumber));
}

bool TUndoHistory::TUndoStep::Redo()
{
    return !mRedoSaved || mHistory.mHost.OpenSnapshot(mHistory.SnapshotName(-mNumber));
}

// ---------------------------------------------------------------- the history

TUndoHistory::TUndoHistory(IUndoHost& host, bool enabled, int maxSteps)
    : mHost(host), mEnabled(enabled), mMaxSteps(maxSteps),
      mLastSessionOpen(RegistryReadInt(TStr(kSettingUndoNo), kNoSnapshot) != kNoSnapshot)
{
}

TUndoHistory::~TUndoHistory()
{
    Empty();
    for (int number : std::set<int>(mWritten))
        ForgetFile(number);
    if (mpName && mApart)
        RemoveStateFolderOfThisRun();
    else if (mpName)
        RegistryWriteInt(TStr(kSettingUndoNo), kNoSnapshot);
    IBase::Delete(mpName);
}

IFileName& TUndoHistory::SnapshotName(int number)
{
    if (!mpName) {
        mApart = AnotherRunSharesTheSettings();
        const TStr folder = mApart ? PrivateStateFolderOfThisRun() : PrivateStateFolder();
        if (folder.IsEmpty())
            RaiseError(kGeneralErrorId);
        mpName = NewFileName();
        if (!mpName)
            RaiseError(kGeneralErrorId);
        mpName->SetFolder(folder);
    }
    mpName->SetName(FormatStr("undo%d", number));
    mpName->SetType(kEnsembleFileType);
    return *mpName;
}

void TUndoHistory::ForgetFile(int number)
{
    if (!mWritten.erase(number))
        return;
    IFileName& name = SnapshotName(number);
    if (name.Exists())
        name.DeleteFile();
}

void TUndoHistory::EditDone(int kind, TSModul* module, int other)
{
    SetPendingUndo(kind, module, other);
    try {
        CommitPendingUndo();
    } catch (const TEditDropped&) {
        ClearPendingUndo();
        throw;
    }
    ClearPendingUndo();
}

void TUndoHistory::SetPendingUndo(int kind, TSModul* module, int other)
{
    if (IsSuspended())
        return;
    mPendingKind = kind;
    mpPendingModule = module;
    mPendingOther = other;
    mPendingRecorded = false;
}

void TUndoHistory::CommitPendingUndo()
{
    if (IsSuspended())
        return;
    if (mPendingRecorded) {
        NoteEdit(); // the edit goes on: its state is newer than the step's
        return;
    }
    RecordUndo(mPendingKind, mpPendingModule, mPendingOther);
    mPendingRecorded = true;
}

void TUndoHistory::ClearPendingUndo()
{
    if (IsSuspended())
        return;
    mPendingKind = UndoKind::kNone;
    mpPendingModule = nullptr;
    mPendingOther = 0;
    mPendingRecorded = false;
}

void TUndoHistory::RecordUndoNow(int kind, TSModul* module, int other)
{
    if (IsSuspended())
        return;
    if (mPendingRecorded && mPendingKind == kind && mpPendingModule == module) {
        NoteEdit();
        return;
    }
    SetPendingUndo(kind, module, other);
    RecordUndo(kind, module, other);
    mPendingRecorded = true;
}

// The step is taken before its edit changes anything: an edit whose step
// the owner refused is dropped here, the history as it stood.
void TUndoHistory::RecordUndo(int kind, TSModul*, int)
{
    if (mMaxSteps > 0 && mEnabled && IsUndoableKind(kind) && HasSnapshotFolder()) {
        Suspend();
        const int savedAt = mSavedAt;
        const int newest = mNewestNumber;
        const int serial = mNextSerial;
        SetUndoneAside();
        const bool taken = AddStep(kind);
        if (taken) {
            DeleteSteps(mUndone);
        } else {
            PutUndoneBack();
            mSavedAt = savedAt;
            mNewestNumber = newest;
            mNextSerial = serial;
        }
        UpdateUndoMenu();
        Resume();
        if (!taken)
            DropEdit(gEditNotMadeText);
    } else if (Position() == mSavedAt) {
        // No step keeps the state the file holds.
        mSavedAt = kUnreachable;
    }
    NoteEdit();
    mHost.SetUnchanged(false);
}

// Memory that does not suffice for the snapshot costs the edit its step, not
// the edit itself: the edit goes on, and the user, who is told only of edits
// that did not go through, is not told. The steps before stay, and the
// current one with them: undoing it takes back this edit too. An owner that
// did not answer left no copy to write: the edit is refused when it can be
// dropped, else it goes on without its step and the user is told why.
bool TUndoHistory::AddStep(int kind)
{
    // The edit that pushed them beyond the limit went through: their
    // numbers are free for this step.
    DeleteSteps(mBeyondLimit);
    const int newest = mNewestNumber;
    bool added = false;
    try {
        RunUserEdit(
            [&] {
                auto* step = new TUndoStep(*this, kind, TakeNumber(), mNextSerial++);
                mSteps.AddHead(step);
                mpCurrent = step;
                SetAsideBeyondLimit();
                added = true;
            },
            TShortageTold::Never);
    } catch (const TOwnerSilentError&) {
        if (CanDropEdit())
            return false;
        ShowCaughtError();
    } catch (...) {
        ShowCaughtError(); // an error of its own, not a shortage's
    }
    if (added)
        return true;
    mNewestNumber = newest;
    if (Position() == mSavedAt)
        mSavedAt = kUnreachable; // the ensemble left its file with no step back to it
    return true;
}

// The step's snapshot file stays written: its number is taken again by the
// next step. The oldest steps it pushed beyond the limit come back; the
// steps undone before the edit are gone, and the saved mark then stays as
// their dropping left it.
void TUndoHistory::TakeBackSince(const TMark& mark)
{
    bool tookBack = false;
    while (!mSteps.IsEmpty() && static_cast<TUndoStep*>(mSteps.Head())->Serial() >= mark.nextSerial) {
        auto* step = static_cast<TUndoStep*>(mSteps.RemoveHead());
        GiveBackNumber(*step);
        delete step;
        tookBack = true;
    }
    // Those aside were pushed out by the newest step: by this edit's when it
    // was taken back, else by an edit that went through.
    while (tookBack && !mBeyondLimit.IsEmpty())
        mSteps.AddTail(mBeyondLimit.RemoveHead());
    if (mNextSerial == mark.nextSerial)
        return;
    mpCurrent = nullptr;
    for (TLink* l = mSteps.Head(); l; l = l->Next())
        if (static_cast<TUndoStep*>(l)->Serial() == mark.position)
            mpCurrent = static_cast<TUndoStep*>(l);
    if (mSteps.Count() == mark.count)
        mSavedAt = mark.savedAt;
    UpdateUndoMenu();
    ShowPosition();
}

void TUndoHistory::NoteEdit()
{
    ++mEditCount;
    if (!IsRecording() || IsSuspended())
        return;
    mStateUnwritten = true;
    mEditedThisPass = true;
}

// One number more than the steps kept: the number a new step takes is never
// a kept step's, so its snapshot writes over none of theirs.
int TUndoHistory::TakeNumber()
{
    mNewestNumber = mNewestNumber % (mMaxSteps + 1) + 1;
    return mNewestNumber;
}

void TUndoHistory::GiveBackNumber(const TUndoStep& step)
{
    mNewestNumber = step.Number() == 1 ? mMaxSteps + 1 : step.Number() - 1;
}

// The steps ahead of the current one were undone; their numbers are taken
// again by the next steps.
void TUndoHistory::SetUndoneAside()
{
    while (!mSteps.IsEmpty() && mSteps.Head() != mpCurrent) {
        auto* step = static_cast<TUndoStep*>(mSteps.RemoveHead());
        GiveBackNumber(*step);
        if (step->Serial() == mSavedAt)
            mSavedAt = kUnreachable;
        mUndone.AddHead(step);
    }
}

void TUndoHistory::PutUndoneBack()
{
    while (!mUndone.IsEmpty())
        mSteps.AddHead(mUndone.RemoveHead());
}

// The list keeps UndoMax steps; older ones wait aside, their snapshots
// whole, until the edit that recorded the newest step is through.
void TUndoHistory::SetAsideBeyondLimit()
{
    while (mSteps.Count() > mMaxSteps) {
        auto* oldest = static_cast<TUndoStep*>(mSteps.RemoveTail());
        if (oldest == mpCurrent)
            mpCurrent = nullptr;
        // Undoing as far as the list goes now ends at the state after the
        // oldest step's edit; the state before it is out of reach.
        if (oldest->Serial() == mSavedAt)
            mSavedAt = kBeforeSteps;
        else if (mSavedAt == kBeforeSteps)
            mSavedAt = kUnreachable;
        mBeyondLimit.AddHead(oldest);
    }
}

void TUndoHistory::DeleteSteps(TList& steps)
{
    while (!steps.IsEmpty())
        delete static_cast<TUndoStep*>(steps.RemoveHead());
}

void TUndoHistory::Empty()
{
    DeleteSteps(mSteps);
    DeleteSteps(mBeyondLimit);
    mpCurrent = nullptr;
}

void TUndoHistory::EmptyKeepingMark()
{
    const bool atSaved = Position() == mSavedAt;
    Empty();
    mSavedAt = atSaved ? kBeforeSteps : kUnreachable;
}

int TUndoHistory::Position() const { return mpCurrent ? mpCurrent->Serial() : kBeforeSteps; }

void TUndoHistory::ShowPosition() { mHost.SetUnchanged(mSavedAt != kUnreachable && Position() == mSavedAt); }

TStr TUndoHistory::UndoText() const
{
    return MenuText("&Undo", CanUndo() ? mpCurrent->Kind() : kNoStep, "\tCtrl+Z");
}

TStr TUndoHistory::RedoText() const
{
    if (!CanRedo())
        return MenuText("&Redo", kNoStep, "\tCtrl+Y");
    const auto* step = static_cast<const TUndoStep*>(mpCurrent ? mpCurrent->Prev() : mSteps.Tail());
    return MenuText("&Redo", step->Kind(), "\tCtrl+Y");
}

// The texts follow the list: without memory for them the old ones stay.
void TUndoHistory::UpdateUndoMenu()
{
    RunUserEdit(
        [&] {
            mHost.SetUndoText(UndoText());
            mHost.SetRedoText(RedoText());
        },
        TShortageTold::Never);
}

void TUndoHistory::SetUndoEnabled(bool on)
{
    if (on == mEnabled)
        return;
    mEnabled = on;
    EmptyKeepingMark();
    UpdateUndoMenu();
}

void TUndoHistory::SetMaxUndo(int steps)
{
    if (steps == mMaxSteps)
        return;
    mMaxSteps = steps;
    EmptyKeepingMark();
    mNewestNumber = 0;
    UpdateUndoMenu();
}

void TUndoHistory::ResetUndoHistory()
{
    if (IsSuspended())
        return;
    Empty();
    mSavedAt = kBeforeSteps;
    mHost.SetUnchanged(true);
    UpdateUndoMenu();
    NoteEdit(); // another ensemble is on the screen
}

void TUndoHistory::MarkSaved()
{
    mSavedAt = Position();
    mHost.SetUnchanged(true);
}

namespace {
// The step's snapshot opens as a file does, recording nothing, however it
// ends.
struct TSuspendedWhile {
    TUndoHistory& history;
    explicit TSuspendedWhile(TUndoHistory& h) : history(h) { history.Suspend(); }
    ~TSuspendedWhile() { history.Resume(); }
    TSuspendedWhile(const TSuspendedWhile&) = delete;
    TSuspendedWhile& operator=(const TSuspendedWhile&) = delete;
};
} // namespace

void TUndoHistory::Undo()
{
    if (!CanUndo())
        return;
    TUndoStep* step = mpCurrent;
    bool undone = false;
    {
        const TSuspendedWhile suspended(*this);
        undone = step->Undo();
    }
    if (!undone)
        return;   // nothing changes (the user was told)
    mpCurrent = static_cast<TUndoStep*>(step->Next());
    UpdateUndoMenu();
    ShowPosition();
    NoteEdit();
}

void TUndoHistory::Redo()
{
    if (!CanRedo())
        return;
    auto* step = static_cast<TUndoStep*>(mpCurrent ? mpCurrent->Prev() : mSteps.Tail());
    bool redone = false;
    {
        const TSuspendedWhile suspended(*this);
        redone = step->Redo();
    }
    if (!redone)
        return;
    mpCurrent = step;
    UpdateUndoMenu();
    ShowPosition();
    NoteEdit();
}

void TUndoHistory::WriteStateOnceSettled()
{
    if (std::exchange(mEditedThisPass, false) || !mStateUnwritten || !IsRecording() || IsSuspended()
        || !HasSnapshotFolder())
        return;
    IFileName& name = SnapshotName(kStateNumber);
    // The state an abnormal end left stays whole until its restore was offered.
    if (mLastSessionOpen && !mApart)
        return;
    mStateUnwritten = false;
    const int restorable = mSteps.IsEmpty() ? kNoSnapshot : static_cast<TUndoStep*>(mSteps.Head())->Number();
    try {
        mHost.WriteSnapshot(name);
    } catch (...) {
        // The file as it was stays (it is replaced whole), but it is older
        // than the newest step: a restore takes that step instead.
        if (!mApart)
            RegistryWriteInt(TStr(kSettingUndoNo), restorable);
        ShowNotice(MakeStr("The ensemble could not be kept for a restore after a crash."));
        return;
    }
    mWritten.insert(kStateNumber);
    if (!mApart)
        RegistryWriteInt(TStr(kSettingUndoNo), kStateNumber);
}

bool TUndoHistory::HasLastSessionFile()
{
    const int number = RegistryReadInt(TStr(kSettingUndoNo), kNoSnapshot);
    const bool has = number != kNoSnapshot && HasSnapshotFolder() && SnapshotName(number).Exists() && !mApart;
    if (!has)
        mLastSessionOpen = false; // nothing to offer: nothing to keep
    return has;
}

bool TUndoHistory::OfferRestoreLastSession()
{
    if (!HasLastSessionFile())
        return false;
    IFileName& name = SnapshotName(RegistryReadInt(TStr(kSettingUndoNo), kNoSnapshot));
    const bool restore = ShowMessageIdBox(kMsgRestoreLastSession, kBoxYesNo) == kAnswerYes;
    mLastSessionOpen = false;
    if (!restore)
        return false;
    bool restored = false;
    {
        const TSuspendedWhile suspended(*this);
        restored = mHost.OpenSnapshot(name);
    }
    if (!restored)
        return false;
    mSavedAt = kUnreachable;
    mHost.SetUnchanged(false);
    return true;
}

} // namespace qv
