// Tapedeck 1 and 2 with a tape that streams from disk: recording writes the
// blocks to the file at the record rate and plays them back, one-channel files
// reach both outputs, files at a rate the fixed resampler lacks play at their
// pitch, bad files stop the deck, and the stream commands run on the UI thread
// while the deck plays on the audio thread.
#include "sampling/selection.h"
#include "sampling/statelayout.h"
#include "sampling/tapedeck.h"
#include "sampling/tapedisk.h"

#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "base/smalldisk.h"
#include "devices/noaudioensemble.h"
#include "model/ensemble/scheduler.h"
#include "samplefixture.h"
#include "sound/audiofile.h"
#include "sound/hdstreaming.h"
#include "sound/programs.h"
#include "sound/recordbuffer.h"
#include "sound/soundfiles.h"
#include "tapedeckevents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

using T = TTapedeckSlot;
// Frames a paced play waits for in the ring before each block of ticks.
constexpr int kPacedFramesAhead = 4096;
// What 16 bits give back of a sample may differ from it by a step.
constexpr float kStep = 1.0f / 32768.0f;

// Samples well inside full scale, so that 16 bits give them back closely.
float SampleInsideFullScale(int t) { return float((t * 37) % 2000 - 1000) / 1100.0f; }

struct TDeckSetup {
    TModuleType type = types::kTapedeck1;
    int engineRate = 44100;
};

