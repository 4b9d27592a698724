// The panel window: the control panel of an instrument, a macro, or the
// ensemble's top module (the ensemble panel).
//
// Its root view holds one control view per panel control of the module
// (ctrlview.h); the model makes and deletes them through the view factory.
// The window works in the two states of the ensemble-wide panel lock:
// unlocked, controls are inserted, selected, moved and deleted and the
// background shows the instrument's dotted edit pattern; locked, the controls
// are played by mouse and keys and the background shows the instrument's
// picture (or its panel colour). The ensemble panel always shows the
// picture. Keys step the selected control; files dropped on a control load
// into it. UI thread only.
#pragma once

#include "model/views/views.h"
#include "panel/quorvelwnd.h"

#include <vector>

namespace qv {

class IMenu;
class TSModul;
struct TControlInsert;

class TPanelWnd : public EDoCommand<TQuorvelWnd>, public virtual IPanelWnd {
public:
    explicit TPanelWnd(TSModul* module);
    ~TPanelWnd() override;

    TSModul& Module() const { return mModule; }
    bool IsEnsemblePanel() const;
    bool IsClosing() const { return mClosing; }

    // ---- IModelWnd and IPanelWnd (the model's requests)
    int Create() override { return TWnd::Create(); }
    void SetTitle(const TStr& title) override { TWnd::SetTitle(title); }
    void SetIcon(int id) override { TWnd::SetIcon(id); }
    TRect GetPlacementRect() override;
    void StorePlacement() override;
    void BringToTop() override { TWnd::BringToTop(); }
    int GetActivationStamp() override { return TWnd::GetActivationStamp(); }
    void CreateCtrlViews() override;
    void PostRefresh() override { PostMessage(kRefreshMessage); }
    void RedrawView() override;

    // ---- the panel's own operations (the control views use the editing ones)
    void DeleteSelection();
    int IsUnlocked();
    void CutSelection();
    int CanCut();
    // Unlocked: the selected controls (their modules) go to the clipboard
    // file; Paste inserts the file's modules on the panel.
    bool CopySelection();
    int CanCopy();
    void Paste();
    void UpdateContextMenu();
    void ScrollToOrigin() { ScrollToContentOrigin(); }

    // ---- the window
    void MakeCurrent() override;
    void OnLButtonDown(int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t x, int32_t y) override;
    void OnRButtonDown(int32_t x, int32_t y) override;
    int DoCommand(int id, int kind, int& result) override;
    void OnPostedMessage(int code) override;
    void Paint(IDrawContext& dc, TRect clip) override;
    void OnKey(int keyCode) override;
    void OnFocusGained() override { MakeCurrent(); }
    void OnDropFiles(const TDropInfo& drop) override;

    // The shared context menus, freed once at the end of the program.
    static void FreeResources();

private:
    static constexpr int kRefreshMessage = 1;

    void PaintBackground(IDrawContext& dc, const TRect& clip);
    void StoreInsertPosition(int32_t x, int32_t y);
    // Whose controls an insert makes: on the ensemble panel the current
    // instrument's module, else the panel's own.
    TSModul& InsertOwner();
    TSModul* InsertTarget();
    void InsertControl(const TControlInsert& insert);
    std::vector<TSModul*> SelectedControls();
    void RemoveSelectedControls();
    void SelectAll();
    // The first selected control of the panel's module, for key stepping.
    TSModul* FirstSelectedControl();
    bool SelectedControlTakesKey(int keyCode);
    void DropFile(const TStr& path, TSModul* target, bool& stop);

    TSModul& mModule;
    bool mClosing = false;
};

// The panel window of the module, made for the model's view factory.
IPanelWnd* NewPanelWnd(TSModul* module);

} // namespace qv
