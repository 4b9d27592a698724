// Sample, tape and table displays on a panel: what they draw, how the range
// bars and the mouse act on a locked and an unlocked panel, and table edits
// by mouse and keys with their undo.
#include "frame/screenshot.h"
#include "frame/wnd.h"
#include "model/ensemble/undo.h"
#include "model/modules/soundlayer.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"
#include "model/modules/viewparams.h"
#include "panel/tableview.h"
#include "panel/waveformview.h"
#include "panelfixture.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace qv;
using namespace qv::test;

namespace {

// Windows virtual key codes, in the form the window's OnKeyDown and OnKeyUp take them; the Key
// helper compares against them to set the modifier flags.
constexpr int kVkShift = 0x10, kVkControl = 17;

// A sound layer that shows one decaying stereo tone of 2000 frames, or none.
class TToneLayer : public ISoundLayer {
public:
    // The overrides with empty bodies or fixed answers let modules be created and torn down
    // without any real sound. Only ShownSound below has content the tests depend on.
    void CreateSoundObjects(TSModul&) override {}
    void ReadModuleMap(TSModul&, TInOut&) override {}
    void ReadLegacySample(TSModul&, TInOut&) override {}
    void WriteModuleMap(TSModul&, TInOut&) override {}
    void BeginFileWrite() override {}
    void ResolveMissingSounds(int, IFileName&) override {}
    void LoadTape(TSModul&, IFileName&) override {}
    int TapeLengthMs(const TSModul&) override { return 0; }
    void SaveTape(TSModul&, IFileName*) override {}
    void LoadMap(TSModul&, IFileName&) override {}
    void ReloadAudio(TSModul&) override {}
    bool CanReloadAudio(const TSModul&) override { return false; }
    bool CanOverwriteTape(const TSModul&) override { return false; }
    IFileName* SoundFileName(TSModul&) override { return nullptr; }
    // Describes the sound a display draws. With hasSound off it returns early, so the name is
    // still set while source, frames, channels, rate and sample keep their defaults.
    TShownSound ShownSound(const TSModul&) override
    {
        TShownSound shown;
        shown.name = MakeStr("tone.wav");
        if (!hasSound)
            return shown;
        shown.source = this;
        shown.frames = 2000;
        shown.channels = 2;
        shown.rate = 44100.0f;
        // A sine inside a falling envelope: 0.9 at frame 0, about 0.33 at frame 900 and 0.12 at
        // frame 1800. The values stay within -1 .. 1, and the second channel runs 0.3 radians
        // ahead, so the two channels differ. The source pointer is ignored because nothing beyond
        // frame and channel is needed.
        shown.sample = [](const void*, int frame, int channel) {
            const double decay = std::exp(-frame / 900.0);
            return float(0.9 * decay * std::sin(frame * 0.05 + channel * 0.3));
        };
        return shown;
    }
    // Read at each ShownSound call, so a test can switch the sound off before it creates a
    // display, or later for the next one.
    bool hasSound = true;
};

// Puts a fake sound layer and fake engine answers in place of the global ones, then offers helpers
// that place displays, address picture pixels and read table cells. Both replacements are global,
// so the destructor has to take them back before the members they point to are gone.
struct WaveformTest : PanelTest {
    WaveformTest()
    {
        // The layer that was installed before is kept, so the destructor can put it back.
        previousLayer = SetSoundLayer(&layer);
        TSampleStateQueries queries;
        // The answers ignore their module, so every display in these tests has its play position
        // at frame 600 and its loop at 1000 .. 1600.
        queries.playPosition = [](const TSModul&, int) { return 600.0f; };
        queries.loopRange = [](const TSModul&, int, float& start, float& end) {
            start = 1000.0f;
            end = 1600.0f;
        };
        SetSampleStateQueries(queries);
        player.ensemble->SetUndoEnabled(true);
    }
    // The body runs while the fixture's members still exist and before the base class cleans up.
    // What the global state and the modules hold of this fixture is therefore released here.
    ~WaveformTest() override
    {
        // Only the table that the pointer holds at this moment is marked. A test that replaces the
        // table marks the earlier one itself.
        if (table)
            table->MarkSaved();
        // These blocks point into aliveValues, a member that is destroyed before the base class.
        // Without the reset the modules would be left with a pointer to an array that no longer
        // exists.
        for (TSModul* m : alive)
            m->mpMem->mpValues = nullptr;
        SetSampleStateQueries({});
        SetSoundLayer(previousLayer);
    }

