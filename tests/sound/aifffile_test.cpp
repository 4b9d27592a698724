/*
 * Builds AIFF, AIFF-C and WAV files byte by byte as strings and checks what the sound reader makes
 * of them: format, loop, root key, frame values, or the code it refuses them with. The helpers
 * nest: Frames and Marker give payloads, Chunk wraps a payload, and Form or Riff wraps the chunks.
 * A test then writes the bytes into its folder and opens the file, or asks for the refusal code,
 * where 0 means it opened. The last two tests go the other way, saving a buffer through SaveSound
 * and reading the file back.
 */
#include "soundfiles.h"

#include "sound/aifffile.h"
#include "sound/analysis.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qv;

namespace {

// Big-endian 16-bit stereo, 4 bytes a frame: frame 3 is 300 on the left and -300 on the right, so
// a swapped channel or a shifted frame shows in the values.
std::string Frames(int count)
{
    std::string data;
    for (int f = 0; f < count; ++f)
        data += Be16(100 * f) + Be16(-100 * f);
    return data;
}

// One record of a "MARK" chunk: id, position in frames, then the name behind its length byte.
std::string Marker(int id, int position, const std::string& name)
{
    std::string bytes = Be16(id) + Be32(position) + char(name.size()) + name;
    // The length byte counts towards the padding: "abc" takes 1 + 3 = 4 bytes and gets no pad,
    // "abcd" takes 5 and gets one.
    return (1 + name.size()) % 2 ? bytes + '\0' : bytes;
}

// The sustain loop runs from marker id 1 to marker id 2, so a loop needs a "MARK" chunk with those
// ids. The release loop is left all zero.
std::string Inst(int mode, int baseNote = 60)
{
    return Chunk("INST", std::string{char(baseNote), 0, 0, 127, 0, 127} + Be16(0) + Be16(mode) + Be16(1) + Be16(2)
                             + Be16(0) + Be16(0) + Be16(0),
                 true);
}

class AiffFile : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees another's member.
    TSoundFolder folder;
};

} // namespace

TEST_F(AiffFile, MarkersWithOddAndEvenNamesBothRead)
{
    // Marker 2 is found only if the reader adds no pad after "abc"; padding by the name's length
    // alone, 3, would step one byte too far.
    const std::string mark = Chunk("MARK", Be16(2) + Marker(1, 10, "abc") + Marker(2, 90, "abcd"), true);
    // The base note is a signed byte, so -3 must come back as -3 and not as 253.
    auto file = folder.Open(folder.Put("marks.aif", Form(Comm(2, 100, 16, 44100) + mark + Inst(1, -3)
                                                         + Ssnd(Frames(100)))));
    EXPECT_EQ(file->GetLoopOn(), 1);
    EXPECT_EQ(file->GetLoopStart(), 10);
    EXPECT_EQ(file->GetLoopEnd(), 90);
    EXPECT_EQ(file->GetRootKey(), -3);
    EXPECT_NEAR(file->GetFileDurationMs(), 100 * 1000.0 / 44100, 1e-9);
}

TEST_F(AiffFile, LoopComesFromMarkersAndPlayMode)
{
    // An empty name still has its length byte, so each record is 7 bytes and a pad; marker 2 is
    // lost if that pad is not skipped.
    const std::string mark = Chunk("MARK", Be16(2) + Marker(1, 10, "") + Marker(2, 90, ""), true);
    struct TCase {
        std::string chunks;
        int loopOn, alternating, start, end;
    };
    const TCase cases[] = {
        {mark, 0, 0, 0, 100},             // no "INST": loop off
        {mark + Inst(0), 0, 0, 10, 90},   // mode 0: off, the markers still set the loop
        {mark + Inst(1), 1, 0, 10, 90},
        {mark + Inst(2), 2, 1, 10, 90},
    };
    for (const TCase& c : cases) {
        // Without "INST" the expected end, 100, is the frame count and not marker 2's position.
        auto file = folder.Open(folder.Put("loop.aif", Form(Comm(2, 100, 16, 22050) + c.chunks + Ssnd(Frames(100)))));
        EXPECT_EQ(file->GetLoopOn(), c.loopOn);
        EXPECT_EQ(file->GetLoopAlternating(), c.alternating);
        EXPECT_EQ(file->GetLoopStart(), c.start);
        EXPECT_EQ(file->GetLoopEnd(), c.end);
    }
}

