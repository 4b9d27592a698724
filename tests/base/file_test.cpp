#include "abortmessage.h"
#include "filefaults.h"
#include "pipeguard.h"
#include "scratchfolder.h"
#include "smalldisk.h"

#include "base/file.h"
#include "base/filename.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace qv;

namespace {

void WaitForQueuedWrites(IFile& file)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (file.IsWritePending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int OpenDescriptors() { return int(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {})); }

class FileTest : public testing::Test {
protected:
    TScratchFolder folder;
    TFile file;
};

} // namespace

TEST_F(FileTest, OpeningAMissingFileRaisesAndLeavesItClosed)
{
    const std::string path = folder / "missing.ens";
    EXPECT_EQ(AbortMessageOf([&] { file.OpenRead(NameOf(path).Get(), 0); }), "Cannot open " + path + " !");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(AbortMessageOf([&] { file.OpenRead(NameOf(folder.path + "/").Get(), 0); }), "Cannot open " + folder.path + " !")
        << "a folder is no file";
}

// A named pipe or a device is no file: it is refused at once, as a folder is,
// where an open would wait for a writer for ever.
TEST_F(FileTest, APipeOrADeviceIsRefusedWithoutWaiting)
{
    const std::string pipe = folder / "song.ens";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {pipe, std::string("/dev/null"), std::string("/dev/zero")}) {
        std::string message;
        EXPECT_FALSE(WaitedOnPipe(pipe, [&] { message = AbortMessageOf([&] { file.OpenRead(NameOf(path).Get(), 0); }); }))
            << path;
        EXPECT_EQ(message, "Cannot open " + path + " !");
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST_F(FileTest, CreateEmptiesAndReadWriteCreates)
{
    const std::string existing = folder / "old.ens";
    TScratchFolder::Put(existing, "old contents");
    file.Create(NameOf(existing).Get(), 0);
    file.Close();
    EXPECT_EQ(TScratchFolder::Get(existing), "");

    const std::string fresh = folder / "new.ens";
    EXPECT_EQ(file.OpenReadWrite(NameOf(fresh).Get()), 1);
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_EQ(file.GetPath().Std(), fresh);
}

TEST_F(FileTest, ValuesWrittenReadBackWithPositions)
{
    const std::string path = folder / "values.ens";
    file.Create(NameOf(path).Get(), 0);
    file.SetByteOrder(1);
    std::vector<int16_t> big(100000, 0x0102);
    file.WriteInt32(42).WriteString(MakeStr("Lead"));
    file.WriteInt16Array(big.data(), int(big.size()));
    EXPECT_EQ(file.Tell(), 4 + 8 + 200000);
    file.Seek(0);
    file.WriteInt32(7);
    file.Close();

    file.OpenRead(NameOf(path).Get(), 0);
    file.SetByteOrder(1);
    int32_t value = 0;
    TStr text;
    std::vector<int16_t> back(big.size());
    file.ReadInt32(&value).ReadString(text);
    EXPECT_EQ(file.ReadInt16Array(back.data(), int(back.size())), int(back.size()));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(text.Std(), "Lead");
    EXPECT_EQ(back, big);
    EXPECT_EQ(file.Remaining(), 0);
    char byte;
    EXPECT_EQ(file.ReadBytes(&byte, 1), 0);
    file.Seek(4);
    EXPECT_EQ(file.Remaining(), 8 + 200000);
}

// The size follows every kind of write at once: buffered, queued (still on
// its way) and past the end after a seek.
TEST_F(FileTest, RemainingFollowsBufferedQueuedAndSeekedWrites)
{
    const std::string path = folder / "grown.ens";
    TScratchFolder::Put(path, "12345678");
    file.OpenReadWrite(NameOf(path).Get());
    EXPECT_EQ(file.Remaining(), 8);
    file.Seek(8);
    file.WriteInt32(1);
    static const char queued[16] = {};
    ASSERT_EQ(file.WriteBytesLater(queued, sizeof queued), 0);
    file.Seek(40);
    file.WriteInt32(2);
    file.Seek(0);
    EXPECT_EQ(file.Remaining(), 44);
    file.Seek(50);
    EXPECT_EQ(file.Remaining(), 0) << "a seek alone makes the file no longer";
    WaitForQueuedWrites(file);
    file.Close();

    file.OpenRead(NameOf(path).Get(), 0);
    EXPECT_EQ(file.Remaining(), 44);
    int32_t first = 0;
    file.ReadInt32(&first);
    EXPECT_EQ(file.Remaining(), 40);
}

TEST_F(FileTest, StringLongerThanTheRestOfTheFileRaisesWithThePath)
{
    const std::string path = folder / "cut.ens";
    TScratchFolder::Put(path, std::string("\x08\0\0\0abc", 7));
    file.OpenRead(NameOf(path).Get(), 0);
    TStr text;
    EXPECT_EQ(AbortMessageOf([&] { file.ReadString(text); }), "Error while reading " + path + " !");
}

TEST_F(FileTest, QueuedWritesOfTwoFilesLandInQueueOrder)
{
    // Both files write into the same bytes: byte 0 ends with the second
    // file's write, byte 1 with the first file's. Taking either file's writes
    // as a group would leave "AC" instead.
    const std::string path = folder / "shared.wav";
    TFile other;
    file.OpenReadWrite(NameOf(path).Get());
    other.OpenReadWrite(NameOf(path).Get());
    EXPECT_EQ(file.WriteBytesLater("A", 1), 0);
    EXPECT_EQ(other.WriteBytesLater("BB", 2), 0);
    EXPECT_EQ(file.WriteBytesLater("C", 1), 0);
    WaitForQueuedWrites(file);
    WaitForQueuedWrites(other);
    EXPECT_EQ(TScratchFolder::Get(path), "BC");
    EXPECT_EQ(file.Tell(), 2);
}

// The writer is busy with a large block while far more small writes follow
// than the queue holds: they wait for room, and every one lands.
TEST_F(FileTest, AFullQueueMakesTheWriterWaitAndFailsNoWrite)
{
    const std::string path = folder / "many.raw";
    file.Create(NameOf(path).Get(), 0);
    std::vector<char> block(16 << 20, 'x');
    ASSERT_EQ(file.WriteBytesLater(block.data(), int(block.size())), 0);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(file.WriteBytesLater(&kLetters[i % 26], 1), 0) << i;
    WaitForQueuedWrites(file);
    EXPECT_EQ(file.QueuedBytesWritten(), int64_t(block.size()) + 5000);
    file.Close();
    const std::string bytes = TScratchFolder::Get(path);
    ASSERT_EQ(bytes.size(), block.size() + 5000);
    for (int i : {0, 25, 26, 4999})
        EXPECT_EQ(bytes[block.size() + size_t(i)], kLetters[i % 26]);
}

TEST_F(FileTest, WritePendingLooksAtItsOwnFileOnly)
{
    TFile other;
    file.Create(NameOf(folder / "a.wav").Get(), 0);
    other.Create(NameOf(folder / "b.wav").Get(), 0);
    // Far more than the writer can hand to the system before the next line.
    std::vector<char> block(64 << 20, 'x');
    file.WriteBytesLater(block.data(), int(block.size()));
    EXPECT_NE(file.IsWritePending(), 0);
    EXPECT_EQ(other.IsWritePending(), 0);
    EXPECT_EQ(other.IsReadPending(), 0);
    WaitForQueuedWrites(file);
    EXPECT_EQ(file.IsWritePending(), 0);
    file.Close();
    EXPECT_EQ(std::filesystem::file_size(folder / "a.wav"), block.size());
}

TEST_F(FileTest, FailedQueuedWriteIsKeptAndReportedAtCloseUnlessItsOwnerTookIt)
{
    const std::string path = folder / "readonly.wav";
    TScratchFolder::Put(path, "");
    for (const bool taken : {false, true}) {
        file.OpenRead(NameOf(path).Get(), 0); // writes to it fail
        EXPECT_EQ(file.WriteBytesLater("data", 4), 0);
        WaitForQueuedWrites(file);
        EXPECT_NE(file.WriteBytesLater("more", 4), 0) << "no more writes after a lost one";
        if (taken) {
            EXPECT_EQ(file.TakeQueuedWriteError(), EBADF);
        }
        EXPECT_EQ(AbortMessageOf([&] { file.Close(); }), taken ? "" : "Error while writing " + path + " !");
        EXPECT_FALSE(file.IsOpen());
    }
}

// The disk fills up part-way through a queued write: the file knows how many
// of its bytes are there.
TEST_F(FileTest, QueuedWritesOnAFullDiskCountWhatReachedIt)
{
    TSmallDisk disk(64 * 1024);
    QV_NEED_SMALL_DISK(disk);
    file.Create(NameOf(disk / "take.wav").Get(), 0);
    std::vector<char> block(48 * 1024, 'x');
    for (int i = 0; i < 2; ++i)
        file.WriteBytesLater(block.data(), int(block.size()));
    EXPECT_EQ(file.TakeQueuedWriteError(), ENOSPC);
    EXPECT_EQ(file.QueuedBytesWritten(), int64_t(std::filesystem::file_size(disk / "take.wav")));
    EXPECT_GT(file.QueuedBytesWritten(), int64_t(block.size()));
    EXPECT_LT(file.QueuedBytesWritten(), 2 * int64_t(block.size()));
    file.Close();
}

TEST_F(FileTest, FailingCloseAndDestructorReleaseTheDescriptor)
{
    const std::string path = folder / "readonly.ens";
    TScratchFolder::Put(path, "");
    const int before = OpenDescriptors();
    {
        TFile doomed;
        doomed.OpenRead(NameOf(path).Get(), 0);
        doomed.WriteInt32(1); // buffered; the flush at the end fails
    }
    EXPECT_EQ(OpenDescriptors(), before);

    file.OpenRead(NameOf(path).Get(), 0);
    file.WriteInt32(1);
    EXPECT_EQ(AbortMessageOf([&] { file.Close(); }), "Error while writing " + path + " !");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(OpenDescriptors(), before);
    file.Close(); // closing a closed file does nothing
}

class SaveFileReplacing : public testing::Test {
protected:
    void Save(const std::string& path, const char* bytes)
    {
        qv::SaveFileReplacing(*NameOf(path), [&](IFile& out) { out.WriteBytes(bytes, int(std::strlen(bytes))); });
    }
    // Every entry of the folder: a save leaves no part of itself behind.
    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            names.insert(entry.path().filename().string());
        return names;
    }

    TScratchFolder folder;
    const std::string path = folder / "song.ens";
};

