/*
 * Gives panel controls their common behaviour: placing, selecting, redrawing, label and value
 * drawing, and menu commands. LoadPosition takes the stored position from the module and
 * ApplyPosition runs the virtual Layout, whose rectangles then serve painting and mouse tests. A
 * redraw request marks the module and posts a message, and the mark stays until a Draw ends in
 * Drawn(). Fonts and context menus are shared by all views: the first constructor makes them and
 * FreeResources deletes them.
 */
#include "panel/ctrlview.h"

#include "base/message.h"
#include "base/shortagemessage.h"
#include "engine/controls.h"
#include "frame/drawcontext.h"
#include "frame/menu.h"
#include "model/ensemble/apphost.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/instr.h"
#include "model/modules/smodul.h"
#include "panel/audiofilecommands.h"
#include "panel/panelwnd.h"
#include "panel/processedbmp.h"

#include <algorithm>

namespace qv {

namespace {

// Answers with neutral results while no host is set, so that PanelHost() can return a reference
// that needs no null test.
class TNoPanelHost : public IPanelHost {
public:
    void ToolBoxCommand(int) override {}
    TColorRef FixedColour() override { return MakeColorRef(192, 192, 192); }
    bool EditCells(int, TRealArray&) override { return false; }
    bool EditDrawValue(float&) override { return false; }
};

TNoPanelHost gNoHost;
// Never null: SetPanelHost puts gNoHost back when it is given null.
IPanelHost* gHost = &gNoHost;

// ---- the shared fonts and context menus

// The panel faces are condensed and small, so that names fit the narrow
// controls; their sizes are part of their design.
struct TFontFace {
    const char* face;
    int points;
};
// Font() indexes the made fonts by TFont value, so the order of these rows must match that enum.
constexpr TFontFace kFontFaces[] = {{"qrvl8num", 7}, {"qrvl7rg", 7}, {"qrvl7cd", 7}, {"qrvl6cd", 6}};

struct TMenuSpec {
    int id;
    int defaultCommand;
};
constexpr int kCmdProperties = 4000;
constexpr int kCmdStructure = 4007;
constexpr int kCmdPanel = 4008;
// Found by id, so the order is free; gMenus runs parallel to this table.
constexpr TMenuSpec kMenus[] = {{7550, kCmdProperties}, {20229, kCmdProperties}, {7551, kCmdProperties},
                                {7552, kCmdProperties}, {7553, kCmdStructure},   {20228, kCmdStructure},
                                {7554, kCmdPanel},      {20227, kCmdPanel},      {7911, kCmdProperties}};
constexpr int kMenuCount = int(std::size(kMenus));

std::array<IFnt*, std::size(kFontFaces)> gFonts{};
std::array<IMenu*, kMenuCount> gMenus{};
bool gResourcesMade = false;

// Drops the processed bitmaps held for one instrument; MakeResources installs it as the hook for
// an instrument that goes away.
void ReleaseLooks(const TInstr* instr) { TProcessedBmp::ReleaseInstrument(instr); }

void MakeResources()
{
    // Each control's constructor comes through here, but the work is done once, until
    // FreeResources clears the flag.
    if (gResourcesMade)
        return;
    SetInstrGoneHook(ReleaseLooks);
    for (size_t i = 0; i < gFonts.size(); ++i)
        gFonts[i] = QueryIFnt(NewFnt(MakeStr(kFontFaces[i].face), kFontFaces[i].points, 0));
    for (int i = 0; i < kMenuCount; ++i) {
        gMenus[size_t(i)] = QueryIMenu(NewMenu(kMenus[i].id));
        if (gMenus[size_t(i)])
            gMenus[size_t(i)]->SetDefaultItem(kMenus[i].defaultCommand, 1);
    }
    gResourcesMade = true;
}

// Null for an id outside the table, and also for a menu that could not be made.
IMenu* Menu(int id)
{
    for (int i = 0; i < kMenuCount; ++i)
        if (kMenus[i].id == id)
            return gMenus[size_t(i)];
    return nullptr;
}

// ---- module kinds the views tell apart

bool IsSamplePlayer(const TSModul& m) { return m.IsInGroup(types::kSampleMapTypes); }

// Display types whose label uses the label font and the small font.
bool UsesLabelFont(int type)
{
    switch (type) {
    case 10: case 11: case 20: case 21: case 30: case 31: case 40: case 41:
    case 50: case 51: case 350: case 500: case 600: return true;
    // Types 450 to 453 use the label font as well; a type in neither this group nor the small
    // looks leaves the font choice to the caller.
    default: return type >= 450 && type <= 453;
    }
}
bool IsSmallLook(int type) { return type == 12 || type == 22 || type == 32 || type == 42; }
bool IsRightAlignedLabel(int type) { return type == 30 || type == 31 || type == 32 || type == 452 || type == 453; }
bool ShowsValue(int type)
{
    switch (type) {
    case 10: case 11: case 20: case 21: case 30: case 31: case 40: case 41: case 800: return true;
    default: return IsSmallLook(type) || (type >= 450 && type <= 453);
    }
}

// Undo kinds of the control views' commands.
constexpr int kUndoMute = 18;
constexpr int kUndoUnmute = 19;
constexpr int kUndoSolo = 22;
constexpr int kUndoUnsolo = 23;
constexpr int kMsgNoStructure = 20044;

// Maps panel command ids to the module types they insert. Ids 1600 and 1601 both make a fader;
// InsertPanelControl turns the second into a knob.
constexpr TControlInsert kControlInserts[] = {
    {1600, types::kFader}, {1601, types::kFader}, {1602, types::kButton}, {1603, types::kXY},
    {1620, types::kAudioSwitch1}, {1621, types::kAudioSwitch2}, {1622, types::kAudioSwitch2x2},
    {1623, types::kAudioSwitch3}, {1624, types::kAudioSwitch4}, {1625, types::kAudioSwitch5},
    {1626, types::kAudioSwitch6}, {1627, types::kAudioSwitch8}, {1640, types::kEventSwitch1},
    {1641, types::kEventSwitch2}, {1642, types::kEventSwitch3}, {1643, types::kEventSwitch4},
    {1644, types::kEventSwitch5}, {1645, types::kEventSwitch6}, {1646, types::kEventSwitch8}, {1661, types::kLamp},
    {1662, types::kLevelLamp}, {1663, types::kMeter}, {1664, types::kLevelMeter}
};
constexpr int kKnobInsert = 1601;
constexpr int kKnobDisplayType = 10;

} // namespace

IPanelHost& PanelHost() { return *gHost; }

void SetPanelHost(IPanelHost* host) { gHost = host ? host : &gNoHost; }

// Null when the module has no owning instrument or that owner has no instrument data; callers must
// test for it.
TInstr* InstrumentOf(TSModul& module)
{
    TSModul* owner = module.GetInstrumentModule();
    return owner && owner->mpInstr ? owner->mpInstr->EngineInstr() : nullptr;
}

namespace {

IQuorvel* ApplicationOf(const TSModul& module)
{
    TEnsemble* e = EnsembleOf(&module);
    return e ? e->GetHost() : nullptr;
}

} // namespace

void RefreshToolBox(const TSModul& module)
{
    // It only shows what an edit made: memory short here leaves the box
    // showing what it did, not the edit undone.
    if (IQuorvel* app = ApplicationOf(module))
        if (ICtrlBox* box = app->GetCtrlBox())
            RunUserEdit([box] { box->RefreshAll(); }, TShortageTold::Never);
}

namespace {

// One switch of mute or solo: the undo step of its direction, then the
// switch, then the tool box and the engine's lists.
using TSwitch = void (TSModul::*)();
void Toggle(TSModul& module, bool isOn, int undoTurnOff, int undoTurnOn, TSwitch turnOff, TSwitch turnOn)
{
    // isOn was read by the caller before anything changed, so it picks a matching undo kind and
    // action: a muted module records kUndoUnmute and is then unmuted.
    if (TEnsemble* e = EnsembleOf(&module))
        e->EditDone(isOn ? undoTurnOff : undoTurnOn);
    (module.*(isOn ? turnOff : turnOn))();
    RefreshToolBox(module);
    if (TEnsemble* e = EnsembleOf(&module))
        e->RebuildLists(&module);
}

} // namespace

// With force 1 (OpenProperties) the user asked for the properties; with 0 (FollowProperties) a
// click merely reports which module they should follow. Does nothing for a module without an
// ensemble or host.
void ShowProperties(TSModul& module, int force)
{
    if (IQuorvel* app = ApplicationOf(module))
        app->ShowProperties(&module, force);
}

void ToggleMute(TSModul& module) { Toggle(module, module.IsMuted(), kUndoUnmute, kUndoMute, &TSModul::Unmute, &TSModul::Mute); }

void ToggleSolo(TSModul& module) { Toggle(module, module.IsSolo(), kUndoUnsolo, kUndoSolo, &TSModul::Unsolo, &TSModul::Solo); }

// The result points into a constant table, so it stays valid and is not to be deleted; null means
// the id inserts no control.
const TControlInsert* FindControlInsert(int panelCommandId)
{
    for (const TControlInsert& insert : kControlInserts)
        if (insert.id == panelCommandId)
            return &insert;
    return nullptr;
}

TSModul* InsertPanelControl(TSModul& into, const TControlInsert& insert)
{
    TSModul* inserted = into.InsertModule(insert.type, 2, true);
    // A knob is a fader with another name and display type, so only the command id can tell the
    // two apart here.
    if (inserted && insert.id == kKnobInsert) {
        inserted->mName = MakeStr("Knob");
        inserted->SetDisplayType(kKnobDisplayType);
    }
    // A panel control is played unwired: it joins the engine's lists now, not at the next wire
    // edit, or MIDI would move it without its views hearing of it (they follow through the meter
    // list).
    if (TEnsemble* e = inserted ? EnsembleOf(&into) : nullptr)
        e->RebuildLists(&into);
    return inserted;
}

// Reads kCount entries from the pointer, so the caller's array must hold at least that many.
void TPanelColours::Update(const TRgb* colours)
{
    for (int i = 0; i < kCount; ++i)
        mColours[size_t(i)].SetRGB(MakeColorRef(colours[i].r, colours[i].g, colours[i].b));
}

// ---------------------------------------------------------------- construction

TCtrlView::TCtrlView(IView* parent, TSModul* module)
    : EDoCommand<TQuorvelView>(parent, 1, EnsembleOf(module)), mModule(*module)
{
    // The menus must exist before one is chosen, or the control would get a null menu. The choice
    // is forced with true because there is no earlier menu to keep yet.
    MakeResources();
    SetContextMenu(ChooseContextMenu(true));
}

TCtrlView::~TCtrlView()
{
    // Hidden first, because ContainedBounds counts visible views only: the frames refreshed next
    // then no longer make room for this control.
    SetVisible(0);
    if (TSModul* parent = mModule.GetParent(); parent && !mModule.IsCategory(kCategoryInstrument))
        parent->RefreshOwningPanels();
}

// Afterwards Font() and Menu() return null until another control is constructed, so nothing may be
// painted in between. Each pointer is cleared before its object is deleted.
void TCtrlView::FreeResources()
{
    for (IFnt*& font : gFonts)
        IBase::Delete(std::exchange(font, nullptr));
    for (IMenu*& menu : gMenus)
        IBase::Delete(std::exchange(menu, nullptr));
    gResourcesMade = false;
}

IFnt* TCtrlView::Font(TFont font) { return gFonts[size_t(font)]; }

// The kind tests run in order and the first match wins. Tapedecks, tables and sample players keep
// the menu they have unless always is set; the other kinds choose anew, since their menu depends
// on the panel lock. On a locked panel recordless modules and bitmaps have no context menu at all.
IMenu* TCtrlView::ChooseContextMenu(bool always) const
{
    const TSModul& m = mModule;
    const bool locked = const_cast<TCtrlView*>(this)->IsPanelLocked();
    if (m.IsTapedeck() || m.IsTable() || IsSamplePlayer(m)) {
        if (!always)
            return GetContextMenu();
        return Menu(m.IsTapedeck() ? 7551 : m.IsTable() ? 7911 : 7552);
    }
    if (m.IsCategory(kCategoryMacro))
        return Menu(locked ? 20228 : 7553);
    if (m.IsCategory(kCategoryInstrument))
        return Menu(locked ? 20227 : 7554);
    if (m.IsAnyOf({types::kRecordlessModule, types::kBitmap}))
        return locked ? nullptr : Menu(7550);
    return Menu(locked ? 20229 : 7550);
}

void TCtrlView::UpdateContextMenu() { SetContextMenu(ChooseContextMenu(false)); }

// ---------------------------------------------------------------- position and layout

bool TCtrlView::IsEnsembleView() const { return mModule.GetEnsembleView() == static_cast<const ICtrlView*>(this); }

// Only refreshes the colours from the owning instrument. Overrides call it first and then set the
// rectangles; without an instrument the old colours stay.
void TCtrlView::Layout()
{
    if (TInstr* instr = InstrumentOf(mModule))
        mColours.Update(instr->GetColours());
}

void TCtrlView::ApplyPosition()
{
    // Where the control shows is no part of the edit that moved or changed
    // it: memory short here leaves it drawn as it was.
    RunUserEdit(
        [this] {
            const TPoint p = GetPosition();
            // Layout starts from an empty rectangle at the position and extends it. One that
            // leaves it empty has nothing to show, so the view is hidden and given a small dummy
            // rectangle.
            mOuter = {p.x, p.y, p.x, p.y};
            Layout();
            if (mOuter.IsEmpty()) {
                SetVisible(0);
                SetRect({0, 0, 10, 10});
            } else {
                // The two panels have separate visibility settings, and an instrument's own view
                // on the ensemble panel shows regardless of them.
                const bool visible = IsEnsembleView()
                                         ? (mModule.IsCategory(kCategoryInstrument) || mModule.IsVisibleInEnsemble())
                                         : mModule.IsVisibleInInstrument();
                SetVisible(visible);
                SetRect(mOuter);
            }
        },
        TShortageTold::Never);
    // The frames of the macros (and the instrument) around the control follow it.
    if (TSModul* parent = mModule.GetParent(); parent && !mModule.IsCategory(kCategoryInstrument))
        parent->RefreshOwningPanels();
}

// Goes from model to view: takes the stored position for this view's panel, then lays the control
// out again.
void TCtrlView::LoadPosition()
{
    const TPoint p = IsEnsembleView() ? mModule.GetEnsemblePanelPos() : mModule.GetPanelPos();
    MoveTo(p);
    ApplyPosition();
}

// Goes from view to model: stores the position and moves the view, but runs no layout and
// refreshes no surrounding frames. Callers that need those follow it with LoadPosition, as MoveBy
// in ctrlplacement.cpp does.
void TCtrlView::SetPosition(int32_t x, int32_t y)
{
    if (IsEnsembleView())
        mModule.SetEnsemblePanelPos({x, y});
    else
        mModule.SetPanelPos({x, y});
    MoveTo({x, y});
}

// Keeps the controls of a macro or instrument above its frame. They are all marked first and then
// raised in a single step.
void TCtrlView::UpdateChildViews()
{
    if (!mModule.IsContainer())
        return;
    ForEachSiblingCtrl([this](TCtrlView& v) {
        if (IsModuleInScope(&v.mModule, false))
            v.MarkToFront();
    });
    if (TTView* parent = GetParent())
        parent->BringMarkedToFront();
}

// Visits the other TCtrlView children of the parent window. The cast skips views of other kinds,
// and a view without a parent visits nothing.
template <class F> void TCtrlView::ForEachSiblingCtrl(F visit)
{
    TTView* parent = GetParent();
    if (!parent)
        return;
    parent->ForEachView([&](TTView* v) {
        if (TCtrlView* c = dynamic_cast<TCtrlView*>(v); c && c != this)
            visit(*c);
        return 1;
    });
}

// The union of the visible views inside this container, in the parent's coordinates; EmptyRect
// when there are none.
TRect TCtrlView::ContainedBounds()
{
    TRect bounds = EmptyRect;
    ForEachSiblingCtrl([&](TCtrlView& v) {
        if (v.IsVisible() && IsModuleInScope(&v.mModule, false))
            bounds.Union(v.GetBounds());
    });
    return bounds;
}

// Walks up the owners until it meets this view's module. A fader in macro B inside macro A is in
// scope for both. An instrument met on the way ends the walk with false, so neither it nor its
// contents belong to a macro around it, while its own controls are still in scope for the
// instrument's view. A null module is never in scope.
bool TCtrlView::IsModuleInScope(const TSModul* module, bool acceptOwn) const
{
    if (module == &mModule)
        return acceptOwn;
    for (const TSModul* m = module; m && m->GetParent(); m = m->GetParent()) {
        if (m->IsCategory(kCategoryInstrument))
            return false;
        if (m->GetParent() == &mModule)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- selection

void TCtrlView::SetSelected(int select, int exclusive)
{
    // Deselecting everything has to come before selecting, or it would undo this control's own
    // selection.
    if (exclusive)
        if (TSModul* top = mModule.GetTopModule())
            top->DeselectAll();
    if (select)
        mModule.Select();
    else
        mModule.Deselect();
    // Marks this view, then those inside its container; the marks are set here but the raising is
    // left to the caller.
    MarkToFront();
    ForEachSiblingCtrl([this](TCtrlView& v) {
        if (IsModuleInScope(&v.mModule, false))
            v.MarkToFront();
    });
}

int TCtrlView::GetSelected() { return mModule.mSelected; }

int TCtrlView::IsMarked() { return mModule.IsMarkedOnPanel(IsEnsembleView()); }

// Null or a view of another kind is not related; the view's own module counts as related.
int TCtrlView::IsRelatedView(TQuorvelView* other)
{
    TCtrlView* c = dynamic_cast<TCtrlView*>(other);
    return c && IsModuleInScope(&c->mModule, true);
}

// Without an ensemble the panel counts as unlocked.
int TCtrlView::IsPanelLocked()
{
    TEnsemble* e = Ensemble();
    return e && e->IsPanelLocked();
}

// A locked panel is played: only the label moves the control.
int TCtrlView::IsDragArea(int32_t x, int32_t y) { return IsPanelLocked() ? mLabel.Contains({x, y}) : 1; }

// ---------------------------------------------------------------- mouse

int TCtrlView::GetHintText(TStr& text, int wanted)
{
    // Returning 0 leaves text untouched.
    if (!wanted || mModule.IsCategory(kCategoryDeco))
        return 0;
    text = mModule.mInfo;
    return 1;
}

void TCtrlView::OnLButtonDown(int32_t x, int32_t y)
{
    TQuorvelView::OnLButtonDown(x, y);
    FollowProperties();
}

// The second click of a fast pair on the picture counts as a full press and release, so quick
// playing loses no clicks. Elsewhere, or before a layout has set mLaidOut, it counts as a double
// click outside the picture.
void TCtrlView::OnLButtonDblClk(int32_t x, int32_t y)
{
    if (mLaidOut && mPicture.Contains({x, y})) {
        OnBeginDrag(x, y);
        InvalidateRect(mPicture);
        InvalidateRect(mValue);
        OnEndDrag(x, y);
    } else {
        OnDoubleClickOutside(x, y);
    }
}

void TCtrlView::OnDoubleClickOutside(int32_t, int32_t) { OpenProperties(); }

void TCtrlView::OpenProperties() { ShowProperties(mModule, 1); }

void TCtrlView::FollowProperties() { ShowProperties(mModule, 0); }

// ---------------------------------------------------------------- redraw

void TCtrlView::RequestRedraw()
{
    // A hidden view must not set the mark: it would not be drawn, so nothing would clear it and
    // requests from the module's other view would be dropped here. A mark already set means a
    // redraw is on its way.
    if (!IsVisible() || mModule.GetRedrawPending())
        return;
    // With an ensemble view on screen only that view holds the mark, so that
    // both views get their redraw.
    TCtrlView* ensembleView = AsCtrlView(mModule.GetEnsembleView());
    if (!ensembleView || !ensembleView->IsVisible() || ensembleView == this)
        mModule.SetRedrawPending(1);
    PostMessage(0);
}

// Every Draw has to end here. If the mark stayed set, RequestRedraw would return early from then
// on and the control would stop following its value.
TRect TCtrlView::Drawn() const
{
    mModule.SetRedrawPending(0);
    return mDrawn;
}

// ---------------------------------------------------------------- drawing

void TCtrlView::Paint(IDrawContext& dc, TRect) { DrawLabel(dc); }

// For controls whose whole picture comes from Draw; the base Paint draws the label alone.
void TCtrlView::PaintControl(IDrawContext& dc)
{
    DrawLabel(dc);
    Draw(dc);
}

void TCtrlView::DrawLabel(IDrawContext& dc)
{
    if (mLabel.IsEmpty())
        return;
    const int type = mModule.GetDisplayType();
    if (UsesLabelFont(type))
        dc.SelectFont(Font(kLabelFont));
    else if (IsSmallLook(type))
        dc.SelectFont(Font(kSmallFont));
    // A selected module's label takes colour 10 instead of 9.
    DColor& colour = Colour(mModule.IsSelected() ? 10 : 9);
    if (IsRightAlignedLabel(type))
        dc.DrawTextRight({mLabel.right, mLabel.top}, mLabel, *StdTransparent, colour, mModule.mName);
    else
        dc.DrawTextCentred(mLabel.top, mLabel, *StdTransparent, colour, mModule.mName);
}

// Selects no font, so the caller has to do that first; the text is centred whatever the display
// type.
void TCtrlView::DrawLabelCentred(IDrawContext& dc)
{
    if (!mLabel.IsEmpty())
        dc.DrawTextCentred(mLabel.top, mLabel, *StdTransparent, Colour(mModule.IsSelected() ? 10 : 9),
                           mModule.mName);
}

void TCtrlView::DrawValue(IDrawContext& dc)
{
    const int type = mModule.GetDisplayType();
    if (mValue.IsEmpty() || !ShowsValue(type))
        return;
    const TRect& r = mValue;
    const bool small = IsSmallLook(type);
    TStr text;
    text.SetNumber(qv::GetDisplayValue(mModule), small ? 4 : 5);
    // Small looks write the value in the label font and their label in the small font; the larger
    // looks use the value font here, set one pixel lower.
    dc.SelectFont(Font(small ? kLabelFont : kValueFont));
    dc.DrawTextCentred(small ? r.top : r.top + 1, r, Colour(21), Colour(23), text);
    DrawSunkenFrame(dc, r, small ? 1 : 0);
}

// Dark on the top and left, light on the bottom and right.
void TCtrlView::DrawSunkenFrame(IDrawContext& dc, const TRect& r, int inset)
{
    // For r = {4, 0, 44, 12} and inset 1 the dark line runs from (43, 0) to (3, 0) and down to (3,
    // 12); the light one runs from (4, 12) to (44, 12) and up to (44, 0). The inset moves only the
    // left side outwards.
    dc.MoveTo(r.right - 1, r.top);
    dc.LineTo(r.left - inset, r.top, *StdBlack);
    dc.LineTo(r.left - inset, r.bottom, *StdBlack);
    dc.MoveTo(r.left + 1 - inset, r.bottom);
    dc.LineTo(r.right, r.bottom, Colour(1));
    dc.LineTo(r.right, r.top, Colour(1));
}

// Runs one pixel outside r: for {4, 0, 44, 12} the corners are (3, -1) and (44, 12), so the
// content is not covered.
void TCtrlView::DrawBlackFrame(IDrawContext& dc, const TRect& r)
{
    dc.MoveTo(r.left - 1, r.top - 1);
    dc.LineTo(r.right, r.top - 1, *StdBlack);
    dc.LineTo(r.right, r.bottom, *StdBlack);
    dc.LineTo(r.left - 1, r.bottom, *StdBlack);
    dc.LineTo(r.left - 1, r.top - 1, *StdBlack);
}

// Lies d pixels further out than DrawBlackFrame, leaving room for it. For {10, 10, 20, 20} the
// black frame has corners (9, 9) and (20, 20), and the bevel with d = 1 has (8, 8) and (21, 21).
void TCtrlView::DrawBevelFrame(IDrawContext& dc, const TRect& r, int d)
{
    dc.MoveTo(r.left - d - 1, r.top - d - 1);
    dc.LineTo(r.right + d, r.top - d - 1, Colour(2));
    dc.LineTo(r.right + d, r.bottom + d, Colour(1));
    dc.LineTo(r.left - d - 1, r.bottom + d, Colour(1));
    dc.LineTo(r.left - d - 1, r.top - d - 1, Colour(2));
}

void TCtrlView::DrawWrappedText(IDrawContext& dc, TRect r, IColor& fill, IColor& colour, const TStr& text,
                                int alignment)
{
    TStr rest = text;
    // Leaves the newline as the one line mark, so text with carriage return pairs does not carry
    // stray characters into the width test.
    rest.Remove('\r');
    dc.FillRect(r, fill);
    r = {r.left + 2, r.top + 1, r.right - 2, r.bottom - 1};
    int y = r.top;
    auto drawLine = [&](const TStr& line) {
        if (alignment == 1)
            dc.DrawTextCentred(y, r, *StdTransparent, colour, line);
        else if (alignment == 2)
            dc.DrawTextRight({r.right, y}, r, *StdTransparent, colour, line);
        else
            dc.DrawText({r.left, y}, r, *StdTransparent, colour, line);
        y += dc.GetTextHeight(line);
    };
    TStr line;
    while (!rest.IsEmpty()) {
        TStr word = rest.TakeWord();
        bool full = false;
        const TStr candidate = line + word;
        // A word that does not fit stays in word and starts the next line; one that fits joins the
        // line and is cleared. The words are joined with nothing added between them.
        if (dc.GetTextWidth(candidate) > r.Width()) {
            full = true;
        } else {
            line = candidate;
            word.Clear();
            full = line.FindChar('\n', true) >= 0;
        }
        if (rest.IsEmpty() || full) {
            // The newline itself is not drawn.
            TStr shown = line;
            shown.Remove('\n');
            // An empty line that was ended by a newline is still drawn, because drawLine is what
            // moves y down.
            if (!shown.IsEmpty() || full)
                drawLine(shown);
            line = word;
        }
    }
    // Draws a last word that was carried over when the text ran out; if it had fitted, line is
    // empty here and nothing is drawn twice.
    TStr shown = line;
    shown.Remove('\n');
    if (!shown.IsEmpty())
        drawLine(shown);
}

// The colours are refreshed first because two of them, 0 and 6, go into the request. The result
// can be null, so callers test it before taking its size or drawing it.
IBmp* TCtrlView::GetBitmap(int resourceId)
{
    TInstr* instr = InstrumentOf(mModule);
    if (instr)
        mColours.Update(instr->GetColours());
    return TProcessedBmp::Get(resourceId, instr, mColours[0].GetRGB(), mColours[6].GetRGB());
}

// ---------------------------------------------------------------- commands

int TCtrlView::DoCommand(int id, int kind, int& result)
{
    // An id that nothing below handles returns 0 with this cleared result.
    result = 0;
    TEnsemble* ensemble = Ensemble();
    // Null when the control is not on a TPanelWnd; cut and delete are then unavailable, and their
    // actions test the pointer again.
    TPanelWnd* panel = dynamic_cast<TPanelWnd*>(GetQuorvelWnd());
    const TCommandAnswer answer(kind, result);
    // Audio file commands are tried first, so an id they claim does not reach the switch.
    if (TAudioFileCommand audio; ContextMenuAudioCommand(id, audio))
        return DoAudioFileCommand(&mModule, audio, kind, result);
    switch (id) {
    case kCmdProperties: return answer(1, 0, [&] { OpenProperties(); });
    case kCmdStructure:
        return answer(1, 0, [&] {
            // A locked structure gives a message instead of opening; a module without instrument
            // data of its own has no lock to test.
            if (mModule.mpInstr && mModule.mpInstr->IsStructureLocked())
                ShowMessageId(kMsgNoStructure);
            else
                mModule.StructureTitle();
        });
    case kCmdPanel: return answer(1, 0, [&] { mModule.PanelTitle(true); });
    case 4009: return answer(1, mModule.IsMuted(), [&] { ToggleMute(mModule); });
    case 4010: return answer(1, mModule.IsSolo(), [&] { ToggleSolo(mModule); });
    case 4011:
        return answer(1, ensemble && ensemble->IsMidiLearn(), [&] {
            if (ensemble)
                ensemble->SetMidiLearn(!ensemble->IsMidiLearn());
        });
    case 4165:
        return answer(panel && panel->CanCut(), 0, [&] {
            if (panel)
                panel->CutSelection();
        });
    case 4167:
        return answer(panel && panel->IsUnlocked(), 0, [&] {
            if (panel)
                panel->DeleteSelection();
        });
    default: break;
    }
    // The view's insert ids are the panel's ids shifted by kViewInsertOffset, and the new control
    // goes into this view's module rather than beside it.
    if (const TControlInsert* insert = FindControlInsert(id - kViewInsertOffset))
        return answer(1, 0, [&] { InsertPanelControl(mModule, *insert); });
    return 0;
}

// ---------------------------------------------------------------- the placeholder and the factory

TDummyCtrlView::TDummyCtrlView(TSModul* module)
    : TNullCtrlView(nullptr, 0, EnsembleOf(module))
{
}

ICtrlView* CastToCtrlView(IBase* object) { return dynamic_cast<ICtrlView*>(object); }

// Null for null and for a view that is not a TCtrlView; RequestRedraw relies on this when the
// module has no real ensemble view.
TCtrlView* AsCtrlView(ICtrlView* view) { return dynamic_cast<TCtrlView*>(view); }

// The right and bottom edges are exclusive: {12, -3} in {0, 0, 10, 10} becomes {9, 0}. The inner
// max keeps the upper limit from falling below the lower one for an empty rectangle, which
// std::clamp does not allow; the result is then its top left corner.
TPoint ClampPointToRect(TPoint p, const TRect& r)
{
    return {std::clamp(p.x, r.left, std::max(r.left, r.right - 1)),
            std::clamp(p.y, r.top, std::max(r.top, r.bottom - 1))};
}

} // namespace qv
