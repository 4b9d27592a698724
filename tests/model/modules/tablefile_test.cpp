/*
 * Tests how tables are written to and read from binary streams, text and files on disk, with most
 * of the effort on damaged input. A good table must come back with its cells and settings, and a
 * refused one must leave the target table as it was. Tables can also lie inside a larger file, so
 * a reader that carries on must stop exactly at the table's end; marker words around the table
 * check this. The disk tests add a folder of their own and a scripted save dialog. Errors appear
 * either as a thrown abort or as a recorded message, depending on the call used.
 */
#include "model/modules/table.h"
#include "model/modules/smodul.h"

#include "base/abortmessage.h"
#include "base/filefaults.h"
#include "base/filename.h"
#include "base/memorystream.h"
#include "base/message.h"
#include "base/messagerecorder.h"
#include "base/progress.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

// POSIX leaves the declaration of environ to the program. It is passed on to the locale compiler
// started below.
extern char** environ;

namespace qv {
namespace {

// Copies every cell, so the result can be kept and compared after the table has changed.
std::vector<float> AllCells(const TRealArray& t)
{
    const TTableCells& c = t.Cells();
    return std::vector<float>(c.values.get(), c.values.get() + c.Count());
}

struct TableFileTest : ::testing::Test {
    ~TableFileTest() override { ReleaseAllTables(); }

    // A 2 × 3 table with settings that differ from every default.
    TRealArray& Sample()
    {
        auto* t = new TRealArray;
        EXPECT_TRUE(t->Resize(2, 3));
        // Column is i % 2 and row is i / 2, so the six cells run from -1.5 to 3.5, row by row, and
        // no two are equal.
        for (int i = 0; i < 6; ++i)
            t->FillRegion(float(i) - 1.5f, i % 2, 1, i / 2, 1);
        t->SetRange(-2, 4);
        t->SetStep(0.5f);
        t->SetDisplayFormat(TRealArray::kPercentDisplay);
        t->SetColours(0xFF101010, 0xFF202020, 0xFF303030);
        EXPECT_TRUE(t->XUnits().SetUnit(TParamUnitsParams::kMilliseconds));
        // X gets a sample rate and Y a tempo, so a reader that mixed up the two sets of units
        // would be noticed.
        t->XUnits().SetSamplesPerSec(44100);
        t->YUnits().SetTempo(90);
        return *t;
    }

