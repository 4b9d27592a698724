// The sound-file commands of sample modules and tape decks (open, reload,
// overwrite, save through scripted dialogs) and what the module model reads
// of their engine states: the play position and the loop window.
#include "base/scripteddialogs.h"
#include "devices/steppedport.h"
#include "engine/controls.h"
#include "model/ensemble/undo.h"
#include "model/modules/soundlayer.h"
#include "sound/modulesounds.h"
#include "sound/programs.h"
#include "sound/recordbuffer.h"

#include "playedmodule.h"
#include "samplefixture.h"
#include "samplemap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace qv;
using namespace qv::test;

namespace {

// Stands for "no loop" at either end of the window GetLoopRange fills. It lies far below any frame
// number, so a real mark at frame 0 cannot be taken for it.
constexpr float kNoLoop = -1000000.0f;
constexpr int kUndoLoadAudio = 4;

// Sample modules and tape decks of an ensemble played by the driver without
// audio, with their maps and tapes made by the sound layer.
class AudioFiles : public PlayedModuleTest {
protected:
    AudioFiles()
    {
        InstallSoundLayer();
        messages.shown.clear();  // the driver's own notice that no port is open
    }
    // The body of this destructor runs before `dialogs` and the base fixture's player are
    // destroyed, and it takes back what the constructor installed, so the next test starts without
    // a sound layer.
    ~AudioFiles() override { SetSoundLayer(nullptr); }

    // A 44.1 kHz 16-bit sound written by sox from its synth arguments; its path.
    std::string Sox(const std::string& leaf, const std::string& synth)
    {
        const std::string path = folder / leaf;
        // The synth text goes to the shell unquoted, so that it splits into sox's separate
        // arguments. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_EQ(std::system(("sox -n -r 44100 -b 16 " + path + " " + synth).c_str()), 0);
        return path;
    }
    // The cast is to a reference, so a module whose buffer is of another kind throws std::bad_cast
    // here instead of handing a null pointer to the test.
    static IRecordBuffer& Tape(TSModul& deck) { return dynamic_cast<IRecordBuffer&>(*deck.mpRecordBuffer.Get()); }
    static int FramesOf(const TSModul& module) { return module.GetSampleMap()->EntryAt(0)->GetFrames()->length; }
    // Sets the flag by hand, so that a later IsUnchanged tells whether the command under test
    // recorded an undo step.
    void MarkUnchanged() { static_cast<IUndoHost&>(*player->ensemble).SetUnchanged(true); }

    TScriptedFileDialogs dialogs;
};

TEST_F(AudioFiles, ASoxSoundOpensIntoAPlayingSamplerThroughItsDialog)
{
    if (!HaveSox())
        GTEST_SKIP() << "sox is not installed (scripts/deps installs it)";
    TSModul* sampler = InsertPlayed(types::kSampler, 0, 0);
    Connect(pitch, 0, sampler, 0);
    Connect(gate, 0, sampler, 1);
    Connect(Fader(0.0f, 1.0f), 0, sampler, 2);
    Rebuild();
    // Answers are queued before the command runs, since OpenAudioFile asks its dialog and goes on
    // with the answer within the same call.
    dialogs.answers = {Sox("tone.wav", "synth 0.5 sine 1000 vol 0.5")};
    const std::string audioFolder = AudioFolder()->GetFolder().Std();

    sampler->OpenAudioFile();

    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title.Std(), "Open Audio-File or Map-File");
    // Compares the addresses of the filter data, not the contents: the request must carry the very
    // table DialogFilter returns.
    EXPECT_EQ(dialogs.requests[0].filters.data(), DialogFilter(kFilterSampleFiles).data());
    EXPECT_EQ(dialogs.requests[0].folder.Std(), audioFolder);
    ASSERT_EQ(sampler->GetSampleMap()->GetEntryCount(), 1);
    EXPECT_EQ(sampler->GetSampleMap()->EntryAt(0)->GetSound()->GetAudioBuf()->GetDurationMs(), 500.0);
    EXPECT_EQ(player->host.propertiesUpdated, std::vector<TSModul*>{sampler});

