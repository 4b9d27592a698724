// The editor in a host of our own on a real X server: the host makes an X11 window, hands it to
// the plug-in at edit-open and runs the editor's idle calls; the program's windows must become
// children of the host's window and draw there, follow resizes from either side, and leave the
// engine playing across closing and opening again. Everything that touches the window side runs
// in a child process (the process's application object lives as long as its process, and its
// connection must not outlive the server that the parent stops afterwards).
#include "enginefixture.h"
#include "heldprocess.h"
#include "plugin/messagewindow.h"

#include <xcb/xcb.h>

#ifdef QV_ENGINE_WINDOWS
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::plugin::test {
namespace {

// An X server of the test's own: Xvfb on the first free display, which it names itself.
class TXServer {
public:
    TXServer()
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        mPid = ::fork();
        if (mPid == 0) {
            ::close(pipeFds[0]);
            const std::string fd = std::to_string(pipeFds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        char text[16] = {};
        ssize_t got = 0;
        while (got >= 0 && got < ssize_t(sizeof text) - 1) {
            const ssize_t n = ::read(pipeFds[0], text + got, sizeof text - 1 - size_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || std::memchr(text, '\n', size_t(got + n)))
                break;
            got += n;
        }
        ::close(pipeFds[0]);
        if (text[0] >= '0' && text[0] <= '9')
            mDisplay = ":" + std::string(text, std::strcspn(text, "\n"));
    }
    ~TXServer()
    {
        if (mPid <= 0)
            return;
        ::kill(mPid, SIGTERM);
        ::waitpid(mPid, nullptr, 0);
    }
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    // Empty when the server did not start.
    const std::string& Display() const { return mDisplay; }

private:
    pid_t mPid = -1;
    std::string mDisplay;
};

// What the child finds wrong, said on its error output; its exit code is their count.
struct TFaults {
    void Check(bool good, const std::string& what)
    {
        if (!good) {
            std::fprintf(stderr, "FAULT: %s\n", what.c_str());
            ++count;
        }
    }
    int count = 0;
};

// The host's side of the X server: its window and what it sees in it.
class THostWindow {
public:
    THostWindow(int width, int height) : mConnection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data;
        mWindow = xcb_generate_id(mConnection);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(mConnection, XCB_COPY_FROM_PARENT, mWindow, screen->root, 0, 0, uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                          values);
        xcb_map_window(mConnection, mWindow);
        xcb_flush(mConnection);
    }
    ~THostWindow() { xcb_disconnect(mConnection); }

    void* Handle() const { return reinterpret_cast<void*>(uintptr_t(mWindow)); }

    void Resize(int width, int height)
    {
        const uint32_t size[] = {uint32_t(width), uint32_t(height)};
        xcb_configure_window(mConnection, mWindow, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(mConnection);
    }

    // The mapped child windows.
    std::vector<xcb_window_t> ShownChildren()
    {
        std::vector<xcb_window_t> shown;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, mWindow), nullptr);
        if (!tree)
            return shown;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attributes = xcb_get_window_attributes_reply(
                mConnection, xcb_get_window_attributes(mConnection, children[i]), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                shown.push_back(children[i]);
            std::free(attributes);
        }
        std::free(tree);
        return shown;
    }

    std::pair<int, int> SizeOf(xcb_window_t window)
    {
        auto* geometry = xcb_get_geometry_reply(mConnection, xcb_get_geometry(mConnection, window), nullptr);
        const std::pair<int, int> size = geometry ? std::pair<int, int>{geometry->width, geometry->height}
                                                  : std::pair<int, int>{0, 0};
        std::free(geometry);
        return size;
    }

    // Another size of a child, as a window manager would set it.
    void ResizeChild(xcb_window_t child, int width, int height)
    {
        const uint32_t size[] = {uint32_t(width), uint32_t(height)};
        xcb_configure_window(mConnection, child, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(mConnection);
    }

    // How many colours the window's pixels hold; they go to a PPM file when a path is given.
    size_t Grab(const std::string& path = {})
    {
        const auto [width, height] = SizeOf(mWindow);
        auto* image = xcb_get_image_reply(mConnection,
                                          xcb_get_image(mConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, mWindow, 0, 0,
                                                        uint16_t(width), uint16_t(height), ~0u),
                                          nullptr);
        if (!image)
            return 0;
        const uint8_t* pixels = xcb_get_image_data(image);
        std::ofstream file;
        if (!path.empty()) {
            file.open(path, std::ios::binary);
            file << "P6\n" << width << ' ' << height << "\n255\n";
        }
        std::set<uint32_t> colours;
        for (int i = 0; i < width * height; ++i) {
            const uint8_t* bgr = pixels + 4 * i;
            if (file.is_open())
                file.put(char(bgr[2])).put(char(bgr[1])).put(char(bgr[0]));
            colours.insert(uint32_t(bgr[0]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[2]) << 16);
        }
        std::free(image);
        return colours.size();
    }

private:
    xcb_connection_t* mConnection;
    xcb_window_t mWindow = 0;
};

// A screenshot to look at: the PPM as PNG when ImageMagick is there.
size_t Screenshot(THostWindow& host, const std::string& name)
{
    std::filesystem::create_directories(QV_SCREENSHOT_DIR);
    const std::string ppm = std::string(QV_SCREENSHOT_DIR) + "/" + name + ".ppm";
    const size_t colours = host.Grab(ppm);
    const std::string convert = "convert " + ppm + " " + std::string(QV_SCREENSHOT_DIR) + "/" + name
        + ".png 2>/dev/null && rm -f " + ppm;
    [[maybe_unused]] const int converted = std::system(convert.c_str());
    return colours;
}

// Idle calls as a host makes them, until `done` (asked after a few calls) or 30 seconds: a loaded
// machine may take long to start the window side.
bool IdleUntil(TEffectRecord* effect, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        Dispatch(effect, kEffEditIdle);
        if (i >= 3 && done())
            return true;
        ::usleep(10000);
    }
    return false;
}

bool Sounds(TEngineEffect& plugin) { return qv::test::Peak(plugin.Left(4410), 0) > 0.1f; }

#ifdef QV_ENGINE_WINDOWS
// The windows the engine made in this process, looked into as a user sees them: how many items of
// its menus offer a command (its text without the ampersands), shown and enabled.
int OfferedItems(const QString& text)
{
    int offered = 0;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* bar = qobject_cast<QMenuBar*>(widget))
            for (QAction* popup : bar->actions())
                if (QMenu* menu = popup->menu())
                    for (QAction* item : menu->actions())
                        offered += item->isVisible() && item->isEnabled() && item->text().remove(QLatin1Char('&')) == text;
    return offered;
}

