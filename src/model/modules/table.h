// Value tables: TRealArray, the two-dimensional table of floats behind the
// Event Table and Audio Table modules.
//
// A table is height rows of width cells (cell (x, y) is element y × width + x),
// a value range with an optional drawing step, a default value for new cells,
// units for both axes and three colours for drawing. Positions are read in
// cells as floats, clipped to the edges or wrapped around them, with or
// without linear interpolation. The panel edits rectangles of cells in place
// (fill, add, scale, mirror, rotate, copy and paste, ramps).
//
// Tables are shared by path: every table module whose table has the same file
// uses one TRealArray, which keeps the list of its user modules and deletes
// itself when the last one leaves. Every table is in a process-wide list of
// live tables (FindTableByPath, ReleaseAllTables).
//
// Threads: everything here runs on the UI thread except what the engine uses
// on the audio thread: LiveCells(), the modified mark and IsNotReady(). A change of size builds new cells aside
// and swaps them in at an audio block boundary before the old ones are freed
// (tablecells.h), so the audio thread never reads freed cells.
//
// A table attaches itself to the modules that use it and has the thread that
// owns the engine write their position scales (ApplyTableOnOwner), so it
// lives with the module tree; its cells (model/tables) do not
// know modules. Reading and writing it: tablefile.cpp; the axis units and
// table-module settings: units.h.
#pragma once

#include "base/list.h"
#include "base/progress.h"
#include "base/str.h"
#include "model/tables/tablecells.h"
#include "model/modules/units.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qv {

class TSModul;
class TInOut;
class IFileName;

// What a table holds besides its cells: the value range and the look of its
// display, as a table file stores them.
struct TTableSettings {
    int32_t format = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float step = 0.0f;
    float defaultValue = 0.0f;
    int32_t displayFormat = 0;
    uint32_t emptyColour = 0;
    uint32_t lowColour = 0;
    uint32_t highColour = 0;
    TParamUnitsParams xUnits;
    TParamUnitsParams yUnits;
};

// A table's content: its cells, settings and marks.
struct TTableContent {
    std::unique_ptr<TTableCells> cells;
    TTableSettings settings;
    bool modified = false;
    bool unsaved = false;
};

class TRealArray : public TLink, public TProgressWorker {
public:
    enum : int32_t { kNumeric = 0, kMidiNote = 1, kPercentDisplay = 2 };
    static constexpr int kColourSteps = 513;

    TRealArray();
    ~TRealArray() override;
    TRealArray(const TRealArray&) = delete;
    TRealArray& operator=(const TRealArray&) = delete;

    // New cells of the given size, all holding the default value (the old
    // content is not kept). False, changing nothing, for a size that is not
    // positive or too large, or when memory runs out ("Not enough memory !").
    bool Resize(int width, int height);
    // Makes cells (of any valid size) the table's content; false when the
    // engine took no swap, and cells are then dropped.
    bool ReplaceCells(std::unique_ptr<TTableCells> cells);
    void FillDefault();

    int GetWidth() const { return mpCells->width; }
    int GetHeight() const { return mpCells->height; }
    const TTableCells& Cells() const { return *mpCells; }
    // The cells the engine reads. Audio thread or any; load once per read.
    const TTableCells* LiveCells() const { return mLive.load(std::memory_order_acquire); }
    TTableCells* LiveCellsForWrite() { return mLive.load(std::memory_order_acquire); }

    // Reading values; positions in cells. interpolation: 0 none, 1 along X,
    // 2 along Y, 3 both; clip false wraps.
    float GetValue(float x, float y, int interpolation, bool clip) const;
    float MapColumn(float x, const TArrayModParams& settings) const;
    float MapRow(float y, const TArrayModParams& settings) const;
    float ToXUnits(float v) const { return mXUnits.ToUnits(v, false); }
    float ToYUnits(float v) const { return mYUnits.ToUnits(v, false); }
    float SnapToStep(float v) const;
    float GetValueSpan() const { return mMaximum - mMinimum; }
    uint32_t GetCellColour(int column, int row) const;
    void UpdateDisplayColours();

    // Region operations: a rectangle is its first column, width, first row and
    // height. Each answers false, changing nothing, when it refuses the rectangle.
    bool FillRegion(float value, int x, int w, int y, int h);
    bool AddToRegion(float value, int x, int w, int y, int h);
    bool ScaleRegion(float first, float last, int x, int w, int y, int h);
    bool MirrorX(int x, int w, int y, int h);
    bool MirrorY(int x, int w, int y, int h);
    // A cyclic shift of the rectangle by dx columns right and dy rows down.
    bool RotateRegion(int x, int w, int dx, int y, int h, int dy);
    // A new table holding the rectangle and this table's settings; null when
    // the size is 0 or memory runs out.
    std::unique_ptr<TRealArray> CopyRegion(int x, int w, int y, int h) const;
    // Pastes source at (x, y); w or h 0 reach the right or bottom edge.
    bool CopyFrom(const TRealArray& source, int x, int w, int y, int h);
    using TBase::CopyFrom;
    // A straight line of values along one row from x1 to x2, both included.
    void DrawRamp(int x1, float value1, int x2, float value2, int row, float snap);

