// Meters, graphs, file names and the XY pad on an instrument's panel: what
// they read from the engine and the sound files, what they draw, and playing
// the pad with the mouse and the keys.
#include "base/scratchfolder.h"
#include "devices/steppedport.h"
#include "devices/synth.h"
#include "engine/displays.h"
#include "frame/framewnd.h"
#include "frame/picture.h"
#include "frame/screenshot.h"
#include "frame/wnd.h"
#include "model/modules/soundlayer.h"
#include "model/modules/port.h"
#include "model/modules/viewparams.h"
#include "panel/fileview.h"
#include "panel/meterviews.h"
#include "panel/viewparamsdrawing.h"
#include "panel/xyview.h"
#include "panelfixture.h"
#include "sound/modulesounds.h"
#include "sound/programs.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kHorizontalLarge = 452;
constexpr int kSmallFileLook = 500;

// Shared steps for the display tests: add the modules, open the panel for their views, then call
// Start, since a module's values exist only once the engine runs it. Tests then write these values
// directly and ask the view to redraw.
struct DisplayPanel : PanelTest {
    // A display control that the engine runs although nothing is wired to it.
    TSModul* AddShown(TModuleType type, TPoint at)
    {
        TSModul* m = Add(type, at);
        m->SetAlwaysActive(true);
        return m;
    }
    // The module in the engine, so that its block holds values.
    void Start()
    {
        // The lists come first, because rendering runs the modules they hold. One block is enough
        // to bring the values into being.
        player.ensemble->RebuildLists(top);
        player.Render(1);
    }
    QImage Grab(TPanelWnd& w)
    {
        // Repaints everything, so the picture does not depend on which parts earlier redraws
        // covered.
        w.Window().InvalidateAll();
        Pump();
        return w.Window().Viewport()->grab().toImage();
    }
    // A pixel of a control view (its own coordinates) in a grabbed panel.
    static QRgb PixelOf(const QImage& image, TCtrlView& v, int x, int y)
    {
        // The view's place on the panel is used directly as a place in the image, so this fits
        // only a panel that is not scrolled.
        return image.pixel(v.OuterRect().left + x, v.OuterRect().top + y);
    }
    QRgb PanelColour(int i)
    {
        const TRgb c = instrument->mpInstr->EngineInstr()->GetColours()[i];
        return qRgb(c.r, c.g, c.b);
    }
};

// ---------------------------------------------------------------- meters

TEST_F(DisplayPanel, ALevelMetersTopThirdWarnsAndAMeterLightsOnlyAboveItsThresholds)
{
    TSModul* level = AddShown(types::kLevelMeter, {20, 20});
    level->mControlMode = 8;
    // A segment takes 5 pixels: 45 make nine segments here, and the 50 of the other meter make
    // ten.
    level->SetViewSize(0, 45);
    TSModul* meter = AddShown(types::kMeter, {80, 20});
    meter->SetShowValue(true);
    meter->SetViewSize(0, 50);
    Open();
    Start();
    ASSERT_TRUE(meter->mpMem && meter->mpMem->mpValues) << "the meter is in the engine";
    auto& levelView = dynamic_cast<TMeterView&>(ViewOf(level));
    ASSERT_EQ(levelView.SegmentCount(), 9);
    // From the bottom up: six segments with the ordinary pair, then the top third, two with pair 2
    // and the last with pair 0. Nothing is lit yet, so each frame is the dark one of its pair.
    const int pairs[] = {4, 4, 4, 4, 4, 4, 2, 2, 0};
    for (int s = 0; s < 9; ++s)
        EXPECT_EQ(levelView.Frame(s), pairs[s]) << "segment " << s;

    auto& view = dynamic_cast<TMeterView&>(ViewOf(meter));
    ASSERT_EQ(view.SegmentCount(), 10);
    // No blocks are running, so the test may write the range itself. The call after it makes the
    // view space its segments over the new range.
    meter->mpMem->mMin = 0.0f;
    meter->mpMem->mMax = 1.0f;
    meter->ApplyControlViewPositions();
    meter->mpMem->Value(1, 0) = 0.5f;
    view.RequestRedraw();
    // The thresholds are 0, 0.1 and so on up to 0.9, and a segment lights only when the value is
    // above its own. At 0.5 these are the five from 0 to 0.4, at 0.55 the one at 0.5 joins them.
    EXPECT_EQ(view.LitCount(), 5) << "0.5 lies on the sixth threshold and does not light it";
    Pump();
    EXPECT_EQ(meter->GetRedrawPending(), 0);
    meter->mpMem->Value(1, 0) = 0.55f;
    view.RequestRedraw();
    EXPECT_EQ(view.LitCount(), 6);
    Pump();
    // Within the same segment only the value text changes.
    meter->mpMem->Value(1, 0) = 0.58f;
    view.RequestRedraw();
    EXPECT_EQ(view.LitCount(), 6);
    // The lit count is still 6, but the printed number changed from 0.55 to 0.58, so a redraw is
    // due.
    EXPECT_EQ(meter->GetRedrawPending(), 1);
    Pump();
    meter->SetShowValue(false);
    view.RequestRedraw();
    // Draws the meter once without its number, so the check below sees only what the step from
    // 0.58 to 0.59 asks for.
    Pump();
    meter->mpMem->Value(1, 0) = 0.59f;
    view.RequestRedraw();
    EXPECT_EQ(meter->GetRedrawPending(), 0) << "without the value nothing visible changed";
}

