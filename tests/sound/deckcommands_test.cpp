// The engine runner's player and recorder decks on real disk streams, driven
// block by block through the driver without audio.
#include "base/messagerecorder.h"
#include "base/smalldisk.h"
#include "base/useraction.h"
#include "base/scripteddialogs.h"
#include "devices/runnertest.h"
#include "sound/decks.h"
#include "sound/hdstreaming.h"
#include "soundfiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kBlock = TNoAudio::kPortFrames;

// A 441 Hz tone into the Audio Out's inputs, frame after frame.
float gTone[2];
// Frame counter of the tone, advanced once per kernel call and set back to 0 by the fixture, so
// that each test starts on the same sample.
int gPhase = 0;
// While set, a block sticks in its first frame: until it is cleared, or for
// the few seconds a deck that waits for the block to its end would hang.
std::atomic<bool> gStuck{false};
// Raised from inside the stuck frame; StickABlock waits for it, so a command sent afterwards
// really meets a running block.
std::atomic<bool> gStuckEntered{false};
void StickWhileAsked()
{
    if (!gStuck.load())
        return;
    gStuckEntered.store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (gStuck.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    // Also cleared after a timeout, or the remaining frames of the block would each wait four
    // seconds again.
    gStuck.store(false);
}
void ToneKernel(TMem*)
{
    StickWhileAsked();
    // 441 Hz at 44100 frames a second repeats every 100 frames; the right channel is the left one
    // negated.
    gTone[0] = 0.5f * std::sin(2.0f * float(M_PI) * 441.0f * float(gPhase) / 44100.0f);
    gTone[1] = -gTone[0];
    ++gPhase;
}

// A 16-bit stereo WAV of 1000 frames.
std::string CountingWavBytes()
{
    std::string data;
    // Frame f holds f on the left and -f on the right; the file lasts 1000 / 44100 s, about 0.023
    // s.
    for (int f = 0; f < 1000; ++f)
        data += Le16(f) + Le16(-f);
    return Riff(Fmt(2, 44100, 16) + Chunk("data", data));
}

// Fixture with a runner whose tone kernel is wired straight into an Audio Out. Tests send deck
// commands by code and run blocks by hand, so the state after a given number of blocks is known.
// One command struct carries both the request and the answer, and a status command also does the
// work a deck has left over from the blocks, such as showing a message or finishing a file.
class Decks : public ::testing::Test {
protected:
    Decks()
    {
        InstallHDStreaming(nullptr);
        driver = std::make_unique<TTestDriver>(&host, clock);
        messages.shown.clear(); // the driver's own notice that no port is open
        gPhase = 0;
        TKernelSelectors selectors;
        selectors.mono = [](const TModuleFacts&) { return TAudioFkt(ToneKernel); };
        driver->Runner().SetKernelSelectors(selectors);
        driver->Runner().AddModule(tone.Module());
        driver->Runner().RebuildAudioLoop();
        // The inputs point at the kernel's own output variables, so no cable is needed to bring
        // the tone to the Audio Out.
        out.mem.mppInputs[0] = &gTone[0];
        out.mem.mppInputs[1] = &gTone[1];
        out.mem.mpValues[0] = 1.0f;
        driver->Runner().InsertModule(out.Module());
    }
    ~Decks() override
    {
        // The modules are declared after the driver and would be destroyed before it; resetting
        // here lets the driver go while everything it was given still exists.
        driver.reset();
        InstallDiskStreams(nullptr);
    }

    // One block, once the disk side of the streams has caught up, as it
    // would have between the blocks of a real device.
    void Block()
    {
        for (IDiskStream* stream : {driver->Runner().PlayStream(), driver->Runner().RecordStream()}) {
            const bool recording = stream->GetState() == IDiskStream::kRecording;
            // A recording stream has to report half its ring plus a block, a playing one just the
            // block about to be used.
            const int needed = recording ? THDStreaming::kRecordRingFrames / 2 + kBlock : kBlock;
            // After five seconds the block runs anyway, so a disk side that stopped can't hang the
            // test.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (stream->GetState() != IDiskStream::kClosed && stream->FramesReady() < needed
                   && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        driver->Runner().ProcessBlock();
    }
    void Blocks(int count)
    {
        for (int i = 0; i < count; ++i)
            Block();
    }

    template <class TCommand> TCommand Command(int code, const std::string& leaf)
    {
        TCommand command;
        command.code = code;
        command.folder = MakeStr(folder.folder.path.c_str());
        command.name = MakeStr(leaf.c_str());
        command.type = kFileWav;
        return command;
    }
    // As the tests use the codes: 0 arms the file, 1 starts, 2 stops, 3 plays it back, 6 asks for
    // a new file, 7 returns the status and 8 renames.
    TRecordDeckCommand Recorder(int code, const std::string& leaf = "rec.wav")
    {
        auto command = Command<TRecordDeckCommand>(code, leaf);
        driver->Runner().RecordDeckCommand(command);
        return command;
    }
    // As the tests use the codes: 1 starts, 2 toggles pause, 4 stops, 5 loads the named file and 6
    // returns the status.
    TPlayDeckCommand Player(int code, const std::string& leaf = "")
    {
        auto command = Command<TPlayDeckCommand>(code, leaf);
        driver->Runner().PlayDeckCommand(command);
        return command;
    }
    int FramesOf(const std::string& leaf) { return folder.Open(folder.folder / leaf)->GetFrameCount(); }

    // Runs a block on the driver's thread until it is stuck; Release lets it end.
    void StickABlock()
    {
        // Both flags are set before the thread starts, so the new block can't miss the request,
        // nor can its report be wiped.
        gStuck.store(true);
        gStuckEntered.store(false);
        stuckBlock = std::thread([this] { Block(); });
        while (!gStuckEntered.load())
            std::this_thread::yield();
    }
    void Release()
    {
        // The flag is cleared before the join, which would otherwise wait for the kernel's
        // timeout. Each StickABlock needs a Release: destroying a thread that was not joined ends
        // the program.
        gStuck.store(false);
        stuckBlock.join();
    }
    // A deck command behind the stuck block: it answers within the bound a
    // command may wait (with a generous margin for a loaded machine).
    template <class Command> auto Behind(Command&& command)
    {
        const auto start = std::chrono::steady_clock::now();
        auto answer = command();
        EXPECT_LT(std::chrono::steady_clock::now() - start, kUserActionWait + std::chrono::milliseconds(1500));
        return answer;
    }

    TMessageRecorder messages;
    TFakeHost host;
    TFakeClock clock;
    std::unique_ptr<TTestDriver> driver;
    TFakeModule tone{types::kAdd3};
    TFakeModule out{types::kAudioOut, 1, 16, 1};
    TFakeModule in{types::kAudioIn, 1, 0, 16};
    TSoundFolder folder;
    std::thread stuckBlock;
};

// A block stuck in its computation: the player's stop answers within the
// bound, nothing plays after the stuck block, and the rewind it left is made
// once, at the first status tick after the block went on.
TEST_F(Decks, APlayerStoppedBehindAStuckBlockStopsAtOnceAndRewindsOnceTheBlockEnds)
{
    std::string data;
    for (int f = 0; f < 30000; ++f)
        data += Le16(1000) + Le16(-1000);
    folder.Put("in.wav", Riff(Fmt(2, 44100, 16) + Chunk("data", data)));
    Player(5, "in.wav");
    Player(1);
    // With the device input closed, the Audio In shows what the player feeds it.
    driver->Runner().SetInputOpen(false);
    driver->Runner().InsertModule(in.Module());
    Blocks(2);
    StickABlock();
    EXPECT_EQ(Behind([&] { return Player(4); }).active, 0);
    const TPlayDeckCommand whileStuck = Player(6);
    EXPECT_EQ(whileStuck.stopped, 1);
    EXPECT_GT(whileStuck.position, 0.0f); // the rewind waits for the block
    EXPECT_EQ(Player(1).active, 0);       // and so does a new start
    // The file exists before the load, so the refusal below is not about a missing file.
    folder.Put("next.wav", CountingWavBytes());
    EXPECT_EQ(Behind([&] { return Player(5, "next.wav"); }).length, 0.0f);
    ASSERT_EQ(messages.Texts().size(), 1u); // a load is refused and says so
    EXPECT_NE(messages.Texts()[0].find("does not answer"), std::string::npos) << messages.Texts()[0];
    Release();
    // This first status after the release finds the rewind made; the blocks that follow leave the
    // input silent, and the load refused before now succeeds without another message.
    EXPECT_EQ(Player(6).position, 0.0f);
    Blocks(2);
    EXPECT_EQ(in.mem.Value(0, 0), 0.0f);
    EXPECT_EQ(Player(6).stopped, 1);
    EXPECT_NEAR(Player(5, "next.wav").length, 1000 / 44100.0f, 1e-6);
    EXPECT_EQ(messages.Texts().size(), 1u);
}

// The same for a recording: it ends with the block that was stuck, which
// writes none of its frames, and the file is finished once that block ended,
// holding every frame of the blocks before.
TEST_F(Decks, ARecordingStoppedBehindAStuckBlockEndsAtOnceAndItsFileIsFinishedOnceTheBlockEnds)
{
    Recorder(0);
    Recorder(1);
    Blocks(10);
    StickABlock();
    Behind([&] { return Recorder(2); });
    // The lamp is out while the block still hangs; the status after Release is the one that finds
    // the file finished.
    EXPECT_EQ(Recorder(7).recordLamp, 0);
    Release();
    EXPECT_EQ(Recorder(7).fileInUse, 0);
    EXPECT_EQ(FramesOf("rec.wav"), 10 * kBlock);
    Blocks(2);
    EXPECT_EQ(FramesOf("rec.wav"), 10 * kBlock);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
}

TEST_F(Decks, ARecordedToneIsPlayedBackSampleForSample)
{
    Recorder(0);
    ASSERT_EQ(Recorder(7).armed, 1);
    Recorder(1);
    const int blocks = 3 * 44100 / kBlock;
    std::vector<float> recorded;
    for (int b = 0; b < blocks; ++b) {
        Block();
        recorded.insert(recorded.end(), driver->written[0].begin(), driver->written[0].end());
    }
    EXPECT_NEAR(Recorder(7).time, blocks * kBlock / 44100.0f, 1e-4);
    const TRecordDeckCommand stopped = Recorder(2);
    EXPECT_NEAR(stopped.length, blocks * kBlock / 44100.0f, 1e-4);
    ASSERT_EQ(FramesOf("rec.wav"), blocks * kBlock);
    EXPECT_EQ(Recorder(7).fileInUse, 0);

    Recorder(3);
    for (int b = 0; b < blocks; ++b) {
        Block();
        // Every seventh frame is checked, to within one 16-bit step, 1 / 32768.
        for (int k = 0; k < kBlock; k += 7)
            ASSERT_NEAR(driver->written[0][size_t(k)], recorded[size_t(b * kBlock + k)], 1.0f / 32768.0f)
                << "frame " << b * kBlock + k;
    }
    // The loop used up the recorded frames; one block more lets the deck meet the end of the file.
    Block();
    EXPECT_EQ(Recorder(7).fileInUse, 0); // the end of the file closed the playback
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
}

TEST_F(Decks, ASlowDiskStopsTheRecordingWithoutLosingAFrame)
{
    Recorder(0);
    Recorder(1);
    auto* stream = dynamic_cast<THDStreaming*>(driver->Runner().RecordStream());
    ASSERT_NE(stream, nullptr);
    // With writes held nothing leaves the ring, so the recording must run out of room after some
    // blocks.
    stream->HoldDiskWrites(true);
    int blocks = 0;
    while (stream->GetStreamStatus().writeEvents == 0 && blocks < 2000) {
        // Calls the runner directly, because Block would wait for a disk side that is being held.
        driver->Runner().ProcessBlock();
        ++blocks;
    }
    const TRecordDeckCommand status = Recorder(7);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], "Your harddrive is too slow. Recording has been stopped.");
    EXPECT_EQ(Recorder(7).recordLamp, 0);
    // Every processed block is in the file, including those still in the ring when the recording
    // stopped.
    EXPECT_EQ(FramesOf("rec.wav"), blocks * kBlock);
    EXPECT_NEAR(status.time, blocks * kBlock / 44100.0f, 1e-3);
}

