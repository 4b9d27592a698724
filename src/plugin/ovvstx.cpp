/*
 * Translates the host's calls on the effect into calls to the engine library, and brings the
 * engine's sound, outgoing events, state and latency back to the host. CreateEffect builds the
 * object, whose constructor loads the library; the engine itself is created later, in open. A
 * state set before the engine exists is kept here and handed over by open. Both process calls end
 * in ProcessBlock, which fills one record for the engine, while processEvents passes the MIDI on
 * separately.
 */
#include "plugin/ovvstx.h"

#include "plugin/ovvstxeditor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace qv::plugin {
namespace {

constexpr const char* kEffectName = "Quorvel";
constexpr const char* kVendor = "Orvant";
constexpr const char* kProduct = "Quorvel VST";

// Carries the constructor's verdict to CreateEffect, since a constructor has no result. Each
// construction clears it first, so it speaks only for the effect made last.
bool gEngineUnusable = false;

// Cut to the size the interface gives the text, the zero included.
bool CopyText(char* text, int size, const char* value)
{
    // A size of 8 leaves room for 7 characters and the zero; longer texts lose their end.
    const size_t length = std::min(std::strlen(value), size_t(size - 1));
    std::memcpy(text, value, length);
    text[length] = 0;
    return true;
}

bool IsOneOf(const char* text, std::initializer_list<const char*> texts)
{
    for (const char* t : texts)
        if (std::strcmp(text, t) == 0)
            return true;
    return false;
}

// Pins 0 and 1 of each direction: one stereo pair.
bool DescribePin(int32_t index, const char* direction, TPinProperties& properties)
{
    if (index != 0 && index != 1)
        return false;
    // Pins count from 0 but are labelled from 1: index 0 becomes "Quorvel In 1".
    std::snprintf(properties.label, sizeof properties.label, "Quorvel %s %d", direction, int(index + 1));
    properties.flags = kPinActive | kPinStereo;
    return true;
}

} // namespace

bool COvVstX::EngineUnusable() { return gEngineUnusable; }

COvVstX::COvVstX(THostCallback host) : TAudioEffect(host, 0, kParameters)
{
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(FourCharCode("Ov3x"));
    setVersion(kVersion);
    setFlag(kEffectCanMono, true);
    setFlag(kEffectCanReplacing, true);
    // Makes the host save and restore through getChunk and setChunk instead of storing single
    // parameter values.
    setFlag(kEffectProgramChunks, true);
    setFlag(kEffectIsSynth, true);
    gEngineUnusable = false;
    // A missing engine library leaves an effect that plays nothing and says why in its editor; only
    // a fifth instance, which has no slot, is refused.
    if (mEngine.Load() == TDllFunction::kNoFreeSlot)
        gEngineUnusable = true;
    // The non-throwing form answers null when memory is short, so this failure takes the same way
    // out as a missing slot.
    if (!new (std::nothrow) COvVstXEditor(this))
        gEngineUnusable = true;
    suspend();
}

COvVstX::~COvVstX() { mEngine.Unload(); }

// Creates the engine and gives it what had to wait for it. If creation fails, the kept state stays
// in mStateWithoutEngine. The state record points into that vector, so the vector is cleared only
// after SetState returns. Latency is asked last, so that it is read with the state already handed
// over.
void COvVstX::open()
{
    try {
        if (mEngine.CreateEngine() != 0)
            return;
        PassHostText(&TAudioEffect::getHostVendorString, &TDllFunction::SetHostVendorString);
        PassHostText(&TAudioEffect::getHostProductString, &TDllFunction::SetHostProductString);
        if (!mStateWithoutEngine.empty()) {
            const TStateRecord state{mStateWithoutEngine.data(), int32_t(mStateWithoutEngine.size())};
            mEngine.SetState(&state);
            mStateWithoutEngine.clear();
        }
        FollowEngineLatency();
    } catch (...) {
    }
}