// While blocks run, a range change waits for the next block start; the
// meter spaces its segments at once over the range the change makes.
TEST_F(DisplayPanel, WhilePlayingAMetersSegmentsFollowARangeChangeAtOnce)
{
    TSModul* meter = AddShown(types::kMeter, {20, 20});
    meter->SetViewSize(0, 50);
    TPanelWnd& window = Open();
    Start();
    meter->mpMem->mMin = 0.0f;
    meter->mpMem->mMax = 1.0f;
    // From here on blocks run only when the test steps them, so the time between a change and the
    // next block can be looked at.
    ASSERT_TRUE(PlayOnSteppedPort(*player.ensemble));
    auto& view = dynamic_cast<TMeterView&>(ViewOf(meter));
    ASSERT_EQ(view.SegmentCount(), 10);

    SetRangeMax(*meter, 2.0f);
    // Ten segments over 0 to 2 lie 0.2 apart, so the last one starts at 9 * 0.2 = 1.8.
    EXPECT_FLOAT_EQ(view.Threshold(9), 1.8f);
    meter->mpMem->Value(1, 0) = 0.55f;
    view.RequestRedraw();
    // 0.55 is above 0, 0.2 and 0.4. Over the old range of 0 to 1 it would light six.
    EXPECT_EQ(view.LitCount(), 3) << "0.55 of 0 .. 2 lights three segments";
    EXPECT_TRUE(SaveScreenshot(Grab(window), "panel-meter-while-playing"));

    RunSteppedBlock(*player.ensemble);
    EXPECT_FLOAT_EQ(meter->mpMem->mMax, 2.0f);
    view.RequestRedraw();
    // The engine has now taken the range over, and the meter must not move: what it showed early
    // was already the final state.
    EXPECT_EQ(view.LitCount(), 3);
}

TEST_F(DisplayPanel, ALevelMetersThresholdsArePowersOfItsDecibelRange)
{
    TSModul* level = AddShown(types::kLevelMeter, {20, 20});
    level->SetViewSize(0, 50);
    Open();
    Start();
    level->mpMem->mMin = -60.0f;
    level->mpMem->mMax = 0.0f;
    level->ApplyControlViewPositions();
    auto& view = dynamic_cast<TMeterView&>(ViewOf(level));
    ASSERT_EQ(view.SegmentCount(), 10);
    for (int s : {0, 5, 9}) {
        // 60 decibels over ten segments are 6 each. Segment 5 starts at -30 dB, which as a power
        // is 10^(-30 / 10) = 0.001. The allowed error is a thousandth of the threshold, since the
        // thresholds span several powers of ten.
        const double decibels = -60.0 + 6.0 * s;
        EXPECT_NEAR(view.Threshold(s), std::pow(10.0, decibels / 10.0), 1e-3 * std::pow(10.0, decibels / 10.0));
    }
    // A full-scale sine peaks at 1: every segment lights.
    level->mpMem->Value(1, 0) = 1.0f;
    view.RequestRedraw();
    EXPECT_EQ(view.LitCount(), 10);
}

