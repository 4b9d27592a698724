#include "structure/insertmenu.h"

#include "frame/menu.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qv {

namespace {

enum class TKind { Row, Separator, Popup, End };

struct TInsertEntry {
    TKind kind;
    TInsertRow row;
};

constexpr TInsertEntry R(int id, const char* text, int category, int number)
{
    return {TKind::Row, {id, text, category, number}};
}
constexpr TInsertEntry S() { return {TKind::Separator, {}}; }
constexpr TInsertEntry P(const char* text) { return {TKind::Popup, {0, text, 0, 0}}; }
constexpr TInsertEntry E() { return {TKind::End, {}}; }

constexpr int kNoType = -1;
constexpr int kMidiOutController = 1802;
constexpr int kMidiOutAftertouch = 1803;

// clang-format off
constexpr TInsertEntry kTree[] = {
    P("Panel"),
    R(1600, "Fader", 1, 1), R(kInsertKnob, "Knob", 1, 1), R(1602, "Button", 1, 17), S(), R(1603, "XY", 1, 29), S(),
    R(1620, "Audio Switch 1", 7, 0), R(1621, "Audio Switch 2", 7, 1), R(1622, "Audio Switch 2x2", 7, 14),
    R(1623, "Audio Switch 3", 7, 2), R(1624, "Audio Switch 4", 7, 3), R(1625, "Audio Switch 5", 7, 4),
    R(1626, "Audio Switch 6", 7, 5), R(1627, "Audio Switch 8", 7, 12), S(),
    R(1640, "Event Switch 1", 7, 6), R(1641, "Event Switch 2", 7, 7), R(1642, "Event Switch 3", 7, 8),
    R(1643, "Event Switch 4", 7, 9), R(1644, "Event Switch 5", 7, 10), R(1645, "Event Switch 6", 7, 11),
    R(1646, "Event Switch 8", 7, 13), S(),
    R(1661, "Lamp", 0, 152), R(1662, "Level Lamp", 0, 199), R(1663, "Meter", 0, 155), R(1664, "Level Meter", 0, 154), S(),
    R(2840, "Scope", 0, 165), S(), R(3110, "Bitmap", 0, 224), S(), R(1660, "Comment", 0, 226),
    E(),
    P("MIDI"),
    R(1680, "Note Pitch", 1, 7), R(1681, "Pitchbend", 1, 10), S(),
    R(1700, "Gate", 1, 6), R(1701, "Single Trig. Gate", 1, 3), R(1702, "Sel. Note Gate", 1, 8), S(),
    R(1710, "On Velocity", 1, 4), R(1711, "Off Velocity", 1, 5), S(), R(1720, "Controller", 1, 12), S(),
    R(1730, "Ch. Aftertouch", 1, 11), R(1731, "Poly Aftertouch", 1, 9), R(1732, "Sel. Poly AT", 1, 13), S(),
    R(1740, "Program Change", 1, 26), S(),
    P("MIDI Out"),
    R(1800, "Note Pitch/Gate", 0, 158), R(1801, "Pitchbend", 0, 159), R(kMidiOutController, "Controller", 0, 156),
    R(kMidiOutAftertouch, "Ch. Aftertouch", 0, 182), R(1804, "Sel. Poly AT", 0, 157),
    R(1805, "Program Change", 0, 181),
    E(),
    E(),
    R(1820, "Constant", 1, 0),
    S(),
    P("+, -, X, /"),
    R(1840, "Audio Invert", 0, 7), R(1841, "Audio Add 2", 0, 0), R(1842, "Audio Add 3", 0, 1),
    R(1843, "Audio Add 4", 0, 2), R(1844, "Audio Add 6", 0, 4), R(1845, "Audio Add 8", 0, 5),
    R(1846, "Audio Add 16", 0, 196), S(),
    R(1860, "Event Invert", 0, 8), R(1861, "Event Add 2", 0, 6), R(1862, "Event Add 3", 0, 3),
    R(1863, "Event Add 4", 0, 100), R(1864, "Event Add 6", 0, 101), S(),
    R(1880, "Audio Mult 2", 0, 9), R(1881, "Audio Mult 3", 0, 10), R(1882, "Audio Mult 4", 0, 11),
    R(1883, "Audio Mult 6", 0, 13), S(),
    R(1900, "Event Mult 2", 0, 14), R(1901, "Event Mult 3", 0, 12), R(1902, "Event Mult 4", 0, 102), S(),
    R(1920, "Audio 1/x", 0, 115), R(1921, "Audio x/y", 0, 116), S(),
    R(1940, "Event 1/x", 0, 117), R(1941, "Event x/y", 0, 118),
    E(),
    P("Mixer"),
    R(1960, "Amp", 0, 87), R(1961, "Mixer 2", 0, 41), R(1962, "Mixer 3", 0, 48), R(1963, "Mixer 4", 0, 86),
    R(1964, "Mixer 5", 0, 160), R(1965, "Mixer 6", 0, 161), R(1966, "Mixer 8", 0, 162), S(),
    R(1987, "Crossfade", 0, 78), R(3108, "Scanner", 0, 222), S(),
    R(1988, "Stereo Pan", 0, 98), R(1989, "Stereo Amp", 0, 163),
    E(),
    P("Oscillator"),
    R(2000, "Sawtooth", 0, 88), R(2001, "Saw FM", 0, 15), R(2002, "Saw Sync", 0, 16), R(2003, "Saw Pulse", 0, 89),
    R(2004, "Bi-Saw", 0, 143), S(),
    R(2020, "Triangle", 0, 90), R(2021, "Tri FM", 0, 17), R(2022, "Tri Sync", 0, 91), S(),
    R(2040, "Tri/Par Symm", 0, 110), S(),
    R(2060, "Parabol", 0, 92), R(2061, "Par FM", 0, 18), R(2062, "Par Sync", 0, 93), R(2063, "Par PWM", 0, 141), S(),
    R(2080, "Sine", 0, 140), R(2081, "Sine FM", 0, 49), R(2082, "Sine Sync", 0, 145), R(2083, "Multi-Sine", 0, 209),
    S(),
    R(2100, "Pulse", 0, 94), R(2101, "Pulse FM", 0, 19), R(2102, "Pulse Sync", 0, 20), R(2103, "Pulse 1-ramp", 0, 21),
    R(2104, "Pulse 2-ramp", 0, 22), R(2105, "Bi-Pulse", 0, 142), S(),
    R(2120, "Impulse", 0, 126), R(2121, "Impulse FM", 0, 127), R(2122, "Impulse Sync", 0, 128), S(),
    P("Multistep"),
    R(2140, "4-Step", 0, 30), R(2141, "4-Ramp", 0, 104), R(2142, "5-Step", 0, 31), R(2143, "5-Ramp", 0, 105),
    R(2144, "6-Step", 0, 84), R(2145, "6-Ramp", 0, 106), R(2146, "8-Step", 0, 96), R(2147, "8-Ramp", 0, 107),
    E(),
    R(2160, "Noise", 0, 24), R(2161, "Random", 0, 25), R(2283, "Geiger", 0, 207), S(),
    R(2162, "Ramp", 0, 218), S(), R(3106, "Audio Table", 0, 216),
    E(),
    P("Sampler"),
    R(2180, "Sampler", 0, 130), R(2181, "Sampler FM", 0, 131), R(2182, "Sampler Loop", 0, 135), S(),
    R(2200, "Sample Resynth", 0, 173), R(2201, "Sample Pitchformer", 0, 174), S(),
    R(2220, "Beat Loop", 0, 170), S(), R(2240, "Sample Lookup", 0, 136), R(2250, "Grain Cloud", 0, 217),
    E(),
    P("Sequencer"),
    R(2260, "Start/Stop", 1, 19), R(2261, "Sync Clock", 1, 21), R(2262, "1/96 Clock", 1, 18),
    R(2269, "Song Position", 1, 27), S(), R(2263, "Clock Oscillator", 0, 164), S(),
    R(2264, "6-Step", 0, 26), R(2265, "8-Step", 0, 27), R(2266, "12-Step", 0, 28), R(2267, "16-Step", 0, 29), S(),
    R(2268, "Select 16", 0, 197),
    E(),
    P("LFO, Envelope"),
    R(2280, "LFO", 0, 190), R(2281, "Slow Random", 0, 194), S(), R(2300, "H", 0, 32), R(2301, "HR", 0, 33), S(),
    R(2320, "D", 0, 35), R(2321, "DR", 0, 36), R(2322, "DSR", 0, 37), R(2323, "DBDR", 0, 95),
    R(2324, "DBDSR", 0, 191), S(),
    R(2340, "AD", 0, 132), R(2341, "AR", 0, 34), R(2342, "ADR", 0, 192), R(2343, "ADSR", 0, 38),
    R(2344, "ADBDR", 0, 39), R(2345, "ADBDSR", 0, 97), S(),
    R(2360, "4-Ramp", 0, 183), R(2361, "5-Ramp", 0, 184), R(2362, "6-Ramp", 0, 185),
    E(),
    P("Filter"),
    R(2380, "HP/LP 1-Pole", 0, 146), R(2381, "HP/LP 1-Pole FM", 0, 40), S(),
    R(2382, "Multi 2-Pole", 0, 171), R(2383, "Multi 2-Pole FM", 0, 42), R(2384, "Multi/Notch 2-Pole", 0, 172),
    R(2385, "Multi/Notch 2-Pole FM", 0, 47), S(),
    R(2386, "Multi/LP 4-Pole", 0, 137), R(2387, "Multi/LP 4-Pole FM", 0, 43), R(2388, "Multi/HP 4-Pole", 0, 144),
    R(2389, "Multi/HP 4-Pole FM", 0, 111), S(),
    R(2392, "Mirelo", 0, 220), R(2390, "Ladder", 0, 210), R(2391, "Ladder FM", 0, 219), S(),
    R(2400, "Peak EQ", 0, 175), R(2401, "Peak EQ FM", 0, 44), S(),
    R(2402, "High Shelf EQ", 0, 176), R(2403, "High Shelf EQ FM", 0, 45), R(2404, "Low Shelf EQ", 0, 177),
    R(2405, "Low Shelf EQ FM", 0, 46), S(),
    R(2420, "Differentiator", 0, 124), R(2421, "Integrator", 0, 125),
    E(),
    P("Delay"),
    R(2440, "Static Delay", 0, 79), R(2441, "Modulation Delay", 0, 120), R(2442, "Diffuser Delay", 0, 166),
    R(3109, "Multi-Tap Delay", 0, 223), S(), R(2460, "Grain Delay", 0, 169),
    E(),
    P("Shaper"),
    R(2500, "Shaper 1 BP", 0, 62), R(2501, "Shaper 2 BP", 0, 63), R(2502, "Shaper 3 BP", 0, 64),
    R(2503, "Shaper Parabolic", 0, 66), R(2504, "Shaper Cubic", 0, 67), S(),
    R(2520, "Ctrl. Shaper 1 BP", 0, 51), R(2521, "Ctrl. Shaper 2 BP", 0, 52), R(2522, "Ctrl. Shaper 3 BP", 0, 65), S(),
    R(2540, "Event Expon. (A)", 0, 74), R(2541, "Event Expon. (F)", 0, 121), R(2560, "Event Log (A)", 0, 122),
    R(2561, "Event Log (F)", 0, 123), S(),
    R(2542, "Audio Expon. (A)", 0, 75), R(2543, "Audio Expon. (F)", 0, 103),
    E(),
    P("Audio Modifier"),
    R(2580, "Saturator", 0, 61), R(2581, "Clipper", 0, 57), R(2582, "Mod. Clipper", 0, 58),
    R(2583, "Rectifier", 0, 119), R(2584, "Mirror 1 Level", 0, 59), R(2585, "Mirror 2 Levels", 0, 60),
    R(2586, "Chopper", 0, 56), S(),
    R(2600, "Slew Limiter", 0, 54), R(2601, "Peak Detector", 0, 133), R(2602, "Sample + Hold", 0, 109),
    R(2603, "Quantizer", 0, 50), S(), R(2620, "Frequency Divider", 0, 55), S(),
    R(2640, "Relay 1", 0, 76), R(2641, "Relay 2", 0, 77), S(), R(3118, "To Voice", 0, 229),
    R(3117, "From Voice", 0, 228),
    E(),
    P("Event Processing"),
    R(2720, "Accumulator", 0, 179), R(2721, "Counter", 0, 180), R(2723, "Frequency Divider", 0, 134),
    R(2755, "Modulo", 0, 204), R(2700, "Quantizer", 0, 138), R(2701, "Randomizer", 0, 68),
    R(2753, "Sin/Cos", 0, 202), R(2754, "Square Root", 0, 203), S(),
    R(2660, "Logic AND", 0, 186), R(2661, "Logic OR", 0, 187), R(2662, "Logic EXOR", 0, 188),
    R(2663, "Logic NOT", 0, 189), R(2756, "Compare", 0, 205), S(),
    R(2750, "Order", 0, 200), R(2680, "Separator", 0, 150), R(2730, "Value", 0, 178), R(2751, "To Voice", 0, 201),
    R(2752, "From Voice", 0, 212), S(),
    R(2740, "Router 1", 0, 148), R(2741, "Router 2", 0, 149), R(2742, "Router 16", 0, 211), S(),
    R(2722, "Timer", 0, 139), R(2731, "Hold", 0, 198), R(2732, "Delay", 0, 53), S(), R(3105, "Event Table", 0, 215),
    E(),
    P("Auxiliary"),
    R(2760, "Tapedeck 1-Ch", 0, 80), R(2761, "Tapedeck 2-Ch", 0, 81), S(),
    R(1780, "Audio Voice Combiner", 0, 69), R(2781, "Event V.C. All", 0, 70), R(2782, "Event V.C. Max", 0, 71),
    R(2783, "Event V.C. Min", 0, 72), S(),
    R(2800, "Event Merge", 0, 73), R(2801, "A to E", 0, 193), R(2802, "A to E (Trig)", 0, 99),
    R(2803, "A to E (Perm)", 0, 112), R(2804, "A to Gate", 0, 108), S(),
    R(2820, "Audio Smoother", 0, 167), R(2821, "Event Smoother", 0, 168), S(),
    R(1830, "Tempo Info", 1, 28), R(3111, "Voice Info", 1, 30), R(3122, "Tuning Info", 1, 36),
    R(3115, "System Info", 1, 31), R(3120, "Note Range", 1, 34), R(3121, "Midi Channel", 1, 35), S(),
    R(kInsertSnapShot, "Snap Shot", kNoType, 0), S(),
    R(2791, "Set Random", 0, 208), R(2790, "Unison Spread", 1, 24),
    E(),
    S(),
    P("Terminal"),
    R(2860, "Audio In Port", 5, 1), R(2861, "Event In Port", 5, 3), R(2862, "Audio Out Port", 6, 1),
    R(2863, "Event Out Port", 6, 3),
    E(),
};
// clang-format on

const std::vector<TInsertRow>& Rows()
{
    static const std::vector<TInsertRow> rows = [] {
        std::vector<TInsertRow> all;
        for (const TInsertEntry& e : kTree)
            if (e.kind == TKind::Row)
                all.push_back(e.row);
        return all;
    }();
    return rows;
}

} // namespace

