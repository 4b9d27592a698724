// The one guard a user edit runs under when memory runs short.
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

class TOneShortageMessage {
public:
    explicit TOneShortageMessage(TShortageTold told = TShortageTold::Once);
    ~TOneShortageMessage();
    TOneShortageMessage(const TOneShortageMessage&) = delete;
    TOneShortageMessage& operator=(const TOneShortageMessage&) = delete;

    // Whether a shortage was reported on this thread since the guard began.
    bool RanShort() const;
    // Ends the hold: the outermost telling guard shows "Out of Memory !!!"
    // when anything was held; any other guard shows nothing.
    void ShowHeld();

private:
    TShortageTold mTold;
    bool mOutermost;
    int mReported;
    bool mHolding;
    bool mHeld;
};

// Runs an edit under a guard. However an allocation fails inside it (a null
// answer that reported it, std::bad_alloc, an error raised after the report),
// nothing of it ends the program and the user reads at most one
// "Out of Memory !!!" after it (none when told is Never); errors raised
// without a shortage pass on. Answers false when memory ran short. The edit
// is one user action: its waits for the engine's owner draw on one budget
// (useraction.h).
template <typename F> bool RunUserEdit(F&& edit, TShortageTold told = TShortageTold::Once)
{
    const TUserAction action;
    TOneShortageMessage shortage(told);
    try {
        edit();
    } catch (const std::bad_alloc&) {
        ShowOutOfMemory(); // held: counts the shortage
    } catch (...) {
        // A string that could not be made raises after reporting: the
        // shortage's, not an error of its own.
        if (!shortage.RanShort())
            throw;
    }
    const bool whole = !shortage.RanShort();
    shortage.ShowHeld();
    return whole;
}

} // namespace qv
