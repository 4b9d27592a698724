// Snapshot files: the file is read aside into a set, matched against the
// instrument's controls, and only then put in place.
#include "model/ensemble/snapfile.h"

#include "base/file.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/ownerwait.h"
#include "base/stream.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/owner.h"
#include "model/files/ensfile.h"
#include "model/files/ensfile_types.h"
#include "model/catalogue/recordio.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qv {

namespace {

constexpr char kMagic[8] = {'Q', 'v', 'S', 'n', 'a', 'p', 's', '\0'};
constexpr int32_t kSnapFileVersion = 1;
constexpr int kSnapshots = TInstr::kSnapshots;
// The fewest bytes of a control's record: type, id, empty name, depth 1, positions.
constexpr int64_t kMinControlBytes = 4 * 6 + int64_t(kSnapshots) * 4;
// The id of a control that has none.
constexpr int32_t kNoId = -1;
constexpr int kMaxControls = 100000;
constexpr int kUndoChangeSnapshot = 6;
constexpr char kOtherInstrument[] = "The snapshots in $1 are for another instrument: \"$2\" is not part of this one.";
constexpr char kNoControlOfThis[] = "The snapshots in $1 are for another instrument: they name none of this one's controls.";
constexpr char kEnsembleSnapshots[] = "The snapshots in $1 are the ensemble's, not an instrument's.";
constexpr char kInstrumentSnapshots[] = "The snapshots in $1 are an instrument's, not the ensemble's.";
// What a stored position can be: faders and XY pads keep theirs relative to
// their resolution on this scale, knobs, buttons and switches a MIDI value or
// an entry below it. Text views and parameters keep any number.
constexpr int32_t kMaxScaledPosition = 127000;
constexpr int32_t kMaxMidiPosition = 127;

using TPositions = std::array<int32_t, kSnapshots>;

bool IsXYPad(int category, int number) { return TModuleType{category, number} == types::kXY; }

int32_t* PositionsOf(TSModul& m) { return m.mpMem ? m.mpMem->mpSnapValues : nullptr; }

int32_t* YPositionsOf(TSModul& m)
{
    return m.mpMem && IsXYPad(m.GetCategory(), m.GetNumber()) ? TMemXY::FromMem(m.mpMem)->mpSnapValuesY : nullptr;
}

// A control of the instrument and the child indexes that lead to it.
struct TControlPlace {
    TSModul* module;
    std::vector<int32_t> path;
};

// Depth first, as the instrument stores its positions; a nested instrument
// keeps its own snapshots.
void CollectControls(TSModul& m, std::vector<int32_t>& path, std::vector<TControlPlace>& out)
{
    for (int i = 0; i < m.mNumChildren; ++i) {
        TSModul* c = m.mpChildren[i];
        if (c->IsCategory(kCategoryInstrument))
            continue;
        path.push_back(i);
        if (HasSnapshotValues(*c) && PositionsOf(*c))
            out.push_back({c, path});
        CollectControls(*c, path, out);
        path.pop_back();
    }
}

int32_t IdOf(const TSModul& m) { return IsNumberedControl(m) ? m.mPortIndex : kNoId; }

// The module the path leads to inside the instrument; none when it leaves
// the tree or enters a nested instrument.
TSModul* ModuleAt(TSModul& instrument, const std::vector<int32_t>& path)
{
    TSModul* m = &instrument;
    for (int32_t index : path) {
        if (index < 0 || index >= m->mNumChildren)
            return nullptr;
        m = m->mpChildren[index];
        if (m->IsCategory(kCategoryInstrument))
            return nullptr;
    }
    return m;
}

void WritePositions(TInOut& s, const int32_t* values)
{
    for (int n = 0; n < kSnapshots; ++n)
        s.WriteInt32(values ? values[n] : 0);
}

void ReadPositions(TInOut& s, TPositions& values)
{
    RequireFileBytes(s, int64_t(kSnapshots) * 4);
    for (int32_t& value : values)
        value = ReadFileInt(s);
}

// One control's record as the file has it.
struct TControlRecord {
    int32_t category = 0;
    int32_t number = 0;
    int32_t id = kNoId;
    TStr name;
    std::vector<int32_t> path;
    TPositions positions{};
    TPositions yPositions{};
};

// Everything a file holds, read aside.
struct TSnapshotSet {
    std::array<TStr, kSnapshots> names;
    std::array<int32_t, kSnapshots> words{};
    bool hasTempos = false;
    std::array<float, kSnapshots> tempos{};
    std::vector<TControlRecord> controls;
    std::vector<TSModul*> targets; // the instrument's control of each record
};

// The highest position the control type stores; none (-1) when any is one.
int32_t MaxPosition(int32_t category, int32_t number)
{
    const TModuleType type{category, number};
    if (type == types::kFader || type == types::kXY)
        return kMaxScaledPosition;
    if (type == types::kTextView || type == types::kParameter)
        return -1;
    return kMaxMidiPosition;
}

// A position the control cannot have only comes from damage; applied, it
// would be clamped to some other position without a word.
void CheckPositions(const TControlRecord& c)
{
    const int32_t most = MaxPosition(c.category, c.number);
    if (most < 0)
        return;
    const auto outside = [&](int32_t position) { return position < 0 || position > most; };
    if (std::any_of(c.positions.begin(), c.positions.end(), outside)
        || (IsXYPad(c.category, c.number) && std::any_of(c.yPositions.begin(), c.yPositions.end(), outside)))
        RefuseFile();
}

TControlRecord ReadControl(TInOut& s)
{
    TControlRecord c;
    c.category = ReadFileInt(s);
    c.number = ReadFileInt(s);
    c.id = ReadFileInt(s);
    c.name = ReadFileString(s);
    const int depth = ReadFileCount(s, kMaxNesting, 4);
    if (depth == 0)
        RefuseFile();
    for (int i = 0; i < depth; ++i)
        c.path.push_back(ReadFileInt(s));
    ReadPositions(s, c.positions);
    if (IsXYPad(c.category, c.number))
        ReadPositions(s, c.yPositions);
    CheckPositions(c);
    return c;
}

void ReadSet(TInOut& s, TSnapshotSet& set)
{
    s.SetByteOrder(0);
    ExpectTag(s, kMagic, int(sizeof kMagic));
    const int32_t version = ReadFileInt(s);
    if (version > kSnapFileVersion) {
        TMessage message{TStr(kMsgNewerVersion)};
        message.SetArgNumber(1, float(version));
        ThrowAbort(message);
    }
    if (version < kSnapFileVersion || ReadFileInt(s) != kSnapshots)
        RefuseFile();
    for (int n = 0; n < kSnapshots; ++n) {
        set.names[size_t(n)] = ReadFileString(s);
        set.words[size_t(n)] = ReadFileInt(s);
    }
    const int32_t tempos = ReadFileInt(s);
    if (tempos != 0 && tempos != 1)
        RefuseFile();
    set.hasTempos = tempos == 1;
    if (set.hasTempos)
        for (float& tempo : set.tempos)
            if (tempo = ReadFileFloat(s); !std::isfinite(tempo))
                RefuseFile();
    const int count = ReadFileCount(s, kMaxControls, kMinControlBytes);
    for (int i = 0; i < count; ++i)
        set.controls.push_back(ReadControl(s));
    if (s.Remaining() != 0)
        RefuseFile();
}

[[noreturn]] void RefuseOtherInstrument(IFileName& name, const char* text, const TStr& control = TStr())
{
    TMessage message{MakeStr(text)};
    message.SetArg(1, name.GetPath());
    message.SetArg(2, control);
    ThrowAbort(message);
}

// A control with an id ("Id for Snapshot Files") is found by it wherever it
// sits now; one without, at its place.
TSModul* ControlOf(TSModul& instrument, const std::vector<TControlPlace>& controls, const TControlRecord& c)
{
    for (const TControlPlace& place : controls)
        if (c.id != kNoId && place.module->IsType({c.category, c.number}) && IdOf(*place.module) == c.id)
            return place.module;
    TSModul* m = ModuleAt(instrument, c.path);
    if (!m || !m->IsType({c.category, c.number}) || IdOf(*m) != kNoId || !HasSnapshotValues(*m) || !PositionsOf(*m))
        return nullptr;
    return m;
}

// The file is the ensemble's exactly when it goes to the ensemble (only the
// ensemble's own snapshots keep tempos), and every record names a control of
// the instrument of its type, at most once. A file naming no control is
// another instrument's unless this one has none either: loaded, it would
// only empty the instrument's list of snapshots.
void MatchControls(TSModul& instrument, bool ensembles, IFileName& name, TSnapshotSet& set)
{
    if (set.hasTempos != ensembles)
        RefuseOtherInstrument(name, set.hasTempos ? kEnsembleSnapshots : kInstrumentSnapshots);
    std::vector<TControlPlace> controls;
    std::vector<int32_t> path;
    CollectControls(instrument, path, controls);
    if (set.controls.empty() && !controls.empty())
        RefuseOtherInstrument(name, kNoControlOfThis);
    for (const TControlRecord& c : set.controls) {
        TSModul* m = ControlOf(instrument, controls, c);
        if (!m)
            RefuseOtherInstrument(name, kOtherInstrument, c.name);
        if (std::find(set.targets.begin(), set.targets.end(), m) != set.targets.end())
            RaiseErrorWith(kMsgNotValidFile, MakeStr(kSnapshotFileKind));
        set.targets.push_back(m);
    }
}

TSnapshotSet ReadSnapshotSet(IFileName& name, TSModul& instrument, bool ensembles)
{
    EPtr<IFile> file(NewFile());
    if (!file)
        RaiseError(kGeneralErrorId);
    file->OpenRead(&name, 0);
    TSnapshotSet set;
    try {
        ReadSet(*file, set);
    } catch (...) {
        RethrowNamingFileKind(kSnapshotFileKind);
    }
    file->Close();
    MatchControls(instrument, ensembles, name, set);
    return set;
}

// The edit and compare buffers keep what they hold.
void ApplySet(TEnsemble& ens, TInstr& instr, const TSnapshotSet& set)
{
    for (int n = 0; n < kSnapshots; ++n)
        ApplySnapshotWord(instr, n, set.words[size_t(n)], set.names[size_t(n)]);
    if (set.hasTempos && ens.GetTopModule() == instr.GetModule())
        for (int n = 0; n < kSnapshots; ++n)
            ens.SetSnapshotTempo(n, set.tempos[size_t(n)]);
    for (size_t i = 0; i < set.controls.size(); ++i) {
        TSModul& m = *set.targets[i];
        std::copy(set.controls[i].positions.begin(), set.controls[i].positions.end(), PositionsOf(m));
        if (int32_t* y = YPositionsOf(m))
            std::copy(set.controls[i].yPositions.begin(), set.controls[i].yPositions.end(), y);
    }
}

// The stored positions of a control as the copy of its instrument has them
// (TakeStoredCopy): a store by MIDI or a Snap Shot module goes in whole or
// not at all.
const int32_t* CopiedPositions(const TInstr& instr, TSModul& m, bool y)
{
    const TInstr::TCopiedControl* c = instr.CopiedControl(m.mpMem);
    if (!c)
        return nullptr;
    return y ? c->valuesY.data() : c->values.data();
}

} // namespace

