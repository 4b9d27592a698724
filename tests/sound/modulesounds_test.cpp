/*
 * Exercises the sound layer as modules, ensembles, tables and displays use it. Two tests save an
 * ensemble, change the files on disk and load it into a second ensemble, to see where the sound is
 * then found. Two others send tables through sound files and compare cells and rates, and the last
 * asks the layer what a display would show. Tests that need sox to make their sound are skipped
 * without it, while the rate test only leaves out its sox check.
 */
#include "programs.h"
#include "soundmaps.h"

#include "base/file.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/files/ensfile.h"
#include "model/modules/soundlayer.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"
#include "model/modules/units.h"
#include "sound/delaybuffer.h"
#include "sound/modulesounds.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace qv;

namespace {

// The sound layer installed for one test.
class ModuleSoundsTest : public SoundMapTest {
protected:
    ModuleSoundsTest() { InstallSoundLayer(); }
    // Runs before the base class's destructor, so the layer is already gone while SoundMapTest
    // cleans up.
    ~ModuleSoundsTest() override { SetSoundLayer(nullptr); }

    // Searches depth first and tests the module itself before its children, so the result is the
    // first sampler in child order, or null if the tree has none.
    static TSModul* FindSampler(TSModul& module)
    {
        if (module.IsType(types::kSampler))
            return &module;
        for (int i = 0; i < module.mNumChildren; ++i)
            if (TSModul* found = FindSampler(*module.GetChild(i)))
                return found;
        return nullptr;
    }
};

TEST_F(ModuleSoundsTest, ModulesGetTheirMapOrDelayBufferWithTheirType)
{
    TEnsembleFixture fixture;
    TSModul* instr = fixture.ensemble->GetTopModule()->InsertModule(types::kInstrument, 1, false);
    TSModul* resynth = instr->InsertModule(types::kResynth, 1, false);
    TSModul* delay = instr->InsertModule(types::kStaticDelay, 1, false);
    ASSERT_NE(resynth->GetSampleMap(), nullptr);
    EXPECT_EQ(resynth->GetSampleMap()->GetAnalyseOnLoad(), 1);
    EXPECT_EQ(resynth->GetSampleMap()->GetOwner(), resynth);
    ASSERT_NE(DelayBufferOf(*delay), nullptr);
    EXPECT_EQ(DelayBufferOf(*delay)->GetChannelCount(), 1);
    // A delay gets its buffer in place of a map, not beside one.
    EXPECT_EQ(delay->GetSampleMap(), nullptr);
    TSModul* tape = instr->InsertModule(types::kTapedeck2, 1, false);
    EXPECT_NE(tape->mpRecordBuffer.Get(), nullptr);
}

TEST_F(ModuleSoundsTest, AnEnsembleMovedWithItsSoundFindsIt)
{
    if (!HaveSox())
        GTEST_SKIP() << "sox is not installed (scripts/deps installs it)";
    std::filesystem::create_directories(scratch / "studio");
    // 0.1 s at 44100 frames a second gives the 4410 frames checked at the end.
    ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", scratch / "studio/tone.wav", "synth",
                          "0.1", "sine", "440"}),
              0);
    {
        // The first ensemble lives only in this block, so it is gone before the second one loads.
        TEnsembleFixture first;
        TSModul* instr = first.ensemble->GetTopModule()->InsertModule(types::kInstrument, 1, false);
        TSModul* sampler = instr->InsertModule(types::kSampler, 1, false);
        sampler->GetSampleMap()->AddSample(*NameOf(scratch / "studio/tone.wav"));
        WriteEnsembleFile(*first.ensemble, *NameOf(scratch / "studio/song.ens"), false);
    }
    // Sound and ensemble move together. The path the sound was added under no longer exists, and
    // only the ensemble's new place can lead to it.
    std::filesystem::rename(scratch / "studio", scratch / "moved");

    TEnsembleFixture second;
    ASSERT_TRUE(LoadEnsembleFile(*second.ensemble, *NameOf(scratch / "moved/song.ens")));
    TSModul* sampler = FindSampler(*second.ensemble->GetTopModule());
    ASSERT_NE(sampler, nullptr);
    IAudioFileMap* map = sampler->GetSampleMap();
    ASSERT_EQ(map->GetEntryCount(), 1);
    IAudioFileBuf* sound = map->EntryAt(0)->GetSound();
    // This state means the samples came from the sound file; in the next test they come from the
    // ensemble file and the state is kSoundFromStream.
    EXPECT_EQ(sound->GetState(), kSoundLoaded);
    EXPECT_EQ(sound->GetFileName()->GetPath().Std(), scratch / "moved/tone.wav");
    EXPECT_EQ(map->EntryAt(0)->GetFrames()->length, 4410);
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
}

