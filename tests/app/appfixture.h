// The application core in the test process: settings of its own that choose
// the driver without audio, the program's start-up installed, messages
// recorded, the standard colours, and fresh folders for the files a test writes.
#pragma once

#include "app/appcore.h"
#include "app/startup.h"
#include "base/filename.h"
#include "base/messagerecorder.h"
#include "base/settings.h"
#include "frame/color.h"
#include "frame/mainframefixture.h"
#include "devices/audioinout.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/scheduler.h"
#include "model/modules/smodul.h"

#include <filesystem>
#include <memory>

namespace qv::test {

struct TAppTest : ::testing::Test {
    TAppTest()
    {
        RegistryWriteStrId(kSettingAudioPort, MakeStr("None"));
        InitStandardColours(); // as the program's shell does
        const std::filesystem::path root = std::getenv("XDG_CONFIG_HOME");
        folder = root / "files";
        std::filesystem::create_directories(folder);
        // A temporary folder of the test's own: the clipboard file in it is no other test's.
        std::filesystem::create_directories(root / "tmp");
        RegistryWriteStrId(kSettingTmpDir, MakeStr((root / "tmp").c_str()));
        // A data folder of the test's own: the default folders, the library
        // files a start writes and the folders the file dialogs start in are
        // no other test's.
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        // And a state folder: the undo snapshots a test writes or looks for
        // are no other test's, which may delete them when it ends.
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ReleaseFolderObjects();
        startup = std::make_unique<TStartup>();
        app = std::make_unique<TQuorvel>(scheduler, screen);
        app->Frame().resize(900, 700);
        app->Frame().show();
    }
    ~TAppTest() override
    {
        app.reset();
        startup.reset();
        DestroyStandardColours();
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_STATE_HOME");
        ReleaseFolderObjects();
    }

    EPtr<IFileName> File(const char* name) const
    {
        EPtr<IFileName> file(NewFileName());
        file->SetPath(MakeStr((folder / name).c_str()));
        return file;
    }
    TSModul& Top() { return *app->Ensemble().GetTopModule(); }
    void MarkChanged() { static_cast<IUndoHost&>(app->Ensemble()).SetUnchanged(false); }
    std::string Title() const { return app->Frame().windowTitle().toStdString(); }

    TTempSettings settings;
    TMessageRecorder messages;
    TPumpedScheduler scheduler;
    TFakeScreen screen;
    std::filesystem::path folder;
    std::unique_ptr<TStartup> startup;
    std::unique_ptr<TQuorvel> app;
};

} // namespace qv::test
