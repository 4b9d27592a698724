// Module files: round trips through the writer and the reader, old versions,
// and files that lie.
#include "filefixture.h"

#include "base/abortmessage.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"

#include "model/files/ensfile_types.h"
#include "model/catalogue/recordio.h"
#include "model/modules/port.h"
#include "model/views/bmpmanager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

// Writes records by hand, field by field, for the versions the writer no
// longer writes.
struct TRecordBytes {
    // The bytes built so far. The field writers append here and return the object, so a chain of
    // calls stands in the order of the file. Nothing is checked: a test must itself write the
    // counts that fit the records it adds afterwards.
    TMemoryStream s;
    // The signature goes in first and once, so one object stands for a whole file and further
    // records are simply chained on behind it.
    TRecordBytes() { s.Write(kLittleEndianSignature, kSignatureBytes); }
    TRecordBytes& Int(int32_t v)
    {
        s.WriteInt32(v);
        return *this;
    }
    TRecordBytes& Ints(int n, int32_t v)
    {
        for (int i = 0; i < n; ++i)
            Int(v);
        return *this;
    }
    TRecordBytes& Float(float v)
    {
        WriteFileFloat(s, v);
        return *this;
    }
    TRecordBytes& Str(const char* text)
    {
        s.WriteString(MakeStr(text));
        return *this;
    }
    TRecordBytes& Tag(const char* className)
    {
        // The tag is written as bare characters, without the length word that Str puts before its
        // text.
        const std::string& tag = RecordTag(className);
        s.Write(tag.data(), int(tag.size()));
        return *this;
    }
    TRecordBytes& Close()
    {
        // The bracket ends a record's own fields only. Ports and children follow it as records of
        // their own, which is why Macro closes before the caller adds what its counts promise.
        s.Write("]", 1);
        return *this;
    }
    // Tag, header word and (first record) kind string, position, type.
    TRecordBytes& Head(int version, TModuleType type, bool first)
    {
        // The version sits above the low byte of the header word: 250 becomes 250 << 8, or 64000.
        // The low byte stays 0 here; the version 99 ensemble below puts its block count there.
        Tag(kModuleClass).Int(version << 8);
        // Only a file's first record carries the kind string, and only above version 100, so a
        // child written with first set would shift the fields that follow.
        if (first && version > 100)
            Str("Module");
        Int(0).Int(0).Int(type.category).Int(type.number);
        if (version >= 304)
            Int(0);
        return *this;
    }
    // A macro (version >= 200) with the given children and out-ports and no texts.
    TRecordBytes& Macro(int version, int children, int outs)
    {
        // A macro made here is the first record of its file, hence the fixed true. Its children
        // have to be written with first false.
        Head(version, types::kMacro, true).Int(0).Int(0);
        // Up to version 250 the out-ports come before the children; from 251 on another word comes
        // first and the two counts change places. With 0 children and 2 outs, version 250 gets 2,
        // 0 and version 251 gets 0, 0, 2.
        if (version <= 250)
            Int(outs).Int(children);
        else
            Int(0).Int(children).Int(outs);
        Int(ModFlag::DefaultName | ModFlag::DefaultInfo);
        Ints(2 + 4 + 2 + 4, 0).Ints(2, 0).Int(0).Ints(2, 0).Str("").Str("").Str("").Str("");
        Int(100).Int(0).Int(0); // display word, view size
        if (version >= 262)
            Str("").Int(0).Int(0);
        return Close();
    }
    // A Fader or another control with n snapshot values.
    TRecordBytes& Control(int version, TModuleType type, int index, std::initializer_list<int32_t> snapshots)
    {
        Head(version, type, false).Int(index).Int(0);
        if (version <= 250)
            Int(0).Int(0);
        else
            Int(0).Int(0);
        Int(ModFlag::DefaultName | ModFlag::DefaultInfo);
        Int(20).Int(0).Int(91); // display word, view size
        Float(0.0f).Float(1.0f).Int(7);
        Int(0).Int(127); // lowest position, resolution (dropped for old Faders)
        Int(0).Int(0).Int(64); // snap isolate, soft takeover, position
        Int(0).Int(0).Int(0).Int(0);
        // The count comes directly before the values, and the values directly before the step.
        // With an empty list the count is therefore 13 bytes from the end: 4 for itself, 8 for the
        // double and 1 for the bracket.
        Int(int(snapshots.size()));
        for (int32_t v : snapshots)
            Int(v);
        // One step of the 127 written above as the resolution, over the range 0.0 to 1.0.
        double step = 1.0 / 127.0;
        s.WriteDoubleArray(&step, 1);
        return Close();
    }
    TBytes Bytes() const { return s.bytes; }
};

