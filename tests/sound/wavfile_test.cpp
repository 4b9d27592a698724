/*
 * Checks the reading and writing of sound files against files built byte by byte, so that a fault
 * in the writer cannot hide one in the reader. The reading tests put a built file into the
 * fixture's folder and compare what the opened file reports, or the code it is refused with. The
 * writing tests save or grow a file, compare its raw bytes or size at fixed offsets, and most then
 * open it again. Frame counts, loop ends and sample values are chosen so that the expected numbers
 * can be worked out by hand.
 */
#include "soundfiles.h"

#include "base/file.h"
#include "sound/analysis.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Expected where a chunk is there but too short for what it must hold: a format chunk of 4 bytes,
// a loop cut in half, a loop count far beyond the chunk's bytes.
constexpr int kCorrupt = 20090;

// 0x80 is the midpoint of unsigned 8-bit samples, so this is silence; in 8-bit mono one byte is
// one frame.
std::string Data(int bytes) { return Chunk("data", std::string(size_t(bytes), '\x80')); }

// Frame f holds f on the left and -f on the right, 4 bytes in all, so a frame read from the wrong
// place or with its channels swapped shows in its values; frame 0 alone is the same on both sides.
std::string StereoFrames(int frames)
{
    std::string data;
    for (int f = 0; f < frames; ++f)
        data += Le16(f) + Le16(-f);
    return data;
}

class WavFile : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so leaf names need to differ only within one
    // test, and there only where an earlier file still matters.
    TSoundFolder folder;
};

} // namespace

TEST_F(WavFile, OddDataChunkIsFollowedByItsPadByte)
{
    // Both the 1001 sample bytes and the 7 bytes of LIST are odd in length. The pad byte must not
    // count as a frame, and the chunk after it must still be found.
    auto file = folder.Open(folder.Put("odd.wav", Riff(Fmt(1, 22050, 8) + Data(1001) + Chunk("LIST", "INFOabc"))));
    EXPECT_EQ(file->GetFrameCount(), 1001);
    EXPECT_EQ(file->GetChannels(), 1);
    EXPECT_EQ(file->GetRate(), 22050);
    EXPECT_EQ(file->GetLoopOn(), 0);
    EXPECT_EQ(file->GetLoopStart(), 0);
    // With no smpl chunk the loop is off, yet its range spans the whole sound, the end being one
    // past the last frame.
    EXPECT_EQ(file->GetLoopEnd(), 1001);
}

// A "RIFF" size that falls short of the chunks is read as other tools read
// it, on to the end of the sound data, and the file says it was cut short,
// except for the word or two some writers miss. Past the end of the file is
// what a writer that never came back to the header leaves: the file then ends
// the container, as long as the chunks inside are whole.
TEST_F(WavFile, RiffSizeMayFallShortOrRunPastTheEnd)
{
    // The chunks take 24, 48 and 16 bytes. LIST stands last so that a size that is too small can
    // end inside it, exactly before it, or within the sound data.
    const std::string chunks = Fmt(2, 44100, 16) + Chunk("data", StereoFrames(10)) + Chunk("LIST", "INFOabcd");
    const int64_t all = int64_t(chunks.size());
    struct TCase {
        int64_t delta;
        bool cutShort;
    };
    // With -16 the container ends exactly where the sound data does, so nothing of the sound is
    // missing. With -2 it ends inside LIST, and with -30 it ends 14 bytes before the end of the
    // samples; both count as cut short, though all 10 frames are still read. The last case brings
    // the size field to 0xFFFFFFFF.
    for (const TCase& c : {TCase{0, false}, TCase{-4, false}, TCase{-8, false}, TCase{-2, true}, TCase{-16, false},
                           TCase{-30, true}, TCase{-all, true}, TCase{6, false}, TCase{10, false},
                           TCase{1 << 20, false}, TCase{0xFFFFFFFFll - 4 - all, false}}) {
        auto file = folder.Open(folder.Put("short.wav", Riff(chunks, c.delta)));
        EXPECT_EQ(file->GetFrameCount(), 10) << "size off by " << c.delta;
        EXPECT_EQ(file->IsCutShort(), c.cutShort) << "size off by " << c.delta;
    }
}

