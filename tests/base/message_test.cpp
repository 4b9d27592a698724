#include "base/message.h"
#include "base/messagerecorder.h"
#include "base/shortagemessage.h"
#include "model/allocationcount.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qv;

using ::testing::ElementsAre;

namespace {

TMessage WithArgs(const char* text, const char* a1, const char* a2 = "", const char* a3 = "")
{
    TMessage m(MakeStr(text));
    m.SetArg(1, MakeStr(a1));
    m.SetArg(2, MakeStr(a2));
    m.SetArg(3, MakeStr(a3));
    return m;
}

} // namespace

TEST(Message, PutsInEveryOccurrenceOfEachArgument)
{
    EXPECT_STREQ(WithArgs("Cannot open $1 ($1)", "x.wav").Text().CStr(), "Cannot open x.wav (x.wav)");
    EXPECT_STREQ(WithArgs("$3-$2-$1", "a", "b", "c").Text().CStr(), "c-b-a");
    EXPECT_STREQ(WithArgs("cost $4 and $", "x").Text().CStr(), "cost $4 and $");
}

TEST(Message, NeverSearchesInsertedArgumentsForPlaceholders)
{
    // A file named "$1.wav" once made the replacement loop for ever.
    EXPECT_STREQ(WithArgs("Cannot open $1 !", "$1.wav").Text().CStr(), "Cannot open $1.wav !");
    EXPECT_STREQ(WithArgs("$1 and $2", "$2", "two").Text().CStr(), "$2 and two");
}

TEST(Message, SetArgOutsideOneToThreeChangesNothing)
{
    TMessage m(MakeStr("[$1]"));
    m.SetArg(0, MakeStr("zero"));
    m.SetArg(4, MakeStr("four"));
    EXPECT_STREQ(m.Text().CStr(), "[]");
    m.SetArgNumber(1, 0.1f);
    EXPECT_STREQ(m.Text().CStr(), "[0.1]");
    m.SetArgNumber(1, 1e-9f);
    EXPECT_STREQ(m.Text().CStr(), "[1E-09]");
}

TEST(Message, BoxesGoToTheSinkWithTheProgramNameAsCaption)
{
    TMessageRecorder recorder;
    recorder.answers = {TButton::Yes, TButton::No, TButton::Cancel, TButton::Retry, TButton::Ok};
    EXPECT_EQ(ShowMessageIdBox(20098, kBoxYesNoCancel), kAnswerYes);
    EXPECT_EQ(ShowMessage(TMessage(MakeStr("q")), kBoxYesNoCancel), kAnswerNo);
    EXPECT_EQ(ShowMessage(TMessage(MakeStr("q")), kBoxYesNoCancel), kAnswerCancel);
    EXPECT_EQ(ShowMessage(TMessage(MakeStr("q")), kBoxRetryCancel), kAnswerOk);
    ShowMessageId(20299); // no entry: an empty box is still shown
    ASSERT_EQ(recorder.shown.size(), 5u);
    EXPECT_STREQ(recorder.shown[0].text.CStr(), "General Error !");
    EXPECT_STREQ(recorder.shown[0].caption.CStr(), "Quorvel");
    EXPECT_EQ(recorder.shown[0].kind, kBoxYesNoCancel);
    EXPECT_TRUE(recorder.shown[4].text.IsEmpty());
    EXPECT_EQ(recorder.shown[4].kind, kBoxOk);
}

TEST(Message, StandardErrorSinkDeclines)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowMessageBox(MakeStr("Delete?"), MakeStr("Quorvel"), kBoxYesNo), kAnswerNo);
    EXPECT_EQ(ShowMessageBox(MakeStr("Again?"), MakeStr("Quorvel"), kBoxRetryCancel), kAnswerCancel);
    EXPECT_EQ(ShowMessageBox(MakeStr("Done"), MakeStr("Quorvel"), kBoxOk), kAnswerOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quorvel: Delete?\nQuorvel: Again?\nQuorvel: Done\n");
}

// The user-level handler as every command runs it.
template <typename F> void RunAsCommand(F&& body)
{
    try {
        body();
    } catch (...) {
        ShowCaughtError();
    }
}

