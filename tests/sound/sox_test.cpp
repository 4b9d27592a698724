// Files made by sox load with their frames, rate and values; files Quorvel
// writes read back in sox with the header they should have.
#include "base/messagerecorder.h"
#include "programs.h"
#include "soundfiles.h"
#include "sound/aifffile.h"
#include "sound/analysis.h"
#include "sound/audiofilebuf.h"
#include "sound/soundresolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace qv;

namespace {

// Frames per channel of the tone. Loop ends up to 900 and the probe at frame 500 have to lie
// inside it.
constexpr int kToneFrames = 1000;

// A sine between -0.95 and 0.85, so no format clips it. Each channel is shifted by one radian,
// which exposes swapped channels, and the offset of -0.05 makes the wave lopsided, which exposes
// wrong signedness or a shifted zero.
float Expected(int frame, int channel) { return 0.9f * std::sin(0.05f * float(frame) + float(channel)) - 0.05f; }

// The tone as interleaved floats in the machine's own byte order, which sox assumes for raw input
// when told nothing else. Stereo gives 1000 * 2 * 4 = 8000 bytes.
std::string RawFloats(int channels)
{
    std::string bytes;
    for (int f = 0; f < kToneFrames; ++f)
        for (int c = 0; c < channels; ++c) {
            const float v = Expected(f, c);
            char b[4];
            std::memcpy(b, &v, 4);
            bytes.append(b, 4);
        }
    return bytes;
}

// Appends a chunk to a whole file and corrects the container's size.
std::string WithChunk(std::string file, const std::string& chunk, bool bigEndian)
{
    // The string is a copy, so the caller's file stays as it was and calls can be nested to append
    // several chunks. The size is taken after appending, because it has to include the new chunk.
    file += chunk;
    // The size at byte 4 leaves out the container's own 8 bytes of id and size: a file of 2044
    // bytes stores 2036. RIFF keeps it little-endian, FORM big-endian.
    const std::string size = bigEndian ? Be32(int64_t(file.size()) - 8) : Le32(int64_t(file.size()) - 8);
    return file.replace(4, 4, size);
}

// Gives each test a scratch folder and the means to make files with sox and to question them with
// soxi.
class SoxFiles : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so the tests need no check of their own.
    void SetUp() override
    {
        if (!HaveSox())
            GTEST_SKIP() << "sox is not installed (scripts/deps installs it)";
    }

    // A file made by sox from the raw floats, with sox's own options.
    std::string Make(const std::string& leaf, int channels, int rate, const std::vector<std::string>& options)
    {
        // Each call overwrites the same input file, which is needed only while sox runs.
        const std::string raw = folder.Put("in.raw", RawFloats(channels));
        // sox applies format options to the file that follows them: those here describe the raw
        // input, those of the caller go between input and output and describe the result. -D turns
        // dithering off, which would otherwise add noise when bits are reduced.
        std::vector<std::string> args = {"sox", "-D", "-t", "raw", "-e", "floating-point", "-b", "32",
                                         "-r", std::to_string(rate), "-c", std::to_string(channels), raw};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(folder.folder / leaf);
        // A check that goes on after failing, since the fatal kind cannot be used in a function
        // that returns a value.
        EXPECT_EQ(RunProgram(args), 0);
        return TScratchFolder::Get(folder.folder / leaf);
    }

    // Answers soxi's first line without its line break. Without a break, find gives npos and the
    // whole text is kept.
    std::string Soxi(const std::string& option, const std::string& path)
    {
        const std::string out = folder.folder / "soxi.txt";
        EXPECT_EQ(RunProgram({"soxi", option, path}, out), 0);
        std::string text = TScratchFolder::Get(out);
        return text.substr(0, text.find('\n'));
    }

    TSoundFolder folder;
};

} // namespace