    TSModul* Display(TModuleType type, TPoint at, int width, int height)
    {
        TSModul* m = Add(type, at);
        m->mName = MakeStr(type == types::kEventTable ? "Steps" : "Sample");
        m->SetViewSize(width, height);
        // Without the sample modules no engine state is built; the queries
        // above answer for it, so the block only has to look alive.
        if (type != types::kEventTable && m->mpMem && !m->mpMem->mpValues) {
            m->mpMem->mpValues = aliveValues;
            alive.push_back(m);
        }
        return m;
    }
    // The reference casts throw std::bad_cast on a wrong type, so a test that asks the wrong kind
    // of module fails at once instead of reading a foreign object.
    static TWaveformView& WaveOf(TSModul* m) { return dynamic_cast<TWaveformView&>(ViewOf(m)); }
    static TWaveformViewParams& ParamsOf(TSModul* m) { return dynamic_cast<TWaveformViewParams&>(*m->mpViewParams); }
    static const PICTURE& PictureOf(TSModul* m) { return dynamic_cast<TWaveformPixels&>(*m->mpViewParams->mpDrawing).picture; }
    // A point of the picture of m's view (picture pixels) on the panel.
    static TPoint InPicture(TSModul* m, int x, int y)
    {
        // The y given here counts down from the top of the picture, while table rows and values
        // count up from the bottom. In a picture 100 pixels high, y = 20 is row 79.
        TCtrlView& v = ViewOf(m);
        return At(v, v.PictureRect().left + x, v.PictureRect().top + y);
    }
    void Shoot(TPanelWnd& w, const char* name)
    {
        // The whole window is invalidated and the events are pumped first, so the image shows the
        // current state and not an earlier paint.
        w.Window().InvalidateAll();
        Pump();
        EXPECT_TRUE(SaveScreenshot(w.Window().Viewport()->grab().toImage(), name));
    }
    // A table module with a table of width x height cells ramping up along X.
    TSModul* TableDisplay(int width, int height)
    {
        // 100 rows (0 .. 99) for the range 0 .. 0.99: a row is 0.01.
        TSModul* m = Display(types::kEventTable, {16, 16}, 160, 100);
        // The fixture's pointer is set here, so Cell and the destructor work on this table. A
        // second call within one test would replace it.
        table = new TRealArray;
        table->Resize(width, height);
        table->SetRange(0.0f, 0.99f);
        // Each cell holds x / width in every row: with 16 cells, cell 3 starts at 0.1875. An edit
        // is recognised by a cell leaving this ramp, and an untouched cell by still matching it.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                table->FillRegion(float(x) / float(width), x, 1, y, 1);
        table->AttachTo(m);
        table->AddUser(m);
        return m;
    }
    // Reads through the fixture's table pointer, so after an undo that pointer must be set to the
    // new table before this is called.
    float Cell(int x, int y = 0) const { return table->Cells().At(x, y); }
    // Sends one key event to the window. The modifier flags are true only while that same key goes
    // down, so a gesture with Shift or Ctrl is bracketed by a down call before the press and an up
    // call after the release.
    void Key(TPanelWnd& w, int virtualKey, bool down)
    {
        const bool shift = virtualKey == kVkShift && down, control = virtualKey == kVkControl && down;
        if (down)
            w.Window().OnKeyDown(virtualKey, 0, false, shift, control);
        else
            w.Window().OnKeyUp(virtualKey, 0, false, false);
    }

