// Instruments without an ensemble or an engine: a recording stand-in for the
// ensemble side an instrument calls, engine services whose MIDI source
// routines log every call, and a module tree whose instrument modules get
// real TInstr objects.
#pragma once

#include "model/modules/instr.h"
#include "model/modules/snapshots.h"
#include "model/modules/mem.h"
#include "model/modules/table.h"
#include "modeltree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class TRecordingInstrEnsemble : public IInstrEnsemble {
public:
    void AddChannelInstrument(TInstr* instr, int channel) override { channels[channel].push_back(instr); }
    void RemoveChannelInstrument(TInstr* instr, int channel) override { std::erase(channels[channel], instr); }
    bool IsAudioStopped() override { return audioStopped; }
    void RebuildLists(TSModul*) override { ++rebuilds; }
    void AddStartSource(TMem* block) override { startSources.push_back(block); }
    void RemoveStartSource(TMem* block) override { std::erase(startSources, block); }
    void SendProgramChange(int port, int channel, int program) override
    {
        programChanges.push_back({port, channel, program});
    }
    void StoreSnapshotTempo(int slot) override { storedTempos.push_back(slot); }
    void RecallSnapshotTempo(int slot) override { recalledTempos.push_back(slot); }
    uint32_t BaseColour(int which) override { return baseColours[which]; }
    void InstrumentGone(TInstr* instr) override { gone.push_back(instr); }
    void RefreshControlBox() override { ++controlBoxRefreshes; }
    void SetCompareCheck(bool on) override { compareChecks.push_back(on); }
    // With holdNotices the notices wait for the test to show them, as the UI
    // thread's next tick would.
    bool ShowOnUi(TInstr* instr, const TInstrNotice& notice) override
    {
        if (!holdNotices)
            return IInstrEnsemble::ShowOnUi(instr, notice);
        notices.push_back({instr, notice});
        return true;
    }

    bool audioStopped = true;
    bool holdNotices = false;
    std::vector<std::pair<TInstr*, TInstrNotice>> notices;
    int rebuilds = 0;
    int controlBoxRefreshes = 0;
    std::vector<TInstr*> channels[16];
    std::vector<TMem*> startSources;
    std::vector<std::vector<int>> programChanges;
    std::vector<int> storedTempos;
    std::vector<int> recalledTempos;
    std::vector<TInstr*> gone;
    std::vector<bool> compareChecks;
    uint32_t baseColours[4] = {0, 0, 0, 0};
};

// One call of a MIDI source routine.
struct TRoutineCall {
    int source;
    TMem* block;
    int number;
    int value;
    int voice;
    int rank;
    bool operator==(const TRoutineCall&) const = default;
};

inline std::vector<TRoutineCall> gRoutineCalls;

template <int Source> void LoggingRoutine(TMem* block, int number, int value, int voice, int rank)
{
    gRoutineCalls.push_back({Source, block, number, value, voice, rank});
}

// Routines that log, and control positions that land in the block as they are.
class TLoggingInstrEngine : public IInstrEngine {
public:
    TMidiSourceFkt SourceRoutine(int n) override
    {
        switch (n) {
        case types::kSTGate.number: return LoggingRoutine<types::kSTGate.number>;
        case types::kOnVelocity.number: return LoggingRoutine<types::kOnVelocity.number>;
        case types::kOffVelocity.number: return LoggingRoutine<types::kOffVelocity.number>;
        case types::kGate.number: return LoggingRoutine<types::kGate.number>;
        case types::kNotePitch.number: return LoggingRoutine<types::kNotePitch.number>;
        case types::kSelGate.number: return LoggingRoutine<types::kSelGate.number>;
        case types::kPolyAftertouch.number: return LoggingRoutine<types::kPolyAftertouch.number>;
        case types::kController.number:
        case types::kSelPolyAftertouch.number: return LoggingRoutine<types::kController.number>;
        case SourceNo::SwitchStyle: return LoggingRoutine<SourceNo::SwitchStyle>;
        case types::kSpread.number: return LoggingRoutine<types::kSpread.number>;
        default: return nullptr;
        }
    }
    void SendCurrentValue(TSModul* module) override { sentCurrent.push_back(module); }
    void ResendValue(TSModul* module) override { resent.push_back(module); }
    void ApplyTableOnOwner(TSModul* module) override { ApplyTable(module); }
    void SetControlPositionFromMidi(TMem* block, int position) override
    {
        block->mPosition = position;
        restoring.push_back(IsRestoringValues());
        touched.push_back(block->mpMod);
    }
    void SetControlPositionYFromMidi(TMem* block, int value) override { TMemXY::FromMem(block)->mPositionY = value; }
    void OutputValue(TSModul* module, int output, float value) override
    {
        outputs.push_back({module, output, value});
        touched.push_back(module);
    }
    void RefreshSnapShotView(TSModul*) override {}
    void SendMidiOut(TSModul* module, int value) override { midiOut.push_back({module, value}); }

    struct TOutput {
        TSModul* module;
        int output;
        float value;
    };
    std::vector<TSModul*> sentCurrent;
    std::vector<const TSModul*> resent;
    std::vector<bool> restoring; // whether values were being restored, per position set
    std::vector<TOutput> outputs;
    std::vector<const TSModul*> touched; // modules given a position or an output value, in order
    std::vector<std::pair<TSModul*, int>> midiOut;
};

// A module tree whose instrument modules own real instruments. The
// instruments outlive the tree (it forgets them as its modules go) and the
// ensemble stand-in outlives both.
class TInstrTree : public TFakeEnsemble {
public:
    TInstrTree(IInstrEnsemble& host, std::vector<std::unique_ptr<TInstr>>& owned) : mHost(host), mOwned(owned)
    {
        top->mpInstr = NewInstr(top);
    }
    IModuleInstr* NewInstr(TSModul* module) override
    {
        mOwned.push_back(std::make_unique<TInstr>(module, &mHost));
        return mOwned.back().get();
    }
    TInstr* TopInstr() { return top->mpInstr->EngineInstr(); }

private:
    IInstrEnsemble& mHost;
    std::vector<std::unique_ptr<TInstr>>& mOwned;
};

// Installs the logging engine for the test and clears the call log.
class InstrTest : public ::testing::Test {
protected:
    InstrTest() { SetInstrEngine(&engine); gRoutineCalls.clear(); }
    ~InstrTest() override { SetInstrEngine(nullptr); }

    // A bare instrument with the given voice count (no module tree).
    TInstr& Bare(int voices)
    {
        owned.push_back(std::make_unique<TInstr>(nullptr, &host));
        owned.back()->SetVoices(voices, -1, -1);
        return *owned.back();
    }
    // The voice playing (or last released from) the note, -1 when none.
    static int VoiceOf(const TInstr& instr, int note)
    {
        for (int v = 0; v < TInstr::kMaxVoices; ++v)
            if (instr.GetVoiceNote(v) == note)
                return v;
        return -1;
    }

    TLoggingInstrEngine engine;
    TRecordingInstrEnsemble host;
    std::vector<std::unique_ptr<TInstr>> owned;
};

} // namespace qv
