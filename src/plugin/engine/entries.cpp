// The engine library's entry points: each runs its call on the library's one engine and answers
// -1 when there is none or the call failed; nothing thrown leaves the library.
#include "model/modules/mem.h"
#include "plugin/engine/engine.h"

#include <memory>

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

using namespace qv::plugin;

namespace {

// The library's one engine. When the library ends (a host deletes an instance and unloads it)
// the engine memory goes too, after the engine, or every instance made and deleted would keep its
// chunks. An engine still made then is one of a process that ends while the engine waits for its
// windows' thread, where the plug-in handed it over: windows may be deleted only on their own
// thread, which may still run them, so the engine and its memory are left to the process's end.
struct TLibraryEngine {
    ~TLibraryEngine()
    {
        if (engine && !engine->DeletableHere()) {
            (void)engine.release();
            return;
        }
        engine.reset();
        qv::ReleaseEngineMemory();
    }
    std::unique_ptr<TEngine> engine;
} gLibrary;

template <typename T> T& As(intptr_t argument) { return *reinterpret_cast<T*>(argument); }

template <typename F> int32_t OnEngine(F&& call)
{
    if (!gLibrary.engine)
        return -1;
    try {
        return call(*gLibrary.engine);
    } catch (...) {
        return -1;
    }
}

} // namespace

QV_EXPORT int32_t VstCreateQuorvel(intptr_t)
{
    if (gLibrary.engine)
        return -1;
    try {
        gLibrary.engine = std::make_unique<TEngine>();
        return 0;
    } catch (...) {
        return -1;
    }
}

QV_EXPORT int32_t VstDestroyQuorvel(intptr_t)
{
    const bool had = gLibrary.engine != nullptr;
    gLibrary.engine.reset();
    return had ? 0 : -1;
}

QV_EXPORT int32_t VstProcessAudio(intptr_t record)
{
    return OnEngine([&](TEngine& e) { return e.ProcessAudio(As<const TProcessRecord>(record)), 0; });
}

QV_EXPORT int32_t VstProcessMidi(intptr_t block)
{
    return OnEngine([&](TEngine& e) { return e.ProcessMidi(As<const TMidiBlock>(block)), 0; });
}

QV_EXPORT int32_t VstSetParameter(intptr_t value)
{
    return OnEngine([&](TEngine& e) { return e.SetParameter(int(value)), 0; });
}

QV_EXPORT int32_t VstGetFileName(intptr_t state)
{
    return OnEngine([&](TEngine& e) { return e.GetState(As<TStateRecord>(state)) ? 0 : -1; });
}

QV_EXPORT int32_t VstSetFileName(intptr_t state)
{
    return OnEngine([&](TEngine& e) { return e.SetState(As<const TStateRecord>(state)) ? 0 : -1; });
}

QV_EXPORT int32_t VstSetSamplingRate(intptr_t rate)
{
    return OnEngine([&](TEngine& e) { return e.SetSampleRate(int(rate)), 0; });
}

QV_EXPORT int32_t VstSuspend(intptr_t) { return OnEngine([](TEngine& e) { return e.Suspend(), 0; }); }

QV_EXPORT int32_t VstResume(intptr_t) { return OnEngine([](TEngine& e) { return e.Resume(), 0; }); }

QV_EXPORT int32_t VstGetLatency(intptr_t) { return OnEngine([](TEngine&) { return THostAudio::Latency(); }); }

QV_EXPORT int32_t VstIdle(intptr_t) { return OnEngine([](TEngine& e) { return e.Idle(), 0; }); }

QV_EXPORT int32_t VstGetEventBuffer(intptr_t list)
{
    return OnEngine([&](TEngine& e) {
        if (const TEventList* events = e.HostEvents())
            As<const TEventList*>(list) = events;
        return 0;
    });
}

QV_EXPORT int32_t VstResetEventBuffer(intptr_t) { return OnEngine([](TEngine& e) { return e.ClearHostEvents(), 0; }); }

QV_EXPORT int32_t VstOpenQuorvelWindow(intptr_t window)
{
    return OnEngine([&](TEngine& e) { return e.OpenWindow(As<TWindowRecord>(window)) ? 0 : -1; });
}

QV_EXPORT int32_t VstCloseQuorvelWindow(intptr_t) { return OnEngine([](TEngine& e) { return e.CloseWindow(), 0; }); }

// The engine keeps no host texts.
QV_EXPORT int32_t VstSetHostVendorString(intptr_t) { return OnEngine([](TEngine&) { return 0; }); }
QV_EXPORT int32_t VstSetHostProductString(intptr_t) { return OnEngine([](TEngine&) { return 0; }); }
