/*
 * Reads sound maps from hand-built records and from saved files, and checks the entries, the
 * sounds and the messages that come of it. LegacyMap builds a one-entry record that only names its
 * sound, EmbeddingMap one that carries the samples; tests feed these bytes to ReadFromStream,
 * sometimes damaged first, and look at the entry. Others go through Save and Load with files in
 * the scratch folder. The byte offsets that some tests patch or cut follow from the order in which
 * the builders write their words, so a change to a builder means working those offsets out again.
 */
#include "soundmaps.h"

#include "base/abortmessage.h"
#include "base/memorystream.h"
#include "base/pipeguard.h"
#include "base/shortagemessage.h"
#include "model/allocationcount.h"
#include "model/catalogue/recordio.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"

#include "sound/samplewords.h"
#include "sound/soundresolve.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace qv;

namespace {

using MapFileTest = SoundMapTest;

// The four values LegacyMap writes in a row, in this order. The range test uses one of these for
// what is read and another for what the entry must then hold. The default root key of 62 is the
// one the version test expects.
struct TPitch {
    int rootKey = 62, tune = 1, detune = 5, gain = -3;
};

// A hand-made map record of one entry that names its sound only.
std::vector<unsigned char> LegacyMap(int version, int byteOrder, const std::string& soundPath, int marker = 0,
                                     TPitch pitch = {})
{
    TMemoryStream s;
    // Set before the first write, so that every word is stored in this order, the marker included.
    s.SetByteOrder(byteOrder);
    // A negative marker leaves the word out, and the record then begins with its version.
    if (marker >= 0)
        s.WriteInt32(marker);
    // After the version comes the entry count of 1 and, two words later, the 7 that GetOption1
    // returns. With 4 bytes of marker and 4 of version before it, the count sits at byte 8.
    s.WriteInt32(version).WriteInt32(1).WriteInt32(1).WriteInt32(7).WriteInt32(0);
    // Records from version 191 on carry the map's own name here and the pan further down. A
    // version 190 record has neither, and its pan reads as 0.
    if (version >= 191)
        NameOf("/maps/old.map")->Write(s);
    NameOf(soundPath)->Write(s);
    s.WriteInt32(0);                                         // no data
    s.WriteInt32(30).WriteInt32(pitch.rootKey).WriteInt32(pitch.tune).WriteInt32(pitch.detune).WriteInt32(pitch.gain); // split .. gain
    if (version >= 191)
        WriteFileFloat(s, 0.25f);
    s.WriteInt32(0).WriteInt32(90);
    // A version 161 record goes without these four words, and the entry falls back on a default:
    // its loop in release comes out as 1, where this record's words give 0.
    if (version >= 162)
        s.WriteInt32(1).WriteInt32(1).WriteInt32(1).WriteInt32(0);
    s.WriteInt32(10).WriteInt32(80).WriteInt32(0).WriteInt32(120);
    return s.bytes;
}

// A map record of one entry whose sound is embedded by the audio buffer's own
// writer, interleaved or not as the buffer is.
std::vector<unsigned char> EmbeddingMap(const IAudioBuf& audio)
{
    TMemoryStream s;
    s.WriteInt32(0).WriteInt32(304).WriteInt32(1).WriteInt32(1).WriteInt32(0).WriteInt32(0);
    NameOf("/maps/embedded.map")->Write(s);
    NameOf("/sounds/embedded.wav")->Write(s);
    // The size covers more than the audio: the 16 added are the four words written right after it,
    // 4 * 4 bytes.
    s.WriteInt32(int32_t(audio.GetStreamSize() + 16));
    audio.WriteToStream(s);
    // From here on 80 bytes follow the audio, 16 in this line and 64 after it. The test that
    // patches the audio's header counts back over them, so a word added or removed here moves its
    // offset.
    s.WriteInt32(0).WriteInt32(audio.GetLength()).WriteInt32(60).WriteInt32(0); // loop, root key, no analysis
    s.WriteInt32(0).WriteInt32(60).WriteInt32(0).WriteInt32(0).WriteInt32(0);  // split .. gain
    WriteFileFloat(s, 0.0f);
    s.WriteInt32(0).WriteInt32(audio.GetLength());
    s.WriteInt32(0).WriteInt32(0).WriteInt32(0).WriteInt32(1);
    s.WriteInt32(0).WriteInt32(audio.GetLength()).WriteInt32(0).WriteInt32(120);
    return s.bytes;
}

// Maps whose sounds are stored interleaved play every frame, as maps stored
// one array per channel do, at every width.
TEST_F(MapFileTest, EmbeddedSoundsInterleavedOrNotPlayTheirFrames)
{
    for (int interleaved : {0, 1}) {
        for (const auto& [isFloat, bits] : {std::pair{0, 8}, {0, 16}, {0, 24}, {0, 32}, {1, 32}}) {
            EPtr<IAudioBuf> audio(NewAudioBuf(isFloat, interleaved, bits, 2, 22050, 300, 0));
            for (int f = 0; f < 300; ++f) {
                // The channels get different shapes, a ramp and a saw of seven steps, so that
                // swapped channels or a wrong stride give wrong values.
                audio->SetValue(f, float(f) / 300.0f - 0.5f, 0);
                audio->SetValue(f, 0.25f - float(f % 7) / 16.0f, 1);
            }
            const std::string what = std::to_string(bits) + (isFloat ? " float" : " bits")
                + (interleaved ? ", interleaved" : ", one array per channel");
            EPtr<IAudioFileMap> map = NewMap();
            TMemoryStream stream(EmbeddingMap(*audio));
            map->ReadFromStream(stream);
            ASSERT_EQ(map->GetEntryCount(), 1) << what;
            EXPECT_EQ(stream.Remaining(), 0) << what;
            const TSoundFrames* frames = map->EntryAt(0)->GetFrames();
            ASSERT_EQ(frames->length, 300) << what;
            ASSERT_EQ(frames->channels, 2) << what;
            // The expected value is read back from the source buffer and not computed again, since
            // 8 or 16 bits hold only a rounded form of what was set.
            for (int f = 0; f < 300; ++f)
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(frames->data[size_t(c)][f], audio->GetValue(f, c)) << what << ", frame " << f;
            map->RemoveAll();
        }
    }
}

// A map keeps every value its sounds hold, as a sound file does: floats
// beyond full scale and the top of 24- and 32-bit integers, stored
// interleaved or not, read as they are and are saved again as they were.
TEST_F(MapFileTest, EmbeddedSoundsKeepOversAndFullScaleThroughAReadAndASave)
{
    // A double holds these floats and every 32-bit integer exactly, so one list type serves all
    // the formats.
    struct TCase {
        int isFloat, bits;
        std::vector<double> words; // float values, or integer words
    };
    const TCase cases[] = {
        {1, 32, {1.5, -2.0, 0.25}},
        {0, 24, {8388607, -8388608, 1}},
        {0, 32, {INT32_MAX, INT32_MIN, 1}},
    };
    for (int interleaved : {0, 1}) {
        for (const TCase& c : cases) {
            const int frames = int(c.words.size());
            EPtr<IAudioBuf> audio(NewAudioBuf(c.isFloat, interleaved, c.bits, 2, 44100, frames, 0));
            // The same samples, but interleaved whatever the layout of audio: this is the form a
            // save is expected to write.
            EPtr<IAudioBuf> words(NewAudioBuf(c.isFloat, 1, c.bits, 2, 44100, frames, 0));
            for (int f = 0; f < frames; ++f) {
                for (int ch = 0; ch < 2; ++ch) {
                    // The second channel runs one word ahead. With three words, frame 0 holds
                    // words 0 and 1, and frame 2 holds words 2 and 0, so each channel meets every
                    // word and the two differ in each frame.
                    const double word = c.words[size_t((f + ch) % frames)];
                    for (IAudioBuf* buffer : {audio.Get(), words.Get()}) {
                        unsigned char* at = buffer->GetSampleAddress(f, ch);
                        const float value = float(word);
                        const int32_t integer = int32_t(word);
                        // The raw words are stored directly and not through a float value, because
                        // a float has 24 bits of precision and would round INT32_MAX up to 2^31.
                        if (c.isFloat)
                            std::memcpy(at, &value, 4);
                        else if (c.bits == 24)
                            StoreInt24(at, integer);
                        else
                            std::memcpy(at, &integer, 4);
                    }
                }
            }
            const std::string what = std::to_string(c.bits) + (c.isFloat ? " float" : " bits")
                + (interleaved ? ", interleaved" : ", one array per channel");
            // A failed ASSERT in here leaves only the lambda, so the test itself goes on to the
            // next step.
            auto expectEveryValue = [&](IAudioFileMap& map, const char* when) {
                ASSERT_EQ(map.GetEntryCount(), 1) << what << when;
                const TSoundFrames* read = map.EntryAt(0)->GetFrames();
                ASSERT_EQ(read->length, frames) << what << when;
                for (int f = 0; f < frames; ++f)
                    for (int ch = 0; ch < 2; ++ch)
                        EXPECT_EQ(read->data[size_t(ch)][f], audio->GetValue(f, ch)) << what << when << ", frame " << f;
            };
            EPtr<IAudioFileMap> map = NewMap();
            TMemoryStream stream(EmbeddingMap(*audio));
            map->ReadFromStream(stream);
            expectEveryValue(*map, " read");
            TMemoryStream saved;
            map->WriteToStream(saved, 1);
            map->RemoveAll();
            // Comparing floats cannot show this loss, as INT32_MAX and 2^31 give the same float.
            // The saved bytes are therefore searched for the buffer's whole stream form, header
            // and words. It is the interleaved form even when the map was read with one array per
            // channel.
            if (!c.isFloat && c.bits == 32) {
                TMemoryStream exact;
                words->WriteToStream(exact);
                EXPECT_NE(std::search(saved.bytes.begin(), saved.bytes.end(), exact.bytes.begin(), exact.bytes.end()),
                          saved.bytes.end()) << what << ": the words, not their floats, are saved";
            }
            TMemoryStream savedBytes(saved.bytes);
            EPtr<IAudioFileMap> again = NewMap();
            again->ReadFromStream(savedBytes);
            expectEveryValue(*again, " saved and read again");
            again->RemoveAll();
        }
    }
}

// A sound of more than two channels is refused as such a sound file is: the
// map reads on, and the resolution reports the sound as one it cannot load.
TEST_F(MapFileTest, AnEmbeddedSoundOfThreeChannelsIsRefusedAsItsFileWouldBe)
{
    // 32-bit float, one array per channel, three channels. The record is well formed otherwise, so
    // only the channel count can bring about the refusal.
    EPtr<IAudioBuf> audio(NewAudioBuf(1, 0, 32, 3, 44100, 10, 0));
    EPtr<IAudioFileMap> map = NewMap();
    TMemoryStream stream(EmbeddingMap(*audio));
    map->ReadFromStream(stream);
    ASSERT_EQ(map->GetEntryCount(), 1);
    // Nothing left over means that the reader stepped past the whole refused sound, so whatever
    // followed it would still be read from the right place.
    EXPECT_EQ(stream.Remaining(), 0);
    IAudioFileBuf* sound = map->EntryAt(0)->GetSound();
    EXPECT_EQ(sound->GetState(), kSoundCorrupt);
    EXPECT_EQ(sound->IsCheckPending(), 1);
    ResolveMissingSoundFiles(1, TStr());
    // The whole list is compared, so the sound must be told exactly once and nothing else may be
    // said, neither during the read nor by the resolution.
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"A Soundfile could not be loaded because it is corrupt."});
    map->RemoveAll();
}

