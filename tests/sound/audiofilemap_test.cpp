/*
 * Tests a map that spreads sound files over the keyboard: which entry a key finds, how left splits
 * are assigned, clamped and swapped, and when a sample is refused or a question shown. Cases
 * either place bare entries at chosen splits with AddAt or add sound files with AddSample, which
 * picks the split itself. Wherever keys are looked up or a zone is dragged, Sort runs first, once
 * the entries are in place. Message texts and queued answers go through the fixture's recorder.
 */
#include "soundmaps.h"

#include "base/memorystream.h"
#include "model/modules/smodul.h"

#include <initializer_list>

using namespace qv;

namespace {

using MapTest = SoundMapTest;

// The split of the entry each key finds.
std::vector<int> SplitsByKey(IAudioFileMap& map, std::initializer_list<float> keys)
{
    std::vector<int> splits;
    for (float key : keys) {
        // -1 marks a key without an entry; no real split has that value, as splits stay within 0
        // to 127.
        IAudioFileMapEntry* entry = map.Lookup(key, 100);
        splits.push_back(entry ? entry->GetLeftSplit() : -1);
    }
    return splits;
}

TEST_F(MapTest, LookupFindsTheZoneOfEveryKey)
{
    struct Case {
        std::vector<int> splits;
        std::vector<float> keys;
        std::vector<int> found;
    };
    // A key finds the highest split not above it, so with 36 and 60 key 59 gives 36 and key 60
    // gives 60; keys below the lowest split fall to that lowest entry. 99.9 is not rounded up to
    // 100. A negative key is not simply treated as 0: -3.7 finds split 0, but -4.2 finds split 4.
    const Case cases[] = {
        {{}, {0, 60}, {-1, -1}},
        {{72}, {0, 71, 72, 127}, {72, 72, 72, 72}},
        {{36, 60}, {0, 59, 60, 127}, {36, 36, 60, 60}},
        {{10, 100}, {-3.7f, 200.0f, 99.9f}, {10, 100, 10}},
        {{0, 4}, {-3.7f, -4.2f}, {0, 4}},
    };
    for (const Case& c : cases) {
        EPtr<IAudioFileMap> map = NewMap();
        for (int split : c.splits)
            AddAt(*map, split);
        map->Sort();
        std::vector<int> found;
        for (float key : c.keys) {
            IAudioFileMapEntry* entry = map->Lookup(key, 0);
            found.push_back(entry ? entry->GetLeftSplit() : -1);
        }
        EXPECT_EQ(found, c.found) << "splits " << testing::PrintToString(c.splits);
    }
}

TEST_F(MapTest, OfTwoEntriesOnOneSplitTheLaterWins)
{
    EPtr<IAudioFileMap> map = NewMap();
    AddAt(*map, 48);
    IAudioFileMapEntry* later = AddAt(*map, 48);
    map->Sort();
    for (float key : {0.0f, 48.0f, 127.0f})
        EXPECT_EQ(map->Lookup(key, 1), later);
    EXPECT_EQ(map->GetCurrentEntry(), later);
}

TEST_F(MapTest, SplitsOutsideTheKeyboardAreClamped)
{
    EPtr<IAudioFileMap> map = NewMap();
    IAudioFileMapEntry* low = AddAt(*map, -20);
    IAudioFileMapEntry* high = AddAt(*map, 500);
    map->Sort();
    EXPECT_EQ(low->GetLeftSplit(), 0);
    EXPECT_EQ(high->GetLeftSplit(), 127);
    // Key 126 still belongs to the entry at 0, because 500 was clamped to 127 and its zone is that
    // one key.
    EXPECT_EQ(SplitsByKey(*map, {0, 126, 127}), (std::vector<int>{0, 0, 127}));
}

TEST_F(MapTest, AddingOnAnExistingSplitGoesAboveTheHighest)
{
    EPtr<IAudioFileMap> map = NewMap();
    map->AddSample(*NameOf(WriteSound("c4.wav", 100, 60)));
    map->AddSample(*NameOf(WriteSound("g4.wav", 100, 67)));
    // 60 is already taken, so the new entry gets the highest split plus one, 67 + 1 = 68, and its
    // root key moves with it.
    map->AddSample(*NameOf(WriteSound("c4b.wav", 100, 60)));
    ASSERT_EQ(map->GetEntryCount(), 3);
    EXPECT_EQ(map->EntryAt(2)->GetLeftSplit(), 68);
    EXPECT_EQ(map->EntryAt(2)->GetRootKey(), 68);
    EXPECT_EQ(map->EntryAt(0)->GetLoopEnd(), 0) << "loop values of the entry are its own";
    EXPECT_TRUE(map->IsChanged());

    map->AddSample(*NameOf(WriteSound("top.wav", 100, 127)));
    map->AddSample(*NameOf(WriteSound("top2.wav", 100, 127)));
    EXPECT_EQ(map->EntryAt(4)->GetLeftSplit(), 127) << "one above 127 stays on the keyboard";
    map->RemoveAll();
}

TEST_F(MapTest, ASoundThatCannotLoadStaysAsAnEntry)
{
    EPtr<IAudioFileMap> map = NewMap();
    map->AddSample(*NameOf(scratch / "absent.wav"));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Sorry, a fatal error ocurred!"});
    ASSERT_EQ(map->GetEntryCount(), 1);
    EXPECT_EQ(map->EntryAt(0)->GetSound()->GetState(), kSoundMissing);
    EXPECT_EQ(map->EntryAt(0)->GetLeftSplit(), 60);
    map->RemoveAll();
}

TEST_F(MapTest, AHundredTwentyNinthSampleIsRefused)
{
    EPtr<IAudioFileMap> map = NewMap();
    for (int i = 0; i < kMaxMapEntries; ++i)
        AddAt(*map, i);
    // The refusal must leave the map as it was: the count below is still that of the full map.
    EXPECT_THROW(map->AddSample(*NameOf(WriteSound("one.wav"))), TError);
    EXPECT_EQ(LastErrorId(), kMsgMapFull);
    EXPECT_EQ(map->GetEntryCount(), kMaxMapEntries);
}

TEST_F(MapTest, DraggingAZoneOntoAnotherSwapsThemUntilItMovesOn)
{
    EPtr<IAudioFileMap> map = NewMap();
    IAudioFileMapEntry* a = AddAt(*map, 40);
    IAudioFileMapEntry* b = AddAt(*map, 50);
    map->Sort();
    // b gives way by taking 40, the split a came from. The swap lasts only while a sits on 50: at
    // 55 b is back on 50 and, as the lower split, comes first in the map.
    a->MoveToKey(50);
    EXPECT_EQ(a->GetLeftSplit(), 50);
    EXPECT_EQ(b->GetLeftSplit(), 40);
    a->MoveToKey(55);
    EXPECT_EQ(a->GetLeftSplit(), 55);
    EXPECT_EQ(b->GetLeftSplit(), 50);
    EXPECT_EQ(map->EntryAt(0), b);
}

TEST_F(MapTest, DiscardQuestionOnlyForAChangedMapOfTwoOrMore)
{
    EPtr<IAudioFileMap> map = NewMap();
    map->AddSample(*NameOf(WriteSound("one.wav", 100, 60)));
    ASSERT_TRUE(map->IsChanged());
    // One changed entry is replaced without a question; it takes the two entries built up next to
    // make the following Load ask.
    map->Load(*NameOf(WriteSound("two.wav", 100, 62)));
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(map->GetEntryCount(), 1);

    map->AddSample(*NameOf(WriteSound("three.wav", 100, 64)));
    messages.answers.push_back(TButton::No);
    map->Load(*NameOf(WriteSound("four.wav", 100, 65)));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"Are you sure you want to discard changes made to the map \n   \"untitled Map\" ?"});
    EXPECT_EQ(map->GetEntryCount(), 2) << "declining keeps the map";
    map->RemoveAll();
}

