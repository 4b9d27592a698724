/*
 * Joins the plain record a host calls through to the virtual methods of an effect. The constructor
 * fills the record with static entry points and the object's own address; each entry point finds
 * the object again from the record and runs the operation behind an exception barrier. Dispatcher
 * opcodes pass through up to three switches: general operations, then those that write a text,
 * then the editor's. Requests the other way go through one helper that hands the host the same
 * record. The close opcode deletes the effect and with it the record.
 */
#include "plugin/audioeffect.h"

namespace qv::plugin {
namespace {

// The constructor stores a TAudioEffect pointer, not one to the derived class, so this cast gets
// the same address back.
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

// Registering passes ownership to the effect, whose destructor deletes the editor, so an editor
// has to be made with new.
TEffectEditor::TEffectEditor(TAudioEffect* effect) : mEffect(effect) { effect->setEditor(this); }

// The host receives the address of the member, not a copy, so it is valid only as long as the
// editor lives.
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
    mRecord.ioRatio = 1.0f;
    mRecord.object = this;
    mRecord.version = 1;
}

TAudioEffect::~TAudioEffect() { delete mEditor; }

int32_t TAudioEffect::getChunk(void** data)
{
    *data = nullptr;
    return 0;
}

void TAudioEffect::setFlag(TEffectFlags flag, bool on)
{
    // Changes one bit and keeps the rest: from flags 5, clearing 4 leaves 1, while setting 2 gives
    // 7.
    mRecord.flags = on ? mRecord.flags | flag : mRecord.flags & ~flag;
}

void TAudioEffect::setEditor(TEffectEditor* editor)
{
    mEditor = editor;
    setFlag(kEffectHasEditor, editor != nullptr);
}

intptr_t TAudioEffect::Host(int32_t opcode, int32_t index, intptr_t value, void* ptr)
{
    // Without a callback each request answers 0, which the wrappers turn into false or a null
    // pointer.
    return mHost ? mHost(&mRecord, opcode, index, value, ptr, 0.0f) : 0;
}

const TTimeInfo* TAudioEffect::getTimeInfo(int32_t flags)
{
    // The answer is an address carried as an integer; 0 becomes null, so callers must check before
    // reading.
    return reinterpret_cast<const TTimeInfo*>(Host(kHostGetTime, 0, flags, nullptr));
}

void TAudioEffect::wantEvents(int32_t on) { Host(kHostWantMidi, 0, on, nullptr); }

void TAudioEffect::needIdle() { Host(kHostNeedIdle, 0, 0, nullptr); }

void TAudioEffect::updateDisplay() { Host(kHostUpdateDisplay, 0, 0, nullptr); }

bool TAudioEffect::ioChanged() { return Host(kHostIOChanged, 0, 0, nullptr) != 0; }

bool TAudioEffect::sendVstEventsToHost(const TEventList* events)
{
    return Host(kHostProcessEvents, 0, 0, const_cast<TEventList*>(events)) == 1;
}

bool TAudioEffect::getHostVendorString(char* text)
{
    // Emptied first, so the caller has a valid string even if the host writes nothing.
    text[0] = 0;
    return Host(kHostGetVendorString, 0, 0, text) != 0;
}

bool TAudioEffect::getHostProductString(char* text)
{
    text[0] = 0;
    return Host(kHostGetProductString, 0, 0, text) != 0;
}

bool TAudioEffect::sizeWindow(int32_t width, int32_t height)
{
    // The width travels in the index argument and the height in the value argument.
    return Host(kHostSizeWindow, width, height, nullptr) != 0;
}

intptr_t TAudioEffect::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float option)
{
    switch (opcode) {
    case kEffOpen: open(); return 0;
    case kEffSetSampleRate: setSampleRate(option); return 0;
    case kEffSetBlockSize: setBlockSize(int32_t(value)); return 0;
    case kEffMainsChanged: value ? resume() : suspend(); return 0;
    case kEffProcessEvents: return ptr ? processEvents(static_cast<const TEventList*>(ptr)) : 0;
    case kEffSetProgramName: setProgramName(static_cast<const char*>(ptr)); return 0;
    case kEffGetChunk: return ptr ? getChunk(static_cast<void**>(ptr)) : 0;
    case kEffSetChunk: return ptr && value > 0 ? setChunk(ptr, int32_t(value)) : 0;
    case kEffGetInputProperties:
        return ptr && getInputProperties(index, static_cast<TPinProperties*>(ptr)) ? 1 : 0;
    case kEffGetOutputProperties:
        return ptr && getOutputProperties(index, static_cast<TPinProperties*>(ptr)) ? 1 : 0;
    case kEffIdle: return fxIdle();
    // With 10 parameters, indexes 0 to 9 answer 1, and -1 or 10 answers 0.
    case kEffCanBeAutomated: return index >= 0 && index < mRecord.numParams ? 1 : 0;
    case kEffGetPlugCategory: return getPlugCategory();
    case kEffGetVendorVersion: return getVendorVersion();
    case kEffCanDo: return ptr ? canDo(static_cast<const char*>(ptr)) : kCanDoUnknown;
    case kEffGetVstVersion: return kInterfaceVersion;
    case kEffGetNumMidiInputChannels: return getNumMidiInputChannels();
    case kEffGetNumMidiOutputChannels: return getNumMidiOutputChannels();
    default: return DispatchTexts(opcode, index, ptr);
    }
}