std::span<const TInsertRow> InsertRows() { return Rows(); }

std::optional<TInsertRow> FindInsertRow(int id)
{
    const auto& rows = Rows();
    auto it = std::find_if(rows.begin(), rows.end(), [id](const TInsertRow& r) { return r.id == id; });
    if (it == rows.end() || it->category == kNoType)
        return std::nullopt;
    return *it;
}

void FillInsertMenu(IMenu& top, bool mainMenu)
{
    std::vector<IMenu*> stack{&top};
    for (size_t i = 0; i < std::size(kTree); ++i) {
        IMenu& menu = *stack.back();
        const TInsertEntry& e = kTree[i];
        switch (e.kind) {
        case TKind::Row:
            if (!mainMenu && e.row.id == kMidiOutController) {
                const TInsertRow& aftertouch = kTree[i + 1].row;
                menu.InsertItem(kMenuAppend, aftertouch.id, MakeStr(aftertouch.text), 0);
                menu.InsertItem(kMenuAppend, e.row.id, MakeStr(e.row.text), 0);
                ++i;
            } else {
                menu.InsertItem(kMenuAppend, e.row.id, MakeStr(e.row.text), 0);
            }
            break;
        case TKind::Separator: menu.InsertSeparator(kMenuAppend, 0, 0); break;
        case TKind::Popup: {
            auto* sub = new DMenu(kMenuEmpty);
            menu.InsertSubMenu(kMenuAppend, sub, MakeStr(e.row.text), 0);
            stack.push_back(sub);
            break;
        }
        case TKind::End: stack.pop_back(); break;
        }
    }
    if (mainMenu) {
        top.InsertSeparator(kMenuAppend, 0, 0);
        top.InsertItem(kMenuAppend, kLoadMacro, MakeStr("Macro..."), 0);
        top.InsertItem(kMenuAppend, kLoadInstrument, MakeStr("Instrument..."), 0);
    }
}

} // namespace qv