    // Users: the table modules that share this table.
    void AddUser(TSModul* module);
    // Deletes this table when no user is left.
    void RemoveUser(TSModul* module);
    int GetUserCount() const { return int(mUsers.size()); }
    const std::vector<TSModul*>& Users() const { return mUsers; }
    // Makes a copy of other's cells and settings this table's content. The
    // content it replaces goes to `replaced` when one is given.
    void TakeContentOf(const TRealArray& other, TTableContent* replaced = nullptr);
    // Makes replaced content the table's again, its users' scales with it,
    // needing no memory; `content` then holds what it replaced.
    void PutBack(TTableContent& content);
    // Makes this the module's table, releasing the one it had; the module's
    // engine routines fall back while the tables change.
    void AttachTo(TSModul* module);
    // Detaches a module from this table, asking to save an unsaved table that
    // it was the last user of; may delete this table.
    void ReleaseModule(TSModul* module);
    // Applies this table to every user (ApplyTableOnOwner).
    void UpdateUsers();

    // True while the cells are being replaced: the engine then keeps the
    // user modules on their fallback routine. Any thread.
    bool IsNotReady() const { return mNotReady.load(std::memory_order_relaxed); }
    // UI thread: a change has the engine choose its users' routines again.
    void SetNotReady(bool flag);
    void ReselectUserRoutines();
    void SetFileName(const TStr& path) { mFileName = path; }
    // A table read from a file that may still be refused, kept apart from the
    // live table of its path until the file is committed.
    bool IsStandIn() const { return mStandIn; }
    void SetStandIn(bool on) { mStandIn = on; }
    TStr GetFileName() const { return mFileName; }

    float GetMinimum() const { return mMinimum; }
    float GetMaximum() const { return mMaximum; }
    void SetRange(float minimum, float maximum);
    float GetStep() const { return mStep; }
    void SetStep(float step) { mStep = step; }
    float GetDefault() const { return mDefault; }
    void SetDefault(float value) { mDefault = value; }
    int32_t GetDisplayFormat() const { return mDisplayFormat; }
    void SetDisplayFormat(int32_t format) { mDisplayFormat = format; }
    void SetColours(uint32_t empty, uint32_t low, uint32_t high);
    uint32_t GetEmptyColour() const { return mEmptyColour; }
    uint32_t GetLowColour() const { return mLowColour; }
    uint32_t GetHighColour() const { return mHighColour; }
    TParamUnitsParams& XUnits() { return mXUnits; }
    TParamUnitsParams& YUnits() { return mYUnits; }
    const TParamUnitsParams& XUnits() const { return mXUnits; }
    const TParamUnitsParams& YUnits() const { return mYUnits; }
    const TStr& GetSecondText() const { return mSecondText; }
    void SetSecondText(const TStr& text) { mSecondText = text; }

    // The modified mark is also set by the engine's writes. Any thread.
    bool IsModified() const { return mModified.load(std::memory_order_relaxed); }
    void SetModified(bool on) { mModified.store(on, std::memory_order_relaxed); }
    bool IsUnsaved() const { return mUnsaved; }
    void SetUnsaved(bool on) { mUnsaved = on; }
    // Clears both marks: only once a file holding the table is in place.
    void MarkSaved();