// ---------------------------------------------------------------- graphs

TEST_F(DisplayPanel, AGraphFillsUnderItsCurveAndAModuleWithoutRoutineShowsAnEmptyFrame)
{
    TSModul* filter = AddShown(types::k2PoleF, {20, 20});
    filter->SetVisibleInInstrument(true);
    filter->SetViewSize(100, 100);
    TSModul* scope = AddShown(types::kScope, {160, 20});
    TPanelWnd& w = Open();
    w.Frame().SetSize({400, 200});
    Start();
    TCtrlView& graph = ViewOf(filter);
    ASSERT_EQ(graph.PictureRect().Height(), 100);
    // Holds one value for each pixel column, measured in rows from the bottom. The test replaces
    // it after Start to get a curve with known edges.
    std::vector<float>& columns = filter->mTableValues;
    ASSERT_EQ(columns.size(), 100u);
    std::fill(columns.begin(), columns.end(), 20.0f);
    // Far above the 100 rows of the picture, in two neighbouring columns: column 41 shows the rise
    // into them, column 42 has no curve inside the picture at all.
    columns[41] = columns[42] = 300.0f;
    columns[60] = std::nanf("");
    ViewOf(scope).RequestRedraw();
    const QImage image = Grab(w);
    EXPECT_TRUE(SaveScreenshot(image, "panel-graph-edges"));

    const TRect p = graph.PictureRect();
    // Counts rows from the bottom as the values do. The rectangle's bottom is the first row
    // outside it, so row 0 is bottom - 1.
    auto at = [&](int column, int row) { return PixelOf(image, graph, p.left + column, p.bottom - 1 - row); };
    for (int row : {0, 50, 99})
        EXPECT_EQ(at(42, row), PanelColour(25)) << "above the top on both sides: all fill, row " << row;
    // A value of 20 fills rows 0 to 19, draws the curve on row 20 and leaves row 21 to the
    // background.
    EXPECT_EQ(at(10, 19), PanelColour(25));
    EXPECT_EQ(at(10, 20), PanelColour(24)) << "the curve";
    EXPECT_EQ(at(10, 21), PanelColour(21));
    EXPECT_EQ(at(41, 50), PanelColour(24)) << "the rise from 20 to 300 is one vertical line";
    EXPECT_EQ(at(60, 5), PanelColour(21)) << "a column without a value is empty";

    // Background only, but for the Scope's level (0: the middle row) dotted across.
    TCtrlView& empty = ViewOf(scope);
    const TRect s = empty.PictureRect();
    // The level's dotted line crosses here, so the scan leaves this row out.
    const int levelRow = s.top + s.Height() / 2;
    for (int x = s.left; x < s.right; x += 7)
        for (int y = s.top; y < s.bottom; y += 5)
            if (y != levelRow) {
                // Stops at the first wrong pixel, so a badly drawn frame gives one message and not
                // hundreds.
                ASSERT_EQ(PixelOf(image, empty, x, y), PanelColour(21)) << x << "," << y;
            }
    EXPECT_EQ(PixelOf(image, empty, s.left - 1, s.top + 3), qRgb(0, 0, 0)) << "framed in black";
}

// ---------------------------------------------------------------- file view

// The sound library's side of the modules, for one test.
struct TSoundLayerInstalled {
    // The destructor takes the layer out again on every way out of the test, including the early
    // return of a skip or a failed assertion, so later tests do not inherit it.
    TSoundLayerInstalled() { InstallSoundLayer(); }
    ~TSoundLayerInstalled() { SetSoundLayer(nullptr); }
};

