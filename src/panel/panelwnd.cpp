/*
 * Runs the panel window of one module: it makes the control views, paints the background, routes
 * keys and commands, and edits or plays the controls. The ensemble's panel lock splits many of
 * these paths: unlocked, the editing commands work on whole modules; locked, they work on the
 * cells of the selected table, and keys are offered to the selected controls first. Clicks and
 * drops store a position in the module, which Paste later reads, while InsertTarget decides which
 * module receives new controls. The two context menus are shared by the panel windows, loaded by
 * the first one and kept until FreeResources.
 */
#include "panel/panelwnd.h"

#include "base/filename.h"
#include "base/message.h"
#include "engine/controls.h"
#include "frame/drawcontext.h"
#include "frame/menu.h"
#include "model/ensemble/apphost.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/instr.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"
#include "panel/audiofilecommands.h"
#include "panel/borrowedbmp.h"
#include "panel/ctrlview.h"
#include "panel/modulefiles.h"
#include "panel/tablecommands.h"
#include "panel/viewparamsdrawing.h"

#include <algorithm>

namespace qv {

namespace {

constexpr int kMenuUnlocked = 7870;
constexpr int kMenuLocked = 20226;
// The default item of both context menus; DoCommand answers it with StructureTitle, just as a
// double click on the panel does.
constexpr int kCmdStructureItem = 3021;
// Null until the first panel window loads the menus, and null again after FreeResources.
IMenu* gUnlockedMenu = nullptr;
IMenu* gLockedMenu = nullptr;

// Undo kinds the panel records.
constexpr int kUndoCloseWindow = 9;
constexpr int kUndoPaste = 28;
constexpr int kUndoCut = 29;
constexpr int kUndoDelete = 30;
constexpr int kPasteStep = 16;

// The Insert menu's modules a control view's menu does not offer: the comment
// and the displays.
constexpr int kCommentInsert = 1660;
constexpr TControlInsert kPanelOnlyInserts[] = {
    {kCommentInsert, types::kComment}, {2840, types::kScope}, {3110, types::kBitmap}, {3114, types::kTextView}};

// The module the Insert menu's command inserts; null for any other id.
const TControlInsert* FindPanelInsert(int id)
{
    // The inserts a control view's menu also offers are looked up first; the table above is
    // searched only when that finds nothing.
    if (const TControlInsert* insert = FindControlInsert(id))
        return insert;
    auto found = std::find_if(std::begin(kPanelOnlyInserts), std::end(kPanelOnlyInserts), [id](const TControlInsert& i) { return i.id == id; });
    return found != std::end(kPanelOnlyInserts) ? found : nullptr;
}

// Key stepping: the step of each key code (0 for keys that do not step).
int KeyStep(int keyCode)
{
    // Home and End return 100 and -100 as markers, not distances: StepControl tests for exactly
    // these values and jumps to an end. A new key must not use them for a plain step.
    switch (keyCode) {
    case kKeyUp: case kKeyRight: return 1;
    case kKeyDown: case kKeyLeft: return -1;
    case kKeyPageUp: return 10;
    case kKeyPageDown: return -10;
    case kKeyHome: return 100;
    case kKeyEnd: return -100;
    default: return 0;
    }
}

// A null module counts as no table, so callers need not test a missing selection or drop target
// first.
bool IsTableModule(const TSModul* m) { return m && m->IsInGroup(types::kTableTypes); }

// Moves a control by a key's step; Home and End go to the ends.
void StepControl(TSModul& m, int step)
{
    // With a resolution of 127, Home (100) sets 127, End (-100) sets 0, and Page Up passes a step
    // of 10 to MovePosition.
    const int position = step == 100 ? qv::GetResolution(m) : step == -100 ? 0 : qv::MovePosition(m, step);
    qv::SetPosition(m, position);
    // This type has a second axis, and one key moves both: Home puts each axis at its own
    // resolution, which may differ.
    if (m.IsType(types::kXY)) {
        const int y = step == 100 ? qv::GetResolutionY(m) : step == -100 ? 0 : qv::MovePositionY(m, step);
        qv::SetPositionY(m, y);
    }
}

// Searches depth first: a child is tested before its own children, and its whole subtree before
// the next sibling. The module passed in is not tested itself. Returns null when nothing below it
// is selected.
TSModul* FirstSelectedInTree(TSModul& m)
{
    for (int i = 0; i < m.mNumChildren; ++i) {
        TSModul* child = m.GetChild(i);
        if (child->IsSelected())
            return child;
        if (TSModul* found = FirstSelectedInTree(*child))
            return found;
    }
    return nullptr;
}

} // namespace

TPanelWnd::TPanelWnd(TSModul* module) : mModule(*module)
{
    // A module with a parent and an instrument takes the first of the instrument's colours;
    // otherwise the host's fixed colour stays. PaintBackground fills with this colour when there
    // is no picture to show.
    TColorRef background = PanelHost().FixedColour();
    if (mModule.GetParent())
        if (TInstr* instr = InstrumentOf(mModule))
            background = MakeColorRef(instr->GetColours()[0].r, instr->GetColours()[0].g, instr->GetColours()[0].b);
    DColor colour(background);
    SetBackgroundColor(colour);
    SetPlacement(mModule.GetPanelWndState(), mModule.GetPanelWndPoint(), mModule.GetPanelWndRect());
    // This has to come before UpdateContextMenu, which hands one of the two menus to the window. A
    // menu that could not be loaded is passed over when the default item is set.
    if (!gUnlockedMenu) {
        gUnlockedMenu = QueryIMenu(NewMenu(kMenuUnlocked));
        gLockedMenu = QueryIMenu(NewMenu(kMenuLocked));
        for (IMenu* menu : {gUnlockedMenu, gLockedMenu})
            if (menu)
                menu->SetDefaultItem(kCmdStructureItem, 1);
    }
    UpdateContextMenu();
    // Ensemble views and panel views are separate sets in the model. The destructor repeats this
    // test so that it destroys the same set that was created here.
    if (IsEnsemblePanel()) {
        mModule.CreateEnsembleViews(this);
        mModule.ActivateEnsembleViews();
    } else {
        mModule.CreatePanelViews(this);
        mModule.ActivatePanelViews();
    }
    PostUpdateScrollBars();
}

TPanelWnd::~TPanelWnd()
{
    // Set before anything else, so IsClosing already answers true to code that runs while the
    // views are being destroyed.
    mClosing = true;
    // The placement can only be read while the window still exists, and it is kept only for a
    // module that belongs to an ensemble.
    if (mModule.mpEnsemble) {
        mModule.mpEnsemble->EditDone(kUndoCloseWindow);
        StorePlacement();
    }
    if (IsEnsemblePanel())
        mModule.DestroyEnsembleViews();
    else
        mModule.DestroyPanelViews();
    // Comes after the views have been destroyed, so the module keeps its link to the window while
    // they go.
    mModule.ForgetPanelWnd();
}

void TPanelWnd::FreeResources()
{
    // Each pointer is nulled before its menu is deleted, so a panel window made later would load
    // new menus instead of using deleted ones.
    IBase::Delete(std::exchange(gUnlockedMenu, nullptr));
    IBase::Delete(std::exchange(gLockedMenu, nullptr));
    FreeCellClipboard();
}

bool TPanelWnd::IsEnsemblePanel() const { return mModule.GetParent() == nullptr; }

IPanelWnd* NewPanelWnd(TSModul* module) { return NewObject<TPanelWnd>(module); }

// ---------------------------------------------------------------- the model's requests

TRect TPanelWnd::GetPlacementRect()
{
    int state = 0;
    TPoint frame;
    TRect view;
    GetPlacement(&state, &frame, &view);
    return view;
}

void TPanelWnd::StorePlacement()
{
    int state = 0;
    TPoint frame;
    TRect view;
    GetPlacement(&state, &frame, &view);
    mModule.SetPanelWndState(state);
    mModule.SetPanelWndPoint(frame);
    mModule.SetPanelWndRect(view);
}

void TPanelWnd::CreateCtrlViews()
{
    // Can be called repeatedly: a control that already has a panel view is passed over, as is one
    // hidden in the instrument. The view is attached under the control's index and loads its
    // position only after that.
    for (int i = 0; i < mModule.GetControlCount(); ++i) {
        TSModul* control = mModule.GetControl(i);
        if (!control->IsVisibleInInstrument() || control->HasPanelView())
            continue;
        const TModuleDescriptor* d = control->GetDescriptor();
        // A control without a descriptor is requested as kind 0. If no view comes back, the
        // control stays without one and the loop goes on.
        ICtrlView* view = CreateCtrlView(this, control, d ? d->controlKind : 0);
        if (!view)
            continue;
        mModule.AttachControlView(i, view);
        view->LoadPosition();
    }
    PostUpdateScrollBars();
}

void TPanelWnd::RedrawView()
{
    // The lock decides which menu applies, so the choice is made again together with the repaint.
    UpdateContextMenu();
    InvalidateAll();
}

void TPanelWnd::OnPostedMessage(int code)
{
    if (code == kRefreshMessage) {
        PostUpdateScrollBars();
        InvalidateAll();
    }
}

void TPanelWnd::UpdateContextMenu() { SetContextMenu(IsUnlocked() ? gUnlockedMenu : gLockedMenu); }

// ---------------------------------------------------------------- the window

void TPanelWnd::MakeCurrent()
{
    // The ensemble panel has to ask for an instrument module, and the answer may be null. In that
    // case, or without an ensemble or host, the current instrument stays as it was.
    TSModul* owner = IsEnsemblePanel() ? mModule.GetInstrumentModule() : &mModule;
    if (owner)
        if (TEnsemble* e = EnsembleOf(&mModule); e && e->GetHost())
            e->GetHost()->SetCurrentInstrument(InstrumentOf(*owner));
}

void TPanelWnd::StoreInsertPosition(int32_t x, int32_t y)
{
    // On a grid of 8, a click at (13, 21) is stored as (16, 24).
    const TPoint at = SnapToGrid({x, y});
    mModule.mNextPanelPos = at;
    // The ensemble panel shows controls at their ensemble positions: the
    // next one goes where the user clicked there.
    if (IsEnsemblePanel())
        InsertOwner().mNextEnsPanelPos = at;
}

TSModul& TPanelWnd::InsertOwner()
{
    // Ensemble, host, current instrument and its module may each be missing. The panel's own
    // module then takes the insert, so there is always a module to refer to.
    if (IsEnsemblePanel())
        if (TEnsemble* e = EnsembleOf(&mModule); e && e->GetHost())
            if (TInstr* current = e->GetHost()->GetCurrentInstrument(); current && current->GetModule())
                return *current->GetModule();
    return mModule;
}

void TPanelWnd::OnLButtonDown(int32_t x, int32_t y)
{
    // The base class goes first: it clears the selection, starts the rubber band and calls
    // MakeCurrent. StoreInsertPosition depends on that last step, because on the ensemble panel
    // InsertOwner reads the current instrument.
    TQuorvelWnd::OnLButtonDown(x, y);
    StoreInsertPosition(x, y);
    ShowProperties(mModule, 0);
}

void TPanelWnd::OnLButtonDblClk(int32_t, int32_t)
{
    mModule.StructureTitle();
    ShowProperties(mModule, 0);
}

void TPanelWnd::OnRButtonDown(int32_t x, int32_t y)
{
    // As with the left button, the base class makes the instrument current before the position is
    // stored. The selection is left alone, so the context menu's commands still find it.
    TQuorvelWnd::OnRButtonDown(x, y);
    StoreInsertPosition(x, y);
}

void TPanelWnd::Paint(IDrawContext& dc, TRect clip)
{
    PaintBackground(dc, clip);
    TQuorvelWnd::Paint(dc, clip);
}

// Locked panels and the ensemble panel show the instrument's picture, tiled
// from the origin, or its colour; an unlocked panel shows the edit pattern on
// the 4-pixel grid.
void TPanelWnd::PaintBackground(IDrawContext& dc, const TRect& clip)
{
    TSModul* owner = mModule.GetInstrumentModule();
    TInstr* instr = owner && owner->mpInstr ? owner->mpInstr->EngineInstr() : nullptr;
    // The edit pattern belongs to the instrument, so a panel without one takes this branch even
    // when unlocked. A missing picture, or one without width or height, falls back to the plain
    // background colour.
    if (!IsUnlocked() || IsEnsemblePanel() || !instr) {
        const TPicture* picture = owner ? owner->mPanelPicture.Get() : nullptr;
        if (!picture || picture->width <= 0 || picture->height <= 0) {
            dc.FillRect(clip, Window().BackgroundColour());
            return;
        }
        TBorrowedBmp bmp(*picture);
        const int w = std::max(picture->width, 1), h = std::max(picture->height, 1);
        // The bounds reach out far enough that tiles cut by the clip's edges are drawn too. With h
        // = 100, a clip from 250 to 430 gives rows 1 to 5; rows 2 to 4 cover it and the outer two
        // fall outside. Division truncates toward zero, and a top of -50 gives row -1, which
        // covers -100 to -1.
        for (int j = (clip.top - h + 1) / h; j <= (clip.bottom + h - 1) / h; ++j)
            for (int i = (clip.left - w + 1) / w; i <= (clip.right + w - 1) / w; ++i)
                dc.DrawBitmapAt(bmp, {i * w, j * h});
        return;
    }
    TBorrowedBmp pattern(instr->GetPanelPicture(), TInstr::kPictureSize, TInstr::kPictureSize);
    // Left and top are rounded up to multiples of 4 (5 becomes 8, 8 stays 8); right and bottom
    // remain those of the clip.
    const TRect r{(clip.left + 3) & ~3, (clip.top + 3) & ~3, clip.right, clip.bottom};
    dc.DrawBitmapTiled(r, pattern);
}

// ---------------------------------------------------------------- keys

bool TPanelWnd::SelectedControlTakesKey(int keyCode)
{
    for (int i = 0; i < mModule.GetControlCount(); ++i) {
        TSModul* control = mModule.GetControl(i);
        if (!control->IsSelected())
            continue;
        // The panel view is asked first and the ensemble view only if it declines. The first view
        // to accept the key ends the search, so one key press acts on one control even if several
        // are selected.
        if (control->GetPanelView()->HandleKey(keyCode) || control->GetEnsembleView()->HandleKey(keyCode))
            return true;
    }
    return false;
}

TSModul* TPanelWnd::FirstSelectedControl()
{
    // The panel's own controls come first, in their order; the tree below the module is searched
    // only if none of them is selected. That way a selected module deeper in the structure can
    // still be stepped.
    for (int i = 0; i < mModule.GetControlCount(); ++i)
        if (mModule.GetControl(i)->IsSelected())
            return mModule.GetControl(i);
    return FirstSelectedInTree(mModule);
}

void TPanelWnd::OnKey(int keyCode)
{
    // On a locked panel a selected control may use the key in its own way. Only a key that all of
    // them decline, or any key on an unlocked panel, goes on to plain stepping.
    if (!IsUnlocked() && SelectedControlTakesKey(keyCode))
        return;
    const int step = KeyStep(keyCode);
    if (step == 0)
        return;
    if (TSModul* control = FirstSelectedControl())
        StepControl(*control, step);
}

// ---------------------------------------------------------------- commands

int TPanelWnd::DoCommand(int id, int kind, int& result)
{
    result = 0;
    const TCommandAnswer answer(kind, result);
    // The order of the tests matters. Audio file and table commands are tried first, then the
    // locked panel's cell versions of 1551 and 1552, which must return before the switch treats
    // the same ids as commands on modules.
    if (TAudioFileCommand audio; EditMenuAudioCommand(id, audio))
        return DoAudioFileCommand(mModule.GetSelectedModule(), audio, kind, result);
    TSModul* selected = mModule.GetSelectedModule();
    if (DoTableCommand(selected, id, kind, result))
        return 1;
    // On a locked panel copy and paste take the selected table's cells.
    if (!IsUnlocked() && id == 1551)
        return answer(HasCellSelection(selected), 0, [&] { CopyCells(selected); });
    if (!IsUnlocked() && id == 1552)
        return answer(CanPasteCells(selected), 0, [&] { PasteCells(selected); });
    switch (id) {
    case 1500: return answer(1, 0, [&] { SaveWindowModuleAs(mModule); });
    // Cut needs no separate locked case above: CanCut and CutSelection both test the lock
    // themselves and turn to the table's cells.
    case 1550: return answer(CanCut(), 0, [&] { CutSelection(); });
    case 1551: return answer(CanCopy(), 0, [&] { CopySelection(); });
    case 1552: return answer(CanPasteModules(mModule), 0, [&] { Paste(); });
    case 1553: return answer(IsUnlocked(), 0, [&] { DeleteSelection(); });
    case 1554: return answer(1, 0, [&] { SelectAll(); });
    case 3000: return answer(1, 0, [] { PanelHost().ToolBoxCommand(3599); });
    case 3004: return answer(1, 0, [] { PanelHost().ToolBoxCommand(3600); });
    // With nothing selected, the panel's own module is shown.
    case 3003: return answer(1, 0, [&] { ShowProperties(selected ? *selected : mModule, 1); });
    case 3021:
    case 3100: return answer(1, 0, [&] { mModule.StructureTitle(); });
    case 3022:
        return answer(!IsEnsemblePanel(), 0, [&] {
            if (TSModul* parent = mModule.GetParent())
                parent->PanelTitle(true);
        });
    case 4009: return answer(1, mModule.IsMuted(), [&] { ToggleMute(mModule); });
    case 4010: return answer(1, mModule.IsSolo(), [&] { ToggleSolo(mModule); });
    default: break;
    }
    // Ids the switch does not know may still be inserts. Anything left after that returns 0 with
    // result still 0.
    if (const TControlInsert* insert = FindPanelInsert(id))
        return answer(1, 0, [&] { InsertControl(*insert); });
    return 0;
}

int TPanelWnd::IsUnlocked()
{
    // A module without an ensemble has no lock and counts as unlocked.
    TEnsemble* e = EnsembleOf(&mModule);
    return !e || !e->IsPanelLocked();
}

// On a locked panel Cut takes the selected table's cells.
int TPanelWnd::CanCut()
{
    if (!IsUnlocked())
        return HasCellSelection(mModule.GetSelectedModule());
    return !SelectedControls().empty();
}

// Does not look at the lock, because on a locked panel DoCommand has already answered the copy
// command for table cells.
int TPanelWnd::CanCopy() { return !SelectedControls().empty(); }

// The selected controls of the panel; on the ensemble panel also those of
// its instruments, one level down.
std::vector<TSModul*> TPanelWnd::SelectedControls()
{
    std::vector<TSModul*> selected;
    TSModul* top = mModule.GetTopModule();
    // Leaves out the top module and anything without a parent: RemoveSelectedControls calls
    // DeleteModule on the parent, so each entry must have one.
    auto collect = [&](TSModul& owner) {
        for (int i = 0; i < owner.GetControlCount(); ++i)
            if (TSModul* control = owner.GetControl(i); control->IsSelected() && control != top && control->GetParent())
                selected.push_back(control);
    };
    // Controls inside instruments are listed before the panel's own, so when an instrument and a
    // control in it are both selected, the control comes first.
    for (int i = 0; i < mModule.GetControlCount(); ++i)
        if (TSModul* control = mModule.GetControl(i); control->IsCategory(kCategoryInstrument))
            collect(*control);
    collect(mModule);
    return selected;
}

bool TPanelWnd::CopySelection() { return CopyModules(mModule, SelectedControls()); }

// Copy, then the removal, as one undo step.
void TPanelWnd::CutSelection()
{
    if (!IsUnlocked())
        return CutCells(mModule.GetSelectedModule());
    // Nothing is cut while the left button is held, since a drag may be using the views. A failed
    // copy also stops here, so modules are not deleted without being on the clipboard.
    if (Window().IsLButtonDown() || !CopySelection())
        return;
    // The undo kind is given once the copy has succeeded and before the first module is deleted.
    if (mModule.mpEnsemble)
        mModule.mpEnsemble->EditDone(kUndoCut);
    RemoveSelectedControls();
}

void TPanelWnd::DeleteSelection()
{
    // On a locked panel Delete clears the selected cells of a table.
    if (!IsUnlocked())
        return ClearCells(mModule.GetSelectedModule());
    if (Window().IsLButtonDown())
        return;
    if (mModule.mpEnsemble)
        mModule.mpEnsemble->EditDone(kUndoDelete);
    RemoveSelectedControls();
}

void TPanelWnd::RemoveSelectedControls()
{
    // The list is taken again after each deletion: a control inside a
    // deleted macro went with it.
    for (std::vector<TSModul*> left = SelectedControls(); !left.empty(); left = SelectedControls())
        left.front()->GetParent()->DeleteModule(left.front(), false);
    // Done once after the last deletion rather than for each module.
    if (mModule.mpEnsemble)
        mModule.mpEnsemble->RebuildLists();
    // The properties turn to the panel's module, which is still there, rather than to a deleted
    // control.
    ShowProperties(mModule, 0);
    MakeCurrent();
}

// The pasted controls keep their layout on the panel, its top-left corner at
// the panel's insert position; in the structure they go where the next
// module would.
void TPanelWnd::Paste()
{
    TSModul* target = InsertTarget();
    const bool ensemble = IsEnsemblePanel();
    // Both positions are read before the paste, so the step added afterwards starts from the
    // points where the group was really placed.
    const TPoint at = mModule.mNextPanelPos;
    const TPoint structureAt = target->mNextChildPos;
    const std::vector<TSModul*> pasted = PasteModules(*target, kUndoPaste, [&](TSModul& group) {
        // The ensemble panel and an instrument's panel keep separate positions for a control; only
        // the one this window shows is set.
        PlaceGroup(group, ensemble ? &TSModul::mEnsPanelPos : &TSModul::mPanelPos, at, false);
        PlaceGroup(group, &TSModul::mPos, structureAt, false);
        // On the ensemble panel what is pasted shows there; its views come
        // with the insert, at the places just given.
        for (int i = 0; ensemble && i < group.mNumChildren; ++i)
            group.GetChild(i)->mFlags |= ModFlag::VisibleInEns;
    });
    // When nothing was pasted, the insert positions do not move on.
    if (pasted.empty())
        return;
    ViewFactory().PlaceNewModules(pasted);
    // Pasting again lands 16 pixels further right and down instead of covering the last copy:
    // after (40, 24) comes (56, 40).
    mModule.mNextPanelPos = {at.x + kPasteStep, at.y + kPasteStep};
    target->mNextChildPos = {structureAt.x + kPasteStep, structureAt.y + kPasteStep};
    ShowProperties(mModule, 0);
    MakeCurrent();
}

void TPanelWnd::SelectAll()
{
    // Takes the cells only if the selected module has view parameters; otherwise all controls are
    // selected, as on an unlocked panel.
    if (!IsUnlocked())
        if (TSModul* selected = mModule.GetSelectedModule(); selected && selected->mpViewParams) {
            SelectAllCells(selected);
            return;
        }
    for (int i = 0; i < mModule.GetControlCount(); ++i)
        mModule.GetControl(i)->Select();
}

// On the ensemble panel the current instrument's module, else the panel's
// module; a selected macro among its controls instead.
TSModul* TPanelWnd::InsertTarget()
{
    TSModul* target = &InsertOwner();
    // The first selected macro wins, so controls can be inserted into a macro by selecting it on
    // the panel.
    for (int i = 0; i < target->GetControlCount(); ++i)
        if (TSModul* c = target->GetControl(i); c->IsSelected() && c->IsCategory(kCategoryMacro))
            return c;
    return target;
}

void TPanelWnd::InsertControl(const TControlInsert& insert)
{
    TSModul* target = InsertTarget();
    TSModul* inserted = InsertPanelControl(*target, insert);
    if (!inserted)
        return;
    // A control inserted on the ensemble panel shows there and not in its instrument, and a
    // comment inserted on any other panel the other way round. Other controls keep the visibility
    // the insert gave them.
    if (IsEnsemblePanel()) {
        inserted->SetVisibleInInstrument(false);
        inserted->SetVisibleInEnsemble(true);
    } else if (insert.id == kCommentInsert) {
        inserted->SetVisibleInInstrument(true);
        inserted->SetVisibleInEnsemble(false);
    }
    // The new control becomes the only selection, so the next key or command applies to it.
    mModule.DeselectAll();
    inserted->Select();
    ShowProperties(*inserted, 0);
}

// ---------------------------------------------------------------- dropped files

void TPanelWnd::OnDropFiles(const TDropInfo& drop)
{
    // The drop point is relative to the visible part, so the scroll origin is added: (30, 40) with
    // the panel scrolled down by 200 becomes (30, 240). Unlike a click, a drop is not snapped to
    // the grid.
    const TPoint at{drop.point.x + Window().GetScrollOrigin().x, drop.point.y + Window().GetScrollOrigin().y};
    mModule.mNextPanelPos = at;
    // Closes an undo step still pending from earlier, before the files change anything.
    if (TEnsemble* e = EnsembleOf(&mModule))
        e->Undo().CommitPendingUndo();
    TPoint local = at;
    TTView* view = FindViewAt(local);
    ICtrlView* ctrl = view ? dynamic_cast<ICtrlView*>(view) : nullptr;
    TSModul* target = ctrl ? ctrl->GetModule() : nullptr;
    bool stop = false;
    // Instrument and macro files are inserted one after another. The first file given to the
    // control under the mouse sets stop, and the rest are left.
    for (const TStr& path : drop.files) {
        DropFile(path, target, stop);
        if (stop)
            break;
    }
    MakeCurrent();
    // Only a file that went into the control changes what its properties window shows.
    if (stop && target)
        target->RefreshPropertiesWindow();
}

void TPanelWnd::DropFile(const TStr& path, TSModul* target, bool& stop)
{
    EPtr<IFileName> name(NewFileName());
    if (!name)
        return;
    name->SetPath(path);
    switch (name->GetType()) {
    case kFileInstrument:
    case kFileMacro: mModule.InsertModuleFromFile(*name, 2, true); break;
    case kFileTable:
    case kFileText:
        // Table and text files are ignored unless dropped on a table control; no new module is
        // made for them.
        if (IsTableModule(target)) {
            TRealArray::LoadTableFile(*name, target);
            stop = true;
        }
        break;
    case kFileTga:
        // The cast gives null for a control whose view parameters are not a bitmap's, and the file
        // is then ignored.
        if (auto* params = target ? dynamic_cast<TBitmapCtrlViewParams*>(target->mpViewParams.get()) : nullptr) {
            SetBitmapFile(*params, path);
            stop = true;
        }
        break;
    default: break;
    }
}

} // namespace qv
