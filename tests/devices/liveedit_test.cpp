// Edits while an ensemble plays through a driver that clocks the engine in
// 256-frame periods: the engine keeps computing every block.
#include "clockeddriver.h"

#include "base/messagerecorder.h"
#include "engine/sources.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

struct TLiveEdits : ::testing::Test {
    TLiveEdits()
    {
        InstallSourceRoutines(); // the faders send their positions when the lists are built
        SetAudioPortFactory(TClockedDriver::NewPort);
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        port = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
        driver = dynamic_cast<TClockedDriver*>(port->Driver());
    }
    ~TLiveEdits() override
    {
        ensemble.reset();
        SetAudioPortFactory(nullptr);
    }

    TSModul* Add(int category, int number) { return ensemble->GetTopModule()->InsertModule(category, number, 0, false); }
    static void Connect(TSModul* from, TSModul* to, int input)
    {
        ASSERT_EQ(OutPortAt(from, 0)->Connect(InPortAt(to, input)), 0);
    }
    TSModul* Fader(float position)
    {
        TSModul* fader = Add(kCategorySource, 1);
        fader->mpMem->mPosition = int32_t(position * float(fader->mpMem->mResolution));
        return fader;
    }

    TMessageRecorder messages;
    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TEnsemblePort* port = nullptr;
    TClockedDriver* driver = nullptr;
};

constexpr int kSaw = 88, kInvert = 7, kAdd = 0, kAudioOut = 114;

// A sawtooth through a chain of 93 inverters, a sum and the Audio Out, with
// three faders: 99 modules in the top instrument, 100 with it. Each edit
// wires the pitch fader into the sum's second input (an offset) or takes
// that wire away, and rebuilds.
TEST_F(TLiveEdits, AHundredEditsOnAHundredModulesDropNoBlock)
{
    ASSERT_NE(driver, nullptr);
    TSModul* saw = Add(kCategoryModule, kSaw);
    TSModul* pitch = Fader(0.5f);
    Connect(pitch, saw, 0);
    Connect(Fader(1.0f), saw, 1);
    TSModul* last = saw;
    for (int i = 0; i < 93; ++i) {
        TSModul* invert = Add(kCategoryModule, kInvert);
        Connect(last, invert, 0);
        last = invert;
    }
    TSModul* sum = Add(kCategoryModule, kAdd);
    TSModul* out = Add(kCategoryModule, kAudioOut);
    Connect(last, sum, 0);
    Connect(sum, out, 2);
    Connect(sum, out, 3);
    Connect(Fader(1.0f), out, 1);
    ensemble->RebuildLists();
    ASSERT_EQ(ensemble->GetTopModule()->mNumChildren, TSModul::kMaxChildren);
    ASSERT_GE(port->GetModuleCount(), 95);

    ensemble->OpenAudioPort();
    ASSERT_TRUE(port->IsProcessing());
    for (int edit = 0; edit < 100; ++edit) {
        if (edit % 2 == 0)
            Connect(pitch, sum, 1);
        else
            OutPortAt(pitch, 0)->Disconnect(InPortAt(sum, 1));
        ensemble->RebuildLists();
        // The next edit falls elsewhere in the period.
        std::this_thread::sleep_for(std::chrono::microseconds(edit * 3571 % 10000));
    }
    ensemble->GetAudioDriver()->ClosePort();
    EXPECT_GT(driver->computed, 4);
    EXPECT_EQ(driver->idled, 0) << "blocks not computed";
    EXPECT_EQ(driver->silent, 0);
}

// The voice change is queued while blocks run and installed at a block
// boundary; the lists that match follow before the rebuild returns.
TEST_F(TLiveEdits, VoicesChangeWhileTheAudioThreadRuns)
{
    TSModul* top = ensemble->GetTopModule();
    TSModul* saw = Add(kCategoryModule, kSaw);
    TSModul* voicesIntoOne = Add(kCategoryModule, 69);
    TSModul* out = Add(kCategoryModule, kAudioOut);
    Connect(saw, voicesIntoOne, 0);
    Connect(voicesIntoOne, out, 2);
    ensemble->RebuildLists(top);
    TMem* block = saw->mpMem;
    ensemble->OpenAudioPort();
    ASSERT_TRUE(port->IsProcessing());
    for (int voices : {4, 8, 2}) {
        top->mpInstr->SetVoices(voices, -1, -1);
        EXPECT_EQ(saw->mpMem, block);   // the engine keeps the block's address
        EXPECT_EQ(block->mNumVoices, voices);
        EXPECT_FALSE(port->Runner()->IsRebuildRequested());
    }
    ensemble->GetAudioDriver()->ClosePort();
    EXPECT_EQ(port->Runner()->GetModuleRecord(0), block);
    EXPECT_EQ(driver->idled, 0);
}

// Two mono saws summed run as one chain of links, and the links hold the
// saws' slots and inputs. A voice change replaces the saws' voice data and
// frees the old (under the address sanitizer a chain still holding it reads
// freed memory); the chain the rebuild installs must hold the new data, and
// back in mono the saws must sound from the first block on.
TEST_F(TLiveEdits, SawsInOneRunKeepSoundingThroughVoiceChanges)
{
    TSModul* top = ensemble->GetTopModule();
    TSModul* pitch = Fader(0.5f);
    TSModul* full = Fader(1.0f);
    TSModul* sum = Add(kCategoryModule, kAdd);
    for (int input = 0; input < 2; ++input) {
        TSModul* saw = Add(kCategoryModule, kSaw);
        Connect(pitch, saw, 0);
        Connect(full, saw, 1);
        Connect(saw, sum, input);
    }
    TSModul* out = Add(kCategoryModule, kAudioOut);
    Connect(sum, out, 2);
    Connect(sum, out, 3);
    Connect(full, out, 1);
    ensemble->RebuildLists(top);
    ensemble->OpenAudioPort();
    ASSERT_TRUE(port->IsProcessing());
    for (int voices : {4, 1, 8, 1}) {
        // Every block after the change returns computes the new voices.
        top->mpInstr->SetVoices(voices, -1, -1);
        const int computed = driver->computed, silent = driver->silent;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (voices == 1) {
            EXPECT_GT(driver->computed, computed);
            EXPECT_EQ(driver->silent, silent);
        }
    }
    ensemble->GetAudioDriver()->ClosePort();
    EXPECT_EQ(driver->idled, 0);
}

} // namespace
