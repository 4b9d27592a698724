// An ensemble on the driver without audio with one instrument, whose panel
// opens in a main frame on the offscreen platform; presses and keys go
// through the panel window as the window system would send them.
#pragma once

#include "devices/noaudioensemble.h"
#include "engine/controls.h"
#include "engine/sources.h"
#include "frame/color.h"
#include "frame/mainframefixture.h"
#include "model/modules/instr.h"
#include "model/modules/smodul.h"
#include "panel/ctrlview.h"
#include "panel/panelwnd.h"

#include <cstdlib>

namespace qv::test {

// Undo snapshots go to the test's own folder while it lives.
struct TUndoFolder {
    TUndoFolder() { ::setenv("XDG_STATE_HOME", std::getenv("XDG_CONFIG_HOME"), 1); }
    ~TUndoFolder() { ::unsetenv("XDG_STATE_HOME"); }
};

// Panel windows and control views; no structure windows.
class TPanelViewFactory : public IViewFactory {
public:
    IStructWnd* NewStructWnd(TSModul*) override { return nullptr; }
    IPanelWnd* NewPanelWnd(TSModul* module) override { return qv::NewPanelWnd(module); }
    IModView* NewModView(IStructWnd*, TSModul*) override { return nullptr; }
    IPortView* NewInPortView(IModView*, TInPort*) override { return nullptr; }
    IPortView* NewOutPortView(IModView*, TOutPort*) override { return nullptr; }
    IWireView* NewWireView(TInPort*, TOutPort*) override { return nullptr; }
    ICtrlView* CreateCtrlView(IPanelWnd* panel, TSModul* module, int kind) override
    {
        return qv::CreateCtrlView(dynamic_cast<IView*>(panel), module, kind);
    }
};

struct PanelTest : TMainFrameTest {
    PanelTest()
    {
        InitStandardColours();
        InstallSourceRoutines();
        SetViewFactory(&factory);
        top = player.ensemble->GetTopModule();
        instrument = top->InsertModule(types::kInstrument, 1, false);
        // The program's default look: a warm panel with a blue indicator.
        TInstr& instr = *instrument->mpInstr->EngineInstr();
        instr.GetColours()[0] = TRgb{225, 200, 135};
        instr.GetColours()[6] = TRgb{0, 120, 235};
        instr.UpdateColours();
    }
    ~PanelTest() override
    {
        instrument->ClosePanelWindows();
        top->ClosePanelWindows();
        SetViewFactory(nullptr);
    }

    // A module of the instrument placed on its panel.
    TSModul* Add(TModuleType type, TPoint at)
    {
        TSModul* m = instrument->InsertModule(type, 0, false);
        m->SetPanelPos(at);
        m->ApplyControlViewPositions();
        return m;
    }
    TPanelWnd& Open(TSModul* module = nullptr)
    {
        TSModul* m = module ? module : instrument;
        m->PanelTitle(false);
        Pump();
        return *dynamic_cast<TPanelWnd*>(m->mpPanelWnd);
    }
    void Lock(bool locked) { player.ensemble->SetPanelLocked(locked); }
    static TCtrlView& ViewOf(TSModul* m) { return *AsCtrlView(m->GetPanelView()); }

    // A press, moves and the release at points of the panel (view coordinates).
    void Press(TPanelWnd& w, TPoint p) { w.Window().OnLButtonDown(Client(w, p)); }
    void Move(TPanelWnd& w, TPoint p) { w.Window().OnMouseMove(Client(w, p)); }
    void Release(TPanelWnd& w, TPoint p) { w.Window().OnLButtonUp(Client(w, p)); }
    void Click(TPanelWnd& w, TPoint p)
    {
        Press(w, p);
        Release(w, p);
    }
    // A point of a control view (its own coordinates) on the panel.
    static TPoint At(TCtrlView& v, int x, int y) { return {v.OuterRect().left + x, v.OuterRect().top + y}; }

    TEnsembleOnNoAudio player;
    TPanelViewFactory factory;
    TSModul* top = nullptr;
    TSModul* instrument = nullptr;

private:
    static TPoint Client(TPanelWnd& w, TPoint p)
    {
        const TPoint origin = w.Window().GetScrollOrigin();
        return {p.x - origin.x, p.y - origin.y};
    }
};

} // namespace qv::test
