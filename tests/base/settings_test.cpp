/*
 * Checks that settings written through the Registry functions land in one text file per title and
 * come back from it. The fixture points XDG_CONFIG_HOME at a fresh folder; a test then opens the
 * store by title, reads and writes, and often closes and reopens it so that the values must come
 * from disk. Other tests give the store damaged files, a folder in the file's place, a refusing
 * disk or a symbolic link, and the last one calls the parser directly.
 */
#include "base/messagerecorder.h"
#include "base/settings.h"
#include "base/settingsfile.h"
#include "base/smalldisk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace qv;
namespace fs = std::filesystem;

namespace {

const TStr kTitle = MakeStr("Quorvel 3.0");

// Sets an environment variable for the life of the object.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const char* value)
        : mName(name)
    {
        // The old value is copied before the variable changes, because setenv may invalidate the
        // pointer from getenv. A variable that was not set leaves mOld empty, so the destructor
        // unsets it again instead of setting it to an empty text.
        if (const char* old = std::getenv(name))
            mOld = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~TScopedEnv() { mOld ? setenv(mName, mOld->c_str(), 1) : unsetenv(mName); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* mName;
    std::optional<std::string> mOld;
};

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A private configuration folder for each test, and the store closed after it.
class Settings : public testing::Test {
protected:
    void SetUp() override
    {
        // An array, not a pointer to a literal, because mkdtemp writes the chosen name into it.
        char pattern[] = "/tmp/qv-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mRoot = pattern;
        mConfig.emplace("XDG_CONFIG_HOME", mRoot.c_str());
    }
    void TearDown() override
    {
        // The store is closed while its folder still exists, since closing can make a last attempt
        // to save, and an open store would carry over into the next test.
        RegistryClose();
        fs::remove_all(mRoot);
    }
    fs::path File() const { return mRoot / "Orvant" / "Quorvel 3.0.conf"; }

    fs::path mRoot;
    std::optional<TScopedEnv> mConfig;
};

} // namespace

TEST_F(Settings, LiveInOneFilePerTitleUnderTheConfigFolder)
{
    EXPECT_EQ(SettingsFilePath(kTitle).Std(), File().string());

    // A relative XDG_CONFIG_HOME is passed over, and the path falls back on .config below HOME.
    TScopedEnv relative("XDG_CONFIG_HOME", "not/absolute");
    TScopedEnv home("HOME", mRoot.c_str());
    EXPECT_EQ(SettingsFilePath(kTitle).Std(), (mRoot / ".config/Orvant/Quorvel 3.0.conf").string());
    EXPECT_TRUE(SettingsFilePath(MakeStr("../elsewhere")).IsEmpty());
}

TEST_F(Settings, MissingValuesAnswerTheirDefaults)
{
    RegistryOpen(kTitle);
    EXPECT_EQ(RegistryReadInt(MakeStr("UndoMax"), 20), 20);
    EXPECT_EQ(RegistryReadStr(MakeStr("TmpDir"), MakeStr("/tmp")).Std(), "/tmp");
    // Filled beforehand to show that a failed read leaves the caller's bytes untouched.
    std::string bytes = "kept";
    EXPECT_FALSE(RegistryReadBinary(MakeStr("QuorvelDockState"), bytes));
    EXPECT_EQ(bytes, "kept");
    EXPECT_FALSE(fs::exists(File())); // reading creates nothing
}

TEST_F(Settings, ReadsTakeAnyValueOfTheRightByteCount)
{
    RegistryOpen(kTitle);
    struct Case {
        std::string text;
        bool readsAsText;
        std::optional<int> asInt; // nullopt: the default
    };
    // Text counts with its closing NUL, so 255 characters make 256 bytes and still read as text,
    // while 256 characters make 257 and give the default. A number needs exactly 4 bytes: "abc" is
    // 61 62 63 00, which taken low byte first is 0x00636261.
    const Case cases[] = {
        {"", true, std::nullopt},
        {"abc", true, 0x00636261}, // 4 bytes with the NUL
        {"abcd", true, std::nullopt},
        {std::string(255, 'x'), true, std::nullopt},
        {std::string(256, 'x'), false, std::nullopt},
    };
    for (const Case& c : cases) {
        RegistryWriteStr(MakeStr("Value"), MakeStr(c.text.c_str()));
        TStr read = RegistryReadStr(MakeStr("Value"), MakeStr("default"));
        EXPECT_EQ(read.Std(), c.readsAsText ? c.text : "default") << c.text.size();
        // The default -7 equals none of the stored values, so it cannot be mistaken for a
        // successful read.
        EXPECT_EQ(RegistryReadInt(MakeStr("Value"), -7), c.asInt.value_or(-7)) << c.text.size();
    }
    RegistryWriteInt(MakeStr("Value"), -1);
    EXPECT_EQ(RegistryReadInt(MakeStr("Value"), 0), -1);
}

TEST_F(Settings, ValuesSurviveClosingAndReopening)
{
    // Tabs separate the fields of a line, line breaks end it and a backslash starts an escape, so
    // this text survives only if it is escaped on writing and restored on reading.
    const std::string tricky = "tab\there, line\nbreak, back\\slash, \x01, Ünïcode";
    RegistryOpen(kTitle);
    RegistryWriteInt(MakeStr("Panel Color"), 0x00C0C0C0);
    RegistryWriteStrId(kSettingLastEnsPath, MakeStr("/home/me/song.ens"));
    RegistryWriteStr(MakeStr("My Driver\t BufferSize"), MakeStr(tricky.c_str()));
    // The length is given because the value starts with a NUL, where a plain C string would end.
    RegistryWriteBinary(MakeStr("QuorvelDockState"), std::string("\0\xff\x10", 3));
    RegistryWriteInt(MakeStr("Gone"), 1);
    RegistryDelete(MakeStr("Gone"));
    RegistryClose();

    RegistryOpen(kTitle);
    EXPECT_EQ(RegistryReadInt(MakeStr("Panel Color"), 0), 0x00C0C0C0);
    EXPECT_EQ(RegistryReadStrId(kSettingLastEnsPath, TStr()).Std(), "/home/me/song.ens");
    // The id and the plain name reach the same stored value.
    EXPECT_EQ(RegistryReadStr(MakeStr("LastEnsPath"), TStr()).Std(), "/home/me/song.ens");
    EXPECT_EQ(RegistryReadStr(MakeStr("My Driver\t BufferSize"), TStr()).Std(), tricky);
    std::string bytes;
    EXPECT_TRUE(RegistryReadBinary(MakeStr("QuorvelDockState"), bytes));
    EXPECT_EQ(bytes, std::string("\0\xff\x10", 3));
    EXPECT_EQ(RegistryReadInt(MakeStr("Gone"), 5), 5);

    // Every write replaced the file whole: no temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(File().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Settings, NamesCompareWithoutRegardToCase)
{
    RegistryOpen(kTitle);
    RegistryWriteInt(MakeStr("ShowHints"), 1);
    RegistryWriteInt(MakeStr("SHOWHINTS"), 0);
    // 0 is neither the first value nor the default, so the second write replaced the first under
    // another spelling.
    EXPECT_EQ(RegistryReadInt(MakeStr("showhints"), 5), 0);
}

TEST_F(Settings, TwoOpensShareOneStore)
{
    RegistryOpen(kTitle);
    RegistryWriteInt(MakeStr("UndoMax"), 33);
    // Opened again without a close: the earlier value must still be there, and values written on
    // either side of this call must both survive the single close below.
    RegistryOpen(kTitle);
    EXPECT_EQ(RegistryReadInt(MakeStr("UndoMax"), 20), 33);
    RegistryWriteInt(MakeStr("UndoEnabled"), 1);
    RegistryClose();
    RegistryOpen(kTitle);
    EXPECT_EQ(RegistryReadInt(MakeStr("UndoMax"), 20), 33);
    EXPECT_EQ(RegistryReadInt(MakeStr("UndoEnabled"), 0), 1);
}

TEST_F(Settings, ADamagedLineIsSkippedAndTheFileKeptAsideBeforeItsFirstRewrite)
{
    const std::string damaged = "dword\tUndoMax\t33\nthis is not a settings line\nstring\tTmpDir\t/scratch\n";
    const fs::path backup = File().string() + ".bak";
    WriteFile(File(), damaged);

    TMessageRecorder recorder;
    RegistryOpen(kTitle);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_NE(recorder.shown[0].text.Std().find("'" + File().string() + "'"), std::string::npos);
    EXPECT_NE(recorder.shown[0].text.Std().find("'" + backup.string() + "'"), std::string::npos);
    EXPECT_EQ(RegistryReadInt(MakeStr("UndoMax"), 20), 33);
    EXPECT_EQ(RegistryReadStr(MakeStr("TmpDir"), TStr()).Std(), "/scratch");
    RegistryClose();
    // Opening and closing without a change leaves the damaged file as it was and makes no backup.
    EXPECT_EQ(ReadFile(File()), damaged);
    EXPECT_FALSE(fs::exists(backup));

    RegistryOpen(kTitle);
    RegistryWriteInt(MakeStr("UndoEnabled"), 1);
    // A second write finds the file already rewritten. If it made a backup again, the damaged text
    // would be lost, so the backup is compared with the original below.
    RegistryWriteInt(MakeStr("UndoEnabled"), 2);
    RegistryClose();
    EXPECT_EQ(ReadFile(backup), damaged);
    RegistryOpen(kTitle);
    EXPECT_EQ(recorder.shown.size(), 2u); // no message once the file was rewritten
    EXPECT_EQ(RegistryReadInt(MakeStr("UndoEnabled"), 0), 2);
    EXPECT_EQ(RegistryReadInt(MakeStr("UndoMax"), 20), 33);
    EXPECT_EQ(RegistryReadStr(MakeStr("TmpDir"), TStr()).Std(), "/scratch");
}

TEST_F(Settings, UnreadableFileGivesDefaultsAndWritesAreDropped)
{
    fs::create_directories(File()); // a folder where the file should be
    TMessageRecorder recorder;
    RegistryOpen(kTitle);
    EXPECT_EQ(recorder.shown.size(), 1u);
    // The write must not remove the folder to make room for its file.
    RegistryWriteInt(MakeStr("UndoMax"), 33);
    EXPECT_TRUE(fs::is_directory(File()));
}

// Root writes into a folder whatever its permissions, so the folder lies on a
// small disk that can be made read-only, and filled.
TEST_F(Settings, AWriteTheDiskRefusesIsShownOnceAndTheValuesAreSavedLater)
{
    TSmallDisk disk(64 * 1024);
    QV_NEED_SMALL_DISK(disk);
    // Takes the place of the fixture's folder for this test; the values now go to the small disk.
    TScopedEnv config("XDG_CONFIG_HOME", disk.path.c_str());
    const fs::path file = fs::path(disk.path) / "Orvant" / "Quorvel 3.0.conf";
    TMessageRecorder recorder;
    RegistryOpen(kTitle);
    RegistryWriteInt(MakeStr("UndoMax"), 33);
    ASSERT_TRUE(disk.SetReadOnly(true));
    // Two writes and a deletion are refused here, yet the user is told once.
    RegistryWriteInt(MakeStr("UndoNo"), 4);
    RegistryWriteStr(MakeStr("TmpDir"), MakeStr("/scratch"));
    RegistryDelete(MakeStr("UndoMax"));
    ASSERT_EQ(recorder.Texts().size(), 1u) << "one message for every write that failed";
    EXPECT_EQ(recorder.Texts()[0], "The settings could not be saved to " + file.string() +
                                       ": Read-only file system.\n\nChanged settings stay in effect and are saved "
                                       "with the next change that can be written.");
    // The value is answered from memory although the file does not hold it yet.
    EXPECT_EQ(RegistryReadInt(MakeStr("UndoNo"), 0), 4);
    EXPECT_EQ(ReadFile(file).find("UndoNo"), std::string::npos);

    ASSERT_TRUE(disk.SetReadOnly(false));
    // This write succeeds and takes the waiting changes with it. It also ends the silence after
    // the first message, so the failure on the full disk is shown anew.
    RegistryWriteInt(MakeStr("UndoEnabled"), 1);
    disk.Fill();
    RegistryWriteInt(MakeStr("MaxUsage"), 80);
    EXPECT_EQ(recorder.Texts().size(), 2u) << "shown again after a write that succeeded";
    EXPECT_NE(recorder.Texts().back().find("No space left on device"), std::string::npos);
    // Frees the space again so that the close can save MaxUsage, which found the disk full.
    fs::remove(fs::path(disk.path) / "filler");
    RegistryClose(); // the last try
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1) << "no part of a save is left";
    RegistryOpen(kTitle);
    // The default shows that the deletion made on the read-only disk was saved as well; otherwise
    // 33 would come back.
    EXPECT_EQ(RegistryReadInt(MakeStr("UndoMax"), 20), 20);
    EXPECT_EQ(RegistryReadInt(MakeStr("UndoNo"), 0), 4);
    EXPECT_EQ(RegistryReadStr(MakeStr("TmpDir"), TStr()).Std(), "/scratch");
    EXPECT_EQ(RegistryReadInt(MakeStr("MaxUsage"), 0), 80);
}

TEST_F(Settings, ALinkAtTheFileIsFollowedAndLongNamesWork)
{
    const fs::path real = mRoot / "dotfiles" / "quorvel.conf";
    WriteFile(real, "dword\tUndoMax\t33\n");
    fs::create_directories(File().parent_path());
    fs::create_symlink(real, File());
    RegistryOpen(kTitle);
    RegistryWriteInt(MakeStr("UndoNo"), 4);
    // Saving must replace the file the link points to; a new file put in the link's place would
    // cut the user's real file off from later changes.
    EXPECT_TRUE(fs::is_symlink(File()));
    EXPECT_NE(ReadFile(real).find("UndoNo\t4"), std::string::npos);

    // The 245 characters and ".conf" make 250 bytes. Common Linux file systems allow 255, so a
    // temporary name cannot just add a long ending to this one.
    const TStr longTitle = MakeStr(std::string(245, 'q').c_str()); // a 250-byte file name
    RegistryOpen(longTitle);
    RegistryWriteInt(MakeStr("UndoNo"), 5);
    RegistryClose();
    RegistryOpen(longTitle);
    EXPECT_EQ(RegistryReadInt(MakeStr("UndoNo"), 0), 5);
    // The two entries are the link and the long-named file; the link's target lies in another
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(File().parent_path()), {}), 2);
}

