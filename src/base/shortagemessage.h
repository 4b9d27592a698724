// One out-of-memory message for a step that runs short many times.
#pragma once

#include "base/message.h"

#include <new>

namespace qv {

// How often the calling thread asked for the out-of-memory message
// (ShowOutOfMemory, ShowFatalOutOfMemory in message.h) so far, shown or held
// (TOneShortageMessage): a caller tells by it whether a step ran short.
int ShortagesReported();

// While a TOneShortageMessage holds, counts a shortage that another box
// would tell of (a heap's report) and answers true: the caller then shows
// nothing, and the user reads the one "Out of Memory !!!" the holder shows.
bool HoldsShortageReport();

// While one lives on the calling thread, the out-of-memory messages asked for
// there are held, and ShowHeld shows one "Out of Memory !!!" for all of them:
// a step that runs short (a rebuild of the engine lists, which recovers by
// dropping its edit) tells the user once, however many of its allocations
// failed, and no box opens in the middle of it. Nested scopes hold for the
// outermost, which alone shows.
class TOneShortageMessage {
public:
    TOneShortageMessage();
    ~TOneShortageMessage();
    TOneShortageMessage(const TOneShortageMessage&) = delete;
    TOneShortageMessage& operator=(const TOneShortageMessage&) = delete;

    void ShowHeld();

private:
    bool mOutermost;
};

// While one lives on the calling thread, the out-of-memory messages asked for
// there are dropped, and ShortagesReported forgets them when it goes: a step
// that recovers from a shortage on its own and leaves the edit it serves
// whole (an undo snapshot that could not be written) tells nobody, as the
// user is told only of edits that did not go through. RanShort answers
// whether one was asked for since it began.
class TQuietShortage {
public:
    TQuietShortage();
    ~TQuietShortage();
    TQuietShortage(const TQuietShortage&) = delete;
    TQuietShortage& operator=(const TQuietShortage&) = delete;

    bool RanShort() const;

private:
    int mReported;
    bool mHolding;
    bool mHeld;
};

// Runs a step that only follows an edit (a menu's text): when memory runs
// short in it, the step stays undone and nobody is told, and the edit goes
// on; other errors pass on. Answers false when memory ran short.
template <typename F> bool RunQuietly(F&& step)
{
    TQuietShortage quiet;
    try {
        step();
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const TError&) {
        if (!quiet.RanShort())
            throw;
    }
    return !quiet.RanShort();
}

// Runs an edit the user asked for. However an allocation fails inside it
// (a null answer that asked for the message, std::bad_alloc, the error a
// string that could not be made raises), the user sees one
// "Out of Memory !!!" after it, and nothing of it ends the program; other
// errors pass on. Answers false when memory ran short.
template <typename F> bool RunUserEdit(F&& edit)
{
    const int before = ShortagesReported();
    TOneShortageMessage shortage;
    try {
        edit();
    } catch (const std::bad_alloc&) {
        ShowOutOfMemory();
    } catch (const TError&) {
        if (ShortagesReported() == before)
            throw;
    }
    shortage.ShowHeld();
    return ShortagesReported() == before;
}

} // namespace qv