TEST(ErrorRaising, AbortShowsItsMessageAndKeepsTheCurrentId)
{
    TMessageRecorder recorder;
    const int before = LastErrorId();
    RunAsCommand([] {
        TMessage m{TStr(20070)};
        m.SetArg(1, MakeStr("x.wav"));
        ThrowAbort(m);
    });
    EXPECT_THAT(recorder.Texts(), ElementsAre("Cannot open x.wav !"));
    EXPECT_EQ(LastErrorId(), before);
}

// The current error id is process state that nothing resets, so its initial
// value is checked in a freshly started copy of this program.
TEST(ErrorRaisingDeathTest, CurrentIdStartsAtGeneralErrorAndAnAbortLeavesIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TMessageRecorder recorder;
            RunAsCommand([] { ThrowAbort(TMessage(MakeStr("x"))); });
            std::exit(LastErrorId() == 20098 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ErrorRaising, RaiseErrorRecordsOnlyIdsInItsRange)
{
    TMessageRecorder recorder;
    RunAsCommand([] { RaiseError(20033); });
    EXPECT_EQ(LastErrorId(), 20033);
    for (int outside : {19999, 20301, 0}) {
        RunAsCommand([outside] { RaiseError(outside); });
        EXPECT_EQ(LastErrorId(), 20033) << outside;
    }
    RunAsCommand([] { RaiseError(20300); });
    EXPECT_EQ(LastErrorId(), 20300);
    RunAsCommand([] { RaiseError(20000); });
    EXPECT_EQ(LastErrorId(), 20000);
    // Outside the range the previous id's text is shown again (arguments empty).
    EXPECT_EQ(recorder.Texts()[0], "The value of '' must be between  and .");
    EXPECT_EQ(recorder.Texts()[1], "The value of '' must be between  and .");
    EXPECT_EQ(recorder.Texts().back(), "Quorvel");
}

TEST(ErrorRaising, RethrowKeepsAnAbortsMessageAndTurnsForeignErrorsIntoOurs)
{
    TMessageRecorder recorder;
    bool cleanedUp = false;
    RunAsCommand([&] {
        try {
            ThrowAbort(TMessage(MakeStr("inner")));
        } catch (...) {
            cleanedUp = true;
            RethrowError();
        }
    });
    EXPECT_TRUE(cleanedUp);
    EXPECT_THAT(recorder.Texts(), ElementsAre("inner"));

    EXPECT_THROW(
        {
            try {
                throw std::runtime_error("foreign");
            } catch (...) {
                RethrowError();
            }
        },
        TError);
    EXPECT_THROW(RethrowError(), TError);
}

// A shortage passed on by a handler that cleaned up stays a shortage, and the
// user-level handler tells it as one, whatever error id an earlier failure left.
TEST(ErrorRaising, RethrowKeepsAShortageAShortage)
{
    TMessageRecorder recorder;
    RunAsCommand([] { RaiseError(20033); });
    recorder.shown.clear();
    RunAsCommand([] {
        try {
            throw std::bad_alloc();
        } catch (...) {
            RethrowError();
        }
    });
    EXPECT_THAT(recorder.Texts(), ElementsAre("Out of Memory !!!"));
    try {
        throw std::bad_alloc();
    } catch (...) {
        EXPECT_EQ(CaughtErrorText().Std(), "Out of Memory !!!");
    }
}

namespace {

struct TThrowsOnConstruction {
    TThrowsOnConstruction() { throw std::runtime_error("no"); }
};

struct TNeedsTooMuch {
    TNeedsTooMuch() { throw std::bad_alloc(); }
};

} // namespace

TEST(ErrorRaising, NewObjectAnswersNullAfterTheFatalMessage)
{
    TMessageRecorder recorder;
    EXPECT_EQ(NewObject<TThrowsOnConstruction>(), nullptr);
    EXPECT_EQ(NewObject<TNeedsTooMuch>(), nullptr);
    EXPECT_THAT(recorder.Texts(),
                ElementsAre("Out of Memory ! Fatal Error. Sorry.", "Out of Memory ! Fatal Error. Sorry."));
    int* p = NewObject<int>(7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 7);
    delete p;
}

TEST(Assertion, ReportNamesExpressionFileAndLine)
{
    TMessageRecorder recorder;
    ReportAssertion(TStr(), MakeStr("M"), MakeStr("f"), 7);
    ReportAssertion(MakeStr("a < b"), TStr(), MakeStr("g.cpp"), 12);
    QV_ASSERT(1 + 1 == 2);
    ASSERT_EQ(recorder.shown.size(), 2u);
    EXPECT_STREQ(recorder.shown[0].text.CStr(), "M\nin File 'f' in Line 7");
    EXPECT_STREQ(recorder.shown[0].caption.CStr(), "Assertion");
    EXPECT_STREQ(recorder.shown[1].text.CStr(), "Expression 'a < b' in File 'g.cpp' in Line 12 is FALSE!");
}

// However an edit runs short, and for however long, it is dropped with one
// "Out of Memory !!!": telling the user needs no memory, so the message is
// never asked for again from inside itself and nothing escapes the edit.
TEST(OutOfMemory, AnEditShortOfMemoryForGoodIsToldOnceAndEndsNothing)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "the thread sanitizer's operator new cannot be made to fail";
    struct TCase {
        const char* name;
        void (*edit)();
    };
    const TCase cases[] = {
        {"a string", [] { (void)MakeStr("a text far too long to stay inside the string itself"); }},
        {"an object", [] { delete NewObject<TStr>(); }},
        {"a container", [] { (void)std::vector<int>(64); }},
    };
    for (const TCase& c : cases)
        for (TShortage shortage : {TShortage::Once, TShortage::Lasting}) {
            SCOPED_TRACE(std::string(c.name) + (shortage == TShortage::Lasting ? ", lasting" : ", once"));
            TRecorderThroughShortage recorder;
            bool whole = true;
            {
                const TFailAllocation failing(1, shortage);
                EXPECT_NO_THROW(whole = RunUserEdit(c.edit));
                EXPECT_TRUE(failing.Failed());
            }
            EXPECT_FALSE(whole);
            EXPECT_THAT(recorder.Texts(), ElementsAre("Out of Memory !!!"));
        }
}

