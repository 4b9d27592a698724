// Panel controls: how a module shows on an instrument panel or on the
// ensemble panel.
//
// Every module with a panel element gets a control view on its instrument's
// panel window and, when it is marked visible there, a second one on the
// ensemble panel; CreateCtrlView picks the view class from the module type's
// control kind and the module's display type (its look). All views are
// children of the panel window's root, in front of the macro and instrument
// frames that enclose them. A view keeps only geometry: its rectangles
// (outer, header, label, picture, value; all but the outer one in the view's
// own coordinates) are computed by Layout from the module's options, the
// look's images and the display size, and everything it shows is read from
// the module when it draws. A control's range is read as the UI thread's own
// range changes make it (GetRange, engine/controls.h): while processing runs
// the engine block's range words are the audio thread's, which makes a change
// at its next block start.
//
// Values reach the screen in two ways. A control the user moves sets the
// module's position through the engine's panel-value routines
// (engine/controls.h), which send the value and ask the module's views to
// redraw. A value changed elsewhere (MIDI, snapshots, the engine's meter
// list) asks the same: RequestRedraw sets the module's redraw-pending mark
// and posts one message to the window, so a burst of changes costs one
// redraw, done on the UI thread by Draw. Draw paints only what changed and
// clears the mark; Paint paints everything.
//
// On a locked panel the controls are played: a press outside the label goes
// to the control (OnBeginDrag, OnDrag, OnEndDrag of the editor view base).
// On an unlocked panel every press selects and moves controls. The looks are
// the program's images tinted with the instrument's panel colours
// (processedbmp.h). UI thread only.
#pragma once

#include "frame/color.h"
#include "model/catalogue/moduletypes.h"
#include "model/views/views.h"
#include "panel/quorvelwnd.h"

#include <array>
#include <cstdint>

namespace qv {

class IBmp;
class IFnt;
class IMenu;
class IQuorvel;
class TInstr;
class TRealArray;
struct TRgb;

// Control kinds of the module types (their catalogue records).
namespace CtrlKind {
constexpr int Fader = 1;
constexpr int Button = 2;
constexpr int Switch = 3;
constexpr int Lamp = 4;
constexpr int Meter = 5;
constexpr int Graph = 6;
constexpr int XY = 7;
constexpr int File = 8;
constexpr int Macro = 9;
constexpr int Instrument = 10;
constexpr int Deco = 11;
constexpr int Text = 12;
} // namespace CtrlKind

// What the panels ask of the application beyond the model's IQuorvel; the
// program installs its own, until then (and in tests that install none)
// nothing happens.
class IPanelHost {
public:
    virtual ~IPanelHost() = default;
    // Hands a command to the tool box's view; nothing without a tool box.
    virtual void ToolBoxCommand(int id) = 0;
    // The ensemble panel's colour, 0x00BBGGRR.
    virtual TColorRef FixedColour() = 0;
    // Runs the table dialog dialogId (add, scale, rotate) on all of cells;
    // true when it was confirmed.
    virtual bool EditCells(int dialogId, TRealArray& cells) = 0;
    // The value a two-dimensional stroke paints; true when it was confirmed.
    virtual bool EditDrawValue(float& value) = 0;
};

IPanelHost& PanelHost();
// Not owned; null puts the do-nothing host back.
void SetPanelHost(IPanelHost* host);

// ---- shared by the control views and the panel window
// The instrument the module plays in (its own for an instrument); null when none.
TInstr* InstrumentOf(TSModul& module);
// The properties window shows the module: always with force, else only
// while it is open.
void ShowProperties(TSModul& module, int force);
// The tool box shows the module's instrument again after an edit; a
// shortage there leaves it showing what it did.
void RefreshToolBox(const TSModul& module);
// Mute and solo switched with their undo steps; the tool box and the
// engine's lists follow.
void ToggleMute(TSModul& module);
void ToggleSolo(TSModul& module);
// A control the Insert commands make: the panel window's command id, the
// control's module type.
struct TControlInsert {
    int id;
    TModuleType type;
};
// A control view's menu offers the panel window's control inserts under ids
// this much higher.
constexpr int kViewInsertOffset = 2500;
// The control insert of a panel window's command id (a control view's id less
// kViewInsertOffset); null for any other id.
const TControlInsert* FindControlInsert(int panelCommandId);
// The control inserted into the module with an undo step; the knob is a
// fader of the knob look.
TSModul* InsertPanelControl(TSModul& into, const TControlInsert& insert);

// The 26 panel colours of an instrument as colours to draw with.
class TPanelColours {
public:
    static constexpr int kCount = 26;
    void Update(const TRgb* colours);
    DColor& operator[](int i) { return mColours[size_t(i)]; }

private:
    std::array<DColor, kCount> mColours;
};

class TCtrlView : public EDoCommand<TQuorvelView>, public virtual ICtrlView {
public:
    // The undo kind of moving controls.
    static constexpr int kMoveUndoKind = 27;

