// The one guard a user edit runs under: the edit goes through whole, or it is
// dropped with one message.
//
// Every place that can run out of memory reports it the same way
// (ShowOutOfMemory or ShowFatalOutOfMemory in message.h: NewObject answering
// null, a string that could not be made, a heap's report). Left alone, each
// report opens its own box, in the middle of the step that ran short. A user
// edit (a command, a key, a press or drag, a drop, a dialog's or a page's
// control, a plug-in host's call) runs inside one TOneShortageMessage instead,
// usually through RunUserEdit: while it lives, the reports made on its thread
// are counted and held, nothing is shown and nothing is allocated for them;
// when the edit is over the guard shows one "Out of Memory !!!" for them all,
// from a text made at start-up, so the box needs no memory of its own. The
// edit tells by RanShort whether it ran short, and then drops itself whole
// (RunUndoableEdit in undo.h takes its undo steps back with it). Guards nest:
// an inner one holds for the outermost, which alone shows the message.
//
// An edit that finds, before it changed anything, that it cannot go through
// whole (its undo step could not be recorded: undo.h) drops itself by
// DropEdit. That raises TEditDropped, which passes every inner guard to the
// outermost guard that tells; the edit then counts as not gone through, and
// that guard shows the text DropEdit named, made before as the out-of-memory
// text is, as the one message of the edit. Only under a guard that tells can
// an edit be dropped (CanDropEdit): elsewhere nobody would catch it.
//
// A step that only follows an edit (a menu's text, a window's refresh, a
// setting written down) runs under the same guard in its quiet mode
// (TShortageTold::Never): its reports are dropped and forgotten when it ends,
// even inside a telling guard, since the user is told only of edits that did
// not go through. The counters are the calling thread's own, so a guard on the
// window thread never holds what another thread reports.
#pragma once

#include "base/message.h"
#include "base/useraction.h"

#include <new>

namespace qv {

// How often the calling thread reported a shortage so far, shown or held.
int ShortagesReported();

// While a guard holds, counts a shortage that another box would tell of (a
// heap's report) and answers true: the caller then shows nothing, and the
// user reads the one message the guard shows.
bool HoldsShortageReport();

// Whether a guard shows its one message at the end or drops it.
enum class TShortageTold { Once, Never };

// Raised by DropEdit; caught by the outermost guard that tells.
class TEditDropped : public TError {
public:
    const char* what() const noexcept override;
};

// Whether a guard that tells holds on this thread, so that an edit may drop
// itself.
bool CanDropEdit();
// Drops the user edit under way, before it changed anything: its guard
// tells `text` once. The text lives as long as the program (made at
// start-up), so telling it needs no memory.
[[noreturn]] void DropEdit(const TStr& text);

class TOneShortageMessage {
public:
    explicit TOneShortageMessage(TShortageTold told = TShortageTold::Once);
    ~TOneShortageMessage();
    TOneShortageMessage(const TOneShortageMessage&) = delete;
    TOneShortageMessage& operator=(const TOneShortageMessage&) = delete;

    // Whether a shortage was reported on this thread since the guard began.
    bool RanShort() const;
    // Whether this guard catches an edit dropped inside it (DropEdit).
    bool TakesDroppedEdit() const { return mTakesDroppedEdit; }
    // Whether the edit under it was dropped.
    bool Dropped() const;
    // Ends the hold: the guard that took a dropped edit shows the text it
    // was dropped with; else the outermost telling guard shows "Out of
    // Memory !!!" when anything was held; any other guard shows nothing.
    void ShowHeld();

private:
    TShortageTold mTold;
    bool mOutermost;
    bool mTakesDroppedEdit;
    int mReported;
    bool mHolding;
    bool mHeld;
};

// Runs an edit under a guard. However an allocation fails inside it (a null
// answer that reported it, std::bad_alloc, an error raised after the report),
// nothing of it ends the program and the user reads at most one
// "Out of Memory !!!" after it (none when told is Never); errors raised
// without a shortage pass on. An edit that dropped itself (DropEdit) is told
// of by the outermost telling guard alone. Answers false when memory ran
// short or the edit was dropped. The edit is one user action: its waits for
// the engine's owner draw on one budget (useraction.h).
template <typename F> bool RunUserEdit(F&& edit, TShortageTold told = TShortageTold::Once)
{
    const TUserAction action;
    TOneShortageMessage shortage(told);
    try {
        edit();
    } catch (const TEditDropped&) {
        if (!shortage.TakesDroppedEdit())
            throw;
    } catch (const std::bad_alloc&) {
        ShowOutOfMemory(); // held: counts the shortage
    } catch (...) {
        // A string that could not be made raises after reporting: the
        // shortage's, not an error of its own.
        if (!shortage.RanShort())
            throw;
    }
    const bool whole = !shortage.RanShort() && !shortage.Dropped();
    shortage.ShowHeld();
    return whole;
}

} // namespace qv
