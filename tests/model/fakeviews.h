// Windows and views that draw nothing but remember what the model asked of
// them, made by a factory that counts them.
#pragma once

#include "base/geometry.h"
#include "base/str.h"
#include "model/views/views.h"

#include <string>
#include <vector>

namespace qv {

// Stands in for the model's windows and views and tallies them by kind. The factory hands each
// object it makes a reference to one of its four tallies; the shared base raises live and made on
// construction and lowers live on destruction. Windows also carry a stamp from the factory's
// running number, and the remaining calls are counted, stored or ignored. Since the objects refer
// to the factory's tallies, the factory must outlive them.
struct TViewCounts {
    int live = 0;
    int made = 0;
};

template <class I> class TCounted : public TBase, public virtual I {
public:
    explicit TCounted(TViewCounts& counts) : mCounts(counts)
    {
        ++counts.live;
        ++counts.made;
    }
    // Only live falls, so three views made and one deleted leave live at 2 and made at 3.
    ~TCounted() override { --mCounts.live; }

private:
    TViewCounts& mCounts;
};

template <class I> class TFakeWnd : public TCounted<I> {
public:
    TFakeWnd(TViewCounts& counts, int stamp) : TCounted<I>(counts), stamp(stamp) {}
    int Create() override
    {
        created = true;
        return 1;
    }
    void SetTitle(const TStr& t) override { title = t.Std(); }
    void SetIcon(int id) override { icon = id; }
    TRect GetPlacementRect() override { return TRect{0, 0, 640, 480}; }
    void StorePlacement() override { ++placementsStored; }
    // Counts only: stamp keeps the value given at construction, so raising a window does not make
    // it the latest activated.
    void BringToTop() override { ++broughtToTop; }
    int GetActivationStamp() override { return stamp; }

    int stamp;
    bool created = false;
    std::string title;
    int icon = 0;
    int broughtToTop = 0;
    int placementsStored = 0;
};

class TFakeStructWnd : public TFakeWnd<IStructWnd> {
public:
    using TFakeWnd::TFakeWnd;
    void UpdateMenu() override {}
    void BuildLibraryMenus() override {}
    void Refresh() override { ++refreshed; }
    int refreshed = 0;
};

class TFakePanelWnd : public TFakeWnd<IPanelWnd> {
public:
    using TFakeWnd::TFakeWnd;
    void CreateCtrlViews() override {}
    // Counted at once; nothing is posted for later.
    void PostRefresh() override { ++refreshes; }
    void RedrawView() override {}
    int refreshes = 0;
};

class TFakeModView : public TCounted<IModView> {
public:
    using TCounted::TCounted;
    void Redraw() override {}
    void Invalidate() override {}
};

class TFakeWireView : public TCounted<IWireView> {
public:
    using TCounted::TCounted;
    void AttachTo(IStructWnd*) override {}
    void SetHighlight(bool on) override { highlighted = on; }
    bool highlighted = false;
};

class TFakeCtrlView : public TCounted<ICtrlView> {
public:
    using TCounted::TCounted;
    void ApplyPosition() override { ++applied; }
    void LoadPosition() override {}
    void UpdateChildViews() override {}
    void InvalidateBody() override {}
    // Counts redraw requests only; InvalidateBody leaves this number alone.
    void RequestRedraw() override { ++invalidated; }
    void UpdateContextMenu() override {}
    // Agrees to every question, whatever its number.
    bool Ask(int) override { return true; }
    TSModul* GetModule() override { return nullptr; }
    int HandleKey(int) override { return 0; }
    int applied = 0;
    int invalidated = 0;
};

// Installed while it lives; every window opened gets the next stamp.
class TFakeViewFactory : public IViewFactory {
public:
    TFakeViewFactory() { SetViewFactory(this); }
    ~TFakeViewFactory() override { SetViewFactory(nullptr); }

    // Structure and panel windows share both the stamp number and the windows tally, so stamps run
    // 1, 2, 3 across the two kinds.
    IStructWnd* NewStructWnd(TSModul*) override { return Opened(new TFakeStructWnd(windows, ++stamp)); }
    IPanelWnd* NewPanelWnd(TSModul*) override { return Opened(new TFakePanelWnd(windows, ++stamp)); }
    IModView* NewModView(IStructWnd*, TSModul*) override { return new TFakeModView(modViews); }
    IPortView* NewInPortView(IModView*, TInPort*) override { return nullptr; }
    IPortView* NewOutPortView(IModView*, TOutPort*) override { return nullptr; }
    IWireView* NewWireView(TInPort*, TOutPort*) override { return new TFakeWireView(wires); }
    ICtrlView* CreateCtrlView(IPanelWnd*, TSModul*, int kind) override
    {
        // Kind 0 yields no view and leaves the tally unchanged.
        return kind == 0 ? nullptr : new TFakeCtrlView(ctrlViews);
    }

    // Takes the concrete window type because stamp is a member of the fake, not of the interface.
    // Stamps stay in order after their window is gone.
    template <class W> W* Opened(W* w)
    {
        order.push_back(w->stamp);
        return w;
    }

    int stamp = 0;
    std::vector<int> order;
    TViewCounts windows, modViews, wires, ctrlViews;
};

} // namespace qv
