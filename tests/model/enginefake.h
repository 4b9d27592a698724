// A module tree with an engine side: the fake ensemble of modeltree.h plus
// an IEngineSide that hands out recording event handlers and records what the
// passes ask of the audio port.
#pragma once

#include "modeltree.h"

#include "model/modules/engineside.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace qv {

// Keeps a trace of both directions of engine traffic, so a test can compare it afterwards. Event
// handlers are plain functions without an object, so their calls land in one global list, which
// constructing a TEngineFake empties. Requests to the audio port become text entries in a single
// ordered log, while exchanges and deferred deletions pass through the base ensemble and are also
// listed here. Rebuild() drives the module tree, whose passes reach these overrides through
// GetEngineSide().
struct TEventCall {
    TMem* block;
    int voice;
    float value;
    bool poly;
};

// The static inside an inline function gives one list for the whole program. References to its
// elements do not survive a later handler call, since push_back may move them.
inline std::vector<TEventCall>& EventCalls()
{
    static std::vector<TEventCall> calls;
    return calls;
}

// The two handlers differ only in the poly flag, which shows afterwards which one GetEventFkt()
// handed out.
inline void MonoHandler(TMem* m, int v, float x) { EventCalls().push_back({m, v, x, false}); }
inline void PolyHandler(TMem* m, int v, float x) { EventCalls().push_back({m, v, x, true}); }

// A queued exchange; the fresh block (holding the old voice data once
// exchanged) is freed with the ensemble.
struct TFakeExchange final : IMemExchange {
    TFakeExchange(TSModul* m, TMem* f) : module(m), fresh(f) {}
    TSModul* Module() override { return module; }
    bool IsDone() override { return done; }
    TMem* Fresh() override { return fresh; }
    // Takes the module's block at the time of the call, not the one it had when queued, so mpMem
    // must be set by then.
    void Exchange() override { module->mpMem->ExchangeVoiceData(*fresh); }
    void MarkDone() override { done = true; }
    TSModul* module;
    TMem* fresh;
    bool done = false;
};

class TEngineFake : public TFakeEnsemble, public IEngineSide {
public:
    TEngineFake() { EventCalls().clear(); }

    IEngineSide* GetEngineSide() override { return this; }

    TEventFkt GetEventFkt(int voices, int id) override
    {
        // An id listed in noHandler gets none whatever the voice count. Otherwise exactly 1 voice
        // gives the mono handler and any other count, 0 included, the poly one.
        if (noHandler.count(id))
            return nullptr;
        return voices == 1 ? MonoHandler : PolyHandler;
    }
    TAudioFkt GetAudioFkt(TSModul*) override { return nullptr; }
    // Returns to 0 when raises and lowers are balanced.
    void RaiseRestoringValues() override { ++restoring; }
    void LowerRestoringValues() override { --restoring; }

    void InsertModule(TSModul* m) override { Log("insert", m); }
    void RemoveModule(TMem* block, bool forGood) override
    {
        // Only the block arrives, so the entry carries no module name and Logged() cannot find it;
        // search port and removedBlocks instead.
        port.push_back(forGood ? "remove-for-good" : "remove");
        removedBlocks.push_back(block);
    }
    void AddModule(TSModul* m) override { Log("add", m); }
    void RefreshModuleState(TSModul* m) override { Log("refresh", m); }
    void SetModuleFunctions(TSModul* m, TAudioFkt) override { Log("functions", m); }
    void EnableOutputChannel(int channel) override { enabledChannels.push_back(channel); }
    const float* SongPositionSignal() override { return &songPosition; }
    // The test fills records and usage itself. Both are indexed unchecked, so usage needs an entry
    // for each record asked about.
    int GetModuleCount() override { return int(records.size()); }
    const TMem* GetModuleRecord(int i) override { return records[size_t(i)]; }
    float GetModuleCpuUsage(int i) override { return usage[size_t(i)]; }
    int GetControlRate() override { return controlRate; }
    void SetControlRate(int hz) override { controlRate = hz; }
    float GetSongPosition() override { return songPosition; }
    bool IsTransportRunning() override { return false; }
    float GetCpuUsage() override { return 0.0f; }
    bool IsModuleCpuMeasuring() override { return false; }

