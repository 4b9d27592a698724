// The editors' windows and views for the model: the structure editor's
// window, boxes, ports and wires, and the panel windows with their control
// views. Installed by the program's start-up. UI thread only.
#pragma once

#include "model/views/views.h"

namespace qv {

class TEditorViewFactory : public IViewFactory {
public:
    IStructWnd* NewStructWnd(TSModul* module) override;
    IPanelWnd* NewPanelWnd(TSModul* module) override;
    IModView* NewModView(IStructWnd* parent, TSModul* module) override;
    IPortView* NewInPortView(IModView* parent, TInPort* port) override;
    IPortView* NewOutPortView(IModView* parent, TOutPort* port) override;
    IWireView* NewWireView(TInPort* input, TOutPort* drawnFrom) override;
    ICtrlView* CreateCtrlView(IPanelWnd* panel, TSModul* module, int controlKind) override;
    void PlaceNewModules(const std::vector<TSModul*>& modules) override;
};

} // namespace qv