TEST_F(DisplayPanel, TheFileFieldShowsTheSoundsNameWithoutFolderOrExtension)
{
    // Added before the sound layer is installed, so this sampler has no sample map. The one added
    // after it does have one.
    TSModul* bare = Add(types::kSampler, {20, 80});
    bare->SetDisplayType(kSmallFileLook);
    TSoundLayerInstalled sounds;
    TSModul* sampler = Add(types::kSampler, {20, 20});
    sampler->SetDisplayType(kSmallFileLook);
    TSModul* deck = Add(types::kTapedeck1, {120, 20});
    deck->SetDisplayType(kSmallFileLook);
    Open();
    auto& none = dynamic_cast<TFileView&>(ViewOf(bare));
    EXPECT_TRUE(none.ShownName().IsEmpty()) << "a sample player without a map";
    EXPECT_EQ(none.NameRect().top, 14);
    bare->SetShowLabel(false);
    // Hiding the label moves the name up from 14 to 1, while the view as a whole keeps its height.
    EXPECT_EQ(none.NameRect().top, 1);
    EXPECT_EQ(none.OuterRect().Height(), 36) << "the same height without the label";

    // Only the checks below need a real sound file, so the ones above still run on a machine
    // without sox.
    if (!HaveSox())
        GTEST_SKIP() << "sox is not installed (scripts/deps installs it)";
    TScratchFolder scratch;
    // Makes a mono tone of a twentieth of a second. The blank in its name must survive into the
    // shown name.
    ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", scratch / "Take 1.wav", "synth", "0.05",
                          "sine", "440"}),
              0);
    ASSERT_NE(sampler->GetSampleMap(), nullptr);
    sampler->LoadSampleMap(*NameOf(scratch / "Take 1.wav"));
    EXPECT_STREQ(dynamic_cast<TFileView&>(ViewOf(sampler)).ShownName().CStr(), "Take 1");
    // What the deck's Load Audio does once the file is chosen.
    GetSoundLayer()->LoadTape(*deck, *NameOf(scratch / "Take 1.wav"));
    deck->SetDisplayType(deck->GetDisplayType());
    EXPECT_STREQ(dynamic_cast<TFileView&>(ViewOf(deck)).ShownName().CStr(), "Take 1");
}

// ---------------------------------------------------------------- XY pad

struct XYPanel : DisplayPanel {
    // Start comes last, after the view exists. Held reads the engine's values and so needs the
    // rendered block.
    XYPanel()
    {
        xy = AddShown(types::kXY, {20, 20});
        xy->mName = MakeStr("Pad");
        window = &Open();
        Lock(true);
        Start();
    }
    // Looked up at each call instead of being kept, so a test always talks to the view the module
    // has now.
    TXYView& View() { return dynamic_cast<TXYView&>(ViewOf(xy)); }
    TXYViewParams& Params() { return *View().GetParams(); }
    IBmp& Pad() { return *GetPicture(Params(), &View()); }
    // Turns a pixel counted from the pad's own top left corner into a point on the panel, as the
    // mouse helpers expect it.
    TPoint PadPixel(int x, int y) { return At(View(), View().PictureRect().left + x, View().PictureRect().top + y); }
    float Held() const { return xy->mpMem->Value(2, 0); }
    // One redraw as the engine asks for it.
    void Redraw()
    {
        View().RequestRedraw();
        Pump();
    }

    TSModul* xy = nullptr;
    TPanelWnd* window = nullptr;
};

