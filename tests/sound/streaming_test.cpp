// Sound files streamed block by block, and disk streams that play and record
// them without the audio side ever waiting for the disk.
#include "base/channelbuffer.h"
#include "base/messagerecorder.h"
#include "base/smalldisk.h"
#include "model/ensemble/scheduler.h"
#include "programs.h"
#include "sound/hdstreaming.h"
#include "soundfiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// All tests here open files of that format with this block, so their expected frames are written
// as multiples of it.
constexpr int kN = 512; // read block of 16-bit stereo files

// A 16-bit stereo WAV whose left channel counts frames and whose right one
// counts down.
std::string CountingWav(int frames)
{
    // The mask keeps the count within 0 to 32767: frame 32768 starts at 0 again. The negated
    // channel therefore never needs -32768.
    std::string data;
    for (int f = 0; f < frames; ++f)
        data += Le16(f & 0x7FFF) + Le16(-(f & 0x7FFF));
    return Riff(Fmt(2, 44100, 16) + Chunk("data", data));
}

// The left sample of frame k of a streaming block, as stored.
int Left(IAudioBuf& block, int frame) { return *reinterpret_cast<int16_t*>(block.GetSampleAddress(frame, 0)); }

class Streaming : public ::testing::Test {
protected:
    // Writes, opens and prepares a counting file. The loop mode is set before PrepareStreaming,
    // which answers whether the file lies whole in memory; callers that don't care pass no
    // pointer.
    EPtr<IAudioFile> Prepared(int frames, int loop, int* whole = nullptr)
    {
        EPtr<IAudioFile> file = folder.Open(folder.Put("count.wav", CountingWav(frames)));
        file->SetLoopMode(loop);
        const int w = file->PrepareStreaming(kN);
        if (whole)
            *whole = w;
        return file;
    }

    // Reads one block through the file's machinery: its frames and its first
    // and last left samples.
    struct TBlock {
        int frames, first, last;
    };
    // With less than one frame there is no block to look at, so first and last are -1. Otherwise
    // the block is converted before its samples are read, since it arrives as the file stores it.
    static TBlock Next(IAudioFile& file)
    {
        IAudioBuf* out = nullptr;
        const int frames = file.ReadNextBlock(out);
        if (frames < 1)
            return {frames, -1, -1};
        file.ConvertAfterRead(*out, frames, 0);
        return {frames, Left(*out, 0), Left(*out, frames - 1)};
    }

    TSoundFolder folder;
};

TEST_F(Streaming, BlocksWithoutLoopEndWithTheShortBlockAndThenNothing)
{
    // 1792 frames: three full blocks of 512 and a last one of 256, holding frames 1536 to 1791.
    EPtr<IAudioFile> file = Prepared(3 * kN + kN / 2, 0);
    const TBlock expected[] = {{kN, 0, kN - 1}, {kN, kN, 2 * kN - 1}, {kN, 2 * kN, 3 * kN - 1},
                               {kN / 2, 3 * kN, 3 * kN + kN / 2 - 1}};
    for (const TBlock& block : expected) {
        const TBlock got = Next(*file);
        EXPECT_EQ(got.frames, block.frames);
        EXPECT_EQ(got.first, block.first);
        EXPECT_EQ(got.last, block.last);
    }
    // Asked twice, because the end must stay the end and not start the file again.
    EXPECT_EQ(Next(*file).frames, 0);
    EXPECT_EQ(Next(*file).frames, 0);
}

TEST_F(Streaming, LoopedBlocksStayFullAndCrossTheEndThroughTheSeam)
{
    const int frames = 3 * kN + kN / 2;
    EPtr<IAudioFile> file = Prepared(frames, 1);
    // Frame after frame of the file, forever: every block continues the last.
    int expected = 0;
    for (int k = 0; k < 40; ++k) {
        IAudioBuf* out = nullptr;
        ASSERT_EQ(file->ReadNextBlock(out), kN) << "block " << k;
        file->ConvertAfterRead(*out, kN, 0);
        for (int f = 0; f < kN; ++f, expected = (expected + 1) % frames)
            ASSERT_EQ(Left(*out, f), expected) << "block " << k << " frame " << f;
    }
}

