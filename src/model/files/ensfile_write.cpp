// Writing ensemble, instrument and macro files: every record in version 304,
// as the reader reads it.
#include "model/files/ensfile.h"
#include "model/files/ensfile_types.h"

#include "base/file.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/stream.h"
#include "model/catalogue/recordio.h"
#include "model/modules/soundlayer.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/tables/curvetable.h"
#include "model/modules/table.h"
#include "model/views/bmpmanager.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace qv {

namespace {

// Version 304 gives 0x13000. The low byte and the kind bits stay zero.
constexpr int32_t kHeaderWord = kFileVersion << 8;

void WriteTag(TInOut& s, const char* className)
{
    // The reference keeps the returned temporary alive until the function ends. The tag goes out
    // as raw bytes, so the stream's byte order doesn't touch its two numbers.
    const std::string& tag = RecordTag(className);
    s.Write(tag.data(), int(tag.size()));
}

void WriteClose(TInOut& s) { s.Write(kCloseTag, 1); }

void WritePortTexts(TInOut& s, const TPort& port)
{
    // The flags go first because they tell the reader which of the two strings follow: a set
    // default bit means its text is left out.
    const uint32_t flags = port.mFlags & kStoredPortFlags;
    s.WriteInt32(int32_t(flags));
    if (!(flags & PortFlag::DefaultName))
        s.WriteString(port.mName);
    if (!(flags & PortFlag::DefaultInfo))
        s.WriteString(port.mInfo);
}

// A module without a memory block still writes two zeros, so the record keeps its length.
void WriteRange(TInOut& s, const TMem* mem)
{
    WriteFileFloat(s, mem ? mem->mMin : 0.0f);
    WriteFileFloat(s, mem ? mem->mMax : 0.0f);
}

// Null stands for 130 zeros; otherwise the array must hold at least that many words.
void WriteSnapshotValues(TInOut& s, const int32_t* values)
{
    for (int i = 0; i < kSnapshotValueSlots; ++i)
        s.WriteInt32(values ? values[i] : 0);
}

// What the file keeps of a control's positions: the copy its instrument
// took, or for a control outside it (a module no instrument computes, which
// no block reaches) the block's own words.
struct TControlPositions {
    int32_t position = 0;
    int32_t positionY = 0;
    // Borrowed from the instrument's copy or from the memory block, so use them before either
    // changes. Null is written as zeros.
    const int32_t* values = nullptr;
    const int32_t* valuesY = nullptr;
};

// Prefers the copy, so that the positions belong to the same moment as the other copied values,
// and reads the live block only when there is no copy. Without a block everything is zero and
// null.
TControlPositions ControlPositionsOf(const TSModul& m)
{
    TMem* mem = m.mpMem;
    if (!mem)
        return {};
    const TInstr* instr = EngineInstrOf(m);
    if (const TInstr::TCopiedControl* c = instr ? instr->CopiedControl(mem) : nullptr)
        return {c->position, c->positionY, c->values.data(), c->valuesY.data()};
    const TMemXY* xy = m.IsType(types::kXY) ? TMemXY::FromMem(mem) : nullptr;
    return {LoadPosition(mem->mPosition), xy ? LoadPosition(xy->mPositionY) : 0, mem->mpSnapValues,
            xy ? xy->mpSnapValuesY : nullptr};
}

// Red is in the lowest byte: r 0x12, g 0x34, b 0x56 give 0x563412.
uint32_t ColourWord(const TRgb& c) { return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16; }

} // namespace

void WriteFileSignature(TInOut& s)
{
    // Must come before any number is written, since the signature that follows promises
    // little-endian data.
    s.SetByteOrder(0);
    s.Write(kLittleEndianSignature, kSignatureBytes);
}

// Use a new writer for each file: the constructor starts a file write in the bitmap manager and
// the sound layer, and the first-module and copy marks are kept per writer.
TModuleFileWriter::TModuleFileWriter(TInOut& stream, bool withSerials) : mStream(stream), mWithSerials(withSerials)
{
    TBmpManager::BeginFileWrite();
    if (ISoundLayer* sounds = GetSoundLayer())
        sounds->BeginFileWrite();
}