// A disk that fills up is no slow disk: the recording stops with its own
// message, and the file holds every frame that reached the disk.
TEST_F(Decks, AFullDiskStopsTheRecordingAndKeepsWhatReachedIt)
{
    // Room for two seconds of 16-bit stereo, 2 * 44100 frames of 4 bytes = 352800, and 4096 bytes
    // on top.
    TSmallDisk disk(size_t(2 * 44100 * 4 + 4096));
    QV_NEED_SMALL_DISK(disk);
    // Recorder writes to the test folder; this one sends the same commands for a file on the small
    // disk.
    const auto recorder = [&](int code) {
        auto command = Command<TRecordDeckCommand>(code, "rec.wav");
        command.folder = MakeStr(disk.path.c_str());
        driver->Runner().RecordDeckCommand(command);
        return command;
    };
    recorder(0);
    recorder(1);
    IDiskStream* stream = driver->Runner().RecordStream();
    // Five seconds of blocks are more than twice what the disk holds, so the error has to come
    // before the bound.
    for (int blocks = 0; stream->GetStreamStatus().diskError == 0 && blocks < 5 * 44100 / kBlock; ++blocks) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Like the wait in Block, but it also ends on a disk error, so the loop can leave at once.
        while (stream->FramesReady() < THDStreaming::kRecordRingFrames / 2 && stream->GetStreamStatus().diskError == 0
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        driver->Runner().ProcessBlock();
    }
    recorder(7);
    EXPECT_EQ(recorder(7).recordLamp, 0);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"The disk is full. Recording has been stopped; " + disk / "rec.wav" +
                                                         " keeps what was recorded until then."});
    EXPECT_EQ(stream->GetState(), IDiskStream::kClosed);
    EPtr<IAudioFile> file = folder.Open(disk / "rec.wav");
    EXPECT_GE(file->GetFrameCount(), 44100);
    // The frame count in the file must not promise more 16-bit samples than there are bytes on the
    // disk.
    EXPECT_LE(int64_t(file->GetFrameCount()) * file->GetChannels() * 2, int64_t(std::filesystem::file_size(disk / "rec.wav")));
}

