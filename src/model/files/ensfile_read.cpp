// Reading ensemble, instrument and macro files into the model.
#include "model/files/ensfile.h"
#include "model/files/ensfile_types.h"

#include "base/file.h"
#include "base/filemessages.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/shortagemessage.h"
#include "base/stream.h"
#include "model/catalogue/recordio.h"
#include "model/modules/soundlayer.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/tables/curvetable.h"
#include "model/tables/tablecells.h"
#include "model/modules/table.h"
#include "model/views/bmpmanager.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace qv {

namespace {

// ExpectTag reads into a stack buffer of this size, so a tag has to fit in it. A longer one is
// refused before a byte is read.
constexpr int kMaxTagBytes = 1000;
// Before kKindStringVersion the low part of an ensemble's header word counts the instrument blocks
// that follow, and this is the highest count accepted.
constexpr int kMaxOldInstrumentBlocks = 16;
constexpr int kMaxChannelWords = 16;

// The version goes into the message as its $1 argument. The call does not return, so callers carry
// on below it as if the test had passed.
[[noreturn]] void AbortWithVersion(int messageId, int version)
{
    TMessage message{TStr(messageId)};
    message.SetArg(1, VersionToText(version));
    ThrowAbort(message);
}

// The stored rates of versions before 151 that stand for a rate code.
int RateFromCode(int value)
{
    // The place in the table is the code less 1102: 1102 gives 132300, 1106 gives 44100 and 1115,
    // the last entry, gives 20000. A value outside that range is handed back unchanged.
    static constexpr int kRates[] = {132300, 88200, 66150, 53333, 44100, 40000, 35556,
                                     33075,  29091, 26667, 24615, 22050, 21333, 20000};
    if (value >= 1102 && value <= 1115)
        return kRates[value - 1102];
    return value;
}

// An undo snapshot carries extra words that other streams do not have: a serial in the ensemble
// record and an id at the end of each module record. Answering wrongly here would put the reader
// out of step. A module with no ensemble counts as no snapshot.
bool IsUndoSnapshot(const TSModul& m) { return m.mpEnsemble && m.mpEnsemble->IsUndoSuspended(); }

void SetFlagBit(TSModul& m, uint32_t bit, bool on) { m.mFlags = on ? (m.mFlags | bit) : (m.mFlags & ~bit); }

// Old files chose this display variant by the type's number alone, whatever its category.
bool IsOneSevenFourteen(const TSModul& m)
{
    const int n = m.GetNumber();
    return n == 1 || n == 14 || n == 7;
}

// A fresh array of snapshot positions, all 0; null when memory is short.
int32_t* RenewSnapshotArray(int32_t*& values)
{
    // The caller's pointer is replaced even when the allocation fails, so it holds null then and
    // not the deleted array.
    delete[] values;
    values = new (std::nothrow) int32_t[kSnapshotValueSlots]();
    if (!values)
        ShowOutOfMemory();
    return values;
}

// n stored positions (entries the file lacks stay 0), scaled by factor.
void ReadSnapshotValues(TInOut& s, int32_t*& values, int n, int factor)
{
    // When memory was short the values are still read and dropped, because the fields after them
    // must be found at the right place. The loop does not check n, so callers must keep it within
    // kSnapshotValueSlots.
    int32_t* target = RenewSnapshotArray(values);
    for (int i = 0; i < n; ++i) {
        int32_t v = ReadFileInt(s);
        // The product is made in 64 bits and then cut to 32, so a large stored value does not
        // overflow a signed int. With factor 1000 a stored 3 becomes 3000.
        if (target)
            target[i] = int32_t(int64_t(v) * factor); // a damaged value wraps, as it did
    }
}

// Passes over n words that this version of the format stores but the model has no use for. The
// whole run is asked for first, as a 64-bit byte count, and n = 0 reads nothing.
void DropInts(TInOut& s, int n)
{
    RequireFileBytes(s, int64_t(n) * 4);
    for (int i = 0; i < n; ++i)
        ReadFileInt(s);
}

// The port's own fields (between the record's frame); a damaged record is
// refused like every other, and a kind outside 0..3 names no pin.
template <class Port> void ReadPortFields(TInOut& s, Port& port, int version)
{
    try {
        port.Read(s, version);
    } catch (const TAbortError&) {
        RefuseFile();
    }
    // The kind is tested after the port has read itself, since the value comes from the record.
    if (port.mKind < kPinMonoAudio || port.mKind > kPinPolyEvent)
        RefuseFile();
}

// One instrument block of a version-99 ensemble; only the first (top != null) is kept.
void ReadOldInstrumentBlock(TInOut& s, TSModul* top, int v)
{
    // With top null, or a top without an engine instrument, the same fields are still read, so the
    // stream ends up at the next block either way.
    TInstr* instr = top ? EngineInstrOf(*top) : nullptr;
    int voices = ReadFileInt(s);
    int low = ReadFileInt(s);
    int high = ReadFileInt(s);
    int sustain = ReadFileInt(s);
    int hold = ReadFileInt(s);
    int channels = ReadFileCount(s, kMaxChannelWords, 4);
    int shift = 0;
    int recallByMidi = 0;
    if (v >= kSoftTakeoverVersion) {
        shift = ReadFileInt(s);
        recallByMidi = ReadFileInt(s);
    }
    // Only the first channel word is kept. A block with a count of 0 leaves the receive channel at
    // 1.
    int receive = 1;
    for (int i = 0; i < channels; ++i) {
        int word = ReadFileInt(s);
        if (i == 0)
            receive = word;
    }
    ReadFileString(s); // the name is not kept
    for (int n = 0; n < TInstr::kSnapshots; ++n) {
        TStr name = ReadFileString(s);
        // Before kSoftTakeoverVersion a slot has a name but no word saying whether it is filled,
        // so each slot counts as stored.
        int stored = v >= kSoftTakeoverVersion ? ReadFileInt(s) : 1;
        if (instr)
            instr->SetSnapshotStored(n, stored != 0, name);
    }
    if (!top)
        return;
    // The voice count belongs to the module itself, so it is set even when there is no engine
    // instrument to take the other settings.
    top->mVoices = voices;
    if (!instr)
        return;
    instr->SetLowerNoteLimit(low);
    instr->SetUpperNoteLimit(high);
    instr->SetSustainControl(sustain);
    instr->SetHoldControl(hold);
    instr->SetNoteShift(shift);
    instr->SetRecallByMidi(recallByMidi != 0);
    instr->SetReceiveChannel(receive);
}

void ReadCurveBlock(TInOut& s, TSModul& m)
{
    // All five words are taken before the table is looked for or made. If no table can be had,
    // they are dropped and the stream is still at the field after the block.
    int32_t words[5];
    for (int32_t& w : words)
        w = ReadFileInt(s);
    if (!m.mpCurveTable)
        m.mpCurveTable = NewObject<TCurveTable>();
    TCurveTable* curves = m.mpCurveTable;
    if (!curves)
        return;
    curves->mRiseShape = words[0];
    curves->mFallShape = words[1];
    curves->mCurveLength = words[2];
    curves->mCurveOn = words[3];
    curves->SetOption(words[4]);
    curves->SetRising(words[0]);
    curves->SetFalling(words[1]);
}

// Without a top module (a check) the instrument block of versions before 100 is read and dropped.
void ReadEnsembleRecord(TInOut& s, TEnsembleRecord& record, TSModul* top, bool undoSnapshot)
{
    const std::string& tag = RecordTag(kEnsembleClass);
    ExpectTag(s, tag.data(), int(tag.size()));
    THeaderWord head = THeaderWord::Split(ReadFileInt(s));
    const int v = head.version;
    // The low part is a block count in old files and must be 0 from kKindStringVersion on. This
    // comes before the test for a newer version, so a newer file with a low part other than 0 is
    // refused as damaged and not reported as too new.
    if (head.low > kMaxOldInstrumentBlocks || (v >= kKindStringVersion && head.low != 0))
        RefuseFile();
    if (v > kFileVersion)
        AbortWithVersion(kMsgNewerVersion, v);
    if (v < kKindStringVersion && head.kind != 0)
        RefuseFile();
    if (HasKindString(head))
        if (ReadFileString(s) != TStr(kEnsembleKindId))
            RefuseFile();
    record.version = v;
    if (v >= kSampleRateVersion) {
        int rate = ReadFileInt(s);
        // The oldest codes are 98 lower than the ones RateFromCode knows. A stored 1008 becomes
        // 1106 here and 44100 below, so the shift has to come first.
        if (v < kRateCodeBaseVersion)
            rate += 98;
        if (v < kRateInHertzVersion)
            rate = RateFromCode(rate);
        record.sampleRate = rate;
    }
    if (v >= kTransportVersion) {
        // The has... flags tell the caller which fields came from the file. Without them the
        // record keeps what it was created with.
        record.hasTransport = true;
        record.controlRate = ReadFileInt(s);
        record.clockRunning = ReadFileInt(s);
        record.tempo = ReadFileFloat(s);
    }
    if (v >= kSnapshotTemposVersion) {
        record.hasTempos = true;
        for (float& tempo : record.snapshotTempos)
            tempo = ReadFileFloat(s);
    }
    if (v < kKindStringVersion) {
        // The top module of these files is an instrument described here.
        if (top) {
            // The block fills top's engine instrument, so the category and the instrument must be
            // there before the loop. An instrument that top already has is kept.
            top->SetCategory(kCategoryInstrument);
            if (!top->mpInstr && top->mpEnsemble)
                top->mpInstr = top->mpEnsemble->NewInstr(top);
        }
        // With a count of 3, block 0 goes to top, while blocks 1 and 2 are read with a null top
        // and dropped.
        for (int block = 0; block < head.low; ++block)
            ReadOldInstrumentBlock(s, block == 0 ? top : nullptr, v);
    }
    if (undoSnapshot) {
        record.hasSerial = true;
        record.nextModuleSerial = ReadFileInt(s);
    }
    // The closing tag also proves the layout: if the version tests above took too many or too few
    // bytes, the next byte will hardly match and the file is refused here, not somewhere in the
    // module tree.
    ExpectTag(s, kCloseTag, 1);
}

// A module record's tag and header word, and the kind string of the file's first module record.
THeaderWord ReadModuleHead(TInOut& s, bool firstRecord)
{
    const std::string& tag = RecordTag(kModuleClass);
    ExpectTag(s, tag.data(), int(tag.size()));
    const THeaderWord head = THeaderWord::Split(ReadFileInt(s));
    const int v = head.version;
    // Files between these two versions must have a low part of 0. From kHeaderFlagsVersion on it
    // may carry bits, but bit 8 is refused in every version by the next test.
    if (v >= kKindStringVersion && v < kHeaderFlagsVersion && head.low != 0)
        RefuseFile();
    if (head.low & 8)
        RefuseFile();
    // Only the file's first record says which version wrote it: a later one that claims a newer
    // version than the file's is damaged.
    if (v > kFileVersion && !firstRecord)
        RefuseFile();
    if (v > kFileVersion)
        AbortWithVersion(kMsgNewerVersion, v);
    if (v < kKindStringVersion && head.kind != 0)
        AbortWithVersion(kMsgNotValidFile, v);
    // The kind string is written once, with the first module record. A later record may have the
    // same header bits, yet no string follows it, so reading one there would swallow the start of
    // its fields.
    if (HasKindString(head) && firstRecord)
        if (ReadFileString(s) != TStr(kModuleKindId))
            AbortWithVersion(kMsgNotValidFile, v);
    return head;
}

} // namespace

