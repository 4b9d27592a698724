#include "base/message.h"

#include "base/errorbox.h"
#include "base/shortagemessage.h"

#include <atomic>
#include <cstdio>

namespace qv {
namespace {

constexpr int kProgramNameId = 20000;
constexpr int kFirstErrorId = 20000;
constexpr int kLastErrorId = 20300;

// Unsynchronised in spirit (failures are raised and handled on the UI thread);
// atomic only so that a stray raise on another thread is not a data race.
std::atomic<int> gCurrentErrorId{kGeneralErrorId};

class TStdErrSink : public IMessageSink {
public:
    TButton Show(const TStr& text, const TStr& caption, int kind) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.CStr(), text.CStr());
        // Nobody can answer here.
        return DeclinedAnswer(kind);
    }
};

TStdErrSink gStdErrSink;
std::atomic<IMessageSink*> gSink{&gStdErrSink};

int AnswerOf(TButton button)
{
    switch (button) {
    case TButton::Cancel: return kAnswerCancel;
    case TButton::Yes: return kAnswerYes;
    case TButton::No: return kAnswerNo;
    default: return kAnswerOk;
    }
}

} // namespace

void TMessage::SetArg(int n, TStr value)
{
    if (n >= 1 && n <= 3)
        mArgs[n - 1] = std::move(value);
}

void TMessage::SetArgNumber(int n, float value) { SetArg(n, FormatStr("%.7G", double(value))); }

TStr TMessage::Text() const
{
    const std::string& text = mText.Std();
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '3') {
            result += mArgs[text[i + 1] - '1'].Std();
            ++i;
        } else {
            result += text[i];
        }
    }
    TStr out;
    out.Assign(result.c_str(), int(result.size()) + 1);
    return out;
}

TButton DeclinedAnswer(int kind)
{
    switch (kind) {
    case kBoxYesNo: return TButton::No;
    case kBoxOkCancel:
    case kBoxYesNoCancel:
    case kBoxRetryCancel: return TButton::Cancel;
    default: return TButton::Ok;
    }
}

IMessageSink* SetMessageSink(IMessageSink* sink)
{
    IMessageSink* previous = gSink.exchange(sink ? sink : &gStdErrSink);
    return previous == &gStdErrSink ? nullptr : previous;
}

int ShowMessageBox(const TStr& text, const TStr& caption, int kind)
{
    return AnswerOf(gSink.load()->Show(text, caption, kind));
}

int ShowTextBox(const TMessage& message, const TMessage& caption, int kind)
{
    return ShowMessageBox(message.Text(), caption.Text(), kind);
}

int ShowMessage(const TMessage& message, int kind)
{
    return ShowTextBox(message, TMessage(TStr(kProgramNameId)), kind);
}

void ShowMessageOk(const TMessage& message) { ShowMessage(message, kBoxOk); }

void ShowMessageId(int id) { ShowMessage(TMessage(TStr(id)), kBoxOk); }

int ShowMessageIdBox(int id, int kind) { return ShowMessage(TMessage(TStr(id)), kind); }

const char* TError::what() const noexcept { return "qv::TError"; }

const char* TAbortError::what() const noexcept { return "qv::TAbortError"; }

static void RecordErrorId(int id)
{
    if (id >= kFirstErrorId && id <= kLastErrorId)
        gCurrentErrorId = id;
}

void RaiseError(int id)
{
    RecordErrorId(id);
    throw TError();
}

void RaiseErrorWith(int id, const TStr& argument)
{
    RecordErrorId(id);
    TMessage message{TStr(id)};
    message.SetArg(1, argument);
    throw TAbortError(message);
}

void ThrowAbort(const TMessage& message) { throw TAbortError(message); }

void RethrowError()
{
    if (std::current_exception()) {
        try {
            throw;
        } catch (const TError&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
        }
    }
    throw TError();
}

int LastErrorId() { return gCurrentErrorId; }

void ShowCaughtError()
{
    try {
        throw;
    } catch (const TEditDropped&) {
        // The edit's guard tells of it, once, when the edit ends.
    } catch (const TAbortError& abort) {
        ShowMessage(abort.Message(), kBoxError);
    } catch (const std::bad_alloc&) {
        ShowOutOfMemory();
    } catch (...) {
        ShowMessageIdBox(LastErrorId(), kBoxError);
    }
}