TEST_F(Decks, ASynchronisedRecordingRunsFromItsStartToTheEndOfItsLength)
{
    driver->Runner().SetSyncStart(2);
    driver->Runner().SetSyncLength(4);
    driver->Runner().SetRecordStartTrigger(kStartAtSongPosition);
    driver->Runner().SetRecordStopTrigger(kStopAfterLength);
    driver->Runner().SetTempo(120.0f);
    driver->Runner().SetSongPosition(96);
    Block();
    Recorder(0);
    Recorder(1);
    driver->Runner().TransportStart();
    // 144 clocks are one second after 96 at 48 clocks a second, 240 three.
    Blocks(44100 / kBlock);
    EXPECT_EQ(Recorder(7).armed, 1);
    Blocks(2 * 44100 / kBlock + 2);
    EXPECT_EQ(Recorder(7).armed, 1) << "armed again";
    Blocks(100);
    Recorder(2);
    // Clocks 144 to 240 are 96 clocks, two seconds at 48 a second, so 88200 frames. The tolerance
    // of two frames is far less than a block: start and stop must not be rounded to block edges.
    EXPECT_NEAR(FramesOf("rec.wav"), 2 * 44100, 2);
}

TEST_F(Decks, NoteTriggersPauseAndAppendToTheSameFile)
{
    driver->Runner().SetRecordStartTrigger(kTriggerOnNote);
    driver->Runner().SetRecordStopTrigger(kTriggerOnNote);
    // No start command follows: the first note starts the armed deck, and the note off puts it
    // back to armed.
    Recorder(0);
    driver->Runner().OnTriggerNoteOn();
    Blocks(10);
    driver->Runner().OnTriggerNoteOff();
    EXPECT_EQ(Recorder(7).armed, 1);
    // These ten blocks fall between the notes and are left out, so the file ends up with 10 + 5 =
    // 15.
    Blocks(10);
    driver->Runner().OnTriggerNoteOn();
    Blocks(5);
    Recorder(2);
    EXPECT_EQ(FramesOf("rec.wav"), 15 * kBlock);
}