// What the ensemble's structure window shows (none open: a null image).
QImage StructurePicture()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* frame = qobject_cast<QMdiSubWindow*>(widget);
            frame && frame->widget() && frame->windowTitle().endsWith(QStringLiteral(" - Structure")))
            return frame->widget()->grab().toImage();
    return {};
}
#endif

int RunEditorInHost()
{
    TFaults faults;
    TPluginSettings settings(QV_ENGINE_LIBRARY_DIR);
    const std::string saw = EnsembleBytes(settings.folder, SawEnsemble, 44100.0f);
    TEngineEffect plugin;
    TEffectRecord* effect = plugin.effect;
    plugin.Start(44100.0f, saw);
    plugin.Note(0x90, 0, 69);
    faults.Check(Sounds(plugin), "the note sounds before the editor opens");

    THostWindow host(900, 700);
    faults.Check(Dispatch(effect, kEffEditOpen, 0, 0, host.Handle()) == 1, "the editor opens");
    faults.Check(IdleUntil(effect, [&] { return !host.ShownChildren().empty(); }),
                 "the program's window shows as a child of the host's window");
    const std::vector<xcb_window_t> shown = host.ShownChildren();
    if (shown.empty())
        return faults.count;
    const xcb_window_t frame = shown.front();
    faults.Check(host.SizeOf(frame) == std::make_pair(900, 700), "the window takes the editor's size");
    faults.Check(IdleUntil(effect, [&] { return host.Grab() > 16; }), "the window draws in the host's window");
    Screenshot(host, "plugin_editor_in_host");
    faults.Check(Sounds(plugin), "the note sounds with the editor open");
#ifdef QV_ENGINE_WINDOWS
    // Inside the host the program's menus keep their commands but Exit, which would end the host.
    faults.Check(OfferedItems(QStringLiteral("Open...\tCtrl+O")) == 1, "the File menu offers Open...");
    faults.Check(OfferedItems(QStringLiteral("Exit")) == 0, "no menu offers Exit inside the host");
    // The state the host set before the editor first opened shows whole: as the same state set
    // while the editor shows (below), wires and all.
    const QImage structure = StructurePicture();
    faults.Check(!structure.isNull(), "the editor shows the ensemble's structure");
    structure.save(QString::fromUtf8(QV_SCREENSHOT_DIR "/plugin_editor_structure.png"));
#endif

    host.Resize(1000, 760);
    faults.Check(IdleUntil(effect, [&] { return host.SizeOf(frame) == std::make_pair(1000, 760); }),
                 "the window follows the host's resize");
    faults.Check(IdleUntil(effect, [&] { return plugin.host.sizedWidth == 1000 && plugin.host.sizedHeight == 760; }),
                 "the editor's size follows the host's resize");

    host.ResizeChild(frame, 820, 640);
    faults.Check(IdleUntil(effect, [&] { return plugin.host.sizedWidth == 820 && plugin.host.sizedHeight == 640; }),
                 "the host is asked to follow the window's resize");
    Screenshot(host, "plugin_editor_resized");

    Dispatch(effect, kEffEditClose);
    faults.Check(IdleUntil(effect, [&] { return host.ShownChildren().empty(); }),
                 "closing takes the window out of the host's window");
    faults.Check(Sounds(plugin), "the note sounds with the editor closed");
    faults.Check(Dispatch(effect, kEffEditOpen, 0, 0, host.Handle()) == 1, "the editor opens again");
    faults.Check(IdleUntil(effect, [&] { return !host.ShownChildren().empty(); }),
                 "the window shows again in the host's window");
    faults.Check(Sounds(plugin), "the note sounds after the editor opened again");
    const size_t shownColours = Screenshot(host, "plugin_editor_reopened");

    // A state the host sets while the editor shows brings its ensemble's windows into the editor:
    // without them the editor shows its menus and tool box alone, some 60 % of the colours.
    Dispatch(effect, kEffSetChunk, 0, intptr_t(saw.size()), const_cast<char*>(saw.data()));
    faults.Check(IdleUntil(effect, [&] { return host.Grab() * 5 >= shownColours * 4; }),
                 "the windows of a state set while the editor shows open in it");
    Screenshot(host, "plugin_editor_state_set");
#ifdef QV_ENGINE_WINDOWS
    faults.Check(IdleUntil(effect, [&] { return StructurePicture() == structure; }),
                 "the structure of a state set before the editor opened shows as that of one set while it shows");
#endif

    // A second instance, on an engine library of its own, shares the process's application.
    {
        TEngineEffect second;
        second.Start(44100.0f, saw);
        THostWindow secondHost(640, 480);
        faults.Check(Dispatch(second.effect, kEffEditOpen, 0, 0, secondHost.Handle()) == 1, "a second editor opens");
        faults.Check(IdleUntil(second.effect, [&] { return !secondHost.ShownChildren().empty(); }),
                     "the second instance's window shows in its own host window");
        faults.Check(!host.ShownChildren().empty(), "the first instance's window stays");
        Dispatch(second.effect, kEffEditClose);
    }
    Dispatch(effect, kEffEditClose);
    return faults.count;
}

