/*
 * Checks the arithmetic and tables behind a module's box and the Insert menu, without opening a
 * structure window. The box tests follow one chain: BoxLayout gives size and label strip from a
 * type and its port counts, FitPortViews widens that result for wide port views, and NameRoom,
 * InputTop, OutputTop and BoxIcon place what is drawn in it. The menu tests fill real menus and
 * read their texts back, then hold the rows of InsertRows against a written-out table and the
 * catalogue. No state passes from one test to the next.
 */
#include "model/catalogue/catalogue.h"
#include "structure/boxlayout.h"
#include "structure/insertmenu.h"

#include "frame/menu.h"

#include <gtest/gtest.h>

#include <QtWidgets/QMenu>

#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace qv;

namespace qv {
// GoogleTest finds this overload through the argument's namespace, which is why it stands in qv
// and not in the anonymous namespace below. With it, a failed comparison of two types prints
// category and number, such as "(1, 2)", instead of raw bytes.
void PrintTo(TModuleType type, std::ostream* out) { *out << "(" << type.category << ", " << type.number << ")"; }
} // namespace qv

// The two numbers after the type are the input and output counts, and the larger one sets the
// height. The expected heights of the mixer and the amp both come to 24 pixels plus 16 for each
// port on the longer side: 24 + 5 * 16 = 104 and 24 + 2 * 16 = 56.
TEST(BoxLayout, BoxesGrowWithTheirLongerSideOfPorts)
{
    const TBoxLayout mixer = BoxLayout(types::kMixer5, 5, 1);
    EXPECT_EQ(mixer.width, 88);
    EXPECT_EQ(mixer.height, 104);
    EXPECT_TRUE(mixer.band);
    // Rectangles read left, top, right, bottom. The strip lies one pixel inside the box and is 12
    // high: 104 - 13 = 91 to 104 - 1 = 103, and 1 to 88 - 1 = 87 across.
    EXPECT_TRUE(mixer.label.Equal({1, 91, 87, 103}));
    EXPECT_EQ(BoxLayout(types::kAmp, 2, 2).height, 56);

    // Adders have a size rule of their own: with two inputs the box is 32 wide and 48 high, where
    // the amp with two ports a side comes to 56.
    const TBoxLayout adder = BoxLayout(types::kAdd2, 2, 1);
    EXPECT_EQ(adder.width, 32);
    EXPECT_EQ(adder.height, 48);
    // A fader is a flat strip, 16 high, and the missing inputs do not matter to it.
    const TBoxLayout fader = BoxLayout(types::kFader, 0, 1);
    EXPECT_EQ(fader.width, 72);
    EXPECT_EQ(fader.height, 16);
    EXPECT_FALSE(fader.stateIcon);
    EXPECT_FALSE(BoxLayout(types::kAudioSwitch1, 2, 1).stateIcon) << "switches show no state icon";
}

// NameRoom is the part of the label strip left for the name once the state icon has taken its
// place at the right end. A box without an icon in its strip gets the whole strip back.
TEST(BoxLayout, TheNameStopsShortOfTheStateIcon)
{
    // Eighteen inputs make a tall box. The top and bottom below are taken from its height, so the
    // check is about the right edge: the name ends at 59, well before the 87 that the mixer's full
    // strip reaches above.
    const TBoxLayout out = BoxLayout(types::kAudioOut, 18, 0);
    EXPECT_TRUE(NameRoom(out).Equal({1, out.height - 13, 59, out.height - 1}));
    // The adder's box is only 32 wide, so a strip left whole would run to about 31. A right edge
    // below 20 shows that the icon is cut out of narrow boxes too.
    EXPECT_LT(NameRoom(BoxLayout(types::kAdd2, 2, 1)).right, 20) << "the adder's band";
    // Icons off the label leave it whole.
    for (const TBoxLayout& strip :
         {BoxLayout(types::kLamp, 1, 1), BoxLayout(types::kOldGate, 0, 1), BoxLayout(types::kFader, 0, 1)})
        EXPECT_TRUE(NameRoom(strip).Equal(strip.label));
}

