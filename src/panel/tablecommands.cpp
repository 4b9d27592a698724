/*
 * Carries out the Table menu and the cell commands of the Edit menu. Each command first turns the
 * selected module into a TTarget, which tests false unless both the view parameters and the table
 * are there. Edits of cells go through EditCells, which cuts the selection to the table, records
 * undo, changes the cells and redraws; changes of the view go through ChangeDisplay, which records
 * no undo. Copies travel through one clipboard array, and the dialogs work on a private copy that
 * comes back through EditCells.
 */
#include "panel/tablecommands.h"

#include "base/filename.h"
#include "frame/view.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/undo.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"
#include "model/modules/viewparams.h"
#include "panel/ctrlview.h"

#include <algorithm>
#include <memory>

namespace qv {

namespace {

// The editing dialogs the program opens for the panel.
constexpr int kAddDialog = 7348;
constexpr int kRotateDialog = 7349;
constexpr int kScaleDialog = 7350;

// Owns the copied cells, whichever panel they came from. It is null until the first copy that
// succeeds and again after FreeCellClipboard.
std::unique_ptr<TRealArray> gClipboard;

// The selected table module with its display parameters and table.
struct TTarget {
    TSModul* module = nullptr;
    TArrayViewParams* params = nullptr;
    TRealArray* table = nullptr;
    // True also implies a module, because TargetOf fills in all three together. A table module
    // without a table gives a target that is false although params is set, which is why
    // DoTableCommand tests p on its own.
    explicit operator bool() const { return params && table; }
};

TTarget TargetOf(TSModul* m)
{
    if (!m || !m->IsInGroup(types::kTableTypes))
        return {};
    // The cast gives null when the module has no parameters or parameters of another type.
    return {m, dynamic_cast<TArrayViewParams*>(m->mpViewParams.get()), m->mpTable.load()};
}

// The selection rectangle cut to the table; empty sizes when none is left.
struct TCells {
    int x = 0, w = 0, y = 0, h = 0;
    bool IsEmpty() const { return w <= 0 || h <= 0; }
};

// Needs a target that tests true. In a table 10 wide, a start of -2 with length 5 becomes x 0, w
// 3, and a start of 8 with length 5 becomes x 8, w 2. The sums are made in 64 bits, so a large
// start plus length can't overflow.
TCells SelectedCells(const TTarget& t)
{
    const TWaveformViewParams& p = *t.params;
    if (p.mXLength == 0 || p.mYLength == 0)
        return {};
    const int64_t left = std::max<int64_t>(p.mXStart, 0), top = std::max<int64_t>(p.mYStart, 0);
    const int64_t right = std::min<int64_t>(int64_t(p.mXStart) + p.mXLength, t.table->GetWidth());
    const int64_t bottom = std::min<int64_t>(int64_t(p.mYStart) + p.mYLength, t.table->GetHeight());
    if (right <= left || bottom <= top)
        return {};
    return {int(left), int(right - left), int(top), int(bottom - top)};
}

// Looks at the raw lengths and doesn't cut them to the table. A selection wholly outside the table
// counts here, and the edit itself then finds no cells and does nothing.
bool HasSelection(const TTarget& t) { return t && t.params->mXLength != 0 && t.params->mYLength != 0; }

// Every display of the table is drawn again: other modules may share it.
void RedrawDisplays(TTarget t)
{
    auto redraw = [](TSModul& m) {
        m.mRedrawPicture = 1;
        m.InvalidateControlViews();
    };
    // The target's own module is left out of the loop and redrawn after it, so it is redrawn once
    // whether or not the table lists it as a user.
    for (TSModul* user : t.table->Users())
        if (user != t.module)
            redraw(*user);
    redraw(*t.module);
}

void RecordUndo(TSModul& m)
{
    // A module outside an ensemble records no undo step; the edit still goes ahead.
    if (TEnsemble* e = EnsembleOf(&m))
        e->Undo().RecordUndo(kUndoTableEdit, &m, 0);
}

// Runs edit on the selected cells as one undo step; nothing without cells.
template <class Edit> void EditCells(TTarget t, Edit edit)
{
    if (!t)
        return;
    const TCells c = SelectedCells(t);
    if (c.IsEmpty())
        return;
    // Undo has to come before the edit, as it keeps the table as it was. The returns above it make
    // sure that a command without cells leaves no undo step.
    RecordUndo(*t.module);
    edit(*t.table, c);
    RedrawDisplays(t);
}

// A change of what the display shows: every part is drawn again.
template <class Change> void ChangeDisplay(TTarget t, Change change)
{
    if (!t)
        return;
    change(*t.params);
    // Must follow the change, so that the ranges are worked out from the new parameters before the
    // displays redraw.
    t.params->RangesChanged();
    RedrawDisplays(t);
}

// An editing dialog on a copy of the selected cells; the copy goes back into
// the table, as one undo step, only when the dialog changed it.
void RunCellsDialog(TTarget t, int dialogId)
{
    if (!t)
        return;
    const TCells c = SelectedCells(t);
    if (c.IsEmpty())
        return;
    std::unique_ptr<TRealArray> copy = t.table->CopyRegion(c.x, c.w, c.y, c.h);
    if (!copy)
        return;
    // The flag is cleared so that, after the dialog, it tells whether the dialog itself changed a
    // value.
    copy->SetModified(false);
    if (!PanelHost().EditCells(dialogId, *copy) || !copy->IsModified())
        return;
    // Undo is recorded here and not before the dialog, so a cancelled or unchanged dialog leaves
    // no step behind.
    EditCells(t, [&](TRealArray& table, TCells at) { table.CopyFrom(*copy, at.x, at.w, at.y, at.h); });
}

void EditDrawValue(TTarget t)
{
    if (!t)
        return;
    // The dialog works on a local value, so a cancelled one changes nothing. The draw value
    // matters to later strokes alone, hence neither undo nor redraw.
    float value = t.params->mDrawValue2D;
    if (PanelHost().EditDrawValue(value))
        t.params->mDrawValue2D = value;
}

} // namespace

bool HasCellSelection(TSModul* selected) { return HasSelection(TargetOf(selected)); }

// Asks for a table and a filled clipboard but not for a selection; without selected cells
// PasteCells does nothing.
bool CanPasteCells(TSModul* selected) { return TargetOf(selected) && gClipboard; }

void CopyCells(TSModul* selected)
{
    const TTarget t = TargetOf(selected);
    if (!t)
        return;
    const TCells c = SelectedCells(t);
    if (c.IsEmpty())
        return;
    // A copy that fails leaves the former clipboard as it was.
    if (std::unique_ptr<TRealArray> copy = t.table->CopyRegion(c.x, c.w, c.y, c.h))
        gClipboard = std::move(copy);
}

void CutCells(TSModul* selected)
{
    // The copy has to come first, since clearing overwrites the cells. Copying records no undo, so
    // a cut is a single step.
    CopyCells(selected);
    ClearCells(selected);
}

void ClearCells(TSModul* selected)
{
    EditCells(TargetOf(selected), [](TRealArray& table, TCells c) { table.FillRegion(table.GetDefault(), c.x, c.w, c.y, c.h); });
}

void PasteCells(TSModul* selected)
{
    // The function below dereferences the clipboard, so an empty one has to end here.
    if (!gClipboard)
        return;
    EditCells(TargetOf(selected), [](TRealArray& table, TCells c) { table.CopyFrom(*gClipboard, c.x, c.w, c.y, c.h); });
}

void SelectAllCells(TSModul* selected)
{
    ChangeDisplay(TargetOf(selected), [](TArrayViewParams& p) { p.SelectAll(); });
}

void FreeCellClipboard() { gClipboard.reset(); }

int DoTableCommand(TSModul* selected, int id, int kind, int& result)
{
    // Each case hands answer its enabled state, its checked state and its action together, and
    // kind decides which of them is wanted.
    const TTarget t = TargetOf(selected);
    TArrayViewParams* p = t.params;
    const TCommandAnswer answer(kind, result);
    // ChangeDisplay does nothing without a complete target, so a case may pass true as its enabled
    // state even when no table is selected.
    auto display = [&](auto change) { ChangeDisplay(t, change); };
    using P = TArrayViewParams;
    const bool cells = HasSelection(t);
    const bool hasTable = bool(t);
    switch (id) {
    case 3112:
        // Any value other than 0 counts as shown and switches to 0; from 0 the command switches to
        // 2.
        return answer(true, p && p->mShowReadPosition, [&] { display([](P& v) { v.SetShowReadPosition(v.mShowReadPosition ? 0 : 2); }); });
    case 3113:
        return answer(true, p && p->mShowWritePosition, [&] { display([](P& v) { v.SetShowWritePosition(v.mShowWritePosition ? 0 : 2); }); });
    case 3200: return answer(cells, false, [&] { CopyCells(selected); });
    case 3201: return answer(cells, false, [&] { CutCells(selected); });
    case 3202: return answer(CanPasteCells(selected), false, [&] { PasteCells(selected); });
    case 3203:
        return answer(cells, false, [&] { EditCells(t, [](TRealArray& table, TCells c) { table.MirrorX(c.x, c.w, c.y, c.h); }); });
    case 3204:
        return answer(cells, false, [&] { EditCells(t, [](TRealArray& table, TCells c) { table.MirrorY(c.x, c.w, c.y, c.h); }); });
    case 3205: return answer(cells, false, [&] { RunCellsDialog(t, kRotateDialog); });
    case 3207: return answer(cells, false, [&] { RunCellsDialog(t, kAddDialog); });
    case 3208: return answer(cells, false, [&] { RunCellsDialog(t, kScaleDialog); });
    case 3210: return answer(true, p && p->mSnapSelection, [&] { display([](P& v) { v.mSnapSelection = !v.mSnapSelection; }); });
    case 3211: return answer(true, p && p->mQuantize, [&] { display([](P& v) { v.mQuantize = !v.mQuantize; }); });
    case 3212: return answer(true, p && p->mEditMode == P::kDrawMode, [&] { display([](P& v) { v.SetEditMode(P::kDrawMode); }); });
    case 3213: return answer(true, p && p->mEditMode == P::kSelectMode, [&] { display([](P& v) { v.SetEditMode(P::kSelectMode); }); });
    case 3233: return answer(true, p && p->mEditMode == P::kRotateMode, [&] { display([](P& v) { v.SetEditMode(P::kRotateMode); }); });
    case 3234: return answer(true, p && p->mEditMode == P::kAddMode, [&] { display([](P& v) { v.SetEditMode(P::kAddMode); }); });
    case 3214: return answer(hasTable, false, [&] { display([](P& v) { v.ShowAll(); }); });
    case 3215: return answer(cells, false, [&] { display([](P& v) { v.ZoomToSelection(); }); });
    case 3216: return answer(true, false, [&] { display([](P& v) { v.mXAxis.ShowAll(); }); });
    case 3217: return answer(true, false, [&] { display([](P& v) { v.mRowAxis.ShowAll(); }); });
    case 3218: return answer(true, false, [&] { display([](P& v) { v.mYAxis.ShowAll(); }); });
    case 3219: return answer(hasTable, false, [&] { display([](P& v) { v.SelectAll(); }); });
    case 3220: return answer(hasTable, false, [&] { display([](P& v) { v.SelectXAll(); }); });
    case 3221: return answer(hasTable, false, [&] { display([](P& v) { v.SelectYAll(); }); });
    case 3222:
    case 3223:
    case 3224:
    case 3225: {
        // The four ids follow the order of the graph kinds: 3222 is kind 0 and 3225 is kind 3.
        const int graph = id - 3222;
        return answer(true, p && p->mGraphKind == graph, [&] { display([graph](P& v) { v.SetGraphKind(graph); }); });
    }
    case 3226:
    case 3227: {
        const int step = id == 3226 ? 1 : -1;
        return answer(hasTable && t.table->GetHeight() > 1, false, [&] { display([step](P& v) { v.StepRow(step); }); });
    }
    case 3228:
        return answer(true, false, [&] {
            // The parameters are enough here, so a table module that has no table yet can still
            // open a file.
            if (p)
                TRealArray::OpenTableFileDialog(t.module);
        });
    case 3229:
        return answer(hasTable && !t.table->GetFileName().IsEmpty() && t.table->IsUnsaved(), false, [&] {
            // The action tests the table again and so doesn't depend on the enabled state having
            // been asked first.
            if (hasTable)
                t.table->Save();
        });
    case 3230:
        return answer(hasTable && !t.table->GetFileName().IsEmpty(), false, [&] {
            if (hasTable && !t.table->GetFileName().IsEmpty())
                t.table->Reload();
        });
    case 3231:
        return answer(hasTable, false, [&] {
            if (hasTable)
                t.table->SaveTableFileDialog();
        });
    case 3232: return answer(true, false, [&] { EditDrawValue(t); });
    default: return 0;
    }
}

} // namespace qv