TEST_F(Streaming, ShortFilesLieWholeInTheWorkBlock)
{
    int whole = 0;
    // 1023 frames, one short of two blocks, are kept whole. ReadNextBlock then has nothing to read
    // and answers 0, yet still hands out a buffer, and GetValue reaches the last frame, 1022.
    EPtr<IAudioFile> file = Prepared(2 * kN - 1, 1, &whole);
    EXPECT_EQ(whole, 1);
    IAudioBuf* out = nullptr;
    EXPECT_EQ(file->ReadNextBlock(out), 0);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(file->GetValue(2 * kN - 2, 0), float(2 * kN - 2) / 32768.0f);
}

TEST_F(Streaming, EightBitWavSamplesTurnSignedAndAiffOnesStay)
{
    const std::string bytes(2 * 2048 + 2, '\0');
    // 8-bit WAV samples are unsigned with silence at 0x80, so conversion must turn 0x80 into 0 and
    // 0xFF into 127.
    std::string wavData(4096, char(0x80));
    wavData[1] = char(0xFF);
    EPtr<IAudioFile> wav = folder.Open(folder.Put("8.wav", Riff(Fmt(1, 44100, 8) + Chunk("data", wavData))));
    wav->PrepareStreaming(2048);
    IAudioBuf* out = nullptr;
    wav->ReadNextBlock(out);
    wav->ConvertAfterRead(*out, 2048, 0);
    EXPECT_EQ(int8_t(*out->GetSampleAddress(0, 0)), 0);
    EXPECT_EQ(int8_t(*out->GetSampleAddress(1, 0)), 127);

    // 8-bit AIFF samples are signed already, so the same byte 0x80 means -128 and must not be
    // shifted.
    std::string aiffData(4096, char(0x80));
    EPtr<IAudioFile> aiff = folder.Open(folder.Put("8.aif", Form(Comm(1, 4096, 8, 44100) + Ssnd(aiffData))));
    aiff->PrepareStreaming(2048);
    aiff->ReadNextBlock(out);
    aiff->ConvertAfterRead(*out, 2048, 0);
    EXPECT_EQ(int8_t(*out->GetSampleAddress(0, 0)), -128);
}

TEST_F(Streaming, RecordBlocksAreWrittenWholeOrAsAskedAndCounted)
{
    EPtr<IFileName> name = NameOf(folder.folder / "rec.wav");
    TAudioFileSpec spec;
    spec.frameCount = 512;
    EPtr<IAudioFile> file(CreateAudioFile(*name, spec, 1));
    IAudioBuf* block = file->CreateRecordBuffers(512);
    // The buffer is far longer than the 512 frames asked for: 32 times, or 16384 frames.
    ASSERT_EQ(block->GetLength(), 32 * 512);
    block->SetValue(5, 0.5f, 0);
    file->ConvertBeforeWrite(*block, block->GetLength(), 0);
    // 0 writes the whole block and answers another buffer to fill, so recording can go on in one
    // while the other is written. The 100 below writes just that many frames, for a total of
    // 16484.
    IAudioBuf* second = file->WriteRecordBlock(0);
    EXPECT_NE(second, block);
    file->WriteRecordBlock(100);
    EXPECT_EQ(file->FinishRecording(), 32 * 512 + 100);
    // The file is closed before it is opened again, so that the count is read from the finished
    // header.
    file->Close();
    EPtr<IAudioFile> back = folder.Open(folder.folder / "rec.wav");
    EXPECT_EQ(back->GetFrameCount(), 32 * 512 + 100);
}

// ---- disk streams ----