// ---------------------------------------------------------------- signature and tags

const char* ModuleFileKind(IFileName& name)
{
    // The word returned is put into the "not a valid file" message by ReadFileSignature.
    switch (name.GetType()) {
    case kFileInstrument: return "instrument";
    case kFileMacro: return "macro";
    default: return "module";
    }
}

// Call this only from inside a catch block, because the bare throw raises the exception being
// handled. An abort passes unchanged, since it carries its own message. An error whose last id is
// kMsgNotValidFile is raised again with the kind filled in, and anything else, such as
// std::bad_alloc, goes on as it was.
void RethrowNamingFileKind(const char* kind)
{
    try {
        throw;
    } catch (const TAbortError&) {
        throw;
    } catch (const TError&) {
        if (LastErrorId() == kMsgNotValidFile)
            RaiseErrorWith(kMsgNotValidFile, MakeStr(kind));
        throw;
    }
}

// Answers 0 for the little-endian signature, 1 for the big-endian one and 2 for neither. If n is
// not kSignatureBytes nothing is read and the answer is 2. The stream's two marks are set in every
// case, so a failed match clears those of an earlier one.
int MatchFileSignature(TInOut& s, int n)
{
    unsigned char bytes[kSignatureBytes] = {};
    int got = (n == kSignatureBytes) ? s.Read(bytes, n) : 0;
    bool little = got == kSignatureBytes && std::memcmp(bytes, kLittleEndianSignature, kSignatureBytes) == 0;
    bool big = got == kSignatureBytes && std::memcmp(bytes, kBigEndianSignature, kSignatureBytes) == 0;
    s.SetForeignText(big ? 1 : 0);
    s.SetUserWord(little ? 1 : 0);
    if (little)
        return 0;
    if (big)
        return 1;
    return 2;
}

