// A main frame for the window tests: a recording application, a screen of
// chosen size, and settings in a temporary folder.
#pragma once

#include "base/settings.h"
#include "frame/mainframe.h"
#include "frame/shell.h"
#include "frame/timer.h"
#include "frame/view.h"
#include "frame/wnd.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace qv::test {

// The application's view: counts the commands it runs; 1000 and 3500 are
// enabled, 1001 disabled, others unknown.
class TAppView : public TTView {
public:
    TAppView()
    {
        for (int id : {1000, 1001, 1200, 3500})
            AddCommand(id, [this, id] { ran.push_back(id); }, [id] { return id == 1001 ? 0 : 1; });
    }
    std::vector<int> ran;
};

// Named apart from the devices tests' audio host: both can meet in one test program.
class TFakeFrameHost : public IFrameHost {
public:
    TTView* AppView() override { return &app; }
    void OnAbout() override { ++abouts; }
    void StoreWindowLayout(int layout, int flag) override { stores.push_back({layout, flag}); }
    void OnComputerKey(int type, int scanCode, int down) override { keys.emplace_back(type, scanCode, down); }
    void OnComputerKeysLost() override { ++keysLost; }
    bool FinishLoadBeforeInput() override { return false; }

    TAppView app;
    int abouts = 0;
    std::vector<std::pair<int, int>> stores;
    std::vector<std::tuple<int, int, int>> keys;
    int keysLost = 0;
};

class TFakeScreen : public IScreenMetrics {
public:
    TRect WorkArea() override { return {0, 0, size.x, size.y}; }
    double DevicePixelRatio() override { return 1.0; }
    TPoint size{1280, 1024};
};

// Settings of their own in a fresh folder, gone afterwards.
class TTempSettings {
public:
    TTempSettings()
    {
        mRoot = (std::filesystem::temp_directory_path() / "qv-frame-XXXXXX").string();
        if (!::mkdtemp(mRoot.data()))
            ADD_FAILURE() << "no temporary folder";
        ::setenv("XDG_CONFIG_HOME", mRoot.c_str(), 1);
        RegistryOpen(MakeStr("Quorvel Frame Test"));
    }
    ~TTempSettings()
    {
        RegistryClose();
        ::unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(mRoot);
    }

private:
    std::string mRoot;
};

// Runs the posted events (deferred view messages, scroll updates, deletions).
inline void Pump()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct TMainFrameTest : ::testing::Test {
    TMainFrameTest()
    {
        SetUiUpdateLock(&DWnd::UpdateLock());
        frame = std::make_unique<DMDIFrame>(host, screen);
        frame->resize(900, 700);
        frame->show();
    }
    ~TMainFrameTest() override
    {
        frame.reset();
        SetUiUpdateLock(nullptr);
    }

    TTempSettings settings;
    TFakeFrameHost host;
    TFakeScreen screen;
    std::unique_ptr<DMDIFrame> frame;
};

} // namespace qv::test