// One body for both texts: `get` asks the host and `pass` hands the answer to the engine. The
// buffer starts unset, so its first character is read only when the host reports success; a
// refused or empty text becomes "unspecified".
void COvVstX::PassHostText(bool (TAudioEffect::*get)(char*), int (TDllFunction::*pass)(const char*))
{
    char text[kVendorTextSize];
    if (!(this->*get)(text) || !text[0])
        std::snprintf(text, sizeof text, "unspecified");
    (mEngine.*pass)(text);
}

void COvVstX::close()
{
    // Its windows may end only on their own thread: there the engine ends when it is handed over,
    // as the effect is deleted.
    if (mEngine.WindowsElsewhere())
        return;
    try {
        mEngine.DestroyEngine();
    } catch (...) {
    }
}

void COvVstX::suspend() { mEngine.Suspend(); }

void COvVstX::resume()
{
    wantEvents(1);
    mEngine.Resume();
    FollowEngineLatency();
}

void COvVstX::setSampleRate(float rate)
{
    // The engine takes whole Hz; a fraction is dropped.
    mEngine.SetSamplingRate(int(rate));
    FollowEngineLatency();
}

// Copies the engine's latency into the effect's record and tells the host only when it differs.
// With 0 recorded and 256 answered, the record is set to 256 before ioChanged, so a host reading
// it during that call finds the new value; a second call with 256 does nothing. Negative answers
// count as 0.
void COvVstX::FollowEngineLatency()
{
    const int latency = mEngine.GetLatency();
    const int32_t frames = latency > 0 ? latency : 0;
    if (frames == Record()->initialDelay)
        return;
    setInitialDelay(frames);
    ioChanged();
}

void COvVstX::process(float** inputs, float** outputs, int32_t frames) { ProcessBlock(inputs, outputs, frames, 1); }

void COvVstX::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    ProcessBlock(inputs, outputs, frames, 0);
}

// Runs one block for both process calls. A negative answer from ProcessAudio leads to zeros only
// when replacing; when accumulating, silence means adding nothing, so the outputs stay as they
// are.
void COvVstX::ProcessBlock(float** inputs, float** outputs, int32_t frames, int32_t accumulate)
{
    try {
        mProcess = {inputs, outputs, 2, 2, frames, accumulate, getTimeInfo(kTimeRequest)};
        // Without a running engine an instrument is silent; the host's buffers hold anything.
        if (mEngine.ProcessAudio(&mProcess) < 0 && !accumulate)
            for (int c = 0; c < 2; ++c)
                std::fill_n(outputs[c], std::max(frames, 0), 0.0f);
        // Must start as null, because the engine may leave the pointer alone when it has no
        // events.
        const TEventList* outgoing = nullptr;
        mEngine.GetEventBuffer(&outgoing);
        if (outgoing) {
            // Send before reset: once reset, the engine may reuse the list the host is still
            // reading.
            sendVstEventsToHost(outgoing);
            mEngine.ResetEventBuffer();
        }
    } catch (...) {
    }
}

// Packs the MIDI events into mMidi without gaps and passes them on, even when there are none. Null
// pointers and other event types are skipped and do not use up room: of five events with one null
// and one system-exclusive, three are passed. Events beyond kMidiBlockEvents are dropped. Only the
// frame offset and the four MIDI bytes are copied.
int32_t COvVstX::processEvents(const TEventList* events)
{
    int32_t count = 0;
    for (int32_t i = 0; i < events->count && count < kMidiBlockEvents; ++i) {
        const TEvent* event = events->At(i);
        if (!event || event->type != kEventMidi)
            continue;
        const auto* midi = reinterpret_cast<const TMidiEvent*>(event);
        TMidiEvent& record = mMidi.events[count++];
        record.frameOffset = midi->frameOffset;
        for (int b = 0; b < 4; ++b)
            record.midiData[b] = midi->midiData[b];
    }
    mMidi.count = count;
    try {
        mEngine.ProcessMidi(&mMidi);
    } catch (...) {
    }
    return 1;
}

void COvVstX::setParameter(int32_t index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    // Each value stands alone, so the store needs to be atomic but not ordered with other memory.
    mParameters[index].store(value, std::memory_order_relaxed);
    // The controller goes above the low byte and the value into it. Controller 7 at 0.5 gives 1792
    // + 63.5, cut to 1855. Values from 0 to 1 stay within 0 to 127 and never spill into the
    // controller number.
    mEngine.SetParameter(int(float((index + kFirstController) * 256) + value * 127.0f));
}