    TUndoFolder undoFolder;
    TToneLayer layer;
    ISoundLayer* previousLayer = nullptr;
    TRealArray* table = nullptr;
    float aliveValues[64] = {};
    std::vector<TSModul*> alive;
};

// The colour a picture pixel has when c was blended over the background b (rule A).
uint32_t Blended(uint32_t c, uint32_t b)
{
    // The top byte of c is the weight, and the background gets 256 minus it. With weight 0xC0
    // (192), a channel of 255 over 0 gives 255 * 192 >> 8 = 191. The top byte of the result stays
    // 0, which is why the tests mask both sides with 0xFFFFFF.
    const uint32_t a = c >> 24;
    uint32_t out = 0;
    for (int shift : {0, 8, 16})
        out |= ((((c >> shift) & 0xFF) * a + ((b >> shift) & 0xFF) * (256 - a)) >> 8) << shift;
    return out;
}

} // namespace

TEST_F(WaveformTest, ASamplerShowsItsSoundWithThePlayPositionAndTheLoopAndNoModeBox)
{
    // A width of 200 makes each column ten of the tone's 2000 frames, which keeps the expected
    // marker columns whole numbers.
    TSModul* m = Display(types::kSampler, {16, 16}, 200, 81);
    Lock(true);
    TPanelWnd& w = Open();
    TWaveformView& v = WaveOf(m);
    EXPECT_EQ(v.ValueRect().left, 4);
    EXPECT_TRUE(v.ModeBoxRect().IsEmpty());
    EXPECT_EQ(ParamsOf(m).GetText(), MakeStr("tone.wav"));
    Shoot(w, "waveform-sampler");

    // 2000 frames over 200 columns: the play position (frame 600) and the loop
    // (1000 .. 1600) fall on columns 60, 100 and 160.
    EXPECT_EQ(v.ReadMarkerColumn(), 60);
    EXPECT_EQ(v.LoopColumns(), std::make_pair(100, 160));
    const PICTURE& picture = PictureOf(m);
    // Taken one column beside the play line in the top row, so the expected blends follow whatever
    // background colour the display uses.
    const uint32_t background = picture.At(61, 0);
    EXPECT_EQ(picture.At(60, 0) & 0xFFFFFF, Blended(0xC0C0FFC0, background) & 0xFFFFFF);
    EXPECT_EQ(picture.At(100, 0) & 0xFFFFFF, Blended(0xC0FFFFFF, background) & 0xFFFFFF);
    // The tone is loud at the start and fades: its peaks reach far higher early.
    auto peak = [&v](int from) {
        // The highest point within 20 columns, that is 200 frames. Taking the maximum over several
        // columns keeps the comparison independent of where a single column falls on the wave.
        int top = 0;
        for (int x = from; x < from + 20; ++x)
            top = std::max(top, v.Column(x).high);
        return top;
    };
    EXPECT_EQ(v.Column(2).state, 0);
    // The envelope starts at 0.9 and is down to about 0.12 at column 180, so a margin of 20 rows
    // leaves room for rounding.
    EXPECT_GT(peak(0), peak(180) + 20);

    ParamsOf(m).mShowLoop = 0;
    // The changed switch is announced first, then the redraw is requested and pumped; the picture
    // is read only after that. The reference taken above is used again, so it sees the redrawn
    // pixels.
    ParamsOf(m).RangesChanged();
    v.RequestRedraw();
    Pump();
    EXPECT_EQ(picture.At(100, 0), background) << "no loop lines with the loop switch off";
}

