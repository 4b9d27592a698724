/*
 * Checks module nodes made against a fake ensemble: the defaults they start with, where they count
 * as visible, how they are found by serial number, and how their option setters change shared
 * state. Nodes are either constructed alone with a null second argument or put below a structure
 * with ens.Insert. The option tests call setters and then read mFlags, mSnapIsolate or the call
 * log of the fake instrument. That log also collects calls made during set-up, so a test clears it
 * just before the step it checks.
 */
#include "modeltree.h"

#include "base/messagerecorder.h"
#include "model/views/views.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The bare 1u << 13 is quality 1: the quality field begins at bit 13, as the option word test
// shows with 2u << 13 for quality 2.
constexpr uint32_t kNewNodeBits =
    ModFlag::Inactive | ModFlag::ActivityMark | (1u << 13) | ModFlag::Distortion;

} // namespace

TEST(ModuleNode, UntypedNodeIsTheEnsembleMacroWithItsDefaults)
{
    TFakeEnsemble ens;
    TSModul lone(&ens, nullptr);
    EXPECT_TRUE(lone.IsType(types::kMacro));
    EXPECT_STREQ(lone.mName.CStr(), "Ensemble");
    EXPECT_STREQ(lone.mInfo.CStr(), "Top level instrument, containing all other modules and instruments.");
    EXPECT_EQ(lone.mFlags, kNewNodeBits | ModFlag::VisibleInInstr);
    EXPECT_EQ(lone.GetEnsemblePanelPos().x, 8);
    EXPECT_EQ(lone.GetPanelWndRect().right, 480);
    EXPECT_EQ(lone.GetStructWndPoint().x, 75);
}

TEST(ModuleNode, VisibilityFollowsWhetherTheNodeSitsInTheEnsembleStructure)
{
    TFakeEnsemble ens;
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    TSModul* inMacro = ens.Insert(macro, types::kSawFm);
    TSModul* instr = ens.Insert(macro, types::kInstrument);
    // The instrument itself lies inside a macro of the ensemble, yet its child counts as visible
    // in the instrument only. The instrument above a node decides, not the macro further up.
    TSModul* inInstr = ens.Insert(instr, types::kSawFm);
    EXPECT_TRUE(inMacro->IsVisibleInEnsemble());
    EXPECT_FALSE(inMacro->IsVisibleInInstrument());
    EXPECT_TRUE(inInstr->IsVisibleInInstrument());
    EXPECT_FALSE(inInstr->IsVisibleInEnsemble());
}

TEST(ModuleNode, NodesShareOneEmptyControlView)
{
    TFakeEnsemble ens;
    TSModul a(&ens, nullptr);
    TSModul b(&ens, nullptr);
    // One object serves both kinds of view for both nodes, so a non-null view pointer does not
    // mean that a node has a view of its own. Code has to ask HasPanelView or HasEnsembleView
    // instead.
    EXPECT_EQ(a.GetPanelView(), b.GetEnsembleView());
    EXPECT_FALSE(a.HasPanelView());
    EXPECT_FALSE(b.HasEnsembleView());
}

TEST(ModuleNode, SharedObjectsAreMadeAgainAfterTheirRelease)
{
    TSModul::ReleaseShared();
    // The second release finds nothing left to release and must do no harm. The node made below
    // then has to create the shared objects again.
    TSModul::ReleaseShared();
    TFakeEnsemble ens;
    TSModul node(&ens, nullptr);
    ASSERT_NE(node.GetPanelView(), nullptr);
    EXPECT_FALSE(node.GetPanelView()->Ask(0));
    EXPECT_EQ(GetReloadLastEnsemble(), 1);
}

TEST(ModuleNode, SerialNumbersCountUpAndFindTheirModule)
{
    TFakeEnsemble ens;
    TSModul* saw = ens.Insert(ens.Insert(ens.top, types::kMacro), types::kSawFm);
    // The search starts at the top and has to go down through the macro, as the oscillator is not
    // a direct child.
    EXPECT_EQ(ens.top->FindBySerial(saw->GetSerial()), saw);
    EXPECT_EQ(ens.top->FindBySerial(999), nullptr);
}

TEST(ModuleNode, VersionToText)
{
    // The hundreds, tens and ones become the three parts: 304 gives 3, 0 and 4. Numbers below 100
    // still get a leading zero part, so 97 reads 0.9.7.
    EXPECT_STREQ(VersionToText(304).CStr(), "3.0.4");
    EXPECT_STREQ(VersionToText(100).CStr(), "1.0.0");
    EXPECT_STREQ(VersionToText(5).CStr(), "0.0.5");
    EXPECT_STREQ(VersionToText(97).CStr(), "0.9.7");
}

TEST(ModuleOptions, OptionBitsFormOneWordAtTheirPositions)
{
    TFakeEnsemble ens;
    TSModul* saw = ens.Insert(ens.top, types::kSawFm);
    // Clearing the word first removes the defaults of a new node, so that the comparison below
    // sees just the bits set here.
    saw->mFlags = 0;
    saw->Mute();
    saw->SetInactive();
    saw->SetQuality(2);
    saw->SetDistortion(true);
    saw->mFlags |= ModFlag::Solo | ModFlag::Mono;
    // Quality 2 is 0x4000, in the two bits 13 and 14, directly below distortion at 0x8000. The
    // field therefore holds 0 to 3.
    EXPECT_EQ(saw->mFlags, 0x1u | 0x8u | (2u << 13) | 0x8000u | (1u << 29) | (1u << 30));
    EXPECT_EQ(saw->GetQuality(), 2);
    EXPECT_TRUE(saw->IsMuted() && saw->IsInactive() && saw->IsDistortion() && saw->IsSolo() &&
                saw->IsMonoSwitch());
    saw->SetDistortion(false);
    saw->SetQuality(0);
    EXPECT_EQ(saw->mFlags, 0x1u | 0x8u | (1u << 29) | (1u << 30));
}