void TModuleFileWriter::WriteEnsemble(const TEnsembleRecord& record)
{
    TInOut& s = mStream;
    // Kept for WriteWindowBlock, which writes it with the container that has no parent. The
    // ensemble record therefore has to be written before the module tree.
    mWindowLayout = record.windowLayout;
    WriteTag(s, kEnsembleClass);
    s.WriteInt32(kHeaderWord);
    s.WriteString(TStr(kEnsembleKindId));
    s.WriteInt32(record.sampleRate).WriteInt32(record.controlRate).WriteInt32(record.clockRunning);
    WriteFileFloat(s, record.tempo);
    // No count precedes the tempos, so the size of this array is part of the file layout.
    for (float tempo : record.snapshotTempos)
        WriteFileFloat(s, tempo);
    if (mWithSerials)
        s.WriteInt32(record.nextModuleSerial);
    WriteClose(s);
}

// Runs once per writer. WriteTree calls it again for every child, but only the outermost module
// triggers the copy, so the values of the whole tree come from one pass.
void TModuleFileWriter::TakeStoredCopyOf(TSModul& m)
{
    if (mCopyTaken)
        return;
    TakeStoredCopy(m);
    mCopyTaken = true;
}

// Writes depth first: the module's closed record, its input ports, its output ports, then each
// child's complete subtree. The child count in the record is what tells a reader where a subtree
// ends.
void TModuleFileWriter::WriteTree(TSModul& m)
{
    TakeStoredCopyOf(m);
    WriteModule(m);
    for (int i = 0; i < m.mNumInPorts; ++i)
        if (m.mpInPorts[i])
            WriteInPort(*m.mpInPorts[i]);
    for (int i = 0; i < m.mNumOutPorts; ++i)
        if (m.mpOutPorts[i])
            WriteOutPort(*m.mpOutPorts[i]);
    for (int j = 0; j < m.mNumChildren; ++j)
        WriteTree(*m.mpChildren[j]);
}

// Writes a macro record without ports whose child count is the size of the group, followed by each
// module's tree. An empty group gives a macro with no children and takes no copy.
void TModuleFileWriter::WriteGroup(const std::vector<TSModul*>& modules)
{
    // The modules sit side by side: the copy is their instrument's, which
    // the first one may be itself.
    if (!modules.empty())
        TakeStoredCopyOf(modules.front()->mpParent ? *modules.front()->mpParent : *modules.front());
    // The macro around them is a stand-in: only its record is written.
    std::unique_ptr<TSModul, void (*)(TSModul*)> group(NewObject<TSModul>(nullptr, nullptr),
                                                       [](TSModul* m) { IBase::Delete(m); });
    if (!group)
        RaiseError(kGeneralErrorId);
    group->SetCategory(kCategoryMacro);
    group->mName = MakeStr("Clipboard");
    WriteModuleRecord(*group, int(modules.size()));
    // Set only while the members are written, as WriteInPort uses it to choose how wires are
    // numbered. It points to the caller's vector.
    mpGroup = &modules;
    for (TSModul* m : modules)
        WriteTree(*m);
    mpGroup = nullptr;
}

// Only the members themselves are found. A module nested inside one gives -1, so its ports keep
// their stored source indices.
int TModuleFileWriter::GroupIndex(const TSModul* m) const
{
    if (!mpGroup)
        return -1;
    const auto found = std::find(mpGroup->begin(), mpGroup->end(), m);
    return found == mpGroup->end() ? -1 : int(found - mpGroup->begin());
}

