/*
 * Follows a sound from its file into the list of sounds in use, where map entries share it as
 * users and the last release deletes it. SetSound on an entry, or a reference read from a stream,
 * finds or creates the sound, and GetFrames gives the audio code its sample data. The later tests
 * replace and reload sounds while a second thread reads them or a block is taken to be still
 * running, so the data must outlive the block that may be using it.
 */
#include "soundmaps.h"

#include "base/memorystream.h"
#include "base/notice.h"
#include "model/tables/tablecells.h"

#include <atomic>
#include <thread>

#include <filesystem>
#include <unistd.h>

using namespace qv;

namespace {

using SoundTest = SoundMapTest;

TEST_F(SoundTest, FilesOfOneBareNameShareOneSoundLoadedFromTheFirst)
{
    const std::string wav = WriteSound("a/kick.wav", 1000);
    const std::string aif = WriteSound("b/kick.aif", 500);
    EPtr<IAudioFileMap> map = NewMap();
    IAudioFileMapEntry* first = AddAt(*map, 0);
    IAudioFileMapEntry* second = AddAt(*map, 10);
    // Folder and extension do not count in the comparison, so the second name finds the sound
    // already listed, and its own 500 frames are not loaded.
    first->SetSound(*NameOf(wav));
    second->SetSound(*NameOf(aif));

    ASSERT_EQ(first->GetSound(), second->GetSound());
    EXPECT_EQ(GetSoundCount(), 1);
    EXPECT_EQ(first->GetSound()->GetUserCount(), 2);
    EXPECT_EQ(first->GetFrames()->length, 1000);
    EXPECT_EQ(first->GetSound()->GetState(), kSoundLoaded);
    EXPECT_EQ(first->GetSound()->GetLoopEnd(), 20);
}

TEST_F(SoundTest, TheKernelsReadTheLoadedFramesWithGuards)
{
    EPtr<IAudioFileMap> map = NewMap();
    IAudioFileMapEntry* entry = AddAt(*map, 0);
    entry->SetSound(*NameOf(WriteSound("ramp.wav", 100)));
    const TSoundFrames* frames = entry->GetFrames();
    ASSERT_EQ(frames->channels, 1);
    EXPECT_EQ(frames->rate, 44100);
    // A mono sound offers its one channel twice, so code that reads both sides needs no special
    // case.
    EXPECT_EQ(frames->data[0], frames->data[1]);
    EXPECT_NEAR(frames->data[0][50], 0.5f, 1e-3f);
    EXPECT_EQ(frames->data[0][100], frames->data[0][0]) << "the guard frames repeat the start";
}

std::vector<std::string> gNotices;
// A plain function has no object to keep the text in, hence the global list above.
void KeepNotice(const TStr& text) { gNotices.push_back(text.Std()); }

// A sound file cut short loads the frames it holds, and the user learns which
// file it was without being stopped.
TEST_F(SoundTest, AFileCutShortLoadsItsFramesAndSaysSo)
{
    const std::string path = WriteSound("cut.wav", 1000);
    const std::string whole = scratch / "whole.wav";
    std::filesystem::copy_file(path, whole);
    // Removes 601 bytes: 300 frames of 16 bits and one byte of the frame before them. That frame
    // is then incomplete, so 1000 - 301 = 699 whole frames remain.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 2 * 300 - 1);
    gNotices.clear();
    SetNoticeDisplay(&KeepNotice);
    EPtr<IAudioFileMap> map = NewMap();
    IAudioFileMapEntry* entry = AddAt(*map, 0);
    entry->SetSound(*NameOf(path));
    // Put back before the first ASSERT, which could leave the test early with the function still
    // installed.
    SetNoticeDisplay(nullptr);
    EXPECT_EQ(gNotices, std::vector<std::string>{path + " is cut short: only the frames it holds were loaded."});
    EXPECT_EQ(entry->GetSound()->GetState(), kSoundLoaded);
    // The untouched copy has a bare name of its own, so it becomes a separate sound to compare
    // with.
    IAudioFileMapEntry* reference = AddAt(*map, 10);
    reference->SetSound(*NameOf(whole));
    const TSoundFrames* frames = entry->GetFrames();
    ASSERT_EQ(frames->length, 699);
    for (int f = 0; f < 699; ++f)
        ASSERT_EQ(frames->data[0][f], reference->GetFrames()->data[0][f]) << f;
    EXPECT_TRUE(messages.shown.empty());
    map->RemoveAll();
}

TEST_F(SoundTest, SoundWithoutUserStaysOutOfTheList)
{
    EPtr<IFileName> name = NameOf(WriteSound("loose.wav"));
    // Without a user the sound is not listed, so no release will delete it and DeleteUnlistedSound
    // has to.
    IAudioFileBuf* loose = NewAudioFileBuf(nullptr, *name);
    EXPECT_EQ(FindAudioFileBuf(*name), nullptr);
    EXPECT_EQ(GetSoundCount(), 0);
    DeleteUnlistedSound(loose);
}

TEST_F(SoundTest, LastReleaseDeletesEvenAFailedSound)
{
    EPtr<IAudioFileMap> map = NewMap();
    IAudioFileMapEntry* entry = AddAt(*map, 0);
    EPtr<IFileName> missing = NameOf(scratch / "missing.wav");
    // The failed load throws but leaves the sound listed with the entry as its user, so the entry
    // still has to release it.
    EXPECT_THROW(AcquireSound(entry, *missing, 0), TError);
    IAudioFileBuf* sound = FindAudioFileBuf(*missing);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetState(), kSoundMissing);
    IAudioFileMapEntry* stranger = AddAt(*map, 5);
    sound->Release(stranger);
    EXPECT_EQ(sound->GetUserCount(), 1) << "a user that is not registered changes nothing";
    sound->Release(entry);
    EXPECT_EQ(GetSoundCount(), 0);
}