// Must run before the first ReadFileInt on the stream, since the byte order of all later numbers
// is set here. The signature itself is compared as plain bytes and needs no order.
void ReadFileSignature(TInOut& s, const char* kind)
{
    int order = MatchFileSignature(s, kSignatureBytes);
    // The reader's caller says what went wrong, once.
    if (order == 2)
        RaiseErrorWith(kMsgNotValidFile, MakeStr(kind));
    s.SetByteOrder(order);
}

// Opening and closing tags both go through here. The length is checked against the buffer, then
// against the bytes left, and only then are the bytes read and compared.
void ExpectTag(TInOut& s, const void* bytes, int n)
{
    if (n < 0 || n > kMaxTagBytes)
        RefuseFile();
    RequireFileBytes(s, n);
    unsigned char read[kMaxTagBytes];
    if (s.Read(read, n) != n || std::memcmp(read, bytes, size_t(n)) != 0)
        RefuseFile();
}

// ---------------------------------------------------------------- ensemble record

TModuleFileReader::TModuleFileReader(TInOut& stream, int loadStage) : mStream(stream), mLoadStage(loadStage) {}

// Stand-in tables go with the modules of a refused tree; pictures have no such owner.
TModuleFileReader::~TModuleFileReader() { TBmpManager::DropReadAside(); }

// Call this after the whole tree has been read and before the reader is destroyed. The destructor
// drops the pictures set aside, so a read that ends in an exception leaves none of them behind.
void TModuleFileReader::Accept() { TBmpManager::CommitReadAside(); }

void TModuleFileReader::ReadEnsemble(TEnsembleRecord& record, TSModul& top)
{
    // The stage is 0 at the start, 1 after the ensemble record and 2 once a module record has
    // begun. The ensemble record may therefore come once, and first. A reader created with stage
    // 1, as ReadModuleFile does, accepts none at all.
    if (mLoadStage >= 1)
        RefuseFile();
    ReadEnsembleRecord(mStream, record, &top, IsUndoSnapshot(top));
    mLoadStage = 1;
}

// ---------------------------------------------------------------- module tree

// Macros nest a handful of levels deep in any ensemble built by hand; the
// limit leaves room for every real one, while every walk of the tree that
// recurses (reading, writing, building the engine's lists, making and
// dropping views, deleting) stays far inside the smallest thread stack the
// program runs on, a plug-in host's included.
int NestingDepth(const TSModul& m)
{
    // Counts the parents, so a module without one has depth 0 and its direct children have depth
    // 1.
    int depth = 0;
    for (const TSModul* p = m.GetParent(); p; p = p->GetParent())
        ++depth;
    return depth;
}

TMessage NestingLimitMessage()
{
    TMessage message{MakeStr("Modules cannot be nested more than $1 levels deep.")};
    message.SetArg(1, MakeStr(std::to_string(kMaxNesting).c_str()));
    return message;
}

// Reads a module's record, then its in ports, its out ports and its children, each child being a
// whole tree in turn. Wires name siblings by index, so they are checked and resolved last: a wire
// of child 0 may lead from child 5.
void TModuleFileReader::ReadTree(TSModul& m)
{
    ReadModule(m);
    const int v = m.GetFileVersion();
    // ReadModule leaves the three counts in members, and the recursive call below overwrites them
    // for each child. The copies keep this module's own counts for its loops.
    const int ins = mInPorts;
    const int outs = mOutPorts;
    const int children = mChildren;
    for (int i = 0; i < ins; ++i) {
        // A module may already have ports when its record is read, so the old one is deleted
        // first.
        delete m.mpInPorts[i];
        m.mpInPorts[i] = NewObject<TInPort>(&m);
        if (!m.mpInPorts[i])
            RefuseFile(); // the port's record could not be passed over
        // The count goes up before the port's record is read. If that read throws, the count
        // covers just the ports made so far, and whoever deletes the module finds no unfilled slot
        // within it.
        m.mNumInPorts = i + 1;
        ReadInPort(*m.mpInPorts[i], v);
    }
    for (int i = 0; i < outs; ++i) {
        delete m.mpOutPorts[i];
        m.mpOutPorts[i] = NewObject<TOutPort>(&m);
        if (!m.mpOutPorts[i])
            RefuseFile();
        m.mNumOutPorts = i + 1;
        ReadOutPort(*m.mpOutPorts[i], v);
    }
    if (const TModuleDescriptor* d = m.GetDescriptor())
        m.ConformToDescriptor(*d, true);
    // Tested before the first child is made, and only for a module that has children. With
    // mGroupLevels at 0, a module at depth kMaxNesting may exist but hold none. ReadTree goes one
    // level deeper only past this line, so its own recursion is bounded too.
    if (children > 0 && NestingDepth(m) - mGroupLevels >= kMaxNesting)
        ThrowAbort(NestingLimitMessage());
    for (int j = 0; j < children; ++j) {
        TSModul* child = TSModul::New(m.mpEnsemble, &m);
        if (!child)
            throw std::bad_alloc();   // the user was told: no word of a damaged file
        // The child is hung into its parent before its record is read, so that if the read fails
        // halfway the child still belongs to the tree and goes with it.
        m.mpChildren[j] = child;
        m.mNumChildren = j + 1;
        ReadTree(*child);
    }
    // The check has to come before ResolveWires, as the wires still hold raw numbers from the
    // file.
    CheckChildren(m);
    m.ResolveWires();
}

// Wires and terminals must name what the file built: a wire a child and an
// output of it, an In or Out terminal a port of this module.
void TModuleFileReader::CheckChildren(TSModul& m)
{
    for (int j = 0; j < m.mNumChildren; ++j) {
        TSModul* child = m.mpChildren[j];
        if (child->IsCategory(kCategoryInTerminal) && (child->mPortIndex < 0 || child->mPortIndex >= m.mNumInPorts))
            RefuseFile();
        if (child->IsCategory(kCategoryOutTerminal) && (child->mPortIndex < 0 || child->mPortIndex >= m.mNumOutPorts))
            RefuseFile();
        for (int p = 0; p < child->mNumInPorts; ++p) {
            const TInPort* in = child->mpInPorts[p];
            for (int k = 0; in && k < in->mNumConnections; ++k) {
                // A connection that already has its source pointer does not depend on the stored
                // indexes, so they are not tested.
                if (in->mpSources[k])
                    continue;
                int a = in->mSourceModIndex[k];
                int b = in->mSourcePortIndex[k];
                // The order of the tests matters: a is proved to be a child before it is used to
                // look up the outputs, and b to be one of that child's outputs before its slot is
                // read. With 3 children, a = 3 is refused.
                if (a < 0 || a >= m.mNumChildren || b < 0 || b >= m.mpChildren[a]->mNumOutPorts ||
                    !m.mpChildren[a]->mpOutPorts[b])
                    RefuseFile();
            }
        }
    }
}