    player->ensemble->DispatchMidi(kNoteOn, 0, 60, 100);
    const std::vector<float> s = player->Render(40);
    EXPECT_NEAR(FrequencyOf(s, 0, s.size()), 1000.0, 1.0) << "the kernel is back after the load";
    // Note 60 plays the sound at its own pitch, one frame for each rendered sample, so the
    // position equals the number of samples rendered, give or take one block of the port.
    EXPECT_NEAR(sampler->GetPlayPosition(), float(s.size()), float(TNoAudio::kPortFrames));
    // gtest evaluates the streamed text only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
}

TEST_F(AudioFiles, CancellingTheDialogChangesNothingButRefreshesTheProperties)
{
    for (TModuleType type : {types::kSampler, types::kTapedeck1}) {
        TSModul* module = Insert(type);
        const float length = module->mpMem->mMax;
        // Inserting the module may already have asked for a refresh; clearing the list leaves only
        // what the cancelled command adds.
        player->host.propertiesUpdated.clear();
        player->ensemble->Undo().SetPendingUndo(kUndoLoadAudio, module, 0);
        MarkUnchanged();
        dialogs.answers = {std::nullopt};

        module->OpenAudioFile();

        EXPECT_EQ(player->host.propertiesUpdated, std::vector<TSModul*>{module}) << type.number;
        EXPECT_TRUE(player->ensemble->IsUnchanged()) << "no undo step for nothing: " << type.number;
        EXPECT_EQ(module->mpMem->mMax, length) << type.number;
        EXPECT_FALSE(module->CanReloadAudio()) << type.number;
    }
    EXPECT_TRUE(messages.shown.empty());
}

// Whole 16-bit steps from -1000 to 999: frame 5 gives 185 - 1000 = -815 steps, frame 6 gives -778.
// Neighbours differ by at least 37 steps, far more than the tolerance of 3, so a tape shifted by
// one frame fails.
float TapeValue(int frame) { return float((frame * 37) % 2000 - 1000) / 32768.0f; }
// A tape and a 16-bit file each keep a value within a step or two of it.
constexpr float k16BitSteps = 3.0f / 32768.0f;

TEST_F(AudioFiles, ATapeIsSavedReloadedAndOverwritten)
{
    TSModul* deck = Insert(types::kTapedeck1);
    Rebuild();
    IRecordBuffer& tape = Tape(*deck);
    constexpr int kFrames = 4096;  // loads back whole: 44100 x 4096 is a float
    for (int f = 0; f < kFrames; ++f)
        tape.GetAudioBuf()->SetValue(f, TapeValue(f), 0);
    // The samples were put straight into the buffer without recording, so the length is set by
    // hand; soxi and the reload below must both find exactly this many frames.
    tape.SetContentLength(kFrames);
    EXPECT_FALSE(deck->CanReloadAudio()) << "its untitled file is not written yet";
    ASSERT_TRUE(deck->CanOverwriteAudio());
    const std::string path = folder / "take.wav";
    dialogs.answers = {path};

    deck->SaveAudioFile();

    EXPECT_EQ(dialogs.requests.at(0).title.Std(), "Save Audio File");
    EXPECT_TRUE(dialogs.requests[0].save);
    EXPECT_EQ(tape.GetFileName()->GetPath().Std(), path);
    ASSERT_TRUE(deck->CanReloadAudio());
    if (HaveSox()) {
        const std::string facts = folder / "facts.txt";
        ASSERT_EQ(RunProgram({"soxi", "-s", path}, facts), 0);
        // The temporary stream lives to the end of the full expression, so its buffer is still
        // valid while the string is built; stoi stops at the newline after the number.
        EXPECT_EQ(std::stoi(std::string(std::istreambuf_iterator<char>(std::ifstream(facts).rdbuf()), {})), kFrames);
    }

    // With the tape emptied first, the values compared below can only have come from the file.
    tape.GetAudioBuf()->Clear();
    deck->ReloadAudio();
    EXPECT_EQ(tape.GetContentLength(), kFrames);
    for (int f = 0; f < kFrames; f += 7)
        ASSERT_NEAR(tape.GetAudioBuf()->GetValue(f, 0), TapeValue(f), k16BitSteps) << f;

    // Only frame 5 changes, from about -0.025 to 0.5. After the overwrite and reload it must hold
    // the new value while frame 6 still holds its old one, which shows that the rest of the tape
    // was written too.
    tape.GetAudioBuf()->SetValue(5, 0.5f, 0);
    deck->OverwriteAudio();
    tape.GetAudioBuf()->Clear();
    deck->ReloadAudio();
    EXPECT_NEAR(tape.GetAudioBuf()->GetValue(5, 0), 0.5f, k16BitSteps);
    EXPECT_NEAR(tape.GetAudioBuf()->GetValue(6, 0), TapeValue(6), k16BitSteps);
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
}

