#pragma once
// The effect side of the host interface (hostabi.h): TAudioEffect owns the descriptor record the
// host holds, turns the host's dispatcher opcodes and direct calls into virtual operations that an
// effect overrides, and offers the effect's requests to the host. TEffectEditor is the editor an
// effect may register; the dispatcher forwards the editor opcodes to it. An opcode no operation
// stands for answers 0, as the interface asks.
//
// No exception crosses into the host: each call from the host ends quietly when one escapes.
// Names of the operations follow the host interface's own terms.
#include <cstdint>

#include "plugin/hostabi.h"

namespace qv::plugin {

class TAudioEffect;

class TEffectEditor {
public:
    explicit TEffectEditor(TAudioEffect* effect);
    virtual ~TEffectEditor() = default;
    TEffectEditor(const TEffectEditor&) = delete;
    TEffectEditor& operator=(const TEffectEditor&) = delete;

    // Stores the address of the editor's rectangle; answers 1.
    virtual int32_t getRect(TEditorRect** rect);
    // Answers 1 when the editor opened in the host's parent window.
    virtual int32_t open(void* parent) = 0;
    virtual void close() = 0;
    virtual void idle() = 0;

protected:
    TAudioEffect* mEffect;
    TEditorRect mRect{};
};

class TAudioEffect {
public:
    TAudioEffect(THostCallback host, int32_t programs, int32_t parameters);
    virtual ~TAudioEffect();
    TAudioEffect(const TAudioEffect&) = delete;
    TAudioEffect& operator=(const TAudioEffect&) = delete;

    TEffectRecord* Record() { return &mRecord; }
    TEffectEditor* Editor() const { return mEditor; }

    // ---- what the host asks; the defaults do nothing ----
    virtual void open() {}
    // The host closes the effect just before deleting it.
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float) {}
    virtual void setBlockSize(int32_t) {}
    // Audio thread.
    virtual void process(float**, float**, int32_t) {}
    virtual void processReplacing(float**, float**, int32_t) {}
    virtual int32_t processEvents(const TEventList*) { return 0; }
    virtual void setParameter(int32_t, float) {}
    virtual float getParameter(int32_t) { return 0.0f; }
    // Texts: the sizes of hostabi.h.
    virtual void getParameterName(int32_t, char* text) { text[0] = 0; }
    virtual void getParameterLabel(int32_t, char* text) { text[0] = 0; }
    virtual void getParameterDisplay(int32_t, char* text) { text[0] = 0; }
    virtual void getProgramName(char* text) { text[0] = 0; }
    virtual void setProgramName(const char*) {}
    virtual int32_t getChunk(void** data);
    virtual int32_t setChunk(void*, int32_t) { return 0; }
    virtual bool getInputProperties(int32_t, TPinProperties*) { return false; }
    virtual bool getOutputProperties(int32_t, TPinProperties*) { return false; }
    virtual int32_t fxIdle() { return 0; }
    virtual bool getEffectName(char*) { return false; }
    virtual bool getVendorString(char*) { return false; }
    virtual bool getProductString(char*) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual TPlugCategory getPlugCategory() { return kPlugCategoryUnknown; }
    // kCanDoYes, kCanDoNo or kCanDoUnknown for a capability text.
    virtual intptr_t canDo(const char*) { return kCanDoUnknown; }
    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }

    // ---- settings, made by the effect's constructor ----
    void setNumInputs(int32_t count) { mRecord.numInputs = count; }
    void setNumOutputs(int32_t count) { mRecord.numOutputs = count; }
    void setUniqueID(int32_t id) { mRecord.uniqueId = id; }
    void setVersion(int32_t version) { mRecord.version = version; }
    void setFlag(TEffectFlags flag, bool on);
    // Frames the output lags its input and events.
    void setInitialDelay(int32_t frames) { mRecord.initialDelay = frames; }
    // The effect owns the editor from now on.
    void setEditor(TEffectEditor* editor);

    // ---- requests to the host ----
    const TTimeInfo* getTimeInfo(int32_t flags);
    void wantEvents(int32_t on);
    void needIdle();
    void updateDisplay();
    // Tells the host that the pins or the initial delay changed; true when it took the change.
    bool ioChanged();
    bool sendVstEventsToHost(const TEventList* events);
    bool getHostVendorString(char* text);
    bool getHostProductString(char* text);
    bool sizeWindow(int32_t width, int32_t height);

private:
    intptr_t Host(int32_t opcode, int32_t index, intptr_t value, void* ptr);
    intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float option);
    intptr_t DispatchTexts(int32_t opcode, int32_t index, void* ptr);
    intptr_t DispatchEditor(int32_t opcode, void* ptr);
    static intptr_t Dispatcher(TEffectRecord* record, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float option);
    static void ProcessAdding(TEffectRecord* record, float** inputs, float** outputs, int32_t frames);
    static void ProcessReplacing(TEffectRecord* record, float** inputs, float** outputs, int32_t frames);
    static void SetParameterCall(TEffectRecord* record, int32_t index, float value);
    static float GetParameterCall(TEffectRecord* record, int32_t index);

    THostCallback mHost;
    TEffectRecord mRecord{};
    TEffectEditor* mEditor = nullptr;
};

} // namespace qv::plugin
