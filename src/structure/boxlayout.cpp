/*
 * Works out the geometry of a box from its module type and port counts alone, keeping no state.
 * BoxLayout picks by category, then by type group, either a banded box or a strip 16 high.
 * InputTop and OutputTop sort the types into matching groups, so a type given another box shape
 * here must also change group there, or its ports no longer line up with the box. For macros and
 * instruments FitPortViews then widens the finished layout, and NameRoom takes from any layout the
 * room left for the name.
 */
#include "structure/boxlayout.h"

#include <algorithm>
#include <initializer_list>

namespace qv {

namespace {

// 16 for each port of the fuller side and 24 for the rest. Two ports give 56 by the formula too,
// so the fixed height only keeps boxes with one port or none from getting lower.
int HeightByPorts(int inputs, int outputs)
{
    return inputs < 3 && outputs < 3 ? 56 : 16 * std::max(inputs, outputs) + 24;
}

TBoxLayout Banded(int w, int h, bool stateIcon = true)
{
    TBoxLayout b;
    b.width = w;
    b.height = h;
    b.band = true;
    // The band is 12 high inside a one-pixel margin: 43 to 55 in a box 56 high. The state icon
    // lies on it, which is why NameRoom cuts the name short.
    b.label = {1, h - 13, w - 1, h - 1};
    if (stateIcon)
        b.stateIcon = TPoint{w - 12, h - 12};
    return b;
}

TBoxLayout Strip(int w, TRect label, std::optional<TPoint> stateIcon)
{
    TBoxLayout b;
    b.width = w;
    b.height = 16;
    b.label = label;
    b.stateIcon = stateIcon;
    return b;
}

// The lamps, the meters and the MIDI-out modules but Note Out: strips with the state icon at the right.
bool IsDisplayOrMidiOutStrip(TModuleType t)
{
    using namespace types;
    return IsAnyOf(t, {kLamp, kLampAlias, kLevelMeter, kMeter, kControllerOut, kPolyAftertouchOut, kPitchBendOut,
                       kProgramOut, kChannelAftertouchOut, kLevelLamp});
}

// The sources drawn as a banded box with their outputs down the side.
bool IsBandedSource(TModuleType t)
{
    using namespace types;
    return IsAnyOf(t, {kStart, kSongPos, kXY, kVoiceInfo, kSystemInfo, kTextView, kParameter, kNoteRange,
                       kMidiChannel, kTuningInfo});
}

TBoxLayout ModuleBox(TModuleType t, int inputs, int outputs)
{
    using namespace types;
    // The arithmetic boxes are 16 high for each input plus 16 for the band, so two inputs give 48
    // and sixteen give 272. InputTop stacks their ports at the same step of 16.
    if (IsAnyOf(t, {kAdd2, kEventAdd2, kMult2, kEventMult2, kDivide, kEventDivide}))
        return Banded(32, 48);
    if (IsAnyOf(t, {kAdd3, kEventAdd3, kMult3, kEventMult3}))
        return Banded(32, 64);
    if (IsAnyOf(t, {kAdd4, kMult4, kEventAdd4, kEventMult4}))
        return Banded(32, 80);
    if (IsAnyOf(t, {kAdd6, kMult6, kEventAdd6}))
        return Banded(32, 112);
    if (t == kAdd8)
        return Banded(32, 144);
    if (t == kAdd16)
        return Banded(32, 272);
    if (IsAnyOf(t, {kInvert, kEventInvert, kAudioCombiner, kEventCombiner, kOneSample, kRampSmoother, kSmoother,
                    kAudioSpreader, kEventSpreader}))
        return Banded(32, 40);
    if (IsAnyOf(t, {kMerge, kReciprocal, kEventReciprocal, kAToE}))
        return Banded(40, 40);
    if (IsAnyOf(t, {kExpLevelEvent, kExpLevel, kExpPitch, kExpPitchEvent, kLogLevel, kLogPitch}))
        return Banded(48, 40);
    if (IsAnyOf(t, {kOldAudioOut1, kOldAudioOut2, kOldAudioOut3, kAudioIn, kAudioOut}))
        return Banded(72, HeightByPorts(inputs, outputs));
    if (IsAnyOf(t, {kOldComment, kComment}))
        return Strip(64, {6, 1, 56, 15}, std::nullopt);
    if (IsDisplayOrMidiOutStrip(t))
        return Strip(88, {9, 1, 59, 15}, TPoint{76, 3});
    if (t == kSetRandom)
        return Strip(88, {9, 1, 69, 15}, TPoint{76, 3});
    return Banded(88, HeightByPorts(inputs, outputs));
}

// The label of a strip starts after whatever stands at its left: at 28 where the state icon (3)
// and the picture (17) come first, at 18 where BoxIcon gives no picture, and at 0 for the
// constant, which has neither.
TBoxLayout SourceBox(TModuleType t, int inputs, int outputs)
{
    using namespace types;
    if (t == kConstant)
        return Strip(60, {0, 1, 50, 15}, std::nullopt);
    if (IsAnyOf(t, {kFader, kButton}))
        return Strip(72, {12, 1, 62, 15}, std::nullopt);
    if (IsBandedSource(t))
        return Banded(88, HeightByPorts(inputs, outputs));
    if (t == kSpread)
        return Strip(88, {28, 1, 78, 15}, TPoint{12, 3});
    if (IsAnyOf(t, {kClock96, kSync, kTempoInfo}))
        return Strip(88, {18, 1, 78, 15}, TPoint{3, 3});
    return Strip(88, {28, 1, 78, 15}, TPoint{3, 3});
}

// The ports of the side with fewer entries centred against the other side.
int Centred(int i, int count, int inputs, int outputs)
{
    const int n = std::max(inputs, outputs);
    // With 4 inputs and 1 output the inputs lie at 4, 20, 36 and 52 and the output at 28, halfway
    // down their column. A single row lies at 12, the middle of the space that two rows would
    // take.
    return n < 2 ? 12 : 8 * (2 * i - count + n) + 4;
}

bool IsAdderColumn(TModuleType t)
{
    using namespace types;
    return IsAnyOf(t, {kAdd2, kAdd3, kAdd4, kEventAdd3, kAdd6, kAdd8, kEventAdd2, kMult2, kMult3, kMult4, kEventMult3,
                       kMult6, kEventMult2, kEventAdd4, kEventAdd6, kEventMult4, kDivide, kEventDivide, kAdd16});
}
bool IsSmallBox(TModuleType t)
{
    using namespace types;
    return IsAnyOf(t, {kInvert, kEventInvert, kAudioCombiner, kEventCombiner, kMerge, kExpLevelEvent, kExpLevel,
                       kExpPitch, kReciprocal, kEventReciprocal, kExpPitchEvent, kLogLevel, kLogPitch, kRampSmoother,
                       kSmoother, kAToE, kAudioSpreader, kEventSpreader});
}
bool IsStripModule(TModuleType t)
{
    using namespace types;
    return IsDisplayOrMidiOutStrip(t) || IsAnyOf(t, {kOldComment, kComment, kSetRandom});
}

} // namespace

TBoxLayout BoxLayout(TModuleType type, int inputs, int outputs)
{
    switch (type.category) {
    case kCategoryModule: return ModuleBox(type, inputs, outputs);
    case kCategorySource: return SourceBox(type, inputs, outputs);
    case kCategoryInTerminal: return Strip(32, {1, 1, 23, 15}, std::nullopt);
    case kCategoryOutTerminal: return Strip(32, {8, 1, 31, 15}, std::nullopt);
    case kCategorySwitch: return Banded(72, HeightByPorts(inputs, outputs), false);
    default: return Banded(88, HeightByPorts(inputs, outputs));
    }
}

int InputTop(TModuleType type, int i, int inputs, int outputs)
{
    switch (type.category) {
    case kCategoryModule:
        if (IsAdderColumn(type))
            return 16 * i;
        if (IsSmallBox(type))
            return 4;
        if (IsStripModule(type))
            return 0;
        return Centred(i, inputs, inputs, outputs);
    case kCategorySource:
        // Its box is a strip 16 high, and the 12 that Centred gives for a single row would push
        // the port out of it.
        if (type == types::kSpread && std::max(inputs, outputs) < 2)
            return 0;
        return Centred(i, inputs, inputs, outputs);
    case kCategoryInTerminal:
    case kCategoryOutTerminal: return 0;
    default: return Centred(i, inputs, inputs, outputs);
    }
}

int OutputTop(TModuleType type, int i, int inputs, int outputs)
{
    switch (type.category) {
    case kCategoryModule:
        // Half the height of the input column less half a port: with 4 inputs, 24, so that the
        // output's middle is at 32 of 64.
        if (IsAdderColumn(type))
            return 8 * inputs - 8;
        if (IsSmallBox(type))
            return 4;
        return Centred(i, outputs, inputs, outputs);
    case kCategorySource:
        // These outputs run down from the top instead of being centred.
        if (IsBandedSource(type))
            return 16 * i + 4;
        return 0;
    case kCategoryInTerminal:
    case kCategoryOutTerminal: return 0;
    default: return Centred(i, outputs, inputs, outputs);
    }
}

// Names up to 19 wide keep the standard 26; a name 20 wide gives 27.
int NamedPortWidth(int nameWidth) { return std::max(kPortWidthNamed, nameWidth + kPortPinRoom + 1); }

bool PortViewsFitNames(int category) { return category == kCategoryMacro || category == kCategoryInstrument; }

TBoxLayout FitPortViews(const TBoxLayout& b, int category, int inputsWidth, int outputsWidth)
{
    // Widths below the standard, such as 0 for a side without ports, count as standard, so the box
    // never shrinks.
    const int inputs = std::max(inputsWidth, kPortWidthNamed);
    const int outputs = std::max(outputsWidth, kPortWidthNamed);
    if (!PortViewsFitNames(category) || inputs + outputs == 2 * kPortWidthNamed)
        return b;
    // Built anew because the label and the state icon are placed from the right edge. A box 88
    // wide with inputs of 40 and outputs of 26 becomes 102 wide, and its picture moves 14 to the
    // right.
    TBoxLayout fitted = Banded(b.width + inputs + outputs - 2 * kPortWidthNamed, b.height);
    fitted.pictureShift = inputs - kPortWidthNamed;
    return fitted;
}

TRect NameRoom(const TBoxLayout& b)
{
    TRect room = b.label;
    // Only an icon within the label's width shortens it: in a box 88 wide the icon at 76 ends the
    // name at 75, while a strip's icon beyond its label changes nothing.
    if (b.stateIcon && b.stateIcon->x > room.left && b.stateIcon->x < room.right)
        room.right = b.stateIcon->x - 1;
    return room;
}

std::optional<TBoxIcon> BoxIcon(TModuleType type, int height, int displayType, int pictureId)
{
    using namespace types;
    const int middle = height / 2 - 23;
    if (type.category == kCategorySource) {
        if (type == kFader) {
            if ((displayType >= 20 && displayType <= 22) || (displayType >= 30 && displayType <= 32))
                return TBoxIcon{8089, {3, 3}};
            return TBoxIcon{12002, {3, 4}};
        }
        if (type == kButton)
            return TBoxIcon{8088, {2, 4}};
        if (IsBandedSource(type))
            return pictureId ? std::optional(TBoxIcon{pictureId, {28, middle}}) : std::nullopt;
        if (IsAnyOf(type, {kConstant, kClock96, kSync, kSpread, kTempoInfo}))
            return std::nullopt;
        return TBoxIcon{8091, {17, 3}};
    }
    if (IsAnyOf(type, {kLamp, kLampAlias, kLevelLamp}))
        return TBoxIcon{12000, {63, 3}};
    if (type == kLevelMeter)
        return TBoxIcon{8015, {63, 3}};
    if (type == kMeter)
        return TBoxIcon{8016, {63, 3}};
    if (IsAnyOf(type, {kControllerOut, kPolyAftertouchOut, kPitchBendOut, kProgramOut, kChannelAftertouchOut}))
        return TBoxIcon{8091, {62, 3}};
    if (!pictureId)
        return std::nullopt;
    // This is the standard place; the pictureShift from FitPortViews is not included.
    return TBoxIcon{pictureId, {type == kAudioIn ? 12 : 28, middle}};
}

} // namespace qv
