/*
 * Checks where the private temporary folder is placed, which permissions it gets, and how links
 * already lying in its place are treated. The fixture redirects the environment variables that
 * decide the location to a scratch folder, and each test then asks for the folder and inspects the
 * result on disk. As the environment belongs to the whole process, the fixture puts it back
 * afterwards.
 */
#include "scratchfolder.h"

#include "base/file.h"
#include "base/filename.h"
#include "base/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Points TMPDIR at a scratch folder (and hides XDG_RUNTIME_DIR) for one test.
class TempFolderTest : public testing::Test {
protected:
    // The old values are saved in the initialiser list because the body overwrites both variables.
    TempFolderTest() : mRuntime(Saved("XDG_RUNTIME_DIR")), mTmp(Saved("TMPDIR"))
    {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", scratch.path.c_str(), 1);
        expected = scratch / ("quorvel-" + std::to_string(::getuid()));
    }
    ~TempFolderTest() override
    {
        Restore("XDG_RUNTIME_DIR", mRuntime);
        Restore("TMPDIR", mTmp);
        // The destructor body runs before the members are destroyed, so the scratch folder still
        // exists here.
        ReleaseFolderObjects();
    }

    static int Mode(const std::string& path)
    {
        // lstat reports on a link itself, not on its target. The mask drops the file type and
        // keeps the permission, set-id and sticky bits.
        struct stat status;
        ::lstat(path.c_str(), &status);
        return status.st_mode & 07777;
    }

    TScratchFolder scratch;
    std::string expected;

private:
    static std::optional<std::string> Saved(const char* name)
    {
        const char* value = std::getenv(name);
        // The value is copied because a later setenv may invalidate getenv's pointer. An unset
        // variable stays distinct from an empty one, so Restore can unset it again.
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> mRuntime;
    std::optional<std::string> mTmp;
};

} // namespace

TEST_F(TempFolderTest, MadePrivateForTheUser)
{
    EXPECT_EQ(TempFolder()->GetFolder().Std(), expected);
    EXPECT_EQ(Mode(expected), 0700);

    fs::remove(expected);
    // The umask can narrow the mode of a new directory, so the chmod that follows sets exactly
    // 0755.
    fs::create_directory(expected);
    ::chmod(expected.c_str(), 0755);
    EXPECT_EQ(PrivateTempFolder().Std(), expected);
    EXPECT_EQ(Mode(expected), 0700) << "a folder of ours that others could enter is closed";
}

TEST_F(TempFolderTest, MissingFoldersAboveItAreMade)
{
    // No part of run/user/1000 exists yet. With XDG_RUNTIME_DIR set, the folder is named without
    // the user id.
    const std::string runtime = scratch / "run/user/1000";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(PrivateTempFolder().Std(), runtime + "/quorvel");
    EXPECT_EQ(Mode(runtime + "/quorvel"), 0700);

    // Nothing can be made under a file: no folder, never the current one.
    TScratchFolder::Put(scratch / "file", "");
    ::setenv("XDG_RUNTIME_DIR", (scratch / "file/run").c_str(), 1);
    EXPECT_TRUE(PrivateTempFolder().IsEmpty());
}

TEST_F(TempFolderTest, AForeignEntryUnderTheNameIsNotUsed)
{
    fs::create_directory(scratch / "elsewhere");
    // The link leads to a real directory, so a check that followed links would accept it. The
    // expected answer is a new folder with a suffix after "-".
    fs::create_directory_symlink(scratch / "elsewhere", expected);
    const std::string folder = PrivateTempFolder().Std();
    EXPECT_NE(folder, expected);
    EXPECT_EQ(folder.rfind(expected + "-", 0), 0u);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_EQ(Mode(folder), 0700);
}

TEST_F(TempFolderTest, FilesInItAreNeverWrittenThroughALink)
{
    const std::string folder = TempFolder()->GetFolder().Std();
    const std::string victim = scratch / "victim.txt";
    TScratchFolder::Put(victim, "keep me");
    // The link has the very name the macro file will get, so a plain open for writing would empty
    // victim.txt.
    fs::create_symlink(victim, folder + "/paste.mdl");

    EPtr<IFileName> paste(NewFileName());
    paste->SetFolderFrom(TempFolder());
    paste->SetName(MakeStr("paste"));
    paste->SetType(kFileMacro);
    EXPECT_TRUE(IsInPrivateTempFolder(paste->GetPath()));
    TFile file;
    file.Create(paste.Get(), 0);
    file.WriteInt32(1);
    file.Close();

    EXPECT_EQ(TScratchFolder::Get(victim), "keep me");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder + "/paste.mdl")));
    EXPECT_EQ(Mode(folder + "/paste.mdl"), 0600);
    EXPECT_FALSE(IsInPrivateTempFolder(MakeStr((scratch / "paste.mdl").c_str())));
}
