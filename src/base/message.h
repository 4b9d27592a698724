// Messages to the user and how failures travel.
//
// User-visible texts live in the string table under numeric ids and carry up to
// three arguments "$1".."$3" (TMessage). Every message box goes through one
// replaceable sink (IMessageSink): standard error until the window framework
// installs its message box, a recorder in tests.
//
// Failures are raised as exceptions that carry no data of their own: RaiseError
// records the id of the message to show in one process-wide current error id
// (ids 20000..20300 only; it starts at 20098, "General Error !"). Routines that
// must clean up catch everything, release what they hold and call
// RethrowError; the handler at the user's level calls ShowCaughtError, which
// shows the message of an error raised by ThrowAbort or else the text of the
// current error id. The program then continues.
//
// Creating an object follows one idiom (NewObject): when memory runs out the
// user sees "Out of Memory !!!" and the factory answers null; when construction
// raises anything else, "Out of Memory ! Fatal Error. Sorry." and null.
// Consistency checks (QV_ASSERT) show a box and let the caller continue.
#pragma once

#include "base/str.h"

#include <exception>
#include <new>
#include <utility>

namespace qv {

class TMessage {
public:
    explicit TMessage(TStr text) : mText(std::move(text)) {}

    // n = 1, 2 or 3; any other n is ignored.
    void SetArg(int n, TStr value);
    // The value formatted with "%.7G".
    void SetArgNumber(int n, float value);
    // The text with "$1".."$3" replaced by the arguments, in one pass over the
    // text: inserted arguments are never searched for placeholders again.
    TStr Text() const;

private:
    TStr mText;
    TStr mArgs[3];
};

// Message-box kinds (the buttons offered) and answers.
enum TBoxKind : int { kBoxOk = 0, kBoxOkCancel = 1, kBoxYesNo = 2, kBoxYesNoCancel = 3, kBoxRetryCancel = 4 };
enum TBoxAnswer : int { kAnswerOk = 0, kAnswerCancel = 1, kAnswerYes = 2, kAnswerNo = 3 };
enum class TButton { Ok, Cancel, Yes, No, Retry };

// Where message boxes go. Show blocks until the user has pressed a button and
// answers it; kinds other than 1..4 offer OK only.
class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    virtual TButton Show(const TStr& text, const TStr& caption, int kind) = 0;
};

// What a sink that nobody can answer declines a box of `kind` with: Cancel, or
// No for a Yes/No box, and OK for an OK box.
TButton DeclinedAnswer(int kind);
// Installs a sink (null restores the standard-error sink) and answers the one
// it replaces. The standard-error sink declines (DeclinedAnswer).
IMessageSink* SetMessageSink(IMessageSink* sink);

int ShowMessageBox(const TStr& text, const TStr& caption, int kind);
int ShowTextBox(const TMessage& message, const TMessage& caption, int kind);
// Caption: the program's name (string 20000).
int ShowMessage(const TMessage& message, int kind);
void ShowMessageOk(const TMessage& message);
void ShowMessageId(int id);
int ShowMessageIdBox(int id, int kind);

// The error every raised failure is, or derives from.
class TError : public std::exception {
public:
    const char* what() const noexcept override;
};

// An error that reports its own message in place of the current error id's.
class TAbortError : public TError {
public:
    explicit TAbortError(TMessage message) : mMessage(std::move(message)) {}
    const TMessage& Message() const { return mMessage; }
    const char* what() const noexcept override;

private:
    TMessage mMessage;
};

constexpr int kGeneralErrorId = 20098;

// Records id as the current error id when 20000 <= id <= 20300, then raises.
[[noreturn]] void RaiseError(int id);
// Records id as RaiseError does and raises an abort that shows the id's text
// with $1 = argument (a file's name, mostly).
[[noreturn]] void RaiseErrorWith(int id, const TStr& argument);
// Raises an error reporting message; the current error id keeps its value.
[[noreturn]] void ThrowAbort(const TMessage& message);
// Passes a failure on. Inside a handler it raises the error being handled when
// that is one of ours (so an abort keeps its message) or a shortage
// (std::bad_alloc, told as one wherever it is caught); anything else, and a
// call outside a handler, raises a plain error carrying the current id.
[[noreturn]] void RethrowError();
int LastErrorId();
// The user-level handler: call inside a catch block. Shows the abort's message,
// "Out of Memory !!!" for a shortage, or else the text of the current error
// id; an edit that dropped itself (shortagemessage.h) is told of by its guard
// instead.
void ShowCaughtError();
// The text ShowCaughtError would show, for a box that says more around it.
// Call inside a catch block.
TStr CaughtErrorText();

// Shows a text made before, at start-up, under the program's name: the box
// needs no memory of its own, so it is told even when memory ran short. A
// sink that fails while showing it tells on standard error instead.
void ShowPreparedMessage(const TStr& text, int kind);

// The two texts of the allocation-failure idiom.
void ShowOutOfMemory();
void ShowFatalOutOfMemory();

// Creates a T following the allocation-failure idiom: answers null after
// showing the matching message.
template <typename T, typename... Args> T* NewObject(Args&&... args)
{
    try {
        T* object = new (std::nothrow) T(std::forward<Args>(args)...);
        if (!object)
            ShowOutOfMemory();
        return object;
    } catch (...) {
        ShowFatalOutOfMemory();
        return nullptr;
    }
}

// Shows the assertion box (caption "Assertion") and returns.
void ReportAssertion(const TStr& expression, const TStr& message, const TStr& file, int line);

} // namespace qv

#define QV_ASSERT(expression)                                                                          \
    do {                                                                                               \
        if (!(expression))                                                                             \
            ::qv::ReportAssertion(::qv::MakeStr(#expression), ::qv::TStr(), ::qv::MakeStr(__FILE__), __LINE__); \
    } while (0)
