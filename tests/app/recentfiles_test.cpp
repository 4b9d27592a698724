/*
 * Checks how recently used files are shortened for the menu, ordered, saved and dropped. The
 * application tests put files in through AddFile or OpenFile, then read the result from the list,
 * from the File menu's actions and from the stored settings. Order matters in them: an opened file
 * is counted after a scheduler tick, and the saved list is read once the application is gone.
 */
#include "appfixture.h"
#include "frame/menu.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMenu>

#include <fstream>

namespace qv::test {
namespace {

// The texts of the File menu between its fixed items and "E&xit".
std::vector<std::string> RecentItems(DMDIFrame& frame)
{
    std::vector<std::string> texts;
    // The File menu has to be the first entry of the menu bar. Its recent entries are told apart
    // by command id, in the half-open range that starts at kCmdFirstRecentFile.
    for (QAction* action : frame.menuBar()->actions()[0]->menu()->actions()) {
        int id = ActionCommand(*action);
        if (id >= kCmdFirstRecentFile && id < kCmdFirstRecentFile + kRecentFiles)
            texts.push_back(action->text().toStdString());
    }
    return texts;
}

TEST(RecentFilePaths, LongPathsKeepTheirFirstFolderAndName)
{
    struct {
        const char* path;
        const char* shown;
    } cases[] = {
        {"/home/anna/Ensembles/Drums/Kit.ens", "/home/.../Kit.ens"},
        {"/home/Kit.ens", "/home/Kit.ens"},
        {"/Kit.ens", "/Kit.ens"},
        {"Ens/Drums/Kit.ens", "Ens/.../Kit.ens"},
        {"Kit.ens", "Kit.ens"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenMenuPath(MakeStr(c.path)).Std(), c.shown) << c.path;
}

TEST_F(TAppTest, TheNinthFileDropsTheOldestAndAReopenedOneMovesToTheTop)
{
    TRecentFiles& recent = app->RecentFiles();
    for (int i = 1; i <= 9; ++i)
        recent.AddFile(*File(("e" + std::to_string(i) + ".ens").c_str()));
    // Index 0 is the newest: e9 down to e2 remain, and e1 has fallen out.
    ASSERT_EQ(recent.Count(), 8);
    EXPECT_EQ(recent.GetFile(0)->GetName(1).Std(), "e9.ens");
    EXPECT_EQ(recent.GetFile(7)->GetName(1).Std(), "e2.ens");
    // e7 is already listed, so it moves rather than adds: e7, e9, e8, e6 and so on.
    recent.AddFile(*File("e7.ens"));
    EXPECT_EQ(recent.Count(), 8);
    EXPECT_EQ(recent.GetFile(0)->GetName(1).Std(), "e7.ens");
    EXPECT_EQ(recent.GetFile(1)->GetName(1).Std(), "e9.ens");
    EXPECT_EQ(recent.GetFile(2)->GetName(1).Std(), "e8.ens");
    EXPECT_EQ(RecentItems(app->Frame()).size(), 8u);

    // The list outlives the program.
    app.reset();
    // Stored names count from 1, so "File1" holds what GetFile(0) returned.
    EXPECT_EQ(RegistryReadStr(MakeStr("File1"), TStr()), File("e7.ens")->GetPath());
    TRecentFiles again;
    EXPECT_EQ(again.Count(), 8);
}

TEST_F(TAppTest, AnOpenedEnsembleIsListedAndAGoneOneIsDroppedWithAMessage)
{
    app->Start(TStr());
    EPtr<IFileName> kept = File("kept.ens");
    EPtr<IFileName> gone = File("gone.ens");
    ASSERT_TRUE(app->WriteEnsemble(*gone));
    ASSERT_TRUE(app->WriteEnsemble(*kept));
    ASSERT_TRUE(app->OpenFile(*gone));
    ASSERT_TRUE(app->OpenFile(*kept));
    // A file joins the list at the tick after its load.
    scheduler.Tick();
    EXPECT_EQ(app->RecentFiles().Count(), 2);

    std::filesystem::remove(gone->GetPath().Std());
    messages.shown.clear();
    // The file opened last stands at index 0, so index 1 is the one just removed from disk.
    app->Frame().OnCommand(kCmdFirstRecentFile + 1);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.Texts()[0].find(gone->GetPath().Std()), std::string::npos);
    EXPECT_EQ(app->RecentFiles().Count(), 1);
    EXPECT_EQ(Title(), "Quorvel - kept.ens");
    EXPECT_EQ(RecentItems(app->Frame()).size(), 1u);
}

TEST_F(TAppTest, ADamagedFileIsNotListed)
{
    app->Start(TStr());
    EPtr<IFileName> file = File("damaged.ens");
    std::ofstream(file->GetPath().Std()) << "garbage";
    EXPECT_FALSE(app->OpenFile(*file));
    EXPECT_EQ(app->RecentFiles().Count(), 0);
}

} // namespace
} // namespace qv::test
