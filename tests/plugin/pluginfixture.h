// What the plug-in's tests share: settings in a scratch folder that name the folder of the
// stand-in engine libraries, a host that records what the plug-in asks of it, and a look into a
// loaded stand-in engine.
#pragma once

#include "base/scratchfolder.h"
#include "base/settings.h"
#include "plugin/fakeengine/fakeengine.h"
#include "plugin/hostabi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdlib.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv::plugin::test {

inline std::string EngineFile(const std::string& folder, int slot)
{
    return folder + "/QvExtFx" + std::to_string(slot) + ".engine";
}

// The program's settings in a scratch folder, with "DllDir" set to `engineFolder` (empty: unset).
struct TPluginSettings {
    explicit TPluginSettings(const std::string& engineFolder = QV_ENGINES_DIR)
    {
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            oldConfig = old;
        setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
        SetEngineFolder(engineFolder);
    }
    ~TPluginSettings()
    {
        oldConfig.empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    }
    TPluginSettings(const TPluginSettings&) = delete;
    TPluginSettings& operator=(const TPluginSettings&) = delete;

    static void SetEngineFolder(const std::string& engineFolder)
    {
        RegistryOpen(MakeStr("Quorvel 3.0"));
        if (engineFolder.empty())
            RegistryDelete(TStr(kSettingDllDir));
        else
            RegistryWriteStrId(kSettingDllDir, MakeStr(engineFolder.c_str()));
        RegistryClose();
    }
    static std::string EngineFolder()
    {
        RegistryOpen(MakeStr("Quorvel 3.0"));
        const std::string folder = RegistryReadStrId(kSettingDllDir, TStr()).Std();
        RegistryClose();
        return folder;
    }

    TScratchFolder folder;
    std::string oldConfig;
};

// The stand-in engine loaded from `file`, or null when that file is not loaded.
inline TFakeEngine* LoadedEngine(const std::string& file)
{
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    auto access = reinterpret_cast<TFakeEngineAccess>(::dlsym(handle, kFakeEngineName));
    TFakeEngine* engine = access ? access() : nullptr;
    ::dlclose(handle);
    return engine;
}

inline TFakeEngine* SlotEngine(int slot) { return LoadedEngine(EngineFile(QV_ENGINES_DIR, slot)); }

// Resizes through the window record the stand-in engine was given.
inline void ResizeFromEngine(const std::string& file, int32_t width, int32_t height, int32_t relative)
{
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    reinterpret_cast<TFakeResize>(::dlsym(handle, kFakeResizeName))(width, height, relative);
    ::dlclose(handle);
}

// A host that answers the plug-in's requests and keeps them. One at a time: the callback finds it
// through Current().
struct TPluginHost {
    TPluginHost() { Current() = this; }
    ~TPluginHost() { Current() = nullptr; }
    TPluginHost(const TPluginHost&) = delete;
    TPluginHost& operator=(const TPluginHost&) = delete;

    static TPluginHost*& Current()
    {
        static TPluginHost* current = nullptr;
        return current;
    }