TEST_F(SoxFiles, EveryReadableFormatLoadsWithItsValues)
{
    // The options are sox's for the output file. The tolerance is the largest difference allowed
    // per sample, and 0 also marks the row as a float format.
    struct TCase {
        const char* ext;
        int channels, rate, bits;
        std::vector<std::string> options;
        float tolerance;
    };
    // The 8-bit and 16-bit rows allow three steps of their depth, 3/128 and 3/32768, as both sox's
    // rounding and the reader's scaling may differ slightly. For 24 and 32 bits the steps are so
    // fine that 1e-5 covers them.
    const TCase cases[] = {
        {"wav", 1, 8000, 8, {"-e", "unsigned", "-b", "8"}, 3.0f / 128},
        {"wav", 2, 22050, 16, {"-e", "signed", "-b", "16"}, 3.0f / 32768},
        {"wav", 2, 44100, 24, {"-e", "signed", "-b", "24"}, 1e-5f},
        {"wav", 1, 48000, 32, {"-e", "signed", "-b", "32"}, 1e-5f},
        {"wav", 2, 96000, 32, {"-e", "floating-point", "-b", "32"}, 0.0f},
        {"aif", 2, 11025, 8, {"-e", "signed", "-b", "8"}, 3.0f / 128},
        {"aif", 1, 44100, 16, {"-e", "signed", "-b", "16"}, 3.0f / 32768},
        {"aif", 2, 32000, 24, {"-e", "signed", "-b", "24"}, 1e-5f},
        {"aif", 1, 88200, 32, {"-e", "signed", "-b", "32"}, 1e-5f},
        {"aif", 2, 44100, 32, {"-e", "floating-point", "-b", "32", "-t", "aifc"}, 0.0f},
        // Any case and the other spellings of AIFF.
        {"AIF", 1, 44100, 16, {"-e", "signed", "-b", "16"}, 3.0f / 32768},
        {"aiff", 2, 22050, 24, {"-e", "signed", "-b", "24"}, 1e-5f},
        {"aifc", 1, 44100, 16, {"-e", "signed", "-b", "16"}, 3.0f / 32768},
        {"WAV", 2, 22050, 16, {"-e", "signed", "-b", "16"}, 3.0f / 32768},
    };
    for (const TCase& c : cases) {
        const std::string what = std::string(c.ext) + " " + std::to_string(c.bits) + " bits, "
            + std::to_string(c.channels) + " channels";
        // The extension is used as written in the row, because both sox and the reader choose the
        // format with it.
        const std::string path = folder.folder / (std::string("sox.") + c.ext);
        Make(std::string("sox.") + c.ext, c.channels, c.rate, c.options);
        auto file = folder.Open(path);
        EXPECT_EQ(file->GetFrameCount(), kToneFrames) << what;
        EXPECT_EQ(file->GetRate(), c.rate) << what;
        EXPECT_EQ(file->GetChannels(), c.channels) << what;
        EXPECT_EQ(file->GetBits(), c.bits) << what;
        // Tolerance 0 stands for float here, so a new integer row must have a tolerance above 0.
        EXPECT_EQ(file->IsFloat(), c.tolerance == 0.0f ? 1 : 0) << what;
        EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, c.channels, c.rate, kToneFrames, 0));
        file->Load(*sound);
        // Every seventh frame, 0 to 994, gives 143 probes per channel across the tone. The extra
        // 1e-6 leaves room for the rounding of floats that sox passes through its 32-bit integers.
        for (int f = 0; f < kToneFrames; f += 7)
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_NEAR(sound->GetValue(f, ch), Expected(f, ch), c.tolerance + 1e-6f) << what << ", frame " << f;
    }
}