// A copy of the plug-in alone in a folder, without "DllDir": it finds no engine library.
int RunEditorWithoutEngine()
{
    TFaults faults;
    TPluginSettings settings("");
    const std::string copy = settings.folder / "QuorvelVST.so";
    std::filesystem::copy_file(QV_PLUGIN_FILE, copy);
    void* library = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = reinterpret_cast<TEffectRecord* (*)(THostCallback)>(::dlsym(library, "main"));
    TPluginHost pluginHost;
    TEffectRecord* effect = entry(TPluginHost::Callback);
    THostWindow host(900, 700);
    faults.Check(Dispatch(effect, kEffEditOpen, 0, 0, host.Handle()) == 1, "the editor opens");
    faults.Check(IdleUntil(effect, [&] { return !host.ShownChildren().empty(); }),
                 "the message shows in the host's window");
    faults.Check(IdleUntil(effect, [&] { return host.Grab() >= 2; }), "the message draws its text");
    Screenshot(host, "plugin_editor_without_engine");
    Dispatch(effect, kEffEditClose);
    faults.Check(IdleUntil(effect, [&] { return host.ShownChildren().empty(); }), "closing takes the message away");
    Dispatch(effect, kEffClose);
    return faults.count;
}

#ifdef QV_ENGINE_WINDOWS
// Every warning Qt gives is a fault: it is how a window object used on another thread than its own
// shows, before anything crashes.
void QtWarningIsAFault(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "FAULT: Qt: %s\n", qPrintable(message));
    ::_exit(100);
}

