#pragma once
// One plug-in instance's engine library. Each instance takes one of kEngineSlots process-wide
// slots and loads the engine file numbered after it, from the folder the settings value "DllDir"
// names, else from the folder of the plug-in's own file (asking the user to locate it when it is in
// neither); a fifth instance finds no slot.
// Every entry point is bound by name and called only through a wrapper that answers -1 without
// calling when the engine is not created or the entry point is missing, so a partial or refusing
// engine library never crashes the host.
//
// The engine's windows live on the thread on which the editor opened them (a host may run its
// editors on a thread of their own) until the editor closes there, and may be ended only there. So
// an instance unloaded on another thread while its editor is open hands its engine over: the
// library stays loaded, its slot taken, until that thread's next editor call
// (EndHandedOverEngines) ends the engine there and unloads the library.
// While an engine waits so, the plug-in library keeps itself loaded, so that the wait outlives a
// host that unloads the plug-in with its last instance.
//
// Load, Unload, CreateEngine and DestroyEngine run on the host's user-interface threads; the
// forwarding wrappers on the thread of the host call they serve (ProcessAudio, ProcessMidi,
// GetEventBuffer and ResetEventBuffer on its audio thread, where they neither allocate nor lock).
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "base/str.h"
#include "plugin/engineabi.h"

namespace qv::plugin {

class TDllFunction {
public:
    TDllFunction() = default;
    ~TDllFunction() { Unload(); }
    TDllFunction(const TDllFunction&) = delete;
    TDllFunction& operator=(const TDllFunction&) = delete;

    enum TLoad { kLoaded, kNoFreeSlot, kNotLoaded };
    // Takes the first free slot and loads its engine file; the slot is released again when the
    // library was not found or did not load. Missing entry points stay unbound.
    TLoad Load();
    // After a Load that did not find the library: which file was looked for where, for the user.
    const TStr& Failure() const { return mFailure; }
    // Destroys a running engine, unloads the library and releases the slot; hands all that over to
    // the engine's windows' thread when called on another.
    void Unload();
    // True on a thread other than the one on which the engine's windows were opened.
    bool WindowsElsewhere() const;
    // Any user-interface thread: ends the engines handed over to this thread and unloads their
    // libraries. Cheap when there are none.
    static void EndHandedOverEngines();
    bool IsCreated() const { return mCreated; }
    // The slot taken, -1 for none.
    int Slot() const { return mSlot; }

    // -1 when already created or the entry is missing, else the engine's answer (0: created).
    int CreateEngine();
    // -1 when not created or the entry is missing, else the engine's answer; not created after.
    int DestroyEngine(intptr_t argument = 0);

    int ProcessMidi(const TMidiBlock* block) { return Pass(kEntryProcessMidi, block); }
    int ProcessAudio(const TProcessRecord* record) { return Pass(kEntryProcessAudio, record); }
    // The calling thread becomes the windows' thread of the running engine.
    int OpenWindow(TWindowRecord* window);
    // On the windows' thread the engine's windows go: the engine is no longer bound to it.
    int CloseWindow();
    int GetState(TStateRecord* state) { return Pass(kEntryGetState, state); }
    int SetState(const TStateRecord* state) { return Pass(kEntrySetState, state); }
    int GetEventBuffer(const TEventList** list) { return Pass(kEntryGetEventBuffer, list); }
    int ResetEventBuffer() { return Call(kEntryResetEventBuffer, 0); }
    int SetSamplingRate(int rate) { return Call(kEntrySetSamplingRate, rate); }
    int SetHostVendorString(const char* text) { return Pass(kEntrySetHostVendor, text); }
    int SetHostProductString(const char* text) { return Pass(kEntrySetHostProduct, text); }
    int SetParameter(int value) { return Call(kEntrySetParameter, value); }
    int Idle() { return Call(kEntryIdle, 0); }
    int Suspend() { return Call(kEntrySuspend, 0); }
    int Resume() { return Call(kEntryResume, 0); }
    int GetLatency() { return Call(kEntryGetLatency, 0); }

private:
    int Call(TEngineEntryId id, intptr_t argument) const
    {
        const TEngineEntry entry = mEntries[size_t(id)];
        return mCreated && entry ? entry(argument) : -1;
    }
    int Pass(TEngineEntryId id, const void* record) const { return Call(id, reinterpret_cast<intptr_t>(record)); }
    void Bind();
    void ReleaseSlot();
    void HandOver();

    std::array<TEngineEntry, kEntryCount> mEntries{};
    TStr mFailure;
    void* mModule = nullptr;
    bool mCreated = false;
    int mSlot = -1;
    // None until the editor opens on a running engine; read on the thread that unloads.
    std::atomic<std::thread::id> mWindowThread{};
};

} // namespace qv::plugin