TEST_F(Settings, WithoutAPlaceForTheFileNothingIsSaved)
{
    // A title that would lead out of the settings folder gets no file path. Its writes are not
    // kept in memory either, so the read below gives the default.
    RegistryOpen(MakeStr("../Quorvel"));
    RegistryWriteInt(MakeStr("UndoMax"), 33);
    EXPECT_EQ(RegistryReadInt(MakeStr("UndoMax"), 20), 20);
    EXPECT_TRUE(fs::is_empty(mRoot));
}

TEST(SettingsFile, ParseSkipsEveryMalformedLineAndKeepsTheOthers)
{
    // Among these are a number with a letter behind it, one just past 32 bits (4294967296 is 2 to
    // the power of 32), an unknown type word, an odd count of hex digits, an unknown escape, one
    // cut short, and a line without its value field.
    const char* damaged[] = {
        "dword\tX\t12a\n",     "dword\tX\t4294967296\n", "dword\tX\t\n",        "text\tX\ty\n",
        "binary\tX\tabc\n",    "binary\tX\tzz\n",        "string\tX\t\\q\n",    "string\tX\t\\x4\n",
        "string\tX\n",         "just words\n",
    };
    for (const char* text : damaged) {
        // A good line goes in front of each damaged one, so one value and one damaged line prove
        // that the parser skipped the bad line alone.
        const TSettingsFile::TParsed parsed = TSettingsFile::Parse(std::string("dword\tA\t1\n") + text);
        EXPECT_EQ(parsed.damagedLines, 1) << text;
        EXPECT_EQ(parsed.values.size(), 1u) << text;
    }

    // Comments and blank lines are not damage, a carriage return before the line break is
    // accepted, and an empty text or binary value is still a value.
    auto parsed = TSettingsFile::Parse("# comment\n\ndword\tA\t-5\r\nstring\tB\t\nbinary\tC\t\n");
    EXPECT_EQ(parsed.damagedLines, 0);
    const TSettingsFile::TValues& values = parsed.values;
    EXPECT_EQ(values.size(), 3u);
    // Stored as "A" and found as "a": the map itself compares names without regard to case.
    EXPECT_EQ(values.at("a").AsInt(), -5);
    EXPECT_EQ(values.at("B").AsText(256), "");
    EXPECT_EQ(values.at("C").Bytes(), "");
}
