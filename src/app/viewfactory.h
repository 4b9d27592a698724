// The editors' windows and views for the model: the structure editor's
// window, boxes, ports and wires. Panel windows and control views come from
// the panel library once it makes them; until then the model keeps its
// empty control views. Installed by the program's start-up. UI thread only.
#pragma once

#include "model/views.h"

namespace qv {

class TEditorViewFactory : public IViewFactory {
public:
    IStructWnd* NewStructWnd(TSModul* module) override;
    IPanelWnd* NewPanelWnd(TSModul*) override { return nullptr; }
    IModView* NewModView(IStructWnd* parent, TSModul* module) override;
    IPortView* NewInPortView(IModView* parent, TInPort* port) override;
    IPortView* NewOutPortView(IModView* parent, TOutPort* port) override;
    IWireView* NewWireView(TInPort* input, TOutPort* drawnFrom) override;
    ICtrlView* CreateCtrlView(IPanelWnd*, TSModul*, int) override { return nullptr; }
};

} // namespace qv
