/*
 * Drives a Tapedeck's property page by control id and checks its texts and buttons against the
 * tape behind it. The fixture adds the deck, and a test shows its page, queues the file names the
 * scripted dialog is to return, then clicks or types. The last test runs the ensemble on a stepped
 * port, where a length typed on the page changes the tape at once but engine memory only when
 * RunSteppedBlock runs a block.
 */
#include "base/scratchfolder.h"
#include "devices/steppedport.h"
#include "engine/controls.h"
#include "frame/screenshot.h"
#include "pagesfixture.h"
#include "scripteddialogs.h"
#include "sound/recordbuffer.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv;
using namespace qv::test;

namespace {

struct TapedeckPage : PagesTest {
    TapedeckPage() : deck(Add(types::kTapedeck1)) {}
    // Asks the deck again at each call, so a test sees the buffer the deck holds at that moment.
    IRecordBuffer& Tape() const { return *dynamic_cast<IRecordBuffer*>(deck->mpRecordBuffer.Get()); }
    static bool Enabled(TPrpPage& page, int id) { return Control<QWidget>(page, id)->isEnabled(); }

    TSModul* deck;
    TScratchFolder folder;
    TScriptedFiles files;
    TAnswers answers;
};

} // namespace

TEST_F(TapedeckPage, StreamingSwapsWhichCommandsApply)
{
    TPrpPage& page = Show(deck);
    // The answer has to be queued before the click that opens the dialog.
    files.answers = {SilentWav(folder, "take.wav")};
    Click(page, 3580);
    EXPECT_EQ(files.titles.back(), "Open Audio-File");
    EXPECT_EQ(Text(page, 3623), "take.wav");
    EXPECT_EQ(Text(page, 3625), folder.path);
    struct TState {
        bool save, saveAs, reload, newFile, size;
    };
    auto state = [&] {
        return TState{Enabled(page, 3581), Enabled(page, 3582), Enabled(page, 3583), Enabled(page, 3584),
                      Enabled(page, 3620)};
    };
    // The snapshot in memory mode: the streaming one below must be its exact opposite in all five
    // controls.
    TState memory = state();
    EXPECT_TRUE(memory.save && memory.saveAs && memory.reload && memory.size && !memory.newFile);

    Click(page, 3712);
    ASSERT_TRUE(Tape().IsStreaming());
    TState streaming = state();
    EXPECT_TRUE(!streaming.save && !streaming.saveAs && !streaming.reload && !streaming.size && streaming.newFile);
    EXPECT_EQ(Text(page, 3620), "HD-Rec");
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-tapedeck");

    // Nothing has been written under this path yet, so finding the file after the click shows that
    // the page made it.
    const std::string fresh = folder / "fresh.wav";
    files.answers = {fresh};
    Click(page, 3580);
    EXPECT_EQ(files.titles.back(), "Select a new Audio-File");
    EXPECT_TRUE(files.saves.back());
    EXPECT_TRUE(std::filesystem::exists(fresh)) << "a file chosen while streaming is made";
    EXPECT_EQ(Text(page, 3623), "fresh.wav");

    Type(page, 3623, "FRESH.aif");
    EXPECT_EQ(Tape().GetFileName()->GetName(1).Std(), "fresh.wav") << "the same name in other letters is no change";
}

TEST_F(TapedeckPage, AFailedLoadKeepsThePageAsItWas)
{
    TPrpPage& page = Show(deck);
    // Four bytes are only the start of a WAV header, with no size, format or samples, so the load
    // has to fail.
    TScratchFolder::Put(folder / "broken.wav", "RIFF");
    files.answers = {folder / "broken.wav"};
    const std::string before = Text(page, 3623);
    Click(page, 3580);
    EXPECT_EQ(answers.texts.size(), 1u) << "the failure is shown once";
    EXPECT_EQ(Text(page, 3623), before);
}

// While blocks run, the tape's length goes into its range end as any range
// change does: the audio thread writes the engine's word at the next block
// start, and the page shows the new length at once.
TEST_F(TapedeckPage, WhilePlayingANewLengthReachesTheEngineAtTheNextBlockStart)
{
    TPrpPage& page = Show(deck);
    const float before = deck->mpMem->mMax;
    ASSERT_TRUE(PlayOnSteppedPort(*player.ensemble));
    // Cutting the fraction and adding 3 gives a whole number more than 2 above the old maximum:
    // 10.5 would give 13.
    const int seconds = int(before) + 3;

    Type(page, 3620, std::to_string(seconds).c_str());
    // The tape counts milliseconds, the range end seconds.
    EXPECT_EQ(Tape().GetLengthMs(), seconds * 1000);
    EXPECT_EQ(Text(page, 3620), std::to_string(seconds));
    EXPECT_FLOAT_EQ(GetRange(*deck).max, float(seconds)) << "the UI reads what its change makes";
    EXPECT_FLOAT_EQ(deck->mpMem->mMax, before) << "the engine's word is the audio thread's until its next block";
    window.Bar()->setFloating(false);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "page-tapedeck-while-playing");

    RunSteppedBlock(*player.ensemble);
    EXPECT_FLOAT_EQ(deck->mpMem->mMax, float(seconds));
    EXPECT_EQ(Text(page, 3620), std::to_string(seconds));
}