TEST_F(AudioFiles, AFailedTapeLoadSaysWhyAndTheDeckLoadsTheNextFile)
{
    TSModul* deck = Insert(types::kTapedeck1);
    Rebuild();
    const std::string bad = folder / "broken.wav";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the deck opens it.
    std::ofstream(bad) << "not a sound";
    dialogs.answers = {bad};

    deck->OpenAudioFile();

    ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().back();
    EXPECT_NE(messages.Texts()[0].find("broken.wav"), std::string::npos) << messages.Texts()[0];
    EXPECT_EQ(deck->mpMem->mMax, 0.0f) << "the tape's length";
    EXPECT_EQ(deck->GetTapePosition(), -1.0f);

    constexpr int kFrames = 16384;
    EPtr<IAudioBuf> sound(NewAudioBuf(0, 1, 16, 1, 44100, kFrames, 0));
    const std::string good = folder / "good.wav";
    TAudioFileSpec spec;
    spec.channels = 1;
    spec.frameCount = kFrames;
    SaveSound(good, spec, *sound);
    dialogs.answers = {good};
    deck->OpenAudioFile();
    EXPECT_EQ(Tape(*deck).GetContentLength(), kFrames);
    EXPECT_NEAR(deck->mpMem->mMax, (kFrames + 10) / 44100.0f, 0.001f) << "seconds, with the tape's margin";
    // Still the one message of the failed load: the good file added none.
    EXPECT_EQ(messages.shown.size(), 1u);
}

// While blocks run the range end is the audio thread's: an opened tape's
// length reaches it as a range change, which the UI reads at once.
TEST_F(AudioFiles, WhilePlayingAnOpenedTapesLengthReachesTheEngineAtTheNextBlockStart)
{
    TSModul* deck = Insert(types::kTapedeck1);
    Rebuild();
    const float before = deck->mpMem->mMax;
    constexpr int kFrames = 8192;
    EPtr<IAudioBuf> sound(NewAudioBuf(0, 1, 16, 1, 44100, kFrames, 0));
    const std::string take = folder / "take.wav";
    TAudioFileSpec spec;
    spec.channels = 1;
    spec.frameCount = kFrames;
    SaveSound(take, spec, *sound);
    // Blocks run here only when RunSteppedBlock is called, which lets the test look at the state
    // between the command and the next block.
    ASSERT_TRUE(PlayOnSteppedPort(*player->ensemble));
    dialogs.answers = {take};

    deck->OpenAudioFile();
    const float seconds = float(kFrames + 10) / 44100.0f;  // with the tape's margin
    EXPECT_NEAR(GetRange(*deck).max, seconds, 0.001f) << "the UI reads what its change makes";
    EXPECT_EQ(deck->mpMem->mMax, before) << "the engine's word is the audio thread's until its next block";
    RunSteppedBlock(*player->ensemble);
    EXPECT_NEAR(deck->mpMem->mMax, seconds, 0.001f);
}

