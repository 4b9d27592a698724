// The control views on an instrument's panel: the view each module gets,
// playing them with the mouse on a locked panel, editing on an unlocked one,
// and what each look shows.
#include "devices/steppedport.h"
#include "engine/event.h"
#include "frame/drawcontext.h"
#include "frame/picture.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/viewparams.h"
#include "panel/buttonviews.h"
#include "panel/ctrlviewfactory.h"
#include "panel/faderview.h"
#include "panel/processedbmp.h"
#include "panelfixture.h"
#include "devices/synth.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <optional>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {


// Each module is built bare, with only category, number and display type set, so the choice can
// rest on nothing but these and the control kind.
TEST(CtrlViewFactory, TheViewFollowsTheControlKindAndForFilesAndDecorationsTheDisplayType)
{
    struct TCase {
        TModuleType type;
        int display, kind;
        TCtrlViewClass expected;
    };
    // Rows that differ in one column carry the rule. An event table with look 900 gets its own
    // view but with look 500 the plain file view, and look 700 means a tapedeck or a sampler only
    // for those types: kAToETrig with 700 falls back to File. The last row has a kind that matches
    // no view and gets the placeholder.
    const TCase cases[] = {
        {types::kEventTable, 900, CtrlKind::File, TCtrlViewClass::EventTable},
        {types::kAudioTable, 900, CtrlKind::File, TCtrlViewClass::AudioTable},
        {types::kBitmap, 901, CtrlKind::File, TCtrlViewClass::Bitmap},
        {types::kTapedeck1, 700, CtrlKind::File, TCtrlViewClass::Tapedeck},
        {types::kSampler, 700, CtrlKind::File, TCtrlViewClass::Sampler},
        {types::kEventTable, 500, CtrlKind::File, TCtrlViewClass::File},
        {types::kAToETrig, 700, CtrlKind::File, TCtrlViewClass::File},
        {types::kDeco, 902, CtrlKind::Deco, TCtrlViewClass::Text},
        {types::kDeco, 500, CtrlKind::Deco, TCtrlViewClass::Placeholder},
        {types::kFader, 20, CtrlKind::Fader, TCtrlViewClass::Fader},
        {types::kComment, 902, CtrlKind::Text, TCtrlViewClass::Text},
        {types::kAdd2, 0, 42, TCtrlViewClass::Placeholder},
    };
    for (const TCase& c : cases) {
        TSModul m(nullptr, nullptr);
        m.SetCategory(c.type.category);
        m.mNumber = c.type.number;
        m.mDisplayType = c.display;
        EXPECT_EQ(ChooseCtrlView(m, c.kind), c.expected)
            << c.type.category << "," << c.type.number << " look " << c.display;
    }
}

TEST_F(PanelTest, OnALockedPanelTheLabelDoesNotMoveTheFaderAndEveryOtherPixelIsOneStep)
{
    TSModul* fader = Add(types::kFader, {20, 20});
    SetPosition(*fader, 10);
    TPanelWnd& w = Open();
    TCtrlView& v = ViewOf(fader);
    Lock(true);

    // A pull of 30 pixels up would take the position from 10 to 40 if the label played the fader,
    // so the unchanged 10 shows that it does not.
    const TPoint label = At(v, v.LabelRect().left + 20, v.LabelRect().top + 4);
    Press(w, label);
    Move(w, {label.x, label.y - 30});
    Release(w, {label.x, label.y - 30});
    EXPECT_EQ(GetPosition(*fader), 10);
    EXPECT_TRUE(v.OuterRect().TopLeft().Equal({20, 20}));

    // The same 30 pixels, now begun on the picture, do count: 10 + 30 = 40. The 50 pixels sideways
    // add nothing.
    const TPoint track = At(v, v.PictureRect().left + 4, v.PictureRect().top + 40);
    Press(w, track);
    Move(w, {track.x + 50, track.y - 30});
    Release(w, {track.x + 50, track.y - 30});
    EXPECT_EQ(GetPosition(*fader), 40) << "up raises the value; sideways does nothing";
    // This drag starts from 40, so 500 pixels down would come to -460 without the stop at 0.
    Press(w, track);
    Move(w, {track.x, track.y + 500});
    Release(w, {track.x, track.y + 500});
    EXPECT_EQ(GetPosition(*fader), 0) << "a drag past the end stops at 0";
}

