#include "model/files/ensfile_types.h"

#include "model/modules/instr.h"
#include "model/modules/viewparams.h"

#include <cmath>

#include <initializer_list>
#include <map>
#include <typeinfo>

namespace qv {

namespace {

bool IsModuleOf(const TSModul& m, std::initializer_list<int> numbers)
{
    if (!m.IsCategory(kCategoryModule))
        return false;
    for (int n : numbers)
        if (m.IsNumber(n))
            return true;
    return false;
}

bool InRange(int n, int low, int high) { return n >= low && n <= high; }

template <class T> TCtrlViewParams& Ensure(TSModul& m)
{
    const TCtrlViewParams* params = m.mpViewParams.get();
    if (!params || typeid(*params) != typeid(T))
        m.mpViewParams = std::make_unique<T>(&m);
    return *m.mpViewParams;
}

} // namespace

const std::string& RecordTag(const char* className)
{
    static std::map<std::string, std::string> tags;
    std::string& tag = tags[className];
    if (tag.empty()) {
        const std::string name(className);
        const auto length = uint32_t(name.size());
        tag.push_back('[');
        for (int i = 0; i < 4; ++i)
            tag.push_back(char((length >> (8 * i)) & 0xFF));
        tag += name;
        tag.append("\x01\x00\x00\x00", 4);
    }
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
    if (m.IsCategory(kCategorySwitch))
        return true;
    if (!m.IsCategory(kCategorySource))
        return false;
    for (int n : {29, 1, 17, 12, 13, 32, 33})
        if (m.IsNumber(n))
            return true;
    return false;
}

int32_t SnapshotWord(const TInstr& in, int n)
{
    const auto spread = uint32_t(std::lround(in.GetSlotSpread(n) / kSpreadUnit)) & 0xFFFF;
    const auto unison = uint32_t(in.GetSlotUnison(n)) & 0xFF;
    const auto minUnison = uint32_t(in.GetSlotMinUnison(n)) & 0x3F;
    const uint32_t stored = in.IsSnapshotStored(n) ? 1u : 0u;
    return int32_t(spread | unison << 16 | minUnison << 24 | stored << 30);
}

void ApplySnapshotWord(TInstr& in, int n, int32_t word, const TStr& name)
{
    in.SetSnapshotStored(n, (word >> 30) != 0, name);
    in.SetSlotVoiceSettings(n, (word >> 16) & 0xFF, (word >> 24) & 0x3F, float(word & 0xFFFF) * kSpreadUnit);
}

bool HasStepSize(const TSModul& m)
{
    return m.IsCategory(kCategorySource) && (m.IsNumber(1) || m.IsNumber(29) || m.IsNumber(12) || m.IsNumber(13));
}

bool DropsOldValues(const TSModul& m, int v)
{
    if (!m.IsCategory(kCategorySource))
        return false;
    const int n = m.GetNumber();
    return InRange(n, 4, 12) || n == 26 || (n == 1 && v < 120) || ((n == 2 || n == 3) && v > 95) ||
           (n == 13 && v > 96);
}

bool IsSampleType(const TSModul& m) { return IsModuleOf(m, {80, 81, 130, 131, 135, 136, 170, 173, 174, 217}); }

bool IsE1Type(const TSModul& m)
{
    if (!m.IsCategory(kCategoryModule))
        return false;
    const int n = m.GetNumber();
    return InRange(n, 32, 39) || InRange(n, 183, 185) ||
           IsModuleOf(m, {95, 97, 132, 191, 192, 40, 42, 43, 47, 111, 137, 144, 146, 171, 172});
}

bool IsE2Type(const TSModul& m)
{
    if (!m.IsCategory(kCategoryModule))
        return false;
    const int n = m.GetNumber();
    return InRange(n, 44, 46) || InRange(n, 175, 177) || InRange(n, 62, 64) ||
           IsModuleOf(m, {51, 52, 65, 66, 67, 210, 219, 220});
}

bool IsGraphType(const TSModul& m) { return IsE1Type(m) || IsE2Type(m) || m.IsType(types::kScope); }

bool IsDelayType(int n) { return n == 79 || n == 120 || n == 165 || n == 166 || n == 169 || n == 223; }

bool IsMapType(int n) { return n == 136 || n == 217 || n == 135 || n == 173 || n == 174 || n == 170; }

void ConvertOldType(TSModul& m)
{
    if (m.IsType(types::kOldSawtooth)) {
        m.mNumber = 88;
    } else if ((m.IsCategory(kCategoryInTerminal) || m.IsCategory(kCategoryOutTerminal)) &&
               (m.IsNumber(0) || m.IsNumber(2))) {
        m.mNumber += 1;
        m.mFlags |= ModFlag::Mono;
    } else if (m.IsType(types::kOldGate)) {
        m.mNumber = 6;
        m.mFlags |= ModFlag::Mono;
    }
}

TViewBlock ViewBlockOf(const TSModul& m)
{
    const int code = m.GetDisplayType();
    if (m.IsCategory(kCategorySwitch) || m.IsType(types::kFader) || m.IsType(types::kButton))
        return TViewBlock::Control;
    if (m.IsCategory(kCategoryMacro))
        return TViewBlock::Macro;
    if (m.IsCategory(kCategoryInstrument))
        return TViewBlock::Instrument;
    if (IsModuleOf(m, {221, 224}))
        return code == 901 ? TViewBlock::Params : TViewBlock::None;
    if (m.IsType(types::kTextView) || m.IsType(types::kParameter) || IsModuleOf(m, {227, 226}))
        return TViewBlock::Params;
    if (IsModuleOf(m, {215, 216}))
        return code == 900 ? TViewBlock::Params : TViewBlock::None;
    if (m.IsType(types::kXY))
        return code == 800 ? TViewBlock::Params : TViewBlock::None;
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
    if (IsModuleOf(m, {221, 224}))
        return Ensure<TBitmapCtrlViewParams>(m);
    if (m.IsType(types::kTextView))
        return Ensure<TTextCtrlViewParams>(m);
    if (m.IsType(types::kParameter))
        return Ensure<TParameterViewParams>(m);
    if (m.IsType(types::kSnapShot))
        return Ensure<TSnapShotViewParams>(m);
    if (m.IsType(types::kComment))
        return Ensure<TCommentViewParams>(m);
    if (IsModuleOf(m, {215, 216}))
        return Ensure<TArrayViewParams>(m);
    if (m.IsType(types::kXY))
        return Ensure<TXYViewParams>(m);
    return Ensure<TWaveformViewParams>(m);
}

} // namespace qv
