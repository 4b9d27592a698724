#include "sound/analysis.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv;

namespace {

EPtr<IAudioBuf> Sound(int length, float (*wave)(int) = nullptr, int rate = 44100)
{
    EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 1, rate, length, 0));
    for (int k = 0; wave && k < length; ++k)
        sound->SetValue(k, wave(k), 0);
    return sound;
}

std::vector<int32_t> Entries(const IAudioAnalysis& analysis)
{
    return {analysis.GetMarks(), analysis.GetMarks() + analysis.GetEntryCount()};
}

EPtr<IAudioAnalysis> Analysed(const IAudioBuf& sound) { return EPtr<IAudioAnalysis>(AnalyseBuffer(sound, nullptr)); }

// A period of 441 frames whose sums of products are exact in floats.
float Pulse(int k) { return k % 441 < 100 ? 0.5f : -0.125f; }

} // namespace

TEST(Analysis, SilencePlacesAMarkEveryBlock)
{
    auto analysis = Analysed(*Sound(1000));
    EXPECT_EQ(analysis->GetBlockSize(), 220);
    EXPECT_EQ(Entries(*analysis), (std::vector<int32_t>{0, 220, 440, 660, 880, 1000}));
}

TEST(Analysis, ShortAndEmptySoundsHoldTheirEnd)
{
    EXPECT_EQ(Entries(*Analysed(*Sound(100))), (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(Entries(*Analysed(*Sound(0))), (std::vector<int32_t>{0, 0}));
    // A whole number of blocks: every entry after them holds the end.
    EXPECT_EQ(Entries(*Analysed(*Sound(880))), (std::vector<int32_t>{0, 220, 440, 660, 880, 880}));
}

TEST(Analysis, MarksFollowThePeriod)
{
    auto analysis = Analysed(*Sound(2000, Pulse));
    // Marks at 441, 882, 1323 and 1764, then one a block later where nothing
    // correlates any more; each block holds the last mark before its end.
    EXPECT_EQ(Entries(*analysis), (std::vector<int32_t>{0, 0, 441, 441, 882, 882, 1323, 1323, 1764, 1984, 2000}));
}

TEST(Analysis, LeavesIntegerSoundsAndTooLowRatesWithoutTable)
{
    EPtr<IAudioBuf> integers(NewAudioBuf(0, 1, 16, 1, 44100, 1000, 0));
    EXPECT_EQ(Analysed(*integers)->GetEntryCount(), 0);
    auto slow = Analysed(*Sound(1000, nullptr, 150));
    EXPECT_EQ(slow->GetEntryCount(), 0);
    int position = 500;
    EXPECT_EQ(slow->FindBlock(position), 0);
    EXPECT_EQ(position, 0);
}

TEST(Analysis, FindBlockSnapsToTheBlocksMark)
{
    auto analysis = Analysed(*Sound(1000));
    struct TCase {
        int position, block, snapped;
    };
    const TCase cases[] = {{-5, 0, 0}, {0, 0, 0}, {230, 1, 220}, {879, 3, 660}, {990, 4, 880}, {1000, 5, 1000}, {5000, 5, 1000}};
    for (const TCase& c : cases) {
        int position = c.position;
        EXPECT_EQ(analysis->FindBlock(position), c.block) << c.position;
        EXPECT_EQ(position, c.snapped) << c.position;
    }
}

TEST(Analysis, SnapSpanMovesAnEndOnTheStartsMarkToTheNextMark)
{
    auto analysis = Analysed(*Sound(1000));
    int position = 230;
    float length = 10.0f; // ends on the same mark as it starts
    EXPECT_EQ(analysis->SnapSpan(position, length), 1);
    EXPECT_EQ(position, 220);
    EXPECT_EQ(length, 220.0f);

    position = 500;
    length = -300.0f;
    analysis->SnapSpan(position, length);
    EXPECT_EQ(position, 440);
    EXPECT_EQ(length, 5.0f);

    position = 1000; // the end has no further mark
    length = 1.0f;
    EXPECT_EQ(analysis->SnapSpan(position, length), 5);
    EXPECT_EQ(length, 5.0f);
}

TEST(Analysis, FitsOnlyTheSoundItWasMadeFor)
{
    auto analysis = Analysed(*Sound(1000));
    EXPECT_TRUE(analysis->FitsSound(1000));
    EXPECT_FALSE(analysis->FitsSound(999));   // the end entry lies outside
    EXPECT_FALSE(analysis->FitsSound(2000));  // the wrong number of entries
}