// An edit that drops itself is not whole and is told once, by its outermost
// guard that tells, with the text it named: however deep it was dropped,
// whatever handler caught it on the way, and in place of a shortage the same
// edit met. Telling it needs no memory.
TEST(DroppedEdit, IsToldOnceByTheOutermostTellingGuardWithoutMemory)
{
    static const TStr kDropped = MakeStr("The edit was not made.");
    // Keeps what it was shown without allocating.
    struct TCountingSink : IMessageSink {
        TButton Show(const TStr& text, const TStr&, int) override
        {
            last = &text;
            ++shown;
            return TButton::Ok;
        }
        const TStr* last = nullptr;
        int shown = 0;
    };
    struct TCase {
        const char* name;
        void (*edit)();
    };
    const TCase cases[] = {
        {"in the edit", [] { DropEdit(kDropped); }},
        {"under an inner guard that tells", [] { RunUserEdit([] { DropEdit(kDropped); }); }},
        {"under an inner quiet guard",
         [] { RunUserEdit([] { DropEdit(kDropped); }, TShortageTold::Never); }},
        {"under a handler that shows what it caught", [] {
             try {
                 DropEdit(kDropped);
             } catch (...) {
                 ShowCaughtError();
             }
         }},
        {"after a shortage", [] {
             ShowOutOfMemory();
             DropEdit(kDropped);
         }},
    };
    EXPECT_FALSE(CanDropEdit()) << "outside any guard";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TCountingSink sink;
        IMessageSink* const before = SetMessageSink(&sink);
        bool whole = true;
        int allocations = 0;
        {
            const TCountAllocations counting;
            EXPECT_NO_THROW(whole = RunUserEdit(c.edit));
            allocations = counting.Allocations();
        }
        SetMessageSink(before);
        EXPECT_FALSE(whole);
        EXPECT_EQ(sink.shown, 1);
        EXPECT_EQ(sink.last, &kDropped);
        // Under the thread sanitizer the count also sees the runtime's own
        // block for the exception in flight.
        if (TFailAllocation::Possible()) {
            EXPECT_EQ(allocations, 0);
        }
    }
    RunUserEdit([] { EXPECT_FALSE(CanDropEdit()) << "under a quiet guard alone"; }, TShortageTold::Never);
}