TEST_F(AiffFile, RefusesWhatItCannotRead)
{
    struct TCase {
        const char* what;
        std::string bytes;
        int refusal;
    };
    // "sowt" marks little-endian samples; the two zero bytes after it are an empty compression
    // name and its pad.
    std::string aifc = Form(Chunk("COMM", Be16(2) + Be32(4) + Be16(16) + Extended(44100) + "sowt" + Be16(0), true)
                            + Ssnd(Frames(4)));
    // The form type stands at byte 8, after "FORM" and the size. The new type is as long as the
    // old, so the size stays right.
    aifc.replace(8, 4, "AIFC");
    // A frame here is 4 bytes, so a block of 6 holds no whole number of them. The offset 17 is one
    // more than the 16 bytes of four frames. The marker count of 32767 with no markers behind it
    // is the one row that must still open.
    const TCase cases[] = {
        {"block size 6", Form(Comm(2, 4, 16, 44100) + Ssnd(Frames(4), 6)), 20088},
        {"sound data offset past the chunk", Form(Comm(2, 4, 16, 44100) + Chunk("SSND", Be32(17) + Be32(0) + Frames(4), true)), 20090},
        {"negative sound data offset", Form(Comm(2, 4, 16, 44100) + Chunk("SSND", Be32(-4) + Be32(0) + Frames(4), true)), 20090},
        {"rate 0", Form(Comm(2, 4, 16, 0) + Ssnd(Frames(4))), 20088},
        {"infinite rate", Form(Chunk("COMM", Be16(2) + Be32(4) + Be16(16) + "\x7f\xff" + Be32(-1) + Be32(0), true)
                               + Ssnd(Frames(4))), 20088},
        {"little-endian AIFF-C", aifc, 20088},
        {"no COMM", Form(Ssnd(Frames(4))), 20092},
        {"24 channels", Form(Comm(24, 4, 16, 44100) + Ssnd(Frames(12))), 20092},
        {"short COMM", Form(Chunk("COMM", Be16(2) + Be32(4), true) + Ssnd(Frames(4))), 20090},
        {"huge marker count", Form(Comm(2, 4, 16, 44100) + Chunk("MARK", Be16(0x7fff), true) + Ssnd(Frames(4))), 0},
        {"a WAV file", Riff(Fmt(2, 44100, 16) + Chunk("data", Frames(4))), 20168},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(folder.RefusalOf("bad.aif", c.bytes), c.refusal) << c.what;
}

TEST_F(AiffFile, FormSizePastTheEndEndsWithTheFileWhileItsChunksAreWhole)
{
    std::string file = Form(Comm(2, 4, 16, 44100) + Ssnd(Frames(4)));
    // The replace changes the string in place and passes it on. RefusalOf leaves the file in the
    // folder, which the lines below open by name.
    EXPECT_EQ(folder.RefusalOf("long.aif", file.replace(4, 4, Be32(0x7FFFFFFF))), 0);
    EXPECT_EQ(folder.Open(folder.folder / "long.aif")->GetFrameCount(), 4);
    EXPECT_FALSE(folder.Open(folder.folder / "long.aif")->IsCutShort());
    // Sound data past the end: a file cut short holds the frames there are.
    std::string cut = Form(Comm(2, 4, 16, 44100) + Chunk("SSND", Be32(0) + Be32(0) + Frames(4), true, 8 + 4 * 5));
    // The chunk states 8 + 4 * 5 = 28 bytes, room for five frames, but only 8 + 16 = 24 are there.
    EXPECT_EQ(folder.RefusalOf("cut.aif", cut.replace(4, 4, Be32(0x7FFFFFFF))), 0);
    auto opened = folder.Open(folder.folder / "cut.aif");
    EXPECT_EQ(opened->GetFrameCount(), 4);
    EXPECT_TRUE(opened->IsCutShort());
}

// WAV and AIFF read their container's size alike: one of 0, or one that
// falls short of the chunks, is read on to the end of the sound data, and the
// file says it was cut short unless it misses only the word or two some
// writers do. Of two WAV data chunks the first plays.
TEST_F(AiffFile, ContainerSizesAndASecondDataChunkReadAsInAWavFile)
{
    // The same values as Frames(10) in little-endian order, so one set of expectations serves both
    // formats.
    std::string wavFrames;
    for (int f = 0; f < 10; ++f)
        wavFrames += Le16(100 * f) + Le16(-100 * f);
    const std::string wav = Riff(Fmt(2, 44100, 16) + Chunk("data", wavFrames));
    const std::string aiff = Form(Comm(2, 10, 16, 44100) + Ssnd(Frames(10)));
    // Takes the file by value, so the well-formed original stays unchanged for the next row. Both
    // containers keep their size at byte 4, differing only in byte order.
    const auto sized = [](std::string file, int64_t size, bool bigEndian) {
        return file.replace(4, 4, bigEndian ? Be32(size) : Le32(size));
    };
    // The container's size leaves out its own id and size field, 8 bytes. Taking off 20 more loses
    // five frames and counts as cut short; taking off 8 loses two 4-byte words and does not.
    const int64_t aiffSize = int64_t(aiff.size()) - 8;
    struct TCase {
        const char* what;
        std::string bytes;
        bool cutShort;
    };
    const TCase cases[] = {
        {"RIFF size 0", sized(wav, 0, false), true},
        {"FORM size 0", sized(aiff, 0, true), true},
        {"FORM size 4", sized(aiff, 4, true), true},
        {"FORM short of the sound data", sized(aiff, aiffSize - 20, true), true},
        {"FORM short by two words", sized(aiff, aiffSize - 8, true), false},
        {"two data chunks", Riff(Fmt(2, 44100, 16) + Chunk("data", wavFrames) + Chunk("data", wavFrames.substr(0, 12))), false},
    };
    for (const TCase& c : cases) {
        const std::string leaf = c.bytes.substr(0, 4) == "RIFF" ? "sized.wav" : "sized.aif";
        ASSERT_EQ(folder.RefusalOf(leaf, c.bytes), 0) << c.what;
        auto file = folder.Open(folder.folder / leaf);
        // Stops before a wrong count is loaded into the 10-frame buffer. It also tells the two
        // data chunks apart, as the second holds 12 bytes, only 3 frames.
        ASSERT_EQ(file->GetFrameCount(), 10) << c.what;
        EXPECT_EQ(file->IsCutShort(), c.cutShort) << c.what;
        EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 2, 44100, 10, 0));
        file->Load(*sound);
        // The last frame, 100 * 9 = 900, shows that the data was read to its end whatever size the
        // container gave.
        EXPECT_EQ(sound->GetValue(9, 0), 900.0f / 32768) << c.what;
        EXPECT_EQ(sound->GetValue(9, 1), -900.0f / 32768) << c.what;
    }
}