TEST_F(Decks, ThePlayerFeedsTheInputAndRewindsAtTheEnd)
{
    std::string data;
    for (int f = 0; f < 3000; ++f)
        data += Le16(1000) + Le16(-1000);
    folder.Put("in.wav", Riff(Fmt(2, 44100, 16) + Chunk("data", data)));
    EXPECT_EQ(Player(1).active, 0); // nothing loaded
    const TPlayDeckCommand loaded = Player(5, "in.wav");
    EXPECT_NEAR(loaded.length, 3000 / 44100.0f, 1e-6);
    EXPECT_EQ(loaded.fileRate, 44100);
    EXPECT_EQ(Player(2).active, 0); // pause on a stopped player does nothing
    EXPECT_EQ(Player(1).active, 1);
    driver->Runner().SetInputOpen(false);
    driver->Runner().InsertModule(in.Module());
    Blocks(2);
    EXPECT_NEAR(in.mem.Value(0, 0), 1000.0f / 32768.0f, 1e-3);
    EXPECT_NEAR(Player(6).position, 2 * kBlock / 44100.0f, 1e-6);
    Player(2);
    EXPECT_EQ(Player(6).paused, 1);
    Blocks(1);
    EXPECT_EQ(in.mem.Value(0, 0), 0.0f); // a paused player mutes the input
    Player(2);
    // Enough blocks to pass the end of the 3000 frames, where the player stops and rewinds by
    // itself.
    Blocks(20);
    const TPlayDeckCommand status = Player(6);
    EXPECT_EQ(status.active, 0);
    EXPECT_EQ(status.stopped, 1);
    EXPECT_EQ(status.position, 0.0f);
}