TEST_F(PanelTest, OnAnUnlockedPanelEveryPressMovesTheControlOnTheGrid)
{
    TSModul* fader = Add(types::kFader, {20, 20});
    SetPosition(*fader, 10);
    TPanelWnd& w = Open();
    TCtrlView& v = ViewOf(fader);
    Lock(false);
    const TPoint track = At(v, v.PictureRect().left + 4, v.PictureRect().top + 40);
    // The same spot plays the fader on a locked panel. Here the position has to stay 10 and the
    // module moves instead.
    Press(w, track);
    Move(w, {track.x + 9, track.y - 30});
    Release(w, {track.x + 9, track.y - 30});
    EXPECT_EQ(GetPosition(*fader), 10);
    // The unrounded target is {20 + 9, 20 - 30} = {29, -10}, which lands on {28, -8}, both
    // multiples of 4. A place above the panel's top edge is kept, not pulled back to 0.
    EXPECT_TRUE(fader->GetPanelPos().Equal({28, -8})) << fader->GetPanelPos().x << "," << fader->GetPanelPos().y;
    EXPECT_TRUE(fader->IsSelected());
}

TEST_F(PanelTest, ABurstOfValueChangesAsksForOneRedrawWhichDrawsTheLastValue)
{
    TSModul* fader = Add(types::kFader, {20, 20});
    Open();
    auto& view = dynamic_cast<TFaderView&>(ViewOf(fader));
    // Clears whatever adding and opening left pending, so that the 1 below comes from the change
    // of position alone.
    fader->SetRedrawPending(0);
    SetPosition(*fader, 30);
    EXPECT_EQ(fader->GetRedrawPending(), 1);
    SetPosition(*fader, 60);
    EXPECT_EQ(fader->GetRedrawPending(), 1);
    // Runs the queued redraw, which clears the pending mark and reads the position only now. The
    // handle therefore stands at 60 and 30 is never drawn.
    Pump();
    EXPECT_EQ(fader->GetRedrawPending(), 0);
    EXPECT_EQ(view.HandleOffset(), view.PixelOffset(60));
}

TEST_F(PanelTest, KnobFramesReachBothEndsEvenWhenTheStepDoesNotDivideTheRange)
{
    TSModul* knob = Add(types::kFader, {20, 20});
    knob->SetDisplayType(10);
    SetStepSize(*knob, 0.3f);
    Open();
    auto& view = dynamic_cast<TFaderView&>(ViewOf(knob));
    EXPECT_EQ(view.Travel(), 128);
    EXPECT_EQ(view.PixelOffset(0), 0);
    // Travel counts 128 frames, so the offsets run from 0 to 127. GetResolution is the topmost
    // position and must reach the last frame although the step of 0.3 leaves a remainder.
    EXPECT_EQ(view.PixelOffset(GetResolution(*knob)), 127);
}

TEST_F(PanelTest, AThousandStepFaderOfAHundredPixelsMovesItsHandleAPixelPerTenSteps)
{
    TSModul* fader = Add(types::kFader, {20, 20});
    SetResolution(*fader, 1000);
    // Step and resolution are set as a pair: 1000 steps of 0.001 span a range of 1.
    SetStepSize(*fader, 0.001f);
    fader->mViewSize = {0, 100};
    TPanelWnd& w = Open();
    auto& view = dynamic_cast<TFaderView&>(ViewOf(fader));
    // With 1000 steps over 100 pixels, position 10 * k lies k pixels along: position 400 at offset
    // 40.
    for (int k : {1, 2, 5, 40})
        EXPECT_EQ(view.PixelOffset(10 * k), k) << k;
    Lock(true);
    // Starting at 0 makes the final position equal to the length of the drag. The 37 steps move
    // the drawn handle by less than 4 pixels, so the mouse cannot be following the handle's scale.
    SetPosition(*fader, 0);
    const TPoint track = At(view, view.PictureRect().left + 4, view.PictureRect().bottom - 4);
    Press(w, track);
    Move(w, {track.x, track.y - 37});
    Release(w, {track.x, track.y - 37});
    EXPECT_EQ(GetPosition(*fader), 37) << "a pixel of mouse travel is a step whatever the drawn travel";
}