class TapeDiskTest : public testing::Test {
protected:
    void MakeDeck(TDeckSetup setup = {})
    {
        InstallSampleModules();
        block = std::make_unique<TSampleBlock>(setup.type, 1, 1.0f / float(setup.engineRate));
        block->module.mpRecordBuffer.Reset(NewRecordBuffer(&block->module, setup.type == types::kTapedeck2 ? 2 : 1, 1000));
        Tape().GetFileName()->Assign(*NameOf(scratch / "tape.wav"));
        ASSERT_EQ(Tape().SetStreaming(1), 1);
        TapedeckState::Init(block->module);
        Serve();
        block->TakeCaught();
    }
    IRecordBuffer& Tape() { return dynamic_cast<IRecordBuffer&>(*block->module.mpRecordBuffer.Get()); }
    TTapeDisk& Disk() { return *Query<TTapeDisk>(block->module.mpTapeDisk.Get()); }
    void Serve() { Disk().Serve(); }
    void Send(int id, float value) { GetMonoSampEventFkt(id)(block->mem, 0, value); }
    int Word(int slot) const { return std::bit_cast<int32_t>(block->Slot(slot)); }
    // Runs the deck for n ticks over inputs from `first` on (channel 1 negated),
    // answering outputs L and R of every tick.
    std::vector<std::array<float, 2>> Run(int n, int first = 0, bool withInput = false)
    {
        const TAudioFkt kernel = MonoKernel(block->module.GetType(), 0);
        std::vector<std::array<float, 2>> out;
        const bool stereo = block->descriptor.signalSlots > 1;
        for (int t = first; t < first + n; ++t) {
            block->SetInput(0, withInput ? SampleInsideFullScale(t) : 0.0f);
            if (stereo)
                block->SetInput(1, withInput ? -SampleInsideFullScale(t) : 0.0f);
            kernel(block->mem);
            out.push_back({block->Slot(T::out), stereo ? block->Slot(T::out + 1) : 0.0f});
        }
        return out;
    }
    int FileFrames(const std::string& path)
    {
        EPtr<IAudioFile> file(OpenAudioFile(*NameOf(path), 1024, 0));
        return file->GetFrameCount();
    }
    void Sox(std::vector<std::string> args)
    {
        if (!HaveSox())
            GTEST_SKIP() << "sox is not installed (scripts/deps installs it)";
        args.insert(args.begin(), "sox");
        ASSERT_EQ(RunProgram(args), 0);
    }
    // Plays the tape's file (after the deck opens it) for n ticks.
    std::vector<std::array<float, 2>> PlayFile(int n)
    {
        Send(kPlay, 1.0f);
        Serve();
        return Run(n);
    }
    // The same, as a device would pace it: a block of ticks takes a period, in which the stream's
    // disk thread refills the ring. A test runs blocks far faster than that, so before each it
    // waits until the ring holds several blocks' worth (or the rest of the file).
    std::vector<std::array<float, 2>> PlayFilePaced(int n, int blockTicks)
    {
        Send(kPlay, 1.0f);
        Serve();
        EXPECT_GE(Disk().Stream().FramesReady(), kPacedFramesAhead) << "the ring is filled when the file opens";
        std::vector<std::array<float, 2>> out;
        for (int first = 0; first < n; first += blockTicks) {
            WaitUntilTheRingIsFilled();
            for (const auto& frame : Run(std::min(blockTicks, n - first), first))
                out.push_back(frame);
        }
        return out;
    }
    void WaitUntilTheRingIsFilled()
    {
        THDStreaming& stream = Disk().Stream();
        const auto rest = [&] { return stream.GetLengthFrames() - stream.GetStreamStatus().readPosition; };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (stream.FramesReady() < std::min(kPacedFramesAhead, rest()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    TScratchFolder scratch;
    std::unique_ptr<TSampleBlock> block;
};

struct TRecordCase {
    int engineRate;
    int portRate;
    int framesPerBlock;
};

// Records 10 blocks and 50 frames through an ensemble's port rate: each block
// reaches the file as 96 x port rate / engine rate frames, the held frames
// when the recording ends, and the file plays back what went in.
TEST_F(TapeDiskTest, RecordingWritesTheBlocksAtThePortRateAndPlaysThemBack)
{
    for (const TRecordCase c : {TRecordCase{44100, 44100, 96}, TRecordCase{88200, 44100, 48}}) {
        SCOPED_TRACE(c.engineRate);
        TEnsembleOnNoAudio player;
        player.ensemble->PortSampleRate().Set(float(c.portRate), nullptr);
        player.ensemble->RateFactor().Set(float(c.engineRate) / float(c.portRate), nullptr);
        MakeDeck({types::kTapedeck1, c.engineRate});
        block->module.mpEnsemble = player.ensemble.get();
        Send(kRec, 1.0f);
        Serve();
        const std::vector<std::array<float, 2>> monitor = Run(10 * 96, 0, true);
        EXPECT_EQ(monitor[5][0], SampleInsideFullScale(5)) << "the input is monitored";
        EXPECT_EQ(Disk().Stream().GetStreamStatus().framesWritten, 10 * c.framesPerBlock);
        Run(50, 10 * 96, true);
        EXPECT_EQ(TapedeckState::GetPosition(block->module), float(10 * 96));
        Send(kRec, 0.0f);
        Run(1); // the deck ends its recording at its next tick
        Serve();
        const int frames = 10 * c.framesPerBlock + 50 * c.framesPerBlock / 96;
        EXPECT_NEAR(FileFrames(scratch / "tape.wav"), frames, 1);
        EXPECT_NEAR(TapedeckState::GetLengthMs(block->module), 1010.0f * 1000.0f / float(c.engineRate),
                    2000.0f / float(c.portRate));
        EXPECT_EQ(Disk().FileRate(), c.portRate) << "the recording opens for playback";

        const std::vector<std::array<float, 2>> out = PlayFile(10 * 96 + 50);
        for (int t = 0; c.engineRate == c.portRate && t < 10 * 96 + 50; ++t)
            ASSERT_NEAR(out[size_t(t)][0], SampleInsideFullScale(t), kStep) << "tick " << t;
        block->module.mpEnsemble = nullptr;
    }
}

TEST_F(TapeDiskTest, TheDeckSendsItsStateAndTheFileLength)
{
    MakeDeck();
    Send(kRec, 1.0f);
    Serve();
    Run(4410, 0, true);
    Send(kRec, 0.0f);
    Run(1); // the deck ends its recording at its next tick
    Serve();
    Run(1);
    PlayFile(4410 + 200);
    Serve(); // the file rewinds
    Run(1);
    const std::vector<TCaught> caught = block->TakeCaught();
    EXPECT_EQ(caught, (std::vector<TCaught>{{0, 0, 1.0f}, {0, 0, 0.0f}, {1, 0, 1.0f}, {4, 0, 100.0f}, {1, 0, 0.0f}}))
        << "recording, stopped, playing 100 ms, and stopped at the end of the file";
    EXPECT_EQ(Word(T::deckState), 2);
}

TEST_F(TapeDiskTest, AOneChannelFileReachesBothOutputs)
{
    MakeDeck({types::kTapedeck2});
    Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", scratch / "mono.wav", "synth", "0.1", "sine", "1000"});
    Tape().LoadAudioBuffer(*NameOf(scratch / "mono.wav"));
    Serve();
    const std::vector<std::array<float, 2>> out = PlayFile(2000);
    float loudest = 0.0f;
    for (const auto& frame : out) {
        ASSERT_EQ(frame[0], frame[1]);
        loudest = std::max(loudest, std::abs(frame[0]));
    }
    EXPECT_GT(loudest, 0.5f);
}

// The fixed resampler has no 160:147 ratio: the general converter plays a
// 441 Hz tone written at 44.1 kHz at 441 Hz under a 48 kHz engine. The file
// is longer than the ring, so the disk thread refills it while it plays.
TEST_F(TapeDiskTest, AFileAtARateTheResamplerLacksPlaysAtItsPitch)
{
    MakeDeck({types::kTapedeck1, 48000});
    Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", scratch / "tone.wav", "synth", "1.2", "sine", "441"});
    Tape().LoadAudioBuffer(*NameOf(scratch / "tone.wav"));
    Serve();
    const std::vector<std::array<float, 2>> out = PlayFilePaced(48000 + 4800, 480);
    int crossings = 0;
    for (size_t t = 4801; t < out.size(); ++t)
        crossings += (out[t - 1][0] < 0.0f) != (out[t][0] < 0.0f);
    EXPECT_NEAR(crossings, 2 * 441, 2) << "one second holds 441 cycles";
    EXPECT_GT(std::abs(out[4800 + 27][0]), 0.5f) << "not silent";
}

// A float file streams as the sound reader reads it, sample for sample, from
// a whisper to beyond full scale; a stereo one keeps its channels apart.
TEST_F(TapeDiskTest, AFloatFilePlaysEverySampleAsStored)
{
    struct TCase {
        const char* leaf;
        std::string (*file)(int channels, int rate, const std::vector<float>& samples);
        TModuleType type;
    };
    const TCase cases[] = {{"float.wav", FloatWav, types::kTapedeck1}, {"float.aif", FloatAifc, types::kTapedeck2}};
    constexpr int kFrames = 20000;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.leaf);
        MakeDeck({c.type});
        const int channels = c.type == types::kTapedeck2 ? 2 : 1;
        std::vector<float> samples;
        for (int f = 0; f < kFrames; ++f)
            for (int k = 0; k < channels; ++k)
                samples.push_back(float((f * 7 + k * 50) % 300 - 150) / (f % 2 ? 100.0f : 10000.0f));
        TScratchFolder::Put(scratch / c.leaf, c.file(channels, 44100, samples));
        Tape().LoadAudioBuffer(*NameOf(scratch / c.leaf));
        Serve();
        const std::vector<std::array<float, 2>> out = PlayFilePaced(kFrames, 256);
        for (int f = 0; f < kFrames; ++f)
            for (int k = 0; k < channels; ++k)
                ASSERT_EQ(out[size_t(f)][size_t(k)], samples[size_t(f * channels + k)]) << "frame " << f << " channel " << k;
    }
}

// A looping file plays on without a gap and sends Wrap on the tick its first
// frame plays again.
TEST_F(TapeDiskTest, ALoopingFileWrapsWhereItsStartIsHeard)
{
    MakeDeck();
    Send(kRec, 1.0f);
    Serve();
    Run(1000, 0, true);
    Send(kRec, 0.0f);
    Run(1); // the deck ends its recording at its next tick
    Send(kLoop, 1.0f);
    Serve();
    Send(kPlay, 1.0f);
    block->TakeCaught();
    std::vector<int> wraps;
    for (int t = 0; t < 3000; ++t) {
        ASSERT_NEAR(Run(1)[0][0], SampleInsideFullScale(t % 1000), kStep) << "tick " << t;
        for (const TCaught& event : block->TakeCaught())
            if (event.out == kOutWrap)
                wraps.push_back(t);
    }
    EXPECT_EQ(wraps, (std::vector<int>{1000, 2000}));
}

// A header with a rate of 0 gives no pitch: the file is refused and the deck stops.
TEST_F(TapeDiskTest, AFileWithoutARateIsRefused)
{
    MakeDeck({types::kTapedeck2});
    Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", scratch / "norate.wav", "synth", "0.1", "sine", "1000"});
    std::string bytes = TScratchFolder::Get(scratch / "norate.wav");
    ASSERT_GT(bytes.size(), 44u);
    bytes.replace(24, 4, std::string(4, '\0')); // the fmt chunk's rate
    TScratchFolder::Put(scratch / "norate.wav", bytes);
    Tape().GetFileName()->Assign(*NameOf(scratch / "norate.wav"));
    TapedeckState::Init(block->module);
    Serve();
    const std::vector<std::array<float, 2>> out = PlayFile(300);
    EXPECT_EQ(Disk().FileRate(), 0);
    EXPECT_EQ(Word(T::deckState), 2);
    EXPECT_EQ(out.back()[0], 0.0f);
}

// Renaming the file while the deck records ends the recording with every
// frame, closes the file before the rename and plays the renamed file.
TEST_F(TapeDiskTest, RenamingTheFileWhileRecordingKeepsTheRecording)
{
    MakeDeck();
    Send(kRec, 1.0f);
    Serve();
    Run(1000, 0, true);
    ASSERT_EQ(Tape().RenameStreamFile(MakeStr("renamed")), 0);
    EXPECT_EQ(FileFrames(scratch / "renamed.wav"), 1000);
    Serve();
    const std::vector<std::array<float, 2>> out = PlayFile(1000);
    EXPECT_NEAR(out[999][0], SampleInsideFullScale(999), kStep);
}

// Rec and Play sent while a tape change holds the deck (here while the rename
// asks whether to replace a file) act once the change is over: the last start
// asked wins, a stop cancels its start.
TEST_F(TapeDiskTest, RecAndPlaySentDuringATapeChangeActAfterIt)
{
    struct TCase {
        const char* what;
        std::vector<std::pair<int, float>> sent;
        int deckState;  // 2 stopped, 3 recording, 4 playing
    };
    const TCase cases[] = {
        {"Rec", {{kRec, 1.0f}}, 3},
        {"Play", {{kPlay, 1.0f}}, 4},
        {"Rec and its stop", {{kRec, 1.0f}, {kRec, 0.0f}}, 2},
        {"Play, then Rec", {{kPlay, 1.0f}, {kRec, 1.0f}}, 3},
    };
    // Sends the case's events when the question shows, and says yes.
    struct TSendingSink : IMessageSink {
        TButton Show(const TStr&, const TStr&, int) override
        {
            send();
            return TButton::Yes;
        }
        std::function<void()> send;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDeck();
        Send(kRec, 1.0f);
        Serve();
        Run(1000, 0, true);
        Send(kRec, 0.0f);
        Run(1); // the deck ends its recording at its next tick
        Serve();
        TScratchFolder::Put(scratch / "taken.wav", "");
        TSendingSink sink;
        sink.send = [&] {
            for (const auto& [id, value] : c.sent)
                Send(id, value);
        };
        IMessageSink* previous = SetMessageSink(&sink);
        const int renamed = Tape().RenameStreamFile(MakeStr("taken"));
        SetMessageSink(previous);
        ASSERT_EQ(renamed, 0);
        Serve();
        EXPECT_EQ(Word(T::deckState), c.deckState);
    }
}

// Three seconds recorded onto a disk that holds one: the next serve says why
// the deck stops (at its next tick), and it plays the file, which holds what
// reached the disk.
TEST_F(TapeDiskTest, AFullDiskEndsTheRecordingWithWhatReachedIt)
{
    constexpr int kRate = 44100;
    TSmallDisk disk(size_t(kRate * 2 + 4096)); // a second of 16-bit mono
    QV_NEED_SMALL_DISK(disk);
    TMessageRecorder messages;
    MakeDeck();
    Tape().GetFileName()->Assign(*NameOf(disk / "tape.wav"));
    Send(kRec, 1.0f);
    Serve();
    ASSERT_EQ(Disk().StreamState(), IDiskStream::kRecording);
    for (int t = 0; t < 3 * kRate && Disk().StreamState() == IDiskStream::kRecording; t += kRate / 10) {
        Run(kRate / 10, t, true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Disk().Stream().FramesReady() < THDStreaming::kRecordRingFrames - kRate &&
               Disk().Stream().GetStreamStatus().diskError == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        Serve();
    }
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"The disk is full. Recording has been stopped; " +
                                                         disk / "tape.wav" + " keeps what was recorded until then."});
    EXPECT_EQ(Disk().StreamState(), IDiskStream::kPlayback) << "the deck plays what it recorded";
    EPtr<IAudioFile> file(OpenAudioFile(*NameOf(disk / "tape.wav"), 1024, 0));
    EXPECT_GE(file->GetFrameCount(), kRate);
    for (int first = 0; first < file->GetFrameCount(); first += 1024) {
        const int got = file->LoadFrames(first);
        for (int k = 0; k < got; ++k)
            ASSERT_NEAR(file->GetValue(k, 0), SampleInsideFullScale(first + k), kStep) << "frame " << first + k;
    }
    const std::vector<std::array<float, 2>> out = PlayFile(1000);
    EXPECT_NEAR(out[999][0], SampleInsideFullScale(999), kStep);
}