// Overwrites four bytes in place, so the file keeps its length and later offsets hold. The offset
// need not be aligned, hence memcpy; at + 4 must not pass the end of the bytes.
void Patch(TBytes& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Gives the offset of the first match, so a marker has to be unique or the wanted one has to come
// first. A miss is recorded as a test failure and returns bytes.size(), which is no place to
// patch.
size_t Find(const TBytes& bytes, const std::string& text)
{
    auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    EXPECT_NE(it, bytes.end()) << text;
    return size_t(it - bytes.begin());
}

size_t FindInt(const TBytes& bytes, int32_t value)
{
    // The length 4 is given because a small number holds zero bytes, at which a plain C string
    // would end. The search may match at any offset, aligned or not, so the value should be an
    // unusual one.
    return Find(bytes, std::string(reinterpret_cast<const char*>(&value), 4));
}

class EnsFileTest : public FileTest {
protected:
    // An instrument with every module type, wires, stored values, sounds,
    // pictures and texts.
    TSModul* BuildRich(TInstrTree& ens)
    {
        TSModul* instr = ens.Insert(ens.top, types::kInstrument);
        InsertEveryType(ens, instr);
        // The macro, fader and sampler are kept in members so that a test can ask the source tree
        // for their child index and look up the same place in the tree read back.
        macro = ens.Insert(instr, types::kMacro);
        // The order of these four inserts matters: the round trip test expects the two oscillators
        // at child places 1 and 2, between the terminals.
        ens.Insert(macro, types::kInTerminalPolyAudio);
        TSModul* saw = ens.Insert(macro, types::kSawFm);
        TSModul* target = ens.Insert(macro, types::kSawFm);
        ens.Insert(macro, types::kOutTerminalPolyAudio);
        EXPECT_EQ(Wire(saw, 0, target, 1), 0);
        fader = ens.Insert(instr, types::kFader);
        fader->mpMem->mpSnapValues[3] = 42;
        fader->mName = MakeStr("Cutoff");
        sampler = ens.Insert(instr, types::kSampler);
        TSampleMapEntryRef entry;
        entry.sound.folder = MakeStr("/sounds");
        entry.sound.name = MakeStr("piano.wav");
        entry.sound.type = 4;
        sampler->mSounds.map.entries.push_back(entry);
        TSModul* tape = ens.Insert(instr, types::kTapedeck2);
        tape->mSounds.tape.path = MakeStr("/tapes/take.wav");
        TSModul* text = ens.Insert(instr, types::kTextView);
        auto& lines = static_cast<TTextCtrlViewParams&>(ViewParamsFor(*text));
        lines.SetLineCount(3);
        lines.SetLine(2, MakeStr("third"));
        TSModul* xy = ens.Insert(instr, types::kXY);
        static_cast<TXYViewParams&>(ViewParamsFor(*xy)).mXLabel = MakeStr("Pitch");
        // Two pixels wide and one high, with two different colours, so that a mixed-up pixel order
        // shows in the check of the second one.
        auto* picture = new TPicture{2, 1, {0xFF112233u, 0xFF445566u}};
        (new TSharedBmp(picture, MakeStr("panel.tga")))->AddUser(macro);
        macro->mPanelPicture.Reset(picture);
        TInstr* engine = instr->mpInstr->EngineInstr();
        engine->SetSnapshotStored(5, true, MakeStr("Bright"));
        engine->SetTune(0.5f, false);
        engine->SetReceiveChannel(3);
        engine->SetVoices(4, 2, 1);
        return instr;
    }

    // A chain of n macros, each the only child of the one before. The writer
    // writes a few levels; deeper chains repeat one level's bytes, spliced in
    // where the files of three and four levels first differ.
    TBytes MacroChain(int n)
    {
        // Writes a chain of the given number of macros. The first is inserted before the loop and
        // the loop counts down before it tests, so 3 levels make one insert plus two more.
        auto write = [&](int levels) {
            auto ens = NewTree();
            TSModul* first = ens->Insert(ens->top, types::kMacro);
            for (TSModul* m = first; --levels > 0;)
                m = ens->Insert(m, types::kMacro);
            return Write(*first);
        };
        if (n <= 4)
            return write(n);
        // Three and four levels are the base because their difference is exactly one level in the
        // middle of a chain. Splicing needs no tree, so it also gives depths at which Insert would
        // refuse.
        const TBytes three = write(3);
        const TBytes four = write(4);
        // The three-level file comes first because mismatch is given no end for the second range;
        // the second must be at least as long as the first.
        const auto at = size_t(std::mismatch(three.begin(), three.end(), four.begin()).first - three.begin());
        const size_t level = four.size() - three.size();
        TBytes chain(three.begin(), three.begin() + ptrdiff_t(at));
        // Three levels are already there, so n - 3 copies go in: three for a chain of 6, 97 for
        // one of 100. The rest of the three-level file then closes the chain.
        for (int i = 3; i < n; ++i)
            chain.insert(chain.end(), four.begin() + ptrdiff_t(at), four.begin() + ptrdiff_t(at + level));
        chain.insert(chain.end(), three.begin() + ptrdiff_t(at), three.end());
        return chain;
    }

    TSModul* macro = nullptr;
    TSModul* fader = nullptr;
    TSModul* sampler = nullptr;
};

TEST_F(EnsFileTest, EveryModuleTypeWritesAndReadsBackTheSameRecords)
{
    auto ens = NewTree();
    TSModul* instr = BuildRich(*ens);
    // The model is compared through its bytes: written, read, written again. A field that the
    // writer leaves out would not show up this way, so some values are also checked directly
    // below.
    TBytes first = Write(*instr);
    auto back = Read(first);
    TSModul* root = ReadRoot(*back);
    TBytes second = Write(*root);
    // Equal sizes are asserted first because the mismatch in the message below walks the second
    // file by the length of the first.
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "first difference at "
                                 << std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();

    TInstr* engine = root->mpInstr->EngineInstr();
    EXPECT_EQ(engine->GetSnapshotName(5), MakeStr("Bright"));
    EXPECT_EQ(engine->GetVoices(), 4);
    EXPECT_EQ(engine->GetReceiveChannel(), 3);
    TSModul* readFader = root->mpChildren[instr->GetChildIndex(fader)];
    EXPECT_EQ(readFader->mpMem->mpSnapValues[3], 42);
    EXPECT_EQ(readFader->mName, MakeStr("Cutoff"));
    EXPECT_EQ(root->mpChildren[instr->GetChildIndex(sampler)]->mSounds, sampler->mSounds);
    TSModul* readMacro = root->mpChildren[instr->GetChildIndex(macro)];
    ASSERT_TRUE(readMacro->IsCategory(kCategoryMacro));
    // Both sides are pointers in the tree that was read, so this shows that the wire was joined to
    // the new module's port and not just that its indexes were kept.
    EXPECT_EQ(readMacro->mpChildren[2]->mpInPorts[1]->mpSources[0], readMacro->mpChildren[1]->mpOutPorts[0]);
    ASSERT_NE(readMacro->mPanelPicture.Get(), nullptr);
    EXPECT_EQ(readMacro->mPanelPicture.Get()->pixels[1], 0xFF445566u);
}

TEST_F(EnsFileTest, ABigEndianFileReadsTheSameModel)
{
    auto ens = NewTree();
    TSModul* instr = BuildRich(*ens);
    TBytes little = Write(*instr);
    TMemoryStream big;
    // The signature is written as raw bytes before the byte order is switched; the numbers that
    // follow then go out in the other order.
    big.Write(kBigEndianSignature, kSignatureBytes);
    big.SetByteOrder(1);
    TModuleFileWriter(big, false).WriteTree(*instr);
    // Without this check the test would also pass if the byte order had no effect and both files
    // were the same.
    ASSERT_NE(big.bytes, little);
    auto back = Read(big.bytes);
    // Writing the tree that was read gives the usual byte order again, so the two models can be
    // compared as bytes.
    EXPECT_TRUE(Write(*ReadRoot(*back)) == little);
}

TEST_F(EnsFileTest, SignaturesOtherThanTheTwoAreRefused)
{
    TBytes bytes = Write(*NewTree()->top);
    bytes[1] = 0x03;
    // Refused once, as a failure that names the kind of file for its reader's caller to say.
    EXPECT_EQ(ReadError(bytes), -1);
    EXPECT_EQ(LastErrorId(), kMsgNotValidFile);
    EXPECT_TRUE(messages.shown.empty()) << "nothing said on the way";
}

TEST_F(EnsFileTest, EveryTruncationOfAValidFileIsRefused)
{
    auto ens = NewTree();
    TSModul* instr = ens.get()->Insert(ens->top, types::kInstrument);
    TSModul* macro = ens->Insert(instr, types::kMacro);
    // A mix of types whose records differ, so that the cuts fall inside many kinds of field. The
    // file is kept small because it is read once for every byte of its length.
    for (TModuleType type : {types::kSawtooth, types::kSampler, types::kTapedeck2, types::kAudioTable, types::kSnapShot,
                             types::kFader, types::kXY, types::kTextView})
        ens->Insert(macro, type);
    auto* picture = new TPicture{1, 1, {0xFF000000u}};
    (new TSharedBmp(picture, MakeStr("t.tga")))->AddUser(instr);
    instr->mPanelPicture.Reset(picture);
    TBytes bytes = Write(*instr);
    for (size_t length = 0; length < bytes.size(); ++length) {
        TBytes cut(bytes.begin(), bytes.begin() + long(length));
        int error = ReadError(cut);
        ASSERT_NE(error, 0) << "a file cut to " << length << " bytes was read";
    }
    // The whole file has to be readable, or the refusals above could have had some other cause
    // than the cut.
    EXPECT_EQ(ReadError(bytes), 0);
}

// Fields patched in a written file: each names something the model cannot hold.
TEST_F(EnsFileTest, CountsIndexesAndSizesBeyondTheLimitsAreRefused)
{
    struct TCase {
        const char* what;
        int32_t offsetFromPosition; // bytes after the module's x position
        int32_t value;
    };
    // A plain module's record after its position: category, number, always
    // active, index, in-ports, children, out-ports.
    const TCase cases[] = {
        {"20 in-ports", 16, 20},    {"-1 in-ports", 16, -1},     {"100 children", 20, 100},
        {"20 out-ports", 24, 20},   {"category 3", 0, 3},        {"huge children", 20, 0x7FFFFFFF},
    };
    for (const TCase& c : cases) {
        auto ens = NewTree();
        TSModul* macro = ens->Insert(ens->top, types::kMacro);
        TSModul* saw = ens->Insert(macro, types::kSawtooth);
        // Two unusual numbers, so that the search finds this module's position and not some other
        // word of the macro's record before it.
        saw->mPos = TPoint{0x5EED, 0x7A11};
        TBytes bytes = Write(*macro);
        // The 4 steps over the matched word, which leaves offset 0 at the category. The in-ports
        // are at 16, behind the four words for category, number, always active and index.
        Patch(bytes, FindInt(bytes, 0x7A11) + 4 + size_t(c.offsetFromPosition), c.value);
        EXPECT_EQ(ReadError(bytes), kMsgNotValidFile) << c.what;
    }
}

// Modules nest at most 100 deep below the top, far more than any ensemble
// built by hand. Inserting stops there, and the deepest tree the program
// builds reads back; a deeper file is refused as soon as it goes deeper, with
// the depth named.
TEST_F(EnsFileTest, NestingBeyondTheLimitIsRefusedWithTheDepthNamed)
{
    const std::string refusal = "Modules cannot be nested more than 100 levels deep.";
    auto ens = NewTree();
    TSModul* m = ens->top;
    for (int i = 0; i < 6; ++i)
        m = ens->Insert(m, types::kMacro);
    // Checks the splice against a chain the writer made itself, before chains that only the splice
    // can make are relied on.
    ASSERT_EQ(MacroChain(6), Write(*ens->top->mpChildren[0])) << "the splice writes what the writer writes";
    int depth = 6;
    // Depth starts at the six macros already inserted and counts each success. The bound of 200
    // ends the loop even if Insert were never to refuse.
    for (; depth < 2 * 100; ++depth) {
        TSModul* deeper = ens->Insert(m, types::kMacro);
        if (!deeper)
            break;
        m = deeper;
    }
    EXPECT_EQ(depth, 100);
    // Just one message: the inserts up to level 100 say nothing and the refused one speaks once.
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{refusal});
    EXPECT_EQ(m->mNumChildren, 0);

    const TBytes deepest = Write(*ens->top->mpChildren[0]);
    EXPECT_EQ(deepest, MacroChain(100));
    EXPECT_EQ(ReadError(deepest), 0);
    // 101 is the first depth past the limit. 30000 shows that a very deep file gets the same
    // answer, without the reader following it down.
    for (int n : {101, 30000})
        EXPECT_EQ(AbortMessageOf([&] { Read(MacroChain(n)); }), refusal) << n;
}