// A move redraws only the fader, as it must look: every look, moved up and
// down, shows what the panel painted afresh shows.
TEST_F(PanelTest, AMovedFaderLooksAsItDoesPaintedAfreshInEveryLook)
{
    TSModul* fader = Add(types::kFader, {20, 20});
    TPanelWnd& w = Open();
    Lock(true);
    const auto picture = [&] { return w.Window().Viewport()->grab().toImage(); };
    for (const int look : {10, 11, 12, 20, 21, 22, 30, 31, 32}) {
        fader->SetDisplayType(look);
        // A long way up, a long way down from the top, and a single step.
        for (const auto& [from, to] : {std::pair{0, 90}, std::pair{127, 30}, std::pair{30, 31}}) {
            SetPosition(*fader, from);
            Pump();
            // Paints everything at the starting position, so nothing left over from the case
            // before can enter the comparison.
            w.Window().InvalidateAll();
            Pump();
            SetPosition(*fader, to);
            Pump();
            // Has to be taken before the next InvalidateAll: up to here only the change of
            // position has asked for a redraw, and the full repaint would hide anything it left
            // behind.
            const QImage moved = picture();
            w.Window().InvalidateAll();
            Pump();
            EXPECT_EQ(moved, picture()) << "look " << look << " moved from " << from << " to " << to;
        }
    }
}

TEST_F(PanelTest, AFaderWithoutDisplaySizeOrResolutionStillLaysOutAndDraws)
{
    TSModul* fader = Add(types::kFader, {20, 20});
    // View size, resolution and value span all become zero, the numbers a layout would scale or
    // divide by. They are written straight into the fields, before the panel opens.
    fader->mViewSize = {0, 0};
    fader->mpMem->mResolution = 0;
    fader->mpMem->mMax = fader->mpMem->mMin;
    Open();
    auto& view = dynamic_cast<TFaderView&>(ViewOf(fader));
    view.ApplyPosition();
    EXPECT_GE(view.Travel(), 2);
    EXPECT_EQ(view.PixelOffset(0), 0);
    // Runs the paint as well, since drawing has to cope with the same zeros as the layout.
    Pump();
}

TEST_F(PanelTest, SwitchRowsStandForPositionsFromTheBottomAndAToggleFlipsBetweenItsEnds)
{
    TSModul* four = Add(types::kEventSwitch4, {20, 20}); // Event Switch 4
    TSModul* toggle = Add(types::kEventSwitch3, {100, 20}); // Event Switch 3
    toggle->mControlMode = 11;
    TPanelWnd& w = Open();
    Lock(true);
    // The mode was written as a plain field, so the views are told to take it up before the
    // clicks.
    toggle->ApplyControlViewPositions();

    auto& rows = dynamic_cast<TSwitchView&>(ViewOf(four));
    ASSERT_EQ(rows.Rows(), 4);
    // The bottom row stands for position 0 and the top one for 3, while Frame counts rows from the
    // top. Position 3 of four rows is therefore row 0.
    Click(w, At(rows, rows.PictureRect().left + 5, rows.PictureRect().bottom - 3));
    EXPECT_EQ(GetPosition(*four), 0);
    Click(w, At(rows, rows.PictureRect().left + 5, rows.PictureRect().top + 3));
    EXPECT_EQ(GetPosition(*four), 3);
    EXPECT_EQ(rows.Frame(0), 2) << "the top row is lit";

    auto& flip = dynamic_cast<TSwitchView&>(ViewOf(toggle));
    ASSERT_EQ(flip.Rows(), 1);
    // The switch has positions 0 to 2, and a toggle skips the middle one: four clicks give 0, 2,
    // 0, 2 and never 1.
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        Click(w, At(flip, flip.PictureRect().left + 5, flip.PictureRect().top + 5));
        seen.push_back(GetPosition(*toggle));
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 0, 2}));
}

