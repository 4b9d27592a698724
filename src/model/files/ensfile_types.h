// What the reader and the writer of module files share: the fixed bytes, the
// header word, and the module types whose records carry which fields.
#pragma once

#include "model/catalogue/catalogue.h"
#include "model/modules/instr.h"
#include "model/modules/smodul.h"

#include <cstdint>
#include <string>

namespace qv {

class TCtrlViewParams;

// The instrument whose engine lists a module computes in (null: none).
TInstr* EngineInstrOf(const TSModul& m);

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

// File versions at which a record's layout changed; each constant is the first
// version with the change, and a reader compares `version >= k…` or `version < k…`.
// Module records carry the option flags.
inline constexpr int kFlagsWordVersion = 96;
// Controls store their lowest position, resolution and soft takeover; old instrument blocks their note shift, "Recall
// by MIDI" and each snapshot's stored flag.
inline constexpr int kSoftTakeoverVersion = 97;
// The ensemble record holds the sample rate.
inline constexpr int kSampleRateVersion = 98;
// Instruments are module records with an instrument block; delays store their length.
inline constexpr int kInstrumentRecordVersion = 99;
// Records may name the file's kind; the top module is a record of its own.
inline constexpr int kKindStringVersion = 100;
// Modules store a display word and controls a step size; the old count words, the MIDI-kind and remote words and the
// fixed quality went.
inline constexpr int kDisplayWordVersion = 120;
// Macros and instruments store a display word.
inline constexpr int kContainerDisplayVersion = 122;
// Sample modules store a display word; the Sync source its two words.
inline constexpr int kSampleDisplayVersion = 140;
// Sample modules and tapes store their panel position.
inline constexpr int kSamplePanelVersion = 141;
// Snapshot lists start with their count.
inline constexpr int kSnapshotCountVersion = 142;
// The rate code is stored whole (before, less 98).
inline constexpr int kRateCodeBaseVersion = 143;
// Instruments store their tune and controls a full lowest position (version 144 alone wrote one more control word).
inline constexpr int kTuneVersion = 144;
// Instruments store their unison spread.
inline constexpr int kUnisonSpreadVersion = 145;
// Info texts are kept; the MIDI out modules store their range.
inline constexpr int kInfoTextVersion = 150;
// The sample rate is stored in hertz.
inline constexpr int kRateInHertzVersion = 151;
// Window sizes are stored as rectangles without the frame.
inline constexpr int kWindowRectVersion = 157;
// Sampler and Sampler FM store a sample map.
inline constexpr int kSampleMapVersion = 161;
// Modules store their position on the ensemble's panel and their panel visibility.
inline constexpr int kEnsemblePanelVersion = 190;
// The Clock Osc stores its range.
inline constexpr int kClockOscRangeVersion = 191;
// Windows store their stamps.
inline constexpr int kWindowStampVersion = 192;
// Envelopes and filters store a display word.
inline constexpr int kEnvelopeDisplayVersion = 193;
// Graph views store their panel positions.
inline constexpr int kGraphPanelVersion = 194;
// Containers store the SysEx mode.
inline constexpr int kSysExModeVersion = 195;
// The ensemble record holds the control rate, the clock and the tempo.
inline constexpr int kTransportVersion = 196;
// Snapshots store their voice settings; instruments one channel word and the parent snapshot map.
inline constexpr int kSnapshotWordVersion = 197;
// Module headers may carry flags in the low byte; shapers and equalisers store a display word.
inline constexpr int kHeaderFlagsVersion = 198;
// Windows store their states and the layout.
inline constexpr int kWindowLayoutVersion = 200;
// Instruments store "Panel to MIDI Out" and the voice assignment; Program and Channel Aftertouch out their range.
inline constexpr int kPanelToMidiVersion = 231;
// The ensemble record holds the snapshots' tempos.
inline constexpr int kSnapshotTemposVersion = 232;
// Mono is an option flag; the XY pad stores its second axis; old sources no longer carry 128 words more.
inline constexpr int kMonoFlagVersion = 240;
// The view size follows the display word.
inline constexpr int kViewSizeVersion = 250;
// The child count precedes the output count.
inline constexpr int kCountOrderVersion = 251;
// Faders store their lowest position and resolution, and snapshot positions as they are.
inline constexpr int kFaderResolutionVersion = 260;
// Containers store their panel picture.
inline constexpr int kPanelPictureVersion = 262;
// Tapes store their mode.
inline constexpr int kTapeModeVersion = 263;
// Tape lengths are whole seconds.
inline constexpr int kTapeLengthWordVersion = 264;
// Tapes store their default length.
inline constexpr int kTapeDefaultLengthVersion = 266;
// The XY pad stores its Y snapshot positions as they are.
inline constexpr int kXYScaleVersion = 267;
// Old switch variants are no longer converted.
inline constexpr int kSwitchVariantVersion = 302;
// Instruments store their colours.
inline constexpr int kColoursVersion = 303;
// Module records carry the always-active word.
inline constexpr int kAlwaysActiveVersion = 304;

// The tag of a record class: "[", the name's length, the name, 1; the two
// numbers are little-endian whatever the file's byte order. Any thread.
std::string RecordTag(const char* className);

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
inline bool HasKindString(const THeaderWord& head)
{
    return head.version > kKindStringVersion || (head.version == kKindStringVersion && head.kind != 0);
}

bool IsKnownCategory(int category);
bool HasEngineBlock(const TSModul& m);
// Controls whose index is their identification number within the instrument.
bool IsNumberedControl(const TSModul& m);
bool HasSnapshotValues(const TSModul& m);
// A snapshot's unison settings and stored flag as one word: the spread in
// kSpreadUnit steps in bits 0-15, unison in 16-23, minimum unison in 24-29,
// stored in bit 30. Written from the copy a writer reads (TakeStoredCopy).
int32_t SnapshotWord(const TInstr::TCopiedSlots& slots, int n);
void ApplySnapshotWord(TInstr& instr, int n, int32_t word, const TStr& name);
bool HasStepSize(const TSModul& m);
// Old sources that carried 128 further words.
bool DropsOldValues(const TSModul& m, int version);
// Category 0 sets of the view and type parts.
bool IsSampleType(const TSModul& m);
bool IsE1Type(const TSModul& m);
bool IsE2Type(const TSModul& m);
bool IsGraphType(const TSModul& m);
bool IsDelayType(const TSModul& m);
// Sample modules whose record holds a map reference (besides Sampler and Sampler FM).
bool IsMapType(const TSModul& m);
// Old type numbers that stand for newer ones.
void ConvertOldType(TSModul& m);

enum class TViewBlock { None, Control, Macro, Instrument, Params, Sample, Graph, Deco };
// Which view block the module's record carries, by its type and display code.
TViewBlock ViewBlockOf(const TSModul& m);
// The module's view parameters of the class its type takes, made when it has
// none (or one of another class).
TCtrlViewParams& ViewParamsFor(TSModul& m);

} // namespace qv
