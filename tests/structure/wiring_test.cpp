/*
 * Tests how modules are wired in a structure window, both by simulated mouse and by connecting
 * ports directly. The fixture inserts an unwired sine and amp, and each test then drags between
 * port views or calls UpdateConnection on an input. Results are read back from the model through
 * an input's first source, and from the window through wire views, drag-line counts and undo
 * steps. The last test also runs audio blocks by hand to measure the output level, then repeats
 * the measurement after saving and reopening.
 */
#include "structurefixture.h"

#include "devices/audioinout.h"
#include "engine/controls.h"
#include "frame/screenshot.h"
#include "model/modules/instr.h"
#include "model/modules/modulehost.h"

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kCmdCreateControl = 4000;

struct WiringTest : TStructureTest {
    WiringTest()
    {
        // The click before each insert picks the spot, so the two boxes land well apart with the
        // sine above and to the left of the amp. The wire bounds checked below depend on that
        // layout.
        Press({40, 40});
        Release({40, 40});
        sine = Insert(kInsertSine);
        Press({200, 160});
        Release({200, 160});
        amp = Insert(kInsertAmp);
        Top().DeselectAll();
        Pump();
    }
    TOutPort* SourceOf(TSModul* m, int input)
    {
        // Looks at the first source only; an input without connections gives null, which the tests
        // use to tell that a wire is gone.
        TInPort* in = InPortAt(m, input);
        return in->mNumConnections ? in->mpSources[0] : nullptr;
    }
    // A fader made for the oscillator's amplitude, turned up all the way.
    TSModul* AddFullFader()
    {
        // The command must have wired the new fader into input 1 before the next line, which
        // follows that connection to reach the fader.
        InView(sine, 1).OnCommand(kCmdCreateControl);
        TSModul* fader = SourceOf(sine, 1)->mpMod;
        SetPosition(*fader, GetResolution(*fader));
        return fader;
    }
    // Needs an input that is already connected, since the first wire is read without looking at
    // the connection count.
    TWireView* WireInto(TSModul* m, int input) { return dynamic_cast<TWireView*>(InPortAt(m, input)->mpWires[0]); }

    TSModul* sine = nullptr;
    TSModul* amp = nullptr;
};

// The largest level the port plays over a few blocks.
float RenderPeak()
{
    auto* driver = dynamic_cast<TAudioInOut*>(GetCurrentAudioInOut());
    // A measured peak is not negative, so without this driver the checks that expect sound fail.
    if (!driver)
        return -1.0f;
    driver->Runner().GetRawPeakLeft(); // reading starts a new measurement
    for (int block = 0; block < 8; ++block)
        driver->Runner().ProcessBlock();
    // Covers just the eight blocks above, because the earlier read started the measurement anew.
    return driver->Runner().GetRawPeakLeft();
}

} // namespace

TEST_F(WiringTest, DraggingOutputToInputCreatesTheWireAndAgainRemovesIt)
{
    const int steps = Steps();
    // Dragging between the same two ports toggles the wire, and each drag adds one undo step.
    Drag(Inside(OutView(sine, 0)), Inside(InView(amp, 0)));
    EXPECT_EQ(SourceOf(amp, 0), OutPortAt(sine, 0));
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(app->Ensemble().GetUndoText().Std(), "&Undo Create Wire\tCtrl+Z");
    EXPECT_EQ(wnd->Window().LineLinkCount(), 0u);
    ASSERT_TRUE(WireInto(amp, 0));
    EXPECT_EQ(WireInto(amp, 0)->GetParent(), wnd);

    // From the input back to the output works the same way.
    Drag(Inside(InView(amp, 0)), Inside(OutView(sine, 0)));
    EXPECT_EQ(SourceOf(amp, 0), nullptr);
    EXPECT_EQ(Steps(), steps + 2);
    EXPECT_EQ(app->Ensemble().GetUndoText().Std(), "&Undo Delete Wire\tCtrl+Z");
}

TEST_F(WiringTest, TheLineSnapsOnlyToPortsOfOtherModulesAndAReleaseOnNothingCancels)
{
    TPortView& out = OutView(sine, 0);
    Press(Inside(out));
    MoveTo(Inside(InView(amp, 0)));
    EXPECT_TRUE(out.GetDragEnd().Equal(InView(amp, 0).GetWindowAnchor()));
    // An input of the sine itself is no target for its own output, so the line's end stays at the
    // pointer instead of jumping to the port's anchor.
    const TPoint own = Inside(InView(sine, 0));
    MoveTo(own);
    EXPECT_TRUE(out.GetDragEnd().Equal(own));
    EXPECT_EQ(wnd->Window().LineLinkCount(), 1u);
    MoveTo({300, 300});
    Release({300, 300});
    EXPECT_FALSE(out.IsDragging());
    EXPECT_EQ(wnd->Window().LineLinkCount(), 0u);
    EXPECT_EQ(SourceOf(amp, 0), nullptr);
}

TEST_F(WiringTest, ClickAndClickWiresLikeADrag)
{
    TPortView& out = OutView(sine, 0);
    Press(Inside(out));
    Release(Inside(out));
    EXPECT_TRUE(out.IsDragging()) << "a release on the same port keeps the line";
    MoveTo(Inside(InView(amp, 0)));
    Press(Inside(InView(amp, 0)));
    Release(Inside(InView(amp, 0)));
    EXPECT_EQ(SourceOf(amp, 0), OutPortAt(sine, 0));
}