float COvVstX::getParameter(int32_t index)
{
    return index >= 0 && index < kParameters ? mParameters[index].load(std::memory_order_relaxed) : 0.0f;
}

void COvVstX::getParameterName(int32_t index, char* text)
{
    char name[16];
    std::snprintf(name, sizeof name, "CC %d ", int(index + kFirstController));
    CopyText(text, kParameterTextSize, name);
}

void COvVstX::getParameterDisplay(int32_t index, char* text)
{
    char value[16];
    // Cut, not rounded: 0.5 gives 63.5 and shows as 63.
    std::snprintf(value, sizeof value, "%d", int(getParameter(index) * 127.0f));
    CopyText(text, kParameterTextSize, value);
}

void COvVstX::getProgramName(char* text) { text[0] = 0; }

void COvVstX::setProgramName(const char*) { updateDisplay(); }

int32_t COvVstX::getChunk(void** data)
{
    // Without an engine the host gets back the state it set, so saving a project does not lose it.
    // The pointer leads into the vector and holds only until setChunk or open changes it.
    if (!mEngine.IsCreated()) {
        *data = mStateWithoutEngine.empty() ? nullptr : mStateWithoutEngine.data();
        return int32_t(mStateWithoutEngine.size());
    }
    try {
        TStateRecord state{nullptr, 0};
        mEngine.GetState(&state);
        *data = state.data;
        return state.byteCount;
    } catch (...) {
        return 0;
    }
}

int32_t COvVstX::setChunk(void* data, int32_t byteCount)
{
    // 1 tells the host the state was taken; 0 that the engine refused it.
    if (!mEngine.IsCreated()) {
        // Copied, because the bytes are needed in open, after this call has ended.
        mStateWithoutEngine.assign(static_cast<const char*>(data), size_t(byteCount));
        return 1;
    }
    try {
        const TStateRecord state{data, byteCount};
        const bool taken = mEngine.SetState(&state) == 0;
        // A new state can change the latency, so it is read again before the host goes on.
        FollowEngineLatency();
        return taken ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

bool COvVstX::getInputProperties(int32_t index, TPinProperties* properties)
{
    return DescribePin(index, "In", *properties);
}

bool COvVstX::getOutputProperties(int32_t index, TPinProperties* properties)
{
    return DescribePin(index, "Out", *properties);
}

int32_t COvVstX::fxIdle()
{
    // Comes before the editor test, so that engines handed over get their turn even when this
    // effect has no editor.
    TDllFunction::EndHandedOverEngines();
    if (!Editor())
        return 0;
    Editor()->idle();
    return 1;
}

bool COvVstX::getEffectName(char* text) { return CopyText(text, kEffectNameSize, kEffectName); }

bool COvVstX::getVendorString(char* text) { return CopyText(text, kVendorTextSize, kVendor); }

bool COvVstX::getProductString(char* text) { return CopyText(text, kVendorTextSize, kProduct); }

intptr_t COvVstX::canDo(const char* capability)
{
    // A capability not listed is answered with a plain no, not with kCanDoUnknown.
    return IsOneOf(capability, {kCanReceiveEvents, kCanReceiveMidiEvent, kCanSendEvents, kCanSendMidiEvent,
                                kCanReceiveTimeInfo})
        ? kCanDoYes
        : kCanDoNo;
}

TEffectRecord* CreateEffect(THostCallback host)
{
    // No effect exists yet, so the host is asked with null; a version of 0 means it offers no
    // usable interface.
    if (!host || host(nullptr, kHostVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    try {
        auto* effect = new COvVstX(host);
        if (COvVstX::EngineUnusable()) {
            // The destructor also unloads the engine library.
            delete effect;
            return nullptr;
        }
        return effect->Record();
    } catch (...) {
        return nullptr; // nothing thrown may reach the host
    }
}

} // namespace qv::plugin