TEST_F(EnsFileTest, WiresAndTerminalsThatNameNothingAreRefused)
{
    auto ens = NewTree();
    TSModul* macro = ens->Insert(ens->top, types::kMacro);
    TSModul* a = ens->Insert(macro, types::kSawFm);
    TSModul* b = ens->Insert(macro, types::kSawFm);
    ASSERT_EQ(Wire(a, 0, b, 1), 0);
    TInPort* in = b->mpInPorts[1];
    // The macro has two children at this point, so index 7 names none. The test counts on the
    // writer putting out the stored indexes as they are.
    in->mSourceModIndex[0] = 7;
    EXPECT_EQ(ReadError(Write(*macro)), kMsgNotValidFile);
    // Each fault is put back to 0, the value for the first module and its first port, before the
    // next is set, so every refusal has a single cause.
    in->mSourceModIndex[0] = 0;
    in->mSourcePortIndex[0] = 5;
    EXPECT_EQ(ReadError(Write(*macro)), kMsgNotValidFile);
    in->mSourcePortIndex[0] = 0;
    TSModul* terminal = ens->Insert(macro, types::kInTerminalPolyAudio);
    // The macro has just this one terminal, so no port with index 3 exists for it.
    terminal->mPortIndex = 3;
    EXPECT_EQ(ReadError(Write(*macro)), kMsgNotValidFile);
    terminal->mPortIndex = 0;
    // With the indexes restored the same tree is readable, so the refusals came from the changed
    // numbers alone.
    EXPECT_EQ(ReadError(Write(*macro)), 0);
}

