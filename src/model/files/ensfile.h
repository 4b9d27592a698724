// Ensemble, instrument and macro files.
//
// One record-structured binary format holds an ensemble ("ens": the ensemble
// record, then the module tree of the top module) or one instrument ("ism")
// or macro ("mdl": its module tree). A file starts with a 5-byte signature
// that also gives the byte order of its numbers. Records are framed by a tag
// ("[", the int32 length of the class name, the name, int32 1) and a closing
// "]"; the ensemble and module records carry a header word whose bits 8..19
// are the version the record was written in. A module tree is stored depth
// first: the module record, its in-port and out-port records, then each
// child's tree; wires name their source by (child index, output index).
//
// Reading accepts every version up to 304 and converts older records while
// it reads, so that the model afterwards looks as if it had been written in
// 304. Everything a file says is checked before use: counts and indexes
// against the model's limits (19 ports, 99 children, 40 wires, 130 snapshot
// values, 128 snapshots, modules nested 100 deep) and against the bytes that
// remain. A file that fails
// a check is refused with error 20003, one nested too deep with the nesting
// limit's message; a newer version with message 20004.
// The writer writes every record as the reader reads it, in version 304 and
// the machine's byte order; undo snapshots also carry the module serials.
//
// UI thread only, but for CheckEnsembleFileHead. Reading runs beside the
// blocks: an ensemble is read aside into a new top module that nothing of the
// engine reaches. Its blocks and instruments are new; the receive lists its
// instruments join are the UI thread's copy, which only a rebuild publishes;
// the settings its instruments read are made at once rather than posted to
// the engine's owner (TEnsemble::ChangeOnOwner), and none of its modules
// enters the engine's lists (TEnsemble::UpdateModule). A table it names that
// is live stays as it is until the tree read replaces the open one, and then,
// with processing stopped, takes the file's content as a loaded table file
// does (its cells and its users' scales at once). So a refused file costs no
// silence, and processing stops only while the tree read replaces the open
// one (ReplaceEnsemble). Writing runs beside the blocks: what the engine's owner writes
// while they run (a control's position, its stored positions, an
// instrument's snapshot slots and store number, the snapshot tempos) the
// writer reads from the copy the owner makes in one go between two blocks
// (TakeStoredCopy, TInstr's copy); a control's range it reads in place once
// that copy is made, since only changes the UI thread posted write a range
// and every one posted before was made by then.
//
// This folder is the file format of module trees: the reader and writer
// (ensfile_read.cpp, ensfile_write.cpp and the bytes they share in
// ensfile_types.h) and the making of modules (smodul_insert.cpp), which reads
// the macro or instrument file a user inserts and gives a new module the view
// parameters its record carries. The ensemble's own record
// (ensfile_ensemble.cpp) and snapshot files are with the ensemble; the
// checked record reading every reader goes through is at the bottom of the
// model (model/catalogue/recordio.h), and what the model asks of the sound
// layer that loads the sounds a file names is with the modules
// (model/modules/soundlayer.h).
#pragma once

#include "base/message.h"
#include "base/str.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace qv {

class TInOut;
class TMessage;
class TSModul;
class TInPort;
class TOutPort;
class IFileName;
class TInstr;
class TEnsemble;
class TRealArray;

inline constexpr int kFileVersion = 304;

// The kinds of file message 20003 ("Not a valid $1 file !") names.
inline constexpr const char* kEnsembleFileKind = "ensemble";
// "instrument", "macro" or, for a name of another type, "module".
const char* ModuleFileKind(IFileName& name);

// 0: little-endian signature, 1: big-endian, 2: neither. Sets the stream's
// foreign-text flag and user word as it finds.
int MatchFileSignature(TInOut& stream, int n = 5);
// Refuses the file (20003) unless a signature matches; then takes its byte order.
void ReadFileSignature(TInOut& stream, const char* kind);
// Passes on the failure being handled; a refusal (20003) raised without the
// kind of file becomes one that names `kind`. Call inside a catch block.
[[noreturn]] void RethrowNamingFileKind(const char* kind);
void WriteFileSignature(TInOut& stream);
// Reads n bytes and refuses the file unless they are the expected ones.
void ExpectTag(TInOut& stream, const void* bytes, int n);

