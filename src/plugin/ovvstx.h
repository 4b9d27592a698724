#pragma once
// The plug-in: an instrument with two inputs and two outputs that does no signal processing of its
// own. Every audio block, MIDI event, parameter change, state request and editor action is
// forwarded to the instance's engine library (TDllFunction), which the instance loads when it is
// made; the engine itself is created when the host opens the effect (or the editor opens first)
// and destroyed when it closes it. The 64 parameters stand for MIDI controllers 64 to 127; there
// are no programs; the state is one opaque chunk that the engine owns. A state the host sets while
// no engine runs (its library missing, or refusing to start) is kept as it came and handed back
// unchanged, so a host saving its session then loses nothing; an engine that starts later takes it
// as its state. A forwarding call that fails does nothing. The engine's latency becomes the
// record's initial delay, and the host is told when it changes.
//
// Threads: the host's audio thread calls process, processReplacing and processEvents, its
// user-interface threads everything else (the editor's calls may come on a thread of their own),
// and setParameter any of them, several at once (the engine queues it for its audio thread without
// a lock); no lock, no thread of its own. An effect deleted on another thread than its open editor's leaves
// its engine to end on the editor's thread (TDllFunction). The process record and the MIDI block are
// the instance's and are filled just before the engine call that reads them.
#include "plugin/audioeffect.h"
#include "plugin/dllfunction.h"
#include "plugin/engineabi.h"

#include <atomic>
#include <string>

namespace qv::plugin {

class COvVstX : public TAudioEffect {
public:
    static constexpr int32_t kParameters = 64;
    static constexpr int32_t kFirstController = 64;
    static constexpr int32_t kVersion = 3000;
    // What a block asks of the host's time: musical position, tempo, bar start, cycle, time
    // signature, and whether the transport plays.
    static constexpr int32_t kTimeRequest = kTimeMusicalPositionValid | kTimeTempoValid | kTimeBarStartValid
        | kTimeCyclePositionsValid | kTimeSignatureValid | kTimeTransportPlaying;

    explicit COvVstX(THostCallback host);
    ~COvVstX() override;

    // Set when the last effect made found no free engine slot or could not make its editor.
    static bool EngineUnusable();
    TDllFunction& Engine() { return mEngine; }

    void open() override;
    void close() override;
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    // Audio thread.
    void process(float** inputs, float** outputs, int32_t frames) override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    // Audio thread: at most kMidiBlockEvents MIDI events of one call reach the engine.
    int32_t processEvents(const TEventList* events) override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void getParameterName(int32_t index, char* text) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getProgramName(char* text) override;
    void setProgramName(const char* text) override;
    int32_t getChunk(void** data) override;
    int32_t setChunk(void* data, int32_t byteCount) override;
    bool getInputProperties(int32_t index, TPinProperties* properties) override;
    bool getOutputProperties(int32_t index, TPinProperties* properties) override;
    int32_t fxIdle() override;
    bool getEffectName(char* text) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override { return kVersion; }
    TPlugCategory getPlugCategory() override { return kPlugCategorySynth; }
    intptr_t canDo(const char* capability) override;
    int32_t getNumMidiInputChannels() override { return 16; }
    int32_t getNumMidiOutputChannels() override { return 16; }

    // UI thread: takes the engine's latency as the initial delay; tells the host when it changed.
    void FollowEngineLatency();

private:
    void ProcessBlock(float** inputs, float** outputs, int32_t frames, int32_t accumulate);
    void PassHostText(bool (TAudioEffect::*get)(char*), int (TDllFunction::*pass)(const char*));

    TProcessRecord mProcess{};
    TMidiBlock mMidi{};
    TDllFunction mEngine;
    std::atomic<float> mParameters[kParameters];
    // The host's state while no engine runs.
    std::string mStateWithoutEngine;
};

// The host's entry: the new effect's descriptor record, or null when the host answers no version,
// or the effect finds no free engine slot or cannot make its editor.
TEffectRecord* CreateEffect(THostCallback host);

} // namespace qv::plugin