    float GetSampleRate() override { return sampleRate; }
    void SetSampleRate(float hz) override { sampleRate = hz; }
    TOutPort* GetSoloOutput(int which) override { return which == 0 ? soloA : soloB; }
    int GetExchangeCount() override { return int(exchangeList.size()); }
    // The pointer goes into the vector: queueing another exchange may move the entries and leave
    // it dangling.
    IMemExchange* GetExchange(int i) override { return &exchangeList[size_t(i)]; }
    // Voice changes while audio runs queue an exchange the rebuild installs.
    bool QueueMemExchange(TMem* fresh, TSModul* module) override
    {
        TFakeEnsemble::QueueMemExchange(fresh, module);
        exchangeList.push_back({module, fresh});
        return true;
    }
    void DeleteMemLater(TMem* block, TCurveTable* curves) override
    {
        TFakeEnsemble::DeleteMemLater(block, curves);
        deleted.push_back({block, false});
    }
    int GetDeletedBlockCount() override { return int(deleted.size()); }
    // Counts its walks and their steps, as the ensemble's list costs them.
    void VisitDeletedBlocks(const std::function<bool(TMem* block)>& detached) override
    {
        // An empty list still counts as a walk. Released entries cost a step but are not offered
        // again: with three entries, one released, a walk adds 3 steps and makes 2 callbacks. The
        // callback must not add to the list while the loop runs.
        ++deletedListWalks;
        for (TDeleted& d : deleted) {
            ++deletedListSteps;
            if (!d.released && detached(d.block))
                d.released = true;
        }
    }
    void UnregisterSourceBlock(TEngineEdit*, TMem*) override {}
    void PublishChannelLists(TEngineEdit*) override {}
    void InstallLists() override { port.push_back("install"); }
    void RebindSoundData(const TEngineEdit*, TSModul* m) override { Log("sound", m); }
    void ResendValues(TEngineEdit*, TSModul*) override { ++resends; }

    // An instrument below the top with the given voice count.
    TSModul* Instrument(int voices)
    {
        TSModul* instr = Insert(top, types::kInstrument);
        instr->mpInstr->SetVoices(voices, 1, 1);
        return instr;
    }

    // The module takes part in the engine with fresh voice data, as the
    // rebuild's reactivation gives it.
    static void Activate(TSModul* m)
    {
        m->mFlags &= ~(ModFlag::Inactive | ModFlag::ActivityMark);
        if (m->mpMem)
            m->mpMem->AllocateVoiceData();
    }

    // A whole rebuild as the audio port runs it.
    void Rebuild()
    {
        // Keep the order: exchanges are applied before they are finished, and spreaders are
        // removed last.
        top->RunRebuildPasses(kInPlace);
        top->ApplyMemoryExchanges(kInPlace);
        top->FinishMemoryExchanges(kInPlace);
        top->RemoveUnusedSpreaders();
    }

    bool Logged(const std::string& what, const TSModul* m) const
    {
        // Matches a whole entry, such as "insert Osc" for a module named Osc. Modules sharing a
        // name cannot be told apart, and one renamed since the entry was made is not found.
        return std::find(port.begin(), port.end(), what + " " + m->mName.CStr()) != port.end();
    }

    std::set<int> noHandler;
    int restoring = 0;
    int resends = 0;
    int controlRate = 400;
    float sampleRate = 44100.0f;
    float songPosition = 0.0f;
    std::vector<std::string> port;
    std::vector<TMem*> removedBlocks;
    std::vector<int> enabledChannels;
    std::vector<const TMem*> records;
    std::vector<float> usage;
    std::vector<TFakeExchange> exchangeList;
    // Entries stay after release, so GetDeletedBlockCount() does not fall.
    struct TDeleted {
        TMem* block;
        bool released;
    };
    std::vector<TDeleted> deleted;
    int deletedListWalks = 0;
    int deletedListSteps = 0;

private:
    // Copies the name into the entry, which therefore stays readable after the module is gone.
    void Log(const char* what, const TSModul* m) { port.push_back(std::string(what) + " " + m->mName.CStr()); }
};

} // namespace qv