TEST_F(XYPanel, DraggingThePadSetsBothPositionsFromItsCornersAndHoldsTheButtonOutput)
{
    const int w = View().PictureRect().Width(), h = View().PictureRect().Height();
    ASSERT_GT(GetResolution(*xy), 0);
    // Both positions start away from 0, so the zeros after the press come from the mouse.
    SetPosition(*xy, 20);
    SetPositionY(*xy, 30);
    Redraw();
    Press(*window, PadPixel(0, h - 1));
    EXPECT_EQ(GetPosition(*xy), 0);
    EXPECT_EQ(GetPositionY(*xy), 0) << "the bottom row is Y 0";
    EXPECT_EQ(Held(), 1.0f);
    // The opposite corner: the last column and the top row give both axes their full resolution.
    Move(*window, PadPixel(w - 1, 0));
    EXPECT_EQ(GetPosition(*xy), GetResolution(*xy));
    EXPECT_EQ(GetPositionY(*xy), GetResolutionY(*xy));
    Move(*window, PadPixel(w / 2, h + 40));
    EXPECT_EQ(GetPositionY(*xy), 0) << "a drag below the pad stays on its bottom row";
    // The release lies outside the pad, to the right and above. It still sets the positions, held
    // to the top right corner, before the button output falls to 0.
    Release(*window, PadPixel(w + 30, -30));
    EXPECT_EQ(GetPosition(*xy), GetResolution(*xy));
    EXPECT_EQ(GetPositionY(*xy), GetResolutionY(*xy));
    EXPECT_EQ(Held(), 0.0f);
}

TEST_F(XYPanel, ThePadSitsUnderLabelAndReadoutAndANamelessAxisReadsAsTheNumber)
{
    xy->SetShowValue(false);
    EXPECT_EQ(View().PictureRect().top, 16);
    xy->SetShowLabel(false);
    EXPECT_EQ(View().PictureRect().top, 4);
    xy->SetShowLabel(true);
    xy->SetShowValue(true);
    // Label and readout take 12 pixels each above a margin of 4: 16 with one of them, 28 with
    // both.
    EXPECT_EQ(View().PictureRect().top, 28);

    Params().mXLabel = TStr();
    SetPosition(*xy, GetResolution(*xy));
    Redraw();
    TStr number;
    number.SetNumber(GetDisplayValue(*xy), 5);
    EXPECT_STREQ(Params().GetText().CStr(), number.CStr());
    // Only the X label was emptied, so the Y text still begins with its axis name, at index 0.
    EXPECT_EQ(View().YText().Find(MakeStr("Y: ")), 0);
}

TEST_F(XYPanel, KeysStepASelectedPadAndTabCyclesTheCursorKinds)
{
    SetPosition(*xy, 10);
    SetPositionY(*xy, 10);
    xy->Select();
    // These calls only work out the position one step away and change nothing. The keys below must
    // arrive at the same two numbers.
    const int up = MovePositionY(*xy, 1), left = MovePosition(*xy, -1);
    ASSERT_GT(up, 10);
    ASSERT_LT(left, 10);
    window->OnKey(kKeyUp);
    window->OnKey(kKeyLeft);
    EXPECT_EQ(GetPositionY(*xy), up);
    EXPECT_EQ(GetPosition(*xy), left);
    // 7 is the last cursor kind, so Tab has to wrap round to 0 here and not go on to 8.
    Params().mCursorKind = 7;
    window->OnKey(kKeyTab);
    EXPECT_EQ(Params().mCursorKind, 0);
}

