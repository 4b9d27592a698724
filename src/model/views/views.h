// Windows and views of modules, as the module model sees them.
//
// The structure editor and the panels draw modules; the model only keeps
// references to their windows and views, asks for them through one factory
// and tells them when something they show has changed. Nothing here knows a
// window system: until the editors exist (and in every model test) the model
// runs with the headless factory, which makes no windows and no views, so
// every module keeps the shared empty control view (a TNullCtrlView; the
// panels make one too for a module that has no control). A window or view that
// goes away tells its module through the module's Forget... operations, so
// that no module keeps a dangling reference. The owner of a window or view
// (the module, or a wire's input) deletes it through IBase::Delete.
//
// This folder is what the model keeps for the windows that show it and that
// needs no module: these references, the XY pad's trace (xytrace.h), the
// pictures users put on panels (bmpmanager.h) and the free room new modules
// move to (freespot.h). The view parameters of panel displays read their
// module, so they live with the module tree (model/modules/viewparams.h).
#pragma once

#include "base/object.h"

#include <vector>

namespace qv {

class TSModul;
class TInPort;
class TOutPort;
class TStr;
struct TRect;
class IStructWnd;
class IPanelWnd;
class IModView;

// One window of a macro or instrument (structure or panel window), as the
// model sees it. The editor windows implement it beside the frame's IWnd,
// whose operations of the same names they share; Create answers 0 when no
// window could be made.
class IModelWnd : public virtual IBase {
public:
    virtual int Create() = 0;
    virtual void SetTitle(const TStr& title) = 0;
    virtual void SetIcon(int iconId) = 0;
    // The rectangle the open window's placement gives.
    virtual TRect GetPlacementRect() = 0;
    // Gives the module the window's present placement (state, frame
    // position, view rectangle), as it does when the window closes.
    virtual void StorePlacement() = 0;
    virtual void BringToTop() = 0;
    virtual int GetActivationStamp() = 0;
};

class IStructWnd : public virtual IModelWnd {
public:
    virtual void UpdateMenu() = 0;
    virtual void BuildLibraryMenus() = 0;
    // Redraws the structure after modules were removed.
    virtual void Refresh() = 0;
};

class IPanelWnd : public virtual IModelWnd {
public:
    // Makes the control views again after a module was inserted.
    virtual void CreateCtrlViews() = 0;
    // Asks for a refresh; the window performs it later, on a posted message.
    virtual void PostRefresh() = 0;
    virtual void RedrawView() = 0;
};

// A module's box in its parent's structure window.
class IModView : public virtual IBase {
public:
    virtual void Redraw() = 0;
    // Redraws after port flags, names or mute changed.
    virtual void Invalidate() = 0;
};

class IPortView : public virtual IBase {};

// The view of one wire; owned by the input end of the wire.
class IWireView : public virtual IBase {
public:
    virtual void AttachTo(IStructWnd* window) = 0;
    virtual void SetHighlight(bool on) = 0;
};

// A module's control on a panel.
class ICtrlView : public virtual IBase {
public:
    virtual void ApplyPosition() = 0;
    virtual void LoadPosition() = 0;
    virtual void UpdateChildViews() = 0;
    // Repaints the control's header (its label or title).
    virtual void InvalidateBody() = 0;
    // Asks for one deferred redraw of what the control shows; a burst of
    // requests before it is drawn costs one redraw.
    virtual void RequestRedraw() = 0;
    virtual void UpdateContextMenu() = 0;
    virtual bool Ask(int argument) = 0;
    // The module shown; null for the empty view.
    virtual TSModul* GetModule() = 0;
    // Whether the control takes a key (a code of the editor windows) itself.
    virtual int HandleKey(int keyCode) = 0;
};

// The control view of nothing on a Base (a bare object, or a view that has a
// place in a window): every request is answered by doing nothing.
template <class Base> class TNullCtrlView : public Base, public virtual ICtrlView {
public:
    using Base::Base;
    void ApplyPosition() override {}
    void LoadPosition() override {}
    void UpdateChildViews() override {}
    void InvalidateBody() override {}
    void RequestRedraw() override {}
    void UpdateContextMenu() override {}
    bool Ask(int) override { return false; }
    TSModul* GetModule() override { return nullptr; }
    int HandleKey(int) override { return 0; }
};

// Makes windows and views for the model. A factory may answer null for any of
// them: the model then goes on without that window or view.
class IViewFactory {
public:
    virtual ~IViewFactory() = default;
    virtual IStructWnd* NewStructWnd(TSModul* module) = 0;
    virtual IPanelWnd* NewPanelWnd(TSModul* module) = 0;
    virtual IModView* NewModView(IStructWnd* parent, TSModul* module) = 0;
    virtual IPortView* NewInPortView(IModView* parent, TInPort* port) = 0;
    virtual IPortView* NewOutPortView(IModView* parent, TOutPort* port) = 0;
    virtual IWireView* NewWireView(TInPort* input, TOutPort* drawnFrom) = 0;
    // The control view of the given control kind on a panel view.
    virtual ICtrlView* CreateCtrlView(IPanelWnd* panel, TSModul* module, int controlKind) = 0;
    // Modules the user put in together (one insert, or one paste) move to
    // free room near where they were put, in every window that shows them.
    virtual void PlaceNewModules(const std::vector<TSModul*>& /*modules*/) {}
};

// The factory the model uses; the headless one until another is installed.
IViewFactory& ViewFactory();
// Installs a factory (not owned); null puts the headless one back.
void SetViewFactory(IViewFactory* factory);

// The one control view that stands for "no view"; it does nothing.
ICtrlView* SharedEmptyCtrlView();
// Frees the shared empty view; called once when the application ends.
void ReleaseSharedEmptyCtrlView();

} // namespace qv