// The program's scheduler serves the deck's commands on its timer, for as
// long as the deck lives.
TEST_F(TapeDiskTest, TheStreamSchedulersTimerServesTheCommands)
{
    static TPumpedScheduler scheduler;
    InstallHDStreaming([]() -> IScheduler* { return &scheduler; });
    MakeDeck();
    EXPECT_EQ(scheduler.TimerCount(), 1);
    Send(kRec, 1.0f);
    scheduler.Tick();
    EXPECT_EQ(Disk().Asked(), 0u);
    EXPECT_EQ(Disk().StreamState(), IDiskStream::kRecording);
    block.reset();
    EXPECT_EQ(scheduler.TimerCount(), 0);
    InstallHDStreaming(nullptr);
}

// The audio thread ticks the deck and sends its events, the UI thread serves
// the stream commands, the stream's disk thread moves the frames.
TEST_F(TapeDiskTest, CommandsServedOnTheUiThreadMeetTheTicksOnTheAudioThread)
{
    MakeDeck({types::kTapedeck2});
    std::atomic<bool> done{false};
    std::vector<std::array<float, 2>> played;
    std::thread audio([&] {
        // Ticks while commands wait hold; one that meets the end of the wait
        // records a silent frame ahead of the input.
        const auto served = [&] {
            while (Disk().Asked() != 0)
                Run(1);
        };
        Send(kRec, 1.0f);
        served();
        Run(5000, 0, true);
        Send(kRec, 0.0f);
        Run(1); // the deck ends its recording at its next tick
        served();
        Send(kPlay, 1.0f);
        played = Run(5000);
        done = true;
    });
    while (!done) {
        Serve();
        std::this_thread::yield();
    }
    audio.join();
    const auto heard = std::find_if(played.begin(), played.end(), [](auto& frame) { return frame[0] != 0.0f; });
    const size_t silent = size_t(heard - played.begin());
    ASSERT_LT(silent, 5u);
    for (size_t t = silent; t < played.size(); ++t) {
        ASSERT_NEAR(played[t][0], SampleInsideFullScale(int(t - silent)), kStep) << "tick " << t;
        ASSERT_NEAR(played[t][1], -SampleInsideFullScale(int(t - silent)), kStep) << "tick " << t;
    }
}

} // namespace