// Stereo float samples from a whisper to beyond full scale, frame f at 2f and 2f + 1.
std::vector<float> FloatSamples(int frames)
{
    std::vector<float> samples;
    // Pairs of samples alternate: f = 0 gives -150 / 100 = -1.5, beyond full scale, and f = 2
    // gives -136 / 10000 = -0.0136.
    for (int f = 0; f < 2 * frames; ++f)
        samples.push_back(float((f * 7) % 300 - 150) / (f % 4 < 2 ? 100.0f : 10000.0f));
    return samples;
}

// The player streams a float file into the input as the sound reader reads
// it, sample for sample, beyond full scale included.
TEST_F(Decks, ThePlayerFeedsAFloatFileAsStored)
{
    struct TCase {
        const char* leaf;
        int type;
        std::string (*file)(int channels, int rate, const std::vector<float>& samples);
    };
    const TCase cases[] = {{"float.wav", kFileWav, FloatWav}, {"float.aif", kFileAiff, FloatAifc}};
    // A whole number of blocks, so that each block is filled from the file up to its last frame.
    constexpr int kFrames = 40 * kBlock;
    const std::vector<float> samples = FloatSamples(kFrames);
    driver->Runner().SetInputOpen(false);
    driver->Runner().InsertModule(in.Module());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.leaf);
        folder.Put(c.leaf, c.file(2, 44100, samples));
        auto load = Command<TPlayDeckCommand>(5, c.leaf);
        // Command fills in WAV, which has to be replaced for the AIFF case.
        load.type = c.type;
        driver->Runner().PlayDeckCommand(load);
        ASSERT_EQ(Player(1).active, 1);
        // The Audio In shows the last frame of every block.
        for (int b = 0; b < kFrames / kBlock; ++b) {
            Block();
            const size_t last = size_t(b * kBlock + kBlock - 1);
            // The comparison is exact, so scaling, clipping or a detour over 16 bits would show.
            ASSERT_EQ(in.mem.Value(0, 0), samples[2 * last]) << "block " << b;
            ASSERT_EQ(in.mem.Value(1, 0), samples[2 * last + 1]) << "block " << b;
        }
        Player(4);
    }
}

// A recording played back reaches the device as the file holds it: samples
// beyond full scale are not clipped.
TEST_F(Decks, PlayingBackARecordingWithOversLeavesThemUnclipped)
{
    constexpr int kFrames = 40 * kBlock;
    const std::vector<float> samples = FloatSamples(kFrames);
    folder.Put("rec.wav", FloatWav(2, 44100, samples));
    Recorder(3);
    bool overs = false;
    for (int b = 0; b < kFrames / kBlock; ++b) {
        Block();
        for (int k = 0; k < kBlock; ++k) {
            const size_t f = size_t(b * kBlock + k);
            ASSERT_EQ(driver->written[0][size_t(k)], samples[2 * f]) << "frame " << f;
            ASSERT_EQ(driver->written[1][size_t(k)], samples[2 * f + 1]) << "frame " << f;
            overs = overs || std::fabs(samples[2 * f]) > 1.0f;
        }
    }
    // Makes sure the data did contain samples above full scale, without which the comparison would
    // prove nothing about clipping.
    EXPECT_TRUE(overs);
}