// A port record has no version of its own and is read with that of its module. The tags around it
// catch a port that took more or fewer bytes than were written.
void TModuleFileReader::ReadInPort(TInPort& port, int version)
{
    const std::string& tag = RecordTag(kInPortClass);
    ExpectTag(mStream, tag.data(), int(tag.size()));
    ReadPortFields(mStream, port, version);
    ExpectTag(mStream, kCloseTag, 1);
}

void TModuleFileReader::ReadOutPort(TOutPort& port, int version)
{
    const std::string& tag = RecordTag(kOutPortClass);
    ExpectTag(mStream, tag.data(), int(tag.size()));
    ReadPortFields(mStream, port, version);
    ExpectTag(mStream, kCloseTag, 1);
}

// ---------------------------------------------------------------- module record

void TModuleFileReader::ReadModule(TSModul& m)
{
    TInOut& s = mStream;
    const THeaderWord head = ReadModuleHead(s, !ModuleRecordRead());
    const int v = head.version;
    // ReadTree takes the version from the module afterwards and uses it for the port records.
    m.mFileVersion = v;
    mLoadStage = 2;

    m.mPos = ReadFilePoint(s);
    int category = ReadFileInt(s);
    // Tested before it is stored, because most decisions about the rest of the record depend on
    // the category.
    if (!IsKnownCategory(category))
        RefuseFile();
    m.mCategory = category;
    m.mNumber = ReadFileInt(s);
    // Before the engine block is made, so that it is the block of the new type.
    ConvertOldType(m);
    if (v >= kAlwaysActiveVersion)
        m.mAlwaysActive = ReadFileInt(s) != 0 ? 1 : 0;
    else if (m.IsType(types::kXY))
        m.mAlwaysActive = 1;
    // A module that is no instrument works within its parent's. The pointer is set before the
    // engine block is made and may be replaced by TakeInstrument further down.
    if (!m.IsCategory(kCategoryInstrument) && m.mpParent)
        m.mpInstr = m.mpParent->mpInstr;
    // The type part and the control block write through mpMem without testing it, so a module that
    // needs a block and cannot get one ends the read here.
    if (HasEngineBlock(m) && !m.mpMem) {
        m.CreateEngineMemory(kInPlace);
        if (!m.mpMem)
            RefuseFile();
    }
    if (m.IsType(types::kGrainCloud))
        ReadCurveBlock(s, m);

    // What the index means depends on the module: the store number for an instrument, a control
    // number for a numbered control, and otherwise the port index that CheckChildren tests for
    // terminals.
    int index = ReadFileInt(s);
    int oldMono = ReadCounts(m, v);
    TakeInstrument(m, index, v);
    // TakeInstrument may have given the module a different instrument, so the engine block is
    // pointed at it only now.
    if (m.mpMem)
        m.mpMem->mpInstr = EngineInstrOf(m);
    m.mPortIndex = index;
    if (IsNumberedControl(m))
        if (TInstr* instr = EngineInstrOf(m))
            m.mPortIndex = instr->ControlNumberRead(index);
    if (v >= kFlagsWordVersion) {
        // Inactive is set whatever the file says, so a module that has just been read starts out
        // inactive.
        m.mFlags = uint32_t(ReadFileInt(s)) | ModFlag::Inactive;
        if (v < kMonoFlagVersion)
            SetFlagBit(m, ModFlag::Mono, oldMono & 1);
        if (v < kDisplayWordVersion)
            m.SetQuality(1);
        if (m.IsContainer())
            ReadWindowBlock(m, v);
    }
    // The flags word decides whether a name and an info text are in the file at all, so it has to
    // be read before them. With a default flag set, no string is stored.
    if (!(m.mFlags & ModFlag::DefaultName))
        m.mName = ReadFileString(s);
    if (!(m.mFlags & ModFlag::DefaultInfo)) {
        m.mInfo = ReadFileString(s);
        // The old text is read to get past it and then dropped.
        if (v < kInfoTextVersion)
            m.mInfo = TStr();
    }
    // The order is fixed both by the file and by the data: ReadDisplay uses the flags read above,
    // and ReadViewPart chooses its layout by the display type that ReadDisplay has converted.
    ReadDisplay(m, v);
    ReadViewPart(m, v);
    if (m.IsCategory(kCategoryModule))
        ReadTypePart(m, v);
    if (m.IsCategory(kCategorySource) || m.IsCategory(kCategorySwitch))
        ReadControlBlock(m, v);
    // Old files have one panel position, used for both panels. The copy must come after the parts
    // above, as they are the ones that read mPanelPos.
    if (v < kEnsemblePanelVersion)
        m.mEnsPanelPos = m.mPanelPos;
    // The number is changed this late because the view and type parts above were laid out for the
    // old type.
    if (m.IsType(types::kOldComment))
        m.mNumber = types::kComment.number;
    if (m.IsCategory(kCategoryInstrument) && v >= kInstrumentRecordVersion)
        ReadInstrumentBlock(m, v);
    if (IsUndoSnapshot(m))
        m.mModuleId = ReadFileInt(s);
    ExpectTag(s, kCloseTag, 1);
}


