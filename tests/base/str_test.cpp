/*
 * Pins down the text class and its helpers: loading from the string table, comparing, cutting,
 * editing, parsing and number display. Most tests build a string from a literal and compare the
 * bytes that come out. The number display cases sit in a shared table that runs twice, once in the
 * ordinary locale and once under a decimal-comma locale that a fixture sets up and takes down
 * again.
 */
#include "base/str.h"

#include <gtest/gtest.h>

#include <clocale>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

using namespace qv;

TEST(Str, DefaultIsEmptyAndEqualsEmptyLiteral)
{
    TStr s;
    EXPECT_EQ(s.Length(), 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s.Equal(MakeStr("")));
    EXPECT_STREQ(s.CStr(), "");
}

TEST(Str, LoadsStringTableEntriesAndMissingIdsGiveEmpty)
{
    // An integer argument is a string table id; an id without an entry, even a negative one, gives
    // an empty string and no failure.
    EXPECT_STREQ(TStr(20000).CStr(), "Quorvel");
    EXPECT_STREQ(TStr(20098).CStr(), "General Error !");
    EXPECT_TRUE(TStr(20299).IsEmpty());
    EXPECT_TRUE(TStr(-1).IsEmpty());
}

TEST(Str, LessComparesUnsignedBytesWithPrefixFirst)
{
    EXPECT_TRUE(MakeStr("abc").Less(MakeStr("abd")));
    EXPECT_TRUE(MakeStr("ab").Less(MakeStr("abc")));
    EXPECT_FALSE(MakeStr("ab").Less(MakeStr("ab")));
    EXPECT_TRUE(MakeStr("z").Less(MakeStr("\xc3\xa9"))); // a UTF-8 lead byte sorts after ASCII
}

TEST(Str, MidAnswersEmptyAtOrBeyondTheEndAndRestForTheRestCount)
{
    const TStr s = MakeStr("hello");
    // Starting exactly at the length (5) is already past the last character, and a count that
    // reaches too far is cut to what is there.
    EXPECT_TRUE(s.Mid(5, 2).IsEmpty());
    EXPECT_TRUE(s.Mid(9, 2).IsEmpty());
    EXPECT_STREQ(s.Mid(1, TStr::kRest).CStr(), "ello");
    EXPECT_STREQ(s.Mid(1, 3).CStr(), "ell");
    EXPECT_STREQ(s.Mid(3, 10).CStr(), "lo");
}

TEST(Str, TakeLineBreaksAtLastBlankOrCutsAtWidth)
{
    // In the first case the width of 7 covers "aaaa bb"; the last blank in it is at index 4, so
    // the line is "aaaa" and that blank is dropped. Without a blank the cut falls exactly at the
    // width and loses nothing. Width 0 means no limit, so only a newline breaks, and a carriage
    // return before it stays in the line.
    struct Case {
        const char* text;
        int width;
        const char* line;
        const char* rest;
    } cases[] = {
        {"aaaa bbbb cccc", 7, "aaaa", "bbbb cccc"},
        {"abcdefghijklmno", 10, "abcdefghij", "klmno"},
        {"ab\ncd", 0, "ab", "cd"},
        {"fits", 10, "fits", ""},
        {"ab\r\ncd", 0, "ab\r", "cd"},
        {"short\nlonger line here", 8, "short", "longer line here"},
    };
    for (const Case& c : cases) {
        TStr s = MakeStr(c.text);
        TStr line = s.TakeLine(c.width);
        EXPECT_STREQ(line.CStr(), c.line) << c.text;
        EXPECT_STREQ(s.CStr(), c.rest) << c.text;
    }
}

TEST(Str, TakeWordKeepsItsSeparator)
{
    TStr s = MakeStr("one two");
    EXPECT_STREQ(s.TakeWord().CStr(), "one ");
    EXPECT_STREQ(s.CStr(), "two");
    EXPECT_STREQ(s.TakeWord().CStr(), "two");
    EXPECT_TRUE(s.IsEmpty());
    // Taking from an exhausted string gives an empty word, which a caller's loop can use as its
    // end.
    EXPECT_TRUE(s.TakeWord().IsEmpty());

    TStr lines = MakeStr("a\nb c");
    EXPECT_STREQ(lines.TakeWord().CStr(), "a\n");
    EXPECT_STREQ(lines.CStr(), "b c");
}