void WriteSnapshotFile(TEnsemble& ens, TInstr& instr, IFileName& name)
{
    TSModul* module = instr.GetModule();
    if (!module)
        RaiseError(kGeneralErrorId);
    TakeStoredCopy(*module);
    const TInstr::TCopiedSlots& copied = instr.CopiedSlots();
    std::vector<TControlPlace> controls;
    std::vector<int32_t> path;
    CollectControls(*module, path, controls);
    const bool tempos = ens.GetTopModule() == module;
    SaveFileReplacing(name, [&](IFile& s) {
        s.SetByteOrder(0);
        s.Write(kMagic, int(sizeof kMagic));
        s.WriteInt32(kSnapFileVersion).WriteInt32(kSnapshots);
        for (int n = 0; n < kSnapshots; ++n) {
            s.WriteString(instr.GetSnapshotName(n));
            s.WriteInt32(SnapshotWord(copied, n));
        }
        s.WriteInt32(tempos ? 1 : 0);
        if (tempos)
            for (int n = 0; n < kSnapshots; ++n)
                WriteFileFloat(s, copied.tempos[size_t(n)]);
        s.WriteInt32(int32_t(controls.size()));
        for (const TControlPlace& c : controls) {
            TSModul& m = *c.module;
            s.WriteInt32(m.GetCategory()).WriteInt32(m.GetNumber()).WriteInt32(IdOf(m));
            s.WriteString(m.mName);
            s.WriteInt32(int32_t(c.path.size()));
            for (int32_t index : c.path)
                s.WriteInt32(index);
            WritePositions(s, CopiedPositions(instr, m, false));
            if (IsXYPad(m.GetCategory(), m.GetNumber()))
                WritePositions(s, CopiedPositions(instr, m, true));
        }
    });
}

bool LoadSnapshotFile(TEnsemble& ens, TInstr& instr, IFileName& name)
{
    TSModul* module = instr.GetModule();
    if (!module)
        return false;
    TSnapshotSet set;
    try {
        set = ReadSnapshotSet(name, *module, ens.GetTopModule() == module);
    } catch (...) {
        ShowCaughtError();
        return false;
    }
    // A program change recalls from the whole set, never from half of it.
    const auto replace = [&] {
        ens.EditDone(kUndoChangeSnapshot);
        ApplySet(ens, instr, set);
    };
    if (ens.Owner().RunStopped(replace) == TStopAnswer::kBlockStuck) {
        TellEngineStuck("the snapshots were not loaded");
        return false;
    }
    instr.SnapshotsReplaced();
    return true;
}

} // namespace qv
