/*
 * Checks directory searching on real files in a scratch folder. Steps drives a search by hand and
 * records each answer, while Walk collects the entries of a whole tree walk; both shorten the
 * scratch path so that a test can compare plain lists. The tests cover order, type matching,
 * links, depth and a missing root.
 */
#include "scratchfolder.h"

#include "base/dirsearch.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qv;
namespace fs = std::filesystem;

namespace {

class DirSearchTest : public testing::Test {
protected:
    void Touch(const std::string& relative)
    {
        fs::create_directories(fs::path(folder / relative).parent_path());
        TScratchFolder::Put(folder / relative, "");
    }

    // Every step of a walk for the type, as "name|folder" for files,
    // "name/" for sub-folders and "0" for the end of a folder.
    std::vector<std::string> Steps(int type)
    {
        EPtr<IFileName> root(NewFileName());
        root->SetFolder(MakeStr(folder.path.c_str()));
        root->SetType(type);
        EPtr<IFileSearch> search(NewFileSearch(*root));
        EPtr<IFileName> name(NewFileName());
        std::vector<std::string> steps;
        // A sub-folder adds a level and the end of a folder takes one away, so the end of the root
        // brings depth to -1 and stops the loop. The cap of 1000 steps turns an endless search
        // into a failed comparison instead of a hang.
        for (int depth = 0; depth >= 0 && steps.size() < 1000;) {
            // Starts non-zero so that a search which left it unset for a file would show up as a
            // folder step.
            int isFolder = 7;
            if (!search->Next(*name, isFolder)) {
                steps.push_back("0");
                --depth;
            } else if (isFolder) {
                // The folder part is recorded as it comes: the expected "S/" holds only if it is
                // empty for a sub-folder.
                steps.push_back(name->GetName(1).Std() + "/" + name->GetFolder().Std());
                ++depth;
            } else {
                steps.push_back(name->GetName(1).Std() + "|" + Relative(name->GetFolder().Std()));
            }
        }
        return steps;
    }

    std::vector<std::string> Walk(int type, bool withSubFolders = true)
    {
        EPtr<IFileName> root(NewFileName());
        root->SetFolder(MakeStr(folder.path.c_str()));
        root->SetType(type);
        std::vector<TFileEntry> entries;
        WalkDirectoryTree(*root, entries, withSubFolders);
        std::vector<std::string> found;
        for (const TFileEntry& e : entries)
            found.push_back(Relative(e.folder.Std()) + ":" + e.name.Std());
        return found;
    }

    // A path outside the scratch folder comes back whole, so a stray entry stands out in the
    // comparison.
    std::string Relative(const std::string& path) const
    {
        return path.rfind(folder.path, 0) == 0 ? "~" + path.substr(folder.path.size()) : path;
    }

    TScratchFolder folder;
};

} // namespace

TEST_F(DirSearchTest, YieldsFilesOfTheTypeOnly)
{
    Touch("a.ens");
    Touch("b.txt");
    EXPECT_EQ(Steps(kFileEnsemble), (std::vector<std::string>{"a.ens|~", "0"}));
}

TEST_F(DirSearchTest, SubFoldersComeFirstAndDepthFirst)
{
    Touch("S/x.ens");
    Touch("y.ens");
    EXPECT_EQ(Steps(kFileEnsemble), (std::vector<std::string>{"S/", "x.ens|~/S", "0", "y.ens|~", "0"}));
    EXPECT_EQ(Walk(kFileEnsemble), (std::vector<std::string>{"~/S:x.ens", "~:y.ens"}));
    EXPECT_EQ(Walk(kFileEnsemble, false), std::vector<std::string>{"~:y.ens"});
}

// Each name is the file's own: "j.WAV" opens as "j.WAV", not as "j.wav".
TEST_F(DirSearchTest, OrderIsStableAndExtensionsMatchInAnyCaseAndSpelling)
{
    Touch("b/deep/k.wav");
    Touch("a/j.WAV");
    Touch("m.wav");
    Touch("L.wav");
    Touch("n.aiff");
    Touch("o.AIFC");
    Touch("p.Aif");
    Touch("q.aiffx");
    // L.wav was created after m.wav but is listed before it, so creation order does not decide.
    EXPECT_EQ(Walk(kFileWav), (std::vector<std::string>{"~/a:j.WAV", "~/b/deep:k.wav", "~:L.wav", "~:m.wav"}));
    EXPECT_EQ(Walk(kFileAiff), (std::vector<std::string>{"~:n.aiff", "~:o.AIFC", "~:p.Aif"}));

    EPtr<IFileName> root(NewFileName());
    root->SetFolder(MakeStr(folder.path.c_str()));
    root->SetType(kFileWav);
    std::vector<TFileEntry> entries;
    WalkDirectoryTree(*root, entries, true);
    for (const TFileEntry& entry : entries) {
        EPtr<IFileName> name(NewFileName());
        entry.Get(*name);
        EXPECT_EQ(name->Exists(), 1) << name->GetPath().Std();
    }
}

TEST_F(DirSearchTest, FolderMatchingTheMaskIsAlsoAnEntry)
{
    fs::create_directory(folder / "z.ens");
    // The folder is first entered and left, then reported once more as if it were a file.
    EXPECT_EQ(Steps(kFileEnsemble), (std::vector<std::string>{"z.ens/", "0", "z.ens|~", "0"}));
}

TEST_F(DirSearchTest, LinkCyclesDoNotLoop)
{
    Touch("S/x.ens");
    fs::create_directory_symlink(folder.path, folder / "S/back");
    fs::create_directory_symlink(folder / "S", folder / "T");
    // T yields x.ens again although S was already walked, so a second way to a folder is followed;
    // back, which leads to a folder still being walked, adds nothing.
    EXPECT_EQ(Walk(kFileEnsemble), (std::vector<std::string>{"~/S:x.ens", "~/T:x.ens"}));
}

TEST_F(DirSearchTest, WalkStopsDescendingAtItsDepthLimit)
{
    // With 110 levels x.ens lies beyond the limit, while top.ens shows that the walk still
    // finishes the upper folders.
    std::string deep;
    for (int i = 0; i < 110; ++i)
        deep += "d/";
    Touch(deep + "x.ens");
    Touch("d/top.ens");
    EXPECT_EQ(Walk(kFileEnsemble), std::vector<std::string>{"~/d:top.ens"});
}

TEST_F(DirSearchTest, MissingRootIsAnEmptyWalk)
{
    // Steps reads folder.path, so the path is changed just for that call and put back before the
    // fixture is torn down.
    const std::string real = folder.path;
    folder.path += "/missing";
    const std::vector<std::string> steps = Steps(kFileEnsemble);
    folder.path = real;
    EXPECT_EQ(steps, std::vector<std::string>{"0"});
}