TEST_F(PanelTest, AButtonIsOnWhileHeldAndItsFramesFollowPressAndPosition)
{
    TSModul* button = Add(types::kButton, {20, 20});
    SetControlMode(*button, kButtonGate);
    TPanelWnd& w = Open();
    Lock(true);
    auto& view = dynamic_cast<TButtonView&>(ViewOf(button));
    // Eight pixels below the label, so the press lands on the button's picture.
    const TPoint p = At(view, 20, view.LabelRect().bottom + 8);
    EXPECT_EQ(view.Frame(), 0);
    Press(w, p);
    EXPECT_EQ(GetPosition(*button), 64);
    // Frame 3 belongs to a button both pressed and on, frame 0 to one that is neither. In gate
    // mode the two change together, so both checks move in step with the mouse.
    EXPECT_EQ(view.Frame(), 3);
    Release(w, p);
    EXPECT_EQ(GetPosition(*button), 0);
    EXPECT_EQ(view.Frame(), 0);
}

// A key that opens a dialog while the button is held: the dialog takes the
// mouse and the focus, and no release ever reaches the panel.
TEST_F(PanelTest, AHeldButtonLetsGoWhenADialogTakesTheMouse)
{
    TSModul* button = Add(types::kButton, {20, 20});
    SetControlMode(*button, kButtonGate);
    TPanelWnd& w = Open();
    Lock(true);
    auto& view = dynamic_cast<TButtonView&>(ViewOf(button));
    QWidget* panel = w.Window().Viewport();
    panel->activateWindow();
    // Without an active window the panel could not hold the keyboard focus, and losing that focus
    // is what the test is about.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel->window()));
    const TPoint p = At(view, 20, view.LabelRect().bottom + 8);
    const TPoint origin = w.Window().GetScrollOrigin();
    // A real Qt press instead of the fixture's Press, so that Qt's own focus handling takes part.
    // QTest wants widget coordinates, hence the scroll origin is subtracted: a panel x of 50
    // scrolled by 10 is 40 in the widget.
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(p.x - origin.x, p.y - origin.y));
    ASSERT_EQ(GetPosition(*button), 64);
    ASSERT_TRUE(panel->hasFocus());
    QLineEdit dialog;
    dialog.show();
    dialog.activateWindow();
    // Once the dialog is active the panel has lost the activation. No release is sent anywhere, so
    // only that loss can have closed the gate.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(GetPosition(*button), 0) << "the gate closes";
    EXPECT_EQ(view.Frame(), 0);
}

TEST_F(PanelTest, ALampOfModeEightShowsTheThirdColourPair)
{
    TSModul* lamp = Add(types::kLamp, {20, 20});
    // Nothing is wired to the lamp, and the engine must still run it for its values to exist.
    lamp->SetAlwaysActive(true);
    lamp->mControlMode = 8;
    Open();
    lamp->ApplyControlViewPositions();
    auto& view = dynamic_cast<TLampView&>(ViewOf(lamp));
    // Frames go in pairs of dark and lit, counted from 0: the third pair is 4 and 5.
    EXPECT_EQ(view.Frame(), 4);
    player.ensemble->RebuildLists(top);
    player.Render(1);
    // The next line writes into this block, which is there only after the lists are rebuilt and
    // rendered.
    ASSERT_TRUE(lamp->mpMem->mpValues) << "the lamp is in the engine";
    TEventVoice{lamp->mpMem, 0}.SetSlotInt(0, 1);
    view.RequestRedraw();
    EXPECT_EQ(view.Frame(), 5);
}

TEST_F(PanelTest, KeysStepTheSelectedControlHomeToItsTopEndToZero)
{
    TSModul* fader = Add(types::kFader, {20, 20});
    SetPosition(*fader, 5);
    TPanelWnd& w = Open();
    fader->Select();
    // Page Up adds 10 and Up adds 1: 5, then 15, then 16. Home and End then jump to the two ends
    // whatever the position was.
    w.OnKey(kKeyPageUp);
    EXPECT_EQ(GetPosition(*fader), 15);
    w.OnKey(kKeyUp);
    EXPECT_EQ(GetPosition(*fader), 16);
    w.OnKey(kKeyHome);
    EXPECT_EQ(GetPosition(*fader), GetResolution(*fader));
    w.OnKey(kKeyEnd);
    EXPECT_EQ(GetPosition(*fader), 0);
}