// A copy or a recording cut short: the frames that are there, exact, as sox
// reads them, and the file says it was cut short. Cut before its first whole
// frame it is refused.
TEST_F(WavFile, EveryTruncationReadsTheWholeFramesThereAreOrIsRefused)
{
    const std::string head = Fmt(2, 44100, 16) + Smpl(0, 1, 2);
    const std::string whole = Riff(head + Chunk("data", StereoFrames(3)));
    // The offset of the first sample byte: 12 bytes of RIFF header, the chunks before the data,
    // and the data chunk's own 8-byte header.
    const size_t firstFrame = 12 + head.size() + 8;
    for (size_t size = 0; size <= whole.size(); ++size) {
        const std::string cut = whole.substr(0, size);
        if (size < firstFrame + 4) {
            EXPECT_NE(folder.RefusalOf("cut.wav", cut), 0) << "cut at " << size;
            continue;
        }
        auto file = folder.Open(folder.Put("cut.wav", cut));
        // Integer division drops a frame cut in the middle: 7 bytes of sound data give 7 / 4 = 1
        // frame.
        const int frames = int(size - firstFrame) / 4;
        ASSERT_EQ(file->GetFrameCount(), frames) << "cut at " << size;
        EXPECT_EQ(file->IsCutShort(), size < whole.size()) << "cut at " << size;
        EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 2, 44100, frames, 0));
        file->Load(*sound);
        for (int f = 0; f < frames; ++f) {
            // Dividing by 32768, a power of two, is exact in a float, so the values can be
            // compared for equality.
            EXPECT_EQ(sound->GetValue(f, 0), float(f) / 32768) << "cut at " << size;
            EXPECT_EQ(sound->GetValue(f, 1), float(-f) / 32768) << "cut at " << size;
        }
    }
    // The size field may claim far more than there is.
    auto file = folder.Open(folder.Put("claims.wav", Riff(Fmt(2, 44100, 16) + Chunk("data", StereoFrames(4), false, 1 << 30))));
    EXPECT_EQ(file->GetFrameCount(), 4);
    EXPECT_TRUE(file->IsCutShort());
}

TEST_F(WavFile, LoopsCarryTheirInclusiveEnd)
{
    // The chunk names 999 as the last frame played, while GetLoopEnd is one past it, hence 1000.
    auto file = folder.Open(folder.Put("loop.wav", Riff(Fmt(2, 44100, 16) + Smpl(1, 10, 999, 48)
                                                        + Chunk("data", StereoFrames(2000)))));
    EXPECT_EQ(file->GetLoopOn(), 1);
    EXPECT_EQ(file->GetLoopAlternating(), 1);
    EXPECT_EQ(file->GetLoopStart(), 10);
    EXPECT_EQ(file->GetLoopEnd(), 1000);
    EXPECT_EQ(file->GetRootKey(), 48);

    // The loop lies wholly beyond the 100 frames. It is neither refused nor switched off, but
    // becomes the whole sound.
    auto late = folder.Open(folder.Put("late.wav", Riff(Fmt(2, 44100, 16) + Smpl(2, 5000, 6000)
                                                        + Chunk("data", StereoFrames(100)))));
    EXPECT_EQ(late->GetLoopOn(), 1);
    EXPECT_EQ(late->GetLoopAlternating(), 0) << "a backward loop plays forward";
    EXPECT_EQ(late->GetLoopStart(), 0);
    EXPECT_EQ(late->GetLoopEnd(), 100);
}