TEST_F(EnsFileTest, LongStringsAndPicturesLargerThanTheFileAreRefused)
{
    auto ens = NewTree();
    TSModul* macro = ens->Insert(ens->top, types::kMacro);
    TSModul* saw = ens->Insert(macro, types::kSawtooth);
    saw->mFlags &= ~ModFlag::DefaultName;
    saw->mName = MakeStr("UNIQUE-NAME");
    auto* picture = new TPicture{2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)};
    (new TSharedBmp(picture, MakeStr("pic.tga")))->AddUser(macro);
    macro->mPanelPicture.Reset(picture);
    const TBytes bytes = Write(*macro);
    struct TCase {
        const char* what;
        const char* marker;
        int32_t offset;
        int32_t value;
    };
    // Offsets count from the marker's first byte. -4 is the length word before the name; 7 is the
    // word right after the seven letters of pic.tga, the width. The picture is 2 high, so a width
    // of 0x40000000 would make 2^31 pixels, one more than an int32_t can hold.
    const TCase cases[] = {
        {"name of 10000 bytes", "UNIQUE-NAME", -4, 10000}, {"name longer than the file", "UNIQUE-NAME", -4, 5000},
        {"negative picture width", "pic.tga", 7, -2},      {"huge picture", "pic.tga", 7, 0x40000000},
    };
    for (const TCase& c : cases) {
        // Every case patches a fresh copy, so the faults do not add up.
        TBytes patched = bytes;
        Patch(patched, Find(patched, c.marker) + size_t(c.offset), c.value);
        EXPECT_EQ(ReadError(patched), kMsgNotValidFile) << c.what;
    }
}