TEST_F(SaveFileReplacing, ASaveThatFailsPartWayKeepsThePreviousCopy)
{
    TScratchFolder::Put(path, "previous");
    EXPECT_NE(AbortMessageOf([&] {
        qv::SaveFileReplacing(*NameOf(path), [](IFile& file) {
            file.WriteInt32(1);
            file.WriteString(MakeStr(std::string(10000, 'x').c_str())); // too long to read back: refused
        });
    }), "");
    EXPECT_EQ(TScratchFolder::Get(path), "previous");
    EXPECT_EQ(Entries(), std::set<std::string>{"song.ens"});

    Save(path, "new");
    EXPECT_EQ(TScratchFolder::Get(path), "new");
    EXPECT_EQ(Entries(), std::set<std::string>{"song.ens"});
}

TEST_F(SaveFileReplacing, FailuresNameTheUsersFileAndKeepIt)
{
    TScratchFolder::Put(path, "previous");
    {
        TFileSizeLimit limit(4);
        EXPECT_EQ(AbortMessageOf([&] { Save(path, "more than four bytes"); }), "Error while writing " + path + " !");
    }
    {
        TReadOnlyFolder readOnly(folder.path);
        EXPECT_EQ(AbortMessageOf([&] { Save(path, "new"); }), "Cannot open " + path + " !");
    }
    EXPECT_EQ(TScratchFolder::Get(path), "previous");
    EXPECT_EQ(Entries(), std::set<std::string>{"song.ens"});
}