TEST_F(WaveformTest, WithoutASoundOnlyTheBackgroundIsDrawnAndTheColumnsStayEmpty)
{
    // Switched off before the display is created, so the view never gets a sound to show.
    layer.hasSound = false;
    TSModul* m = Display(types::kTapedeck1, {16, 16}, 120, 61);
    Lock(true);
    Open();
    TWaveformView& v = WaveOf(m);
    for (int x = 0; x <= v.LastColumn(); ++x) {
        // An empty column has state 1 and collapses to one point: low and high are both 30, the
        // middle of the 61 rows 0 .. 60.
        EXPECT_EQ(v.Column(x).state, 1);
        EXPECT_EQ(v.Column(x).low, 30);
        EXPECT_EQ(v.Column(x).high, 30);
    }
    const PICTURE& picture = PictureOf(m);
    // Every seventh pixel in both directions is compared with the corner, which is enough to
    // notice a drawn line or curve without testing each pixel.
    for (int y = 0; y < picture.Height(); y += 7)
        for (int x = 0; x < picture.Width(); x += 7)
            EXPECT_EQ(picture.At(x, y), picture.At(0, 0));
}

TEST_F(WaveformTest, FormatsFollowTheirCodeAndTheDataRate)
{
    layer.hasSound = false; // a tape without frames has no rate
    TSModul* m = Display(types::kTapedeck1, {16, 16}, 120, 60);
    Open();
    TWaveformView& v = WaveOf(m);
    // The value 2.5 lies exactly between two whole numbers, so it separates the codes that give 3
    // from code 4, which gives 2. Codes 5 to 7 give an empty text, and 8, the last one tried,
    // gives a question mark.
    const std::pair<int, const char*> cases[] = {{0, "2.5"}, {1, "3"}, {2, "250 %"}, {3, "3"}, {4, "2"},
                                                 {5, ""},    {6, ""},  {7, ""},      {8, "?"}};
    for (auto [code, text] : cases)
        EXPECT_EQ(v.FormatValue(2.5f, code), MakeStr(text)) << code;
}

TEST_F(WaveformTest, TheXBarStretchesWithinSevenPixelsOfAThumbEndAndMovesElsewhere)
{
    TSModul* m = Display(types::kSampler, {16, 16}, 200, 61);
    // The switch alone is only a stored value; the control's positions are applied afterwards so
    // that the bar has its place before the panel opens.
    ParamsOf(m).mShowXBar = 1;
    m->ApplyControlViewPositions();
    Lock(true);
    TPanelWnd& w = Open();
    TWaveformView& v = WaveOf(m);
    TViewRange& axis = ParamsOf(m).mXAxis;
    // Zoom in first: the thumb covers frames 500 .. 1500.
    axis.mAutomatic = 0;
    // The position is the centre of the window, not its start: 1000 with a width of 1000 covers
    // 500 .. 1500. At ten frames a pixel the thumb spans 50 .. 150.
    axis.mPosition = 1000.0f;
    axis.mWidth = 1000.0f;
    ParamsOf(m).RangesChanged();
    v.RequestRedraw();
    Pump();
    auto [start, end] = v.XThumb();
    ASSERT_EQ(start, 50);
    ASSERT_EQ(end, 150);
    const int y = v.XBarRect().top + 5;
    // A complete drag within the bar from x to x + dx, both counted from the bar's left edge. The
    // final pump lets the view catch up before the thumb is read again.
    auto dragBy = [&](int x, int dx) {
        Press(w, At(v, v.XBarRect().left + x, y));
        Move(w, At(v, v.XBarRect().left + x + dx, y));
        Release(w, At(v, v.XBarRect().left + x + dx, y));
        Pump();
    };
    // The press at 143 is exactly seven pixels from the thumb's end, the last distance that still
    // stretches. The end goes from 1500 to 1700 and the start stays at 500.
    dragBy(end - 7, 20); // stretch the end by 20 of 200 pixels: 200 frames
    EXPECT_FLOAT_EQ(axis.GetStart(), 500.0f);
    EXPECT_FLOAT_EQ(axis.GetEnd(), 1700.0f);
    // The stretch moved the thumb's end to about 170, so it has to be read again. The next press,
    // eight pixels inside it, is just past the stretching zone and shifts both ends by 200 frames.
    std::tie(start, end) = v.XThumb();
    dragBy(end - 8, 20); // a move of the whole window
    EXPECT_FLOAT_EQ(axis.GetStart(), 700.0f);
    EXPECT_FLOAT_EQ(axis.GetEnd(), 1900.0f);
    Shoot(w, "waveform-zoomed");

    layer.hasSound = false;
    TSModul* tape = Display(types::kTapedeck1, {16, 140}, 200, 41);
    ParamsOf(tape).mShowXBar = 1;
    tape->ApplyControlViewPositions();
    Pump();
    ParamsOf(tape).mXAxis.mAutomatic = 0;
    TWaveformView& t = WaveOf(tape);
    Press(w, At(t, t.XBarRect().left + 100, t.XBarRect().top + 5));
    Move(w, At(t, t.XBarRect().left + 120, t.XBarRect().top + 5));
    Release(w, At(t, t.XBarRect().left + 120, t.XBarRect().top + 5));
    EXPECT_EQ(ParamsOf(tape).mXAxis.mAutomatic, 0) << "without data the bar takes no gesture";
}