TEST_F(EnsFileTest, ANewerVersionIsRefusedWithItsVersionText)
{
    TBytes bytes = Write(*NewTree()->top);
    // The header word of the first record follows the signature and the tag. 305 << 8 puts version
    // 305 in it, which the message spells as 3.0.5.
    Patch(bytes, kSignatureBytes + RecordTag(kModuleClass).size(), 305 << 8);
    // Caught by hand and not with EXPECT_THROW because the text of the message is what counts
    // here.
    try {
        Read(bytes);
        FAIL() << "a version-305 file was read";
    } catch (const TAbortError& error) {
        EXPECT_EQ(error.Message().Text(),
                  MakeStr("This file was created by a newer version (3.0.5). Please get a software update !"));
    }
}

// Only the file's first record says which version wrote it: a later record claiming a newer one is
// damage, not a file to update for.
TEST_F(EnsFileTest, ALaterRecordOfANewerVersionIsDamage)
{
    auto ens = NewTree();
    ens->Insert(ens->top, types::kSawtooth);
    TBytes bytes = Write(*ens->top);
    const std::string tag = RecordTag(kModuleClass);
    // The search starts one byte after the first tag so that it finds the second one, and its
    // result counts from there. With tags at 10 and 200 it gives 189, and 10 + 1 + 189 leads back
    // to 200 in the next step.
    const size_t child = Find(TBytes(bytes.begin() + std::ptrdiff_t(Find(bytes, tag) + 1), bytes.end()), tag);
    Patch(bytes, Find(bytes, tag) + 1 + child + tag.size(), 305 << 8);
    EXPECT_EQ(ReadError(bytes), kMsgNotValidFile);
}