// A disk too full for the new copy, and one mounted read-only.
TEST_F(SaveFileReplacing, AFullOrReadOnlyDiskKeepsTheOldFileAndLeavesNothing)
{
    TSmallDisk disk(16 * 1024);
    QV_NEED_SMALL_DISK(disk);
    const std::string song = disk / "song.ens";
    TScratchFolder::Put(song, "previous");
    disk.Fill();
    EXPECT_EQ(AbortMessageOf([&] { Save(song, std::string(8192, 'n').c_str()); }),
              "Not enough space to write file " + song + " !");
    std::filesystem::remove(disk / "filler");
    ASSERT_TRUE(disk.SetReadOnly(true));
    EXPECT_EQ(AbortMessageOf([&] { Save(song, "new"); }), "Cannot open " + song + " !");
    ASSERT_TRUE(disk.SetReadOnly(false));
    EXPECT_EQ(TScratchFolder::Get(song), "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.path), {}), 1) << "no part of a save is left";
}

TEST_F(SaveFileReplacing, ALinkPlantedBesideTheFileIsNeverWrittenThrough)
{
    const std::string victim = folder / "victim";
    TScratchFolder::Put(victim, "untouched");
    TScratchFolder::Put(path, "previous");
    for (const char* planted : {".song~.ens", ".song.ens~", ".song.ens.tmp"})
        std::filesystem::create_symlink(victim, folder / planted);
    Save(path, "new");
    EXPECT_EQ(TScratchFolder::Get(victim), "untouched");
    EXPECT_EQ(TScratchFolder::Get(path), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(Entries().size(), 5u) << "nothing left beside the planted links";
}

// A save killed on its way leaves its part file (a dot, the name, a dot,
// twelve hex digits and the program's marker) behind; the next save into the
// folder removes it. The part file of a save still running stays, and so does
// every file of the user's own, however like one it looks: without the
// marker, or with it in a name of another form.
TEST_F(SaveFileReplacing, TheNextSaveRemovesWhatKilledSavesLeftAndNothingElse)
{
    TReplacementFile running;
    const int runningFd = running.Create(MakeStr((folder / "running.wav").c_str()), 0644);
    ASSERT_GE(runningFd, 0);
    ASSERT_EQ(Entries().size(), 1u) << "the running save's part file";
    const std::string runningPart = *Entries().begin();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qv::SaveFileReplacing(*NameOf(folder / "killed.wav"), [](IFile& out) {
            out.WriteBytes("half", 4);
            ::raise(SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::set<std::string> parts = Entries();
    ASSERT_EQ(parts.size(), 2u) << "the killed save's part file beside the running one's";
    parts.erase(runningPart);
    const std::string killedPart = *parts.begin();
    const std::set<std::string> users = {".notes.txt.0123456789ab",         ".song.ens.0123456789ab",
                                         ".song.ens.0123456789AB.qv-part",  ".song.ens.0123456789a.qv-part",
                                         "song.ens.0123456789ab.qv-part",   ".song.ens.0123456789abc.qv-part",
                                         ".song.ens.0123456789ab.qv-parts", ".link.0123456789ab.qv-part",
                                         ".folder.0123456789ab.qv-part"};
    for (const std::string& user : users)
        if (user == ".link.0123456789ab.qv-part")
            std::filesystem::create_symlink(folder / "song.ens", folder / user);
        else if (user == ".folder.0123456789ab.qv-part")
            std::filesystem::create_directory(folder / user);
        else
            TScratchFolder::Put(folder / user, "the user's");
    std::set<std::string> before = Entries();
    ASSERT_EQ(before.size(), users.size() + 2);

    Save(path, "new");
    std::set<std::string> after = Entries();
    EXPECT_EQ(after.count(killedPart), 0u) << killedPart;
    after.erase("song.ens");
    before.erase(killedPart);
    EXPECT_EQ(after, before) << "the running save's part file and the user's files stay";

    EXPECT_EQ(::write(runningFd, "done", 4), 4);
    ::close(runningFd);
    EXPECT_EQ(running.Commit(), 0);
    EXPECT_EQ(TScratchFolder::Get(folder / "running.wav"), "done");
}

TEST_F(SaveFileReplacing, TheSavedFileKeepsItsPermissions)
{
    for (const auto mode : {0600, 0640, 0755}) {
        TScratchFolder::Put(path, "previous");
        ::chmod(path.c_str(), mode_t(mode));
        Save(path, "new");
        struct stat status;
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode_t(mode));
    }
}

TEST_F(SaveFileReplacing, ALinkIsSavedThroughAndStaysALink)
{
    std::filesystem::create_directory(folder / "real");
    const std::string real = folder / "real/song.ens";
    TScratchFolder::Put(real, "previous");
    std::filesystem::create_symlink("real/song.ens", folder / "relative.ens");
    std::filesystem::create_symlink(folder / "relative.ens", path); // a link to a link
    Save(path, "new");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "relative.ens"));
    EXPECT_EQ(TScratchFolder::Get(real), "new");
    EXPECT_EQ(Entries(), (std::set<std::string>{"real", "relative.ens", "song.ens"}));

    std::filesystem::create_symlink("loop.ens", folder / "loop.ens");
    const std::string loop = folder / "loop.ens";
    EXPECT_EQ(AbortMessageOf([&] { Save(loop, "new"); }), "Cannot open " + loop + " !");
}

// The save's system calls as strace sees them: after the rename the folder
// that holds the new name is synced, or a power cut could bring the old name
// back. The test runs itself under strace, saving into the folder it names.
TEST_F(SaveFileReplacing, TheFolderIsSyncedAfterTheRename)
{
    if (const char* target = std::getenv("QV_SAVE_UNDER_STRACE")) {
        Save(target, "new");
        return;
    }
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    TScratchFolder::Put(path, "previous");
    const std::string log = folder / "trace.log";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // LeakSanitizer cannot run in a traced process and fails it: the traced
    // child leaves leak checking to the untraced runs. The child runs this one
    // test, whichever share of the program's tests the parent runs.
    const std::string command = "QV_SAVE_UNDER_STRACE='" + path
        + "' ASAN_OPTIONS=detect_leaks=0 env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX strace -f -qq -e trace=openat,rename,renameat,renameat2,fsync -o '"
        + log + "' '" + self + "' --gtest_filter=SaveFileReplacing.TheFolderIsSyncedAfterTheRename > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(TScratchFolder::Get(path), "new");
    // The lines after the rename onto the file: the folder opened, and that
    // descriptor synced.
    std::istringstream lines(TScratchFolder::Get(log));
    bool renamed = false;
    std::string folderFd;
    bool synced = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("rename") != std::string::npos && line.find("\"" + path + "\"") != std::string::npos)
            renamed = true;
        else if (renamed && line.find("openat(") != std::string::npos && line.find("\"" + folder.path + "\"") != std::string::npos
                 && line.find("O_DIRECTORY") != std::string::npos)
            folderFd = line.substr(line.rfind("= ") + 2);
        else if (!folderFd.empty() && line.find("fsync(" + folderFd + ")") != std::string::npos)
            synced = line.find("= 0") != std::string::npos;
    }
    EXPECT_TRUE(renamed) << TScratchFolder::Get(log);
    EXPECT_FALSE(folderFd.empty()) << TScratchFolder::Get(log);
    EXPECT_TRUE(synced) << TScratchFolder::Get(log);
}
