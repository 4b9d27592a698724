// What the reader and the writer of module files share: the fixed bytes, the
// header word, and the module types whose records carry which fields.
#pragma once

#include "model/catalogue/catalogue.h"
#include "model/modules/smodul.h"

#include <cstdint>
#include <string>

namespace qv {

class TCtrlViewParams;
class TInstr;

inline constexpr int kSignatureBytes = 5;
inline constexpr unsigned char kLittleEndianSignature[kSignatureBytes] = {0x3A, 0x01, 0x01, 0x00, 0x00};
inline constexpr unsigned char kBigEndianSignature[kSignatureBytes] = {0x3A, 0x02, 0x02, 0x00, 0x00};
inline constexpr char kCloseTag[1] = {']'};
inline constexpr const char* kEnsembleClass = "KEnsemble";
inline constexpr const char* kModuleClass = "KSModul";
inline constexpr const char* kInPortClass = "KInPort";
inline constexpr const char* kOutPortClass = "KOutPort";
inline constexpr int kEnsembleKindId = 20117; // "Ensemble"
inline constexpr int kModuleKindId = 20118;   // "Module"

// Snapshot positions of a control: 128 snapshots, the edit and the compare buffer.
inline constexpr int kSnapshotValueSlots = 130;
// Unit of a snapshot's unison spread in the snapshot word.
inline constexpr float kSpreadUnit = 0.0005f;
// Option bit 23: the small variant of old display codes.
inline constexpr uint32_t kSmallVariantFlag = 1u << 23;
// Port flags a record stores: mute and the two default-text bits.
inline constexpr uint32_t kStoredPortFlags = 0x7;
// Longest tape, in seconds (a day).
inline constexpr int32_t kMaxTapeSeconds = 86400;
// Fewest bytes of a record, to bound counts by what the file still holds.
inline constexpr int kMinInPortRecord = 33;
inline constexpr int kMinOutPortRecord = 30;
inline constexpr int kMinModuleRecord = 40;

// The tag of a record class: "[", the name's length, the name, 1; the two
// numbers are little-endian whatever the file's byte order.
const std::string& RecordTag(const char* className);

struct THeaderWord {
    int low = 0;     // bits 0-7
    int version = 0; // bits 8-19
    int kind = 0;    // bits 20-29
    static THeaderWord Split(int32_t word)
    {
        const auto w = uint32_t(word);
        return {int(w & 0xFF), int((w >> 8) & 0xFFF), int((w >> 20) & 0x3FF)};
    }
};

// Whether a record of this header carries the file's kind string.
inline bool HasKindString(const THeaderWord& head) { return head.version > 100 || (head.version == 100 && head.kind != 0); }

bool IsKnownCategory(int category);
bool HasEngineBlock(const TSModul& m);
// Controls whose index is their identification number within the instrument.
bool IsNumberedControl(const TSModul& m);
bool HasSnapshotValues(const TSModul& m);
// A snapshot's unison settings and stored flag as one word: the spread in
// kSpreadUnit steps in bits 0-15, unison in 16-23, minimum unison in 24-29,
// stored in bit 30.
int32_t SnapshotWord(const TInstr& instr, int n);
void ApplySnapshotWord(TInstr& instr, int n, int32_t word, const TStr& name);
bool HasStepSize(const TSModul& m);
// Old sources that carried 128 further words.
bool DropsOldValues(const TSModul& m, int version);
// Category 0 sets of the view and type parts.
bool IsSampleType(const TSModul& m);
bool IsE1Type(const TSModul& m);
bool IsE2Type(const TSModul& m);
bool IsGraphType(const TSModul& m);
bool IsDelayType(int number);
// Sample modules whose record holds a map reference (besides Sampler and Sampler FM).
bool IsMapType(int number);
// Old type numbers that stand for newer ones.
void ConvertOldType(TSModul& m);

enum class TViewBlock { None, Control, Macro, Instrument, Params, Sample, Graph, Deco };
// Which view block the module's record carries, by its type and display code.
TViewBlock ViewBlockOf(const TSModul& m);
// The module's view parameters of the class its type takes, made when it has
// none (or one of another class).
TCtrlViewParams& ViewParamsFor(TSModul& m);

} // namespace qv