TEST_F(EnsFileTest, Version250CarriesTheOutPortsBeforeTheChildrenAnd251After)
{
    for (int version : {250, 251}) {
        TRecordBytes file;
        // Two different counts, so that reading them in the wrong order cannot pass. The two
        // out-port records follow the closed macro, as its count says.
        file.Macro(version, 0, 2);
        for (int i = 0; i < 2; ++i)
            file.Tag(kOutPortClass).Int(kPinPolyAudio).Int(-1).Int(PortFlag::DefaultName | PortFlag::DefaultInfo).Close();
        auto tree = Read(file.Bytes());
        EXPECT_EQ(ReadRoot(*tree)->mNumOutPorts, 2) << version;
        EXPECT_EQ(ReadRoot(*tree)->mNumChildren, 0) << version;
    }
}

TEST_F(EnsFileTest, OldFaderSnapshotsAreScaledAndOldControlNumbersRenumbered)
{
    struct TCase {
        int version;
        int index;
        int32_t stored;
        int32_t expectedValue;
        int expectedIndex;
    };
    // Version 259 is the last that gets converted: the stored 12 becomes 12 * 1000 = 12000 and
    // control number 5 becomes 10001. From 260 on both are taken as they stand.
    for (const TCase& c : {TCase{259, 5, 12, 12000, 10001}, TCase{260, 10005, 12, 12, 10005}}) {
        TRecordBytes file;
        file.Macro(c.version, 1, 0).Control(c.version, types::kFader, c.index, {12});
        auto tree = Read(file.Bytes());
        TSModul* control = ReadRoot(*tree)->mpChildren[0];
        EXPECT_EQ(control->mpMem->mpSnapValues[0], c.expectedValue) << c.version;
        // Only one value is in the file; the slots behind it have to read as 0.
        EXPECT_EQ(control->mpMem->mpSnapValues[1], 0) << c.version;
        EXPECT_EQ(control->mPortIndex, c.expectedIndex) << c.version;
    }
}