// Both functions take the type, the port's index, then the input and output counts, and return the
// top of the port within the box. They need both counts because the shorter side is centred
// against the longer one.
TEST(BoxLayout, PortsOfTheShorterSideAreCentredSixteenPixelsApart)
{
    // The longer side starts at 4 and steps by 16, giving 4, 20 and 36 for three inputs.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(InputTop(types::kAmp, i, 3, 1), 4 + 16 * i);
    // The single output faces the middle one of three inputs: 4 + 16 * (3 - 1) / 2 = 20.
    EXPECT_EQ(OutputTop(types::kAmp, 0, 3, 1), 20);
    // With one port on each side the port does not sit at 4 but half a step lower, 4 + 8 = 12, as
    // if centred between two places.
    EXPECT_EQ(InputTop(types::kAmp, 0, 1, 1), 12);
    // The adders stack their inputs from the top, the output beside the middle.
    EXPECT_EQ(InputTop(types::kAdd3, 2, 3, 1), 32);
    // The inputs of this adder lie at 0, 16 and 32, without the 4 pixels of the ordinary box, so
    // the output at 16 is level with the second.
    EXPECT_EQ(OutputTop(types::kAdd3, 0, 3, 1), 16);
    // A count of zero is accepted for the side asked about: index 0 still gives 0 and is not
    // centred to a negative place.
    EXPECT_EQ(InputTop(types::kInTerminalPolyAudio, 0, 0, 1), 0);
}

// The expected numbers work out with a 32 pixel picture between two margins. Each margin is the
// widest port view on that side plus 2, but at least the 28 of the standard box: 28 + 32 + 28 =
// 88. Only macros and instruments follow this; the amp keeps 88 even with views of 40.
TEST(BoxLayout, MacrosAndInstrumentsGrowForTheirWidestPortViewsAndTheOthersDoNot)
{
    struct TCase {
        TModuleType type;
        int inputs;  // the widest input view
        int outputs; // the widest output view
        int width;
        // How far the picture moves right to make way for the inputs. A wider output side alone
        // moves nothing, since the box then grows to the right of the picture.
        int pictureShift;
    };
    // Two rows traced: outputs of 34 need 36 on the right, so 28 + 32 + 36 = 96 with the picture
    // in place. Inputs of 30 need 32 on the left, which is 4 more than 28 and becomes the shift,
    // so 32 + 32 + 36 = 100. Views of 26 just fit, as 26 + 2 = 28.
    const TCase cases[] = {
        {types::kMacro, 26, 26, 88, 0},       {types::kMacro, 0, 10, 88, 0}, {types::kMacro, 26, 34, 96, 0},
        {types::kInstrument, 30, 34, 100, 4}, {types::kAmp, 40, 40, 88, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type.category << " " << c.inputs << " " << c.outputs);
        const TBoxLayout standard = BoxLayout(c.type, 2, 2);
        // The fitting works on a finished standard layout and returns a new one, so the two can be
        // compared. It gets the category alone, which means the choice between growing and not
        // growing cannot depend on the type's number.
        const TBoxLayout b = FitPortViews(standard, c.type.category, c.inputs, c.outputs);
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.pictureShift, c.pictureShift);
        // Port names widen a box but leave its height to the port counts.
        EXPECT_EQ(b.height, standard.height);
        EXPECT_EQ(b.label.right, c.width - 1) << "the label strip spans the box";
    }
    // The argument is the width of the name's text. A short name falls back on the fixed minimum,
    // a longer one gets 7 pixels on top of its text, so 30 becomes 37. The port properties test
    // subtracts the same 7 to find the room for a name.
    EXPECT_EQ(NamedPortWidth(12), kPortWidthNamed);
    EXPECT_EQ(NamedPortWidth(30), 37);
}

// BoxIcon takes the type, the box's height, a display type and the module's own picture id, and
// returns an optional picture with its place. For the fader the display type picks the picture,
// although its own id is 0 in both calls.
TEST(BoxLayout, TheFadersPictureFollowsItsDisplayType)
{
    EXPECT_EQ(BoxIcon(types::kFader, 16, 10, 0)->id, 12002);
    EXPECT_EQ(BoxIcon(types::kFader, 16, 21, 0)->id, 8089);
    // For the amp an id of 0 means that there is no picture at all, and the result is empty.
    EXPECT_FALSE(BoxIcon(types::kAmp, 56, 0, 0));
    const auto picture = BoxIcon(types::kAmp, 56, 0, 8050);
    // The 32 pixel picture is centred in the 88 pixel box: (88 - 32) / 2 = 28.
    EXPECT_EQ(picture->at.x, 28);
    EXPECT_EQ(picture->at.y, 5);
}