    TMessageRecorder messages;
};

TEST_F(TableFileTest, WritesA124ByteHeaderAndReadsTheTableBack)
{
    TRealArray& original = Sample();
    TMemoryStream file;
    original.WriteTableFile(file);
    // 124 bytes of header and six cells of 4 bytes each make 148.
    EXPECT_EQ(file.bytes.size(), 148u);

    TRealArray copy;
    copy.Read(file);
    // The reader must use up exactly what was written. A byte left over would shift everything
    // after a table embedded in a larger file.
    EXPECT_EQ(file.Remaining(), 0);
    EXPECT_EQ(copy.GetWidth(), 2);
    EXPECT_EQ(copy.GetHeight(), 3);
    EXPECT_EQ(AllCells(copy), AllCells(original));
    EXPECT_EQ(copy.GetMinimum(), -2.0f);
    EXPECT_EQ(copy.GetMaximum(), 4.0f);
    EXPECT_EQ(copy.GetStep(), 0.5f);
    EXPECT_EQ(copy.GetDisplayFormat(), TRealArray::kPercentDisplay);
    EXPECT_EQ(copy.GetLowColour(), 0xFF202020u);
    EXPECT_EQ(copy.XUnits().GetUnit(), TParamUnitsParams::kMilliseconds);
    EXPECT_EQ(copy.XUnits().GetSamplesPerSec(), 44100.0f);
    EXPECT_EQ(copy.YUnits().GetTempo(), 90.0f);
    EXPECT_EQ(copy.YUnits().GetRange(), 3.0f);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TableFileTest, ATableStartingWithByteOrderOneIsReadSwapped)
{
    TRealArray& original = Sample();
    TMemoryStream swapped;
    swapped.SetByteOrder(1);
    original.WriteTableFile(swapped);
    // Written swapped, the flag 1 lies as the bytes 0, 0, 0, 1. Moving the 1 to the front lets the
    // reader see 1 in its own order, while the words after it stay swapped.
    swapped.bytes[0] = 1; // the writer's flag in the reader's own order
    swapped.bytes[3] = 0;

    TMemoryStream file(swapped.bytes);
    TRealArray copy;
    copy.Read(file);
    EXPECT_EQ(copy.GetWidth(), 2);
    EXPECT_EQ(AllCells(copy), AllCells(original));
    EXPECT_EQ(copy.XUnits().GetSamplesPerSec(), 44100.0f);
    EXPECT_EQ(file.ByteOrder(), 0); // the enclosing file's order comes back
}

// A table embedded between two words of an enclosing file, with header words
// replaced, (word index in the header, value), and its last cut bytes dropped.
std::vector<unsigned char> Embedded(TRealArray& table, std::vector<std::pair<int, int32_t>> patches, size_t cut = 0)
{
    TMemoryStream s;
    s.WriteInt32(0x11111111);
    table.WriteTableFile(s);
    // The first 4 skips the leading marker word, and each header word takes 4 bytes. Patches go in
    // as raw words, so a float setting has to be given by its bit pattern.
    for (auto [word, value] : patches)
        std::memcpy(s.bytes.data() + 4 + 4 * word, &value, 4);
    // The cut happens before the closing marker is added, so the marker directly follows the
    // shortened table.
    s.bytes.resize(s.bytes.size() - cut);
    s.WriteInt32(0x22222222);
    return s.bytes;
}

// A stream over an enclosing file, positioned at its table.
struct TEnclosing : TMemoryStream {
    explicit TEnclosing(std::vector<unsigned char> b) : TMemoryStream(std::move(b)) { readPos = 4; }
};

TEST_F(TableFileTest, AZeroSizedTableIsSkippedAndTheEnclosingFileReadsOn)
{
    TRealArray& source = Sample();
    // A table of one cell holds 4 bytes of cell data, which are exactly the bytes cut off in the
    // next line.
    source.Resize(1, 1);
    // Word 3 is the width. Word 5 is the minimum, and 0x40000000 is 2.0 as a float, so a minimum
    // taken from the header would be seen below.
    TEnclosing s(Embedded(source, {{3, 0}, {5, 0x40000000}}, 4)); // its one cell dropped
    TRealArray target;
    target.Read(s);
    int32_t next = 0;
    s.ReadInt32(&next);
    // Reading the closing marker proves that the reader stopped exactly behind the table.
    EXPECT_EQ(next, 0x22222222);
    EXPECT_EQ(target.GetMinimum(), 0.0f); // the header's range is not taken
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"Unable to allocate the requested amount of memory for the table!"});
}

TEST_F(TableFileTest, HeadersThatCannotBeHeldAreRefusedAndChangeNothing)
{
    struct Case { const char* what; std::vector<std::pair<int, int32_t>> patches; };
    // The negative sizes multiply to the true count of 6, and 0x10000 squared wraps to 0 in 32
    // bits, so a check of the product alone would miss both. Four rows of two cells need 32 bytes,
    // but only 28 are left, even with the closing marker counted.
    const Case cases[] = {
        {"negative size", {{3, -2}, {4, -3}}},
        {"a size too large for any table", {{3, 0x10000}, {4, 0x10000}}},
        {"a row more than the bytes left hold", {{4, 4}}},
        {"unknown format", {{2, 2}}},
    };
    for (const Case& c : cases) {
        TEnclosing s(Embedded(Sample(), c.patches));
        TRealArray target;
        // A cell of 7 differs from anything in the sample, so a partly taken table would show.
        target.FillRegion(7, 0, 1, 0, 1);
        EXPECT_THROW(target.Read(s), TError) << c.what;
        EXPECT_EQ(target.GetWidth(), 1) << c.what;
        EXPECT_EQ(AllCells(target), std::vector<float>{7}) << c.what;
        // The sample's header holds a maximum of 4. Finding 1 here means that the settings were
        // not taken before the refusal.
        EXPECT_EQ(target.GetMaximum(), 1.0f) << c.what;
    }
}

// Writes the positions it is given to a log that the test owns. The destructor adds an entry too,
// so the log also proves that the display was released and at which point.
struct TFakeProgress : TBase, IProgress {
    explicit TFakeProgress(std::vector<std::string>& log) : log(log) {}
    ~TFakeProgress() override { log.push_back("closed"); }
    void SetPos(int position) override { log.push_back(std::to_string(position)); }
    void SetText(TStr) override {}
    void Step() override {}
    std::vector<std::string>& log;
};