void TakeQtWarningsAsFaults(const TPluginSettings& settings)
{
    qInstallMessageHandler(QtWarningIsAFault);
    // A session's own runtime folder, which Qt otherwise warns is missing.
    const std::string runtime = settings.folder / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// A host that opens and idles its editors on a thread of their own while its main thread plays,
// suspends, resumes, deletes and makes instances, as hosts with an editor thread do: each round
// deletes one instance (its editor closed first, or left open) and makes it again, its editor
// opened on that thread.
int RunEditorsOnTheirOwnThread(int editorCount)
{
    TFaults faults;
    TPluginSettings settings(QV_ENGINE_LIBRARY_DIR);
    TakeQtWarningsAsFaults(settings);
    const std::string saw = EnsembleBytes(settings.folder, SawEnsemble, 44100.0f);
    TPluginHost pluginHost;
    // What the test process loaded before it forked this child stays.
    const auto engineLoaded = [](int slot) {
        return ::dlopen(EngineFile(QV_ENGINE_LIBRARY_DIR, slot).c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr;
    };
    std::array<bool, kEngineSlots + 1> loadedBefore{};
    for (int slot = 1; slot <= kEngineSlots; ++slot)
        loadedBefore[size_t(slot)] = engineLoaded(slot);
    std::vector<TEffectRecord*> shown; // the editors' thread's
    TEditorThread editors([&] {
        for (TEffectRecord* effect : shown)
            Dispatch(effect, kEffEditIdle);
    });
    struct TInstance {
        TEffectRecord* effect = nullptr;
        std::unique_ptr<THostWindow> window;
    };
    std::vector<TInstance> instances(static_cast<size_t>(editorCount));
    // Host windows of deleted instances go once the editors' thread has been called again.
    std::vector<std::unique_ptr<THostWindow>> closedWindows;

    const auto make = [&](TInstance& instance) {
        // A deleted instance's slot is free again once the editors' thread was called.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(instance.effect = CreateEffect(TPluginHost::Callback)) && std::chrono::steady_clock::now() < end)
            editors.Run([] {});
        faults.Check(instance.effect != nullptr, "an instance is made");
        if (!instance.effect)
            return;
        Dispatch(instance.effect, kEffOpen);
        Dispatch(instance.effect, kEffSetSampleRate, 0, 0, nullptr, 44100.0f);
        Dispatch(instance.effect, kEffMainsChanged, 0, 1);
        Dispatch(instance.effect, kEffSetChunk, 0, intptr_t(saw.size()), const_cast<char*>(saw.data()));
        editors.Run([&] {
            instance.window = std::make_unique<THostWindow>(640, 480);
            faults.Check(Dispatch(instance.effect, kEffEditOpen, 0, 0, instance.window->Handle()) == 1, "an editor opens");
            faults.Check(IdleUntil(instance.effect, [&] { return !instance.window->ShownChildren().empty(); }),
                         "an editor shows in its host window");
            shown.push_back(instance.effect);
            closedWindows.clear();
        });
    };
    const auto remove = [&](TInstance& instance, bool closeEditorFirst) {
        editors.Run([&] {
            std::erase(shown, instance.effect);
            if (closeEditorFirst)
                Dispatch(instance.effect, kEffEditClose);
            closedWindows.push_back(std::move(instance.window));
        });
        Dispatch(instance.effect, kEffMainsChanged, 0, 0);
        Dispatch(instance.effect, kEffClose);
        instance.effect = nullptr;
    };
    // A resume and a state set on the main thread open the ensemble again on the editors'
    // thread, where its windows live.
    const auto play = [&](TInstance& instance) {
        Dispatch(instance.effect, kEffMainsChanged, 0, 0);
        Dispatch(instance.effect, kEffMainsChanged, 0, 1);
        faults.Check(Dispatch(instance.effect, kEffSetChunk, 0, intptr_t(saw.size()), const_cast<char*>(saw.data())) == 1,
                     "a state set beside an open editor is taken");
        float silence[256] = {}, left[256], right[256];
        float* inputs[2] = {silence, silence};
        float* outputs[2] = {left, right};
        for (int block = 0; block < 8; ++block)
            instance.effect->processReplacing(instance.effect, inputs, outputs, 256);
    };

    for (TInstance& instance : instances)
        make(instance);
    for (int round = 0; round < 20 && faults.count == 0; ++round) {
        TInstance& deleted = instances[size_t(round % editorCount)];
        remove(deleted, round % 2 == 0);
        for (TInstance& instance : instances)
            if (instance.effect)
                play(instance);
        make(deleted);
    }
    for (TInstance& instance : instances)
        if (instance.effect)
            remove(instance, true);
    // A last instance's editor on the editors' thread ends the engines waiting there.
    TInstance last;
    make(last);
    editors.Run([&] {
        shown.clear();
        Dispatch(last.effect, kEffEditClose);
        Dispatch(last.effect, kEffClose);
        closedWindows.clear();
        last.window.reset();
    });
    for (int slot = 1; slot <= kEngineSlots; ++slot)
        faults.Check(loadedBefore[size_t(slot)] || !engineLoaded(slot), "no engine library stays loaded");
    return faults.count;
}

// A window the engine shows that waits for the user, and the message its status line shows: on
// the windows' thread.
bool AModalWindowShows()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->isModal())
            return true;
    return QApplication::activeModalWidget() != nullptr;
}

QString StatusMessage()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* bar = qobject_cast<QStatusBar*>(widget); bar && !bar->currentMessage().isEmpty())
            return bar->currentMessage();
    return {};
}

