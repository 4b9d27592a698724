/*
 * Decides from a module's category and type, and in places its display code or the file version,
 * which fields its record carries. Most functions here only test a module; ConvertOldType rewrites
 * its number and flags, and ViewParamsFor may replace its view parameters. When writing,
 * ViewBlockOf picks the view block first and ViewParamsFor then supplies the object that writes
 * itself. SnapshotWord and ApplySnapshotWord are two halves of one bit layout and must change
 * together. Fields have no markers of their own inside a record, so a changed answer here shifts
 * everything written after it.
 */
#include "model/files/ensfile_types.h"

#include "model/modules/instr.h"
#include "model/modules/viewparams.h"

#include <cmath>

#include <initializer_list>
#include <typeinfo>

namespace qv {

namespace {

// Compares the exact class: an object of another class, even one derived from T, is replaced and
// its settings are lost. A reference from an earlier call dangles after such a replacement.
template <class T> TCtrlViewParams& Ensure(TSModul& m)
{
    const TCtrlViewParams* params = m.mpViewParams.get();
    if (!params || typeid(*params) != typeid(T))
        m.mpViewParams = std::make_unique<T>(&m);
    return *m.mpViewParams;
}

} // namespace

// For "KSModul" the result is 16 bytes: "[", 07 00 00 00, the seven letters, 01 00 00 00.
std::string RecordTag(const char* className)
{
    const std::string name(className);
    const auto length = uint32_t(name.size());
    std::string tag(1, '[');
    // Shifting out the lowest byte first gives the same bytes on a host of either byte order.
    for (int i = 0; i < 4; ++i)
        tag.push_back(char((length >> (8 * i)) & 0xFF));
    tag += name;
    // The explicit length is needed because the literal contains zero bytes; without it the append
    // would stop after the first byte.
    tag.append("\x01\x00\x00\x00", 4);
    return tag;
}

bool IsKnownCategory(int category)
{
    switch (category) {
    case kCategoryModule:
    case kCategorySource:
    case kCategoryMacro:
    case kCategoryInTerminal:
    case kCategoryOutTerminal:
    case kCategorySwitch:
    case kCategoryInstrument:
    case kCategoryDeco: return true;
    default: return false;
    }
}

bool HasEngineBlock(const TSModul& m)
{
    return m.IsCategory(kCategoryModule) || m.IsCategory(kCategorySource) || m.IsCategory(kCategorySwitch);
}

bool IsNumberedControl(const TSModul& m)
{
    return m.IsType(types::kFader) || m.IsType(types::kXY) || m.IsType(types::kButton) ||
           m.IsType(types::kController) || m.IsCategory(kCategorySwitch);
}

bool HasSnapshotValues(const TSModul& m)
{
    return m.IsCategory(kCategorySwitch) ||
           m.IsAnyOf({types::kXY, types::kFader, types::kButton, types::kController, types::kSelPolyAftertouch,
                      types::kTextView, types::kParameter});
}

// Spread 0.05, unison 4, minimum unison 2 and stored give 100 | 4 << 16 | 2 << 24 | 1 << 30, which
// is 0x42040064. Each field is masked so that a value too large can't spill into its neighbour.
int32_t SnapshotWord(const TInstr::TCopiedSlots& slots, int n)
{
    const auto slot = size_t(n);
    // Rounded to the nearest step, as a plain cast would turn 99.99 into 99. Sixteen bits reach a
    // spread of 32.7675.
    const auto spread = uint32_t(std::lround(slots.spread[slot] / kSpreadUnit)) & 0xFFFF;
    const auto unison = uint32_t(slots.unison[slot]) & 0xFF;
    const auto minUnison = uint32_t(slots.minUnison[slot]) & 0x3F;
    const uint32_t stored = slots.stored[slot] ? 1u : 0u;
    return int32_t(spread | unison << 16 | minUnison << 24 | stored << 30);
}

// Undoes SnapshotWord: 0x42040064 gives stored, unison 4, minimum unison 2 and a spread of 100
// steps, 0.05. Bit 31 would count as stored too, but SnapshotWord leaves it clear.
void ApplySnapshotWord(TInstr& in, int n, int32_t word, const TStr& name)
{
    in.SetSnapshotStored(n, (word >> 30) != 0, name);
    in.SetSlotVoiceSettings(n, (word >> 16) & 0xFF, (word >> 24) & 0x3F, float(word & 0xFFFF) * kSpreadUnit);
}

bool HasStepSize(const TSModul& m)
{
    return m.IsAnyOf({types::kFader, types::kXY, types::kController, types::kSelPolyAftertouch});
}

// The types in the first list answer yes at every version. Faders do so only below 120, the two
// old gates from 96 and kSelPolyAftertouch from 97.
bool DropsOldValues(const TSModul& m, int v)
{
    return m.IsAnyOf({types::kOnVelocity, types::kOffVelocity, types::kGate, types::kNotePitch, types::kSelGate,
                      types::kPolyAftertouch, types::kPitchBend, types::kChannelAftertouch, types::kController,
                      types::kProgramChange}) ||
           (m.IsType(types::kFader) && v < kDisplayWordVersion) ||
           (m.IsAnyOf({types::kOldGate, types::kSTGate}) && v >= kFlagsWordVersion) ||
           (m.IsType(types::kSelPolyAftertouch) && v >= kSoftTakeoverVersion);
}

bool IsSampleType(const TSModul& m)
{
    return m.IsTapedeck() || m.IsInGroup(types::kSampleMapTypes);
}

bool IsE1Type(const TSModul& m)
{
    return m.IsAnyOf({types::kHEnv, types::kHrEnv, types::kArEnv, types::kDEnv, types::kDrEnv, types::kDsrEnv,
                      types::kAdsrEnv, types::kAdbdrEnv, types::kRampEnv4, types::kRampEnv5, types::kRampEnv6,
                      types::kDbdrEnv, types::kAdbdsrEnv, types::kAdEnv, types::kDbdsrEnv, types::kAdrEnv,
                      types::k1PoleF, types::k2PoleF, types::k4PoleF, types::kNotchF, types::k4PoleHpF, types::k4Pole,
                      types::k4PoleHp, types::k1Pole, types::k2Pole, types::kNotch});
}

bool IsE2Type(const TSModul& m)
{
    return m.IsAnyOf({types::kPeakF, types::kHiShelfF, types::kLoShelfF, types::kPeak, types::kHiShelf,
                      types::kLoShelf, types::kShaper1, types::kShaper2, types::kShaper3, types::kCtrlShp1,
                      types::kCtrlShp2, types::kCtrlShp3, types::kParabolShp, types::kCubicShp, types::kLadder,
                      types::kLadderF, types::kMirelo});
}

bool IsGraphType(const TSModul& m) { return IsE1Type(m) || IsE2Type(m) || m.IsType(types::kScope); }

bool IsDelayType(const TSModul& m)
{
    return m.IsInGroup(types::kDelayLineTypes);
}

bool IsMapType(const TSModul& m)
{
    return m.IsAnyOf({types::kLookup, types::kGrainCloud, types::kSamplerLoop, types::kResynth, types::kPitchFormer,
                      types::kBeatLoop});
}

void ConvertOldType(TSModul& m)
{
    if (m.IsType(types::kOldSawtooth)) {
        m.mNumber = types::kSawtooth.number;
    } else if (m.IsAnyOf({types::kInTerminalMonoAudio, types::kInTerminalMonoEvent, types::kOutTerminalMonoAudio,
                          types::kOutTerminalMonoEvent})) {
        // Relies on the catalogue numbering: each of these mono terminals sits one number below
        // the type that replaces it. The flag set next keeps the mono property that the number
        // used to express.
        m.mNumber += 1;
        m.mFlags |= ModFlag::Mono;
    } else if (m.IsType(types::kOldGate)) {
        m.mNumber = types::kGate.number;
        m.mFlags |= ModFlag::Mono;
    }
}

// The first match wins, so the category tests for switches, macros and instruments come before the
// type tests. Bitmaps, tables and the XY pad have parameters only under display codes 901, 900 and
// 800 respectively; under other codes they carry no block.
TViewBlock ViewBlockOf(const TSModul& m)
{
    const int code = m.GetDisplayType();
    if (m.IsCategory(kCategorySwitch) || m.IsType(types::kFader) || m.IsType(types::kButton))
        return TViewBlock::Control;
    if (m.IsCategory(kCategoryMacro))
        return TViewBlock::Macro;
    if (m.IsCategory(kCategoryInstrument))
        return TViewBlock::Instrument;
    if (m.IsAnyOf({types::kRecordlessModule, types::kBitmap}))
        return code == 901 ? TViewBlock::Params : TViewBlock::None;
    if (m.IsType(types::kTextView) || m.IsType(types::kParameter) || m.IsAnyOf({types::kSnapShot, types::kComment}))
        return TViewBlock::Params;
    if (m.IsTable())
        return code == 900 ? TViewBlock::Params : TViewBlock::None;
    if (m.IsType(types::kXY))
        return code == 800 ? TViewBlock::Params : TViewBlock::None;
    // Sample is returned whatever the display code; the writer narrows it further and writes
    // parameters only for code 700.
    if (IsSampleType(m))
        return TViewBlock::Sample;
    if (IsGraphType(m))
        return TViewBlock::Graph;
    if (m.IsCategory(kCategoryDeco))
        return TViewBlock::Deco;
    return TViewBlock::None;
}

TCtrlViewParams& ViewParamsFor(TSModul& m)
{
    if (m.IsAnyOf({types::kRecordlessModule, types::kBitmap}))
        return Ensure<TBitmapCtrlViewParams>(m);
    if (m.IsType(types::kTextView))
        return Ensure<TTextCtrlViewParams>(m);
    if (m.IsType(types::kParameter))
        return Ensure<TParameterViewParams>(m);
    if (m.IsType(types::kSnapShot))
        return Ensure<TSnapShotViewParams>(m);
    if (m.IsType(types::kComment))
        return Ensure<TCommentViewParams>(m);
    if (m.IsTable())
        return Ensure<TArrayViewParams>(m);
    if (m.IsType(types::kXY))
        return Ensure<TXYViewParams>(m);
    // The fallback takes every remaining type without a check, so ask only for modules whose
    // record really holds parameters. The writer gets here for sample modules.
    return Ensure<TWaveformViewParams>(m);
}

TInstr* EngineInstrOf(const TSModul& m) { return m.mpInstr ? m.mpInstr->EngineInstr() : nullptr; }

} // namespace qv
