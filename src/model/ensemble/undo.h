// The undo history of structural edits.
//
// Every edit of the ensemble's structure (modules, wires, controls, voices,
// channels, properties, snapshots) is reported with an undo kind. Recorded
// kinds make a step: the whole ensemble as it was before the edit, written as
// an ensemble file "undo<n>" into the private temporary folder, n running
// round 1 .. UndoMax + 1: the list keeps UndoMax steps, so a new step's
// snapshot never writes over a kept one. Undoing a step first saves the
// state it replaces as "undo-<n>", so that it can be redone, then opens the
// step's snapshot; the list keeps the steps newest first with a current
// position, and a new step drops the steps that were undone. The Undo and
// Redo menu texts follow the list. The history also knows at which position
// the ensemble matches its file (saved or loaded there), so that Undo and
// Redo back to that position clear the changed mark and any other position
// sets it; a change that makes no step while the ensemble stands at that
// position puts it out of reach.
// A step holds the state before its edit, so the state after the newest edit
// is written too, as "undo0": once edits have settled (a pass of the
// ensemble's timer without a new report), one write stands for all the edits
// since the last, so a drag costs one write, not one per move. The number of
// the newest snapshot, 0 for that state, is kept in the settings ("UndoNo"),
// so that after an abnormal end the next start can offer to restore it; until
// that offer was made (or found nothing to offer) no state is written over
// the one it offers. At a normal end every snapshot file written is deleted,
// so no restore is offered.
// A run that starts beside another (which holds the settings) keeps its
// snapshots in a folder of its own and leaves "UndoNo" alone: the other's
// snapshots and its restore offer stay whole.
// An edit that was dropped (memory ran out in it) takes back the step it
// recorded, so Undo never offers a step that changes nothing, and gets back
// the oldest step that one pushed beyond the limit: that waits aside until
// the next step is recorded. An edit whose snapshot memory did not suffice
// for goes on without a step; the history stays, and undoing the step before
// takes that edit back too. An edit whose snapshot could not be taken because
// the engine's owner did not answer (a block stuck past the wait: ensfile.h,
// TakeStoredCopy) could not be undone at all: inside a user edit's guard it
// is not made (DropEdit, shortagemessage.h), the history standing as it did,
// the steps undone before it included, and the user is told once; outside
// one nothing can stop it, so it goes on without a step and the user is told.
// Undo and Redo move the position only once the snapshot's tree is in
// place: one that memory did not suffice for leaves the history where it
// stood, for the next try to take the same step.
// Recording is switched by "UndoEnabled" and "UndoMax". UI thread only.
#pragma once

#include "base/list.h"
#include "base/shortagemessage.h"
#include "base/str.h"

#include <cstdint>
#include <set>

namespace qv {

class TSModul;
class IFileName;

namespace UndoKind {
constexpr int kControlChange = 31;
constexpr int kNone = 32; // the cleared pending step
} // namespace UndoKind

// Whether edits of this kind make a step.
bool IsUndoableKind(int kind);
// The text the menu shows for a kind; empty for kinds without one.
TStr UndoKindName(int kind);

// What the history asks of the ensemble and the application.
class IUndoHost {
public:
    virtual ~IUndoHost() = default;
    // Writes the whole ensemble as an undo snapshot (with its serials).
    virtual void WriteSnapshot(IFileName& name) = 0;
    // Opens an ensemble file as the application's open command does; false
    // when its tree is not in place (the user was told), the ensemble then
    // standing as it was.
    virtual bool OpenSnapshot(IFileName& name) = 0;
    virtual void SetUndoText(const TStr& text) = 0;
    virtual void SetRedoText(const TStr& text) = 0;
    virtual void SetUnchanged(bool unchanged) = 0;
};

class TUndoHistory {
public:
    // One step: the ensemble before an edit of the kind.
    class TUndoStep : public TLink {
    public:
        TUndoStep(TUndoHistory& history, int kind, int number, int serial);
        ~TUndoStep() override;
        int Kind() const { return mKind; }
        int Number() const { return mNumber; }
        // Names this step's position for the saved mark; never reused.
        int Serial() const { return mSerial; }
        bool HasRedo() const { return mRedoSaved; }
        // Saves the state the undo replaces; false when it could not be written.
        bool SaveState();
        // False when the step's state is not in place: the redo state could
        // not be saved (nothing opened) or the snapshot not opened.
        bool Undo();
        // False when the redo state is kept and could not be opened.
        bool Redo();

    private:
        TUndoHistory& mHistory;
        int mKind;
        int mNumber;
        int mSerial;
        bool mRedoSaved = false;
    };

    // enabled and maxSteps: the settings' "UndoEnabled" and "UndoMax".
    TUndoHistory(IUndoHost& host, bool enabled, int maxSteps);
    ~TUndoHistory();
    TUndoHistory(const TUndoHistory&) = delete;
    TUndoHistory& operator=(const TUndoHistory&) = delete;

    // ---- reporting edits ----
    void EditDone(int kind, TSModul* module, int other);
    void SetPendingUndo(int kind, TSModul* module, int other);
    void CommitPendingUndo();
    void ClearPendingUndo();
    // Continuous changes: one step per run of the same kind and module.
    void RecordUndoNow(int kind, TSModul* module, int other);
    void RecordUndo(int kind, TSModul* module, int other);

