// One wire of a structure window: a straight line from an output's anchor to
// an input's anchor. The view's rectangle spans the two anchors with a margin
// of 6 pixels above and below, and the direction flag tells which diagonal
// the line takes; a point hits the wire within 6 pixels of the line. The wire
// is selected with its input's or output's module, offers "&Delete" in its
// context menu, and its hint shows the values that flow through it, voice by
// voice, with the range seen since the hint opened. The input end owns the
// view (the model's wire list); a structure window only shows it, behind the
// boxes. Wires through the hidden voice spreaders are not drawn.
// UI thread only.
#pragma once

#include "model/views/views.h"
#include "panel/quorvelwnd.h"

namespace qv {

class TInPort;
class TOutPort;

class TWireView : public EDoCommand<TQuorvelView>, public virtual IWireView {
public:
    static constexpr int kMargin = 6;

    TWireView(TInPort& input, TOutPort& output);

    // ---- IWireView (the model's side)
    // Shows the wire in the window, behind the boxes.
    void AttachTo(IStructWnd* window) override;
    // Marked with a selected module; unmarked only when neither end's module is selected.
    void SetHighlight(bool on) override { SetSelected(on, 0); }

    // Attaches the wire to parent at the back (when it has none yet) and
    // places it between the anchors.
    void Connect(TTView* parent);
    void UpdateGeometry() { Connect(nullptr); }
    TInPort& GetInPort() const { return mInput; }
    TOutPort& GetOutPort() const { return mOutput; }
    // 1 when the line runs from bottom-left to top-right.
    int GetDirection() const { return mDirection; }

    // ---- of the editor view
    int GetSelected() override { return mSelected; }
    int IsMarked() override { return mSelected; }
    void SetSelected(int select, int exclusive) override;
    void AfterMove() override { UpdateGeometry(); }
    int IsPanelLocked() override { return 1; }
    int HitTest(int32_t x, int32_t y) override;
    int GetHintText(TStr& text, int first) override;
    int DoCommand(int id, int kind, int& result) override;
    void Paint(IDrawContext& dc, TRect clip) override;

private:
    // The line's two ends in the view's coordinates.
    TPoint FirstEnd() const;
    TPoint SecondEnd() const;

    TInPort& mInput;
    TOutPort& mOutput;
    int mSelected = 0;
    int mDirection = 0;
};

IWireView* NewWireView(TInPort* input, TOutPort* output);

// The colour wires are drawn in.
IColor& GetWireColour(bool selected);

} // namespace qv