TEST_F(Decks, RecordingOntoThePlayersFileIsRefusedAndOtherFilesAskFirst)
{
    folder.Put("in.wav", CountingWavBytes());
    Player(5, "in.wav");
    Recorder(0, "in.wav");
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_NE(messages.Texts()[0].find("it is currently used for playback"), std::string::npos);
    EXPECT_EQ(Recorder(7).armed, 0);

    folder.Put("old.wav", CountingWavBytes());
    // The answer is queued before the command, because the question is asked and answered within
    // it.
    messages.answers.push_back(TButton::Cancel);
    Recorder(0, "old.wav");
    EXPECT_NE(messages.Texts()[1].find("Overwrite"), std::string::npos);
    EXPECT_EQ(Recorder(7, "old.wav").armed, 0);
    EXPECT_EQ(FramesOf("old.wav"), 1000);
}

TEST_F(Decks, ANewFileInAMissingFolderMovesToTheAudioFolder)
{
    TRecordDeckCommand command;
    command.code = 6;
    command.folder = MakeStr((folder.folder / "gone").c_str());
    driver->Runner().RecordDeckCommand(command);
    EXPECT_EQ(command.name, MakeStr("untitled Audiofile.wav"));
    EXPECT_EQ(command.folder, AudioFolder()->GetFolder());
}

TEST_F(Decks, RenamingAsksBeforeReplacingAndKeepsTheNameWhenRefused)
{
    folder.Put("a.wav", CountingWavBytes());
    folder.Put("b.wav", CountingWavBytes());
    TRecordDeckCommand command = Recorder(5, "a.wav");
    command.code = 8;
    command.newName = MakeStr("b.wav");
    messages.answers.push_back(TButton::Cancel);
    driver->Runner().RecordDeckCommand(command);
    EXPECT_EQ(command.name, MakeStr("a.wav"));
    // The same command again, now with no answer queued: the rename goes through and replaces
    // b.wav.
    driver->Runner().RecordDeckCommand(command);
    EXPECT_EQ(command.name, MakeStr("b.wav"));
    EXPECT_FALSE(std::filesystem::exists(folder.folder / "a.wav"));
}

// ---- the decks the user sees ----

// A player box that keeps what it was told.
struct TFakePlayerBox : IPlayerBox {
    bool IsVisible() override { return true; }
    void SetTimeText(const TStr& text) override { time = text.Std(); }
    void SetLengthText(const TStr& text) override { length = text.Std(); }
    void ShowPlaying(bool on) override { playing = on; }
    void ShowPaused(bool) override {}
    void ShowStopped(bool) override {}
    bool IsLoopOn() override { return false; }
    void SetLoop(bool) override {}
    void ClearList() override { list.clear(); }
    void AddListEntry(const TStr& text) override { list.push_back(text.Std()); }
    void SelectListEntry(int index) override { selected = index; }

    std::string time, length;
    bool playing = false;
    std::vector<std::string> list;
    int selected = -1;
};

// Adds the interface through which the user-facing decks reach their surroundings, so a test can
// pass itself as the host. Commands go to the same runner as in Decks, the player's display is the
// fake box, and file dialogs are answered from a script. There is no recorder box and no work
// folder: both are null.
class UserDecks : public Decks, public IDeckHost {
protected:
    IDeckCommands* DeckDriver() override { return &driver->Runner(); }
    IPlayerBox* PlayerBox() override { return &playerBox; }
    IRecorderBox* RecorderBox() override { return nullptr; }
    TStr AudioPath() override { return MakeStr("/audio/path"); }
    IFileName* AudioWorkFolder() override { return nullptr; }

    void Put(const std::string& leaf)
    {
        std::filesystem::create_directories(std::filesystem::path(folder.folder / leaf).parent_path());
        folder.Put(leaf, CountingWavBytes());
    }