TEST_F(WavFile, RefusesWhatItCannotRead)
{
    const std::string data = Chunk("data", StereoFrames(4));
    std::string shortSmpl = Smpl(0, 0, 3);
    shortSmpl.resize(shortSmpl.size() - 12); // declares a loop it does not hold
    // The size field at offset 4 must follow the cut. Otherwise the chunk would take in the first
    // 12 bytes of the data chunk, and the case would no longer be about a loop count its own chunk
    // cannot hold.
    shortSmpl.replace(4, 4, Le32(int64_t(shortSmpl.size()) - 8));
    struct TCase {
        const char* what;
        std::string bytes;
        int refusal;
    };
    // The exact code is compared, so a file refused for another reason than its own fails. The
    // order of chunks matters too: data before format gets the code of empty data, not that of a
    // missing chunk.
    const TCase cases[] = {
        {"three channels", Riff(Fmt(3, 44100, 16) + data), 20092},
        {"no channels", Riff(Fmt(0, 44100, 16) + data), 20092},
        {"12 bits", Riff(Fmt(2, 44100, 12) + data), 20094},
        {"64-bit floats", Riff(Fmt(2, 44100, 64, 3) + Chunk("data", std::string(64, '\0'))), 20094},
        {"a-law", Riff(Fmt(1, 8000, 8, 6) + data), 20094},
        {"rate 0", Riff(Fmt(2, 0, 16) + data), 20088},
        {"negative rate", Riff(Fmt(2, -44100, 16) + data), 20088},
        {"no data chunk", Riff(Fmt(2, 44100, 16)), 20168},
        {"no format chunk", Riff(data), 20168},
        {"empty data", Riff(Fmt(2, 44100, 16) + Chunk("data", "") + Chunk("LIST", "INFO")), 20091},
        {"empty data as the last 8 bytes, which are trailing bytes", Riff(Fmt(2, 44100, 16) + Chunk("data", "")), 20168},
        {"data before format", Riff(data + Fmt(2, 44100, 16)), 20091},
        {"short format", Riff(Chunk("fmt ", Le16(1) + Le16(2)) + data), kCorrupt},
        {"loop that ends early", Riff(Fmt(2, 44100, 16) + shortSmpl + data), kCorrupt},
        {"huge loop count", Riff(Fmt(2, 44100, 16) + Chunk("smpl", std::string(28, '\0') + Le32(0x7fffffff) + Le32(0)) + data), kCorrupt},
        {"not a RIFF file", "FORM" + Be32(4) + "AIFF", 20168},
        {"text", "hello, this is not a sound at all", 20168},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(folder.RefusalOf("bad.wav", c.bytes), c.refusal) << c.what;
}

TEST_F(WavFile, ThirtyTwoByteSampleChunkWithoutLoopsIsRead)
{
    // The body ends with the loop count: 16 + 12 + 4 = 32 bytes, without the last word of the
    // usual 36. The fourth word is the root key.
    const std::string smpl = Chunk("smpl", Le32(0) + Le32(0) + Le32(0) + Le32(72) + std::string(12, '\0') + Le32(0));
    auto file = folder.Open(folder.Put("smpl32.wav", Riff(Fmt(1, 44100, 16) + smpl + Chunk("data", Le16(5)))));
    EXPECT_EQ(file->GetRootKey(), 72);
    EXPECT_EQ(file->GetLoopOn(), 0);
}

TEST_F(WavFile, LoadsIntoAnotherRateAndChannelCount)
{
    std::string data;
    for (int f = 0; f < 100; ++f)
        data += Le16(f < 50 ? 16384 : -16384);
    auto file = folder.Open(folder.Put("mono.wav", Riff(Fmt(1, 22050, 16) + Chunk("data", data))));
    // Twice the rate makes 200 frames of 100, so frame n here lies at n / 2 in the file. Frames 40
    // and 150 fall on 20 and 75, well away from the step at 50, and 198 falls on the last one, 99.
    EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 2, 44100, 200, 0));
    file->Load(*sound);
    EXPECT_NEAR(sound->GetValue(40, 0), 0.5f, 1e-6);
    EXPECT_EQ(sound->GetValue(40, 1), sound->GetValue(40, 0));
    EXPECT_NEAR(sound->GetValue(150, 1), -0.5f, 1e-6);
    EXPECT_NEAR(sound->GetValue(198, 0), -0.5f, 1e-6);
}