class DiskStreams : public Streaming {
protected:
    // Reads like the audio thread, but waits for the disk side first, so
    // that a slow test machine cannot make the stream run dry.
    int Read(THDStreaming& stream, TChannelBuffer& out, int frames, int loop = 0)
    {
        // The limit turns a stalled disk side into a failed expectation instead of a test that
        // hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (stream.FramesReady() < frames && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return stream.ReadFrames(frames, loop, out);
    }

    // Every frame of the left channel until the stream ends.
    std::vector<float> ReadAll(THDStreaming& stream, int channels = 2)
    {
        TChannelBuffer out(channels, channels, 44100, 300);
        out.AllocChannels();
        std::vector<float> left;
        // The guard ends a stream that never reports its end after 3,000,000 frames.
        for (int guard = 0; guard < 10000; ++guard) {
            const int whole = Read(stream, out, 300);
            // A result of 0 means the stream ended inside this block. The rest of the buffer is
            // silence and is cut off: 5000 frames come as 16 full reads of 300 and one of 200.
            const int valid = whole ? 300 : FramesUntilSilence(out);
            left.insert(left.end(), out.Channel(0), out.Channel(0) + valid);
            if (!whole)
                break;
        }
        return left;
    }

    // Searches backwards for the last frame that is not zero in both channels, so the buffer needs
    // two. A sound that itself ends in zeros would come out too short; the counting files end on
    // other values.
    static int FramesUntilSilence(const TChannelBuffer& out)
    {
        int frames = out.Length();
        while (frames > 0 && out.Channel(0)[frames - 1] == 0.0f && out.Channel(1)[frames - 1] == 0.0f)
            --frames;
        return frames;
    }

    EPtr<IFileName> Name(const std::string& leaf) { return NameOf(folder.folder / leaf); }
};

TEST_F(DiskStreams, AClosedStreamReadsSilence)
{
    THDStreaming stream;
    TChannelBuffer out(2, 2, 44100, 64);
    out.AllocChannels();
    // Filled with ones first, so that the zero below proves that silence was written and not
    // merely left there.
    std::fill_n(out.Channel(0), 64, 1.0f);
    EXPECT_EQ(stream.ReadFrames(64, 0, out), 0);
    EXPECT_EQ(out.Channel(0)[63], 0.0f);
    EXPECT_EQ(stream.GetSampleRate(), 44100.0);
    // Rewinding a stream without a file must leave it closed.
    stream.Rewind(1);
    EXPECT_EQ(stream.GetState(), THDStreaming::kClosed);
}

TEST_F(DiskStreams, PlaysAFileToItsEndAndKeepsTheFirstWhenOpenedAgain)
{
    const int frames = 5000;
    folder.Put("count.wav", CountingWav(frames));
    folder.Put("other.wav", CountingWav(100));
    THDStreaming stream;
    stream.OpenForPlayback(*Name("count.wav"), 0, 1);
    ASSERT_EQ(stream.GetState(), THDStreaming::kPlayback);
    // The stream is already playing, so this open is ignored. The lengths, 5000 and 100, tell
    // which file is in use.
    stream.OpenForPlayback(*Name("other.wav"), 0, 1);
    EXPECT_EQ(stream.GetLengthFrames(), frames);
    EXPECT_EQ(stream.GetBlockFrames(), kN);

    const std::vector<float> left = ReadAll(stream);
    ASSERT_EQ(int(left.size()), frames);
    for (int f = 1; f < frames; f += 397)
        ASSERT_FLOAT_EQ(left[size_t(f)], float(f) / 32768.0f);
    EXPECT_EQ(stream.GetStreamStatus().readEvents, 0);

    // After the end was reached, rewinding must give the full length again.
    stream.Rewind(1);
    EXPECT_EQ(ReadAll(stream).size(), left.size());
}

