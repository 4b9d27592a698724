#include "plugin/audioeffect.h"

namespace qv::plugin {
namespace {

TAudioEffect* EffectOf(TEffectRecord* record) { return static_cast<TAudioEffect*>(record->object); }

// Runs a call from the host; an exception ends it with `quiet`.
template <typename F, typename R> R Guarded(F&& call, R quiet)
{
    try {
        return call();
    } catch (...) {
        return quiet;
    }
}

} // namespace

TEffectEditor::TEffectEditor(TAudioEffect* effect) : mEffect(effect) { effect->setEditor(this); }

int32_t TEffectEditor::getRect(TEditorRect** rect)
{
    *rect = &mRect;
    return 1;
}

TAudioEffect::TAudioEffect(THostCallback host, int32_t programs, int32_t parameters) : mHost(host)
{
    mRecord.magic = kEffectMagic;
    mRecord.dispatcher = Dispatcher;
    mRecord.process = ProcessAdding;
    mRecord.processReplacing = ProcessReplacing;
    mRecord.setParameter = SetParameterCall;
    mRecord.getParameter = GetParameterCall;
    mRecord.numPrograms = programs;
    mRecord.numParams = parameters;
    mRecord.numInputs = 1;
    mRecord.numOutputs = 2;
    mRecord.object = this;
}

TAudioEffect::~TAudioEffect() { delete mEditor; }

int32_t TAudioEffect::getChunk(void** data)
{
    *data = nullptr;
    return 0;
}

void TAudioEffect::setFlag(TEffectFlags flag, bool on)
{
    mRecord.flags = on ? mRecord.flags | flag : mRecord.flags & ~flag;
}

void TAudioEffect::setEditor(TEffectEditor* editor)
{
    mEditor = editor;
    setFlag(kEffectHasEditor, editor != nullptr);
}

intptr_t TAudioEffect::Host(int32_t opcode, int32_t index, intptr_t value, void* ptr)
{
    return mHost ? mHost(&mRecord, opcode, index, value, ptr, 0.0f) : 0;
}

const TTimeInfo* TAudioEffect::getTimeInfo(int32_t flags)
{
    return reinterpret_cast<const TTimeInfo*>(Host(kHostGetTime, 0, flags, nullptr));
}

void TAudioEffect::wantEvents(int32_t on) { Host(kHostWantEvents, 0, on, nullptr); }

void TAudioEffect::needIdle() { Host(kHostNeedIdle, 0, 0, nullptr); }

void TAudioEffect::updateDisplay() { Host(kHostUpdateDisplay, 0, 0, nullptr); }

bool TAudioEffect::sendVstEventsToHost(const TEventList* events)
{
    return Host(kHostProcessEvents, 0, 0, const_cast<TEventList*>(events)) == 1;
}

bool TAudioEffect::getHostVendorString(char* text)
{
    text[0] = 0;
    return Host(kHostGetVendorString, 0, 0, text) == 1;
}

bool TAudioEffect::getHostProductString(char* text)
{
    text[0] = 0;
    return Host(kHostGetProductString, 0, 0, text) == 1;
}

void TAudioEffect::sizeHostWindow(void* parent, int32_t width, int32_t height)
{
    Host(kHostSizeWindow, width, height, parent);
}

intptr_t TAudioEffect::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float option)
{
    switch (opcode) {
    case kEffOpen: open(); return 0;
    case kEffClose: close(); return 0;
    case kEffSetSampleRate: setSampleRate(option); return 0;
    case kEffSuspend: suspend(); return 0;
    case kEffResume: resume(); return 0;
    case kEffProcessEvents: return processEvents(static_cast<const TEventList*>(ptr));
    case kEffGetParameterName: getParameterName(index, static_cast<char*>(ptr)); return 0;
    case kEffGetProgramName: getProgramName(static_cast<char*>(ptr)); return 0;
    case kEffSetProgramName: setProgramName(static_cast<const char*>(ptr)); return 0;
    case kEffGetChunk: return getChunk(static_cast<void**>(ptr));
    case kEffSetChunk: return setChunk(ptr, int32_t(value));
    case kEffGetOutputProperties: return getOutputProperties(index, static_cast<TPinProperties*>(ptr)) ? 1 : 0;
    case kEffIdle: return fxIdle();
    default: return DispatchEditor(opcode, ptr);
    }
}

intptr_t TAudioEffect::DispatchEditor(int32_t opcode, void* ptr)
{
    if (!mEditor)
        return 0;
    switch (opcode) {
    case kEffEditGetRect: return mEditor->getRect(static_cast<TEditorRect**>(ptr));
    case kEffEditOpen: return mEditor->open(ptr);
    case kEffEditClose: mEditor->close(); return 0;
    case kEffEditIdle: mEditor->idle(); return 0;
    default: return 0;
    }
}

intptr_t TAudioEffect::Dispatcher(TEffectRecord* record, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float option)
{
    TAudioEffect* effect = EffectOf(record);
    if (opcode == kEffDelete) {
        delete effect;
        return 0;
    }
    return Guarded([&] { return effect->Dispatch(opcode, index, value, ptr, option); }, intptr_t(0));
}

void TAudioEffect::ProcessAdding(TEffectRecord* record, float** inputs, float** outputs, int32_t frames)
{
    Guarded([&] { return EffectOf(record)->process(inputs, outputs, frames), 0; }, 0);
}

void TAudioEffect::ProcessReplacing(TEffectRecord* record, float** inputs, float** outputs, int32_t frames)
{
    Guarded([&] { return EffectOf(record)->processReplacing(inputs, outputs, frames), 0; }, 0);
}

void TAudioEffect::SetParameterCall(TEffectRecord* record, int32_t index, float value)
{
    Guarded([&] { return EffectOf(record)->setParameter(index, value), 0; }, 0);
}

float TAudioEffect::GetParameterCall(TEffectRecord* record, int32_t index)
{
    return Guarded([&] { return EffectOf(record)->getParameter(index); }, 0.0f);
}

} // namespace qv::plugin