// The index is read before; answers the old mono word (0 from version 240 on).
int TModuleFileReader::ReadCounts(TSModul& m, int v)
{
    TInOut& s = mStream;
    // Each count is read with an upper limit, which keeps the later loops within the port and
    // child arrays, and with the size of the smallest record it could stand for.
    const int ins = ReadFileCount(s, TSModul::kMaxPorts, kMinInPortRecord);
    if (v < kDisplayWordVersion)
        DropInts(s, 3);
    int outs = 0;
    int children = 0;
    // The older order is outputs, dropped words, children. The newer one puts the children before
    // the outputs. A file older than both versions named in the sum drops 2 + 3 = 5 words between
    // them.
    if (v < kCountOrderVersion) {
        outs = ReadFileCount(s, TSModul::kMaxPorts, kMinOutPortRecord);
        DropInts(s, (v < kDisplayWordVersion ? 2 : 0) + (v < kMonoFlagVersion ? 3 : 0));
        children = ReadFileCount(s, TSModul::kMaxChildren, kMinModuleRecord);
    } else {
        if (m.IsContainer())
            ReadFileInt(s); // reserved
        children = ReadFileCount(s, TSModul::kMaxChildren, kMinModuleRecord);
        outs = ReadFileCount(s, TSModul::kMaxPorts, kMinOutPortRecord);
    }
    // The counts grow as the ports and children are made (ReadTree).
    mInPorts = ins;
    mOutPorts = outs;
    mChildren = children;
    if (v < kDisplayWordVersion)
        DropInts(s, 2);
    return v < kMonoFlagVersion ? ReadFileInt(s) : 0;
}

// There are three cases: an instrument of a newer file gets an engine instrument of its own,
// numbered by the index; any other module with a parent shares the parent's; and one without a
// parent becomes an instrument. In the last case the category tests later in ReadModule see the
// new category.
void TModuleFileReader::TakeInstrument(TSModul& m, int index, int v)
{
    if (v >= kInstrumentRecordVersion && m.IsCategory(kCategoryInstrument)) {
        // The instrument it had is handed over for later deletion and not deleted on the spot.
        if (m.mpInstr && m.mpEnsemble)
            m.mpEnsemble->DeleteInstrLater(m.mpInstr);
        m.mpInstr = m.mpEnsemble ? m.mpEnsemble->NewInstr(&m) : nullptr;
        if (TInstr* instr = EngineInstrOf(m))
            instr->SetStoreNumber(index);
    } else if (m.mpParent) {
        m.mpInstr = m.mpParent->mpInstr;
    } else {
        m.mCategory = kCategoryInstrument;
    }
}

void TModuleFileReader::ReadWindowBlock(TSModul& m, int v)
{
    TInOut& s = mStream;
    if (v < kDisplayWordVersion)
        ReadFileInt(s);
    // Old files store outer window sizes. A panel stored as 412 by 357 becomes a rectangle of 400
    // by 300. The structure window has a lower frame, 31 instead of 57. The subtraction is done in
    // 64 bits so that a very small stored value cannot overflow.
    if (v < kWindowRectVersion) {
        // The stored sizes include the window's frame.
        auto size = [&s](int frame) { return int32_t(int64_t(ReadFileInt(s)) - frame); };
        int32_t w = size(12);
        int32_t h = size(57);
        m.mPanelPoint = ReadFilePoint(s);
        m.mPanelRect = TRect{0, 0, w, h};
        w = size(12);
        h = size(31);
        m.mStructPoint = ReadFilePoint(s);
        m.mStructRect = TRect{0, 0, w, h};
    } else {
        m.mPanelPoint = ReadFilePoint(s);
        m.mPanelRect = ReadFileRect(s);
        m.mStructPoint = ReadFilePoint(s);
        m.mStructRect = ReadFileRect(s);
    }
    if (v >= kWindowStampVersion) {
        m.mPanelStamp = ReadFileInt(s);
        m.mStructStamp = ReadFileInt(s);
    } else {
        m.mPanelStamp = 0;
        // With no stamps stored, the top module's structure window gets 1 and everything else 0.
        m.mStructStamp = m.mpParent ? 0 : 1;
    }
    if (v >= kSysExModeVersion) {
        int lock = ReadFileInt(s);
        if (TInstr* instr = EngineInstrOf(m))
            instr->SetSysExMode(lock);
    }
    m.mPanelState = 0;
    m.mStructState = 0;
    if (v >= kWindowLayoutVersion) {
        m.mPanelState = ReadFileInt(s);
        m.mStructState = ReadFileInt(s);
        // Every container stores a layout string, but only that of the module without a parent is
        // kept. The three strings after it are read to get past them.
        TStr layout = ReadFileString(s);
        if (!m.mpParent)
            mWindowLayout = layout;
        for (int i = 1; i < 4; ++i)
            ReadFileString(s);
    }
}

// The display word, the view size and the conversion of old display codes.
void TModuleFileReader::ReadDisplay(TSModul& m, int v)
{
    TInOut& s = mStream;
    // The word is absent for a module without a descriptor and for the listed kinds in versions
    // before each got its own display. Reading it there would take a word of the next field.
    if (v >= kDisplayWordVersion && m.GetDescriptor() && !(v < kContainerDisplayVersion && m.IsContainer()) &&
        !(v < kSampleDisplayVersion && IsSampleType(m)) && !(v < kEnvelopeDisplayVersion && IsE1Type(m)) &&
        !(v < kHeaderFlagsVersion && IsE2Type(m))) {
        int32_t word = ReadFileInt(s);
        // The lower half is the display type and the upper half, taken with its sign, the variant:
        // 0x00050032 gives type 50 and variant 5.
        m.mDisplayType = word & 0xFFFF;
        m.mControlMode = int16_t(uint32_t(word) >> 16);
    }
    if (v >= kViewSizeVersion)
        m.mViewSize = ReadFilePoint(s);

    // These are references, so the conversions below change the module itself.
    int& code = m.mDisplayType;
    int& variant = m.mControlMode;
    const bool small = m.mFlags & kSmallVariantFlag;
    if (v < kSwitchVariantVersion && code == 50 && variant == 5 && IsOneSevenFourteen(m))
        variant = 12;
    // The cases form one chain, so a code is converted at most once. Code 200 becomes 50, and its
    // variant changes only for small displays.
    if (code == 200) {
        code = 50;
        if (small)
            variant = IsOneSevenFourteen(m) ? 12 : 5;
    } else if (code == 2 || code == 1) {
        // Code 2 becomes 10, or 12 when small, and code 1 becomes 20 or 22. The fixed size
        // replaces any view size read above.
        int base = code == 2 ? 10 : 20;
        code = small ? base + 2 : base;
        m.mViewSize = small ? TPoint{43, 43} : TPoint{91, 91};
    } else if (code >= 3 && code <= 5) {
        // Codes 3, 4 and 5 become variants 1, 2 and 3 of a single type, which is 42 when small and
        // 40 otherwise. The variant must be worked out before code is overwritten.
        variant = code - 2;
        code = small ? 42 : 40;
    } else if (code >= 300 && code <= 303) {
        // The variants do not follow the order of the codes: 300 gives 6, 301 gives 8, 302 gives 9
        // and 303 gives 7.
        static constexpr int kVariants[] = {6, 8, 9, 7};
        variant = kVariants[code - 300];
        code = 350;
    } else if (code == 400) {
        code = 450;
        m.mViewSize = TPoint{91, 91};
        variant = m.IsType(types::kMeter) ? 9 : 8;
        if (v < kViewSizeVersion)
            m.mFlags |= ModFlag::ValueHidden;
    }
}