    static intptr_t Callback(TEffectRecord*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
    {
        if (!Current())
            return 0;
        TPluginHost& host = *Current();
        switch (opcode) {
        case kHostVersion: return host.version;
        case kHostGetTime: host.timeFlags = int32_t(value); return reinterpret_cast<intptr_t>(&host.time);
        case kHostWantMidi: host.wantEvents = int(value); return 1;
        case kHostIOChanged: ++host.ioChanges; return 1;
        case kHostNeedIdle: ++host.needIdle; return 1;
        case kHostUpdateDisplay: ++host.displayUpdates; return 1;
        case kHostProcessEvents: host.Receive(*static_cast<const TEventList*>(ptr)); return 1;
        case kHostGetVendorString: return host.Answer(host.vendor, ptr);
        case kHostGetProductString: return host.Answer(host.product, ptr);
        case kHostSizeWindow:
            host.sizedWidth = index;
            host.sizedHeight = int(value);
            return 1;
        default: return 0;
        }
    }

    intptr_t Answer(const std::string& text, void* ptr)
    {
        if (text.empty())
            return 0;
        snprintf(static_cast<char*>(ptr), kVendorTextSize, "%s", text.c_str());
        return 1;
    }
    void Receive(const TEventList& list)
    {
        for (int i = 0; i < list.count; ++i) {
            const auto& event = *reinterpret_cast<const TMidiEvent*>(list.At(i));
            received.push_back(event.midiData[1]);
            receivedAt.push_back({blockStart + event.frameOffset, event.midiData[0]});
        }
    }

    intptr_t version = 2400;
    std::string vendor = "Orvant Test";
    std::string product;
    TTimeInfo time{};
    int32_t timeFlags = 0;
    int wantEvents = 0;
    int needIdle = 0;
    int displayUpdates = 0;
    int ioChanges = 0;
    std::vector<int> received; // data byte 1 of each event the effect sent
    // The frame of each event the effect sent, counted from the frame a test keeps in blockStart,
    // and its status.
    int64_t blockStart = 0;
    std::vector<std::pair<int64_t, int>> receivedAt;
    int sizedWidth = 0;
    int sizedHeight = 0;
};

inline intptr_t Dispatch(TEffectRecord* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                         void* ptr = nullptr, float option = 0.0f)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, option);
}

// n MIDI events on one list, note numbers 0, 1, 2 ... (mod 128) at frame offsets 0, 1, 2 ...
// The list holds its event pointers in place, as hosts lay it out.
struct TMidiList {
    explicit TMidiList(int n) : events(size_t(n)), words(size_t(2 + std::max(n, 2)))
    {
        TEventList& list = *List();
        list.count = n;
        for (int i = 0; i < n; ++i) {
            events[size_t(i)] = {kEventMidi, kMidiEventByteSize, i, 0, 0, 0, {0x90, uint8_t(i % 128), 100, 0}, 0, 0, {}};
            list.Set(i, reinterpret_cast<TEvent*>(&events[size_t(i)]));
        }
    }
    TEventList* List() { return reinterpret_cast<TEventList*>(words.data()); }

    std::vector<TMidiEvent> events;
    std::vector<intptr_t> words; // the count, the host's word, the pointers
};

// A host's editor thread, apart from the thread that makes and deletes effects: runs the jobs it is
// given in order and, while none waits, its idle work every 10 ms.
class TEditorThread {
public:
    explicit TEditorThread(std::function<void()> idle = {}) : mIdle(std::move(idle)), mThread([this] { Serve(); }) {}
    ~TEditorThread()
    {
        {
            const std::lock_guard lock(mLock);
            mEnding = true;
        }
        mChanged.notify_all();
        mThread.join();
    }
    TEditorThread(const TEditorThread&) = delete;
    TEditorThread& operator=(const TEditorThread&) = delete;

    // Returns when the job has run on the thread.
    void Run(std::function<void()> job)
    {
        std::unique_lock lock(mLock);
        const uint64_t ticket = ++mPosted;
        mJobs.push_back(std::move(job));
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return mDone >= ticket; });
    }
    std::thread::id Id() const { return mThread.get_id(); }

private:
    void Serve()
    {
        std::unique_lock lock(mLock);
        while (!mEnding || !mJobs.empty()) {
            if (mJobs.empty()) {
                mChanged.wait_for(lock, std::chrono::milliseconds(10));
                if (mJobs.empty() && !mEnding && mIdle) {
                    lock.unlock();
                    mIdle();
                    lock.lock();
                }
                continue;
            }
            std::function<void()> job = std::move(mJobs.front());
            mJobs.erase(mJobs.begin());
            lock.unlock();
            job();
            lock.lock();
            ++mDone;
            mChanged.notify_all();
        }
    }

    std::function<void()> mIdle;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::function<void()>> mJobs;
    uint64_t mPosted = 0;
    uint64_t mDone = 0;
    bool mEnding = false;
    std::thread mThread; // last: it starts serving once the rest is made
};

} // namespace qv::plugin::test