TEST_F(ModuleSoundsTest, AModuleKeepingItsSoundCarriesItInTheFile)
{
    const std::string path = WriteSound("kept.wav", 300);
    {
        TEnsembleFixture first;
        TSModul* sampler = first.ensemble->GetTopModule()->InsertModule(types::kSampler, 1, false);
        // Set before the save, which then writes the samples into the ensemble file. The sound
        // file is removed afterwards, so that nothing else can supply them.
        sampler->SetBackupSound(true);
        sampler->GetSampleMap()->AddSample(*NameOf(path));
        WriteEnsembleFile(*first.ensemble, *NameOf(scratch / "kept.ens"), false);
    }
    std::filesystem::remove(path);
    TEnsembleFixture second;
    ASSERT_TRUE(LoadEnsembleFile(*second.ensemble, *NameOf(scratch / "kept.ens")));
    IAudioFileMap* map = FindSampler(*second.ensemble->GetTopModule())->GetSampleMap();
    ASSERT_EQ(map->GetEntryCount(), 1);
    EXPECT_EQ(map->EntryAt(0)->GetSound()->GetState(), kSoundFromStream);
    EXPECT_EQ(map->EntryAt(0)->GetFrames()->length, 300);
}

// A table saved as a sound file and loaded from it keeps every cell: an
// event table's 0 .. 127 and an audio table's values finer than 16 bits,
// through WAV and AIFF alike.
TEST_F(ModuleSoundsTest, TablesSavedAsSoundFilesComeBackCellForCell)
{
    std::vector<float> event(1000), audio(1000);
    // Each table would suffer in its own way as 16-bit samples. The event cells go up to 127, far
    // past full scale, and the audio cells carry an offset of 0.000001, well below the 16-bit step
    // of 1/32768, about 0.00003.
    for (size_t i = 0; i < event.size(); ++i) {
        event[i] = float(i % 128);
        audio[i] = 0.9f * std::sin(0.37f * float(i)) + 1e-6f;
    }
    for (const char* type : {"wav", "aif"}) {
        for (const std::vector<float>* cells : {&event, &audio}) {
            std::string text;
            char number[32];
            for (float v : *cells) {
                // Nine significant digits are enough to tell any float from its neighbours, so the
                // text form itself loses nothing.
                std::snprintf(number, sizeof number, "%.9g ", double(v));
                text += number;
            }
            TRealArray saved;
            ASSERT_TRUE(saved.TakeTextNumbers(text.c_str()));
            saved.XUnits().SetSamplesPerSec(48000.0f);
            const std::string what = std::string(type) + (cells == &event ? ", event table" : ", audio table");
            EPtr<IFileName> name = NameOf(scratch / (std::string("table.") + type));
            ASSERT_TRUE(saved.SaveToFile(*name)) << what;

            TRealArray loaded;
            ASSERT_TRUE(loaded.LoadAudioFile(*name, nullptr)) << what;
            ASSERT_EQ(loaded.Cells().Count(), int64_t(cells->size())) << what;
            // Counted, so that a lossy format gives one failure and not up to 1000.
            int differing = 0;
            for (size_t i = 0; i < cells->size(); ++i)
                differing += loaded.Cells().values[i] != (*cells)[i];
            EXPECT_EQ(differing, 0) << what;
            EXPECT_EQ(loaded.XUnits().GetSamplesPerSec(), 48000.0f) << what;
        }
    }
    EXPECT_TRUE(messages.shown.empty());
}

