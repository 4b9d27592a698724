/*
 * Edits the tabs of an instrument through their controls and reads the result from the engine's
 * instrument right after each edit. Values set before ShowTab are what the page starts with;
 * values changed behind an open page show which fields it writes back and when it looks again. The
 * colour choice is shared by all instruments, so it outlives a single test.
 */
#include "frame/screenshot.h"
#include "model/modules/instr.h"
#include "pages/instrpages.h"
#include "pagesfixture.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

enum InstrTab { kGeneralTab = 0, kMidiTab = 1, kInfoTab = 2, kAppearanceTab = 3 };

struct InstrPages : PagesTest {
    // Both pointers are dereferenced unchecked, so the instrument module must already have its
    // engine instrument.
    TInstr& Instr() const { return *instrument->mpInstr->EngineInstr(); }
    TPrpPage& ShowTab(TSModul* m, int tab)
    {
        Show(m);
        return Front(tab);
    }
};

} // namespace

TEST_F(InstrPages, UnisonAloneKeepsTheVoicesAndClampsToThem)
{
    Instr().SetVoices(4, 2, 1);
    TPrpPage& page = ShowTab(instrument, kGeneralTab);
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"General", "MIDI", "Info", "Appearance"}));
    // Muted only after the page was shown, so the box still says unmuted. The next edit writes
    // that state back and ends the mute.
    instrument->Mute();
    Type(page, 3629, "3");
    EXPECT_EQ(Instr().GetVoices(), 4);
    EXPECT_EQ(Instr().GetUnison(), 3);
    EXPECT_FALSE(instrument->IsMuted()) << "the Mute box is written with what it shows";

    Type(page, 3623, "8");
    // Unison is held to the voice count, so 16 becomes 8 now that the line before has raised the
    // voices from 4 to 8.
    Type(page, 3629, "16");
    EXPECT_EQ(Instr().GetVoices(), 8);
    EXPECT_EQ(Instr().GetUnison(), 8);
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-instrument");
}

TEST_F(InstrPages, SpreadAndTuneAreWrittenOnlyWhenTyped)
{
    // The field shows only 2 for a tune of 2.7. Were it written back with every edit, the spread
    // edits below would cut the tune down to 2.
    Instr().SetTune(2.7f, false);
    TPrpPage& page = ShowTab(instrument, kGeneralTab);
    EXPECT_EQ(Text(page, 3631), "2");
    struct TCase {
        const char* typed;
        float spread;
    };
    // The spread is held to 0..32: 40 ends at 32 and -1 at 0, while 7.5 passes unchanged.
    for (const TCase& c : {TCase{"40", 32.0f}, TCase{"-1", 0.0f}, TCase{"7.5", 7.5f}}) {
        Enter(page, 3646, c.typed);
        EXPECT_EQ(Instr().GetUnisonSpread(), c.spread) << c.typed;
    }
    EXPECT_FLOAT_EQ(Instr().GetTune(), 2.7f) << "an untouched tune stays as it was";
    Type(page, 3631, "-3");
    EXPECT_EQ(Instr().GetTune(), -3.0f);
}

TEST_F(InstrPages, VoiceAssignAndSnapshotBoxes)
{
    TPrpPage& page = ShowTab(instrument, kGeneralTab);
    Click(page, 3702);
    Click(page, 3671);
    // One number holds both clicks: a choice of 2 moved up by one bit, plus the low bit, gives 5.
    EXPECT_EQ(Instr().GetVoiceAssign(), 2 * 2 + 1);
    Click(page, 3661);
    EXPECT_TRUE(Instr().IsRecallByParent());
    Click(page, 3662);
    EXPECT_TRUE(Instr().IsRecallByMidi());
}

TEST_F(InstrPages, RenamingRetitlesTheInstrumentsWindows)
{
    TPrpPage& page = ShowTab(instrument, kGeneralTab);
    Type(page, 3622, "Bass");
    EXPECT_EQ(instrument->mName.Std(), "Bass");
    // Reading the name on another tab after a new show proves that it comes from the module and
    // not from the field just typed into.
    TPrpPage& info = ShowTab(instrument, kInfoTab);
    EXPECT_EQ(Text(info, 3622), "Bass");
}

TEST_F(InstrPages, MidiPageAppliesWhatWasTyped)
{
    TPrpPage& page = ShowTab(instrument, kMidiTab);
    Type(page, 3633, "5");
    Type(page, 3628, "-200");
    Click(page, 3663);
    EXPECT_EQ(Instr().GetReceiveChannel(), 5);
    EXPECT_EQ(Instr().GetNoteShift(), -127) << "held in the counter's range";
    EXPECT_TRUE(Instr().IsAllIncremental());
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-instrument-midi");
}

TEST_F(InstrPages, DefaultColourIsOfferedOnlyWhenTheColourDiffers)
{
    TPrpPage& page = ShowTab(instrument, kAppearanceTab);
    Pick(page, 3760, 1);
    EXPECT_EQ(InstrColourKind(), 1);
    // Written straight into the instrument, which the page does not see. The forwarded command of
    // the colour menu makes it compare again and enable the default button.
    Instr().GetColours()[6] = TRgb{1, 2, 3};
    page.PageWindow().ForwardCommand(3760);
    // Qt ignores click() on a disabled button, so the test has to stop here if it is not enabled.
    ASSERT_TRUE(Control<QWidget>(page, 3580)->isEnabled());
    Click(page, 3580);
    EXPECT_FALSE(Control<QWidget>(page, 3580)->isEnabled()) << "the default is what it shows now";
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-instrument-appearance");

    TSModul* second = top->InsertModule(types::kInstrument, 1, false);
    TPrpPage& other = ShowTab(second, kAppearanceTab);
    EXPECT_EQ(Picked(other, 3760), "Indicator") << "one colour choice for every instrument";
    // The function returns a reference to the shared choice; putting it back to 0 keeps later
    // tests from starting with 1.
    InstrColourKind() = 0;
}