// While blocks run, a range change waits for the next block start; the pad
// scales at once by both ranges the changes make, so its cursor stands where
// the position now lies.
TEST_F(XYPanel, WhilePlayingThePadScalesByARangeChangeAtOnce)
{
    SetPosition(*xy, GetResolution(*xy) / 2);
    SetPositionY(*xy, GetResolutionY(*xy) / 2);
    ASSERT_TRUE(PlayOnSteppedPort(*player.ensemble));

    // The axes get different ranges, so a mix-up of X and Y would show in the scales below.
    SetRangeMaxY(*xy, 4.0f);
    SetRangeMax(*xy, 2.0f);
    const TPoint size = xy->mViewSize;
    EXPECT_FLOAT_EQ(Params().mXPixelsPerUnit, float(size.x) / 2.0f);
    EXPECT_FLOAT_EQ(Params().mYPixelsPerUnit, float(size.y) / 4.0f);
    // The Y origin is the value at the pad's top row, and that is the upper end of the new range.
    EXPECT_FLOAT_EQ(Params().mYOrigin, 4.0f);
    Redraw();
    // Halfway along X is the value 1 of 0 to 2, which times width / 2 is half the width. On Y it
    // is (4 - 2) * height / 4, half the height. One pixel is allowed for halving the resolution in
    // whole numbers.
    EXPECT_NEAR(Params().mLastCursor.x, size.x / 2, 1) << "half the X range lies halfway across";
    EXPECT_NEAR(Params().mLastCursor.y, size.y / 2, 1);
    EXPECT_TRUE(SaveScreenshot(Grab(*window), "panel-xy-while-playing"));

    RunSteppedBlock(*player.ensemble);
    EXPECT_FLOAT_EQ(xy->mpMem->mMax, 2.0f);
    EXPECT_FLOAT_EQ(TMemXY::FromMem(xy->mpMem)->mMaxY, 4.0f);
}

TEST_F(XYPanel, AnOpaqueBackgroundKeepsAStillPadAndATranslucentOneFadesIt)
{
    // Draws the pad once, so that its picture exists and its cursor already stands where the next
    // redraw would put it.
    Redraw();
    auto markAndRedraw = [&] {
        // A white mark in the corner, away from the cursor: it stays white only if the redraw
        // leaves the picture alone.
        Pad().Pixels()[0] = 0xFFFFFFFF;
        // Marks the picture as needing a redraw, otherwise a pad on which nothing moved might not
        // get as far as the decision tested here.
        Params().Invalidate(TCtrlViewParams::kPartPicture);
        Redraw();
        return Pad().Pixels()[0];
    };
    Params().mColour3 = 0xFF303030;
    EXPECT_EQ(markAndRedraw(), 0xFFFFFFFFu) << "nothing moved: nothing drawn";
    // The top byte is the opacity: 0xFF covers fully, 0x80 about half, so each redraw mixes some
    // background into the mark.
    Params().mColour3 = 0x80303030;
    EXPECT_NE(markAndRedraw(), 0xFFFFFFFFu) << "a translucent background fades on every redraw";
}

TEST(XYPlot, EachCursorKindDrawsItsShapeBetweenTheTwoPoints)
{
    TSModul module(nullptr, nullptr);
    TXYViewParams params(&module);
    // One pixel per unit, Y counted down from the top.
    params.mXOrigin = 0.0f;
    params.mXPixelsPerUnit = 1.0f;
    params.mYOrigin = 0.0f;
    // With the origin at 0 and -1 pixel per unit, a value of 5 lands on row (0 - 5) * -1 = 5, so
    // the points can be read as pixels.
    params.mYPixelsPerUnit = -1.0f;
    params.mColour2 = 0xFFFFFFFF;
    struct TCase {
        int kind;
        int pixels;
    };
    // Points (5, 5) and (10, 8) on a 20 x 20 pad.
    const TCase cases[] = {{0, 1}, {1, 2}, {2, 15}, {3, 15}, {4, 16}, {5, 39}, {6, 76}, {7, 0}};
    for (const TCase& c : cases) {
        TBmp pad;
        ASSERT_TRUE(pad.Resize(20, 20));
        pad.Fill(0xFF000000);
        params.mCursorKind = c.kind;
        PlotRow(params, pad, 5.0f, 5.0f, 10.0f, 8.0f);
        // A row with a missing number must draw nothing, or the exact counts for kinds 0 and 1
        // would be off.
        PlotRow(params, pad, std::nanf(""), 1.0f, 2.0f, 3.0f);
        // Coordinates far outside the pad, some too large for an int, must not lead to a write
        // beyond its pixels.
        PlotRow(params, pad, -500.0f, 1e30f, 3e9f, -2.0f);
        int drawn = 0;
        for (int i = 0; i < 400; ++i)
            drawn += pad.Pixels()[i] != 0xFF000000u;
        if (c.kind < 2 || c.kind == 7)
            EXPECT_EQ(drawn, c.pixels) << "kind " << c.kind;
        else
            EXPECT_GE(drawn, c.pixels) << "kind " << c.kind; // the far-off row may cross the pad
    }
}

