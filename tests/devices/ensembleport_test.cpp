// A whole ensemble on the driver without audio: the model's port calls reach
// the driver, the driver's questions reach the ensemble, and blocks computed
// one by one through the driver's block routine play the ensemble's modules.
#include "devices/ensembleport.h"

#include "base/messagerecorder.h"
#include "devices/noaudio.h"
#include "model/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/smodul.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct TEnsembleOnNoAudio : ::testing::Test {
    TEnsembleOnNoAudio()
    {
        SetAudioPortFactory(NewEnsemblePort);
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        port = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
    }
    ~TEnsembleOnNoAudio() override
    {
        ensemble.reset();
        SetAudioPortFactory(nullptr);
    }

    // A module of the top instrument with its voice data, in the engine the
    // way the activity pass puts it there.
    TSModul* Insert(int number)
    {
        TSModul* module = ensemble->GetTopModule()->InsertModule(0, number, 0, false);
        module->mpMem->AllocateVoiceData();
        port->Driver()->InsertModule(module);
        return module;
    }

    TMessageRecorder messages;
    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TEnsemblePort* port = nullptr;
};

TEST_F(TEnsembleOnNoAudio, TheSettingsLeadToTheDriverWithoutAudio)
{
    ASSERT_NE(port, nullptr);
    EXPECT_NE(dynamic_cast<TNoAudio*>(port->Driver()), nullptr);
    EXPECT_EQ(GetCurrentAudioInOut(), port->Driver());
    EXPECT_EQ(ensemble->PortSampleRate().Get(), 44100.0f);
    EXPECT_EQ(messages.Texts().back(),
              "There is no audioport active. Please select one in the System/Audio Port menu.");
}

TEST_F(TEnsembleOnNoAudio, BlocksPlayTheEnsembleSawtooth)
{
    TSModul* saw = Insert(88);
    TSModul* out = Insert(114);
    EXPECT_EQ(ensemble->GetAudioOutModule(), out);
    // The engine side of two wires: amplitude 0.5, the sawtooth into both channels.
    static const float amplitude = 0.5f;
    saw->mpMem->mppInputs[0] = &amplitude;
    saw->mpMem->mpValues[0] = 2.0f * 441.0f / 44100.0f;
    out->mpMem->mppInputs[0] = out->mpMem->mppInputs[1] = saw->mpMem->SlotSignal(2);
    out->mpMem->mpValues[0] = 1.0f;
    ensemble->RebuildLists(ensemble->GetTopModule());

    auto* runner = port->Runner();
    EXPECT_EQ(runner->GetModuleCount(), 1);
    for (int block = 0; block < 4; ++block)
        runner->ProcessBuffer();
    // The engine runs at 3/4 of the port's rate; the 4:3 output filter
    // rings a little at the sawtooth's wraps.
    EXPECT_NEAR(runner->GetRawPeakLeft(), 0.5f, 0.05f);
    EXPECT_NEAR(runner->GetRawPeakRight(), 0.5f, 0.05f);
}

TEST_F(TEnsembleOnNoAudio, StopsNestThroughTheEnsemble)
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

TEST_F(TEnsembleOnNoAudio, AnotherPortTakesOverTheEngine)
{
    TSModul* saw = Insert(88);
    ensemble->RebuildLists(ensemble->GetTopModule());
    ensemble->SelectAudioPort(kAudioNone);
    auto* next = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, port);
    EXPECT_EQ(next->Runner()->GetModuleCount(), 1);
    EXPECT_EQ(next->Runner()->GetModuleRecord(0), saw->mpMem);
    EXPECT_EQ(GetCurrentAudioInOut(), next->Driver());
}

} // namespace