intptr_t TAudioEffect::DispatchTexts(int32_t opcode, int32_t index, void* ptr)
{
    auto* text = static_cast<char*>(ptr);
    // The text operations write to the buffer unconditionally, so a null one must not reach them.
    // Editor opcodes such as close and idle need no pointer and still have to get through.
    if (!text)
        return DispatchEditor(opcode, ptr);
    switch (opcode) {
    case kEffGetParamName: getParameterName(index, text); return 0;
    case kEffGetParamLabel: getParameterLabel(index, text); return 0;
    case kEffGetParamDisplay: getParameterDisplay(index, text); return 0;
    case kEffGetProgramName: getProgramName(text); return 0;
    case kEffGetProgramNameIndexed: getProgramName(text); return text[0] ? 1 : 0;
    case kEffGetEffectName: return getEffectName(text) ? 1 : 0;
    case kEffGetVendorString: return getVendorString(text) ? 1 : 0;
    case kEffGetProductString: return getProductString(text) ? 1 : 0;
    default: return DispatchEditor(opcode, ptr);
    }
}

intptr_t TAudioEffect::DispatchEditor(int32_t opcode, void* ptr)
{
    if (!mEditor)
        return 0;
    switch (opcode) {
    case kEffEditGetRect: return ptr ? mEditor->getRect(static_cast<TEditorRect**>(ptr)) : 0;
    case kEffEditOpen: return mEditor->open(ptr);
    case kEffEditClose: mEditor->close(); return 1;
    case kEffEditIdle: mEditor->idle(); return 1;
    default: return 0;
    }
}

intptr_t TAudioEffect::Dispatcher(TEffectRecord* record, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float option)
{
    TAudioEffect* effect = EffectOf(record);
    // Handled before Dispatch because the object ends here. The delete follows even when close()
    // throws, and nothing may touch the effect or record afterwards.
    if (opcode == kEffClose) {
        Guarded([&] { return effect->close(), 0; }, 0);
        delete effect;
        return 1;
    }
    return Guarded([&] { return effect->Dispatch(opcode, index, value, ptr, option); }, intptr_t(0));
}

void TAudioEffect::ProcessAdding(TEffectRecord* record, float** inputs, float** outputs, int32_t frames)
{
    // The comma expression gives the void operation a value, which Guarded needs for its return
    // type.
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