TEST(ModuleOptions, SuspendingTwiceResumesTheFirstQuality)
{
    TFakeEnsemble ens;
    TSModul* saw = ens.Insert(ens.top, types::kSawFm);
    saw->SetQuality(2);
    saw->SuspendSamplePlayback();
    // The quality is already 3 at this call. Saving it again would overwrite the remembered 2, and
    // resuming would then leave the module at 3.
    saw->SuspendSamplePlayback();
    EXPECT_EQ(saw->GetQuality(), 3);
    saw->ResumeSamplePlayback();
    EXPECT_EQ(saw->GetQuality(), 2);
}

TEST(ModuleOptions, MidiOptionsChangeOnlyOnTheModulesThatHaveThem)
{
    TFakeEnsemble ens;
    TSModul* fader = ens.Insert(ens.top, types::kFader);
    TSModul* sw = ens.Insert(ens.top, types::kAudioSwitch2);
    TSModul* saw = ens.Insert(ens.top, types::kSawFm);
    // Each setter is tried on a module that has the option and on one that lacks it. The switch
    // accepts panel-to-MIDI but ignores the incremental setting.
    sw->SetIncremental(true);
    fader->SetIncremental(true);
    saw->SetPanelToMidi(true);
    sw->SetPanelToMidi(true);
    EXPECT_FALSE(sw->IsIncremental());
    EXPECT_TRUE(fader->IsIncremental());
    EXPECT_FALSE(saw->IsPanelToMidi());
    EXPECT_TRUE(sw->IsPanelToMidi());
}

TEST(ModuleOptions, RemoteFaderRegistersByItsMidiKind)
{
    TFakeEnsemble ens;
    TSModul* fader = ens.Insert(ens.top, types::kFader);
    auto* instr = dynamic_cast<TFakeInstr*>(ens.top->mpInstr);
    fader->SetMidiKind(2);
    instr->calls.clear();
    fader->SetRemote(true);
    EXPECT_TRUE(fader->IsRemote());
    // The old registration goes first, then kind 2 registers for note on and note off, and the
    // fader joins the snapshot list again.
    EXPECT_EQ(instr->calls, (std::vector<std::string>{"remove", "noteOn", "noteOff", "snapshot"}));
    instr->calls.clear();
    // With this set, the fader stays out of the snapshot list, which is why the second log ends
    // without a snapshot entry.
    fader->mSnapIsolate = 1;
    uint32_t old = fader->SetMidiKind(0);
    // SetMidiKind returns the option word from before the change. The kind lies in bits 11 and 12,
    // so the shift and mask give back the earlier 2.
    EXPECT_EQ((old >> 11) & 3u, 2u);
    EXPECT_EQ(instr->calls, (std::vector<std::string>{"remove", "controller"}));
}

// Only controls and the Controller and SelPolyAT sources leave and rejoin the MIDI-in list, and
// only when the setting changes.
TEST(ModuleOptions, MidiInListExclusionMovesControlsOutOfTheListAndBack)
{
    TFakeEnsemble ens;
    TSModul* fader = ens.Insert(ens.top, types::kFader);
    TSModul* saw = ens.Insert(ens.top, types::kSawFm);
    auto* instr = dynamic_cast<TFakeInstr*>(ens.top->mpInstr);
    instr->calls.clear();
    fader->SetMidiInListExclusion(true);
    // The repeated call changes nothing, so it must add no second entry to the log.
    fader->SetMidiInListExclusion(true);
    EXPECT_EQ(fader->mSnapIsolate, 1);
    saw->SetMidiInListExclusion(true);
    EXPECT_EQ(saw->mSnapIsolate, 0);
    fader->SetMidiInListExclusion(false);
    EXPECT_EQ(fader->mSnapIsolate, 0);
    EXPECT_EQ(instr->calls, (std::vector<std::string>{"no snapshot", "snapshot"}));
}

TEST(ModuleNames, RoutingModulesHaveTheirOwnNames)
{
    TFakeEnsemble ens;
    struct TCase {
        TModuleType type;
        const char* name;
    };
    for (TCase c : {TCase{types::kAudioSpreader, "Audio Voice Spreader"},
                    TCase{types::kAudioCombiner, "Audio Voice Combiner"}, TCase{types::kSawFm, "Saw FM"},
                    TCase{types::kConstant, "Constant"}}) {
        // The node starts as an untyped macro, so category and number are written into it by hand.
        // The last two cases show that the call also names types other than the voice spreader and
        // combiner.
        TSModul m(&ens, nullptr);
        m.SetCategory(c.type.category);
        m.mNumber = c.type.number;
        EXPECT_STREQ(m.RoutingModuleName().CStr(), c.name) << c.type.number;
    }
}