TEST_F(TableFileTest, LargeTablesReportProgressEveryTenThousandCells)
{
    std::vector<std::string> log;
    // The lambda captures the local log, so the previous maker has to be put back before the test
    // ends. The new object is handed over to the caller, and the closed entries show that it is
    // deleted there.
    TProgressMaker previous = SetProgressMaker([&](const TStr& caption, const TStr&, int, int) -> IProgress* {
        log.push_back(caption.Std());
        return new TFakeProgress(log);
    });
    TRealArray t;
    ASSERT_TRUE(t.Resize(30000, 1));
    TMemoryStream file;
    t.WriteTableFile(file);
    t.SetFileName(MakeStr("/t/big.ovt"));
    TRealArray copy;
    // The copy is named before the read, because the loading caption contains the table's file
    // name.
    copy.SetFileName(MakeStr("/t/big.ovt"));
    copy.Read(file);
    SetProgressMaker(previous);
    // 30000 cells give a report after 10000, 20000 and 30000, which are 33, 66 and 100 per cent.
    EXPECT_EQ(log, (std::vector<std::string>{"Saving Table File... ", "33", "66", "100", "closed", "Loading /t/big.ovt...",
                                             "33", "66", "100", "closed"}));
}

// Any header word of an embedded table replaced by an awkward value: the read
// either refuses the whole file or leaves the enclosing file readable after
// the table, and a table it takes is whole. (A smaller size that the bytes
// hold cannot be told from a true one; the size cases are above.)
TEST_F(TableFileTest, DamagedHeadersNeverMisalignTheEnclosingFile)
{
    // 31 words of 4 bytes are the whole 124-byte header.
    for (int word = 0; word < 31; ++word)
        for (int32_t value : {0, 1, -1, 2, 3, 0x7FFFFFFF, int32_t(0x80000000), 0x01000000}) {
            if (word == 3 || word == 4)
                continue;
            TEnclosing s(Embedded(Sample(), {{word, value}}));
            TRealArray target;
            try {
                target.Read(s);
            } catch (const TError&) {
                // A thrown refusal is a valid outcome for any word. The checks below concern only
                // tables that the reader accepted.
                continue;
            }
            int32_t next = 0;
            s.ReadInt32(&next);
            EXPECT_EQ(next, 0x22222222) << "word " << word << " = " << value;
            // The product is formed in 64 bits, so a huge damaged size could not wrap round and
            // match by chance.
            EXPECT_EQ(target.Cells().Count(), int64_t(target.GetWidth()) * target.GetHeight());
        }
}

TEST_F(TableFileTest, TextNumbersBecomeOneRow)
{
    TRealArray t;
    // Blanks, tabs and line breaks all separate numbers. Reading stops at the x, so the 5 after it
    // is not taken.
    ASSERT_TRUE(t.TakeTextNumbers(" 3\n-1\t2 x 5"));
    EXPECT_EQ(AllCells(t), (std::vector<float>{3, -1, 2}));
    EXPECT_EQ(t.GetMinimum(), -1.0f);
    EXPECT_EQ(t.GetMaximum(), 3.0f);
    // The range comes from the numbers themselves, -1 to 3, and the default becomes the lowest of
    // them.
    EXPECT_EQ(t.GetDefault(), -1.0f);
    // A text without numbers is not an error for this call: it returns true and the row keeps its
    // width of 3.
    ASSERT_TRUE(t.TakeTextNumbers("no numbers"));
    EXPECT_EQ(t.GetWidth(), 3);
}