// The fields of the ensemble record, read before the tree and applied by the
// ensemble.
struct TEnsembleRecord {
    static constexpr int kTempos = 128;
    int version = kFileVersion;
    int sampleRate = 33075;
    bool hasTransport = false; // the three transport fields were read
    int controlRate = 400;
    int clockRunning = 0;
    float tempo = 120.0f;
    bool hasTempos = false;
    std::array<float, kTempos> snapshotTempos{};
    bool hasSerial = false;
    int nextModuleSerial = 0;
    // The ensemble's live window layout as text (WindowLayoutText), kept in
    // the first spare string of the top module's window block; empty in
    // files written without it.
    TStr windowLayout;
    // The read aside that made the tree read with the record (TReadAside): a
    // tree that does not go in is taken apart as part of it.
    uint32_t readAside = 0;
};

// How deep modules nest: the top module stands at depth 0, its children at
// 1. A module at kMaxNesting has no children; the reader refuses a file that
// goes deeper, and inserting and pasting refuse to go deeper, so that every
// ensemble the program writes it reads again.
inline constexpr int kMaxNesting = 100;
int NestingDepth(const TSModul& module);
// "Modules cannot be nested more than 100 levels deep."
TMessage NestingLimitMessage();

// Reads module trees (and the ensemble record) of one file.
class TModuleFileReader {
public:
    // Load stage 0: an ensemble record comes first; 1: a module tree alone.
    TModuleFileReader(TInOut& stream, int loadStage);
    // Drops what the file brought for live tables and pictures unless it was accepted.
    ~TModuleFileReader();
    TModuleFileReader(const TModuleFileReader&) = delete;
    TModuleFileReader& operator=(const TModuleFileReader&) = delete;

    // The ensemble record. The instrument block of versions before 100 goes
    // to `top`'s instrument (made when it has none).
    void ReadEnsemble(TEnsembleRecord& record, TSModul& top);
    // This module's record, its ports and, recursively, its children.
    void ReadTree(TSModul& module);
    // The tree to read is a group whose children take its place (a paste):
    // they may nest one level deeper than they are read.
    void ReadAsGroup() { mGroupLevels = 1; }
    void ReadModule(TSModul& module);
    void ReadInPort(TInPort& port, int version);
    void ReadOutPort(TOutPort& port, int version);

    // The whole file was read: the pictures it brought for names that are
    // live replace theirs. Its tables wait for CommitStandInTables, which the
    // caller makes once no block reads the live ones beside it.
    void Accept();

    int LoadStage() const { return mLoadStage; }
    bool ModuleRecordRead() const { return mLoadStage >= 2; }
    // The window layout the top module's record carried; empty for none.
    const TStr& WindowLayout() const { return mWindowLayout; }

private:
    int ReadCounts(TSModul& m, int version);
    void TakeInstrument(TSModul& m, int index, int version);
    void ReadWindowBlock(TSModul& m, int version);
    void ReadDisplay(TSModul& m, int version);
    void ReadViewPart(TSModul& m, int version);
    void ReadTypePart(TSModul& m, int version);
    // A sample module's map record (current: version 161 and later, else
    // the single-sample record), through the sound layer when there is one.
    void ReadMapRecord(TSModul& m, bool current);
    void ReadTapeBlock(TSModul& m, int version);
    void ReadControlBlock(TSModul& m, int version);
    void ReadInstrumentBlock(TSModul& m, int version);
    void CheckChildren(TSModul& m);

    TInOut& mStream;
    int mLoadStage;
    int mGroupLevels = 0;
    // Counts of the module record just read.
    int mInPorts = 0;
    int mOutPorts = 0;
    int mChildren = 0;
    TStr mWindowLayout;
};