void TModuleFileWriter::WriteInPort(const TInPort& port)
{
    TInOut& s = mStream;
    WriteTag(s, kInPortClass);
    // Positive ids become 0, while zero and negative ones are kept: 7 is written as 0, -2 as -2.
    s.WriteInt32(port.mKind).WriteInt32(port.mId > 0 ? 0 : port.mId);
    // A member of a group keeps the wires from the group's members beside it,
    // renumbered by their place in the group.
    const bool inGroup = GroupIndex(port.mpMod) >= 0;
    // Collected first because the count precedes the wires and some wires may be dropped.
    std::vector<std::pair<int32_t, int32_t>> sources;
    for (int k = 0; k < port.mNumConnections; ++k) {
        if (!inGroup) {
            sources.emplace_back(port.mSourceModIndex[k], port.mSourcePortIndex[k]);
            continue;
        }
        // In a group A, B, C, where C is fed by output 1 of A and by a module outside, only the
        // pair (0, 1) is kept and the count is 1.
        const TOutPort* from = port.mpSources[k];
        const int index = from ? GroupIndex(from->mpMod) : -1;
        if (index >= 0 && from->mpMod->mpParent == port.mpMod->mpParent)
            sources.emplace_back(index, port.mSourcePortIndex[k]);
    }
    s.WriteInt32(int32_t(sources.size()));
    for (const auto& [module, output] : sources)
        s.WriteInt32(module).WriteInt32(output);
    WritePortTexts(s, port);
    WriteClose(s);
}

void TModuleFileWriter::WriteOutPort(const TOutPort& port)
{
    TInOut& s = mStream;
    WriteTag(s, kOutPortClass);
    s.WriteInt32(port.mKind).WriteInt32(port.mIndex);
    WritePortTexts(s, port);
    WriteClose(s);
}

void TModuleFileWriter::WriteModule(TSModul& m) { WriteModuleRecord(m, m.mNumChildren); }

// The child count is a parameter so that WriteGroup can give one that differs from the module's
// own. The order of the parts is the file format: header, counts, flags, windows, texts, view,
// type or control part, instrument block.
void TModuleFileWriter::WriteModuleRecord(TSModul& m, int children)
{
    TInOut& s = mStream;
    WriteTag(s, kModuleClass);
    s.WriteInt32(kHeaderWord);
    // Only the first module record of a file names the kind; in a group file that is the
    // surrounding macro.
    if (mFirstModule)
        s.WriteString(TStr(kModuleKindId));
    mFirstModule = false;
    s.WritePoint(m.mPos);
    s.WriteInt32(m.mCategory).WriteInt32(m.mNumber).WriteInt32(m.mAlwaysActive);
    if (m.IsType(types::kGrainCloud)) {
        const TCurveTable* c = m.mpCurveTable;
        s.WriteInt32(c ? c->mRiseShape : 0).WriteInt32(c ? c->mFallShape : 0);
        // Without a curve table the length is written as 32 and the switch as 1, the other three
        // words as 0.
        s.WriteInt32(c ? c->mCurveLength : 32).WriteInt32(c ? c->mCurveOn : 1).WriteInt32(c ? c->mOption : 0);
    }
    const TInstr* instr = EngineInstrOf(m);
    const bool ownInstrument = m.IsCategory(kCategoryInstrument);
    // An instrument stores its copied store number in the place where other modules have their
    // port index.
    s.WriteInt32(ownInstrument && instr ? instr->CopiedSlots().storeNumber : m.mPortIndex);
    s.WriteInt32(m.mNumInPorts);
    if (m.IsContainer())
        s.WriteInt32(0);
    s.WriteInt32(children).WriteInt32(m.mNumOutPorts);
    // Inactive is always set and ActivityMark always cleared, so the file doesn't depend on
    // whether the module was running when saved. The default-text bits stay in the word and
    // announce the strings written below.
    s.WriteInt32(int32_t((m.mFlags | ModFlag::Inactive) & ~ModFlag::ActivityMark));
    if (m.IsContainer())
        WriteWindowBlock(m);
    if (!(m.mFlags & ModFlag::DefaultName))
        s.WriteString(m.mName);
    if (!(m.mFlags & ModFlag::DefaultInfo))
        s.WriteString(m.mInfo);
    WriteViewPart(m);
    if (m.IsCategory(kCategoryModule))
        WriteTypePart(m);
    if (m.IsCategory(kCategorySource) || m.IsCategory(kCategorySwitch))
        WriteControlBlock(m);
    if (ownInstrument)
        WriteInstrumentBlock(m);
    if (mWithSerials)
        s.WriteInt32(m.mModuleId);
    WriteClose(s);
}

