#include "plugin/dllfunction.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/object.h"
#include "base/settings.h"
#include "plugin/locatelibrary.h"

#include <atomic>
#include <dlfcn.h>

namespace qv::plugin {
namespace {

constexpr int kQuestionId = 20179;
constexpr int kLocateTitleId = 20180;
constexpr int kFailureId = 20182;
constexpr const char* kProgramTitle = "Quorvel 3.0";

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

TMessage WithFileName(int id, const TStr& fileName)
{
    TMessage message{TStr(id)};
    message.SetArg(1, fileName);
    return message;
}

void* LocateEngineFile(int slot)
{
    const TStr fileName = FormatStr(kEngineFileFormat, slot + 1);
    RegistryOpen(MakeStr(kProgramTitle));
    const TStr folder = RegistryReadStrId(kSettingDllDir, TStr());
    void* module = nullptr;
    if (const EPtr<IFileName> name{NewFileName()})
        module = LocateAndLoadLibrary(*name, fileName, folder, TMessage(TStr(kFailureId)),
                                      WithFileName(kQuestionId, fileName),
                                      WithFileName(kLocateTitleId, fileName).Text());
    RegistryClose();
    return module;
}

} // namespace

bool TDllFunction::Load()
{
    if (mModule)
        return true;
    mSlot = TakeFreeSlot();
    if (mSlot < 0)
        return false;
    mModule = LocateEngineFile(mSlot);
    if (!mModule) {
        ReleaseSlot();
        return false;
    }
    Bind();
    return true;
}

void TDllFunction::Bind()
{
    for (int id = 0; id < kEntryCount; ++id)
        mEntries[size_t(id)] = reinterpret_cast<TEngineEntry>(::dlsym(mModule, kEntryNames[size_t(id)]));
}

void TDllFunction::Unload()
{
    // An engine left running would keep its memory past the library that owns it.
    DestroyEngine();
    if (mModule)
        ::dlclose(mModule);
    mModule = nullptr;
    mCreated = false;
    mEntries = {};
    ReleaseSlot();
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
    return destroy(argument);
}

} // namespace qv::plugin