// A sound whose header claims more samples than the whole file holds takes no
// memory for them: it is left for the resolution, and the map reads on.
TEST_F(MapFileTest, AnEmbeddedSoundLargerThanTheFileIsLeftMissing)
{
    for (int interleaved : {0, 1}) {
        EPtr<IAudioBuf> audio(NewAudioBuf(0, interleaved, 16, 2, 44100, 10, 0));
        std::vector<unsigned char> bytes = EmbeddingMap(*audio);
        // Counted back from the end: 16 and 64 bytes of words after the audio, 40 of samples (10
        // frames * 2 channels * 2 bytes) and the 24 of the header itself.
        const size_t header = bytes.size() - 16 - 40 - 64 - 24; // the audio's six words
        // Low byte first, FF FF FF 7F is 0x7FFFFFFF. At 4 bytes a frame that claims more than 8
        // GB, while the record holds 40 bytes of samples.
        bytes[header + 0] = 0xFF; // 2^31 - 1 frames
        bytes[header + 1] = 0xFF;
        bytes[header + 2] = 0xFF;
        bytes[header + 3] = 0x7F;
        EPtr<IAudioFileMap> map = NewMap();
        TMemoryStream stream(bytes);
        map->ReadFromStream(stream);
        ASSERT_EQ(map->GetEntryCount(), 1) << interleaved;
        IAudioFileBuf* sound = map->EntryAt(0)->GetSound();
        EXPECT_EQ(sound->GetState(), kSoundMissing) << interleaved;
        EXPECT_EQ(sound->IsCheckPending(), 1) << interleaved;
        EXPECT_EQ(stream.Remaining(), 0) << interleaved;
        map->RemoveAll();
    }
}