void TModuleFileWriter::WriteWindowBlock(TSModul& m)
{
    TInOut& s = mStream;
    s.WritePoint(m.mPanelPoint);
    WriteFileRect(s, m.mPanelRect);
    s.WritePoint(m.mStructPoint);
    WriteFileRect(s, m.mStructRect);
    s.WriteInt32(m.mPanelStamp).WriteInt32(m.mStructStamp);
    const TInstr* instr = EngineInstrOf(m);
    s.WriteInt32(instr ? instr->GetSysExMode() : 0);
    s.WriteInt32(m.mPanelState).WriteInt32(m.mStructState);
    // Four strings are always written. Only a container without a parent fills the first one, with
    // the layout taken over by WriteEnsemble.
    s.WriteString(m.mpParent ? TStr() : mWindowLayout);
    for (int i = 1; i < 4; ++i)
        s.WriteString(TStr());
}

void TModuleFileWriter::WriteViewPart(TSModul& m)
{
    TInOut& s = mStream;
    // Control mode 2 with display type 900 gives 0x00020384. The mask keeps a negative display
    // type out of the mode's half. A module without a descriptor has no such word.
    if (m.GetDescriptor())
        s.WriteInt32(int32_t(uint32_t(m.mControlMode) << 16 | (uint32_t(m.mDisplayType) & 0xFFFF)));
    s.WritePoint(m.mViewSize);
    switch (ViewBlockOf(m)) {
    case TViewBlock::Macro:
    case TViewBlock::Instrument: m.mPanelPicture.Write(s); break;
    case TViewBlock::Params: ViewParamsFor(m).Write(s); break;
    case TViewBlock::Sample:
        if (m.mDisplayType == 700)
            ViewParamsFor(m).Write(s);
        break;
    // Display type 0 has nothing to place and writes no points; any other falls through to the two
    // points a Deco module writes.
    case TViewBlock::Graph:
        if (m.mDisplayType == 0)
            break;
        [[fallthrough]];
    case TViewBlock::Deco:
        s.WritePoint(m.mPanelPos);
        s.WritePoint(m.mEnsPanelPos);
        break;
    // Nothing is due here for a switch: its panel points follow in WriteControlBlock.
    case TViewBlock::Control:
    case TViewBlock::None: break;
    }
}

// At most one branch runs, and a type that matches none adds nothing to the record. A missing
// memory block is replaced by fixed values so that the field count stays the same.
void TModuleFileWriter::WriteTypePart(TSModul& m)
{
    TInOut& s = mStream;
    const TMem* mem = m.mpMem;
    auto points = [&] {
        s.WritePoint(m.mPanelPos);
        s.WritePoint(m.mEnsPanelPos);
    };
    if (m.IsAnyOf({types::kControllerOut, types::kPolyAftertouchOut, types::kNoteOut, types::kPitchBendOut})) {
        WriteRange(s, mem);
        if (m.IsAnyOf({types::kControllerOut, types::kPolyAftertouchOut}))
            s.WriteInt32(mem ? mem->mMidiNumber : 0);
    } else if (m.IsAnyOf({types::kProgramOut, types::kChannelAftertouchOut, types::kRampSmoother, types::kSmoother,
                          types::kClockOsc})) {
        WriteRange(s, mem);
    } else if (m.IsAnyOf({types::kLamp, types::kLampAlias, types::kLevelMeter, types::kMeter, types::kLevelLamp})) {
        WriteRange(s, mem);
        points();
    } else if (IsDelayType(m)) {
        WriteFileFloat(s, mem ? mem->mMax : 1000.0f);
    } else if (m.IsAnyOf({types::kSampler, types::kSamplerFm}) || IsMapType(m)) {
        points();
        // With a sound layer present the map comes from there, otherwise from the module's own
        // copy of it.
        if (ISoundLayer* sounds = GetSoundLayer())
            sounds->WriteModuleMap(m, s);
        else
            m.mSounds.map.Write(s);
    } else if (m.IsTapedeck()) {
        const TTapeRef& tape = m.mSounds.tape;
        points();
        s.WriteInt32(tape.mode).WriteInt32(tape.length);
        // The path is stored only for length 0, so the length has to be written before it.
        if (tape.length == 0)
            s.WriteString(tape.path);
        s.WriteInt32(tape.defaultLength);
    } else if (m.IsTable()) {
        // Makes the parameters on demand, which means that saving can change the module.
        if (!m.mpTableParams)
            m.mpTableParams = std::make_unique<TArrayModParams>(&m);
        m.mpTableParams->Write(s);
        // Loaded once, so the pointer tested is the one collected. SaveModuleFile marks these
        // tables as saved after the file is complete.
        TRealArray* table = m.mpTable.load();
        if (table && m.mpTableParams->GetBackup())
            mEmbeddedTables.push_back(table);
    }
}

