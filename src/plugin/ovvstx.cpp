#include "plugin/ovvstx.h"

#include "plugin/ovvstxeditor.h"

#include <cstdio>
#include <new>

namespace qv::plugin {
namespace {

bool gEngineUnusable = false;

} // namespace

bool COvVstX::EngineUnusable() { return gEngineUnusable; }

COvVstX::COvVstX(THostCallback host) : TAudioEffect(host, 0, kParameters)
{
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(FourCharCode("Ov3x"));
    setFlag(kEffectCanMono, true);
    setFlag(kEffectCanReplacing, true);
    setFlag(kEffectProgramChunks, true);
    gEngineUnusable = false;
    if (!mEngine.Load())
        gEngineUnusable = true;
    if (!new (std::nothrow) COvVstXEditor(this))
        gEngineUnusable = true;
    suspend();
}

COvVstX::~COvVstX() { mEngine.Unload(); }

void COvVstX::open()
{
    try {
        if (mEngine.CreateEngine() != 0)
            return;
        PassHostText(&TAudioEffect::getHostVendorString, &TDllFunction::SetHostVendorString);
        PassHostText(&TAudioEffect::getHostProductString, &TDllFunction::SetHostProductString);
    } catch (...) {
    }
}

void COvVstX::PassHostText(bool (TAudioEffect::*get)(char*), int (TDllFunction::*pass)(const char*))
{
    char text[kTextSize];
    if (!(this->*get)(text) || !text[0])
        std::snprintf(text, sizeof text, "unspecified");
    (mEngine.*pass)(text);
}

void COvVstX::close()
{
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
}

void COvVstX::setSampleRate(float rate) { mEngine.SetSamplingRate(int(rate)); }

void COvVstX::process(float** inputs, float** outputs, int32_t frames) { ProcessBlock(inputs, outputs, frames, 1); }

void COvVstX::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    ProcessBlock(inputs, outputs, frames, 0);
}

void COvVstX::ProcessBlock(float** inputs, float** outputs, int32_t frames, int32_t accumulate)
{
    try {
        mProcess = {inputs, outputs, 2, 2, frames, accumulate, getTimeInfo(kTimeRequest)};
        mEngine.ProcessAudio(&mProcess);
        const TEventList* outgoing = nullptr;
        mEngine.GetEventBuffer(&outgoing);
        if (outgoing) {
            sendVstEventsToHost(outgoing);
            mEngine.ResetEventBuffer();
        }
    } catch (...) {
    }
}

int32_t COvVstX::processEvents(const TEventList* events)
{
    int32_t count = 0;
    const int32_t listed = events ? events->count : 0;
    for (int32_t i = 0; i < listed && count < kMidiBlockEvents; ++i) {
        const TEvent* event = events->events[i];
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
    mEngine.SetParameter(int(float((index + kFirstController) * 256) + value * 127.0f));
}

void COvVstX::getParameterName(int32_t index, char* text)
{
    std::snprintf(text, kTextSize, "CC %d ", int(index + kFirstController));
}

void COvVstX::getProgramName(char* text) { text[0] = 0; }

void COvVstX::setProgramName(const char*) { updateDisplay(); }

int32_t COvVstX::getChunk(void** data)
{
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
    try {
        const TStateRecord state{data, byteCount};
        mEngine.SetState(&state);
    } catch (...) {
    }
    return 0;
}

bool COvVstX::getOutputProperties(int32_t index, TPinProperties* properties)
{
    if (index != 0 && index != 1)
        return false;
    properties->flags = kPinActive;
    return true;
}

int32_t COvVstX::fxIdle()
{
    if (!Editor())
        return 0;
    Editor()->idle();
    return 1;
}

TEffectRecord* CreateEffect(THostCallback host)
{
    if (!host || host(nullptr, kHostVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    try {
        auto* effect = new COvVstX(host);
        if (COvVstX::EngineUnusable()) {
            delete effect;
            return nullptr;
        }
        return effect->Record();
    } catch (...) {
        return nullptr; // nothing thrown may reach the host
    }
}

} // namespace qv::plugin