TEST_F(WavFile, NewStereoFileKeepsItsSamplesAtOffset112)
{
    EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 2, 44100, 1000, 0));
    for (int f = 0; f < 1000; ++f) {
        sound->SetValue(f, float(f) / 1000.0f, 0);
        sound->SetValue(f, -2.0f, 1);
    }
    const std::string path = folder.folder / "new.wav";
    TAudioFileSpec spec;
    spec.frameCount = 1000;
    spec.loopOn = 1;
    spec.loopStart = 100;
    spec.loopEnd = 1000;
    SaveSound(path, spec, *sound);
    const std::string bytes = TScratchFolder::Get(path);
    ASSERT_EQ(bytes.size(), 112u + 4000u);
    EXPECT_EQ(bytes.substr(104, 8), "data" + Le32(4000));
    EXPECT_EQ(bytes.substr(112 + 4 * 500, 4), Le16(16384) + Le16(-32768)) << "clipped to 16-bit full scale";
    // Behind the 12-byte RIFF header and the 24-byte fmt chunk, smpl starts at 36. Its 8-byte
    // header, 36 fixed bytes and the loop's id and type come before the start and end; the 24-byte
    // loop then ends at 104, where data begins.
    EXPECT_EQ(bytes.substr(36 + 8 + 36 + 8, 8), Le32(100) + Le32(999)) << "smpl holds the inclusive end";

    auto back = folder.Open(path);
    EXPECT_EQ(back->GetFrameCount(), 1000);
    EXPECT_EQ(back->GetLoopEnd(), 1000);
}

TEST_F(WavFile, SavesOnlyTheFramesTheHeaderHolds)
{
    EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 1, 44100, 1000, 0));
    const std::string path = folder.folder / "short.wav";
    TAudioFileSpec spec;
    spec.channels = 1;
    spec.frameCount = 600;
    SaveSound(path, spec, *sound);
    // The spec's 600 frames decide, not the buffer's 1000. The samples start at 112 though no loop
    // was set.
    EXPECT_EQ(TScratchFolder::Get(path).size(), 112u + 600u * 2u);
}

TEST_F(WavFile, AnalysisTravelsLittleEndianAndMustFitTheSound)
{
    EPtr<IAudioBuf> silence(NewAudioBuf(1, 0, 32, 1, 44100, 1000, 0));
    EPtr<IAudioAnalysis> analysis(AnalyseBuffer(*silence, nullptr));
    const std::string path = folder.folder / "anal.wav";
    TAudioFileSpec spec;
    spec.channels = 1;
    spec.frameCount = 1000;
    spec.analysis = analysis.Get();
    SaveSound(path, spec, *silence);
    std::string bytes = TScratchFolder::Get(path);
    const size_t chunk = bytes.find("Anal");
    ASSERT_NE(chunk, std::string::npos);
    // The body's 48 bytes are 24 of fixed fields and six marks of 4 bytes. The marks are 220
    // frames apart, the last one held to the sound's end at 1000.
    EXPECT_EQ(bytes.substr(chunk, 20), "Anal" + Le32(48) + Le32(6) + Le32(1) + Le32(220));

    auto file = folder.Open(path);
    ASSERT_NE(file->GetAnalysis(), nullptr);
    EXPECT_EQ(std::vector<int32_t>(file->GetAnalysis()->GetMarks(), file->GetAnalysis()->GetMarks() + 6),
              (std::vector<int32_t>{0, 220, 440, 660, 880, 1000}));
    EPtr<IAudioAnalysis> taken(file->TakeAnalysis());
    // Taking the analysis does not empty the file: it goes on showing the same object.
    EXPECT_EQ(taken.Get(), file->GetAnalysis());

    // An entry past the end of the sound: the file opens without analysis.
    bytes.replace(chunk + 8 + 24 + 4, 4, Le32(5000));
    EXPECT_EQ(folder.Open(folder.Put("unfit.wav", bytes))->GetAnalysis(), nullptr);
    // A block size of 0: skipped the same way.
    bytes.replace(chunk + 8 + 8, 4, Le32(0));
    EXPECT_EQ(folder.Open(folder.Put("zero.wav", bytes))->GetAnalysis(), nullptr);
}