TEST_F(WiringTest, AWireIsHitWithinSixPixelsOfItsLine)
{
    ASSERT_EQ(InPortAt(amp, 0)->UpdateConnection(OutPortAt(sine, 0)), 0);
    TWireView* wire = WireInto(amp, 0);
    ASSERT_TRUE(wire);
    const TRect r = wire->GetBounds();
    const TPoint in = InView(amp, 0).GetWindowAnchor();
    const TPoint out = OutView(sine, 0).GetWindowAnchor();
    // Right and bottom are exclusive, hence the + 1. The margin widens the box only vertically,
    // which leaves room to hit a flat wire.
    EXPECT_EQ(r.left, out.x);
    EXPECT_EQ(r.right, in.x + 1);
    EXPECT_EQ(r.top, out.y - TWireView::kMargin);
    EXPECT_EQ(r.bottom, in.y + TWireView::kMargin + 1);
    // HitTest takes points relative to the wire's bounds, and x 0 is the output's column. With the
    // output at y 50 the box starts at 50 - kMargin, so a line falling to the right begins at
    // local y kMargin.
    const int lineAtLeft = wire->GetDirection() ? r.Height() - TWireView::kMargin : TWireView::kMargin;
    for (int dy : {-6, 0, 6})
        EXPECT_TRUE(wire->HitTest(0, lineAtLeft + dy)) << dy;
    for (int dy : {-7, 7})
        EXPECT_FALSE(wire->HitTest(0, lineAtLeft + dy)) << dy;
}

TEST_F(WiringTest, APolyWireShowsOneHintLinePerVoice)
{
    ASSERT_EQ(InPortAt(amp, 0)->UpdateConnection(OutPortAt(sine, 0)), 0);
    TStr hint;
    ASSERT_EQ(WireInto(amp, 0)->GetHintText(hint, 1), 1);
    EXPECT_EQ(hint.Std(), "Inactive") << "a block without voice data has nothing to show";

    // A sine of four voices, its voice data in place as a rebuild leaves it.
    Top().mpInstr->SetVoices(4, 1, 1);
    // Inserted after the voice count changed, so these modules get four voices; they replace the
    // fixture's pair in the members.
    sine = Insert(kInsertSine);
    amp = Insert(kInsertAmp);
    ASSERT_EQ(InPortAt(amp, 0)->UpdateConnection(OutPortAt(sine, 0)), 0);
    ASSERT_EQ(sine->mpMem->mNumVoices, 4);
    if (!sine->mpMem->mpValues) {
        ASSERT_TRUE(sine->mpMem->AllocateVoiceData());
    }
    ASSERT_EQ(WireInto(amp, 0)->GetHintText(hint, 1), 1);
    const std::string text = hint.Std();
    // Three line breaks separate four lines, one per voice. The rfind at position 0 below is a
    // test for how the text starts.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_EQ(text.rfind("Note: Off,        0", 0), 0u) << text;
}

TEST_F(WiringTest, ACreatedControlFeedsTheInputFromTheLeft)
{
    TPortView& amplitude = InView(sine, 1);
    const int steps = Steps();
    amplitude.OnCommand(kCmdCreateControl);
    TOutPort* source = SourceOf(sine, 1);
    ASSERT_TRUE(source);
    TSModul* fader = source->mpMod;
    EXPECT_TRUE(fader->IsType(types::kFader));
    // Left of the input it feeds, in the free room nearest to there.
    EXPECT_LT(Box(fader).GetBounds().right, sine->mPos.x + 8);
    EXPECT_LT(std::abs(fader->mPos.y - (sine->mPos.y + amplitude.GetPosition().y)), 64);
    EXPECT_FALSE(CoversABox(fader));
    EXPECT_TRUE(fader->IsSelected());
    EXPECT_EQ(Steps(), steps) << "no undo step of its own";
}

TEST_F(WiringTest, AnOscillatorWiredToTheOutputByDragIsHeardAndSurvivesSaveAndReopen)
{
    // Room for a readable picture: the output on the right, the chain in between.
    wnd->SetPlacement(0, {0, 0}, {0, 0, 640, 360});
    TSModul* out = AudioOut();
    Box(out).SetPosition(540, 16);
    Box(sine).SetPosition(220, 96);
    Box(amp).SetPosition(388, 152);
    TSModul* fader = AddFullFader();
    Drag(Inside(OutView(sine, 0)), Inside(InView(amp, 0)));
    // The amp's output is still unwired here, so the sine cannot be heard however far the fader is
    // up.
    EXPECT_LT(RenderPeak(), 1e-6f) << "nothing reaches the output yet";

    Drag(Inside(OutView(amp, 0)), Inside(InView(out, kChannel1)));
    Drag(Inside(OutView(fader, 0)), Inside(InView(amp, 1)));
    EXPECT_GT(RenderPeak(), 1e-3f);
    Top().DeselectAll();
    amp->Select();
    Pump();
    SaveScreenshot(wnd->Window().Widget()->grab().toImage(), "structure-window");

    EPtr<IFileName> file = File("wired.ens");
    ASSERT_TRUE(app->WriteEnsemble(*file));
    ASSERT_TRUE(app->OpenFile(*file));
    // Opening the file replaces the tree, so the modules are looked up again by type and the
    // earlier pointers are not used from here on.
    TSModul* sine2 = Top().FindInTree(types::kSine);
    TSModul* amp2 = Top().FindInTree(types::kAmp);
    ASSERT_TRUE(sine2 && amp2);
    EXPECT_EQ(SourceOf(amp2, 0), OutPortAt(sine2, 0));
    EXPECT_TRUE(sine2->mPos.Equal({220, 96}));
    EXPECT_GT(RenderPeak(), 1e-3f);
}