    TFakePlayerBox playerBox;
    TScriptedFileDialogs dialogs;
};

TEST(DeckTime, ShowsMinutesAndTenthsOfSeconds)
{
    // Tenths are not rounded up: 61.25 shows as 01:01.2, and 0.04 as zero.
    EXPECT_EQ(FormatDeckTime(125.0f), MakeStr("02:05.0"));
    EXPECT_EQ(FormatDeckTime(0.04f), MakeStr("00:00.0"));
    EXPECT_EQ(FormatDeckTime(61.25f), MakeStr("01:01.2"));
}

TEST_F(UserDecks, ThePlayListHoldsTheTreesAiffFilesBeforeItsWavFiles)
{
    Put("b.wav");
    Put("sub/a.wav");
    folder.Put("c.aif", Form(Comm(1, 1000, 16, 44100) + Ssnd(std::string(2000, '\1'))));
    folder.Put("notes.txt", "x");
    TPlayDeck deck(*this);
    dialogs.answers.push_back(folder.folder / "b.wav");
    ASSERT_TRUE(deck.SelectFile());
    ASSERT_EQ(playerBox.list.size(), 3u);
    EXPECT_EQ(playerBox.list[0], "c.aif");
    EXPECT_EQ(dialogs.requests[0].title, MakeStr("Select an Audio File..."));
    // The order among the WAV files is left open, so b.wav may be second or third.
    const int chosen = playerBox.list[1] == "b.wav" ? 1 : 2;
    EXPECT_EQ(playerBox.selected, chosen);
    EXPECT_EQ(playerBox.length, "00:00.0");
    EXPECT_EQ(driver->Runner().PlayStream()->GetFileName()->GetName(1), MakeStr("b.wav"));
}

TEST_F(UserDecks, AFolderWithoutSoundsListsEmptyAndLoadsNothing)
{
    folder.Put("notes.txt", "x");
    TPlayDeck deck(*this);
    EPtr<IFileName> name = NameOf(folder.folder / "notes.txt");
    deck.SetFile(*name);
    // The box shows one line saying empty, yet the deck counts its list as having no entries.
    EXPECT_TRUE(deck.IsListEmpty());
    EXPECT_EQ(playerBox.list, std::vector<std::string>{"empty"});
    EXPECT_EQ(driver->Runner().PlayStream()->GetState(), IDiskStream::kClosed);
}

TEST_F(UserDecks, ALoadedEntryGoesOnPlayingOnlyWhenThePlayerPlayed)
{
    Put("a.wav");
    Put("b.wav");
    TPlayDeck deck(*this);
    deck.SetFile(*NameOf(folder.folder / "a.wav"));
    deck.LoadEntry(1);
    EXPECT_EQ(deck.Command().active, 0);
    // LoadEntry left the player stopped above; from here on it plays, so the next load has to go
    // on with the new file.
    deck.Play();
    deck.LoadEntry(0);
    EXPECT_EQ(deck.Command().active, 1);
    // The box is read only after UpdateStatus has passed the deck's state on to it.
    deck.UpdateStatus();
    EXPECT_TRUE(playerBox.playing);
    deck.Stop();
    deck.UpdateStatus();
    EXPECT_FALSE(playerBox.playing);
}

TEST_F(UserDecks, TheRecorderStartsUntitledAndKeepsItsDialogClosedWhileInUse)
{
    TRecordDeck deck(*this);
    // Name and folder are set before any file was chosen; the folder is the host's AudioPath.
    EXPECT_EQ(deck.Command().name, MakeStr("untitled Audiofile.wav"));
    EXPECT_EQ(deck.Command().folder, MakeStr("/audio/path"));

    dialogs.answers.push_back(folder.folder / "take.wav");
    ASSERT_EQ(deck.SelectFile(), 1);
    EXPECT_EQ(deck.Command().name, MakeStr("take.wav"));
    deck.Record();
    deck.UpdateStatus();
    EXPECT_EQ(deck.SelectFile(), 1);
    EXPECT_EQ(dialogs.requests.size(), 1u); // no second dialog while armed
    deck.Stop();
    EXPECT_TRUE(std::filesystem::exists(folder.folder / "take.wav"));
}

} // namespace