TEST_F(MapFileTest, ASoundUsedTwiceIsEmbeddedOnceAndReadBackFromTheFile)
{
    const std::string path = scratch / "kit.map";
    {
        EPtr<IAudioFileMap> map = NewMap();
        map->AddSample(*NameOf(WriteSound("snare.wav", 400, 40)));
        IAudioFileMapEntry* again = NewAudioFileMapEntry(map.Get());
        again->SetSound(*NameOf(scratch / "snare.wav"));
        again->SetLeftSplit(80);
        map->AddEntry(again);
        map->Sort();
        map->Save(*NameOf(path), 1);
        map->RemoveAll();
    }
    // With the sound file gone, only the samples inside the map can supply the frames checked
    // below.
    std::filesystem::remove(scratch / "snare.wav");
    const std::string bytes = TScratchFolder::Get(path);
    // One copy of the 400 frames takes 1600 bytes and two would take 3200, so a size between them
    // means one copy and the map's own words.
    EXPECT_GT(bytes.size(), 1600u);
    EXPECT_LT(bytes.size(), 2 * 1600u) << "the samples are in the file once";

    EPtr<IAudioFileMap> map = NewMap();
    map->Load(*NameOf(path));
    ASSERT_EQ(map->GetEntryCount(), 2);
    EXPECT_EQ(map->EntryAt(0)->GetSound(), map->EntryAt(1)->GetSound());
    EXPECT_EQ(map->EntryAt(0)->GetSound()->GetState(), kSoundFromStream);
    EXPECT_EQ(map->EntryAt(1)->GetFrames()->length, 400);
    EXPECT_EQ(map->GetDisplayName()->GetName(1).Std(), "kit.map");
    EXPECT_FALSE(map->IsChanged());
    EXPECT_TRUE(messages.shown.empty());
    map->RemoveAll();
}