TEST_F(SoundTest, ReloadingAMissingFileKeepsTheSamples)
{
    const std::string path = WriteSound("gone.wav", 300);
    EPtr<IAudioFileMap> map = NewMap();
    IAudioFileMapEntry* entry = AddAt(*map, 0);
    entry->SetSound(*NameOf(path));
    std::filesystem::remove(path);
    entry->GetSound()->Reload();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Sorry, a fatal error ocurred!"});
    EXPECT_EQ(entry->GetFrames()->length, 300);
    EXPECT_NEAR(entry->GetFrames()->data[0][150], 0.5f, 1e-3f);
}

TEST_F(SoundTest, ReloadReadsTheChangedFileAndAnalysesAgain)
{
    const std::string path = WriteSound("change.wav", 3000);
    EPtr<IAudioFileMap> map = NewMap(1);
    IAudioFileMapEntry* entry = AddAt(*map, 0);
    entry->SetSound(*NameOf(path));
    ASSERT_TRUE(entry->GetSound()->HasAnalysis());
    WriteSound("change.wav", 4000);
    entry->GetSound()->Reload();
    EXPECT_EQ(entry->GetFrames()->length, 4000);
    ASSERT_TRUE(entry->GetSound()->HasAnalysis());
    // The frames must point at the new analysis; the one made for 3000 frames no longer fits.
    EXPECT_EQ(entry->GetFrames()->analysis, entry->GetSound()->GetAnalysis());
}