// A state without the window layout it stores (the text after its length word), which the
// editor's windows set.
std::string WithoutWindowLayout(std::string state)
{
    const size_t at = state.find("QvWindows");
    if (at == std::string::npos || at < 4)
        return state;
    uint32_t length = 0;
    std::memcpy(&length, state.data() + at - 4, 4);
    state.erase(at - 4, 4 + std::min<size_t>(length, state.size() - at));
    return state;
}

// A host call made on a thread of its own, which it lets go after `bound`: a call that waits on the
// user would wait for ever.
std::optional<intptr_t> Answer(const std::function<intptr_t()>& call,
                               std::chrono::seconds bound = std::chrono::seconds(30))
{
    auto answer = std::make_shared<std::promise<intptr_t>>();
    std::future<intptr_t> answered = answer->get_future();
    std::thread([answer, call] { answer->set_value(call()); }).detach();
    if (answered.wait_for(bound) != std::future_status::ready)
        return std::nullopt;
    return answered.get();
}

// A host's instance started at 44100 Hz on the sawtooth or the gate ensemble, Qt's warnings counted
// as faults.
struct TTwoStatesHost {
    enum TFirst { kSawFirst, kGateFirst };
    explicit TTwoStatesHost(TFirst first)
    {
        TakeQtWarningsAsFaults(settings);
        plugin.Start(44100.0f, first == kSawFirst ? saw : gate);
    }
    TFaults faults;
    TPluginSettings settings{QV_ENGINE_LIBRARY_DIR};
    const std::string saw = EnsembleBytes(settings.folder, SawEnsemble, 44100.0f);
    const std::string gate = EnsembleBytes(settings.folder, GateEnsemble, 44100.0f);
    TEngineEffect plugin;
};

// The editor's thread held by a job of its own until Release (at most a minute), as a host's editor
// thread is while it serves another plug-in's editor.
class THeldThread {
public:
    explicit THeldThread(TEditorThread& editors)
        : mHolder([this, &editors, released = mReleased.get_future().share()] {
              editors.Run([&] {
                  mHeld.store(true);
                  released.wait_for(std::chrono::seconds(60));
              });
          })
    {
        while (!mHeld.load())
            ::usleep(1000);
    }
    ~THeldThread() { Release(); }
    THeldThread(const THeldThread&) = delete;
    THeldThread& operator=(const THeldThread&) = delete;
    void Release()
    {
        if (!mHolder.joinable())
            return;
        mReleased.set_value();
        mHolder.join();
    }

private:
    std::promise<void> mReleased;
    std::atomic<bool> mHeld{false};
    std::thread mHolder;
};