// [ui] A file writer is to read `module`'s tree: the thread that owns the
// engine copies the stored values of the module's instrument and of every
// instrument nested in it (TInstr::CopyStoredValues) after every change
// posted before, and this returns once the copy is made. With processing
// stopped the copy is made here at once, and so it is, with processing
// stopped for it, when no block comes (a driver that stopped calling them:
// TOwner::BlocksComing): nothing waits for a block that is not coming.
// Blocks that do not answer in time or a full queue stop processing while
// the copy is made here, once, and it starts again. A block stuck in
// its computation past the wait (TOwner::PostAndAwait) leaves no copy to
// write: this raises TOwnerSilentError, which tells the user the ensemble
// could not be written, so the file on disk stays as it was (an undo step is
// then not taken, and its edit not made: undo.h); so does a save asked for
// while such a copy is still to be made.
void TakeStoredCopy(TSModul& module);
// What TakeStoredCopy raises when the owner made no copy: an abort that says
// the ensemble could not be written.
class TOwnerSilentError : public TAbortError {
public:
    using TAbortError::TAbortError;
};
// Test hook: how long TakeStoredCopy waits for the owner (negative: the
// default, half a second). A scripted driver whose blocks the test thread
// runs itself never answers, and waits not at all with 0.
void SetStoredCopyAnswerTime(std::chrono::milliseconds time);

class TModuleFileWriter {
public:
    // withSerials: an undo snapshot, which also keeps the module serials.
    TModuleFileWriter(TInOut& stream, bool withSerials);

    // The copy of the stored values this writer reads (TakeStoredCopy), taken
    // once per writer: here, or by the first tree or group it writes.
    void TakeStoredCopyOf(TSModul& module);
    void WriteEnsemble(const TEnsembleRecord& record);
    void WriteTree(TSModul& module);
    void WriteModule(TSModul& module);
    // A macro whose children are the modules' trees, in the order given: of
    // the wires into them only those from another of them in the same
    // structure are written.
    void WriteGroup(const std::vector<TSModul*>& modules);
    void WriteInPort(const TInPort& port);
    void WriteOutPort(const TOutPort& port);

    // The tables written into the file with their modules.
    const std::vector<TRealArray*>& EmbeddedTables() const { return mEmbeddedTables; }

private:
    void WriteWindowBlock(TSModul& m);
    void WriteViewPart(TSModul& m);
    void WriteTypePart(TSModul& m);
    void WriteControlBlock(TSModul& m);
    void WriteInstrumentBlock(TSModul& m);
    void WriteModuleRecord(TSModul& m, int children);
    // The module's place in the group being written; -1 outside it.
    int GroupIndex(const TSModul* m) const;

    TInOut& mStream;
    bool mWithSerials;
    const std::vector<TSModul*>* mpGroup = nullptr;
    bool mFirstModule = true;
    bool mCopyTaken = false;
    TStr mWindowLayout; // from the ensemble record, for the top module
    std::vector<TRealArray*> mEmbeddedTables;
};

// Saves the named file whole: its signature, then what `body` writes through
// a writer. The tables embedded in it count as saved once the file is in
// place; an undo snapshot (withSerials) saves nothing of the user's.
void SaveModuleFile(IFileName& name, bool withSerials, const std::function<void(TModuleFileWriter&)>& body);

