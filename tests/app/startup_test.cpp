// The kernel library at start-up: taken from the folder "DllDir" names, else
// asked for; the user may locate it (its folder is kept once it loads) or go
// on with the program's own kernels, told so.
#include "app/startup.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "base/scripteddialogs.h"
#include "base/settings.h"
#include "base/simd.h"
#include "devices/kernellibrary.h"
#include "frame/mainframefixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv::test {
namespace {

// The texts are compared whole, so a change of wording in the program has to be made here as well.
const std::string kQuestion = "Can't find the File libkestrix.so, which is necessary for PIII optimized "
                              "program-execution. Do you want to locate it now?";
const std::string kNote = "Note: We have to proceed without PIII optimization!";

TEST(StartupKernelLibrary, IsTakenFromDllDirOrLocatedOrLeftOutWithANote)
{
    // The folder of the built library comes from the build as a macro.
    const std::string built = QV_KESTRIX_DIR;
    const struct {
        const char* what;
        bool dllDirHoldsIt;
        // The answers to the message boxes, in the order they appear.
        std::vector<TButton> answers;
        // One entry for each file dialog; nullopt stands for a cancelled one.
        std::vector<std::optional<std::string>> located; // "garbage": a file that is no library
        bool loads;
        // The messages expected, in order. "$garbage" is replaced below by the path used in that
        // case.
        std::vector<std::string> texts;
        bool keepsLocatedFolder;
    } cases[] = {
        // Those that load first: going on without the library switches SIMD off for the process.
        {"in the folder DllDir names", true, {}, {}, true, {}, false},
        {"located", false, {TButton::Yes}, {built + "/libkestrix.so"}, true, {kQuestion}, true},
        {"declined", false, {TButton::No}, {}, false, {kQuestion, kNote}, false},
        {"locating cancelled", false, {TButton::Yes}, {std::nullopt}, false, {kQuestion, kNote}, false},
        {"a file located that is no library", false, {TButton::Yes}, {"garbage"}, false,
         {kQuestion, "The attempt to load the shared library $garbage failed! Proceeding without it!"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own settings and folder, so a DllDir kept by one case can't help the
        // next.
        TTempSettings settings;
        TScratchFolder empty;
        // The file lies in the very folder DllDir names, but under another name, so the search for
        // libkestrix.so still fails and the question is asked.
        const std::string garbage = empty / "libkestrix.so.old";
        TScratchFolder::Put(garbage, "not a library");
        // Has to be written before TStartup is built, as that is where the library is looked for.
        RegistryWriteStrId(kSettingDllDir, MakeStr((c.dllDirHoldsIt ? built : empty.path).c_str()));
        TMessageRecorder messages;
        messages.answers.assign(c.answers.begin(), c.answers.end());
        TScriptedFileDialogs files;
        for (const std::optional<std::string>& file : c.located)
            files.answers.push_back(file == "garbage" ? garbage : file);
        // All the cases run in one process, so what an earlier one reported is forgotten before
        // the next start-up.
        ForgetKernelLibraryReport();
        bool loaded = false;
        {
            TStartup startup;
            loaded = startup.HasKernelLibrary();
            // Checked while the start-up object still exists; the block ends its life before the
            // messages and settings are compared.
            EXPECT_EQ(SimdActive() != 0, c.loads);
        }
        EXPECT_EQ(loaded, c.loads);
        // A copy, because the table is const and the path differs from run to run. The 8 below is
        // the length of "$garbage".
        std::vector<std::string> texts = c.texts;
        for (std::string& text : texts)
            if (const size_t at = text.find("$garbage"); at != std::string::npos)
                text.replace(at, 8, garbage);
        EXPECT_EQ(messages.Texts(), texts);
        if (!c.located.empty()) {
            ASSERT_EQ(files.requests.size(), 1u);
            EXPECT_EQ(files.requests[0].title.Std(), "Please locate the File libkestrix.so.");
            // The file dialog starts in the folder DllDir names.
            EXPECT_EQ(files.requests[0].folder.Std(), empty.path);
            EXPECT_STREQ(files.requests[0].filters[0].description, "All Files (*.*)");
        }
        // The condition covers both flags: the folder is the built one if DllDir held it from the
        // start or a located library loaded. A cancelled dialog or a file that fails to load
        // leaves the setting as it was.
        EXPECT_EQ(RegistryReadStrId(kSettingDllDir, TStr()).Std(), c.keepsLocatedFolder || c.dllDirHoldsIt ? built : empty.path);
    }
}

} // namespace
} // namespace qv::test
