/*
 * Forwards the model's requests for editor windows and views to free functions of the structure
 * and panel editors. The factory keeps no state; arguments pass straight through, except the panel
 * of a control view, which is cast first.
 */
#include "app/viewfactory.h"

#include "panel/ctrlplacement.h"
#include "panel/ctrlview.h"
#include "panel/panelwnd.h"
#include "structure/boxplacement.h"
#include "structure/modview.h"
#include "structure/portview.h"
#include "structure/structwnd.h"
#include "structure/wireview.h"

namespace qv {

// The qv:: is needed: the bare name would find this method itself and recurse without end.
IStructWnd* TEditorViewFactory::NewStructWnd(TSModul* module) { return qv::NewStructWnd(module); }

IModView* TEditorViewFactory::NewModView(IStructWnd* parent, TSModul* module)
{
    return qv::NewModView(parent, module);
}

IPortView* TEditorViewFactory::NewInPortView(IModView* parent, TInPort* port)
{
    return qv::NewInPortView(parent, port);
}

IPortView* TEditorViewFactory::NewOutPortView(IModView* parent, TOutPort* port)
{
    return qv::NewOutPortView(parent, port);
}

IWireView* TEditorViewFactory::NewWireView(TInPort* input, TOutPort* drawnFrom)
{
    return qv::NewWireView(input, drawnFrom);
}

IPanelWnd* TEditorViewFactory::NewPanelWnd(TSModul* module) { return qv::NewPanelWnd(module); }

ICtrlView* TEditorViewFactory::CreateCtrlView(IPanelWnd* panel, TSModul* module, int controlKind)
{
    // A cast across to the IView that the free function takes; it gives null when panel is null or
    // its object is no IView.
    return qv::CreateCtrlView(dynamic_cast<IView*>(panel), module, controlKind);
}

void TEditorViewFactory::PlaceNewModules(const std::vector<TSModul*>& modules)
{
    PlaceBoxesInFreeRoom(modules);
    PlaceControlsInFreeRoom(modules);
}

} // namespace qv