TEST_F(PanelTest, AMacroFramesItsControlsWithEightPixelsAndAnEmptyOneIsNotShown)
{
    TSModul* macro = instrument->InsertModule(types::kMacro, 0, false);
    TSModul* empty = instrument->InsertModule(types::kMacro, 0, false);
    TSModul* knob = macro->InsertModule(types::kFader, 0, false);
    knob->SetDisplayType(11);
    knob->SetPanelPos({40, 60});
    Open();
    TCtrlView& frame = ViewOf(macro);
    // The macro's frame is measured from the knob's own rectangle. It adds 8 pixels left, right
    // and below but 16 above, so the top is the one side that differs.
    const TRect inner = ViewOf(knob).OuterRect();
    EXPECT_TRUE(frame.IsVisible());
    EXPECT_EQ(frame.OuterRect().left, inner.left - 8);
    EXPECT_EQ(frame.OuterRect().right, inner.right + 8);
    EXPECT_EQ(frame.OuterRect().bottom, inner.bottom + 8);
    EXPECT_EQ(frame.OuterRect().top, inner.top - 16);
    EXPECT_FALSE(ViewOf(empty).IsVisible());
}

TEST_F(PanelTest, DraggingATextViewEightPixelsStepsALineAndSevenDoNothing)
{
    TSModul* text = Add(types::kTextView, {20, 20});
    auto* params = dynamic_cast<TTextCtrlViewParams*>(text->mpViewParams.get());
    ASSERT_TRUE(params);
    params->SetLineCount(4);
    for (int i = 0; i < 4; ++i)
        params->SetLine(i, FormatStr("line %d", i));
    TPanelWnd& w = Open();
    Lock(true);
    TCtrlView& v = ViewOf(text);
    const TPoint p = At(v, 30, v.ValueRect().top + 4);
    Press(w, p);
    // Seven pixels are short of a full line of eight. The release drops them, so the next drag
    // starts its count at 0 again.
    Move(w, {p.x, p.y - 7});
    Release(w, {p.x, p.y - 7});
    EXPECT_EQ(params->GetLineIndex(), 0);
    Press(w, p);
    Move(w, {p.x, p.y - 8});
    Release(w, {p.x, p.y - 8});
    EXPECT_EQ(params->GetLineIndex(), 3);
    EXPECT_EQ(params->GetText(), MakeStr("line 3"));
}

// While blocks run the line is the audio thread's to write, as any control's
// position: the view shows the dragged line at once, the engine's word
// changes when the next block starts.
TEST_F(PanelTest, WhilePlayingADraggedTextViewShowsItsLineAndTheEngineTakesItAtTheNextBlock)
{
    TSModul* text = Add(types::kTextView, {20, 20});
    auto* params = dynamic_cast<TTextCtrlViewParams*>(text->mpViewParams.get());
    ASSERT_TRUE(params);
    params->SetLineCount(4);
    for (int i = 0; i < 4; ++i)
        params->SetLine(i, FormatStr("line %d", i));
    TPanelWnd& w = Open();
    Lock(true);
    ASSERT_TRUE(PlayOnSteppedPort(*player.ensemble));
    TCtrlView& v = ViewOf(text);
    const TPoint p = At(v, 30, v.ValueRect().top + 4);
    for (int drag : {8, 16}) {  // the second drag starts from the line the first chose
        Press(w, p);
        Move(w, {p.x, p.y + drag});
        Release(w, {p.x, p.y + drag});
    }
    EXPECT_EQ(params->GetLineIndex(), 3);
    EXPECT_EQ(params->GetText(), MakeStr("line 3"));
    EXPECT_EQ(LoadPosition(text->mpMem->mPosition), 0) << "the engine's word is the audio thread's until its next block";
    RunSteppedBlock(*player.ensemble);
    EXPECT_EQ(LoadPosition(text->mpMem->mPosition), 3);
    EXPECT_EQ(params->GetText(), MakeStr("line 3"));
}

