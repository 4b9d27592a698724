// The ensemble's MIDI under a running driver: a clocked driver computes
// blocks on its own thread while a device thread and the UI thread send
// notes. Every note reaches the instrument, on the audio thread.
#include "clockeddriver.h"

#include "base/messagerecorder.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/midiinout.h"
#include "model/ensemblefixture.h"
#include "model/instrfixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qv;

namespace {

struct TEnsembleMidiUnderAudio : ::testing::Test {
    TEnsembleMidiUnderAudio()
    {
        SetInstrEngine(&engine);
        gRoutineCalls.clear();
        SetAudioPortFactory(test::TClockedDriver::NewPort);
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
    }
    ~TEnsembleMidiUnderAudio() override
    {
        ensemble.reset();
        SetAudioPortFactory(nullptr);
        SetInstrEngine(nullptr);
    }

    TMessageRecorder messages;
    TLoggingInstrEngine engine;
    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TMem gateBlock{};
};

} // namespace

TEST_F(TEnsembleMidiUnderAudio, NotesFromADeviceThreadAndTheUiReachTheInstrumentOnTheAudioThread)
{
    TInstr& top = *ensemble->GetTopModule()->mpInstr->EngineInstr();
    top.SetVoices(8, -1, -1);
    top.AddNoteOnSource(kInPlace, &gateBlock, SourceNo::Gate);
    host.shown = &top;
    ensemble->OpenAudioPort();
    ensemble->GetAudioDriver()->StartProcessing();
    ASSERT_TRUE(ensemble->GetAudioDriver()->IsProcessing());

    constexpr int kNotes = 200;
    std::thread device([&] {
        for (int i = 0; i < kNotes; ++i) {
            ensemble->PostMidi(kMidiNoteOn, 0, i % 100, 100);
            ensemble->PostMidi(kMidiNoteOff, 0, i % 100, 0);
            if (i % 20 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int i = 0; i < kNotes; ++i) {
        ensemble->PlayNote(100 + i % 20, 90);
        ensemble->PlayNote(100 + i % 20, 0);
        if (i % 20 == 0) {
            scheduler.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    device.join();
    // Every block delivers all that is queued when it starts: two more blocks
    // after the last note deliver the rest however late the clock runs.
    auto* port = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
    auto* driver = port ? dynamic_cast<test::TClockedDriver*>(port->Driver()) : nullptr;
    ASSERT_NE(driver, nullptr);
    const int sent = driver->periods;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (driver->periods < sent + 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ensemble->GetAudioDriver()->StopProcessing();

    size_t gates = 0;
    for (const TRoutineCall& call : gRoutineCalls)
        gates += call.source == SourceNo::Gate;
    EXPECT_EQ(gates, size_t(2 * kNotes));
}