TEST_F(WaveformTest, APressInThePictureEditsOnALockedPanelAndMovesTheControlOnAnUnlockedOne)
{
    TSModul* m = TableDisplay(16, 1);
    Lock(true);
    TPanelWnd& w = Open();
    const TPoint placed = m->GetPanelPos();
    // With ten pixels a cell, x = 35 lies in cell 3, and y = 20 is row 99 - 20 = 79, worth 0.79. A
    // press without any move is enough to write the cell.
    Press(w, InPicture(m, 35, 20));
    Release(w, InPicture(m, 35, 20));
    EXPECT_TRUE(m->GetPanelPos().Equal(placed));
    EXPECT_FLOAT_EQ(Cell(3), 0.79f) << "row 79 from the bottom";

    Lock(false);
    Press(w, InPicture(m, 55, 20));
    Move(w, InPicture(m, 75, 20));
    Release(w, InPicture(m, 75, 20));
    EXPECT_EQ(m->GetPanelPos().x, placed.x + 20) << "unlocked: the control moved";
    // Cell 5 lies under the press and still has its ramp value, so the drag moved the control
    // without also drawing.
    EXPECT_FLOAT_EQ(Cell(5), 5.0f / 16.0f);
}

TEST_F(WaveformTest, DrawingAStrokeWritesARampAlongTheRowAndIsOneUndoStep)
{
    TSModul* m = TableDisplay(16, 1);
    Lock(true);
    TPanelWnd& w = Open();
    // Counted before the stroke, so the check below shows that the press, the move and the release
    // together add a single step.
    const int steps = player.ensemble->Undo().StepCount();
    // Ten pixels per cell, one hundred rows for the range 0 .. 1.
    Press(w, InPicture(m, 25, 90));  // cell 2 at 0.09
    Move(w, InPicture(m, 65, 50));   // cell 6 at 0.49
    Release(w, InPicture(m, 65, 50));
    Pump();
    // There is no mouse event over cells 3 to 5, so their values must come from interpolation
    // between the two points. Over four cells the value climbs by 0.4, so cell 4 gets 0.29.
    for (int x = 2; x <= 6; ++x)
        EXPECT_NEAR(Cell(x), 0.09f + 0.1f * float(x - 2), 1e-5f) << x;
    EXPECT_FLOAT_EQ(Cell(7), 7.0f / 16.0f);
    EXPECT_EQ(player.ensemble->Undo().StepCount(), steps + 1);
    Shoot(w, "table-bar-graph");

    // Marked while the pointer still leads to the table of the present ensemble; after the undo it
    // is replaced below.
    table->MarkSaved();
    player.ensemble->Undo().Undo();
    Pump();
    // The undo opened the ensemble as it was: the fixture's modules are new ones.
    top = player.ensemble->GetTopModule();
    TSModul* restored = top->FindInTree(types::kEventTable);
    ASSERT_NE(restored, nullptr);
    instrument = restored->GetInstrumentModule();
    TRealArray* after = restored->mpTable.load();
    ASSERT_NE(after, nullptr);
    // From here on Cell reads the restored table, and the destructor marks this one instead of the
    // one from before the undo.
    table = after;
    for (int x = 0; x < 16; ++x)
        EXPECT_FLOAT_EQ(Cell(x), float(x) / 16.0f) << x;
}