    TCtrlView(IView* parent, TSModul* module);
    ~TCtrlView() override;

    // ---- ICtrlView
    void ApplyPosition() override;
    void LoadPosition() override;
    void UpdateChildViews() override;
    void InvalidateBody() override { InvalidateRect(mHeader); }
    void InvalidateLabel() { InvalidateRect(mLabel); }
    void RequestRedraw() override;
    void UpdateContextMenu() override;
    bool Ask(int) override { return false; }
    TSModul* GetModule() override { return &mModule; }
    int HandleKey(int) override { return 0; }

    // ---- the editor view base
    int GetSelected() override;
    void SetSelected(int select, int exclusive) override;
    int IsMarked() override;
    void SetPosition(int32_t x, int32_t y) override;
    int IsDragArea(int32_t x, int32_t y) override;
    int IsPanelLocked() override;
    int IsRelatedView(TQuorvelView* other) override;
    int GetViewKind() override { return kMoveUndoKind; }
    TSModul* GetUndoModule() override { return &mModule; }

    // ---- the view base
    int GetHintText(TStr& text, int wanted) override;
    void OnLButtonDown(int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t x, int32_t y) override;
    int DoCommand(int id, int kind, int& result) override;
    void OnPostedMessage(int) override { DrawNow(); }
    // The label only; most looks paint with PaintControl.
    void Paint(IDrawContext& dc, TRect clip) override;

    // ---- control views
    virtual void OnDoubleClickOutside(int32_t x, int32_t y);
    // Sets the rectangles from the module's options; the base copies the colours.
    virtual void Layout();
    void OpenProperties();
    void FollowProperties();

    // Geometry of the last layout (the outer rectangle in the panel, the
    // others in the view).
    const TRect& OuterRect() const { return mOuter; }
    const TRect& LabelRect() const { return mLabel; }
    const TRect& PictureRect() const { return mPicture; }
    const TRect& ValueRect() const { return mValue; }
    bool IsEnsembleView() const;

    // The fonts and context menus all control views share (made by the
    // first view), freed once at the end of the program.
    static void FreeResources();

protected:
    enum TFont { kValueFont, kRegularFont, kLabelFont, kSmallFont, kFontCount };

    TSModul& Module() const { return mModule; }
    TEnsemble* Ensemble() const { return GetEnsemble(); }
    DColor& Colour(int i) { return mColours[i]; }
    static IFnt* Font(TFont font);

    // Label, then Draw.
    void PaintControl(IDrawContext& dc);
    void DrawLabel(IDrawContext& dc);
    void DrawLabelCentred(IDrawContext& dc);
    void DrawValue(IDrawContext& dc);
    // The frame of a sunken field around r, its left edge inset pixels further out.
    void DrawSunkenFrame(IDrawContext& dc, const TRect& r, int inset);
    void DrawBlackFrame(IDrawContext& dc, const TRect& r);
    void DrawBevelFrame(IDrawContext& dc, const TRect& r, int d);
    // Breaks the text into lines at blanks and newlines; alignment 0 left,
    // 1 centred, 2 right. A word wider than the rectangle stands alone, clipped.
    void DrawWrappedText(IDrawContext& dc, TRect r, IColor& fill, IColor& colour, const TStr& text, int alignment);
    // The look of that image, tinted with the instrument's colours 0 and 6.
    IBmp* GetBitmap(int resourceId);
    // Whether the module lies inside this view's module (through macros, up
    // to its instrument), or is it when acceptOwn.
    bool IsModuleInScope(const TSModul* module, bool acceptOwn) const;
    // Draw's last step: the redraw asked for is done.
    TRect Drawn() const;
    // The bounds of the visible sibling views of the modules inside this
    // one (macros and instruments frame them).
    TRect ContainedBounds();

    TRect mOuter;
    TRect mHeader;
    TRect mLabel;
    TRect mPicture;
    TRect mValue;
    TRect mDrawn;
    int mLaidOut = 0;

private:
    IMenu* ChooseContextMenu(bool always) const;
    // Sibling control views in the same window, front to back.
    template <class F> void ForEachSiblingCtrl(F visit);

    TSModul& mModule;
    TPanelColours mColours;
};

// Stands for a module that has no panel control: it does nothing.
class TDummyCtrlView : public TNullCtrlView<TQuorvelView> {
public:
    explicit TDummyCtrlView(TSModul* module);
};

// The view for a module on a panel (parent: the panel window's root), chosen
// by the control kind and the module's display type; null when it cannot be made.
ICtrlView* CreateCtrlView(IView* parent, TSModul* module, int controlKind);
// The control view an object is, or null.
ICtrlView* CastToCtrlView(IBase* object);
TCtrlView* AsCtrlView(ICtrlView* view);

// Rounded down to a multiple of four, the step control sizes are laid out in.
inline int RoundDown4(int v) { return v / 4 * 4; }

// The point moved into the rectangle (right and bottom exclusive).
TPoint ClampPointToRect(TPoint p, const TRect& r);

} // namespace qv