TEST_F(WavFile, HeaderFollowsFramesWrittenAfterIt)
{
    for (const char* leaf : {"grown.wav", "grown.aif"}) {
        const std::string path = folder.folder / leaf;
        EPtr<IFileName> name = NameOf(path);
        TAudioFileSpec spec;
        spec.blockFrames = 100;
        EPtr<IAudioFile> file(CreateAudioFile(*name, spec, 0));
        for (int f = 0; f < 100; ++f)
            file->SetValue(f, 0.25f, -1);
        file->WriteFrames(-1, -1);
        // Writes the first 50 frames of the same block again behind the first 100, so frame 149 is
        // the block's frame 49.
        file->WriteFrames(-1, 50);
        EXPECT_EQ(file->GetFrameCount(), 150) << leaf;
        file->UpdateHeader();
        file->Close();
        auto back = folder.Open(path);
        EXPECT_EQ(back->GetFrameCount(), 150) << leaf;
        EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 2, 44100, 150, 0));
        back->Load(*sound);
        EXPECT_NEAR(sound->GetValue(149, 1), 0.25f, 1e-4) << leaf;
    }
}

// A float file is no integer PCM: its format says the size of its (empty)
// extension and a "fact" chunk holds its frame count, also after frames were
// added; its values, overs included, read back as written.
TEST_F(WavFile, AFloatFileCarriesTheExtensionSizeAndFrameCountItsFormatAsksFor)
{
    const std::string path = folder.folder / "float.wav";
    TAudioFileSpec spec;
    spec.isFloat = 1;
    spec.bits = 32;
    spec.channels = 1;
    spec.blockFrames = 100;
    EPtr<IAudioFile> file(CreateAudioFile(*NameOf(path), spec, 0));
    // 1.5 lies beyond full scale and would be clipped in a 16-bit file. Both values are exact in
    // binary, so they can be compared for equality after reading.
    for (int f = 0; f < 100; ++f)
        file->SetValueRaw(f, f == 0 ? 1.5f : -0.25f, 0);
    file->WriteFrames(-1, -1);
    file->WriteFrames(-1, 50);
    file->UpdateHeader();
    file->Close();

    const std::string bytes = TScratchFolder::Get(path);
    EXPECT_EQ(bytes.substr(12, 10), "fmt " + Le32(18) + Le16(3));
    // The 16 common format bytes end at 12 + 8 + 16 = 36. The extension size takes two more, which
    // makes the format chunk 18 bytes long and puts "fact" at 38.
    EXPECT_EQ(bytes.substr(36, 2), Le16(0)) << "no extension follows";
    EXPECT_EQ(bytes.substr(38, 12), "fact" + Le32(4) + Le32(150));
    auto back = folder.Open(path);
    ASSERT_EQ(back->GetFrameCount(), 150);
    EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 1, 44100, 150, 0));
    back->Load(*sound);
    EXPECT_EQ(sound->GetValue(0, 0), 1.5f);
    EXPECT_EQ(sound->GetValue(149, 0), -0.25f);
}

TEST_F(WavFile, SilentFileHoldsOneBlockOfSilence)
{
    EPtr<IFileName> empty(NewFileName());
    // A name with nothing assigned gives the same 0 as a real path.
    EXPECT_EQ(CreateSilentFile(*empty, 1), 0);
    const std::string path = folder.folder / "silent.wav";
    EXPECT_EQ(CreateSilentFile(*NameOf(path), 2), 0);
    auto file = folder.Open(path);
    EXPECT_EQ(file->GetFrameCount(), 1024);
    EXPECT_EQ(file->GetChannels(), 2);
    // 1024 frames of two 16-bit channels are 4096 bytes, behind the same 112 bytes as in any saved
    // 16-bit file here.
    EXPECT_EQ(TScratchFolder::Get(path).size(), 112u + 4096u);
}