TEST_F(EnsFileTest, SnapshotCountsAboveTheArrayAreRefused)
{
    TRecordBytes file;
    std::initializer_list<int32_t> none{};
    file.Macro(300, 1, 0).Control(300, types::kFader, 10001, none);
    TBytes bytes = file.Bytes();
    // The count sits right before the step, the last 9 bytes of the record.
    Patch(bytes, bytes.size() - 13, 131);
    EXPECT_EQ(ReadError(bytes), kMsgNotValidFile);
}

// A module file that cannot be read is told once, in the words of its
// fault: an instrument file without its kind string, and a named pipe, which
// is refused without being waited on.
TEST_F(EnsFileTest, AModuleFileThatCannotBeReadIsToldOnce)
{
    TScratchFolder folder;
    TBytes bytes = Write(*NewTree()->top);
    // Keeps the signature, the tag and the four bytes of the header word, which is everything
    // before the kind string.
    TBytes stripped(bytes.begin(), bytes.begin() + long(kSignatureBytes + RecordTag(kModuleClass).size() + 4));
    // Skips the kind string in the source: 4 bytes of length and the 6 letters of Module. The size
    // is taken before the insert makes it grow.
    stripped.insert(stripped.end(), bytes.begin() + long(stripped.size() + 4 + 6), bytes.end());
    TScratchFolder::Put(folder / "lost.ism", std::string(stripped.begin(), stripped.end()));
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a reader that did not look first would hang the test.
    ASSERT_EQ(::mkfifo((folder / "pipe.ism").c_str(), 0600), 0);
    const std::pair<const char*, std::string> cases[] = {
        {"lost.ism", "Not a valid 3.0.4 file !"},
        {"pipe.ism", "Cannot open " + folder / "pipe.ism" + " !"},
    };
    for (const auto& [leaf, told] : cases) {
        // The recorder keeps adding messages, so it is emptied to let each case count its own.
        messages.shown.clear();
        auto tree = NewTree();
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr((folder / leaf).c_str()));
        EXPECT_FALSE(ReadModuleFile(*tree->top, *name)) << leaf;
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{told}) << leaf;
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST_F(EnsFileTest, AnOldTapeKeepsWholeSecondsAndAnOldSampleDisplayBecomesAWaveform)
{
    TRecordBytes file;
    file.Macro(263, 1, 0);
    file.Head(263, types::kTapedeck2, false).Int(0).Int(0).Int(0).Int(0);
    file.Int(ModFlag::DefaultName | ModFlag::DefaultInfo);
    file.Int(500).Int(200).Int(104); // display code 500, view size
    file.Int(1).Int(2).Int(3).Int(4); // panel positions
    // The length 2.7 is expected back as 2, with the fraction dropped and not rounded, both in the
    // tape and in the block's maximum.
    file.Int(0).Float(2.7f).Close(); // tape mode, length in seconds
    auto tree = Read(file.Bytes());
    TSModul* tape = ReadRoot(*tree)->mpChildren[0];
    EXPECT_EQ(tape->mSounds.tape.length, 2);
    EXPECT_EQ(tape->mpMem->mMax, 2.0f);
    // The stored display code 500 is expected back as 700 and the stored width 200 as 88, so an
    // old sample display keeps neither its code nor its size.
    EXPECT_EQ(tape->mDisplayType, 700);
    EXPECT_EQ(tape->mViewSize.x, 88);
    EXPECT_NE(dynamic_cast<TWaveformViewParams*>(tape->mpViewParams.get()), nullptr);
    EXPECT_FALSE(tape->ShowsPicture());
}

