/*
 * Checks which targets ShellOpen passes on and how they reach the desktop. One test swaps in an
 * opener that only records targets; the other puts a fake xdg-open first on PATH and reads back
 * the arguments it was given.
 */
#include "base/shellopen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using namespace qv;
namespace fs = std::filesystem;

namespace {

class TRecordingOpener : public IShellOpener {
public:
    // Installing answers the opener in force before, which the destructor puts back, so nested
    // recorders must end in reverse order of creation.
    TRecordingOpener() : mPrevious(SetShellOpener(this)) {}
    ~TRecordingOpener() override { SetShellOpener(mPrevious); }
    void Open(const TStr& target) override { opened.push_back(target.Std()); }

    std::vector<std::string> opened;

private:
    IShellOpener* mPrevious;
};

} // namespace

TEST(ShellOpen, OpensHttpsAddressesAndAbsoluteFilesOnly)
{
    TRecordingOpener opener;
    // A relative name such as -rf is expected under the current folder, so its dash cannot be read
    // as an option.
    const std::string here = fs::current_path().string();
    for (const char* target : {"https://example.org/a?b=c", "HTTPS://example.org", "http://example.org",
                               "javascript:alert(1)", "file:///etc/passwd", "", "/tmp/a b.wav", "-rf"})
        EXPECT_EQ(ShellOpen(MakeStr(target)), 0);
    EXPECT_EQ(opener.opened,
              (std::vector<std::string>{"https://example.org/a?b=c", "HTTPS://example.org", "/tmp/a b.wav",
                                        here + "/-rf"}));
}

TEST(ShellOpen, RunsXdgOpenWithTheTargetAsOneArgument)
{
    char pattern[] = "/tmp/qv-shellopen-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const fs::path log = folder / "argv.log";
    {
        // The inner scope closes the script before it is run.
        std::ofstream script(folder / "xdg-open");
        // The script writes under a second name and then renames it, so the wait below cannot see
        // a half-written log.
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" << (folder / "partial").string() << "\"\nmv \""
               << (folder / "partial").string() << "\" \"" << log.string() << "\"\n";
    }
    fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);

    ShellOpen(MakeStr("/music/it's; $(rm -rf x) *.wav"));

    // The handler runs on its own; wait (bounded) for its log.
    for (int i = 0; i < 500 && !fs::exists(log); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("PATH", oldPath.c_str(), 1);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1|/music/it's; $(rm -rf x) *.wav");
    fs::remove_all(folder);
}