// Containers rarely have a decimal-comma locale installed: compile one.
bool UseDecimalCommaLocale()
{
    if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
        return true;
    const std::string folder = ::testing::TempDir() + "qv-locales";
    // The result is not needed: if the folder is there from an earlier run, it is used again.
    mkdir(folder.c_str(), 0700);
    const std::string target = folder + "/de_DE.UTF-8";
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
    pid_t pid = 0;
    int status = 0;
    // The compiler may be absent or fail. Neither is examined, because the setlocale call at the
    // end decides whether there is a usable locale.
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
        waitpid(pid, &status, 0);
    // The C library looks for locales in the folder named by LOCPATH, so this must come before the
    // second attempt.
    setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST_F(TableFileTest, TextNumbersAreReadInCNotationUnderADecimalCommaLocale)
{
    if (!UseDecimalCommaLocale())
        GTEST_SKIP() << "no decimal-comma locale";
    TRealArray t;
    bool taken = t.TakeTextNumbers("3.5 -1 2");
    // The locale is put back before any assertion, as a failing ASSERT leaves the test at once and
    // would pass the comma locale on to later tests.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(taken);
    EXPECT_EQ(AllCells(t), (std::vector<float>{3.5f, -1, 2}));
    EXPECT_EQ(t.GetMinimum(), -1.0f);
    EXPECT_EQ(t.GetMaximum(), 3.5f) << "3 would mean the comma locale cut 3.5 short";
}

// Files in a folder of the test's own; the save dialog answers a set path.
struct TableFilesOnDisk : TableFileTest, IFileDialogs {
    // The folder must exist before a test writes to it. The previous dialogs are kept so that the
    // destructor can put them back before this object goes away.
    TableFilesOnDisk() { std::filesystem::create_directories(folder); previous = SetFileDialogs(this); }
    ~TableFilesOnDisk() override
    {
        SetFileDialogs(previous);
        std::filesystem::remove_all(folder);
    }
    bool AskFile(const TFileDialogRequest&, TStr& path) override
    {
        // Acts as a user who confirms the dialog with the path in answer, so a test sets answer
        // before any call that may ask.
        path = MakeStr(answer.c_str());
        return true;
    }
    bool AskFolder(const TStr&, bool, TStr&) override { return false; }

    EPtr<IFileName> Name(const std::string& file)
    {
        // The pointer owns the name. Written as *Name(...) in a call, the object lives until the
        // end of that statement, so the called code must not keep a reference to it.
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr((folder + "/" + file).c_str()));
        return name;
    }

    // The test's own name is part of the path, so tests running side by side do not share or
    // remove each other's files.
    std::string folder =
        ::testing::TempDir() + "qv-tablefiles-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string answer;
    IFileDialogs* previous = nullptr;
};

TEST_F(TableFilesOnDisk, ATableSavedToItsFileIsReloadedFromIt)
{
    TRealArray& t = Sample();
    const std::vector<float> saved = AllCells(t);
    t.SetUnsaved(true);
    ASSERT_TRUE(t.SaveToFile(*Name("t.ovt")));
    EXPECT_EQ(std::filesystem::file_size(folder + "/t.ovt"), 148u);
    EXPECT_EQ(t.GetFileName().Std(), folder + "/t.ovt");
    EXPECT_FALSE(t.IsUnsaved());

    // Overwrites all six cells, so the saved values can only come back from the file.
    t.FillRegion(9, 0, 2, 0, 3);
    t.Reload();
    EXPECT_EQ(AllCells(t), saved);
}

// A table file of another format says so once and changes nothing; loading
// one gives no table, after the reader's message.
TEST_F(TableFilesOnDisk, AnUnknownFormatIsOneMessageAndChangesNoTable)
{
    TRealArray& t = Sample();
    ASSERT_TRUE(t.SaveToFile(*Name("t.ovt")));
    const std::vector<float> cells = AllCells(t);
    {
        // Opening for both input and output keeps the contents. Output alone would empty the file
        // before the patch.
        std::fstream file(folder + "/t.ovt", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(8); // after the byte order and the zero word
        // The length is given because the text holds zero bytes, at which a plain string write
        // would stop.
        file.write("\x02\0\0\0", 4);
    }
    // Reload passes the error on as an abort, whereas LoadTableFile below shows it as a message
    // and returns null.
    EXPECT_EQ(AbortMessageOf([&] { t.Reload(); }), "Unknown table file format!");
    EXPECT_EQ(AllCells(t), cells);

    TSModul module(nullptr, nullptr);
    // A table already loaded under this path would be found and shared instead of reading the
    // damaged file, so it has to give up the name.
    FindTableByPath(t.GetFileName())->SetFileName(MakeStr("/elsewhere.ovt")); // loaded afresh below
    EXPECT_EQ(TRealArray::LoadTableFile(*Name("t.ovt"), &module), nullptr);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Unknown table file format!"});
    EXPECT_EQ(module.mpTable.load(), nullptr);
    // The table begun for the failed load must not stay in the list under this path, or a later
    // load would find it.
    EXPECT_EQ(FindTableByPath(MakeStr((folder + "/t.ovt").c_str())), nullptr);
}

// Empty and zero-filled files, binary or text, and texts that hold no number
// before their first word give no table, after the reader's own message.
TEST_F(TableFilesOnDisk, FilesHoldingNoTableAreRefusedWithTheReadersMessage)
{
    const struct {
        const char* leaf;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"empty.ovt", "", "Error while reading " + folder + "/empty.ovt !"},
        {"zeros.ovt", std::string(4096, '\0'), "Unknown table file format!"},
        {"empty.txt", "", "Cannot open " + folder + "/empty.txt !"},
        {"words.txt", "no numbers at all\n", "Cannot open " + folder + "/words.txt !"},
        {"late.txt", " x 1 2", "Cannot open " + folder + "/late.txt !"},
    };
    for (const auto& c : cases) {
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before it is loaded.
        std::ofstream(folder + "/" + c.leaf, std::ios::binary) << c.bytes;
        // Each case must produce exactly one message, so those of the case before are dropped.
        messages.shown.clear();
        TSModul module(nullptr, nullptr);
        EXPECT_EQ(TRealArray::LoadTableFile(*Name(c.leaf), &module), nullptr) << c.leaf;
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.message}) << c.leaf;
        EXPECT_EQ(module.mpTable.load(), nullptr) << c.leaf;
    }
}