// ---------------------------------------------------------------- the whole look

TEST_F(DisplayPanel, MetersGraphsAFileAndAPadShowAPlayedEnsemble)
{
    // One fader feeds the meter, both axes of the pad and four inputs of the envelope, so a single
    // position sets what they show.
    TSModul* source = Add(types::kFader, {16, 16});
    source->mName = MakeStr("Level");
    SetPosition(*source, 90);
    TSModul* meter = AddShown(types::kMeter, {72, 16});
    meter->mName = MakeStr("Meter");
    meter->SetShowValue(true);
    TSModul* level = AddShown(types::kLevelMeter, {128, 16});
    level->mName = MakeStr("Peak");
    level->mControlMode = 8;
    level->SetDisplayType(kHorizontalLarge);
    level->SetViewSize(100, 0);
    TSModul* adsr = AddShown(types::kAdsrEnv, {128, 48});
    adsr->mName = MakeStr("Env");
    adsr->SetVisibleInInstrument(true);
    TSModul* xy = Add(types::kXY, {300, 16});
    xy->SetViewSize(120, 120);
    TSModul* file = Add(types::kSampler, {16, 150});
    file->SetDisplayType(kSmallFileLook);
    file->mName = MakeStr("Sampler");
    Connect(source, 0, meter, 0);
    Connect(source, 0, xy, 0);
    Connect(source, 0, xy, 1);
    for (int input = 1; input <= 4; ++input)
        Connect(source, 0, adsr, input);
    TPanelWnd& w = Open();
    w.Frame().SetSize({460, 220});
    Lock(true);
    // Takes the selection colour out of the picture.
    top->DeselectAll();
    Start();
    SetPosition(*xy, 80);
    SetPositionY(*xy, 40);
    // Written after Start, when the level meter has its memory block. The new range reaches the
    // view through ApplyControlViewPositions.
    level->mpMem->mMin = -48.0f;
    level->mpMem->mMax = 0.0f;
    level->mpMem->Value(1, 0) = 0.5f;
    level->ApplyControlViewPositions();
    player.Render(1);
    // Runs each module's display routine by hand, before the redraws that show its result. A
    // module without one returns null and is passed over.
    for (TSModul* m : {meter, level, adsr, xy})
        if (TAudioFkt refresh = GetPolyMeterFkt(m))
            refresh(m->mpMem);
    for (TSModul* m : {meter, level, adsr, xy})
        m->GetPanelView()->RequestRedraw();
    Pump();
    // Position 90 of 127 is about 0.709, or 12.76 of the meter's 18 segments. The twelve full ones
    // and the one begun are lit: 1620 / 127 is 12 in whole numbers, plus 1 makes 13.
    EXPECT_EQ(dynamic_cast<TMeterView&>(ViewOf(meter)).LitCount(), 18 * 90 / 127 + 1);
    EXPECT_GT(dynamic_cast<TMeterView&>(ViewOf(level)).LitCount(), 0);
    const QImage image = Grab(w);
    EXPECT_TRUE(SaveScreenshot(image, "panel-displays"));
    TCtrlView& env = ViewOf(adsr);
    // A flat line would give one pixel of the curve colour for each column, so more pixels than
    // the width means that steep parts were drawn too.
    int curve = 0;
    for (int x = env.PictureRect().left; x < env.PictureRect().right; ++x)
        for (int y = env.PictureRect().top; y < env.PictureRect().bottom; ++y)
            curve += PixelOf(image, env, x, y) == PanelColour(24);
    EXPECT_GT(curve, env.PictureRect().Width()) << "the envelope's curve is drawn";
}

} // namespace