// Shared by sources and switches. The optional parts follow in a fixed order: snapshot values,
// step size, second axis, Sync words.
void TModuleFileWriter::WriteControlBlock(TSModul& m)
{
    TInOut& s = mStream;
    const TMem* mem = m.mpMem;
    WriteRange(s, mem);
    s.WriteInt32(mem ? mem->mMidiNumber : 0);
    s.WriteInt32(mem ? mem->mLow : 0).WriteInt32(mem ? mem->mResolution : 0);
    s.WriteInt32(m.mSnapIsolate);
    const TControlPositions positions = ControlPositionsOf(m);
    s.WriteInt32(mem ? mem->mSoftTakeover : 0).WriteInt32(positions.position);
    s.WritePoint(m.mPanelPos);
    s.WritePoint(m.mEnsPanelPos);
    if (HasSnapshotValues(m)) {
        s.WriteInt32(kSnapshotValueSlots);
        WriteSnapshotValues(s, positions.values);
    }
    if (HasStepSize(m))
        WriteFileDouble(s, m.mStep);
    if (m.IsType(types::kXY)) {
        // Initialised once and only read afterwards; it supplies the second axis of an XY pad that
        // has no memory block.
        static const TMemXY kFresh = [] {
            TMemXY xy{};
            xy.InitXY();
            return xy;
        }();
        // The cast is there only because FromMem takes a non-const pointer; the block is not
        // modified.
        const TMemXY& y = mem ? *TMemXY::FromMem(const_cast<TMem*>(mem)) : kFresh;
        WriteFileFloat(s, y.mMinY);
        WriteFileFloat(s, y.mMaxY);
        s.WriteInt32(y.mLowY).WriteInt32(y.mResolutionY).WriteInt32(y.mReservedY);
        s.WriteInt32(mem ? positions.positionY : y.mPositionY);
        s.WriteInt32(y.mXYState[0]).WriteInt32(y.mXYState[1]);
        WriteFileFloat(s, y.mStepY);
        s.WriteInt32(y.mXYState[2]);
        // Unlike the first axis, these values have no count before them, so a reader has to know
        // there are 130.
        WriteSnapshotValues(s, mem ? positions.valuesY : y.mpSnapValuesY);
    }
    if (m.IsType(types::kSync))
        s.WriteInt32(m.mSyncA).WriteInt32(m.mSyncB);
}