    // ---- state and settings ----
    bool IsSuspended() const { return mSuspended > 0; }
    void Suspend() { ++mSuspended; }
    void Resume() { --mSuspended; }
    bool CanUndo() const { return !mSteps.IsEmpty() && mpCurrent; }
    bool CanRedo() const { return !mSteps.IsEmpty() && mSteps.Head() != mpCurrent; }
    TStr UndoText() const;
    TStr RedoText() const;
    void UpdateUndoMenu();
    bool IsUndoEnabled() const { return mEnabled; }
    void SetUndoEnabled(bool on);
    int GetMaxUndo() const { return mMaxSteps; }
    void SetMaxUndo(int steps);
    // A new or loaded ensemble: unchanged, and no steps (unless suspended:
    // a step that restores a snapshot decides the mark itself).
    void ResetUndoHistory();
    // The ensemble was written to its file: it matches the file here.
    void MarkSaved();
    int StepCount() const { return mSteps.Count(); }
    // How many edits were reported, recorded or not: a reader that saw the
    // same count twice, a timer pass apart, knows the edits have settled.
    uint64_t EditCount() const { return mEditCount; }
    int PendingKind() const { return mPendingKind; }

    // ---- an edit that did not go through ----
    // Where the history stands before an edit.
    struct TMark {
        int nextSerial;
        int position;
        int savedAt;
        int count;
    };
    TMark Mark() const { return {mNextSerial, Position(), mSavedAt, mSteps.Count()}; }
    // Takes back the steps recorded since the mark: the edit was dropped, and
    // undoing its step would only restore the state it left.
    void TakeBackSince(const TMark& mark);

    // ---- the commands ----
    void Undo();
    void Redo();

    // ---- after an abnormal end ----
    // Called on each pass of the ensemble's timer: writes the ensemble as it
    // stands once the edits reported since the last write have settled.
    void WriteStateOnceSettled();
    bool HasLastSessionFile();
    // Asks whether to restore the last snapshot; true when it was restored.
    bool OfferRestoreLastSession();

    // The snapshot file of a number (negative: a redo snapshot).
    IFileName& SnapshotName(int number);

private:
    void Empty();
    // Empties the list for a new setting: the saved mark stays where the
    // ensemble stands when it is there now.
    void EmptyKeepingMark();
    // The steps undone wait aside while the new step is taken: they go once
    // it is, and come back when it was refused.
    void SetUndoneAside();
    void PutUndoneBack();
    // False when the owner did not answer, the edit to be dropped.
    bool AddStep(int kind);
    void SetAsideBeyondLimit();
    static void DeleteSteps(TList& steps);
    int TakeNumber();
    // The number before the step's is the newest again.
    void GiveBackNumber(const TUndoStep& step);
    void ForgetFile(int number);
    bool IsRecording() const { return mMaxSteps > 0 && mEnabled; }
    // The ensemble on the screen changed: its state is to be written.
    void NoteEdit();
    int Position() const;
    // After Undo and Redo: unchanged exactly at the saved position.
    void ShowPosition();

    IUndoHost& mHost;
    TList mSteps; // newest at the head
    // The oldest steps the newest pushed beyond the limit, newest at the head.
    TList mBeyondLimit;
    // The steps undone before the step being taken, oldest at the head.
    TList mUndone;
    TUndoStep* mpCurrent = nullptr;
    int mPendingKind = UndoKind::kNone;
    TSModul* mpPendingModule = nullptr;
    int mPendingOther = 0;
    bool mPendingRecorded = false;
    int mSuspended = 0;
    bool mEnabled;
    int mMaxSteps;
    int mNewestNumber = 0;
    int mNextSerial = 1;
    // Serial of the step in effect when the ensemble matched its file
    // (kBeforeSteps: none), or kUnreachable.
    int mSavedAt = kBeforeSteps;
    static constexpr int kBeforeSteps = 0;
    static constexpr int kUnreachable = -1;
    IFileName* mpName = nullptr;
    bool mApart = false; // the snapshots of a run beside another, set with mpName
    std::set<int> mWritten; // snapshot numbers written in this session
    uint64_t mEditCount = 0;
    bool mStateUnwritten = false; // edits since the state was last written
    bool mEditedThisPass = false; // an edit reported since the timer's last pass
    bool mLastSessionOpen;        // an earlier session's state may still be offered
};

// Runs an edit the user asked for as RunUserEdit does; when it did not go
// through, the undo steps it recorded go too, also when it was dropped for an
// outer guard to tell of (DropEdit). Answers false then.
template <typename F> bool RunUndoableEdit(TUndoHistory* history, F&& edit)
{
    const TUndoHistory::TMark mark = history ? history->Mark() : TUndoHistory::TMark{};
    bool whole = false;
    try {
        whole = RunUserEdit(std::forward<F>(edit));
    } catch (const TEditDropped&) {
        if (history)
            history->TakeBackSince(mark);
        throw;
    }
    if (!whole && history)
        history->TakeBackSince(mark);
    return whole;
}

} // namespace qv