// The record of the open ensemble: its rates, transport, snapshot tempos and
// next module serial; the tempos as the copy of the top module's stored
// values has them (TakeStoredCopy before).
TEnsembleRecord EnsembleRecordOf(TEnsemble& ensemble);
void ApplyEnsembleRecord(TEnsemble& ensemble, const TEnsembleRecord& record);
// Layout 0 of the ensemble's window layouts (the main window's placement
// and the docked windows' states) as one line of numbers, and back: a text
// that is not such a line, or holds a value out of its range, changes
// nothing and answers false.
TStr WindowLayoutText(TEnsemble& ensemble);
bool ApplyWindowLayoutText(TEnsemble& ensemble, const TStr& text);
// The open ensemble as an ensemble file; an undo snapshot keeps the serials.
void WriteEnsembleFile(TEnsemble& ensemble, IFileName& name, bool undoSnapshot);
// The ensemble file's record and module tree, read into a new top module
// beside the open one, which plays on meanwhile; nothing made for the tree
// waits for a block (TReadAside). Raises the file's error when it is refused,
// and std::bad_alloc when memory ran short anywhere in it, a null answer
// included; then nothing of it is left.
TSModul* ReadEnsembleAside(TEnsemble& ensemble, IFileName& name, TEnsembleRecord& record);
// ReadEnsembleAside, telling the user of a refusal once: memory that ran
// short as "Out of Memory !!!" alone, anything else by tellRefusal, called
// inside the handler of the file's error. Null when refused.
TSModul* ReadEnsembleOrTell(TEnsemble& ensemble, IFileName& name, TEnsembleRecord& record,
                            const std::function<void()>& tellRefusal);
// What an ensemble file holds before its modules (the signature, the ensemble
// record and the top module's head), read and refused as ReadEnsembleAside
// reads and refuses it; raises the same error. Builds no module and touches no
// ensemble, so any thread may look at a file with it before the UI thread reads
// it. A file it lets pass may still be refused further on.
void CheckEnsembleFileHead(IFileName& name);
// A module tree read aside from the file replaces the open ensemble's (its
// missing sounds looked for beside the file); processing stops for the swap
// alone and runs again afterwards, however the swap ends. Its voices and the
// engine's lists for it are made whole or not at all: when memory does not
// suffice for them the open ensemble plays on as it was, the tables it
// shares by path (cells and scales together) and its settings (tempo,
// control and sample rate, snapshot tempos) given back as they were before
// the file's were applied, the tree is deleted and the answer is false.
// However often memory runs short the user is told once, after it. Behind a
// block stuck past the owner's wait nothing is stopped or swapped: the tree
// is deleted, the user told so, and the answer is false. The tree replaced
// waits, windows and all, for the next rebuild tick (TEnsemble::FinishSwap)
// or for TakeReplacedApart.
bool ReplaceEnsemble(TEnsemble& ensemble, TSModul* top, const TEnsembleRecord& record, IFileName& name);
// Right after ReplaceEnsemble went through, for a caller that shows nothing
// of the load apart from it (a plug-in's state): the tree replaced goes at
// once, its instruments with it, as nothing was edited since the swap.
void TakeReplacedApart(TEnsemble& ensemble);
// An ensemble file read aside, and only when the whole file was read it
// replaces the open ensemble, the tree replaced waiting for the next rebuild
// tick (an undo step, whose windows follow there); a refused file shows its
// message, once and as a shortage when memory ran short, and leaves the open
// ensemble playing as it was. Answers whether the file's tree is in place.
bool SwapInEnsembleFile(TEnsemble& ensemble, IFileName& name);
// The same, the tree replaced going at once. Answers whether the file was
// opened.
bool LoadEnsembleFile(TEnsemble& ensemble, IFileName& name);
// Opens an ensemble the user chose: loads it, then plays the MIDI file of the
// same name beside it (x.mid beside x.ens), if there is one.
bool OpenEnsembleFile(TEnsemble& ensemble, IFileName& name);

// An instrument or macro file read into `module` (a fresh child of the place
// it is to go; with `group`, a group whose children take its place); nothing
// made for it waits for a block (TReadAside). Answers false after the
// messages when the file is refused or memory ran short anywhere in its
// read; the caller then deletes the module.
bool ReadModuleFile(TSModul& module, IFileName& name, bool group = false);
// Writes the module's tree as an instrument or macro file.
void WriteModuleFile(TSModul& module, IFileName& name);
// Writes the modules as a macro file around them (TModuleFileWriter::WriteGroup),
// the form cut and copied modules take; their tables stay unsaved.
void WriteModuleGroupFile(const std::vector<TSModul*>& modules, IFileName& name);

} // namespace qv