TEST_F(PanelTest, TheEnsemblePanelShowsItsColourEvenUnlocked)
{
    Lock(false);
    TPanelWnd& w = Open(top);
    ASSERT_TRUE(w.IsEnsemblePanel());
    w.Window().InvalidateAll();
    Pump();
    const QImage image = w.Window().Viewport()->grab().toImage();
    const TColorRef fixed = PanelHost().FixedColour();
    // The colour holds red in its lowest byte, then green, then blue: 0x00102030 is red 0x30,
    // green 0x20, blue 0x10. The pixel is taken close to the bottom right corner.
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3), QColor(int(fixed & 0xFF), int(fixed >> 8 & 0xFF), int(fixed >> 16 & 0xFF)));
}

TEST(ProcessedBmp, EqualColoursShareALookAndAChangeTintsInPlaceOnlyForASoleUser)
{
    InitStandardColours();
    // Looks are shared by the whole process, so the test compares with the count it found, not
    // with zero.
    const int looks = TProcessedBmp::Count();
    // Only the addresses matter: they tell the two users apart, and the values are never read
    // here.
    int a = 0, b = 0;
    IBmp* first = TProcessedBmp::Get(9600, &a, 0x00102030, 0x00C08000);
    IBmp* second = TProcessedBmp::Get(9600, &b, 0x00102030, 0x00C08000);
    EXPECT_EQ(first, second);
    const uint32_t before = first->At(5, 8);
    // User a still holds the first look, so b gets a bitmap of its own and the sampled pixel of
    // a's look keeps its colour.
    IBmp* changed = TProcessedBmp::Get(9600, &b, 0x00FFFFFF, 0x000000FF);
    EXPECT_NE(changed, first) << "a shared look is left to its other user";
    EXPECT_EQ(first->At(5, 8), before);
    // Now b is the only one using this look, so the same bitmap comes back with new colours and no
    // further look is made.
    IBmp* again = TProcessedBmp::Get(9600, &b, 0x00000000, 0x0000FF00);
    EXPECT_EQ(again, changed) << "a sole user's look is tinted again in place";
    TProcessedBmp::ReleaseInstrument(&a);
    TProcessedBmp::ReleaseInstrument(&b);
    EXPECT_EQ(TProcessedBmp::Count(), looks);
}

TEST(ProcessedBmp, TheLampIsItsTintedBodyWithTheLightAddedOnTop)
{
    int a = 0;
    IBmp* lamp = TProcessedBmp::Get(9800, &a, 0x00000000, 0x00000000);
    TBmp body, light;
    body.LoadResource(9801);
    body.Tint(0, 0, 0, 0, 0, 0);
    light.LoadResource(9800);
    // The light goes on after the tint, so the tint never touches it. The other order would colour
    // the light too.
    body.AddSaturated(light);
    ASSERT_EQ(lamp->GetWidth(), body.GetWidth());
    EXPECT_TRUE(std::equal(lamp->Pixels(), lamp->Pixels() + lamp->GetWidth() * lamp->GetHeight(), body.Pixels()));
    TProcessedBmp::ReleaseInstrument(&a);
}

} // namespace