// A host that opens and idles the editor on a thread of its own and plays a held note on its audio
// thread while its main thread sets states.
int RunStatesBesideAnEditorOnItsOwnThread()
{
    TTwoStatesHost two(TTwoStatesHost::kGateFirst);
    TFaults& faults = two.faults;
    const std::string& saw = two.saw;
    TEngineEffect& plugin = two.plugin;
    TEffectRecord* effect = plugin.effect;
    const std::string gateState = plugin.State();
    const auto setState = [&](const std::string& bytes) {
        return Dispatch(effect, kEffSetChunk, 0, intptr_t(bytes.size()), const_cast<char*>(bytes.data()));
    };
    // The state as the engine gives it back once it took it, with no editor about.
    setState(gateState);
    const std::string gateTaken = plugin.State();
    faults.Check(setState(saw) == 1, "a state is taken");

    auto editors = std::make_unique<TEditorThread>([&] { Dispatch(effect, kEffEditIdle); });
    THostWindow host(900, 700);
    editors->Run([&] {
        faults.Check(Dispatch(effect, kEffEditOpen, 0, 0, host.Handle()) == 1, "the editor opens");
        faults.Check(IdleUntil(effect, [&] { return !host.ShownChildren().empty(); }), "the editor shows");
    });

    // The audio thread: the peak of each block of 256 frames, from the first that sounds on.
    std::atomic<bool> playing{true};
    std::atomic<int> blocks{0};
    std::vector<float> peaks;
    std::thread audio([&] {
        plugin.Note(0x90, 0, 69);
        float silence[256] = {}, left[256], right[256];
        float* inputs[2] = {silence, silence};
        float* outputs[2] = {left, right};
        while (playing.load()) {
            effect->processReplacing(effect, inputs, outputs, 256);
            const float peak = *std::max_element(left, left + 256);
            if (!peaks.empty() || peak > 0.1f)
                peaks.push_back(peak);
            blocks.store(int(peaks.size()));
        }
    });
    const auto playedOn = [&](int more) {
        const int from = blocks.load();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (blocks.load() < from + more && std::chrono::steady_clock::now() < end)
            ::usleep(1000);
        return blocks.load() >= from + more;
    };
    faults.Check(playedOn(4), "the held note sounds");
    const std::string sawState = plugin.State();

    // Whether a state that cannot be read is refused; a call that waits on the user ends the test.
    const auto refuse = [&](const std::string& bytes) {
        const std::optional<intptr_t> answer = Answer([&] { return setState(bytes); });
        if (!answer) {
            faults.Check(false, "a state that cannot be read is answered without waiting on the user");
            std::fflush(nullptr);
            ::_exit(faults.count);
        }
        return *answer == 0;
    };
    // A job on the editor's thread (polling for at most 30 s); one held by a window that waits for
    // the user ends the test.
    const auto onEditorThread = [&](const std::function<void()>& job) {
        const auto run = [&] {
            editors->Run(job);
            return intptr_t(0);
        };
        if (!Answer(run, std::chrono::seconds(90))) {
            faults.Check(false, "the editor's thread is not held by a window that waits for the user");
            std::fflush(nullptr);
            ::_exit(faults.count);
        }
    };
    // States refused before their modules: not an ensemble, or cut short in its record. The
    // editor's thread is busy elsewhere meanwhile (a host's editor thread need not idle), so a call
    // that needs it would be refused only after the windows' patience, and without a word; these
    // are refused on the calling thread, with the note playing on, and the reason is told.
    std::string flipped = saw, cutEarly = saw.substr(0, 40), noise(64, '\0');
    flipped[0] = char(~flipped[0]);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char(i * 37 + 11);
    const QString statusBefore = [&] {
        QString status;
        editors->Run([&] { status = StatusMessage(); });
        return status;
    }();
    THeldThread held(*editors);
    const int heldFrom = blocks.load();
    for (const std::string* refused : {&noise, &cutEarly, &flipped})
        faults.Check(refuse(*refused), "a state refused before its modules is refused");
    const int heldTo = blocks.load();
    held.Release();
    onEditorThread([&] {
        faults.Check(IdleUntil(effect, [&] { return !StatusMessage().isEmpty() && StatusMessage() != statusBefore; }),
                     "the status line says why, though the editor's thread was busy as the state came");
    });

    // Damaged among its modules (cut short inside the tree, a later module record's tag broken):
    // refused where the ensemble is read, on the editor's thread, the tree read aside while the
    // note plays on.
    std::string brokenTag = saw;
    brokenTag[brokenTag.rfind("KSModul") + 2] ^= 0x20;
    const int amongFrom = blocks.load();
    for (const std::string& damaged : {saw.substr(0, saw.size() / 2), brokenTag})
        faults.Check(refuse(damaged), "a state damaged among its modules is refused");
    const int amongTo = blocks.load();
    faults.Check(playedOn(4), "the note plays on");
    playing.store(false);
    audio.join();
    faults.Check(!peaks.empty() && peaks.back() > 0.1f, "the note sounds after the refused states");
    // The silent blocks of [from, to).
    const auto silentBlocks = [&](int from, int to) {
        int silent = 0;
        for (int block = from; block < to && block < int(peaks.size()); ++block)
            silent += peaks[size_t(block)] <= 0.1f ? 1 : 0;
        return silent;
    };
    faults.Check(silentBlocks(heldFrom, heldTo) == 0, "no block is silent while states are refused before their modules");
    // Up to the block that played as the last answer came.
    faults.Check(silentBlocks(amongFrom, amongTo + 1) == 0,
                 "no block is silent while states are refused among their modules");
    // The frame takes the host window's size when the editor's thread gets to it, which may come
    // after the state was first read; the layout is the windows', not the ensemble's.
    faults.Check(WithoutWindowLayout(plugin.State()) == WithoutWindowLayout(sawState),
                 "the refused states leave the ensemble as it was");
    onEditorThread([&] {
        faults.Check(!AModalWindowShows(), "no window waits for the user");
        faults.Check(!StatusMessage().isEmpty(), "the status line says why the state was refused");
    });
    // A state taken afterwards: the status line no longer says that the ensemble was refused.
    faults.Check(setState(sawState) == 1, "a good state after refused ones is taken");
    onEditorThread([&] {
        faults.Check(IdleUntil(effect, [&] { return StatusMessage().isEmpty(); }),
                     "a state taken clears what the status line said of a refused one");
    });

    // The editor closes on its thread, which then stops idling: a state set on the main thread
    // needs it no more.
    editors->Run([&] { Dispatch(effect, kEffEditClose); });
    editors.reset();
    faults.Check(setState(gateState) == 1, "a state set after the editor's thread stopped is taken");
    faults.Check(WithoutWindowLayout(plugin.State()) == WithoutWindowLayout(gateTaken),
                 "the state the host set is the one it gets");
    return faults.count;
}