namespace {

thread_local int tShortagesReported = 0;
thread_local bool tHoldingShortages = false;
thread_local bool tShortageHeld = false;

// True when a TOneShortageMessage holds the message.
bool HoldShortage()
{
    ++tShortagesReported;
    tShortageHeld = tShortageHeld || tHoldingShortages;
    return tHoldingShortages;
}

// The texts are made at start-up: a box that tells of a shortage must not
// need memory itself, or a shortage that lasts would ask for the box again
// from inside it, without end.
const TStr gOutOfMemoryText = MakeStr("Out of Memory !!!");
const TStr gFatalOutOfMemoryText = MakeStr("Out of Memory ! Fatal Error. Sorry.");
const TStr gProgramName{kProgramNameId};
thread_local bool tShowingShortage = false;

// Shows a prepared out-of-memory text. A shortage met inside the box is not
// shown again from within it.
void ShowShortage(const TStr& text)
{
    if (HoldShortage() || tShowingShortage)
        return;
    tShowingShortage = true;
    ShowPreparedMessage(text, kBoxOk);
    tShowingShortage = false;
}

// The user edit under way was dropped (DropEdit): the text its guard shows.
thread_local const TStr* tDroppedEditText = nullptr;
// How many guards that tell hold on this thread.
thread_local int tTellingGuards = 0;

} // namespace

// A sink that runs short itself while showing the box (a window toolkit does)
// raises nothing here.
void ShowPreparedMessage(const TStr& text, int kind)
{
    try {
        gSink.load()->Show(text, gProgramName, kind);
    } catch (...) {
        std::fputs(text.CStr(), stderr);
        std::fputc('\n', stderr);
    }
}

TStr CaughtErrorText()
{
    try {
        throw;
    } catch (const TAbortError& abort) {
        return abort.Message().Text();
    } catch (const std::bad_alloc&) {
        return gOutOfMemoryText;
    } catch (...) {
        return TStr(LastErrorId());
    }
}

void ShowOutOfMemory() { ShowShortage(gOutOfMemoryText); }

void ShowFatalOutOfMemory() { ShowShortage(gFatalOutOfMemoryText); }

int ShortagesReported() { return tShortagesReported; }

bool HoldsShortageReport() { return tHoldingShortages && HoldShortage(); }

const char* TEditDropped::what() const noexcept { return "qv::TEditDropped"; }

bool CanDropEdit() { return tTellingGuards > 0; }

void DropEdit(const TStr& text)
{
    tDroppedEditText = &text;
    throw TEditDropped();
}

// A telling guard that begins the hold starts with nothing held; a nested
// one leaves what its outer guard holds. A quiet one holds even inside a
// telling one, and gives back on leaving what it found.
TOneShortageMessage::TOneShortageMessage(TShortageTold told)
    : mTold(told), mOutermost(!tHoldingShortages), mTakesDroppedEdit(told == TShortageTold::Once && tTellingGuards == 0),
      mReported(tShortagesReported), mHolding(tHoldingShortages), mHeld(tShortageHeld)
{
    tHoldingShortages = true;
    if (told == TShortageTold::Once && mOutermost)
        tShortageHeld = false;
    if (told == TShortageTold::Once)
        ++tTellingGuards;
}

TOneShortageMessage::~TOneShortageMessage()
{
    tHoldingShortages = mHolding;
    if (mTold == TShortageTold::Once)
        --tTellingGuards;
    if (mTakesDroppedEdit)
        tDroppedEditText = nullptr;
    if (mTold == TShortageTold::Never) {
        tShortagesReported = mReported;
        tShortageHeld = mHeld;
    }
}

bool TOneShortageMessage::RanShort() const { return tShortagesReported != mReported; }

bool TOneShortageMessage::Dropped() const { return mTakesDroppedEdit && tDroppedEditText; }

// A dropped edit's text is the one message: a shortage held beside it
// belongs to the same edit, which did not go through either way.
void TOneShortageMessage::ShowHeld()
{
    if (Dropped()) {
        if (mOutermost) {
            tHoldingShortages = false;
            tShortageHeld = false;
        }
        ShowPreparedMessage(*std::exchange(tDroppedEditText, nullptr), kBoxError);
        return;
    }
    if (mTold == TShortageTold::Never || !mOutermost)
        return;
    tHoldingShortages = false;
    if (std::exchange(tShortageHeld, false))
        ShowOutOfMemory();
}

void ReportAssertion(const TStr& expression, const TStr& message, const TStr& file, int line)
{
    TStr report;
    if (!message.IsEmpty())
        report = message + MakeStr("\n");
    if (!expression.IsEmpty())
        report.Append(MakeStr("Expression '") + expression + MakeStr("' in File '") + file
                      + FormatStr("' in Line %d is FALSE!", line));
    else
        report.Append(MakeStr("in File '") + file + FormatStr("' in Line %d", line));
    ShowMessageBox(report, MakeStr("Assertion"), kBoxOk);
}

} // namespace qv