TEST_F(WaveformTest, ShiftDrawsOneLineAtReleaseAndCtrlHoldsThePressedValue)
{
    TSModul* m = TableDisplay(16, 1);
    Lock(true);
    TPanelWnd& w = Open();
    Key(w, kVkShift, true);
    Press(w, InPicture(m, 15, 99)); // cell 1 at 0
    // This point differs from the release point on purpose: the line checked below ends in cell
    // 11, so the release position counts and not the last move.
    Move(w, InPicture(m, 95, 0));
    EXPECT_FLOAT_EQ(Cell(1), 1.0f / 16.0f) << "nothing is written before the release";
    Release(w, InPicture(m, 115, 0)); // cell 11 at 0.99
    Key(w, kVkShift, false);
    // The line climbs from 0 to 0.99 over ten cells, 0.099 for each; cell 6 gets 0.495.
    for (int x = 1; x <= 11; ++x)
        EXPECT_NEAR(Cell(x), 0.099f * float(x - 1), 1e-5f) << x;

    Key(w, kVkControl, true);
    // The press at y = 70 is row 29. The moves then go up to y = 10, which without Ctrl would mean
    // row 89, yet the cells through 15 all get 0.29.
    Press(w, InPicture(m, 125, 70)); // cell 12 at 0.29
    Move(w, InPicture(m, 145, 10));
    Release(w, InPicture(m, 155, 10));
    Key(w, kVkControl, false);
    for (int x = 12; x <= 15; ++x)
        EXPECT_FLOAT_EQ(Cell(x), 0.29f) << x;
}