// Memory that runs short anywhere in a map file's read, however the read
// passes the failure on, is told as what it is, once: "Out of Memory !!!",
// or the sound memory's own "Memory is low", never "General Error !". A read
// that did not run short reads the whole map.
TEST_F(MapFileTest, AMapReadShortOfMemoryIsToldAsAShortage)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "the thread sanitizer's operator new cannot be made to fail";
    const std::string path = scratch / "pair.map";
    {
        EPtr<IAudioFileMap> map = NewMap();
        map->AddSample(*NameOf(WriteSound("low.wav", 400, 40)));
        map->AddSample(*NameOf(WriteSound("high.wav", 300, 70)));
        map->Save(*NameOf(path), 1);
        map->RemoveAll();
    }
    // Made before the failing scope, so that building the name is not among the allocations
    // counted.
    const auto name = NameOf(path);
    // Each round fails the nth allocation of a fresh read. The loop has no upper bound: it ends
    // when n has passed the last allocation, so that none fails, or at the first round in which a
    // check fails.
    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        EPtr<IAudioFileMap> map = NewMap();
        messages.shown.clear();
        // The error id an earlier round left would stand in for one never recorded.
        try {
            RaiseError(kGeneralErrorId);
        } catch (const TError&) {
        }
        bool whole = false;
        bool failed = false;
        {
            // The block ends the failing before any check runs, because the checks and their
            // messages allocate too. That is also why the result is copied to failed, which
            // outlives the block.
            const TFailAllocation failing(n);
            try {
                // A shortage can come out of here in two ways, as a false result or as an
                // exception. The handler tells the second kind, and both must end in exactly one
                // message.
                whole = RunUserEdit([&] { map->Load(*name); });
            } catch (...) {
                ShowCaughtError();
            }
            failed = failing.Failed();
        }
        // A read may come through whole although an allocation failed, and it must then have told
        // nothing. The front() in the message is evaluated only when the check fails, so never on
        // an empty list.
        if (whole) {
            EXPECT_EQ(map->GetEntryCount(), 2);
            EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
        } else {
            EXPECT_THAT(messages.Texts(),
                        ::testing::ElementsAre(::testing::AnyOf(
                            "Out of Memory !!!", "Memory is low. Cannot finish the current operation!")));
        }
        map->RemoveAll();
        if (!failed) {
            EXPECT_TRUE(whole) << "a read that no allocation failed reads the map";
            return;
        }
        if (HasFailure())
            return;
    }
}