TEST_F(DiskStreams, MonoFilesFeedBothChannelsAndShortOnesLoopFromMemory)
{
    std::string data;
    // The values start at 1, so no frame of the sound can be mistaken for silence.
    for (int f = 0; f < 1000; ++f)
        data += Le16(f + 1);
    folder.Put("mono.wav", Riff(Fmt(1, 22050, 16) + Chunk("data", data)));
    THDStreaming stream;
    stream.OpenForPlayback(*Name("mono.wav"), 0, 1);
    TChannelBuffer out(2, 2, 44100, 1500);
    out.AllocChannels();
    // No waiting is needed, as a file this short is played from memory. The position wraps after
    // 1000 frames and stands at 500 afterwards, which is where the next read begins.
    EXPECT_EQ(stream.ReadFrames(1500, 1, out), 1);
    EXPECT_EQ(out.Channel(1)[1200], out.Channel(0)[1200]);
    EXPECT_FLOAT_EQ(out.Channel(0)[1200], 201.0f / 32768.0f); // wrapped to frame 200
    EXPECT_EQ(stream.ReadFrames(1500, 0, out), 0);             // no loop: the last 500 frames, then silence
    EXPECT_FLOAT_EQ(out.Channel(0)[499], 1000.0f / 32768.0f);
    EXPECT_EQ(out.Channel(0)[500], 0.0f);
    EXPECT_EQ(stream.GetSampleRate(), 22050.0);
}

TEST_F(DiskStreams, WithMoreThanTwentyCommandsWaitingOpensAreIgnoredButClosesQueue)
{
    folder.Put("count.wav", CountingWav(5000));
    THDStreaming stream;
    // Without a scheduler nothing serves the queue, so the 21 closes stay waiting and pass the
    // limit of 20.
    for (int k = 0; k < 21; ++k)
        stream.Close(0);
    EXPECT_EQ(stream.IsBusy(), 1);
    stream.OpenForPlayback(*Name("count.wav"), 0, 1);
    EXPECT_EQ(stream.GetState(), THDStreaming::kClosed);
    stream.Close(0);
    int served = 0;
    while (stream.ServeQueue())
        ++served;
    // The 21 closes and the one after them; the ignored open left no command behind.
    EXPECT_EQ(served, 22);
    EXPECT_EQ(stream.IsBusy(), 0);
    // With 0 as the last argument the open only joins the queue and takes effect in ServeQueue.
    // The tests that pass 1 find the stream open as soon as the call returns.
    stream.OpenForPlayback(*Name("count.wav"), 0, 0);
    EXPECT_EQ(stream.GetState(), THDStreaming::kClosed);
    stream.ServeQueue();
    EXPECT_EQ(stream.GetState(), THDStreaming::kPlayback);
}

TEST_F(DiskStreams, QueuedCommandsRunOnePerSchedulerTickWhileAnyWait)
{
    folder.Put("count.wav", CountingWav(5000));
    // Declared before the stream, so it is destroyed after the stream that uses it.
    TPumpedScheduler scheduler;
    THDStreaming stream(&scheduler);
    EXPECT_EQ(scheduler.TimerCount(), 0);
    stream.OpenForPlayback(*Name("count.wav"), 0, 0);
    stream.Close(0);
    scheduler.Tick();
    EXPECT_EQ(stream.GetState(), THDStreaming::kPlayback);
    scheduler.Tick();
    EXPECT_EQ(stream.GetState(), THDStreaming::kClosed);
    // Both commands have run, but the stream remains busy until a further tick finds the queue
    // empty and removes the timer.
    EXPECT_EQ(stream.IsBusy(), 1);
    scheduler.Tick();
    EXPECT_EQ(stream.IsBusy(), 0);
    EXPECT_EQ(scheduler.TimerCount(), 0);
}

// Records `frames` frames of a ramp in pieces of 300, as audio blocks would.
void RecordRamp(THDStreaming& stream, int frames)
{
    TChannelBuffer in(2, 2, 44100, 300);
    in.AllocChannels();
    // The last piece may be shorter: 1000 frames are written as 300, 300, 300 and 100. Only the
    // first `piece` frames of the buffer count; older samples behind them are not written.
    for (int done = 0; done < frames; done += 300) {
        const int piece = std::min(300, frames - done);
        for (int k = 0; k < piece; ++k) {
            in.Channel(0)[k] = float((done + k) % 1000) / 32768.0f;
            in.Channel(1)[k] = -in.Channel(0)[k];
        }
        stream.WriteFrames(piece, in, 0);
    }
}

