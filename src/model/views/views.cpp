/*
 * Keeps two process-wide objects: the factory pointer, which starts at the headless factory and is
 * never null, and the empty control view, made on first request and shared by later callers.
 */
#include "model/views/views.h"

#include "base/message.h"

namespace qv {

namespace {

// Stands for "no control view".
using TEmptyCtrlView = TNullCtrlView<TBase>;

// Makes no windows and no views: the model without a display.
class THeadlessViewFactory : public IViewFactory {
public:
    IStructWnd* NewStructWnd(TSModul*) override { return nullptr; }
    IPanelWnd* NewPanelWnd(TSModul*) override { return nullptr; }
    IModView* NewModView(IStructWnd*, TSModul*) override { return nullptr; }
    IPortView* NewInPortView(IModView*, TInPort*) override { return nullptr; }
    IPortView* NewOutPortView(IModView*, TOutPort*) override { return nullptr; }
    IWireView* NewWireView(TInPort*, TOutPort*) override { return nullptr; }
    ICtrlView* CreateCtrlView(IPanelWnd*, TSModul*, int) override { return nullptr; }
};

THeadlessViewFactory gHeadless;
IViewFactory* gFactory = &gHeadless;
TEmptyCtrlView* gEmptyView = nullptr;

} // namespace

IViewFactory& ViewFactory() { return *gFactory; }

// The installed factory must stay alive until another call replaces it, since ViewFactory
// dereferences the stored pointer.
void SetViewFactory(IViewFactory* factory) { gFactory = factory ? factory : &gHeadless; }

ICtrlView* SharedEmptyCtrlView()
{
    if (!gEmptyView)
        gEmptyView = NewObject<TEmptyCtrlView>();
    return gEmptyView;
}

void ReleaseSharedEmptyCtrlView()
{
    IBase::Delete(gEmptyView);
    // Back to null, so that a later request makes a new view instead of returning the deleted one.
    gEmptyView = nullptr;
}

} // namespace qv