TEST_F(MapFileTest, SavingAgainEmbedsTheSoundAgain)
{
    EPtr<IAudioFileMap> map = NewMap();
    map->AddSample(*NameOf(WriteSound("keep.wav", 400)));
    map->Save(*NameOf(scratch / "one.map"), 1);
    // The names one.map and two.map are equally long, so a stored name cannot make the sizes
    // differ. If the second save only named the sound, its file would be smaller by the samples.
    map->Save(*NameOf(scratch / "two.map"), 1);
    EXPECT_EQ(TScratchFolder::Get(scratch / "one.map").size(), TScratchFolder::Get(scratch / "two.map").size());
    map->RemoveAll();
}

TEST_F(MapFileTest, OlderVersionsAndTheOtherByteOrderRead)
{
    const std::string sound = WriteSound("old.wav", 100);
    // The columns pan and loopInRelease hold what the entry must give, whether the record carries
    // the value or its version has no place for it.
    struct Case {
        int version;
        int byteOrder;
        int marker;
        float pan;
        int loopInRelease;
    };
    // The marker 1 written big-endian reads as 0x01000000.
    const Case cases[] = {{304, 1, 1, 0.25f, 0}, {190, 0, 0, 0.0f, 0}, {161, 0, -1, 0.0f, 1}};
    for (const Case& c : cases) {
        EPtr<IAudioFileMap> map = NewMap();
        TMemoryStream s(LegacyMap(c.version, c.byteOrder, sound, c.marker));
        map->ReadFromStream(s);
        ASSERT_EQ(map->GetEntryCount(), 1) << c.version;
        IAudioFileMapEntry* entry = map->EntryAt(0);
        EXPECT_EQ(entry->GetLeftSplit(), 30);
        EXPECT_EQ(entry->GetRootKey(), 62);
        EXPECT_EQ(entry->GetPan(), c.pan);
        EXPECT_EQ(entry->GetLoopInRelease(), c.loopInRelease);
        EXPECT_EQ(entry->GetTempo(), 120);
        EXPECT_EQ(map->GetOption1(), 7);
        EXPECT_EQ(entry->GetFrames()->length, 100);
        // A version branch that read a word too many or too few at the end would show here, even
        // with all the values above right.
        EXPECT_EQ(s.Remaining(), 0);
        map->RemoveAll();
    }
}

