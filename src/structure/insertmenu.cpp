/*
 * Holds the Insert menu as one constant table and serves it in two ways: FillInsertMenu builds the
 * nested menus from it, and InsertRows and FindInsertRow give the flat list of modules behind the
 * commands. The table is a tree written out in order, in which a popup entry opens a submenu and
 * an end entry closes it. The flat list is filtered from the same table on first use, so a new row
 * shows up in both the menu and the lookup without further work.
 */
#include "structure/insertmenu.h"

#include "frame/menu.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qv {

namespace {

// Popup and End work as brackets: all entries between them belong to that submenu, and pairs may
// nest, as "MIDI Out" does within "MIDI" and "Multistep" within "Oscillator". They must balance.
// With an End left out, the submenus that follow land inside the one still open; with one too
// many, FillInsertMenu takes the top menu itself off its stack and has nothing left to add to.
enum class TKind { Row, Separator, Popup, End };

// One step of the table. How much of the row counts depends on the kind: a Row uses its id and
// text for the menu and goes whole into the flat list, a Popup uses only the text, and for a
// Separator or an End the row stays empty and is not looked at.
struct TInsertEntry {
    TKind kind;
    TInsertRow row;
};

// The one-letter helpers keep the table readable as a menu and are constexpr so that it can be a
// compile-time constant. The id is the menu command and has to be unique, because FindInsertRow
// stops at the first match. The type may repeat: "Fader" and "Knob" are two commands that both
// carry types::kFader.
constexpr TInsertEntry R(int id, const char* text, TModuleType type) { return {TKind::Row, {id, text, type}}; }
constexpr TInsertEntry S() { return {TKind::Separator, {}}; }
// A submenu is opened, not chosen, so it has no command; its id of 0 goes neither into the menu
// nor into the flat list.
constexpr TInsertEntry P(const char* text) { return {TKind::Popup, {0, text, {}}}; }
// Closes the innermost open submenu. Two in a row close two levels, as at the end of "MIDI", where
// the first one ends "MIDI Out".
constexpr TInsertEntry E() { return {TKind::End, {}}; }

// These two rows have names because FillInsertMenu swaps them in menus other than the main one. It
// finds the controller row by this id and takes the entry right after it as the aftertouch row, so
// in the table the two must stay next to each other, in this order and with no separator between
// them.
constexpr int kMidiOutController = 1802;
constexpr int kMidiOutAftertouch = 1803;

// clang-format off
constexpr TInsertEntry kTree[] = {
    P("Panel"),
    R(1600, "Fader", types::kFader), R(kInsertKnob, "Knob", types::kFader), R(1602, "Button", types::kButton), S(),
    R(1603, "XY", types::kXY), S(),
    R(1620, "Audio Switch 1", types::kAudioSwitch1), R(1621, "Audio Switch 2", types::kAudioSwitch2),
    R(1622, "Audio Switch 2x2", types::kAudioSwitch2x2),
    R(1623, "Audio Switch 3", types::kAudioSwitch3), R(1624, "Audio Switch 4", types::kAudioSwitch4),
    R(1625, "Audio Switch 5", types::kAudioSwitch5),
    R(1626, "Audio Switch 6", types::kAudioSwitch6), R(1627, "Audio Switch 8", types::kAudioSwitch8), S(),
    R(1640, "Event Switch 1", types::kEventSwitch1), R(1641, "Event Switch 2", types::kEventSwitch2),
    R(1642, "Event Switch 3", types::kEventSwitch3),
    R(1643, "Event Switch 4", types::kEventSwitch4), R(1644, "Event Switch 5", types::kEventSwitch5),
    R(1645, "Event Switch 6", types::kEventSwitch6),
    R(1646, "Event Switch 8", types::kEventSwitch8), S(),
    R(1661, "Lamp", types::kLamp), R(1662, "Level Lamp", types::kLevelLamp), R(1663, "Meter", types::kMeter),
    R(1664, "Level Meter", types::kLevelMeter), S(),
    R(2840, "Scope", types::kScope), S(), R(3110, "Bitmap", types::kBitmap), S(), R(1660, "Comment", types::kComment),
    E(),
    P("MIDI"),
    R(1680, "Note Pitch", types::kNotePitch), R(1681, "Pitchbend", types::kPitchBend), S(),
    R(1700, "Gate", types::kGate), R(1701, "Single Trig. Gate", types::kSTGate),
    R(1702, "Sel. Note Gate", types::kSelGate), S(),
    R(1710, "On Velocity", types::kOnVelocity), R(1711, "Off Velocity", types::kOffVelocity), S(),
    R(1720, "Controller", types::kController), S(),
    R(1730, "Ch. Aftertouch", types::kChannelAftertouch), R(1731, "Poly Aftertouch", types::kPolyAftertouch),
    R(1732, "Sel. Poly AT", types::kSelPolyAftertouch), S(),
    R(1740, "Program Change", types::kProgramChange), S(),
    P("MIDI Out"),
    R(1800, "Note Pitch/Gate", types::kNoteOut), R(1801, "Pitchbend", types::kPitchBendOut),
    R(kMidiOutController, "Controller", types::kControllerOut),
    R(kMidiOutAftertouch, "Ch. Aftertouch", types::kChannelAftertouchOut),
    R(1804, "Sel. Poly AT", types::kPolyAftertouchOut),
    R(1805, "Program Change", types::kProgramOut),
    E(),
    E(),
    R(1820, "Constant", types::kConstant),
    S(),
    P("+, -, X, /"),
    R(1840, "Audio Invert", types::kInvert), R(1841, "Audio Add 2", types::kAdd2), R(1842, "Audio Add 3", types::kAdd3),
    R(1843, "Audio Add 4", types::kAdd4), R(1844, "Audio Add 6", types::kAdd6), R(1845, "Audio Add 8", types::kAdd8),
    R(1846, "Audio Add 16", types::kAdd16), S(),
    R(1860, "Event Invert", types::kEventInvert), R(1861, "Event Add 2", types::kEventAdd2),
    R(1862, "Event Add 3", types::kEventAdd3),
    R(1863, "Event Add 4", types::kEventAdd4), R(1864, "Event Add 6", types::kEventAdd6), S(),
    R(1880, "Audio Mult 2", types::kMult2), R(1881, "Audio Mult 3", types::kMult3),
    R(1882, "Audio Mult 4", types::kMult4),
    R(1883, "Audio Mult 6", types::kMult6), S(),
    R(1900, "Event Mult 2", types::kEventMult2), R(1901, "Event Mult 3", types::kEventMult3),
    R(1902, "Event Mult 4", types::kEventMult4), S(),
    R(1920, "Audio 1/x", types::kReciprocal), R(1921, "Audio x/y", types::kDivide), S(),
    R(1940, "Event 1/x", types::kEventReciprocal), R(1941, "Event x/y", types::kEventDivide),
    E(),
    P("Mixer"),
    R(1960, "Amp", types::kAmp), R(1961, "Mixer 2", types::kMixer2), R(1962, "Mixer 3", types::kMixer3),
    R(1963, "Mixer 4", types::kMixer4),
    R(1964, "Mixer 5", types::kMixer5), R(1965, "Mixer 6", types::kMixer6), R(1966, "Mixer 8", types::kMixer8), S(),
    R(1987, "Crossfade", types::kCrossfade), R(3108, "Scanner", types::kScanner), S(),
    R(1988, "Stereo Pan", types::kStereoPan), R(1989, "Stereo Amp", types::kStereoAmp),
    E(),
    P("Oscillator"),
    R(2000, "Sawtooth", types::kSawtooth), R(2001, "Saw FM", types::kSawFm), R(2002, "Saw Sync", types::kSawSync),
    R(2003, "Saw Pulse", types::kSawPulse),
    R(2004, "Bi-Saw", types::kBiSaw), S(),
    R(2020, "Triangle", types::kTriangle), R(2021, "Tri FM", types::kTriFm), R(2022, "Tri Sync", types::kTriSync), S(),
    R(2040, "Tri/Par Symm", types::kTriParSymm), S(),
    R(2060, "Parabol", types::kParabol), R(2061, "Par FM", types::kParFm), R(2062, "Par Sync", types::kParSync),
    R(2063, "Par PWM", types::kParPwm), S(),
    R(2080, "Sine", types::kSine), R(2081, "Sine FM", types::kSineFm), R(2082, "Sine Sync", types::kSineSync),
    R(2083, "Multi-Sine", types::kMultiSine),
    S(),
    R(2100, "Pulse", types::kPulse), R(2101, "Pulse FM", types::kPulseFm), R(2102, "Pulse Sync", types::kPulseSync),
    R(2103, "Pulse 1-ramp", types::kPulse1Ramp),
    R(2104, "Pulse 2-ramp", types::kPulse2Ramp), R(2105, "Bi-Pulse", types::kBiPulse), S(),
    R(2120, "Impulse", types::kImpulse), R(2121, "Impulse FM", types::kImpulseFm),
    R(2122, "Impulse Sync", types::kImpulseSync), S(),
    P("Multistep"),
    R(2140, "4-Step", types::kStep4), R(2141, "4-Ramp", types::kRamp4), R(2142, "5-Step", types::kStep5),
    R(2143, "5-Ramp", types::kRamp5),
    R(2144, "6-Step", types::kStep6), R(2145, "6-Ramp", types::kRamp6), R(2146, "8-Step", types::kStep8),
    R(2147, "8-Ramp", types::kRamp8),
    E(),
    R(2160, "Noise", types::kNoise), R(2161, "Random", types::kRandom), R(2283, "Geiger", types::kGeiger), S(),
    R(2162, "Ramp", types::kRampOsc), S(), R(3106, "Audio Table", types::kAudioTable),
    E(),
    P("Sampler"),
    R(2180, "Sampler", types::kSampler), R(2181, "Sampler FM", types::kSamplerFm),
    R(2182, "Sampler Loop", types::kSamplerLoop), S(),
    R(2200, "Sample Resynth", types::kResynth), R(2201, "Sample Pitchformer", types::kPitchFormer), S(),
    R(2220, "Beat Loop", types::kBeatLoop), S(), R(2240, "Sample Lookup", types::kLookup),
    R(2250, "Grain Cloud", types::kGrainCloud),
    E(),
    P("Sequencer"),
    R(2260, "Start/Stop", types::kStart), R(2261, "Sync Clock", types::kSync), R(2262, "1/96 Clock", types::kClock96),
    R(2269, "Song Position", types::kSongPos), S(), R(2263, "Clock Oscillator", types::kClockOsc), S(),
    R(2264, "6-Step", types::kSequencer6), R(2265, "8-Step", types::kSequencer8),
    R(2266, "12-Step", types::kSequencer12), R(2267, "16-Step", types::kSequencer16), S(),
    R(2268, "Select 16", types::kSelect16),
    E(),
    P("LFO, Envelope"),
    R(2280, "LFO", types::kLfo), R(2281, "Slow Random", types::kSlowRandom), S(), R(2300, "H", types::kHEnv),
    R(2301, "HR", types::kHrEnv), S(),
    R(2320, "D", types::kDEnv), R(2321, "DR", types::kDrEnv), R(2322, "DSR", types::kDsrEnv),
    R(2323, "DBDR", types::kDbdrEnv),
    R(2324, "DBDSR", types::kDbdsrEnv), S(),
    R(2340, "AD", types::kAdEnv), R(2341, "AR", types::kArEnv), R(2342, "ADR", types::kAdrEnv),
    R(2343, "ADSR", types::kAdsrEnv),
    R(2344, "ADBDR", types::kAdbdrEnv), R(2345, "ADBDSR", types::kAdbdsrEnv), S(),
    R(2360, "4-Ramp", types::kRampEnv4), R(2361, "5-Ramp", types::kRampEnv5), R(2362, "6-Ramp", types::kRampEnv6),
    E(),
    P("Filter"),
    R(2380, "HP/LP 1-Pole", types::k1Pole), R(2381, "HP/LP 1-Pole FM", types::k1PoleF), S(),
    R(2382, "Multi 2-Pole", types::k2Pole), R(2383, "Multi 2-Pole FM", types::k2PoleF),
    R(2384, "Multi/Notch 2-Pole", types::kNotch),
    R(2385, "Multi/Notch 2-Pole FM", types::kNotchF), S(),
    R(2386, "Multi/LP 4-Pole", types::k4Pole), R(2387, "Multi/LP 4-Pole FM", types::k4PoleF),
    R(2388, "Multi/HP 4-Pole", types::k4PoleHp),
    R(2389, "Multi/HP 4-Pole FM", types::k4PoleHpF), S(),
    R(2392, "Mirelo", types::kMirelo), R(2390, "Ladder", types::kLadder), R(2391, "Ladder FM", types::kLadderF), S(),
    R(2400, "Peak EQ", types::kPeak), R(2401, "Peak EQ FM", types::kPeakF), S(),
    R(2402, "High Shelf EQ", types::kHiShelf), R(2403, "High Shelf EQ FM", types::kHiShelfF),
    R(2404, "Low Shelf EQ", types::kLoShelf),
    R(2405, "Low Shelf EQ FM", types::kLoShelfF), S(),
    R(2420, "Differentiator", types::kDifferentiator), R(2421, "Integrator", types::kIntegrator),
    E(),
    P("Delay"),
    R(2440, "Static Delay", types::kStaticDelay), R(2441, "Modulation Delay", types::kModDelay),
    R(2442, "Diffuser Delay", types::kDiffuserDelay),
    R(3109, "Multi-Tap Delay", types::kMultiTapDelay), S(), R(2460, "Grain Delay", types::kGrainDelay),
    E(),
    P("Shaper"),
    R(2500, "Shaper 1 BP", types::kShaper1), R(2501, "Shaper 2 BP", types::kShaper2),
    R(2502, "Shaper 3 BP", types::kShaper3),
    R(2503, "Shaper Parabolic", types::kParabolShp), R(2504, "Shaper Cubic", types::kCubicShp), S(),
    R(2520, "Ctrl. Shaper 1 BP", types::kCtrlShp1), R(2521, "Ctrl. Shaper 2 BP", types::kCtrlShp2),
    R(2522, "Ctrl. Shaper 3 BP", types::kCtrlShp3), S(),
    R(2540, "Event Expon. (A)", types::kExpLevelEvent), R(2541, "Event Expon. (F)", types::kExpPitchEvent),
    R(2560, "Event Log (A)", types::kLogLevel),
    R(2561, "Event Log (F)", types::kLogPitch), S(),
    R(2542, "Audio Expon. (A)", types::kExpLevel), R(2543, "Audio Expon. (F)", types::kExpPitch),
    E(),
    P("Audio Modifier"),
    R(2580, "Saturator", types::kSaturator), R(2581, "Clipper", types::kClipper),
    R(2582, "Mod. Clipper", types::kModClipper),
    R(2583, "Rectifier", types::kRectifier), R(2584, "Mirror 1 Level", types::kMirror1),
    R(2585, "Mirror 2 Levels", types::kMirror2),
    R(2586, "Chopper", types::kChopper), S(),
    R(2600, "Slew Limiter", types::kSlewLimiter), R(2601, "Peak Detector", types::kPeakDetect),
    R(2602, "Sample + Hold", types::kSampleHold),
    R(2603, "Quantizer", types::kQuantizer), S(), R(2620, "Frequency Divider", types::kDivider), S(),
    R(2640, "Relay 1", types::kRelay1), R(2641, "Relay 2", types::kRelay2), S(), R(3118, "To Voice", types::kToVoice),
    R(3117, "From Voice", types::kFromVoice),
    E(),
    P("Event Processing"),
    R(2720, "Accumulator", types::kAccumulator), R(2721, "Counter", types::kCounter),
    R(2723, "Frequency Divider", types::kEventDivider),
    R(2755, "Modulo", types::kModulo), R(2700, "Quantizer", types::kEventQuantizer),
    R(2701, "Randomizer", types::kRandomize),
    R(2753, "Sin/Cos", types::kSinCos), R(2754, "Square Root", types::kSquareRoot), S(),
    R(2660, "Logic AND", types::kAnd), R(2661, "Logic OR", types::kOr), R(2662, "Logic EXOR", types::kExor),
    R(2663, "Logic NOT", types::kNot), R(2756, "Compare", types::kCompare), S(),
    R(2750, "Order", types::kOrder), R(2680, "Separator", types::kSeparator), R(2730, "Value", types::kValue),
    R(2751, "To Voice", types::kToVoiceEvent),
    R(2752, "From Voice", types::kFromVoiceEvent), S(),
    R(2740, "Router 1", types::kRouter1), R(2741, "Router 2", types::kRouter2), R(2742, "Router 16", types::kRouter16),
    S(),
    R(2722, "Timer", types::kTimer), R(2731, "Hold", types::kHold), R(2732, "Delay", types::kEventDelay), S(),
    R(3105, "Event Table", types::kEventTable),
    E(),
    P("Auxiliary"),
    R(2760, "Tapedeck 1-Ch", types::kTapedeck1), R(2761, "Tapedeck 2-Ch", types::kTapedeck2), S(),
    R(1780, "Audio Voice Combiner", types::kAudioCombiner), R(2781, "Event V.C. All", types::kEventCombiner),
    R(2782, "Event V.C. Max", types::kSelectMax),
    R(2783, "Event V.C. Min", types::kSelectMin), S(),
    R(2800, "Event Merge", types::kMerge), R(2801, "A to E", types::kAToE), R(2802, "A to E (Trig)", types::kAToETrig),
    R(2803, "A to E (Perm)", types::kAToEPerm), R(2804, "A to Gate", types::kAToGate), S(),
    R(2820, "Audio Smoother", types::kRampSmoother), R(2821, "Event Smoother", types::kSmoother), S(),
    R(1830, "Tempo Info", types::kTempoInfo), R(3111, "Voice Info", types::kVoiceInfo),
    R(3122, "Tuning Info", types::kTuningInfo),
    R(3115, "System Info", types::kSystemInfo), R(3120, "Note Range", types::kNoteRange),
    R(3121, "Midi Channel", types::kMidiChannel), S(),
    R(kInsertSnapShot, "Snap Shot", types::kSnapShot), S(),
    R(2791, "Set Random", types::kSetRandom), R(2790, "Unison Spread", types::kSpread),
    E(),
    S(),
    P("Terminal"),
    R(2860, "Audio In Port", types::kInTerminalPolyAudio), R(2861, "Event In Port", types::kInTerminalPolyEvent),
    R(2862, "Audio Out Port", types::kOutTerminalPolyAudio),
    R(2863, "Event Out Port", types::kOutTerminalPolyEvent),
    E(),
};
// clang-format on

const std::vector<TInsertRow>& Rows()
{
    // Built by the first call and not changed afterwards. That matters because InsertRows hands
    // out a span into this vector: adding or removing rows later could leave a caller with a span
    // to freed memory. The language also makes sure that the initialiser runs just once, even when
    // several threads come here first.
    static const std::vector<TInsertRow> rows = [] {
        std::vector<TInsertRow> all;
        // Keeps the order of the table, and with it that of the main menu. Separators, popups and
        // ends drop out, so a row no longer tells which submenu it came from.
        for (const TInsertEntry& e : kTree)
            if (e.kind == TKind::Row)
                all.push_back(e.row);
        return all;
    }();
    return rows;
}

} // namespace