// A host whose editor thread is held elsewhere (as one shared by every editor of a plug-in kind
// is): the instance still answers its state, follows a rate change before its next block, plays
// nothing of what a resume was to end, and a state it refuses then changes nothing.
int RunCallsWhileTheEditorsThreadIsHeld()
{
    TTwoStatesHost two(TTwoStatesHost::kSawFirst);
    TEffectRecord* effect = two.plugin.effect;
    auto editors = std::make_unique<TEditorThread>([&] { Dispatch(effect, kEffEditIdle); });
    THostWindow host(900, 700);
    editors->Run([&] {
        two.faults.Check(Dispatch(effect, kEffEditOpen, 0, 0, host.Handle()) == 1, "the editor opens");
        two.faults.Check(IdleUntil(effect, [&] { return !host.ShownChildren().empty(); }), "the editor shows");
    });
    const std::string sawState = two.plugin.State();

    THeldThread held(*editors);
    const std::string saved = two.plugin.State();
    two.faults.Check(saved == sawState, "the state is answered while the editor's thread is held");
    // The session saved meanwhile reopens with the instance's ensemble.
    {
        TEngineEffect reopened;
        reopened.Start(44100.0f, saved);
        const double pitch = Frequency(reopened.PlayNote(22050, 512, 0), 44100.0f);
        two.faults.Check(std::abs(pitch - 440.0) < 4.4,
                         "the state saved while the editor's thread is held reopens (" + std::to_string(pitch) + " Hz)");
    }
    Dispatch(effect, kEffSetSampleRate, 0, 0, nullptr, 96000.0f);
    const double pitch = Frequency(two.plugin.PlayNote(48000, 1024, 0), 96000.0f);
    two.faults.Check(std::abs(pitch - 440.0) < 4.4,
                     "a rate change is followed at once (" + std::to_string(pitch) + " Hz)");
    // The note still sounds: a resume the editor's thread cannot take in time plays on none of it.
    Dispatch(effect, kEffMainsChanged, 0, 0);
    Dispatch(effect, kEffMainsChanged, 0, 1);
    const auto silent = [&] { return qv::test::Peak(two.plugin.Left(4000), 0) < 1e-4f; };
    two.faults.Check(silent(), "a resume owed to the editor's thread leaves the instance silent");
    char* gate = const_cast<char*>(two.gate.data());
    two.faults.Check(Dispatch(effect, kEffSetChunk, 0, intptr_t(two.gate.size()), gate) == 0,
                     "a state the editor's thread cannot take in time is refused");
    held.Release();
    // The idle calls that would run a withdrawn state, had it stayed queued: the sawtooth plays on.
    editors->Run([&] {
        for (int i = 0; i < 10; ++i)
            Dispatch(effect, kEffEditIdle);
    });
    two.faults.Check(silent(), "the owed resume starts the ensemble anew");
    const double after = Frequency(two.plugin.PlayNote(48000, 1024, 0, 69), 96000.0f);
    two.faults.Check(std::abs(after - 440.0) < 4.4,
                     "a refused state changed nothing (" + std::to_string(after) + " Hz)");
    // Once more, and the editor closes on its thread before that thread idles again: the owed
    // resume does not go with the windows.
    std::promise<void> closing;
    std::atomic<bool> heldAgain{false};
    std::thread holder([&, close = closing.get_future()] {
        editors->Run([&] {
            heldAgain.store(true);
            close.wait();
            Dispatch(effect, kEffEditClose);
        });
    });
    while (!heldAgain.load())
        ::usleep(1000);
    Dispatch(effect, kEffMainsChanged, 0, 0);
    Dispatch(effect, kEffMainsChanged, 0, 1);
    closing.set_value();
    holder.join();
    const double closed = Frequency(two.plugin.PlayNote(48000, 1024, 0, 69), 96000.0f);
    two.faults.Check(std::abs(closed - 440.0) < 4.4,
                     "the instance plays once the editor closed with a resume owed (" + std::to_string(closed) + " Hz)");
    editors.reset();
    return two.faults.count;
}

