// The Table menu of a panel window: commands on the display and the cells of
// the single selected table module ("Event Table" or "Audio Table"), and the
// cell clipboard that every panel shares.
//
// The cell selection is the rectangle the module's view parameters hold; the
// cell commands use the part of it that lies inside the table, so a cut never
// leaves cells outside the clipboard and a paste is clipped by both. Every edit
// of cells is one undo step of the ensemble, taken before the change, and the
// table's displays redraw after it. The editing dialogs belong to the program
// (IPanelHost); they work on a copy of the selected cells, so a cancelled
// dialog leaves neither a change nor an undo step. UI thread only.
#pragma once

namespace qv {

// The undo kind of every edit of a table\'s cells.
inline constexpr int kUndoTableEdit = 4;

class TSModul;

// Answers command id of kind 0 (run), 1 (enabled) or 2 (checked) for the
// selected module (may be null) as the panel's DoCommand does; 0 when id is no
// Table-menu command.
int DoTableCommand(TSModul* selected, int id, int kind, int& result);

// The Edit menu's commands on a locked panel.
bool HasCellSelection(TSModul* selected);
bool CanPasteCells(TSModul* selected);
void CopyCells(TSModul* selected);
void CutCells(TSModul* selected);
void PasteCells(TSModul* selected);
// The selected cells take the table's default value.
void ClearCells(TSModul* selected);
// The cells the table's display shows become the selection.
void SelectAllCells(TSModul* selected);

// Empties the clipboard; at the end of the program.
void FreeCellClipboard();

} // namespace qv
