// A real ensemble played on the clocked driver at a sound card's rate, for
// the tests that run its blocks on the driver's thread beside the work of
// the UI thread and of threads of their own. The port closes at TearDown,
// while the test's own fixture still stands, so that no block and no write
// hook runs once its members or the tree go; what the set-up installed goes
// back afterwards.
#pragma once

#include "clockeddriver.h"

#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "engine/sources.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/scheduler.h"
#include "model/ensemblefixture.h"
#include "model/modules/instr.h"
#include "model/modules/smodul.h"
#include "sampling/selection.h"
#include "sound/hdstreaming.h"
#include "sound/modulesounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace qv::test {

// Public, as a fixture's are: the tables of cases reach into the test.
class TClockedEnsembleTest : public ::testing::Test {
public:
    // Periods of a few milliseconds, as a sound card's, rather than the
    // driver's long default ones.
    static constexpr int kPortRate = 44100;

    // The modules the ensemble may hold: the engine's own, or those with
    // samples too (Tapedecks and sample players), with their sound layer.
    enum class TModules { kEngine, kWithSamples };
    enum class TPace { kPortPace, kBackToBack };
    using TWriteHook = std::function<void(const TChannelBuffer& port)>;

    explicit TClockedEnsembleTest(TModules modules = TModules::kEngine) : mModules(modules)
    {
        InstallSourceRoutines();
        if (modules == TModules::kWithSamples) {
            sampling::InstallSampleModules();
            InstallSoundLayer();
        }
        SetAudioPortFactory(TClockedDriver::NewPortAt<kPortRate>);
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
    }
    // A fixture whose threads may hold a block stops them first.
    void TearDown() override
    {
        if (driver)
            ensemble->GetAudioDriver()->ClosePort();
    }
    ~TClockedEnsembleTest() override
    {
        ensemble.reset();
        SetAudioPortFactory(nullptr);
        SetInstrEngine(nullptr);
        // Only once the ensemble is gone: a test may serve the streams on its scheduler.
        if (mModules == TModules::kWithSamples)
            InstallHDStreaming(nullptr);
    }

    TSModul* Top() { return ensemble->GetTopModule(); }
    static TInstr& InstrOf(TSModul* module) { return *module->mpInstr->EngineInstr(); }
    TInstr& TopInstr() { return InstrOf(Top()); }

    // Opens the port, its blocks run at `pace` and each written one handed to
    // `onWrite` on the clock's thread. Both are set before the port opens,
    // since an open port runs blocks at once.
    void Play(TPace pace, TWriteHook onWrite = {})
    {
        auto* port = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
        driver = port ? dynamic_cast<TClockedDriver*>(port->Driver()) : nullptr;
        ASSERT_NE(driver, nullptr);
        driver->backToBack = pace == TPace::kBackToBack;
        driver->onWrite = std::move(onWrite);
        ensemble->OpenAudioPort();
        ASSERT_TRUE(ensemble->GetAudioDriver()->IsProcessing());
    }

    // Returns once the clock ran `blocks` more periods, computed or not. It
    // sleeps meanwhile, so a busy machine slows the test no more than the
    // clock does.
    void AwaitBlocks(int blocks)
    {
        const int until = driver->periods.load() + blocks;
        while (driver->periods.load() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    TMessageRecorder messages;
    TScratchFolder folder;
    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TClockedDriver* driver = nullptr;   // once the test plays

private:
    const TModules mModules;
};

} // namespace qv::test