TEST_F(DiskStreams, RecordingsKeepExactlyTheirFramesAndReplaceOldFiles)
{
    // Less than a block, exactly one block, and a length that does not end on a block's edge.
    for (const int frames : {1000, THDStreaming::kRecordBlock, 20000}) {
        // An old file longer than the new ones: 20000 frames need only 80000 bytes of samples.
        // Anything left of it would disturb the new file.
        folder.Put("rec.wav", std::string(100000, 'x'));
        THDStreaming stream;
        stream.OpenForRecording(*Name("rec.wav"), 16, 2, 44100, 1);
        ASSERT_EQ(stream.GetState(), THDStreaming::kRecording);
        RecordRamp(stream, frames);
        stream.FinishRecording(1);
        EXPECT_EQ(stream.GetState(), THDStreaming::kClosed);
        EPtr<IAudioFile> back = folder.Open(folder.folder / "rec.wav");
        ASSERT_EQ(back->GetFrameCount(), frames);
        // LoadFrames is given a multiple of 1024 and GetValue counts from there. For 20000 frames
        // the last is 19999, so loading starts at 19456 and the frame is number 543 of the block.
        back->LoadFrames(frames - 1 - (frames - 1) % 1024);
        const int last = (frames - 1) % 1024;
        EXPECT_FLOAT_EQ(back->GetValue(last, 0), float((frames - 1) % 1000) / 32768.0f) << frames;
        EXPECT_FLOAT_EQ(back->GetValue(last, 1), -float((frames - 1) % 1000) / 32768.0f) << frames;
    }
}