TEST_F(AiffFile, FloatAiffCLoadsItsValues)
{
    std::string floats;
    for (float v : {0.5f, -0.25f, 1.0f, -1.0f}) {
        uint32_t bits;
        // Copies the bit pattern, since Be32 must write the float's bits and not its value turned
        // into an integer.
        std::memcpy(&bits, &v, 4);
        floats += Be32(bits);
    }
    for (const char* type : {"fl32", "FL32"}) {
        std::string bytes = Form(Chunk("COMM", Be16(1) + Be32(4) + Be16(32) + Extended(48000) + type + Be16(0), true)
                                 + Ssnd(floats));
        auto file = folder.Open(folder.Put("float.aif", bytes.replace(8, 4, "AIFC")));
        EXPECT_EQ(file->IsFloat(), 1) << type;
        EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 1, 48000, 4, 0));
        file->Load(*sound);
        EXPECT_EQ(sound->GetValue(0, 0), 0.5f) << type;
        EXPECT_EQ(sound->GetValue(1, 0), -0.25f) << type;
        EXPECT_EQ(sound->GetValue(2, 0), 1.0f) << type << ": full scale is kept";
        EXPECT_EQ(sound->GetValue(3, 0), -1.0f) << type;
    }
}

TEST_F(AiffFile, BlockSizeOfWholeFramesIsAccepted)
{
    // 4096 is 1024 frames of 4 bytes, so it passes where 6 is refused, even though the data is
    // only 16 bytes long.
    auto file = folder.Open(folder.Put("block.aif", Form(Comm(2, 4, 16, 44100) + Ssnd(Frames(4), 4096))));
    EXPECT_EQ(file->GetFrameCount(), 4);
}