struct NumberCase {
    float value;
    int mode;
    const char* text;
};

// Mode 4 keeps trailing zeros (5.000) and shows 0.0005 as 0; mode 5 drops them (1) and still shows
// 0.0005. Values too large for the display become >> or <<, from 10000 in mode 4 and from 100000
// in mode 5.
const NumberCase kNumberCases[] = {
    {5.0f, 4, "5.000"},     {123.456f, 4, "123.46"}, {0.0005f, 4, "0"},     {10000.f, 4, ">>"},
    {-10000.f, 4, "<<"},    {-2.5f, 4, "-2.500"},    {1.0f, 5, "1"},        {-0.05f, 5, "-0.05"},
    {12345.6f, 5, "12346"}, {0.5f, 5, "0.5"},        {0.00005f, 5, "0"},    {100000.f, 5, ">>"},
    {0.0005f, 5, "0.0005"}, {-100000.f, 5, "<<"},    {3.14159f, 5, "3.1416"},
};

void ExpectNumberForms()
{
    for (const NumberCase& c : kNumberCases) {
        TStr s;
        s.SetNumber(c.value, c.mode);
        EXPECT_STREQ(s.CStr(), c.text) << c.value << " mode " << c.mode;
    }
    // Infinity gives the same text as a NaN, not the >> of a value that is too large.
    const float notFinite[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (float x : notFinite)
        for (int mode : {4, 5}) {
            TStr s;
            s.SetNumber(x, mode);
            EXPECT_STREQ(s.CStr(), "naN");
        }
}

TEST(Str, SetNumberGivesTheDisplayForm) { ExpectNumberForms(); }

// A process locale with a decimal comma must change neither formatting nor
// parsing. Containers rarely have one installed, so it is compiled on the spot.
class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An installed locale is used as it is; the second attempt can succeed only because
        // compiling has pointed LOCPATH at the new folder.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && CompileGermanLocale())
            std::setlocale(LC_ALL, "de_DE.UTF-8");
        // The decimal point in force decides, not the outcome of the steps above, so a localedef
        // that ran but failed ends in a skip too.
        if (std::string(std::localeconv()->decimal_point) != ",")
            GTEST_SKIP() << "no decimal-comma locale (localedef from Debian's locales package)";
    }
    void TearDown() override
    {
        // The locale and LOCPATH belong to the whole process, so later tests would inherit them if
        // they were not reset here.
        std::setlocale(LC_ALL, "C");
        if (!mFolder.empty()) {
            unsetenv("LOCPATH");
            std::filesystem::remove_all(mFolder);
        }
    }

    // Into a folder of this process's own, so that parallel runs never share it.
    bool CompileGermanLocale()
    {
        std::string pattern = ::testing::TempDir() + "qv-locale-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return false;
        mFolder = pattern;
        const std::string target = mFolder + "/de_DE.UTF-8";
        const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return false;
        int status = 0;
        // The child must have finished writing the locale before setlocale looks for it.
        waitpid(pid, &status, 0);
        setenv("LOCPATH", mFolder.c_str(), 1);
        return true;
    }

    std::string mFolder;
};

TEST_F(DecimalCommaLocale, NumbersStayInCForm)
{
    char plain[8];
    std::snprintf(plain, sizeof plain, "%.1f", 1.5);
    ASSERT_STREQ(plain, "1,5"); // the locale really is in force
    ExpectNumberForms();
    EXPECT_STREQ(FormatStr("%.2f", 1.5).CStr(), "1.50");
    float out = 0;
    // A parser that followed the locale would stop at the point and answer 2 with ".75 rest" left
    // over.
    EXPECT_STREQ(MakeStr("2.75 rest").ParseFloat(out).CStr(), " rest");
    EXPECT_FLOAT_EQ(out, 2.75f);
}

TEST(Str, NoteNames)
{
    // The octave is the number divided by 12, less 2: 60 / 12 - 2 = 3, and 127 gives 10 - 2 = 8
    // with remainder 7, which is G.
    EXPECT_STREQ(NoteName(60).CStr(), "C3");
    EXPECT_STREQ(NoteName(61).CStr(), "C#3");
    EXPECT_STREQ(NoteName(0).CStr(), "C-2");
    EXPECT_STREQ(NoteName(11).CStr(), "B-2");
    EXPECT_STREQ(NoteName(127).CStr(), "G8");
}