namespace {

// The texts of one menu level in order. A sub-menu appears under its title and is not entered.
// Every action adds an entry, a separator an empty one, so an index into the result is the
// action's position in the menu.
std::vector<std::string> Texts(QMenu& menu)
{
    std::vector<std::string> texts;
    for (QAction* action : menu.actions())
        texts.push_back((action->menu() ? action->menu()->title() : action->text()).toStdString());
    return texts;
}

// Looks only among the direct entries, so a deeper menu is reached by nesting calls. The reference
// belongs to the menu passed in and lives no longer than it does. When no title matches, the
// failure is recorded and the menu itself comes back, which lets a nested call carry on with a
// valid object.
QMenu& SubMenu(QMenu& menu, const char* title)
{
    for (QAction* action : menu.actions())
        if (action->menu() && action->menu()->title() == QString::fromUtf8(title))
            return *action->menu();
    ADD_FAILURE() << "no sub-menu " << title;
    return menu;
}

} // namespace

// The second argument of FillInsertMenu tells the frame's main menu (true) from the menu of a
// structure window (false). They differ in two places checked here: the last top-level entries and
// the order inside "MIDI Out".
TEST(InsertMenu, TheMainMenuEndsWithTheFileEntriesAndTheWindowsListsAftertouchFirst)
{
    DMenu main(kMenuEmpty);
    FillInsertMenu(main, true);
    auto& mainMenu = *qobject_cast<QMenu*>(main.Widget());
    const std::vector<std::string> top = Texts(mainMenu);
    // Stops the test on a short menu. The index size() - 2 is unsigned and would wrap around to a
    // huge number for a menu of one entry or none.
    ASSERT_GE(top.size(), 4u);
    EXPECT_EQ(top.front(), "Panel");
    EXPECT_EQ(top[top.size() - 2], "Macro...");
    EXPECT_EQ(top.back(), "Instrument...");
    const std::vector<std::string> mainOut = Texts(SubMenu(SubMenu(mainMenu, "MIDI"), "MIDI Out"));
    // In the main menu "Controller" comes third, the same order as the rows 1800, 1801, 1802 in
    // the table further down.
    EXPECT_EQ(mainOut[2], "Controller");

    DMenu window(kMenuEmpty);
    FillInsertMenu(window, false);
    auto& windowMenu = *qobject_cast<QMenu*>(window.Widget());
    // The window's menu ends here, without the two entries that read a macro or an instrument from
    // a file.
    EXPECT_EQ(Texts(windowMenu).back(), "Terminal");
    const std::vector<std::string> windowOut = Texts(SubMenu(SubMenu(windowMenu, "MIDI"), "MIDI Out"));
    // The window's menu puts the aftertouch before the controller, the reverse of rows 1802 and
    // 1803. The order of the rows alone therefore does not give both menus.
    EXPECT_EQ(windowOut[2], "Ch. Aftertouch");
    EXPECT_EQ(windowOut[3], "Controller");
}

// Command ids must be unique because FindInsertRow goes from an id to a single row. Types may
// repeat, as Fader and Knob do.
TEST(InsertMenu, EveryRowNamesAModuleTypeOnceExceptTheSnapShotEntry)
{
    std::set<int> ids;
    // The set's insert reports false in second when the id is already there, so a duplicate fails
    // with the id printed.
    for (const TInsertRow& row : InsertRows())
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    // Knob is no type of its own: its command inserts a fader.
    EXPECT_EQ(FindInsertRow(kInsertKnob)->type, types::kFader);
    EXPECT_EQ(FindInsertRow(2080)->type, types::kSine);
    EXPECT_EQ(FindInsertRow(2863)->type.category, kCategoryOutTerminal);
    // The lookup is stricter than the list. The snap shot has a row, but asking for its command
    // gives an empty result, as for an unknown id.
    EXPECT_FALSE(FindInsertRow(kInsertSnapShot));
    // One below 1600, the smallest id in the table.
    EXPECT_FALSE(FindInsertRow(1599));
}