TEST_F(MapTest, DisplayNameFollowsTheEntries)
{
    EPtr<IAudioFileMap> map = NewMap();
    EXPECT_EQ(map->GetDisplayName()->GetName(1).Std(), "empty");
    map->AddSample(*NameOf(WriteSound("solo.wav")));
    EXPECT_EQ(map->GetDisplayName()->GetName(1).Std(), "solo.wav");
    map->AddSample(*NameOf(WriteSound("duo.wav", 100, 70)));
    EXPECT_EQ(map->GetDisplayName()->GetName(1).Std(), "untitled Map");
    map->RemoveAll();
}

TEST_F(MapTest, PitchFactorPlaysTheSoundAtItsRateOnTheRootKey)
{
    EPtr<IAudioFileMap> map = NewMap();
    map->AddSample(*NameOf(WriteSound("rate.wav", 100, 69, 22050)));
    IAudioFileMapEntry* entry = map->EntryAt(0);
    // At the root key (69, 440 Hz) a voice moves 22050 / 44100 frames per sample.
    EXPECT_NEAR(440.0f * entry->GetPitchFactor(), 0.5f, 1e-6f);
    // Twelve semitones are one octave, which doubles the step from 0.5 to 1.0 frames per sample.
    entry->SetTune(12);
    EXPECT_NEAR(440.0f * entry->GetPitchFactor(), 1.0f, 1e-6f);
    map->RemoveAll();
}

} // namespace