TEST_F(SoundTest, EmbeddedDataIsWrittenOnceAndReadBack)
{
    EPtr<IAudioFileMap> map = NewMap();
    IAudioFileMapEntry* entry = AddAt(*map, 0);
    entry->SetSound(*NameOf(WriteSound("embed.wav", 200, 64)));
    TMemoryStream stream;
    entry->GetSound()->WriteToStream(stream, 1);
    const size_t withData = stream.bytes.size();
    // The same request a second time writes the name alone, because the samples are already in the
    // stream.
    entry->GetSound()->WriteToStream(stream, 1);
    const size_t nameOnly = stream.bytes.size() - withData;
    EXPECT_GT(withData, nameOnly + 800) << "200 float frames";
    // Takes the sound out of the list, and the file is removed next, so the samples read below can
    // come only from the stream.
    map->RemoveAll();

    std::filesystem::remove(scratch / "embed.wav");
    EPtr<IAudioFileMap> other = NewMap();
    IAudioFileMapEntry* reader = AddAt(*other, 0);
    IAudioFileBuf* sound = ReadSoundReference(reader, stream, 0, 304);
    reader->AttachSound(sound);
    EXPECT_EQ(sound->GetState(), kSoundFromStream);
    EXPECT_EQ(sound->GetRootKey(), 64);
    EXPECT_EQ(reader->GetFrames()->length, 200);
    EXPECT_NEAR(reader->GetFrames()->data[0][100], 0.5f, 1e-3f);
    EXPECT_EQ(ReadSoundReference(reader, stream, 0, 304), sound) << "the name-only reference shares it";
    EXPECT_TRUE(sound->IsCheckPending());
    sound->Release(reader);
    EXPECT_EQ(stream.Remaining(), 0);
}

TEST_F(SoundTest, ReferenceWhoseDataOverrunsTheStreamIsRefused)
{
    TMemoryStream stream;
    EPtr<IFileName> name = NameOf(scratch / "big.wav");
    name->Write(stream);
    // Announces a data size of 1048576, while only four more bytes follow.
    stream.WriteInt32(1 << 20);
    stream.WriteInt32(0);
    EPtr<IAudioFileMap> map = NewMap();
    IAudioFileMapEntry* reader = AddAt(*map, 0);
    EXPECT_THROW(ReadSoundReference(reader, stream, 0, 304), TError);
    EXPECT_EQ(LastErrorId(), 20003);
    EXPECT_EQ(GetSoundCount(), 0);
}

// The audio thread looks up a zone and reads its frames once per block while
// the UI thread reloads, replaces and removes sounds: nothing it reads is
// freed before it has passed a block boundary (checked by the sanitizers).
TEST_F(SoundTest, SoundsChangedWhileAudioRunsAreFreedAfterABlockBoundary)
{
    const std::string shortSound = WriteSound("short.wav", 200);
    const std::string longSound = WriteSound("long.wav", 5000);
    EPtr<IAudioFileMap> map = NewMap();
    map->AddSample(*NameOf(shortSound));
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // Switched on before the thread starts and off after it has ended: while it is on, replaced
    // sounds are kept until a block boundary.
    SetTableSwapRunner(true);
    std::thread audio([&] {
        float sum = 0.0f;
        while (!stop.load()) {
            // Marks the block boundary. The entry and frames fetched after it are used only until
            // the next pass, so what they point at must last that long.
            SwapPendingTableCells();
            // Null when the map is empty between RemoveAll and AddSample.
            if (IAudioFileMapEntry* entry = map->Lookup(60.0f, 100)) {
                const TSoundFrames* frames = entry->GetFrames();
                for (int i = 0; i < frames->length; i += 13)
                    sum += frames->data[0][i] + frames->data[1][i];
            }
            blocks.fetch_add(1);
        }
        // Using the sum keeps the compiler from dropping the reads that the sanitizers are to
        // watch.
        EXPECT_GE(sum, 0.0f);
    });
    for (int round = 0; round < 10; ++round) {
        // Even rounds reload the short sound at 3000 frames and put the long one in its place; odd
        // rounds reload the long one unchanged and bring the short one back at 200.
        WriteSound("short.wav", round % 2 ? 200 : 3000);
        map->EntryAt(0)->GetSound()->Reload();
        map->RemoveAll();
        map->AddSample(*NameOf(round % 2 ? shortSound : longSound));
    }
    stop.store(true);
    audio.join();
    SetTableSwapRunner(false);
    EXPECT_GT(blocks.load(), 10);
    map->RemoveAll();
}

