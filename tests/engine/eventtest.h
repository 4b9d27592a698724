// A small fixture for event tests: blocks owned by the test and a capture
// handler that logs every event it receives.
#pragma once

#include "model/modules/mem.h"
#include "model/modules/smodul.h"

#include <memory>
#include <vector>

namespace qv::test {

struct TReceived {
    TMem* target;
    int voice;
    float value;
    bool operator==(const TReceived&) const = default;
};

class TEventBench {
public:
    ~TEventBench()
    {
        for (auto& b : mBlocks)
            b->FreeAll();
    }

    // A block with voice data, owned by an active module.
    TMem* Block(int values, int eventOuts, int voices = 1, int inputs = 0)
    {
        auto& mod = mModules.emplace_back(std::make_unique<TSModul>(nullptr, nullptr));
        mod->mFlags &= ~ModFlag::Inactive;
        auto& b = mBlocks.emplace_back(std::make_unique<TMem>());
        b->Init(mod.get(), inputs, values, eventOuts, voices);
        b->AllocateVoiceData();
        return b.get();
    }
    // A target block whose handler logs what it receives.
    TMem* Capture(TMem* source, int out, int voices = 1)
    {
        TMem* target = Block(1, 0, voices);
        source->AddEventTarget(kInPlace, out, Log, target);
        return target;
    }

    static void Log(TMem* mem, int voice, float value) { sLog.push_back({mem, voice, value}); }
    static std::vector<TReceived> sLog;

private:
    std::vector<std::unique_ptr<TSModul>> mModules;
    std::vector<std::unique_ptr<TMem>> mBlocks;
};

} // namespace qv::test