    // The binary table form (tablefile.cpp): a 124-byte header, then the cells
    // row after row. Read parses the header aside and takes nothing from a
    // table it cannot hold: a table of no cells or of an unknown format whose
    // cells it can pass over is skipped, anything else raises the stream's
    // read failure, so a reader of an enclosing file never goes on misaligned.
    void WriteTableFile(TInOut& stream);
    void Read(TInOut& stream);
    // The numbers of a text (C notation, in any process locale) up to the
    // first text that is not a number become one row; range and default from
    // them. A text without numbers leaves the table as it is; false for more
    // numbers than a table holds.
    bool TakeTextNumbers(const char* text);
    // The numbers of the named text file; false when it cannot be opened,
    // holds no number or more numbers than a table holds.
    bool ReadTextTable(IFileName& name);
    // The frames of a sound file, averaged over its channels, become one row
    // in the range -1 .. 1 whose X units count at the file's rate (keeping
    // the unit and tempo of the table it replaces, if any); false when the
    // file gives no frames.
    bool LoadAudioFile(IFileName& name, const TRealArray* replaced);
    // The cells, row after row, as a mono sound file at the X units' rate.
    bool SaveAsAudioFile(IFileName& name);
    // Reads the table's own file again into this table (its users stay).
    void Reload();
    // Writes this table to the named file by the name's type: a table file
    // takes the name as the table's own, and the table counts as saved, only
    // once the file is in place. False when nothing was written.
    bool SaveToFile(IFileName& name);
    // Saves under the table's own name, or one asked for, as a table file
    // unless it names an audio file.
    void Save();
    // Save as: asks for the name and keeps the type chosen.
    void SaveTableFileDialog();
    // The table of a file of any kind, attached to module: the live table of
    // that path when there is one, else the file's content in a new table.
    // Null, after "Cannot open $1 !" or the table reader's own message,
    // when the file gives no table.
    static TRealArray* LoadTableFile(IFileName& name, TSModul* module);
    // Asks for a table, audio or text file and loads it for module.
    static TRealArray* OpenTableFileDialog(TSModul* module);

private:
    // The values become the table's one row; false, after "Not enough
    // memory !" where memory ran out, when they cannot.
    bool TakeRow(const std::vector<float>& values);
    // The numbers as one row, with range and default from them; nothing for none.
    bool TakeNumbers(const std::vector<float>& numbers);
    bool IsInside(int x, int y) const;
    bool IsRegionInside(int x, int w, int y, int h) const;
    void TakeSize();
    TTableSettings Settings() const;
    // New cells with the settings that go with them; false (and nothing
    // changed) when the cells could not be handed over.
    bool InstallContent(std::unique_ptr<TTableCells> cells, const TTableSettings& settings);
    // Installs `cells` and hands the replaced ones back in it; false (and
    // nothing changed) when the engine took no swap.
    bool SwapCells(std::unique_ptr<TTableCells>& cells);
    void ApplySettings(const TTableSettings& settings);
    // The content and this table's trade places.
    bool ExchangeContent(TTableContent& content);
    // Progress of reading or writing the cells: the title, then a report
    // after every run of cells.
    void BeginCellProgress(const char* unnamedTitle, const char* verb);
    void ReportCells(int64_t done, int64_t count);
    // Reads count floats into cells, or passes over them when cells is null.
    void ReadCells(TInOut& s, float* cells, int64_t count);
    void SetPositionScales(TSModul* module) const;

    int32_t mFormat = 1;
    float mMinimum = 0.0f;
    float mMaximum = 1.0f;
    float mStep = 0.0f;
    float mDefault = 0.0f;
    TParamUnitsParams mXUnits;
    TParamUnitsParams mYUnits;
    TStr mFileName;
    TStr mSecondText;
    int32_t mDisplayFormat = kNumeric;
    uint32_t mEmptyColour = 0xFF000000;
    uint32_t mLowColour = 0xFF0000FF;
    uint32_t mHighColour = 0xFFFF0000;
    std::unique_ptr<TTableCells> mpCells;   // what the UI thread edits
    std::atomic<TTableCells*> mLive{nullptr}; // what the engine reads: the same once swapped
    // The read aside the table was made in: no block reads it while that lasts.
    const uint32_t mMadeAside = ReadAsideNow();
    std::atomic<bool> mModified{false};
    bool mUnsaved = false;
    float mColourScale = 0.0f;
    uint32_t mColourRamp[kColourSteps] = {};
    std::vector<TSModul*> mUsers;
    std::atomic<bool> mNotReady{true};
    bool mStandIn = false;
};

// The first live table whose file name is path, byte for byte; null for an
// empty path. Stand-ins are not found.
TRealArray* FindTableByPath(const TStr& path);
// What committing stand-ins replaced in live tables, kept while the load
// that read them may still be refused: giving it back needs no memory.
class TReplacedTables {
public:
    // Each live table takes back its content, its users their scales.
    void GiveBack();

private:
    friend void CommitStandInTables(TReplacedTables*);
    std::vector<std::pair<TRealArray*, TTableContent>> mTables;
};

// Once a file is wholly read: each stand-in's content replaces that of the
// live table of its path, which its users then share; a stand-in without a
// live table becomes the live one. What was replaced goes to `replaced`
// when one is given.
void CommitStandInTables(TReplacedTables* replaced = nullptr);
// Deletes every live table (at the end of the program).
void ReleaseAllTables();

// A table module's engine block takes its table's position scales (value
// slots 3 and 4, every voice): positions arrive in the axis units. Called
// whenever the table, its units or the block change: [owner, or the UI
// thread on a block no block reads yet] ApplyTable writes them in place;
// [ui] ApplyTableOnOwner has the module's owner write them.
void ApplyTable(TSModul* module);
void ApplyTableOnOwner(TSModul* module);

// The part [from %, to %] of target that a worker is redirected into
// (TProgressWorker::RedirectProgressTo).
TProgressRange InitProgressRange(IProgress* target, int from, int to);

} // namespace qv