// The text is read in pieces: numbers that straddle the pieces' ends are read
// whole, and a word longer than any number ends the numbers.
TEST_F(TableFilesOnDisk, LongTextsAreReadInPiecesWithoutLosingANumber)
{
    std::string text;
    std::vector<float> expected;
    for (int i = 0; i < 30000; ++i) {
        // The numbers grow from four to eight characters, about 259000 characters in all, so the
        // ends of the pieces fall at varying places within them. Every third separator is a line
        // break.
        text += std::to_string(i) + ".25" + (i % 3 ? " " : "\n");
        // Quarters at this size are exact in a float, so the cells can be compared for equality.
        expected.push_back(float(i) + 0.25f);
    }
    // The run of 70000 sevens is too long for a number and ends the row. The 1 and 2 behind it
    // must not appear among the cells.
    std::ofstream(folder + "/long.txt") << text << std::string(70000, '7') << " 1 2";
    TRealArray t;
    ASSERT_TRUE(t.ReadTextTable(*Name("long.txt")));
    EXPECT_EQ(AllCells(t), expected);
}

TEST_F(TableFilesOnDisk, AFailedSaveKeepsTheTableUnsavedAndUnderItsOldName)
{
    TRealArray& t = Sample();
    ASSERT_TRUE(t.SaveToFile(*Name("t.ovt")));
    // The table now differs from its file, so a failed save would lose work if it cleared the
    // unsaved mark.
    t.FillRegion(9, 0, 2, 0, 3);
    t.SetUnsaved(true);
    answer = folder + "/other.ovt";
    {
        // The limit holds until the end of this block, and both ways of saving have to fail within
        // it.
        TFileSizeLimit limit(100); // the file takes 148 bytes
        EXPECT_EQ(AbortMessageOf([&] { t.Save(); }), "Error while writing " + folder + "/t.ovt !");
        // This one saves to the path in answer. Only the fact that it fails is checked, not the
        // wording.
        EXPECT_NE(AbortMessageOf([&] { t.SaveTableFileDialog(); }), "");
    }
    EXPECT_TRUE(t.IsUnsaved());
    EXPECT_TRUE(t.IsModified());
    EXPECT_EQ(t.GetFileName().Std(), folder + "/t.ovt");
    // The earlier file is still whole: a failed save must not leave a version cut off at 100 bytes
    // in its place.
    EXPECT_EQ(std::filesystem::file_size(folder + "/t.ovt"), 148u);
    // Nor may the failed save under a new name leave a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(answer));
}

TEST_F(TableFilesOnDisk, SavingAnUnnamedTableMakesItATableFile)
{
    TRealArray& t = Sample();
    answer = folder + "/a.txt";
    // The table has no name yet, so Save asks the dialog. The answer ends in .txt, but the
    // extension is replaced by .ovt, both on disk and in the table's name.
    t.Save();
    EXPECT_TRUE(std::filesystem::exists(folder + "/a.ovt"));
    EXPECT_EQ(t.GetFileName().Std(), folder + "/a.ovt");
}

TEST_F(TableFilesOnDisk, ReadsTextFilesAndRefusesToReloadWithoutAName)
{
    std::ofstream(folder + "/n.txt") << "3 -1 2\n";
    TRealArray t;
    ASSERT_TRUE(t.ReadTextTable(*Name("n.txt")));
    EXPECT_EQ(AllCells(t), (std::vector<float>{3, -1, 2}));
    EXPECT_FALSE(t.ReadTextTable(*Name("missing.txt")));
    // Reading a text file gave the table no file name, so there is nothing to reload from. The
    // single message checked below also shows that the missing text file was reported only by the
    // false result.
    t.Reload();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Can't reload an unnamed file!"});
}

} // namespace
} // namespace qv