TEST_F(AiffFile, RateTravelsAsExtended)
{
    unsigned char bytes[10];
    DoubleToExtended(22050.0, bytes);
    // 22050 is 0x5622; shifted up until its top bit is set, it gives the mantissa AC44. The
    // exponent is 16383 + 14 = 0x400D. The explicit length 10 keeps the zero bytes, at which a
    // plain literal would end.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 10), std::string("\x40\x0D\xAC\x44\0\0\0\0\0\0", 10));
    EXPECT_EQ(ExtendedToDouble(bytes), 22050.0);
    DoubleToExtended(44100.0, bytes);
    // 44100 is twice 22050, so the mantissa is the same and the exponent one higher.
    EXPECT_EQ(bytes[1], 0x0E);
    for (double rate : {1.0, 8000.0, 48000.0, 96000.0, 11025.5, -3.25, 0.0}) {
        DoubleToExtended(rate, bytes);
        EXPECT_EQ(ExtendedToDouble(bytes), rate);
    }
}

TEST_F(AiffFile, SavedFileReadsBackWithLoopAndBigEndianAnalysis)
{
    EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 2, 22050, 1001, 0));
    for (int f = 0; f < 1001; ++f) {
        sound->SetValue(f, 0.5f, 0);
        sound->SetValue(f, -0.25f, 1);
    }
    EPtr<IAudioAnalysis> analysis(AnalyseBuffer(*sound, nullptr));
    const std::string path = folder.folder / "saved.aif";
    TAudioFileSpec spec;
    spec.rate = 22050;
    spec.frameCount = 1001;
    spec.loopOn = 1;
    spec.loopAlternating = 1;
    spec.loopStart = 3;
    spec.loopEnd = 700;
    spec.rootKey = 64;
    spec.analysis = analysis.Get();
    SaveSound(path, spec, *sound);
    const std::string bytes = TScratchFolder::Get(path);
    // Searches the raw bytes, because a reader and writer that shared a wrong byte order would
    // still agree with each other. The chunk's size is 24 bytes and 4 for each of 11 entries, 68.
    EXPECT_NE(bytes.find("Anal" + Be32(24 + 4 * 11) + Be32(11) + Be32(1) + Be32(110)), std::string::npos);

    auto file = folder.Open(path);
    EXPECT_EQ(file->GetFrameCount(), 1001);
    EXPECT_EQ(file->GetRate(), 22050);
    // On and alternating are two fields when saving but read back as the one value 2, as for play
    // mode 2.
    EXPECT_EQ(file->GetLoopOn(), 2);
    EXPECT_EQ(file->GetLoopStart(), 3);
    EXPECT_EQ(file->GetLoopEnd(), 700);
    EXPECT_EQ(file->GetRootKey(), 64);
    ASSERT_NE(file->GetAnalysis(), nullptr);
    EXPECT_EQ(file->GetAnalysis()->GetEntryCount(), 11);
    EPtr<IAudioBuf> back(NewAudioBuf(1, 0, 32, 2, 22050, 1001, 0));
    file->Load(*back);
    // The tolerance leaves room for rounding to 16 bits, where one step is 1 / 32768, about 3e-5.
    EXPECT_NEAR(back->GetValue(1000, 0), 0.5f, 1e-4);
    EXPECT_NEAR(back->GetValue(1000, 1), -0.25f, 1e-4);
}

TEST_F(AiffFile, EightBitDataIsSignedAndOddFramesArePadded)
{
    EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 1, 44100, 5, 0));
    // In 8 bits -0.5 is -64, the byte 0xC0; read as unsigned around 128 it would come back as
    // +0.5.
    for (int f = 0; f < 5; ++f)
        sound->SetValue(f, -0.5f, 0);
    EPtr<IAudioAnalysis> analysis(AnalyseBuffer(*sound, nullptr));
    const std::string path = folder.folder / "eight.aif";
    TAudioFileSpec spec;
    spec.bits = 8;
    spec.channels = 1;
    spec.frameCount = 5;
    spec.analysis = analysis.Get();
    SaveSound(path, spec, *sound);
    auto file = folder.Open(path);
    // Five 1-byte frames make the sound chunk odd, so the analysis behind it is found only if the
    // pad byte is both written and skipped.
    EXPECT_NE(file->GetAnalysis(), nullptr) << "the chunk after the odd sound data was found";
    EPtr<IAudioBuf> back(NewAudioBuf(1, 0, 32, 1, 44100, 5, 0));
    file->Load(*back);
    EXPECT_FLOAT_EQ(back->GetValue(4, 0), -0.5f);
}
