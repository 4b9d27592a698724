// A whole ensemble on the driver without audio: the model's port calls reach
// the driver, the driver's questions reach the ensemble, and blocks computed
// one by one through the driver's block routine play the ensemble's modules.
#include "devices/ensembleport.h"

#include "base/filename.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "devices/noaudio.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/files/ensfile.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "synth.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct TEnsemblePortTest : ::testing::Test {
    TEnsemblePortTest()
    {
        SetAudioPortFactory(NewEnsemblePort);
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        port = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
    }
    ~TEnsemblePortTest() override
    {
        ensemble.reset();
        SetAudioPortFactory(nullptr);
    }

    // A sawtooth wired into both channels of the Audio Out, rebuilt into
    // the engine by the model's passes.
    void BuildSawtooth()
    {
        TSModul* top = ensemble->GetTopModule();
        saw = test::InsertInto(top, types::kSawtooth);
        out = test::InsertInto(top, types::kAudioOut);
        ASSERT_EQ(OutPortAt(saw, 0)->Connect(InPortAt(out, 2)), 0);
        ASSERT_EQ(OutPortAt(saw, 0)->Connect(InPortAt(out, 3)), 0);
        ensemble->RebuildLists(top);
        ASSERT_TRUE(saw->mpMem && saw->mpMem->mpValues);
        static const float amplitude = 0.5f;
        saw->mpMem->mppInputs[0] = &amplitude;
        saw->mpMem->Value(0, 0) = 2.0f * 441.0f / 44100.0f;   // phase increment
        out->mpMem->mpValues[0] = 1.0f;                        // level
    }

    TSModul* saw = nullptr;
    TSModul* out = nullptr;
    TMessageRecorder messages;
    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TEnsemblePort* port = nullptr;
};

TEST_F(TEnsemblePortTest, TheSettingsLeadToTheDriverWithoutAudio)
{
    ASSERT_NE(port, nullptr);
    EXPECT_NE(dynamic_cast<TNoAudio*>(port->Driver()), nullptr);
    EXPECT_EQ(GetCurrentAudioInOut(), port->Driver());
    EXPECT_EQ(ensemble->PortSampleRate().Get(), 44100.0f);
    EXPECT_TRUE(messages.shown.empty()) << "a missing device is no box";
}

TEST_F(TEnsemblePortTest, BlocksPlayTheEnsembleSawtooth)
{
    BuildSawtooth();
    EXPECT_EQ(ensemble->GetAudioOutModule(), out);
    auto* runner = port->Runner();
    ASSERT_EQ(runner->GetModuleCount(), 1);
    EXPECT_EQ(runner->GetModuleRecord(0), saw->mpMem);
    for (int block = 0; block < 4; ++block)
        runner->ProcessBlock();
    // The engine runs at 3/4 of the port's rate; the 4:3 output filter
    // rings a little at the sawtooth's wraps.
    EXPECT_NEAR(runner->GetRawPeakLeft(), 0.5f, 0.05f);
    EXPECT_NEAR(runner->GetRawPeakRight(), 0.5f, 0.05f);
}

// An Audio In wired to the Audio Out, played for a block.
TSModul* PlayAudioIn(TEnsemble& ensemble, TEngineRunner& runner)
{
    TSModul* top = ensemble.GetTopModule();
    TSModul* in = test::InsertInto(top, types::kAudioIn);
    TSModul* out = test::InsertInto(top, types::kAudioOut);
    EXPECT_EQ(OutPortAt(in, 0)->Connect(InPortAt(out, 2)), 0);
    ensemble.RebuildLists(top);
    runner.ProcessBlock();
    return in;
}

// Deleting the Audio In, or opening an ensemble without one over one that
// has it, frees its block: the driver must not write the input there any
// more, and the ensemble names no Audio In.
TEST_F(TEnsemblePortTest, TheDriverLetsGoOfAnAudioInThatIsDeletedOrLoadedOver)
{
    TSModul* top = ensemble->GetTopModule();
    TSModul* in = PlayAudioIn(*ensemble, *port->Runner());
    ASSERT_EQ(ensemble->GetAudioInModule(), in);
    top->DeleteModule(in, true);
    ensemble->RebuildLists(top);
    EXPECT_EQ(ensemble->GetAudioInModule(), nullptr);
    port->Runner()->ProcessBlock();

    TScratchFolder folder;
    EPtr<IFileName> name(NewFileName());
    name->SetPath(MakeStr((folder / "without-input.ens").c_str()));
    WriteEnsembleFile(*ensemble, *name, false);
    PlayAudioIn(*ensemble, *port->Runner());
    ASSERT_TRUE(LoadEnsembleFile(*ensemble, *name));
    EXPECT_EQ(ensemble->GetAudioInModule(), nullptr);
    port->Runner()->ProcessBlock();
}

TEST_F(TEnsemblePortTest, StopsNestThroughTheEnsemble)
{
    ensemble->OpenAudioPort();
    EXPECT_TRUE(port->IsProcessing());
    port->StopProcessing();
    port->StopProcessing();
    port->StartProcessing();
    EXPECT_TRUE(ensemble->IsAudioStopped());
    port->StartProcessing();
    EXPECT_FALSE(ensemble->IsAudioStopped());
}

TEST_F(TEnsemblePortTest, AChosenKindWithoutADriverKeepsTheEngineRunningWithoutAudio)
{
    BuildSawtooth();
    ensemble->SelectAudioPort(kAudioActiveMovie);
    auto* next = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
    ASSERT_NE(next, nullptr);
    EXPECT_NE(dynamic_cast<TNoAudio*>(next->Driver()), nullptr);
    EXPECT_TRUE(next->IsProcessing());
    EXPECT_FALSE(ensemble->IsAudioStopped());
    EXPECT_EQ(next->Runner()->GetModuleRecord(0), saw->mpMem);
}

TEST_F(TEnsemblePortTest, AnotherPortTakesOverTheEngine)
{
    BuildSawtooth();
    ensemble->SelectAudioPort(kAudioNone);
    auto* next = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, port);
    EXPECT_EQ(next->Runner()->GetModuleCount(), 1);
    EXPECT_EQ(next->Runner()->GetModuleRecord(0), saw->mpMem);
    EXPECT_EQ(GetCurrentAudioInOut(), next->Driver());
}

} // namespace
