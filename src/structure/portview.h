// The port views on a module's box: a small labelled area on the left edge
// (inputs) or right edge (outputs) that shows the port's name, kind and
// state, gives its hint and context menu, and carries the user's wiring.
// Pressing on a port and releasing on a port of the other direction on
// another module connects the two, or removes the wire when it exists; a
// release on the same port keeps the drag for a second click. While the
// pointer is over a port the new wire would reach, the temporary line's end
// snaps to that port. The wires themselves are wire views (wireview.h).
// UI thread only.
#pragma once

#include "model/views/views.h"
#include "panel/quorvelwnd.h"

namespace qv {

class TInPort;
class TOutPort;
class TSModul;
class TModView;
class TWnd;

// The width of the view of a port of that name on the box of that module.
int PortViewWidth(const TSModul& box, const TStr& name);

class TPortView : public EDoCommand<TTView>, public virtual IPortView {
public:
    // The anchor of a view that is not dragging.
    static constexpr TPoint kNoDrag{-1073741824, -1073741824};

    // Exactly one of the two ports is set.
    TPortView(TModView& box, TInPort* input, TOutPort* output);
    ~TPortView() override;

    // Takes the port's place and width on its box.
    void Place();
    // Where wires attach, relative to the view's top-left.
    TPoint GetAnchor() const;
    // The anchor in window (view) coordinates.
    TPoint GetWindowAnchor();
    TInPort* GetInPort() const { return mpIn; }
    TOutPort* GetOutPort() const { return mpOut; }
    bool IsDragging() const { return mAnchor.Differs(kNoDrag); }
    // The end of the temporary line (window coordinates) while dragging.
    TPoint GetDragEnd() const { return mEnd; }

    // ---- of the view base
    int GetHintText(TStr& text, int first) override;
    void OnLButtonDown(int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t x, int32_t y) override;
    void OnMouseMove(int32_t x, int32_t y) override;
    // Opens the properties dialog, as the context menu's command does.
    void OnLButtonDblClk(int32_t x, int32_t y) override;
    void OnCaptureLost() override { CancelDrag(); }
    int DoCommand(int id, int kind, int& result) override;
    void Paint(IDrawContext& dc, TRect clip) override;

private:
    TWnd* Window();
    TPoint ToWindow(TPoint local);
    void StartDrag(TPoint windowPoint);
    void MoveLineTo(TPoint windowPoint);
    // The port view under a window point; moves the point onto its anchor
    // when the wire would change something there.
    TPortView* FindPortViewAt(TPoint& point);
    void CancelDrag();
    // Connects this port and other's, or removes their wire.
    void ToggleWire(TPortView& other);
    void ToggleMute();
    void ShowProperties();
    void CreateControl();
    void PaintInput(IDrawContext& dc);
    void PaintOutput(IDrawContext& dc);
    bool IsEvent() const;

    TModView& mBox;
    TInPort* mpIn;
    TOutPort* mpOut;
    TPoint mAnchor = kNoDrag;
    TPoint mEnd = kNoDrag;
    TPoint mLast = kNoDrag;
};

IPortView* NewInPortView(IModView* box, TInPort* port);
IPortView* NewOutPortView(IModView* box, TOutPort* port);

} // namespace qv