// A host with one thread for its windows and its calls (the editor's own) holds its audio thread
// inside a process call for 3 s: every state it asks for meanwhile, there, is the last settled one,
// whole; none comes back empty for want of the held block.
int RunStatesOnTheEditorsThreadBehindAHeldProcessCall()
{
    TTwoStatesHost two(TTwoStatesHost::kSawFirst);
    TEngineEffect& plugin = two.plugin;
    THostWindow host(900, 700);
    two.faults.Check(Dispatch(plugin.effect, kEffEditOpen, 0, 0, host.Handle()) == 1, "the editor opens");
    two.faults.Check(IdleUntil(plugin.effect, [&] { return !host.ShownChildren().empty(); }), "the editor shows");
    // Whole engine blocks: the held host block ends without running the engine.
    plugin.Left(4 * 256 * 100);
    const std::string settled = plugin.State();
    two.faults.Check(!settled.empty(), "the state is written while blocks run");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    THeldProcessCall held(plugin);
    two.faults.Check(held.Held(), "the process call is held (userfaultfd)");
    const auto check = [&](const char* when) {
        const std::string state = plugin.State();
        two.faults.Check(state == settled, std::string("the state is the settled one ") + when + " (" +
                                               std::to_string(state.size()) + " bytes, not " +
                                               std::to_string(settled.size()) + ")");
    };
    check("at the start of the hold");
    while (std::chrono::steady_clock::now() < end) {
        Dispatch(plugin.effect, kEffEditIdle);
        ::usleep(50000);
    }
    check("at the end of the hold");
    held.Release();
    check("once the block ended");
    Dispatch(plugin.effect, kEffEditClose);
    return two.faults.count;
}

int RunOneEditorOnItsOwnThread() { return RunEditorsOnTheirOwnThread(1); }
int RunTwoEditorsOnTheirOwnThread() { return RunEditorsOnTheirOwnThread(2); }
#endif

// Runs `scenario` in a child process on a server of its own. The child ends without the process's
// teardown, so the application object it may have made is never deleted; or, with `exitAsAHost`,
// as a host's process ends, whose exit handlers then run on its main thread.
void InChildOnOwnServer(int (*scenario)(), bool exitAsAHost = false)
{
    TXServer server;
    if (server.Display().empty())
        GTEST_SKIP() << "no Xvfb";
    setenv("DISPLAY", server.Display().c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            const int faults = scenario();
            std::fflush(nullptr);
            if (exitAsAHost)
                std::exit(faults);
            ::_exit(faults);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("DISPLAY");
}

TEST(PluginEditorInHost, ShowsTheProgramInTheHostWindowFollowsResizesAndKeepsPlaying)
{
#ifndef QV_ENGINE_WINDOWS
    GTEST_SKIP() << "built without the window side";
#endif
    InChildOnOwnServer(RunEditorInHost);
}

TEST(PluginEditorInHost, EditorsOnAThreadOfTheirOwnOutliveInstancesDeletedAndMadeOnTheMainThread)
{
#ifndef QV_ENGINE_WINDOWS
    GTEST_SKIP() << "built without the window side";
#else
    // No Qt warning either once the process ends (the message handler takes those too).
    for (int (*scenario)() : {RunOneEditorOnItsOwnThread, RunTwoEditorsOnTheirOwnThread})
        InChildOnOwnServer(scenario, true);
#endif
}

TEST(PluginEditorInHost, StatesBesideAnEditorOnItsOwnThreadNeverWaitOnTheUserNorOnThatThread)
{
#ifndef QV_ENGINE_WINDOWS
    GTEST_SKIP() << "built without the window side";
#else
    InChildOnOwnServer(RunStatesBesideAnEditorOnItsOwnThread);
#endif
}

TEST(PluginEditorInHost, CallsWhileTheEditorsThreadIsHeldAnswerTheStateFollowTheRateAndRefuseWhole)
{
#ifndef QV_ENGINE_WINDOWS
    GTEST_SKIP() << "built without the window side";
#else
    InChildOnOwnServer(RunCallsWhileTheEditorsThreadIsHeld);
#endif
}

TEST(PluginEditorInHost, StatesAskedForOnTheEditorsThreadBehindAProcessCallHeldForSecondsAreTheLastSettledOne)
{
#ifndef QV_ENGINE_WINDOWS
    GTEST_SKIP() << "built without the window side";
#else
    InChildOnOwnServer(RunStatesOnTheEditorsThreadBehindAHeldProcessCall);
#endif
}

TEST(PluginEditorInHost, WithoutAnEngineLibraryTheAreaSaysWhereItLooked)
{
    InChildOnOwnServer(RunEditorWithoutEngine);
}

TEST(PluginEditorMessage, BreaksItsTextIntoLinesAtSpaces)
{
    const struct {
        std::string text;
        size_t columns;
        std::vector<std::string> lines;
    } cases[] = {
        {"short", 20, {"short"}},
        {"The plug-in looked for QvExtFx1.so in: /a, /b.", 24, {"The plug-in looked for", "QvExtFx1.so in: /a, /b."}},
        {"/a/very/long/folder/name", 10, {"/a/very/lo", "ng/folder/", "name"}},
        {"", 10, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMessageWindow::Lines(c.text, c.columns), c.lines) << c.text;
}

} // namespace
} // namespace qv::plugin::test