TEST_F(SoxFiles, LoopsAddedToSoxFilesAreRead)
{
    const std::string wav = Make("loop.wav", 2, 44100, {"-b", "16"});
    // A "smpl" loop ends on the last frame played, while GetLoopEnd answers the frame after it, so
    // 899 is read as 900.
    auto file = folder.Open(folder.Put("looped.wav", WithChunk(wav, Smpl(0, 100, 899, 57), false)));
    EXPECT_EQ(file->GetLoopOn(), 1);
    EXPECT_EQ(file->GetLoopStart(), 100);
    EXPECT_EQ(file->GetLoopEnd(), 900);
    EXPECT_EQ(file->GetRootKey(), 57);

    const std::string aif = Make("loop.aif", 1, 44100, {"-b", "16"});
    // Two markers, id 1 at frame 100 and id 2 at frame 900. Names are counted strings padded to an
    // even length: "abc" with its length byte is 4 bytes, and the empty name needs a pad byte. The
    // explicit length of 2 keeps those zeros, which a plain literal would lose.
    const std::string markers = Chunk("MARK", Be16(2) + Be16(1) + Be32(100) + std::string("\3abc") + Be16(2)
                                                  + Be32(900) + std::string("\0\0", 2), true);
    // "INST" gives the ends of the loop as marker ids, here 1 and 2, so the reader has to look the
    // frames up in "MARK". Play mode 2 is the forward and backward loop expected below.
    const std::string inst = Chunk("INST", std::string{57, 0, 0, 127, 0, 127} + Be16(0) + Be16(2) + Be16(1)
                                               + Be16(2) + Be16(0) + Be16(0) + Be16(0), true);
    // The inner call appends the markers, the outer one the instrument, and each recomputes the
    // size, so the final one covers both chunks.
    auto aiff = folder.Open(folder.Put("looped.aif", WithChunk(WithChunk(aif, markers, true), inst, true)));
    EXPECT_EQ(aiff->GetLoopOn(), 2);
    EXPECT_EQ(aiff->GetLoopAlternating(), 1);
    // Marker positions are taken as they are: 900 stays 900, without the step of one that the WAV
    // loop needs.
    EXPECT_EQ(aiff->GetLoopStart(), 100);
    EXPECT_EQ(aiff->GetLoopEnd(), 900);
}

// AIFF files of other writers: "COMM" after the sound data (behind a "FORM"
// whose size is right, 0 or short), two "SSND" chunks (the last plays, also
// behind a "FORM" of size 0), sound data that begins at an offset into its
// "SSND", a rate that is not whole. Each reads with the frames, values and
// rate sox reads.
TEST_F(SoxFiles, AiffChunksInAnyOrderReadAsSoxReadsThem)
{
    // Stereo frames with the left channel at step * f and the right at its negative. The last left
    // value is step * (count - 1), which gives the lastValue of the cases: 100 frames in steps of
    // 100 end at 9900, 3 frames in steps of 7 at 14.
    const auto frames = [](int count, int step) {
        std::string data;
        for (int f = 0; f < count; ++f)
            data += Be16(step * f) + Be16(-step * f);
        return data;
    };
    // Overwrites only the size of the container, leaving all chunks in place, so the reader must
    // find those beyond the stated end.
    const auto sized = [](std::string file, int64_t size) { return file.replace(4, 4, Be32(size)); };
    unsigned char rate[10];
    // AIFF stores its rate as an 80-bit float, which can hold this fraction. The file must answer
    // 65536; cutting the fraction off would give 65535.
    DoubleToExtended(65535.99998, rate);
    const std::string oddRate = Chunk("COMM", Be16(2) + Be32(10) + Be16(16) + std::string(reinterpret_cast<char*>(rate), 10), true);
    const std::string after = Form(Ssnd(frames(100, 100)) + Comm(2, 100, 16, 44100));
    struct Case {
        const char* what;
        std::string bytes;
        int frames;
        int lastValue;
        int rate;
    };
    // In the rows with two "SSND" chunks, "COMM" promises 10 frames but the last chunk holds 3,
    // and 3 are expected. The different steps, 100 and 7, show which chunk was played.
    const Case cases[] = {
        {"COMM after SSND", after, 100, 9900, 44100},
        {"COMM after SSND, FORM size 0", sized(after, 0), 100, 9900, 44100},
        {"COMM after SSND, FORM size 4", sized(after, 4), 100, 9900, 44100},
        {"two SSND chunks", Form(Comm(2, 10, 16, 44100) + Ssnd(frames(10, 100)) + Ssnd(frames(3, 7))), 3, 14, 44100},
        {"two SSND chunks, FORM size 0", sized(Form(Comm(2, 10, 16, 44100) + Ssnd(frames(10, 100)) + Ssnd(frames(3, 7))), 0),
         3, 14, 44100},
        {"SSND offset 3", Form(Comm(2, 10, 16, 44100) + Ssnd(frames(10, 100), 0, 3)), 10, 900, 44100},
        {"SSND offset 8", Form(Comm(2, 10, 16, 44100) + Ssnd(frames(10, 100), 0, 8)), 10, 900, 44100},
        {"a rate just short of a whole one", Form(oddRate + Ssnd(frames(10, 100))), 10, 900, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.folder / "other.aif";
        // This call also puts the bytes on the disk, where Open and sox find them under the same
        // name. 0 means the reader did not refuse them.
        ASSERT_EQ(folder.RefusalOf("other.aif", c.bytes), 0);
        EPtr<IAudioFile> file = folder.Open(path);
        ASSERT_EQ(file->GetFrameCount(), c.frames);
        EXPECT_EQ(file->GetRate(), c.rate);
        EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 2, c.rate, c.frames, 0));
        file->Load(*sound);
        // Compared exactly, since a 16-bit value divided by 32768 fits a float without rounding.
        // The last frame shows a wrong start or length best.
        EXPECT_EQ(sound->GetValue(c.frames - 1, 0), float(c.lastValue) / 32768);
        EXPECT_EQ(sound->GetValue(c.frames - 1, 1), float(-c.lastValue) / 32768);

        EXPECT_EQ(Soxi("-s", path), std::to_string(c.frames));
        // soxi may print a rate with a fraction, so it is rounded before comparing.
        EXPECT_EQ(std::lround(std::stod(Soxi("-r", path))), c.rate);
        const std::string raw = folder.folder / "other.raw";
        ASSERT_EQ(RunProgram({"sox", "-D", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw}), 0);
        // A stereo frame of 16-bit samples is 4 bytes, so for 100 frames the text from byte 396 on
        // is just the last frame. -L above fixes the byte order that Le16 builds.
        EXPECT_EQ(TScratchFolder::Get(raw).substr(4 * size_t(c.frames - 1)), Le16(c.lastValue) + Le16(-c.lastValue));
    }
}