// A map shared by someone else may hold any numbers: they are held to the
// sample page's ranges, and the pitch factor stays a finite number.
TEST_F(MapFileTest, HostilePitchAndGainValuesAreHeldToThePagesRanges)
{
    const std::string sound = WriteSound("pitch.wav", 100);
    struct TCase {
        TPitch read, held;
    };
    // The ranges are 0 to 127 for the root key, -127 to 127 for tune, -100 to 100 for detune and
    // -48 to 18 for gain. The rows try the extremes and, for gain, one step outside at -49 and 19.
    // The last row lies inside every range and must pass unchanged.
    const TCase cases[] = {
        {{INT32_MIN, 0, 0, INT32_MIN}, {0, 0, 0, -48}},
        {{-100000, 0, 0, -49}, {0, 0, 0, -48}},
        {{INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}, {127, -127, -100, 18}},
        {{60, 100000, INT32_MAX, 19}, {60, 127, 100, 18}},
        {{69, -5, 30, -3}, {69, -5, 30, -3}},
    };
    for (const TCase& c : cases) {
        EPtr<IAudioFileMap> map = NewMap();
        TMemoryStream s(LegacyMap(304, 0, sound, 0, c.read));
        map->ReadFromStream(s);
        ASSERT_EQ(map->GetEntryCount(), 1);
        IAudioFileMapEntry* entry = map->EntryAt(0);
        EXPECT_EQ(entry->GetRootKey(), c.held.rootKey) << c.read.rootKey;
        EXPECT_EQ(entry->GetTune(), c.held.tune) << c.read.tune;
        EXPECT_EQ(entry->GetDetune(), c.held.detune) << c.read.detune;
        EXPECT_EQ(entry->GetGain(), c.held.gain) << c.read.gain;
        EXPECT_TRUE(std::isfinite(entry->GetPitchFactor()) && entry->GetPitchFactor() > 0.0f) << c.read.rootKey;
        entry->SetRootKey(-1);
        EXPECT_EQ(entry->GetRootKey(), 0) << "the setter holds the range too";
        map->RemoveAll();
    }
}

TEST_F(MapFileTest, RefusedRecordsLeaveTheMapEmpty)
{
    const std::string sound = WriteSound("x.wav", 100);
    std::vector<unsigned char> crowded = LegacyMap(304, 0, sound);
    // The count is the word at bytes 8 to 11, low byte first: E8 03 is 0x03E8, or 1000, while the
    // record has the bytes of one entry.
    crowded[8] = 0xE8; // 1000 entries
    crowded[9] = 0x03;
    std::vector<unsigned char> cut = LegacyMap(304, 0, sound);
    // Takes away the last word and half of the one before, so the read fails inside the entry,
    // after its sound has been named.
    cut.erase(cut.end() - 6, cut.end());
    // Version 305 is one above the other records here and gets an error id of its own, 20175. The
    // false count, the cut record and the zeros share 20003.
    const std::pair<std::vector<unsigned char>, int> cases[] = {
        {LegacyMap(305, 0, sound), 20175}, {crowded, 20003}, {cut, 20003}, {std::vector<unsigned char>(4096, 0), 20003}};
    for (const auto& [bytes, id] : cases) {
        EPtr<IAudioFileMap> map = NewMap();
        TMemoryStream stream(bytes);
        EXPECT_THROW(map->ReadFromStream(stream), TError);
        EXPECT_EQ(LastErrorId(), id);
        // The cut record fails with its entry half read, and neither that entry nor its sound may
        // stay behind.
        EXPECT_EQ(map->GetEntryCount(), 0);
        EXPECT_EQ(GetSoundCount(), 0);
    }
}

// A map file the reader refuses is named as one in the message.
TEST_F(MapFileTest, AFileOfZerosIsRefusedAsNoMap)
{
    const std::string path = scratch / "zeros.map";
    TScratchFolder::Put(path, std::string(4096, '\0'));
    EPtr<IAudioFileMap> map = NewMap();
    // Given as a stream, the same 4096 zeros raise error 20003 in the test above; through Load the
    // user must be told this text.
    EXPECT_EQ(AbortMessageOf([&] { map->Load(*NameOf(path)); }), "Not a valid map file !");
    EXPECT_EQ(map->GetEntryCount(), 0);
}