void TModuleFileReader::ReadViewPart(TSModul& m, int v)
{
    TInOut& s = mStream;
    // Before kEnsemblePanelVersion, visibility in the ensemble panel is not taken from the file
    // but worked out from where the module stands.
    auto ensembleVisibility = [&m] { SetFlagBit(m, ModFlag::VisibleInEns, m.IsInEnsembleStructure()); };
    switch (ViewBlockOf(m)) {
    case TViewBlock::Control:
        if (v < kEnsemblePanelVersion) {
            m.mFlags |= ModFlag::VisibleInInstr;
            ensembleVisibility();
        }
        break;
    case TViewBlock::Macro:
        if (m.mDisplayType == 0) {
            m.mDisplayType = 100;
            m.mFlags &= ~ModFlag::VisibleInInstr;
        } else if (v < kSampleDisplayVersion) {
            m.mFlags |= ModFlag::VisibleInInstr;
        }
        if (v < kViewSizeVersion)
            m.mControlMode = 5;
        if (v < kEnsemblePanelVersion)
            ensembleVisibility();
        if (v >= kPanelPictureVersion)
            m.mPanelPicture.Read(s);
        break;
    case TViewBlock::Instrument:
        m.mDisplayType = 110;
        // An instrument's visibility does not depend on the stored flags: it is shown in the
        // ensemble panel and not in its own.
        m.mFlags = (m.mFlags & ~ModFlag::VisibleInInstr) | ModFlag::VisibleInEns;
        if (v >= kPanelPictureVersion)
            m.mPanelPicture.Read(s);
        break;
    case TViewBlock::Params:
        ViewParamsFor(m).Read(s);
        break;
    case TViewBlock::Sample:
        if (m.mDisplayType == 0) {
            m.mDisplayType = 500;
            m.mFlags &= ~(ModFlag::VisibleInInstr | ModFlag::LabelHidden);
        }
        // This is a test of its own and not an else, so that type 0, just turned into 500, goes on
        // to become 700. Such a module gets fresh view parameters and reads none. Only a module
        // stored as 700 has them in the file.
        if (m.mDisplayType == 500) {
            m.mDisplayType = 700;
            m.mViewSize = TPoint{88, 52};
            m.mFlags |= ModFlag::PictureHidden;
            m.mpViewParams.reset();
            ViewParamsFor(m);
        } else if (m.mDisplayType == 700) {
            ViewParamsFor(m).Read(s);
        }
        if (v < kEnsemblePanelVersion)
            ensembleVisibility();
        break;
    case TViewBlock::Graph:
        if (m.mDisplayType == 0) {
            m.mDisplayType = 600;
            m.mFlags &= ~(ModFlag::VisibleInInstr | ModFlag::VisibleInEns | ModFlag::LabelHidden);
            m.mViewSize = TPoint{100, 52};
            // Type 0 has no size or positions in the file, so nothing more may be read for it.
            break;
        }
        // From kViewSizeVersion on the size was already read in ReadDisplay, so the two places
        // together read it once.
        if (v < kViewSizeVersion)
            m.mViewSize = ReadFilePoint(s);
        if (v >= kGraphPanelVersion) {
            m.mPanelPos = ReadFilePoint(s);
            m.mEnsPanelPos = ReadFilePoint(s);
        }
        break;
    case TViewBlock::Deco:
        if (v < kViewSizeVersion)
            m.mViewSize = ReadFilePoint(s);
        m.mPanelPos = ReadFilePoint(s);
        m.mEnsPanelPos = ReadFilePoint(s);
        break;
    case TViewBlock::None: break;
    }
}

void TModuleFileReader::ReadTypePart(TSModul& m, int v)
{
    TInOut& s = mStream;
    TMem* mem = m.mpMem; // every ordinary module has its block (ReadModule)
    auto range = [&] {
        mem->mMin = ReadFileFloat(s);
        mem->mMax = ReadFileFloat(s);
    };
    // The flag says whether the panel position is in the file. The ensemble position depends on
    // the version alone.
    auto panelPoints = [&](bool first) {
        if (first)
            m.mPanelPos = ReadFilePoint(s);
        if (v >= kEnsemblePanelVersion)
            m.mEnsPanelPos = ReadFilePoint(s);
    };
    if (m.IsAnyOf({types::kControllerOut, types::kPolyAftertouchOut, types::kNoteOut, types::kPitchBendOut})) {
        if (v >= kInfoTextVersion) {
            range();
            if (m.IsAnyOf({types::kControllerOut, types::kPolyAftertouchOut}))
                mem->mMidiNumber = ReadFileInt(s);
        }
    } else if (m.IsAnyOf({types::kProgramOut, types::kChannelAftertouchOut})) {
        if (v >= kPanelToMidiVersion)
            range();
    } else if (m.IsAnyOf({types::kLamp, types::kLampAlias, types::kLevelMeter, types::kMeter, types::kLevelLamp})) {
        range();
        panelPoints(true);
        if (v < kEnsemblePanelVersion) {
            m.mFlags |= ModFlag::VisibleInInstr;
            SetFlagBit(m, ModFlag::VisibleInEns, m.IsInEnsembleStructure());
        }
    } else if (m.IsAnyOf({types::kRampSmoother, types::kSmoother})) {
        range();
    } else if (m.IsType(types::kClockOsc)) {
        if (v >= kClockOscRangeVersion)
            range();
    } else if (IsDelayType(m)) {
        // Older files hold no value here, so nothing is read and the maximum becomes 1000.
        mem->mMax = v >= kInstrumentRecordVersion ? ReadFileFloat(s) : 1000.0f;
    } else if (m.IsAnyOf({types::kSampler, types::kSamplerFm}) || IsMapType(m)) {
        // Map types have the panel position and the current map record in any version. Samplers
        // have them only from the versions tested here.
        panelPoints(v >= kSamplePanelVersion || IsMapType(m));
        ReadMapRecord(m, v >= kSampleMapVersion || IsMapType(m));
    } else if (m.IsTapedeck()) {
        ReadTapeBlock(m, v);
    } else if (m.IsTable()) {
        if (!m.mpTableParams)
            m.mpTableParams = std::make_unique<TArrayModParams>(&m);
        m.mpTableParams->Read(s);
    }
}