TEST_F(SoxFiles, SavedFilesReadBackInSox)
{
    // The encoding is the text soxi prints. isFloat comes last with a default so that integer rows
    // can leave it out.
    struct TCase {
        const char* ext;
        int channels, bits, rate;
        const char* encoding;
        int isFloat = 0;
    };
    const TCase cases[] = {
        {"wav", 2, 16, 44100, "Signed Integer PCM"},
        {"wav", 1, 16, 48000, "Signed Integer PCM"},
        {"aif", 2, 16, 22050, "Signed Integer PCM"},
        {"aif", 1, 8, 8000, "Signed Integer PCM"},
        {"wav", 1, 32, 48000, "Floating Point PCM", 1},
        {"aif", 1, 32, 48000, "Floating Point PCM", 1},
    };
    for (const TCase& c : cases) {
        EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, c.channels, c.rate, kToneFrames, 0));
        for (int f = 0; f < kToneFrames; ++f)
            for (int ch = 0; ch < c.channels; ++ch)
                sound->SetValue(f, Expected(f, ch), ch);
        const std::string path = folder.folder / (std::string("saved.") + c.ext);
        TAudioFileSpec spec;
        spec.isFloat = c.isFloat;
        spec.bits = c.bits;
        spec.channels = c.channels;
        spec.rate = c.rate;
        spec.frameCount = kToneFrames;
        // A loop is saved too, so sox also has to get past the chunks that carry it and still find
        // the right number of frames.
        spec.loopOn = 1;
        spec.loopStart = 10;
        spec.loopEnd = 500;
        SaveSound(path, spec, *sound);

        const std::string what = std::string(c.ext) + " " + std::to_string(c.channels) + " channels";
        EXPECT_EQ(Soxi("-r", path), std::to_string(c.rate)) << what;
        EXPECT_EQ(Soxi("-c", path), std::to_string(c.channels)) << what;
        EXPECT_EQ(Soxi("-b", path), std::to_string(c.bits)) << what;
        EXPECT_EQ(Soxi("-s", path), std::to_string(kToneFrames)) << what;
        EXPECT_EQ(Soxi("-e", path), c.encoding) << what;

        // sox's own reading of the samples: frame 500 of the last channel.
        const std::string raw = folder.folder / "back.raw";
        ASSERT_EQ(RunProgram({"sox", path, "-t", "raw", "-e", "floating-point", "-b", "32", raw}), 0);
        const std::string samples = TScratchFolder::Get(raw);
        // Fatal on a mismatch, because the copy below reads at a fixed place in these bytes.
        ASSERT_EQ(samples.size(), size_t(kToneFrames) * size_t(c.channels) * 4) << what;
        float value;
        // Samples are interleaved floats, so the last channel of frame 500 in a stereo file is
        // sample 500 * 2 + 1 = 1001, at byte 4004. The tolerance for integer formats is two steps
        // of the depth: for 16 bits ldexp(2, -15) is 2/32768.
        std::memcpy(&value, samples.data() + (500 * c.channels + c.channels - 1) * 4, 4);
        // sox carries samples as 32-bit integers, which round a float's lowest bits.
        EXPECT_NEAR(value, Expected(500, c.channels - 1), c.isFloat ? 1e-7 : std::ldexp(2.0, 1 - c.bits)) << what;
    }
}