// The menu is a fixed list: each command inserts one type of the catalogue,
// and no type the menu offers is missing or moved. The rows below are the
// menu as users know it, in menu order; "Snap Shot" stands with the
// catalogue's type of that name, though no window inserts it.
TEST(InsertMenu, OffersEveryListedTypeInOrderAndEachHasItsOwnCatalogueRecord)
{
    // One expected row, written out here and not taken from the menu's own data, so that a change
    // there has to be made twice to pass.
    struct TRow {
        int id;
        const char* text;
        TModuleType type;
    };
    // Rows are compared by position, so a new module goes in at its place in the menu and not by
    // its id. Ids do not rise steadily: 2840 and 3110 stand between 1664 and 1660. Texts repeat as
    // well, for instance "Controller" for 1720 and 1802, which is why each row also carries its
    // type.
    const TRow expected[] = {
        {1600, "Fader", types::kFader}, {1601, "Knob", types::kFader}, {1602, "Button", types::kButton},
        {1603, "XY", types::kXY}, {1620, "Audio Switch 1", types::kAudioSwitch1},
        {1621, "Audio Switch 2", types::kAudioSwitch2}, {1622, "Audio Switch 2x2", types::kAudioSwitch2x2},
        {1623, "Audio Switch 3", types::kAudioSwitch3}, {1624, "Audio Switch 4", types::kAudioSwitch4},
        {1625, "Audio Switch 5", types::kAudioSwitch5}, {1626, "Audio Switch 6", types::kAudioSwitch6},
        {1627, "Audio Switch 8", types::kAudioSwitch8}, {1640, "Event Switch 1", types::kEventSwitch1},
        {1641, "Event Switch 2", types::kEventSwitch2}, {1642, "Event Switch 3", types::kEventSwitch3},
        {1643, "Event Switch 4", types::kEventSwitch4}, {1644, "Event Switch 5", types::kEventSwitch5},
        {1645, "Event Switch 6", types::kEventSwitch6}, {1646, "Event Switch 8", types::kEventSwitch8},
        {1661, "Lamp", types::kLamp}, {1662, "Level Lamp", types::kLevelLamp}, {1663, "Meter", types::kMeter},
        {1664, "Level Meter", types::kLevelMeter}, {2840, "Scope", types::kScope}, {3110, "Bitmap", types::kBitmap},
        {1660, "Comment", types::kComment}, {1680, "Note Pitch", types::kNotePitch},
        {1681, "Pitchbend", types::kPitchBend}, {1700, "Gate", types::kGate},
        {1701, "Single Trig. Gate", types::kSTGate}, {1702, "Sel. Note Gate", types::kSelGate},
        {1710, "On Velocity", types::kOnVelocity}, {1711, "Off Velocity", types::kOffVelocity},
        {1720, "Controller", types::kController}, {1730, "Ch. Aftertouch", types::kChannelAftertouch},
        {1731, "Poly Aftertouch", types::kPolyAftertouch}, {1732, "Sel. Poly AT", types::kSelPolyAftertouch},
        {1740, "Program Change", types::kProgramChange}, {1800, "Note Pitch/Gate", types::kNoteOut},
        {1801, "Pitchbend", types::kPitchBendOut}, {1802, "Controller", types::kControllerOut},
        {1803, "Ch. Aftertouch", types::kChannelAftertouchOut}, {1804, "Sel. Poly AT", types::kPolyAftertouchOut},
        {1805, "Program Change", types::kProgramOut}, {1820, "Constant", types::kConstant},
        {1840, "Audio Invert", types::kInvert}, {1841, "Audio Add 2", types::kAdd2},
        {1842, "Audio Add 3", types::kAdd3}, {1843, "Audio Add 4", types::kAdd4}, {1844, "Audio Add 6", types::kAdd6},
        {1845, "Audio Add 8", types::kAdd8}, {1846, "Audio Add 16", types::kAdd16},
        {1860, "Event Invert", types::kEventInvert}, {1861, "Event Add 2", types::kEventAdd2},
        {1862, "Event Add 3", types::kEventAdd3}, {1863, "Event Add 4", types::kEventAdd4},
        {1864, "Event Add 6", types::kEventAdd6}, {1880, "Audio Mult 2", types::kMult2},
        {1881, "Audio Mult 3", types::kMult3}, {1882, "Audio Mult 4", types::kMult4},
        {1883, "Audio Mult 6", types::kMult6}, {1900, "Event Mult 2", types::kEventMult2},
        {1901, "Event Mult 3", types::kEventMult3}, {1902, "Event Mult 4", types::kEventMult4},
        {1920, "Audio 1/x", types::kReciprocal}, {1921, "Audio x/y", types::kDivide},
        {1940, "Event 1/x", types::kEventReciprocal}, {1941, "Event x/y", types::kEventDivide},
        {1960, "Amp", types::kAmp}, {1961, "Mixer 2", types::kMixer2}, {1962, "Mixer 3", types::kMixer3},
        {1963, "Mixer 4", types::kMixer4}, {1964, "Mixer 5", types::kMixer5}, {1965, "Mixer 6", types::kMixer6},
        {1966, "Mixer 8", types::kMixer8}, {1987, "Crossfade", types::kCrossfade}, {3108, "Scanner", types::kScanner},
        {1988, "Stereo Pan", types::kStereoPan}, {1989, "Stereo Amp", types::kStereoAmp},
        {2000, "Sawtooth", types::kSawtooth}, {2001, "Saw FM", types::kSawFm}, {2002, "Saw Sync", types::kSawSync},
        {2003, "Saw Pulse", types::kSawPulse}, {2004, "Bi-Saw", types::kBiSaw}, {2020, "Triangle", types::kTriangle},
        {2021, "Tri FM", types::kTriFm}, {2022, "Tri Sync", types::kTriSync},
        {2040, "Tri/Par Symm", types::kTriParSymm}, {2060, "Parabol", types::kParabol}, {2061, "Par FM", types::kParFm},
        {2062, "Par Sync", types::kParSync}, {2063, "Par PWM", types::kParPwm}, {2080, "Sine", types::kSine},
        {2081, "Sine FM", types::kSineFm}, {2082, "Sine Sync", types::kSineSync},
        {2083, "Multi-Sine", types::kMultiSine}, {2100, "Pulse", types::kPulse}, {2101, "Pulse FM", types::kPulseFm},
        {2102, "Pulse Sync", types::kPulseSync}, {2103, "Pulse 1-ramp", types::kPulse1Ramp},
        {2104, "Pulse 2-ramp", types::kPulse2Ramp}, {2105, "Bi-Pulse", types::kBiPulse},
        {2120, "Impulse", types::kImpulse}, {2121, "Impulse FM", types::kImpulseFm},
        {2122, "Impulse Sync", types::kImpulseSync}, {2140, "4-Step", types::kStep4}, {2141, "4-Ramp", types::kRamp4},
        {2142, "5-Step", types::kStep5}, {2143, "5-Ramp", types::kRamp5}, {2144, "6-Step", types::kStep6},
        {2145, "6-Ramp", types::kRamp6}, {2146, "8-Step", types::kStep8}, {2147, "8-Ramp", types::kRamp8},
        {2160, "Noise", types::kNoise}, {2161, "Random", types::kRandom}, {2283, "Geiger", types::kGeiger},
        {2162, "Ramp", types::kRampOsc}, {3106, "Audio Table", types::kAudioTable}, {2180, "Sampler", types::kSampler},
        {2181, "Sampler FM", types::kSamplerFm}, {2182, "Sampler Loop", types::kSamplerLoop},
        {2200, "Sample Resynth", types::kResynth}, {2201, "Sample Pitchformer", types::kPitchFormer},
        {2220, "Beat Loop", types::kBeatLoop}, {2240, "Sample Lookup", types::kLookup},
        {2250, "Grain Cloud", types::kGrainCloud}, {2260, "Start/Stop", types::kStart},
        {2261, "Sync Clock", types::kSync}, {2262, "1/96 Clock", types::kClock96},
        {2269, "Song Position", types::kSongPos}, {2263, "Clock Oscillator", types::kClockOsc},
        {2264, "6-Step", types::kSequencer6}, {2265, "8-Step", types::kSequencer8},
        {2266, "12-Step", types::kSequencer12}, {2267, "16-Step", types::kSequencer16},
        {2268, "Select 16", types::kSelect16}, {2280, "LFO", types::kLfo}, {2281, "Slow Random", types::kSlowRandom},
        {2300, "H", types::kHEnv}, {2301, "HR", types::kHrEnv}, {2320, "D", types::kDEnv}, {2321, "DR", types::kDrEnv},
        {2322, "DSR", types::kDsrEnv}, {2323, "DBDR", types::kDbdrEnv}, {2324, "DBDSR", types::kDbdsrEnv},
        {2340, "AD", types::kAdEnv}, {2341, "AR", types::kArEnv}, {2342, "ADR", types::kAdrEnv},
        {2343, "ADSR", types::kAdsrEnv}, {2344, "ADBDR", types::kAdbdrEnv}, {2345, "ADBDSR", types::kAdbdsrEnv},
        {2360, "4-Ramp", types::kRampEnv4}, {2361, "5-Ramp", types::kRampEnv5}, {2362, "6-Ramp", types::kRampEnv6},
        {2380, "HP/LP 1-Pole", types::k1Pole}, {2381, "HP/LP 1-Pole FM", types::k1PoleF},
        {2382, "Multi 2-Pole", types::k2Pole}, {2383, "Multi 2-Pole FM", types::k2PoleF},
        {2384, "Multi/Notch 2-Pole", types::kNotch}, {2385, "Multi/Notch 2-Pole FM", types::kNotchF},
        {2386, "Multi/LP 4-Pole", types::k4Pole}, {2387, "Multi/LP 4-Pole FM", types::k4PoleF},
        {2388, "Multi/HP 4-Pole", types::k4PoleHp}, {2389, "Multi/HP 4-Pole FM", types::k4PoleHpF},
        {2392, "Mirelo", types::kMirelo}, {2390, "Ladder", types::kLadder}, {2391, "Ladder FM", types::kLadderF},
        {2400, "Peak EQ", types::kPeak}, {2401, "Peak EQ FM", types::kPeakF}, {2402, "High Shelf EQ", types::kHiShelf},
        {2403, "High Shelf EQ FM", types::kHiShelfF}, {2404, "Low Shelf EQ", types::kLoShelf},
        {2405, "Low Shelf EQ FM", types::kLoShelfF}, {2420, "Differentiator", types::kDifferentiator},
        {2421, "Integrator", types::kIntegrator}, {2440, "Static Delay", types::kStaticDelay},
        {2441, "Modulation Delay", types::kModDelay}, {2442, "Diffuser Delay", types::kDiffuserDelay},
        {3109, "Multi-Tap Delay", types::kMultiTapDelay}, {2460, "Grain Delay", types::kGrainDelay},
        {2500, "Shaper 1 BP", types::kShaper1}, {2501, "Shaper 2 BP", types::kShaper2},
        {2502, "Shaper 3 BP", types::kShaper3}, {2503, "Shaper Parabolic", types::kParabolShp},
        {2504, "Shaper Cubic", types::kCubicShp}, {2520, "Ctrl. Shaper 1 BP", types::kCtrlShp1},
        {2521, "Ctrl. Shaper 2 BP", types::kCtrlShp2}, {2522, "Ctrl. Shaper 3 BP", types::kCtrlShp3},
        {2540, "Event Expon. (A)", types::kExpLevelEvent}, {2541, "Event Expon. (F)", types::kExpPitchEvent},
        {2560, "Event Log (A)", types::kLogLevel}, {2561, "Event Log (F)", types::kLogPitch},
        {2542, "Audio Expon. (A)", types::kExpLevel}, {2543, "Audio Expon. (F)", types::kExpPitch},
        {2580, "Saturator", types::kSaturator}, {2581, "Clipper", types::kClipper},
        {2582, "Mod. Clipper", types::kModClipper}, {2583, "Rectifier", types::kRectifier},
        {2584, "Mirror 1 Level", types::kMirror1}, {2585, "Mirror 2 Levels", types::kMirror2},
        {2586, "Chopper", types::kChopper}, {2600, "Slew Limiter", types::kSlewLimiter},
        {2601, "Peak Detector", types::kPeakDetect}, {2602, "Sample + Hold", types::kSampleHold},
        {2603, "Quantizer", types::kQuantizer}, {2620, "Frequency Divider", types::kDivider},
        {2640, "Relay 1", types::kRelay1}, {2641, "Relay 2", types::kRelay2}, {3118, "To Voice", types::kToVoice},
        {3117, "From Voice", types::kFromVoice}, {2720, "Accumulator", types::kAccumulator},
        {2721, "Counter", types::kCounter}, {2723, "Frequency Divider", types::kEventDivider},
        {2755, "Modulo", types::kModulo}, {2700, "Quantizer", types::kEventQuantizer},
        {2701, "Randomizer", types::kRandomize}, {2753, "Sin/Cos", types::kSinCos},
        {2754, "Square Root", types::kSquareRoot}, {2660, "Logic AND", types::kAnd}, {2661, "Logic OR", types::kOr},
        {2662, "Logic EXOR", types::kExor}, {2663, "Logic NOT", types::kNot}, {2756, "Compare", types::kCompare},
        {2750, "Order", types::kOrder}, {2680, "Separator", types::kSeparator}, {2730, "Value", types::kValue},
        {2751, "To Voice", types::kToVoiceEvent}, {2752, "From Voice", types::kFromVoiceEvent},
        {2740, "Router 1", types::kRouter1}, {2741, "Router 2", types::kRouter2}, {2742, "Router 16", types::kRouter16},
        {2722, "Timer", types::kTimer}, {2731, "Hold", types::kHold}, {2732, "Delay", types::kEventDelay},
        {3105, "Event Table", types::kEventTable}, {2760, "Tapedeck 1-Ch", types::kTapedeck1},
        {2761, "Tapedeck 2-Ch", types::kTapedeck2}, {1780, "Audio Voice Combiner", types::kAudioCombiner},
        {2781, "Event V.C. All", types::kEventCombiner}, {2782, "Event V.C. Max", types::kSelectMax},
        {2783, "Event V.C. Min", types::kSelectMin}, {2800, "Event Merge", types::kMerge},
        {2801, "A to E", types::kAToE}, {2802, "A to E (Trig)", types::kAToETrig},
        {2803, "A to E (Perm)", types::kAToEPerm}, {2804, "A to Gate", types::kAToGate},
        {2820, "Audio Smoother", types::kRampSmoother}, {2821, "Event Smoother", types::kSmoother},
        {1830, "Tempo Info", types::kTempoInfo}, {3111, "Voice Info", types::kVoiceInfo},
        {3122, "Tuning Info", types::kTuningInfo}, {3115, "System Info", types::kSystemInfo},
        {3120, "Note Range", types::kNoteRange}, {3121, "Midi Channel", types::kMidiChannel},
        {3116, "Snap Shot", types::kSnapShot}, {2791, "Set Random", types::kSetRandom},
        {2790, "Unison Spread", types::kSpread}, {2860, "Audio In Port", types::kInTerminalPolyAudio},
        {2861, "Event In Port", types::kInTerminalPolyEvent}, {2862, "Audio Out Port", types::kOutTerminalPolyAudio},
        {2863, "Event Out Port", types::kOutTerminalPolyEvent},
    };
    const std::span<const TInsertRow> rows = InsertRows();
    // Has to stop the test when the counts differ, since the loop below indexes expected by the
    // position in rows.
    ASSERT_EQ(rows.size(), std::size(expected));
    // The macro's record serves as the mark of a failed lookup. That works because no row of the
    // table inserts a macro.
    const TModuleDescriptor* macro = GetModuleDescriptor(types::kMacro.category, types::kMacro.number);
    for (size_t i = 0; i < rows.size(); ++i) {
        const TRow& want = expected[i];
        // Adds the id and text to every failure in this round; an inserted or lost row shows up as
        // a run of failures starting at its place.
        SCOPED_TRACE(testing::Message() << want.id << " " << want.text);
        EXPECT_EQ(rows[i].id, want.id);
        // Compares the characters. Comparing the two pointers would depend on whether equal
        // literals share storage.
        EXPECT_STREQ(rows[i].text, want.text);
        EXPECT_EQ(rows[i].type, want.type);
        const TModuleDescriptor* record = GetModuleDescriptor(rows[i].type.category, rows[i].type.number);
        // The null check comes first because a null record also differs from the macro's and would
        // pass the next comparison.
        ASSERT_NE(record, nullptr);
        EXPECT_NE(record, macro) << "an unknown type falls on the macro record";
    }
}