// The sound layer, when there is one, reads the record itself; otherwise the module's own map
// does. Whichever runs must use up the record exactly, because ReadModule goes on from where it
// stops.
void TModuleFileReader::ReadMapRecord(TSModul& m, bool current)
{
    TInOut& s = mStream;
    ISoundLayer* sounds = GetSoundLayer();
    if (sounds && current)
        sounds->ReadModuleMap(m, s);
    else if (sounds)
        sounds->ReadLegacySample(m, s);
    else if (current)
        m.mSounds.map.Read(s);
    else
        m.mSounds.map.ReadLegacySample(s, m.IsBackupSound());
}

void TModuleFileReader::ReadTapeBlock(TSModul& m, int v)
{
    TInOut& s = mStream;
    TTapeRef& tape = m.mSounds.tape;
    if (v >= kSamplePanelVersion)
        m.mPanelPos = ReadFilePoint(s);
    if (v >= kEnsemblePanelVersion)
        m.mEnsPanelPos = ReadFilePoint(s);
    if (v >= kTapeModeVersion)
        tape.mode = ReadFileInt(s);
    if (v < kTapeLengthWordVersion) {
        float seconds = ReadFileFloat(s);
        // Written as the negation of the valid range so that a NaN is refused as well. The range
        // also has to be proved before the cast below, which drops the fraction: 12.9 becomes 12.
        if (!(seconds >= 0.0f && seconds < float(kMaxTapeSeconds)))
            RefuseFile();
        tape.length = int32_t(seconds);
    } else {
        tape.length = ReadFileInt(s);
        if (tape.length < 0 || tape.length >= kMaxTapeSeconds)
            RefuseFile();
    }
    // A path is stored only when the length is 0, so the length has to be known first.
    tape.path = tape.length == 0 ? ReadFileString(s) : TStr();
    if (v >= kTapeDefaultLengthVersion)
        tape.defaultLength = ReadFileInt(s);
    // Has to follow the default length read just above. A length of 0 with a default of 60 gives a
    // maximum of 60.
    m.mpMem->mMax = float(tape.length != 0 ? tape.length : tape.defaultLength);
}

void TModuleFileReader::ReadControlBlock(TSModul& m, int v)
{
    TInOut& s = mStream;
    TMem& mem = *m.mpMem; // every control has its block (ReadModule)
    mem.mMin = ReadFileFloat(s);
    mem.mMax = ReadFileFloat(s);
    mem.mMidiNumber = ReadFileInt(s);
    // These files hold two words here as well, but they are passed over, and mLow and mResolution
    // stay as they were.
    if (v < kSoftTakeoverVersion || (m.IsType(types::kFader) && v < kFaderResolutionVersion)) {
        DropInts(s, 2);
    } else {
        mem.mLow = ReadFileInt(s);
        mem.mResolution = ReadFileInt(s);
        // Only the lowest 8 bits count in older files: 0x0105 is read as 5.
        if (v < kTuneVersion)
            mem.mLow &= 0xFF;
    }
    m.mSnapIsolate = ReadFileInt(s);
    if (v < kSoftTakeoverVersion) {
        ReadFileInt(s);
    } else if (v < kDisplayWordVersion) {
        // The files between these two versions store the MIDI kind as a word here, and any value
        // but 0 becomes 1.
        int oldKind = ReadFileInt(s);
        m.SetMidiKind(oldKind != 0 ? 1 : 0);
        mem.mSoftTakeover = ReadFileInt(s);
    } else {
        mem.mSoftTakeover = ReadFileInt(s);
    }
    mem.mPosition = ReadFileInt(s);
    if (v < kDisplayWordVersion)
        SetFlagBit(m, ModFlag::Remote, ReadFileInt(s) & 1);
    m.mPanelPos = ReadFilePoint(s);
    if (v >= kEnsemblePanelVersion)
        m.mEnsPanelPos = ReadFilePoint(s);
    // Files of exactly this version have one more word here, those before and after it do not.
    if (v == kTuneVersion)
        ReadFileInt(s);
    // Stays 0 for a module without snapshot values. The Y values further down use the same count,
    // as the file does not store a second one.
    int snapCount = 0;
    if (HasSnapshotValues(m)) {
        snapCount = v < kSnapshotCountVersion ? TInstr::kSnapshots : ReadFileCount(s, kSnapshotValueSlots, 4);
        const int factor = (v < kFaderResolutionVersion && m.IsAnyOf({types::kFader, types::kAudioSwitch2})) ? 1000 : 1;
        ReadSnapshotValues(s, mem.mpSnapValues, snapCount, factor);
    }
    if (HasStepSize(m) && v >= kDisplayWordVersion)
        m.mStep = ReadFileDouble(s);
    if (m.IsType(types::kXY) && v >= kMonoFlagVersion) {
        // Only an XY module may be treated this way. Its block was made for its type in
        // ReadModule, after old types had been converted. The fields are read in file order, which
        // puts the step between the second and third state word.
        TMemXY& y = *TMemXY::FromMem(m.mpMem);
        y.mMinY = ReadFileFloat(s);
        y.mMaxY = ReadFileFloat(s);
        y.mLowY = ReadFileInt(s);
        y.mResolutionY = ReadFileInt(s);
        y.mReservedY = ReadFileInt(s);
        y.mPositionY = ReadFileInt(s);
        y.mXYState[0] = ReadFileInt(s);
        y.mXYState[1] = ReadFileInt(s);
        y.mStepY = ReadFileFloat(s);
        y.mXYState[2] = ReadFileInt(s);
        // The count was checked against the X values only, so the bytes for the Y values are asked
        // for separately.
        RequireFileBytes(s, int64_t(snapCount) * 4);
        ReadSnapshotValues(s, y.mpSnapValuesY, snapCount, v < kXYScaleVersion ? 1000 : 1);
    }
    if (v < kMonoFlagVersion && DropsOldValues(m, v))
        DropInts(s, TInstr::kSnapshots);
    if (m.IsType(types::kSync) && v >= kSampleDisplayVersion) {
        m.mSyncA = ReadFileInt(s);
        m.mSyncB = ReadFileInt(s);
    }
}