TEST_F(WaveformTest, SelectionsRotateOnlyWhenWideEnoughAndAddOnlyWholeSteps)
{
    TSModul* m = TableDisplay(16, 1);
    table->SetStep(0.25f);
    TArrayViewParams& p = dynamic_cast<TArrayViewParams&>(*m->mpViewParams);
    p.SetEditMode(TWaveformViewParams::kSelectMode);
    Lock(true);
    TPanelWnd& w = Open();
    // Select cells 4 .. 7 (one pixel in, so no snapping to a grid line shifts it).
    Press(w, InPicture(m, 41, 50));
    Move(w, InPicture(m, 81, 50));
    Release(w, InPicture(m, 81, 50));
    // The press at 41 falls in cell 4 and the drag of 40 pixels covers four cells, so cell 8 under
    // the end point is not included.
    EXPECT_EQ(std::make_pair(p.mXStart, p.mXLength), std::make_pair(4, 4));
    EXPECT_EQ(std::make_pair(p.mYStart, p.mYLength), std::make_pair(0, 1));

    // Shift-drag two cells right rotates them cyclically.
    Key(w, kVkShift, true);
    // The press lies inside the selection, in cell 5, so the drag acts on the selected cells and
    // does not start a new selection.
    Press(w, InPicture(m, 50, 50));
    Move(w, InPicture(m, 70, 50));
    Release(w, InPicture(m, 70, 50));
    Key(w, kVkShift, false);
    EXPECT_EQ(p.mEditMode, TWaveformViewParams::kSelectMode);
    // Cells 4 .. 7 held 4, 5, 6 and 7 sixteenths. Two to the right, the first two land in cells 6
    // and 7, and the last two wrap round to cells 4 and 5.
    const float rotated[] = {6, 7, 4, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(Cell(4 + i), rotated[i] / 16.0f) << i;

    // Ctrl-drag up 20 pixels (0.2 of the range): less than a step changes nothing, 30 pixels add 0.25.
    Key(w, kVkControl, true);
    Press(w, InPicture(m, 50, 50));
    Move(w, InPicture(m, 50, 30));
    EXPECT_FLOAT_EQ(Cell(4), 6.0f / 16.0f);
    // Thirty pixels are 0.3 of the range, which holds one whole step of 0.25. Cell 4 goes from
    // 0.375 to 0.625, and cell 3 outside the selection stays as it was.
    Move(w, InPicture(m, 50, 20));
    Release(w, InPicture(m, 50, 20));
    Key(w, kVkControl, false);
    EXPECT_FLOAT_EQ(Cell(4), 6.0f / 16.0f + 0.25f);
    EXPECT_FLOAT_EQ(Cell(3), 3.0f / 16.0f);

    // A selection one cell wide does not rotate.
    p.SetXRange(9, 1);
    Key(w, kVkShift, true);
    Press(w, InPicture(m, 95, 50));
    Move(w, InPicture(m, 125, 50));
    Release(w, InPicture(m, 125, 50));
    Key(w, kVkShift, false);
    EXPECT_FLOAT_EQ(Cell(9), 9.0f / 16.0f);
    EXPECT_FLOAT_EQ(Cell(10), 10.0f / 16.0f);
}

TEST_F(WaveformTest, RowsWrapWithPageKeysAndASingleRowHasNoRowInItsReadout)
{
    TSModul* single = TableDisplay(16, 1);
    Lock(true);
    Open();
    TArrayView& one = dynamic_cast<TArrayView&>(ViewOf(single));
    TArrayViewParams& p1 = dynamic_cast<TArrayViewParams&>(*single->mpViewParams);
    // The key counts as handled although the only row wraps onto itself and the position stays 0.
    EXPECT_EQ(one.HandleKey(kKeyPageDown), 1);
    EXPECT_EQ(int(p1.mRowAxis.mPosition), 0);
    one.ShowCellInfo(3.0f, 0, 0.5f);
    EXPECT_EQ(p1.GetText(), MakeStr("Pos = [3], Value = 0.5"));
    // The pointer is about to be used for a second table, and the destructor marks only the one it
    // finds there, so the first is marked now.
    table->MarkSaved();
    table = nullptr;

    TSModul* m = Display(types::kEventTable, {16, 200}, 160, 41);
    table = new TRealArray;
    table->Resize(8, 3);
    table->AttachTo(m);
    table->AddUser(m);
    Pump();
    TArrayView& v = dynamic_cast<TArrayView&>(ViewOf(m));
    TArrayViewParams& p = dynamic_cast<TArrayViewParams&>(*m->mpViewParams);
    // From row 0 of three, Page Up wraps to the last row 2, Page Down wraps back to 0, and another
    // Page Down steps on to 1.
    const std::pair<int, int> steps[] = {{kKeyPageUp, 2}, {kKeyPageDown, 0}, {kKeyPageDown, 1}};
    for (auto [key, row] : steps) {
        EXPECT_EQ(v.HandleKey(key), 1);
        EXPECT_EQ(int(p.mRowAxis.mPosition), row);
    }
    v.ShowCellInfo(3.0f, 1, 0.5f);
    EXPECT_EQ(p.GetText(), MakeStr("Pos = [3, 1], Value = 0.5"));
    // The result 0 says that the view did not take the key.
    EXPECT_EQ(v.HandleKey(kKeyEnd), 0);
}

TEST_F(WaveformTest, ALineGraphJoinsAColumnAboveTheWindowAfterOneBelowItOverTheWholeHeight)
{
    TSModul* m = TableDisplay(4, 1);
    // The second value lies below the window and the third above it, while both fit the table's
    // own range of -4 .. 4. Only the narrower view cuts them off.
    const float values[] = {0.5f, -3.0f, 4.0f, 0.5f};
    table->SetRange(-4.0f, 4.0f);
    for (int x = 0; x < 4; ++x)
        table->FillRegion(values[x], x, 1, 0, 1);
    TArrayViewParams& p = dynamic_cast<TArrayViewParams&>(*m->mpViewParams);
    p.SetGraphKind(TWaveformViewParams::kLineGraph);
    // The value window shows -1 .. 1.
    p.mYAxis.mAutomatic = 0;
    p.mYAxis.mPosition = 0.0f;
    p.mYAxis.mWidth = 2.0f;
    TPanelWnd& w = Open();
    TWaveformView& v = WaveOf(m);
    const int H = v.LastRow();
    // Forty columns a cell: 0 .. 39 in the window, 40 .. 79 below it, 80 .. 119 above it.
    EXPECT_EQ(v.Column(39).state, 0);
    EXPECT_EQ(v.Column(40).state, 0) << "the first column below after a drawn one reaches down to the bottom";
    EXPECT_EQ(v.Column(40).low, 0);
    EXPECT_EQ(v.Column(41).state, -1) << "the next one below stays undrawn";
    // Rows count from the bottom, so low 0 and high H cover the full height and join the two parts
    // that lie outside the window on opposite sides.
    EXPECT_EQ(std::make_pair(v.Column(80).low, v.Column(80).high), std::make_pair(0, H))
        << "the first column above the window after one below spans the whole height";
    EXPECT_EQ(v.Column(85).state, 1);
    Shoot(w, "table-line-graph");
}

TEST_F(WaveformTest, TwoDimensionsShowEveryRowAndCtrlPicksTheDrawValue)
{
    TSModul* m = TableDisplay(16, 8);
    // The right half, cells 8 .. 15, gets a value that depends on the row alone, while the left
    // half keeps the ramp along X. Row 6 on the right holds 0.75.
    for (int y = 0; y < 8; ++y)
        table->FillRegion(float(y) / 8.0f, 8, 8, y, 1);
    TArrayViewParams& p = dynamic_cast<TArrayViewParams&>(*m->mpViewParams);
    p.SetGraphKind(TWaveformViewParams::kTwoDimensional);
    Lock(true);
    TPanelWnd& w = Open();
    Shoot(w, "table-2d");
    const PICTURE& picture = PictureOf(m);
    // Cells of different values show in different colours, rows from the bottom.
    EXPECT_NE(picture.At(120, 95), picture.At(120, 5));

    // The cell (12, 6): Ctrl takes its value, and no cell changes.
    Key(w, kVkControl, true);
    // The eight rows share 100 pixels, 12.5 each. The point y = 20 is 79 pixels above the bottom
    // and so falls in row 6.
    Press(w, InPicture(m, 125, 20));
    Release(w, InPicture(m, 125, 20));
    Key(w, kVkControl, false);
    EXPECT_FLOAT_EQ(p.mDrawValue2D, 6.0f / 8.0f);
    EXPECT_FLOAT_EQ(Cell(12, 6), 6.0f / 8.0f);
    // A stroke from cell (1, 1) to (5, 1) writes that value into all five.
    Press(w, InPicture(m, 15, 85));
    Move(w, InPicture(m, 55, 85));
    Release(w, InPicture(m, 55, 85));
    for (int x = 1; x <= 5; ++x)
        EXPECT_FLOAT_EQ(Cell(x, 1), 0.75f) << x;
    // The stroke ended in cell 5, so the next cell in the row still has its ramp value.
    EXPECT_FLOAT_EQ(Cell(6, 1), 6.0f / 16.0f);
}