TEST_F(EnsFileTest, AVersion139MacroGetsItsPanelCodeAndVisibility)
{
    struct TCase {
        int storedCode;
        int code;
        bool visible;
        int variant;
    };
    // Both stored codes end up as 100, so visibility is the one thing here that still tells them
    // apart: 0 gives a hidden macro, 100 a visible one.
    for (const TCase& c : {TCase{0, 100, false, 5}, TCase{100, 100, true, 5}}) {
        TRecordBytes file;
        file.Head(139, types::kMacro, true).Int(0).Int(0);
        // A version below 251, so the out-ports come before the children here as well.
        file.Int(0).Ints(3, 0).Int(0).Int(0); // outs, three dropped words, children, mono word
        file.Int(ModFlag::DefaultName | ModFlag::DefaultInfo);
        file.Int(492).Int(297).Int(10).Int(20).Int(462).Int(331).Int(30).Int(40); // old window sizes
        file.Int(c.storedCode).Close();
        auto tree = Read(file.Bytes());
        TSModul* macro = ReadRoot(*tree);
        EXPECT_EQ(macro->mDisplayType, c.code) << c.storedCode;
        EXPECT_EQ(macro->IsVisibleInInstrument(), c.visible) << c.storedCode;
        EXPECT_EQ(macro->mControlMode, c.variant) << c.storedCode;
        EXPECT_EQ(macro->mPanelRect.right, 480);
        EXPECT_EQ(macro->mStructRect.bottom, 300);
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST_F(EnsFileTest, AVersion99EnsembleReadsAllItsInstrumentBlocksAndItsRateCode)
{
    TRecordBytes file;
    // The low byte of the header word holds the number of blocks, here 3. The rate 44002 plus 98
    // gives the 44100 expected below.
    file.Tag(kEnsembleClass).Int(99 << 8 | 3).Int(44002); // three blocks; 98 is added to old rates
    for (int block = 0; block < 3; ++block) {
        // A block holds nine numbers, a name and 128 pairs of snapshot name and stored flag. The
        // module record starts after the third, so a reader that stopped after one block would
        // look for its tag in the wrong place.
        file.Int(4).Int(10).Int(100).Int(64).Int(66).Int(1).Int(2).Int(1).Int(block).Str("old");
        for (int n = 0; n < 128; ++n)
            file.Str(n == 7 ? "Seven" : "").Int(n == 7);
    }
    file.Close();
    // The top instrument's own record of version 99.
    file.Tag(kModuleClass).Int(99 << 8).Int(0).Int(0).Int(kCategoryInstrument).Int(0);
    file.Int(0).Int(0).Ints(3, 0).Int(0).Ints(5, 0).Int(0).Ints(2, 0).Int(0); // index, ports and children
    file.Int(ModFlag::DefaultName | ModFlag::DefaultInfo).Int(0);
    file.Int(492).Int(297).Int(0).Int(0).Int(462).Int(331).Int(0).Int(0);
    // Two voices come first, and the last word, 4, is expected back as receive channel 5.
    file.Int(2).Int(0).Int(127).Int(64).Int(66).Int(1).Int(0).Int(1).Int(4); // voices .. channel word
    for (int n = 0; n < 128; ++n)
        file.Str("").Int(0);
    file.Close();

    auto tree = NewTree();
    TMemoryStream s(file.Bytes());
    // The order is fixed by the stream: signature, then the ensemble's record, then the module
    // tree, each starting where the one before stopped.
    ReadFileSignature(s, kEnsembleFileKind);
    TModuleFileReader reader(s, 0);
    TEnsembleRecord record;
    reader.ReadEnsemble(record, *tree->top);
    EXPECT_EQ(record.sampleRate, 44100);
    EXPECT_FALSE(record.hasTransport);
    reader.ReadTree(*tree->top);
    // Nothing may be left over. This is what shows that the blocks and the 128 pairs were read at
    // their full length.
    EXPECT_EQ(s.Remaining(), 0);
    tree->top->ApplyVoiceSettings();
    TInstr* instr = tree->top->mpInstr->EngineInstr();
    EXPECT_EQ(instr->GetVoices(), 2);
    EXPECT_EQ(instr->GetReceiveChannel(), 5);
}

} // namespace
} // namespace qv