TEST_F(AudioFiles, ReloadingAGrainCloudOnlyCommitsThePendingUndoStep)
{
    if (!HaveSox())
        GTEST_SKIP() << "sox is not installed (scripts/deps installs it)";
    TSModul* sampler = Insert(types::kSampler);
    TSModul* cloud = Insert(types::kGrainCloud);
    sampler->LoadSampleMap(*NameOf(Sox("one.wav", "synth 0.1 sine 500")));
    cloud->LoadSampleMap(*NameOf(Sox("two.wav", "synth 0.1 sine 500")));
    ASSERT_EQ(FramesOf(*sampler), 4410);
    ASSERT_EQ(FramesOf(*cloud), 4410);
    // Both files are written again under their old names at twice the length, so the frame count
    // tells whether a module read its file again: 4410 before, 8820 after.
    Sox("one.wav", "synth 0.2 sine 500");
    Sox("two.wav", "synth 0.2 sine 500");
    EXPECT_TRUE(sampler->CanReloadAudio());
    EXPECT_FALSE(cloud->CanReloadAudio()) << "the command is not offered where it does nothing";

    // Unlike a cancelled dialog, which leaves the ensemble unchanged, the cloud's reload must
    // commit this step although its sound stays as it was.
    player->ensemble->Undo().SetPendingUndo(kUndoLoadAudio, cloud, 0);
    MarkUnchanged();
    cloud->ReloadAudio();
    EXPECT_FALSE(player->ensemble->IsUnchanged()) << "the pending step is recorded";
    EXPECT_EQ(FramesOf(*cloud), 4410);

    sampler->ReloadAudio();
    EXPECT_EQ(FramesOf(*sampler), 8820);
}

// ---- what the engine states answer

TEST(AudioFileQueries, ModulesWithoutSamplesAnswerUnknown)
{
    TSampleBlock table(types::kAudioTable);
    // Starting from 0 rather than kNoLoop makes the checks fail if GetLoopRange leaves its
    // arguments untouched.
    float start = 0.0f, end = 0.0f;
    table.module.GetLoopRange(start, end);
    EXPECT_EQ(start, kNoLoop);
    EXPECT_EQ(end, kNoLoop);
    EXPECT_EQ(table.module.GetPlayPosition(), -1.0f);
    EXPECT_EQ(table.module.GetTapePosition(), -1.0f);
    EXPECT_FALSE(table.module.CanReloadAudio());
    EXPECT_FALSE(table.module.CanOverwriteAudio());
}

// The Grain Cloud's markers: the grain position (Pos, ms) in frames of its
// sound, and where a grain of Len ms from there ends in its direction (D/F).
TEST(AudioFileQueries, TheGrainCloudMarksItsGrainPositionAndLength)
{
    sampling::InstallSampleModules();
    TSampleBlock block(types::kGrainCloud);
    TSampleMapScratch sounds(block.module);
    float start = 0.0f, end = 0.0f;
    block.module.GetLoopRange(start, end);
    EXPECT_EQ(start, kNoLoop) << "no sound yet";
    EXPECT_EQ(block.module.GetPlayPosition(), -1.0f);

    // One second of sound at 22050 Hz, so a millisecond is 22.05 frames in the cases below.
    sounds.Add("cloud.wav", {.frames = 22050, .rate = 22050});
    sampling::BindSampleVoice(block.module, -1);
    constexpr int kDirection = 1, kPos = 5, kLength = 9;
    struct TCase {
        float pos, length, direction, position, loopStart;
    };
    // 100 ms is frame 2205 and 10 ms is 220.5 frames, so the mark lies at 2425.5 forwards and
    // 1984.5 backwards. A length of -5 counts as 0 and leaves the mark on the position.
    for (const TCase& c : {TCase{100.0f, 10.0f, 1.0f, 2205.0f, 2425.5f}, TCase{100.0f, 10.0f, -1.0f, 2205.0f, 1984.5f},
                           TCase{100.0f, -5.0f, 1.0f, 2205.0f, 2205.0f}, TCase{0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}) {
        // No kernel runs between setting the inputs and asking, so both queries must work from the
        // inputs' present values.
        block.SetInput(kPos, c.pos);
        block.SetInput(kLength, c.length);
        block.SetInput(kDirection, c.direction);
        EXPECT_FLOAT_EQ(block.module.GetPlayPosition(), c.position) << c.pos;
        block.module.GetLoopRange(start, end);
        EXPECT_FLOAT_EQ(start, c.loopStart) << c.pos << " " << c.length << " " << c.direction;
        EXPECT_EQ(end, kNoLoop);
    }
}

} // namespace
