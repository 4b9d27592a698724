// The first sound from a file: an ensemble written by the writer, opened
// again, played by a note through the MIDI dispatch and rendered block by
// block by the driver without audio.
#include "base/channelbuffer.h"
#include "base/filename.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "engine/audioloop.h"
#include "engine/sources.h"
#include "model/files/ensfile.h"
#include "model/modules/instr.h"
#include "model/ensemble/midiinout.h"
#include "model/modules/mem.h"
#include "noaudioensemble.h"
#include "synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// Both tests of sound go through one file on disk, so whatever the player sounds must have
// survived writing and loading.
class FirstSound : public ::testing::Test {
protected:
    FirstSound() { InstallSourceRoutines(); }
    ~FirstSound() override { SetInstrEngine(nullptr); }

    // The file played: note 69 for 16 blocks, then released for 8.
    std::vector<float> PlayFile(const std::string& path, AudioLoop::TForm form)
    {
        // The form is set before the player exists, so its engine is built and run under it, and
        // goes back to Auto at the end because it outlives this call.
        SetAudioLoopForm(form);
        TEnsembleOnNoAudio player;
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr(path.c_str()));
        EXPECT_TRUE(LoadEnsembleFile(*player.ensemble, *name));
        player.ensemble->DispatchMidi(kMidiNoteOn, 0, 69, 100);
        std::vector<float> samples = player.Render(16);
        player.ensemble->DispatchMidi(kMidiNoteOff, 0, 69, 0);
        std::vector<float> released = player.Render(8);
        // The released blocks follow the held ones directly, so the result is 24 blocks with the
        // release at the start of block 16, counted from 0.
        samples.insert(samples.end(), released.begin(), released.end());
        SetAudioLoopForm(AudioLoop::TForm::Auto);
        return samples;
    }

    TScratchFolder folder;
    TMessageRecorder messages;
};

TEST_F(FirstSound, ANoteFromAWrittenEnsembleSoundsAtItsPitchAndDecaysWhenReleased)
{
    const std::string path = folder / "first.ens";
    {
        // The scope ends the writing ensemble before a player is made.
        TEnsembleOnNoAudio writer;
        BuildSynth(*writer.ensemble);
        writer.ensemble->SetSampleRate(44100.0f);
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr(path.c_str()));
        WriteEnsembleFile(*writer.ensemble, *name, false);
    }
    const std::vector<float> generated = PlayFile(path, AudioLoop::TForm::Auto);
    // Must match the 16 blocks PlayFile renders before the note off.
    const size_t held = 16 * TNoAudio::kPortFrames;
    // Note 69 is 440 Hz, and 44100 / 440 gives about 100.23 frames a period.
    EXPECT_NEAR(MeanPeriod(std::vector<float>(generated.begin(), generated.begin() + long(held)), 256), 100.2, 0.3);
    EXPECT_GT(Peak(generated, 256), 0.3f);
    // Only the last of the eight released blocks has to be quiet, which leaves seven for the
    // decay.
    EXPECT_LT(Peak(generated, generated.size() - TNoAudio::kPortFrames), 1e-3f);

    // Without a generated routine both renderings could come from the plain loop, and their
    // equality would show nothing.
    ASSERT_TRUE(AudioLoop(kInPlace, 0, nullptr, nullptr).IsGenerated()) << "the system grants executable memory";
    const std::vector<float> plain = PlayFile(path, AudioLoop::TForm::Plain);
    // Compared exactly, without a tolerance: one differing sample fails.
    EXPECT_TRUE(generated == plain) << "the generated routine and the plain loop differ";
}

} // namespace