void TModuleFileWriter::WriteInstrumentBlock(TSModul& m)
{
    TInOut& s = mStream;
    TInstr* instr = EngineInstrOf(m);
    // Without an engine instrument a temporary one supplies the settings, while the voice and
    // unison numbers are taken from the module itself.
    const std::unique_ptr<TInstr> spare(instr ? nullptr : new TInstr(nullptr, nullptr));
    TInstr& in = instr ? *instr : *spare;
    // A spare no block reaches is copied here.
    if (spare)
        spare->CopyStoredValues();
    const TInstr::TCopiedSlots& copied = in.CopiedSlots();
    const int voices = instr ? in.GetVoices() : m.mVoices;
    const int unison = instr ? copied.currentUnison : m.mMaxUnison;
    const int minUnison = instr ? copied.currentMinUnison : m.mMinUnison;
    // 8 voices, unison 3 and minimum unison 2 give 8 | 3 << 8 | 2 << 16, which is 0x20308.
    s.WriteInt32(int32_t((uint32_t(voices) & 0xFF) | (uint32_t(unison) & 0xFF) << 8 | uint32_t(minUnison) << 16));
    s.WriteInt32(in.GetLowNote()).WriteInt32(in.GetHighNote());
    s.WriteInt32(in.GetSustainControl()).WriteInt32(in.GetHoldControl());
    s.WriteInt32(in.GetNoteShift());
    // Bit 0 is recall by MIDI, bit 1 panel to MIDI, and the voice assignment starts at bit 2:
    // recall on, panel off, assignment 1 gives 5.
    s.WriteInt32(int32_t((in.IsRecallByMidi() ? 1u : 0u) | (in.IsPanelToMidi() ? 2u : 0u) |
                         uint32_t(in.GetVoiceAssign()) << 2));
    WriteFileFloat(s, in.GetTune());
    WriteFileFloat(s, copied.currentSpread);
    // Channels are stored less one: receive 1 and send 16 give 0 | 15 << 8, which is 3840.
    s.WriteInt32((in.GetReceiveChannel() - 1) | (in.GetSendChannel() - 1) << 8);
    s.WriteInt32(TInstr::kSnapshots);
    for (int n = 0; n < TInstr::kSnapshots; ++n) {
        s.WriteString(in.GetSnapshotName(n));
        s.WriteInt32(SnapshotWord(copied, n));
    }
    const int parent = (in.IsRecallByParent() ? 1 : 0) | (in.IsStoreByParent() ? 2 : 0);
    s.WriteInt32(parent);
    // The parent map follows only if recall or store by parent is on; the word before it tells the
    // reader which case it has.
    if (parent)
        for (int n = 0; n < TInstr::kSnapshots; ++n)
            s.WriteInt32(copied.parentMap[size_t(n)]);
    s.WritePoint(m.mEnsPanelPos);
    const TRgb* colours = in.GetColours();
    // Only these four colours are stored, without their indices, so their order is part of the
    // format.
    for (int index : {0, 6, 24, 25})
        s.WriteInt32(int32_t(ColourWord(colours[index])));
}

// The signature goes out before the writer exists, and the table list is copied out because the
// writer ends with the lambda.
void SaveModuleFile(IFileName& name, bool withSerials, const std::function<void(TModuleFileWriter&)>& body)
{
    std::vector<TRealArray*> embedded;
    SaveFileReplacing(name, [&](IFile& file) {
        WriteFileSignature(file);
        TModuleFileWriter writer(file, withSerials);
        body(writer);
        embedded = writer.EmbeddedTables();
    });
    // Marked only after the file has been replaced, so an exception on the way leaves the tables
    // unmarked. A save with serials doesn't count as saving them.
    if (!withSerials)
        for (TRealArray* table : embedded)
            table->MarkSaved();
}

void WriteModuleFile(TSModul& module, IFileName& name)
{
    SaveModuleFile(name, false, [&](TModuleFileWriter& writer) { writer.WriteTree(module); });
}

// Goes around SaveModuleFile, so tables embedded in a group file are not marked as saved.
void WriteModuleGroupFile(const std::vector<TSModul*>& modules, IFileName& name)
{
    SaveFileReplacing(name, [&](IFile& file) {
        WriteFileSignature(file);
        TModuleFileWriter writer(file, false);
        writer.WriteGroup(modules);
    });
}

} // namespace qv