namespace {

TEST_F(PanelTest, AKnobInsertedFromTheMenuTakesThePressedPlaceAndIsTheOneSelected)
{
    TSModul* fader = Add(types::kFader, {20, 20});
    TPanelWnd& w = Open();
    Lock(false);
    // Something has to be selected beforehand, or the test could not show that inserting moves the
    // selection to the new knob.
    fader->Select();
    // The press on empty panel stores the place for the next insert, rounded to the grid: {201,
    // 150} becomes {200, 152}. The command below carries no place of its own and uses this one.
    Click(w, {201, 150});
    ASSERT_TRUE(instrument->mNextPanelPos.Equal({200, 152}));
    w.OnCommand(1601);
    TSModul* knob = instrument->GetControl(instrument->GetControlCount() - 1);
    EXPECT_EQ(knob->mName, MakeStr("Knob"));
    EXPECT_EQ(knob->GetDisplayType(), 10);
    EXPECT_TRUE(knob->IsSelected());
    EXPECT_FALSE(fader->IsSelected());
    EXPECT_TRUE(ViewOf(knob).OuterRect().TopLeft().Equal({200, 152}));
}

TEST_F(PanelTest, AMacrosMenuInsertsThePanelWindowsControlsButNotItsCommentOrDisplays)
{
    TSModul* macro = instrument->InsertModule(types::kMacro, 0, false);
    macro->InsertModule(types::kFader, 0, false);
    Open();
    TCtrlView& view = ViewOf(macro);
    const struct {
        int id;
        std::optional<TModuleType> type; // none: the menu does not offer it
    } cases[] = {{4100, types::kFader},       {4102, types::kButton}, {4146, types::kEventSwitch8},
                 {4164, types::kLevelMeter}, {4160, std::nullopt},  {5340, std::nullopt},
                 {4199, std::nullopt}};
    for (const auto& c : cases) {
        const int before = instrument->GetControlCount();    // the instrument lists the controls of its macros
        // Starts at 0, so a call that returns true without setting it does not count as enabled.
        // The && makes the call finish before the flag is read.
        int enabled = 0;
        EXPECT_EQ(view.IsCommandEnabled(c.id, enabled) && enabled, c.type.has_value()) << c.id;
        // Sent for the commands not offered as well: these must be ignored, not just greyed out.
        view.OnCommand(c.id);
        if (!c.type) {
            EXPECT_EQ(instrument->GetControlCount(), before) << c.id;
            continue;
        }
        ASSERT_EQ(instrument->GetControlCount(), before + 1) << c.id;
        // The new control joins the end of the list, so the old count is its index. The assertion
        // above keeps that index in range.
        const TSModul* inserted = instrument->GetControl(before);
        EXPECT_TRUE(inserted->IsType(*c.type) && inserted->GetParent() == macro) << c.id;
    }
}

TEST_F(PanelTest, DeleteRemovesTheSelectedControlsOnlyOnAnUnlockedPanel)
{
    TSModul* kept = Add(types::kFader, {20, 20});
    TSModul* gone = Add(types::kButton, {80, 20});
    // Delete takes the whole selection, so nothing but the button may be selected.
    top->DeselectAll();
    gone->Select();
    TPanelWnd& w = Open();
    const int before = instrument->GetControlCount();
    Lock(true);
    // Starts at 1, so the 0 expected below can only have been written by the call.
    int enabled = 1;
    w.IsCommandEnabled(1553, enabled);
    EXPECT_EQ(enabled, 0);
    w.OnCommand(1553);
    EXPECT_EQ(instrument->GetControlCount(), before);
    Lock(false);
    w.OnCommand(1553);
    EXPECT_EQ(instrument->GetControlCount(), before - 1);
    // Only the kept fader is compared. The pointer to the deleted button must not be used from
    // here on.
    EXPECT_EQ(instrument->GetControl(instrument->GetControlCount() - 1), kept);
    Pump();
}

} // namespace

namespace {

TEST_F(PanelTest, SelectingAControlRepaintsItsLabelInTheSelectionColour)
{
    TSModul* fader = Add(types::kFader, {20, 20});
    TPanelWnd& w = Open();
    top->DeselectAll();
    Pump();
    // Holds back painting, so that the area marked by the selection can still be read before a
    // paint clears it.
    DWnd::BeginUpdate();
    fader->Select();
    TRect label = ViewOf(fader).LabelRect();
    // LabelRect counts from the view's own corner, and the fader stands at {20, 20} on the panel.
    label.Offset({20, 20});
    // A union that equals the dirty area means the label lies wholly inside it. The area itself
    // may be larger.
    EXPECT_TRUE(w.Window().GetDirtyRect().United(label).Equal(w.Window().GetDirtyRect()));
    DWnd::EndUpdate();
}

} // namespace