// Five seconds recorded as an audio thread would, onto a disk that holds two
// of them: the disk error shows while recording, and the finished file opens
// with every frame that reached the disk.
TEST_F(DiskStreams, ARecordingOntoAFullDiskKeepsWhatReachedIt)
{
    constexpr int kRate = 44100;
    constexpr int kFrameBytes = 4;
    // Two seconds of samples, 2 * 44100 * 4 = 352800 bytes, and 4096 more for what is not samples.
    TSmallDisk disk(size_t(2 * kRate * kFrameBytes + 4096));
    QV_NEED_SMALL_DISK(disk);
    THDStreaming stream;
    stream.OpenForRecording(*NameOf(disk / "take.wav"), 16, 2, kRate, 1);
    ASSERT_EQ(stream.GetState(), THDStreaming::kRecording);
    TChannelBuffer in(2, 2, kRate, 300);
    in.AllocChannels();
    for (int done = 0; done < 5 * kRate; done += 300) {
        for (int k = 0; k < 300; ++k) {
            in.Channel(0)[k] = float((done + k) % 1000) / 32768.0f;
            in.Channel(1)[k] = -in.Channel(0)[k];
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The disk side keeps up as with a real device: at most a block waits.
        while (stream.FramesReady() < THDStreaming::kRecordRingFrames - THDStreaming::kRecordBlock &&
               stream.GetStreamStatus().diskError == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        stream.WriteFrames(300, in, 0);
    }
    // Checked before the recording is finished, because the error has to show while it is still
    // running.
    EXPECT_EQ(stream.GetStreamStatus().diskError, ENOSPC);
    stream.FinishRecording(1);
    EXPECT_EQ(stream.GetState(), THDStreaming::kClosed);

    EPtr<IAudioFile> back = folder.Open(disk / "take.wav");
    const int frames = back->GetFrameCount();
    // The disk had room for two seconds, so at least 88200 frames must be kept. The next check
    // makes sure that the header does not promise more samples than the file has bytes.
    EXPECT_GE(frames, 2 * kRate);
    EXPECT_LE(int64_t(frames) * kFrameBytes, int64_t(fs::file_size(disk / "take.wav"))) << "all of them are there";
    // Every frame is compared, as a gap or a repeated block would break the ramp from there on.
    for (int first = 0; first < frames; first += 1024) {
        const int got = back->LoadFrames(first);
        for (int k = 0; k < got; ++k)
            ASSERT_FLOAT_EQ(back->GetValue(k, 1), -float((first + k) % 1000) / 32768.0f) << first + k;
    }    if (HaveSox()) { // another program reads the same
        // Only an additional check, so the test still counts on a machine without sox.
        const std::string out = folder.folder / "soxi.txt";
        ASSERT_EQ(RunProgram({"soxi", "-s", disk / "take.wav"}, out), 0);
        EXPECT_EQ(std::stoi(TScratchFolder::Get(out)), frames);
    }
}

TEST_F(DiskStreams, AFileThatCannotBeCreatedIsReported)
{
    // Must exist before the open, which reports its failure as a message. The folder "missing" was
    // never created, so the file cannot be either.
    TMessageRecorder messages;
    THDStreaming stream;
    stream.OpenForRecording(*Name("missing/rec.wav"), 16, 2, 44100, 1);
    EXPECT_EQ(stream.GetState(), THDStreaming::kClosed);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_NE(messages.Texts()[0].find("cannot be opened for writing"), std::string::npos);
}

class SoxStreams : public DiskStreams {
protected:
    // Skips each of these tests where sox is absent; the other disk stream tests run without it.
    void SetUp() override
    {
        if (!HaveSox())
            GTEST_SKIP() << "sox is not installed (scripts/deps installs it)";
    }
};

TEST_F(SoxStreams, ASoxToneStreamsAtItsLengthAndPitch)
{
    for (const char* leaf : {"tone.wav", "tone.aif"}) {
        const std::string path = folder.folder / leaf;
        ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "1", "sine", "441",
                              "vol", "0.5"}),
                  0);
        THDStreaming stream;
        stream.OpenForPlayback(*NameOf(path), 0, 1);
        TChannelBuffer out(2, 2, 44100, 441);
        out.AllocChannels();
        int frames = 0, rising = 0;
        // Carried from one buffer to the next, so a crossing between two reads is counted too. It
        // starts at 0, which is not negative, so the tone's very first rise is not counted; hence
        // the tolerance of 1.
        float previous = 0.0f;
        // Only full reads are counted: one second is exactly 100 of 441 frames. At 441 Hz a period
        // is 100 frames, which gives 441 rises through zero.
        while (Read(stream, out, 441)) {
            for (int k = 0; k < 441; ++k, previous = out.Channel(0)[k - 1])
                rising += previous < 0.0f && out.Channel(0)[k] >= 0.0f;
            frames += 441;
        }
        EXPECT_EQ(frames, 44100) << leaf;
        EXPECT_NEAR(rising, 441, 1) << leaf;
    }
}

TEST_F(SoxStreams, SoxReadsBackEveryRecordedFrame)
{
    THDStreaming stream;
    const std::string path = folder.folder / "rec.wav";
    stream.OpenForRecording(*NameOf(path), 16, 2, 48000, 1);
    // 12345 frames end with a piece of 45, so neither the pieces nor the blocks come out even. The
    // rate in the header must be the 48000 given at opening, although RecordRamp's buffer says
    // 44100.
    RecordRamp(stream, 12345);
    stream.FinishRecording(1);
    const std::string out = folder.folder / "soxi.txt";
    ASSERT_EQ(RunProgram({"soxi", "-s", path}, out), 0);
    EXPECT_EQ(std::stoi(TScratchFolder::Get(out)), 12345);
    ASSERT_EQ(RunProgram({"soxi", "-r", path}, out), 0);
    EXPECT_EQ(std::stoi(TScratchFolder::Get(out)), 48000);
}

} // namespace