// Every 16-bit value, full scale at both ends included, and the 8-bit ones
// through sox's reduction: sox reads the saved file sample for sample as it
// read the file it made.
TEST_F(SoxFiles, AnUnchangedSoundSavesLosslessly)
{
    // Made is the format sox writes, saved the one written from the loaded sound. The 8-bit WAV is
    // saved with 16 bits, which must hold its values unchanged.
    struct TCase {
        const char* made;
        std::vector<std::string> options;
        const char* saved;
        int savedBits;
    };
    const TCase cases[] = {
        {"wav", {"-e", "signed", "-b", "16"}, "wav", 16},
        {"aif", {"-e", "signed", "-b", "16"}, "aif", 16},
        {"wav", {"-e", "unsigned", "-b", "8"}, "wav", 16},
        {"aif", {"-e", "signed", "-b", "8"}, "aif", 8},
    };
    std::string every;
    // The counter is an int: a 16-bit one could never exceed 32767 and the loop would not end.
    for (int v = -32768; v <= 32767; ++v)
        every += Le16(v);
    const std::string raw = folder.Put("every.raw", every);
    const int frames = 65536;
    // The samples as sox reads them, as signed 16-bit words.
    auto soxSamples = [&](const std::string& path) {
        // Both files are read out as 16-bit words whatever they store, so an 8-bit file and its
        // 16-bit copy compare byte by byte. Each call overwrites the output of the one before,
        // hence the returned string.
        const std::string out = folder.folder / "read.raw";
        EXPECT_EQ(RunProgram({"sox", "-D", path, "-t", "raw", "-e", "signed", "-b", "16", out}), 0);
        return TScratchFolder::Get(out);
    };
    for (const TCase& c : cases) {
        // Takes the depth from the fourth option, so each row must keep the order -e, encoding,
        // -b, bits.
        const std::string what = std::string(c.made) + " " + c.options[3] + " bits saved as " + c.saved;
        const std::string made = folder.folder / (std::string("made.") + c.made);
        std::vector<std::string> args = {"sox", "-D", "-t", "raw", "-e", "signed", "-b", "16", "-r", "44100", "-c", "1", raw};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(made);
        ASSERT_EQ(RunProgram(args), 0) << what;
        EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 1, 44100, frames, 0));
        folder.Open(made)->Load(*sound);
        const std::string saved = folder.folder / (std::string("saved.") + c.saved);
        TAudioFileSpec spec;
        spec.bits = c.savedBits;
        spec.channels = 1;
        spec.frameCount = frames;
        SaveSound(saved, spec, *sound);
        // The reference is the file sox made and not every.raw, because in the 8-bit rows sox has
        // already reduced the values.
        const std::string before = soxSamples(made);
        const std::string after = soxSamples(saved);
        ASSERT_EQ(after.size(), before.size()) << what;
        // Counts differing samples of two bytes each, so a failure prints one number and not up to
        // 65536 messages.
        int changed = 0;
        for (size_t i = 0; i < before.size(); i += 2)
            changed += before.compare(i, 2, after, i, 2) != 0;
        EXPECT_EQ(changed, 0) << what;
    }
}