void TModuleFileReader::ReadInstrumentBlock(TSModul& m, int v)
{
    TInOut& s = mStream;
    TInstr* instr = EngineInstrOf(m);
    std::unique_ptr<TInstr> spare; // takes what a missing instrument would have
    if (!instr)
        spare = std::make_unique<TInstr>(nullptr, nullptr);
    // Through this reference the reads and setters below run the same way whether or not the
    // module has an engine instrument, and the stream stays in step.
    TInstr& in = instr ? *instr : *spare;
    // Three numbers share one word: 0x00010408 means 8 voices, at most 4 in unison and at least 1.
    // A unison of 0 is raised to 1.
    int32_t voices = ReadFileInt(s);
    m.mVoices = voices & 0xFF;
    m.mMaxUnison = (voices >> 8) & 0xFF;
    m.mMinUnison = int16_t(uint32_t(voices) >> 16);
    if (m.mMaxUnison == 0)
        m.mMaxUnison = 1;
    if (m.mMinUnison == 0)
        m.mMinUnison = 1;
    in.SetLowerNoteLimit(ReadFileInt(s));
    in.SetUpperNoteLimit(ReadFileInt(s));
    in.SetSustainControl(ReadFileInt(s));
    in.SetHoldControl(ReadFileInt(s));
    // The older format stores a count here and that many channel words further down. The newer one
    // stores no count and has one word.
    int channels = v < kSnapshotWordVersion ? ReadFileCount(s, kMaxChannelWords, 4) : 1;
    in.SetNoteShift(ReadFileInt(s));
    int32_t program = ReadFileInt(s);
    // Bit 0 is recall by MIDI. In newer files bit 1 is panel to MIDI and the rest the voice
    // assignment, so 7 turns both on and gives assignment 1.
    in.SetRecallByMidi(program & 1);
    if (v >= kPanelToMidiVersion) {
        in.SetAllPanelToMidi(program & 2);
        in.SetVoiceAssign(int(uint32_t(program) >> 2));
    }
    if (v >= kTuneVersion)
        in.SetTune(ReadFileFloat(s), false);
    if (v >= kUnisonSpreadVersion)
        in.SetUnisonSpread(ReadFileFloat(s));
    // The first word gives the receive channel and the last the send channel, so a single word
    // gives both: 0x0203 means receive on 4 and send on 3. Old files with a count of 0 leave both
    // as they were.
    for (int i = 0; i < channels; ++i) {
        int32_t word = ReadFileInt(s);
        if (i == 0)
            in.SetReceiveChannel((word & 15) + 1);
        if (i == channels - 1)
            in.SetSendChannel(int(uint32_t(word) >> 8) + 1);
    }
    int snapshots = v < kSnapshotCountVersion ? TInstr::kSnapshots : ReadFileCount(s, TInstr::kSnapshots, 8);
    for (int n = 0; n < snapshots; ++n) {
        TStr name = ReadFileString(s);
        int32_t word = ReadFileInt(s);
        // In older files the word only says whether the slot is filled. Later ones pack more into
        // it, which ApplySnapshotWord takes apart.
        if (v < kSnapshotWordVersion) {
            in.SetSnapshotStored(n, word != 0, name);
            continue;
        }
        ApplySnapshotWord(in, n, word, name);
    }
    // Slots beyond the stored count are emptied, so that nothing an instrument held before the
    // read stays in them.
    for (int n = snapshots; n < TInstr::kSnapshots; ++n)
        in.SetSnapshotStored(n, false, TStr());
    if (v >= kSnapshotWordVersion) {
        int32_t parent = ReadFileInt(s);
        in.SetRecallByParent(parent & 1);
        in.SetStoreByParent(parent & 2);
        // The map is in the file only when at least one of the two parent bits is set.
        if (parent & 3) {
            RequireFileBytes(s, int64_t(TInstr::kSnapshots) * 4);
            for (int n = 0; n < TInstr::kSnapshots; ++n)
                in.SetParentSnapMap(n, ReadFileInt(s));
        }
    }
    if (v >= kEnsemblePanelVersion)
        m.mEnsPanelPos = ReadFilePoint(s);
    if (v >= kColoursVersion) {
        RequireFileBytes(s, 16);
        in.ReadColours(s);
    }
    // Runs for files without colours too.
    in.UpdateColours();
}

// Reads no further than the first module's header word and kind string, and builds no module.
// Failing to open the file is reported as it is, because that happens before the try block.
void CheckEnsembleFileHead(IFileName& name)
{
    EPtr<IFile> file(NewFile());
    if (!file)
        RaiseError(kGeneralErrorId);
    file->OpenRead(&name, 0);
    try {
        ReadFileSignature(*file, kEnsembleFileKind);
        TEnsembleRecord record;
        // The null top makes old instrument blocks be read and dropped. The last argument is false
        // because a file on disk is no undo snapshot and has no serial.
        ReadEnsembleRecord(*file, record, nullptr, false);
        ReadModuleHead(*file, true);
    } catch (...) {
        RethrowNamingFileKind(kEnsembleFileKind);
    }
    file->Close();
}

// ---------------------------------------------------------------- instrument and macro files

bool ReadModuleFile(TSModul& module, IFileName& name, bool group)
{
    bool read = false;
    try {
        // The file is not to blame when memory runs short: the user hears of
        // memory, once, from the guard, and the module that ran short,
        // whatever of it was read, does not go in.
        const bool whole = RunUserEdit([&] {
            EPtr<IFile> file(NewFile());
            if (!file)
                RaiseError(kGeneralErrorId);
            file->OpenRead(&name, 0);
            {
                // The module is no child of its parent yet: no block reaches
                // what is made for it.
                const TReadAside aside;
                // Starting at stage 1 fits these files, which go from the signature straight to a
                // module record.
                TModuleFileReader reader(*file, 1);
                if (group)
                    reader.ReadAsGroup();
                ReadFileSignature(*file, ModuleFileKind(name));
                reader.ReadTree(module);
                if (!reader.ModuleRecordRead())
                    AbortWithVersion(kMsgNotValidFile, module.GetFileVersion());
                // Reached only when the whole tree was read. Any exception before it leaves the
                // pictures to the reader's destructor.
                reader.Accept();
            }
            CommitStandInTables();
            file->Close();
            module.ApplyVoiceSettings();
            if (ISoundLayer* sounds = GetSoundLayer())
                sounds->ResolveMissingSounds(1, name);
            read = true;
        });
        // Both are needed: the guard must report that the edit went through, and the last line of
        // the block must have been reached.
        return whole && read;
    } catch (const TAbortError& error) {
        // The abort names the file and its fault: one message is enough.
        ShowMessageOk(error.Message());
        return false;
    } catch (...) {
    }
    // Errors other than an abort end up here and get one general message with the path of the
    // file.
    TMessage message{TStr(kMsgCannotRead)};
    message.SetArg(1, name.GetPath());
    ShowMessageOk(message);
    return false;
}

} // namespace qv
