#pragma once
// One plug-in instance's engine library. Each instance takes one of kEngineSlots process-wide
// slots and loads the engine file numbered after it, from the folder the settings value "DllDir"
// names, else from the folder of the plug-in's own file (asking the user to locate it when it is in
// neither); a fifth instance finds no slot.
// Every entry point is bound by name and called only through a wrapper that answers -1 without
// calling when the engine is not created or the entry point is missing, so a partial or refusing
// engine library never crashes the host.
//
// Load, Unload, CreateEngine and DestroyEngine run on the host's user-interface thread; the
// forwarding wrappers on the thread of the host call they serve (ProcessAudio, ProcessMidi,
// GetEventBuffer and ResetEventBuffer on its audio thread, where they neither allocate nor lock).
#include <array>
#include <cstdint>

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
    // Destroys a running engine, unloads the library and releases the slot.
    void Unload();
    bool IsCreated() const { return mCreated; }
    // The slot taken, -1 for none.
    int Slot() const { return mSlot; }

    // -1 when already created or the entry is missing, else the engine's answer (0: created).
    int CreateEngine();
    // -1 when not created or the entry is missing, else the engine's answer; not created after.
    int DestroyEngine(intptr_t argument = 0);

    int ProcessMidi(const TMidiBlock* block) { return Pass(kEntryProcessMidi, block); }
    int ProcessAudio(const TProcessRecord* record) { return Pass(kEntryProcessAudio, record); }
    int OpenWindow(TWindowRecord* window) { return Pass(kEntryOpenWindow, window); }
    int CloseWindow() { return Call(kEntryCloseWindow, 0); }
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

    std::array<TEngineEntry, kEntryCount> mEntries{};
    TStr mFailure;
    void* mModule = nullptr;
    bool mCreated = false;
    int mSlot = -1;
};

} // namespace qv::plugin