namespace {

// A sound file of sox's noise (every bit of every sample in use) or of a sine
// at the given level, in sox's own encoding options.
struct TDepthCase {
    // Bits and encoding are texts because they are compared with what soxi prints.
    const char* ext;
    std::vector<std::string> options;
    const char* bits;
    const char* encoding;
    const char* synth; // "whitenoise", or a sine's level in dB
};

// Noise exposes any lost bit. The sine at -100 dB peaks at about 84 steps of 24 bits but only a
// third of a 16-bit step, so a detour through 16 bits would wipe it out. The 32-bit integer rows
// hold more bits than the 24 of a float's mantissa, so they would show a detour through float.
const TDepthCase kDepths[] = {
    {"wav", {"-e", "unsigned", "-b", "8"}, "8", "Unsigned Integer PCM", "whitenoise"},
    {"wav", {"-e", "signed", "-b", "16"}, "16", "Signed Integer PCM", "whitenoise"},
    {"wav", {"-e", "signed", "-b", "24"}, "24", "Signed Integer PCM", "whitenoise"},
    {"wav", {"-e", "signed", "-b", "24"}, "24", "Signed Integer PCM", "-100"},
    {"wav", {"-e", "signed", "-b", "32"}, "32", "Signed Integer PCM", "whitenoise"},
    {"wav", {"-e", "floating-point", "-b", "32"}, "32", "Floating Point PCM", "whitenoise"},
    {"aif", {"-e", "signed", "-b", "8"}, "8", "Signed Integer PCM", "whitenoise"},
    {"aif", {"-e", "signed", "-b", "16"}, "16", "Signed Integer PCM", "whitenoise"},
    {"aif", {"-e", "signed", "-b", "24"}, "24", "Signed Integer PCM", "whitenoise"},
    {"aif", {"-e", "signed", "-b", "32"}, "32", "Signed Integer PCM", "whitenoise"},
    {"aif", {"-e", "floating-point", "-b", "32", "-t", "aifc"}, "32", "Floating Point PCM", "whitenoise"},
};

// Names a case in failure messages. It reads options 1 and 3, so the rows must start with -e and
// -b in that order.
std::string DepthWhat(const TDepthCase& c)
{
    return std::string(c.ext) + " " + c.options[1] + " " + c.options[3] + " bits, " + c.synth;
}

class SoxDepths : public SoxFiles {
protected:
    // Makes the case's file at the path with sox: 0.1 s of stereo at 44.1 kHz.
    void MakeNoise(const TDepthCase& c, const std::string& path)
    {
        // -n stands for an input without a file. All format options after it belong to the output,
        // and the effects must follow the output's name. 0.1 s gives 4410 frames per channel.
        std::vector<std::string> args = {"sox", "-D", "-n", "-r", "44100", "-c", "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(path);
        args.insert(args.end(), {"synth", "0.1"});
        if (std::string(c.synth) == "whitenoise")
            args.push_back("whitenoise");
        else
            args.insert(args.end(), {"sine", "440", "vol", std::string(c.synth) + "dB"});
        ASSERT_EQ(RunProgram(args), 0) << DepthWhat(c);
    }

    // The stored samples, as sox reads them without changing their encoding.
    std::string StoredSamples(const std::string& path)
    {
        // With no encoding named, sox gives the raw output the encoding of its input, so the bytes
        // can be compared without a conversion hiding a difference.
        const std::string out = folder.folder / "stored.raw";
        EXPECT_EQ(RunProgram({"sox", "-D", path, "-t", "raw", out}), 0) << path;
        return TScratchFolder::Get(out);
    }

    // Compares header and samples of the two files. The header is checked first, as equal raw
    // bytes mean the same sound only in the same encoding.
    void ExpectSameSound(const TDepthCase& c, const std::string& made, const std::string& saved)
    {
        EXPECT_EQ(Soxi("-b", saved), c.bits) << DepthWhat(c);
        EXPECT_EQ(Soxi("-e", saved), c.encoding) << DepthWhat(c);
        const std::string before = StoredSamples(made);
        const std::string after = StoredSamples(saved);
        ASSERT_EQ(after.size(), before.size()) << DepthWhat(c);
        // Compared as a truth value so that a failure does not print the binary data of both
        // files.
        EXPECT_TRUE(after == before) << DepthWhat(c) << ": a sample changed";
        // Looks for a byte that differs from the first one. If sox had made a constant sound, the
        // comparison above would prove nothing.
        EXPECT_NE(before.find_first_not_of(std::string(1, before[0])), std::string::npos) << "the sound is no silence";
    }
};

} // namespace

// A sound saves at the depth and in the sample format it was loaded with,
// every sample bit for bit: sox reads the same stored samples from both files.
TEST_F(SoxDepths, ASoundIsSavedAtItsOwnDepthBitForBit)
{
    for (const TDepthCase& c : kDepths) {
        const std::string made = folder.folder / (std::string("made.") + c.ext);
        MakeNoise(c, made);
        // Created without an entry and held by a plain pointer, so the test has to delete it
        // itself, after the saving is done. Creating it does not load the samples; LoadFromFile
        // does.
        IAudioFileBuf* sound = NewAudioFileBuf(nullptr, *NameOf(made));
        sound->LoadFromFile();
        const std::string saved = folder.folder / (std::string("saved.") + c.ext);
        // No depth or format is passed, so the saved file can only take them from the loaded
        // sound.
        sound->SaveAs(*NameOf(saved));
        DeleteUnlistedSound(sound);
        ExpectSameSound(c, made, saved);
    }
}

// Batch analysis rewrites every file of the folder with its analysis, each
// at its own depth and with its own samples.
TEST_F(SoxDepths, BatchAnalysisKeepsTheDepthOfEveryFile)
{
    // Has to exist before the batch runs, to catch any message it shows; none is expected.
    TMessageRecorder messages;
    std::vector<std::string> made;
    for (size_t i = 0; i < std::size(kDepths); ++i) {
        const TDepthCase& c = kDepths[i];
        // The index keeps cases with the same extension apart: the WAV files are 0.wav to 5.wav,
        // the AIFF files begin with 6.aif.
        const std::string path = folder.folder / ("lib/" + std::to_string(i) + "." + c.ext);
        std::filesystem::create_directories(folder.folder / "lib");
        MakeNoise(c, path);
        // The copy ends in the same extension, as in 0.wav.orig.wav, because sox chooses the
        // format by the ending.
        std::filesystem::copy_file(path, path + ".orig." + c.ext);
        made.push_back(path);
    }
    // The copies are analysed too; they are left out of the comparison.
    long investigated = 0;
    long analysed = 0;
    BatchAnalyseFolder(*NameOf(made[0]), investigated, analysed);
    // Eleven cases and their copies make 22 files.
    EXPECT_EQ(investigated, long(2 * made.size()));
    EXPECT_EQ(analysed, long(2 * made.size()));
    EXPECT_TRUE(messages.shown.empty());
    for (size_t i = 0; i < made.size(); ++i) {
        EPtr<IAudioFile> file(OpenAudioFile(*NameOf(made[i]), 1024, 0));
        EPtr<IAudioAnalysis> analysis(file->TakeAnalysis());
        EXPECT_NE(analysis.Get(), nullptr) << DepthWhat(kDepths[i]);
        // Closes the file before sox opens it. The analysis was taken out of the file and has its
        // own owner.
        file.Reset();
        ExpectSameSound(kDepths[i], made[i] + ".orig." + kDepths[i].ext, made[i]);
    }
}