TEST(Str, ReplaceAllNeverRescansInsertedText)
{
    TStr s = MakeStr("aba");
    // Each "a" of the original becomes "aa" once; searching the inserted text again would find a
    // new "a" every time and never end.
    ReplaceAll(s, MakeStr("a"), MakeStr("aa"));
    EXPECT_STREQ(s.CStr(), "aabaa");

    TStr none = MakeStr("xyz");
    ReplaceAll(none, MakeStr("q"), MakeStr("r"));
    EXPECT_STREQ(none.CStr(), "xyz");

    TStr path = MakeStr("a\\b\\c");
    ReplaceAll(path, MakeStr("\\"), MakeStr("/"));
    EXPECT_STREQ(path.CStr(), "a/b/c");
}

TEST(Str, EditingInPlace)
{
    TStr s = MakeStr("7");
    s.Pad(4, '0', true);
    EXPECT_STREQ(s.CStr(), "0007");
    // The width is a minimum: a text already longer than it is left whole. The last argument
    // chooses the front (true) or the end (false).
    s.Pad(3, '0', true);
    EXPECT_STREQ(s.CStr(), "0007");
    s.Pad(6, '.', false);
    EXPECT_STREQ(s.CStr(), "0007..");

    TStr quoted = MakeStr("\"my file\"");
    quoted.Remove('"');
    EXPECT_STREQ(quoted.CStr(), "my file");
    // Only one blank is replaced; the 7 answered matches the length of the text.
    EXPECT_EQ(quoted.Replace(' ', '_'), 7);
    EXPECT_STREQ(quoted.CStr(), "my_file");

    TStr mixed = MakeStr("Gr\xc3\x9c" "N Ab");
    EXPECT_STREQ(mixed.Lower().CStr(), "gr\xc3\x9c" "n ab"); // multi-byte characters untouched
    EXPECT_STREQ(mixed.CStr(), "Gr\xc3\x9c" "N Ab");
}

TEST(Str, FindAndFindChar)
{
    const TStr s = MakeStr("a/b/c");
    EXPECT_EQ(s.Find(MakeStr("/b")), 1);
    EXPECT_EQ(s.Find(MakeStr("x")), -1);
    // True finds the first occurrence, false the last.
    EXPECT_EQ(s.FindChar('/', true), 1);
    EXPECT_EQ(s.FindChar('/', false), 3);
    EXPECT_EQ(s.FindChar('x', false), -1);
}

TEST(Str, ParseNumbersAnswerTheRest)
{
    unsigned u = 99;
    EXPECT_STREQ(MakeStr("42 x").ParseUInt(u).CStr(), " x");
    EXPECT_EQ(u, 42u);
    // When no number is found the output is set to 0, not left at its old value, and the whole
    // text comes back as the rest.
    EXPECT_STREQ(MakeStr("abc").ParseUInt(u).CStr(), "abc");
    EXPECT_EQ(u, 0u);
    // A number too large for 32 bits stops at the largest value and does not wrap round.
    MakeStr("99999999999").ParseUInt(u);
    EXPECT_EQ(u, 4294967295u);

    float f = 9;
    EXPECT_STREQ(MakeStr("-1.5e2,").ParseFloat(f).CStr(), ",");
    EXPECT_FLOAT_EQ(f, -150.f);
    EXPECT_STREQ(MakeStr("x1").ParseFloat(f).CStr(), "x1");
    EXPECT_EQ(f, 0.f);
}

TEST(Str, FormattingGrowsPastTheWorkingBuffer)
{
    const std::string longText(5000, 'x');
    TStr s = FormatStr("<%s>", longText.c_str());
    EXPECT_EQ(s.Length(), 5002);
    EXPECT_EQ(s.Std(), "<" + longText + ">");
}

TEST(Str, CopiesAndConcatenationAreIndependent)
{
    TStr a = MakeStr("ab");
    TStr b(a);
    b.Append(MakeStr("cd"));
    EXPECT_STREQ(a.CStr(), "ab");
    EXPECT_STREQ((a + b).CStr(), "ababcd");
    TStr raw;
    // The size counts the place of the terminator, so 3 keeps two characters.
    raw.Assign("xyz", 3);
    EXPECT_STREQ(raw.CStr(), "xy");
}
