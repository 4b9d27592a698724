#include "plugin/dllfunction.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/object.h"
#include "base/settings.h"
#include "plugin/locatelibrary.h"
#include "plugin/sharedsettings.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace qv::plugin {
namespace {

constexpr int kFailureId = 20192;
constexpr int kLookedInId = 20184;
constexpr int kWhatToDoId = 20191;

// Taken and released on the threads on which hosts create and delete effects; atomic so that a
// host doing that on two threads at once still hands each slot to one instance.
std::atomic<bool> gSlotTaken[kEngineSlots];

int TakeFreeSlot()
{
    for (int slot = 0; slot < kEngineSlots; ++slot) {
        bool expected = false;
        if (gSlotTaken[slot].compare_exchange_strong(expected, true))
            return slot;
    }
    return -1;
}

// The folder of the plug-in's own file, beside which its engine libraries are installed; empty
// when the loader cannot say.
TStr PluginFolder()
{
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&PluginFolder), &info) || !info.dli_fname)
        return TStr();
    // The host may have loaded it by a relative path.
    char* resolved = ::realpath(info.dli_fname, nullptr);
    if (!resolved)
        return TStr();
    const std::string path = resolved;
    std::free(resolved);
    return MakeStr(path.substr(0, std::max<size_t>(1, path.rfind('/'))).c_str());
}

TStr InstalledEngineFolder()
{
    const TStr pluginFolder = PluginFolder();
    return pluginFolder.IsEmpty() ? pluginFolder : pluginFolder + MakeStr("/") + MakeStr(kEngineFolderName);
}

// "DllDir" first, so that the user's choice overrides where the plug-in is installed.
std::vector<TStr> EngineFolders()
{
    TSharedStr chosen{TStr(kSettingDllDir)};
    {
        const TOpenSettings settings;
        Load(chosen, TStr());
    }
    std::vector<TStr> folders;
    for (const TStr& folder : {chosen.Get(), InstalledEngineFolder()})
        if (!folder.IsEmpty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    return folders;
}

TStr LookedIn(const TStr& fileName, const std::vector<TStr>& folders)
{
    std::string list;
    for (const TStr& folder : folders)
        list += (list.empty() ? "" : ", ") + folder.Std();
    TMessage message{TStr(kLookedInId)};
    message.SetArg(1, fileName);
    message.SetArg(2, MakeStr(list.empty() ? "-" : list.c_str()));
    return message.Text();
}

TStr WhatToDo()
{
    TMessage message{TStr(kWhatToDoId)};
    message.SetArg(1, MakeStr(kEngineFolderName));
    return message.Text();
}

// An engine waiting for the thread of its windows, with the library that holds its code.
struct THandedOverEngine {
    std::thread::id thread;
    void* module;
    TEngineEntry destroy;
    int slot;
};

std::mutex gHandedOverLock;
std::vector<THandedOverEngine> gHandedOver; // under the lock
std::atomic<int> gHandedOverCount{0};

// Loaded for good: a host that unloads the plug-in while an engine waits would otherwise take the
// list of waiting engines with it and leave their libraries loaded, their slots' files answering
// later instances with an engine that already runs.
void KeepPluginLoaded()
{
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&KeepPluginLoaded), &info) || !info.dli_fname)
        return;
    if (void* self = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
        ::dlclose(self);
}

void* LocateEngineFile(int slot, TStr& failure)
{
    const TStr fileName = FormatStr(kEngineFileFormat, slot + 1);
    const std::vector<TStr> folders = EngineFolders();
    failure = TStr(kFailureId) + MakeStr(" ") + LookedIn(fileName, folders) + MakeStr(" ") + WhatToDo();
    void* module = nullptr;
    if (const EPtr<IFileName> name{NewFileName()})
        module = LocateAndLoadLibrary(*name, fileName, folders, TMessage(failure));
    return module;
}

} // namespace

TDllFunction::TLoad TDllFunction::Load()
{
    if (mModule)
        return kLoaded;
    mSlot = TakeFreeSlot();
    if (mSlot < 0)
        return kNoFreeSlot;
    mModule = LocateEngineFile(mSlot, mFailure);
    if (!mModule) {
        ReleaseSlot();
        return kNotLoaded;
    }
    mFailure = TStr();
    Bind();
    return kLoaded;
}

void TDllFunction::Bind()
{
    for (int id = 0; id < kEntryCount; ++id)
        mEntries[size_t(id)] = reinterpret_cast<TEngineEntry>(::dlsym(mModule, kEntryNames[size_t(id)]));
}

int TDllFunction::OpenWindow(TWindowRecord* window)
{
    std::thread::id none;
    if (mCreated)
        mWindowThread.compare_exchange_strong(none, std::this_thread::get_id());
    return Pass(kEntryOpenWindow, window);
}

int TDllFunction::CloseWindow()
{
    const bool windowsHere = !WindowsElsewhere();
    const int result = Call(kEntryCloseWindow, 0);
    if (windowsHere)
        mWindowThread.store(std::thread::id());
    return result;
}

bool TDllFunction::WindowsElsewhere() const
{
    const std::thread::id windows = mWindowThread.load();
    return mCreated && windows != std::thread::id() && windows != std::this_thread::get_id();
}

void TDllFunction::Unload()
{
    if (WindowsElsewhere()) {
        HandOver();
        return;
    }
    // An engine left running would keep its memory past the library that owns it.
    DestroyEngine();
    if (mModule)
        ::dlclose(mModule);
    mModule = nullptr;
    mCreated = false;
    mEntries = {};
    ReleaseSlot();
}

void TDllFunction::HandOver()
{
    KeepPluginLoaded();
    {
        const std::lock_guard lock(gHandedOverLock);
        gHandedOver.push_back({mWindowThread.load(), mModule, mEntries[kEntryDestroy], mSlot});
        gHandedOverCount.fetch_add(1);
    }
    // The slot stays taken until the library is unloaded.
    mModule = nullptr;
    mCreated = false;
    mEntries = {};
    mSlot = -1;
    mWindowThread.store(std::thread::id());
}

void TDllFunction::EndHandedOverEngines()
{
    if (gHandedOverCount.load() == 0)
        return;
    std::vector<THandedOverEngine> ending;
    {
        const std::lock_guard lock(gHandedOverLock);
        const auto here = [](const THandedOverEngine& e) { return e.thread == std::this_thread::get_id(); };
        std::copy_if(gHandedOver.begin(), gHandedOver.end(), std::back_inserter(ending), here);
        std::erase_if(gHandedOver, here);
        gHandedOverCount.fetch_sub(int(ending.size()));
    }
    for (const THandedOverEngine& engine : ending) {
        if (engine.destroy)
            engine.destroy(0);
        ::dlclose(engine.module);
        gSlotTaken[engine.slot].store(false);
    }
}

void TDllFunction::ReleaseSlot()
{
    if (mSlot >= 0)
        gSlotTaken[mSlot].store(false);
    mSlot = -1;
}

int TDllFunction::CreateEngine()
{
    const TEngineEntry create = mEntries[kEntryCreate];
    if (mCreated || !create)
        return -1;
    const TEngineChannels channels{2, 2};
    const int result = create(reinterpret_cast<intptr_t>(&channels));
    mCreated = result == 0;
    return result;
}

int TDllFunction::DestroyEngine(intptr_t argument)
{
    const TEngineEntry destroy = mEntries[kEntryDestroy];
    if (!mCreated || !destroy)
        return -1;
    mCreated = false;
    mWindowThread.store(std::thread::id());
    return destroy(argument);
}

} // namespace qv::plugin