// The span stays valid for as long as the program runs normally, since the vector behind it is
// static. It holds every row of the table, also the snapshot row that FindInsertRow refuses, so a
// caller that walks the span has to expect that one.
std::span<const TInsertRow> InsertRows() { return Rows(); }

// Finds the module behind a menu command: 1820, for example, gives the "Constant" row with
// types::kConstant. The result is a copy. Commands without a row in the table, such as the macro
// and instrument items that FillInsertMenu adds by itself, give none.
std::optional<TInsertRow> FindInsertRow(int id)
{
    const auto& rows = Rows();
    auto it = std::find_if(rows.begin(), rows.end(), [id](const TInsertRow& r) { return r.id == id; });
    // The snapshot command stands in the menu like the other rows but is answered with none, so
    // whoever handles the command must deal with it before or apart from this lookup. The test for
    // the end comes first because the iterator may not be dereferenced there.
    if (it == rows.end() || it->id == kInsertSnapShot)
        return std::nullopt;
    return *it;
}

// Appends the whole table to the given menu, after whatever it already holds, in a single pass
// without recursion. The main menu differs from the others in two ways: it lists the MIDI-out
// controller before the aftertouch, and it gets the macro and instrument items at the end.
void FillInsertMenu(IMenu& top, bool mainMenu)
{
    // The menus open at this point, from the outermost to the innermost; new items go into the
    // last one. It starts with the top menu, which a balanced table never removes, and holds three
    // at the deepest: the top, "MIDI" and "MIDI Out".
    std::vector<IMenu*> stack{&top};
    // Counts by index instead of running over the entries, because the swap below has to look at
    // the next entry and then skip it.
    for (size_t i = 0; i < std::size(kTree); ++i) {
        // Fetched anew for each entry, since the entry before may have opened or closed a submenu.
        // It refers to the menu itself and not to the slot in the vector, so it stays good when
        // push_back moves the slots.
        IMenu& menu = *stack.back();
        const TInsertEntry& e = kTree[i];
        switch (e.kind) {
        case TKind::Row:
            // Other menus show 1803 before 1802. Both items are added in this one step, the
            // following entry first.
            if (!mainMenu && e.row.id == kMidiOutController) {
                const TInsertRow& aftertouch = kTree[i + 1].row;
                menu.InsertItem(kMenuAppend, aftertouch.id, MakeStr(aftertouch.text), 0);
                menu.InsertItem(kMenuAppend, e.row.id, MakeStr(e.row.text), 0);
                // The aftertouch row has been added already; without this step the loop would add
                // it a second time.
                ++i;
            } else {
                menu.InsertItem(kMenuAppend, e.row.id, MakeStr(e.row.text), 0);
            }
            break;
        case TKind::Separator: menu.InsertSeparator(kMenuAppend, 0, 0); break;
        case TKind::Popup: {
            // The submenu is hung into its parent while still empty and is filled through the
            // stack in the steps that follow, so the parent has to hold this very object and not a
            // copy. It is not deleted here: after InsertSubMenu this function only keeps a plain
            // pointer to it, and only until its End.
            auto* sub = new DMenu(kMenuEmpty);
            menu.InsertSubMenu(kMenuAppend, sub, MakeStr(e.row.text), 0);
            stack.push_back(sub);
            break;
        }
        // Adds nothing to the menu; the entries after it go to the parent again.
        case TKind::End: stack.pop_back(); break;
        }
    }
    // By now every submenu is closed, so these go straight into the top menu, below the table's
    // last submenu. They load something instead of inserting a module type, which is why they are
    // not rows: a row would need a type and would turn up in InsertRows.
    if (mainMenu) {
        top.InsertSeparator(kMenuAppend, 0, 0);
        top.InsertItem(kMenuAppend, kLoadMacro, MakeStr("Macro..."), 0);
        top.InsertItem(kMenuAppend, kLoadInstrument, MakeStr("Instrument..."), 0);
    }
}

} // namespace qv