// A table's rate comes from its file, or from a page, as any number at all;
// what it is kept at is a rate a sound file carries, saved as the nearest
// whole rate (1.5 as 2, not 1), so that the program and sox both read the
// file it saves. A rate no sound file carries
// never reaches one: that save fails with a message.
TEST_F(ModuleSoundsTest, TablesOfAnyRateSaveSoundFilesThatTheProgramAndSoxRead)
{
    const bool sox = HaveSox();
    TRealArray table;
    ASSERT_TRUE(table.TakeTextNumbers("0 0.5 -0.5 0.25"));
    const std::string ovt = scratch / "rate.ovt";
    ASSERT_TRUE(table.SaveToFile(*NameOf(ovt)));
    const std::string stored = TScratchFolder::Get(ovt);
    // The patch below copies the machine's own float bytes to a fixed place, which fits only a
    // file in this byte order.
    ASSERT_EQ(stored.substr(0, 4), std::string(4, '\0')) << "a little-endian table file";
    // Each word takes 4 bytes, so the rate begins at (13 + 1) * 4 = 56.
    constexpr size_t kRateOffset = 56; // thirteen header words, then the X units' unit

    for (const float rate : {0.0f, -5.0f, NAN, INFINITY, 1e10f, 1.5f, 44100.5f}) {
        std::string patched = stored;
        std::memcpy(&patched[kRateOffset], &rate, sizeof rate);
        TScratchFolder::Put(ovt, patched);
        // The same rate goes in both ways: read from the patched file, and set on the units as a
        // page does.
        TRealArray fromFile, fromPage;
        EPtr<IFile> file(NewFile());
        file->OpenRead(NameOf(ovt).Get(), 0);
        fromFile.Read(*file);
        file->Close();
        ASSERT_TRUE(fromPage.TakeTextNumbers("0 0.5 -0.5 0.25"));
        fromPage.XUnits().SetSamplesPerSec(rate);
        for (TRealArray* read : {&fromFile, &fromPage}) {
            const float kept = read->XUnits().GetSamplesPerSec();
            const std::string what = std::to_string(rate) + (read == &fromFile ? " from the file" : " from the page");
            // NaN fails both comparisons, so a rate kept as NaN is caught here as well.
            EXPECT_TRUE(kept >= 1.0f && kept <= TParamUnitsParams::kMaxSamplesPerSec) << what << " kept as " << kept;
            for (const char* type : {"wav", "aif"}) {
                const std::string path = scratch / (std::string("rate.") + type);
                ASSERT_TRUE(read->SaveToFile(*NameOf(path))) << what << ", " << type;
                TRealArray loaded;
                EXPECT_TRUE(loaded.LoadAudioFile(*NameOf(path), nullptr)) << what << ", " << type;
                // std::round takes halves away from zero: a rate kept at 1.5 must load as 2, and
                // one kept at 44100.5 as 44101.
                EXPECT_EQ(loaded.XUnits().GetSamplesPerSec(), std::round(kept)) << what << ", " << type;
                if (sox) {
                    // The exit status alone is checked here: sox has to make sense of the header
                    // and end with 0.
                    EXPECT_EQ(RunProgram({"sox", "--i", "-r", path}, "/dev/null"), 0) << what << ", " << type;
                }
            }
        }
    }
    EXPECT_TRUE(messages.shown.empty()) << testing::PrintToString(messages.Texts());

    const std::string refused = scratch / "refused.wav";
    const float cells[] = {0.5f};
    // These calls go straight to the layer, past the table that would have held the rate to its
    // range. Each of the three must give one message, and no file may be left behind.
    for (const float rate : {0.0f, NAN, 1e10f})
        EXPECT_FALSE(GetSoundLayer()->WriteSoundFrames(*NameOf(refused), cells, 1, rate)) << rate;
    EXPECT_EQ(messages.shown.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(refused));
}

} // namespace

TEST_F(ModuleSoundsTest, DisplaysReadTheMapsSoundAndATapeWithoutFramesShowsNone)
{
    if (!HaveSox())
        GTEST_SKIP() << "sox is not installed (scripts/deps installs it)";
    // The channels carry different tones, so that a swapped channel shows. 0.1 s at 22050 frames a
    // second gives 2205 frames, the last of them frame 2204.
    ASSERT_EQ(RunProgram({"sox", "-n", "-r", "22050", "-c", "2", "-b", "16", scratch / "ramp.wav", "synth", "0.1",
                          "sine", "440", "sine", "660"}),
              0);
    TEnsembleFixture fixture;
    TSModul* instr = fixture.ensemble->GetTopModule()->InsertModule(types::kInstrument, 1, false);
    TSModul* sampler = instr->InsertModule(types::kSampler, 1, false);
    ISoundLayer& layer = *GetSoundLayer();
    EXPECT_EQ(layer.ShownSound(*sampler).source, nullptr) << "an empty map shows nothing";

    sampler->GetSampleMap()->AddSample(*NameOf(scratch / "ramp.wav"));
    const TShownSound shown = layer.ShownSound(*sampler);
    ASSERT_NE(shown.source, nullptr) << "nothing played yet: the map's first sound";
    EXPECT_EQ(shown.frames, 2205);
    EXPECT_EQ(shown.channels, 2);
    EXPECT_EQ(shown.rate, 22050.0f);
    EXPECT_EQ(shown.name.Std(), "ramp.wav");
    const TSoundFrames& frames = *sampler->GetSampleMap()->EntryAt(0)->GetFrames();
    // The first frame, an inner one and the last are read through the function that came with the
    // source, and must match the map's own frames.
    for (int frame : {0, 100, 2204})
        for (int channel : {0, 1})
            EXPECT_FLOAT_EQ(shown.sample(shown.source, frame, channel), frames.data[size_t(channel)][frame]);

    TSModul* tape = instr->InsertModule(types::kTapedeck2, 1, false);
    // A tape with nothing recorded has no source, so a caller has to test the source before it
    // reads samples. The rate is above zero all the same.
    const TShownSound blank = layer.ShownSound(*tape);
    EXPECT_EQ(blank.source, nullptr);
    EXPECT_GT(blank.rate, 0.0f);
}