// A named pipe where a sound, a map or a table is read from is refused with
// the reader's message, never waited on: named directly, and named by a map.
TEST_F(MapFileTest, APipeForASoundAMapOrATableIsRefusedWithoutWaiting)
{
    // The leaf is the pipe's name, with an extension that suits the reader. The function makes one
    // attempt to read it and checks the refusal in that reader's own way: a message, a null
    // pointer, false or a sound left missing.
    struct TCase {
        const char* leaf;
        std::function<void(const std::string&)> read;
    };
    const TCase cases[] = {
        {"i8_1ch.wav", [](const std::string& pipe) { EXPECT_NE(AbortMessageOf([&] { OpenAudioFile(*NameOf(pipe), 1024, 0); }), ""); }},
        {"x.aif", [](const std::string& pipe) { EXPECT_NE(AbortMessageOf([&] { OpenAudioFile(*NameOf(pipe), 1024, 0); }), ""); }},
        {"x.map", [](const std::string& pipe) { EXPECT_NE(AbortMessageOf([&] { NewMap()->Load(*NameOf(pipe)); }), ""); }},
        {"named.wav", [](const std::string& pipe) {
             // Here the map comes from memory and is sound in itself; only the file it names is a
             // pipe. The map must therefore read on and keep its entry.
             EPtr<IAudioFileMap> map = NewMap();
             TMemoryStream s(LegacyMap(304, 0, pipe));
             map->ReadFromStream(s);
             ASSERT_EQ(map->GetEntryCount(), 1);
             const IAudioFileBuf* sound = map->EntryAt(0)->GetSound();
             EXPECT_TRUE(sound && sound->GetState() == kSoundMissing) << "no sound from a pipe";
             map->RemoveAll();
         }},
        {"t.ovt", [](const std::string& pipe) { EXPECT_EQ(TRealArray::LoadTableFile(*NameOf(pipe), nullptr), nullptr); }},
        {"t.txt", [](const std::string& pipe) { EXPECT_FALSE(TRealArray().ReadTextTable(*NameOf(pipe))); }},
    };
    for (const TCase& c : cases) {
        const std::string pipe = scratch / c.leaf;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        messages.shown.clear();
        // Opening a pipe for reading normally blocks until someone opens it for writing, and here
        // nobody does. The call therefore runs under WaitedOnPipe, which reports whether it
        // waited.
        EXPECT_FALSE(WaitedOnPipe(pipe, [&] { c.read(pipe); })) << c.leaf;
    }
}

TEST_F(MapFileTest, LegacySingleSampleRecords)
{
    TSModul owner(nullptr, nullptr);
    // The owner's flag decides which form of record is read: with it set the samples themselves
    // follow, and without it a file name does.
    owner.SetBackupSound(true);
    TMemoryStream kept;
    kept.WriteInt32(57);
    // The length is stored as a float: 4 frames, one for each of the 16-bit samples below.
    WriteFileFloat(kept, 4.0f);
    kept.WriteInt32(22050);
    for (int v : {0, 16384, -16384, 32767})
        kept.WriteInt16(v);
    kept.WriteInt32(99); // what follows the record
    // A second stream over the same bytes, since reading the first one moves its position past the
    // record.
    TMemoryStream another(kept.bytes);

    EPtr<IAudioFileMap> map(NewAudioFileMap(&owner, 0));
    map->ReadLegacySample(kept);
    map->ReadLegacySample(another);
    ASSERT_EQ(map->GetEntryCount(), 2);
    const TSoundFrames* frames = map->EntryAt(0)->GetFrames();
    EXPECT_EQ(frames->length, 4);
    EXPECT_EQ(frames->rate, 22050);
    // The second sample is 16384, and 16384 / 32768 = 0.5.
    EXPECT_EQ(frames->data[0][1], 0.5f);
    EXPECT_EQ(map->EntryAt(0)->GetRootKey(), 57);
    EXPECT_NE(map->EntryAt(0)->GetSound(), map->EntryAt(1)->GetSound()) << "each kept its own sound";
    // The 99 is still there to be read, so the record took exactly its own bytes and no more.
    EXPECT_EQ(ReadFileInt(kept), 99);

    map->RemoveAll();
    owner.SetBackupSound(false);
    TMemoryStream named;
    named.WriteInt32(60);
    WriteFileFloat(named, 0.0f);
    named.WriteString(MakeStr(WriteSound("named.wav", 50, 48).c_str()));
    map->ReadLegacySample(named);
    ASSERT_EQ(map->GetEntryCount(), 1);
    // The record says 60 but the split is 48, the key given to WriteSound, so it comes from the
    // sound file and not from the record.
    EXPECT_EQ(map->EntryAt(0)->GetLeftSplit(), 48);
    map->RemoveAll();
}

} // namespace