// A sound replaced while the audio thread is stuck in a block that may read
// it stays until a block boundary has passed: it goes with a later
// replacement or with its entry.
TEST_F(SoundTest, ASoundReplacedBehindAStuckBlockStaysUntilABlockBoundaryHasPassed)
{
    EPtr<IAudioFileMap> map = NewMap();
    IAudioFileMapEntry* entry = AddAt(*map, 0);
    IAudioFileMapEntry* other = AddAt(*map, 10);
    entry->SetSound(*NameOf(WriteSound("a.wav", 100)));
    other->SetSound(*NameOf(WriteSound("b.wav", 100)));
    ASSERT_EQ(GetSoundCount(), 2);
    SetTableSwapRunner(true); // a runner whose block does not end
    // Both entries now use b.wav, and a.wav has no entry left but is still counted.
    entry->AttachSound(other->GetSound());
    EXPECT_EQ(GetSoundCount(), 2) << "a.wav freed under the stuck block";
    // With no runner there is no block to wait for, so removing the entries frees both sounds.
    SetTableSwapRunner(false);
    map->RemoveAll();
    EXPECT_EQ(GetSoundCount(), 0);
}

// Points the private temporary folder at a scratch folder and the
// sample-editing application at a script that logs its arguments.
TEST_F(SoundTest, EditorGetsASanitisedFileInThePrivateFolderAsOneArgument)
{
    const char* runtime = ::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because the text getenv returns may change when setenv runs.
    const std::string savedRuntime = runtime ? runtime : "";
    ::setenv("XDG_RUNTIME_DIR", scratch.path.c_str(), 1);
    const std::string log = scratch / "argv.txt";
    const std::string editor = scratch / "editor";
    // One line per argument, so a path split at its spaces would show as several lines.
    TScratchFolder::Put(editor, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> " + log + "; done\n");
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    EditorApplication()->SetPath(MakeStr(editor.c_str()));

    TMemoryStream stream;
    {
        EPtr<IAudioFileMap> map = NewMap();
        IAudioFileMapEntry* entry = AddAt(*map, 0);
        entry->SetSound(*NameOf(WriteSound("ok.wav", 100)));
        entry->GetSound()->WriteToStream(stream, 1);
    }
    // The stored name names a file outside any folder of ours.
    TMemoryStream renamed;
    EPtr<IFileName> hostile = NameOf("/nowhere/../../etc/x;rm -rf ~.wav");
    hostile->Write(renamed);
    EPtr<IFileName> skip(NewFileName());
    // Moves the read position past the stored name, so that the data behind it can be joined to
    // the other name.
    skip->Read(stream);
    renamed.bytes.insert(renamed.bytes.end(), stream.bytes.begin() + long(stream.readPos), stream.bytes.end());

    EPtr<IAudioFileMap> map = NewMap();
    IAudioFileMapEntry* entry = AddAt(*map, 0);
    entry->AttachSound(ReadSoundReference(entry, renamed, 0, 304));
    entry->GetSound()->EditExternally();
    // The editor runs on its own: its log exists as soon as its first line is begun, and a loaded
    // machine may take seconds to start it.
    for (int i = 0; i < 2000 && !TScratchFolder::Get(log).ends_with('\n'); ++i)
        ::usleep(10000);
    if (savedRuntime.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);

    // The folders of the stored name are dropped, and ; and ~ become _, while spaces and hyphens
    // stay: x;rm -rf ~.wav gives x_rm -rf _.wav.
    const std::string expected = scratch / "quorvel/x_rm -rf _.wav";
    EXPECT_EQ(TScratchFolder::Get(log), expected + "\n");
    EXPECT_TRUE(std::filesystem::exists(expected));
    map->RemoveAll();
    EXPECT_FALSE(std::filesystem::exists(expected)) << "the editor file goes with its sound";
}

} // namespace
