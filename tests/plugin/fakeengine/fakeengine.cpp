/*
 * Answers the plug-in's entry points with just enough behaviour for a test to observe. Each entry
 * point unpacks its single intptr_t argument, as a pointer or a plain number, keeps what matters
 * in the static gEngine and counts the call there; FakeEngine hands that record to the test.
 * Outgoing MIDI has its own path: a processed list is copied into gEcho, offered through gOutgoing
 * when the event buffer is asked for, and withdrawn by the reset.
 */
#include "plugin/fakeengine/fakeengine.h"

#include <cstring>

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

using namespace qv::plugin;
using qv::plugin::test::TFakeEngine;

namespace {

TFakeEngine gEngine;
TMidiEvent gEcho[TFakeEngine::kEchoEvents];
TEventBuffer<TFakeEngine::kEchoEvents> gOutgoing;
bool gOutgoingPending = false;

template <typename T> T* As(intptr_t argument) { return reinterpret_cast<T*>(argument); }

int32_t Count(TEngineEntryId id)
{
    ++gEngine.calls[id];
    return 0;
}

// Copies at most kVendorTextSize - 1 characters, so the last byte stays the zero that static
// storage gave it and ends even a cut text. strncpy pads with zeros, so a shorter text leaves
// nothing of a longer one before it.
void CopyText(char* to, intptr_t text) { std::strncpy(to, As<const char>(text), qv::plugin::kVendorTextSize - 1); }

} // namespace

QV_EXPORT TFakeEngine* FakeEngine() { return &gEngine; }

QV_EXPORT void FakeEngineResize(int32_t width, int32_t height, int32_t relative)
{
    // Needs an open editor: the window record is null before the first open and after a close.
    gEngine.window->resize(gEngine.window->frame, width, height, relative);
}

QV_EXPORT int32_t VstCreateQuorvel(intptr_t argument)
{
    Count(kEntryCreate);
    gEngine.channels = *As<TEngineChannels>(argument);
    return gEngine.refuseCreate ? 1 : 0;
}

QV_EXPORT int32_t VstDestroyQuorvel(intptr_t)
{
    gEngine.destroyedOn = std::this_thread::get_id();
    return Count(kEntryDestroy);
}

QV_EXPORT int32_t VstProcessAudio(intptr_t argument)
{
    const TProcessRecord& block = *As<TProcessRecord>(argument);
    gEngine.lastProcess = block;
    // Inputs need at least outputCount channels. An input of 1.0 over an output of 0.2 gives 0.7
    // when accumulating, else 0.5.
    for (int c = 0; c < block.outputCount; ++c)
        for (int i = 0; i < block.frames; ++i)
            block.outputs[c][i] = (block.accumulate ? block.outputs[c][i] : 0.0f) + 0.5f * block.inputs[c][i];
    return Count(kEntryProcessAudio);
}

QV_EXPORT int32_t VstProcessMidi(intptr_t argument)
{
    const TMidiBlock& block = *As<TMidiBlock>(argument);
    gEngine.midiCount = block.count;
    if (block.count > 0) {
        gEngine.firstMidi = block.events[0];
        gEngine.lastMidi = block.events[block.count - 1];
    }
    // Of 10 events the first 8 are echoed, while lastMidi is still the tenth.
    gOutgoing.count = block.count < TFakeEngine::kEchoEvents ? block.count : TFakeEngine::kEchoEvents;
    for (int i = 0; i < gOutgoing.count; ++i) {
        gEcho[i] = block.events[i];
        gEcho[i].type = kEventMidi;
        gEcho[i].byteSize = sizeof(TMidiEvent);
        // The list holds pointers, so the copies live in static gEcho and outlast the caller's
        // block.
        gOutgoing.events[i] = reinterpret_cast<TEvent*>(&gEcho[i]);
    }
    gOutgoingPending = gOutgoing.count > 0;
    return Count(kEntryProcessMidi);
}

QV_EXPORT int32_t VstGetEventBuffer(intptr_t argument)
{
    // With nothing pending the caller's list stays untouched; a pending one is offered again on
    // each call until the reset.
    if (gOutgoingPending)
        *As<const TEventList*>(argument) = gOutgoing.List();
    return Count(kEntryGetEventBuffer);
}

QV_EXPORT int32_t VstResetEventBuffer(intptr_t)
{
    gOutgoingPending = false;
    return Count(kEntryResetEventBuffer);
}

QV_EXPORT int32_t VstGetFileName(intptr_t argument)
{
    TStateRecord& state = *As<TStateRecord>(argument);
    // Hands out gEngine's own buffer, so a later set state changes what the caller sees.
    state.data = gEngine.state;
    state.byteCount = gEngine.stateBytes;
    return Count(kEntryGetState);
}

QV_EXPORT int32_t VstSetFileName(intptr_t argument)
{
    const TStateRecord& state = *As<TStateRecord>(argument);
    gEngine.stateBytes = state.byteCount < TFakeEngine::kStateBytes ? state.byteCount : TFakeEngine::kStateBytes;
    std::memcpy(gEngine.state, state.data, size_t(gEngine.stateBytes));
    return Count(kEntrySetState);
}

QV_EXPORT int32_t VstSetSamplingRate(intptr_t rate)
{
    gEngine.samplingRate = int(rate);
    return Count(kEntrySetSamplingRate);
}

QV_EXPORT int32_t VstSetHostVendorString(intptr_t text)
{
    CopyText(gEngine.vendor, text);
    return Count(kEntrySetHostVendor);
}

QV_EXPORT int32_t VstSetHostProductString(intptr_t text)
{
    CopyText(gEngine.product, text);
    return Count(kEntrySetHostProduct);
}

QV_EXPORT int32_t VstSetParameter(intptr_t value)
{
    gEngine.parameter = int(value);
    return Count(kEntrySetParameter);
}

QV_EXPORT int32_t VstOpenQuorvelWindow(intptr_t argument)
{
    // Keeps the caller's record by pointer, so it must stay alive until the close.
    gEngine.window = As<TWindowRecord>(argument);
    return Count(kEntryOpenWindow);
}

QV_EXPORT int32_t VstCloseQuorvelWindow(intptr_t)
{
    gEngine.window = nullptr;
    return Count(kEntryCloseWindow);
}

#ifndef QV_FAKE_ENGINE_WITHOUT_IDLE
QV_EXPORT int32_t VstIdle(intptr_t) { return Count(kEntryIdle); }
#endif

QV_EXPORT int32_t VstSuspend(intptr_t) { return Count(kEntrySuspend); }

QV_EXPORT int32_t VstResume(intptr_t) { return Count(kEntryResume); }

QV_EXPORT int32_t VstGetLatency(intptr_t)
{
    Count(kEntryGetLatency);
    return gEngine.latency;
}
