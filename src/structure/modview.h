// A module's box in its parent's structure window: a raised rectangle with
// the module's name (or its processor load while that is measured), a state
// icon, a small picture, and the port views of its inputs and outputs as
// children. Its size, strip and port places come from boxlayout.h. The box
// answers the module's context menu (4000..4017), opens panels, structures
// and properties on a double click, and keeps the module's structure
// position as the user drags it. The selection is the module's selected flag.
// UI thread only.
#pragma once

#include "model/views/views.h"
#include "panel/quorvelwnd.h"
#include "structure/boxlayout.h"

namespace qv {

class TSModul;
class TStructWnd;

class TModView : public EDoCommand<TQuorvelView>, public virtual IModView {
public:
    // Dragging boxes reports this undo kind.
    static constexpr int kMoveKind = 14;

    TModView(TStructWnd& parent, TSModul& module);
    ~TModView() override;

    // ---- IModView
    void Redraw() override { InvalidateAll(); }
    // A renamed port may need a wider box.
    void Invalidate() override;

    TSModul& GetModule() const { return mModule; }
    TStructWnd* GetStructWnd() const;
    // The fader's picture follows its display type.
    void CreateIcon();
    const TBoxLayout& Layout() const { return mLayout; }

    // ---- of the editor view
    int GetSelected() override;
    int IsMarked() override { return GetSelected(); }
    void SetSelected(int select, int exclusive) override;
    void SetPosition(int32_t x, int32_t y) override;
    int GetViewKind() override { return kMoveKind; }
    TSModul* GetUndoModule() override { return &mModule; }
    int IsRelatedView(TQuorvelView* other) override;
    int GetHintText(TStr& text, int first) override;
    void OnLButtonDown(int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t x, int32_t y) override;
    int DoCommand(int id, int kind, int& result) override;
    void Paint(IDrawContext& dc, TRect clip) override;

private:
    void ChooseContextMenu();
    // Sizes the box, its top-left at, to its type, its ports and their names.
    void FitLayout(TPoint at);
    void CreatePortViews();
    // Moves and sizes the port views to the box and their names.
    void PlacePortViews();
    void ShowProperties(int force);
    void OpenPanel();
    void ToggleSolo();
    // The box's picture: the module type's own, or the small one of its kind.
    std::optional<TBoxIcon> mIcon;
    TSModul& mModule;
    TBoxLayout mLayout;
};

IModView* NewModView(IStructWnd* parent, TSModul* module);

} // namespace qv
