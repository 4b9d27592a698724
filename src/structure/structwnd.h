// The structure window: the inside of one macro or instrument (or of the
// ensemble's top node) as boxes (modview.h) with their ports (portview.h) and
// wires (wireview.h). It is an editor window (TQuorvelWnd) and adds the
// Insert commands (insertmenu.h), the library menus of macro and instrument
// files, deleting, muting and mono switching of the selection, loading macro
// and instrument files, the way to the parent structure and to the
// instrument's panel, and where the next module goes: a click or a drop sets
// the module's next insert position, which the model advances by 16 pixels
// after every insert.
//
// The model opens the window (TSModul::StructureTitle through the view
// factory) and keeps it in the module; the window tells the module when it
// goes. Everything that all structure windows share (colours, the context
// menu, the library menus and their commands) lives until program exit
// (ReleaseStructWndShared). UI thread only.
#pragma once

#include "model/views/views.h"
#include "panel/quorvelwnd.h"

#include <functional>
#include <vector>

namespace qv {

class IFileName;
class TSModul;

class TStructWnd : public EDoCommand<TQuorvelWnd>, public virtual IStructWnd {
public:
    explicit TStructWnd(TSModul& module);
    ~TStructWnd() override;

    // ---- the model's window operations (shared with the frame's IWnd)
    int Create() override { return TWnd::Create(); }
    void SetTitle(const TStr& title) override { TWnd::SetTitle(title); }
    void SetIcon(int resourceId) override { TWnd::SetIcon(resourceId); }
    TRect GetPlacementRect() override;
    void StorePlacement() override;
    void BringToTop() override { TWnd::BringToTop(); }
    int GetActivationStamp() override { return TWnd::GetActivationStamp(); }
    // ---- IStructWnd
    // Takes the library menus out of the shared context menu, and puts them back.
    void UpdateMenu() override;
    void BuildLibraryMenus() override;
    // Boxes went: the scroll bars follow what is left.
    void Refresh() override
    {
        InvalidateAll();
        PostUpdateScrollBars();
    }

    TSModul& GetModule() const { return mModule; }
    void CreateModuleViews();
    void CreateWireViews();
    // Inserts a macro or instrument file at the next insert position, with
    // processing stopped around it; false when nothing was inserted.
    bool LoadFile(IFileName& name);
    void DeleteSelection();
    // Cut and Copy write the selected children (but the In and Out
    // terminals) to the clipboard file, Cut then deletes them, as one undo
    // step; Paste inserts the file's modules at the next insert position.
    bool CopySelection();
    void CutSelection();
    void Paste();
    void SelectAll();
    void MuteSelection();
    void MonoSelection();

    // ---- of the editor window
    void MakeCurrent() override;
    void OnLButtonDown(int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t x, int32_t y) override;
    void OnRButtonDown(int32_t x, int32_t y) override;
    void OnFocusGained() override { MakeCurrent(); }
    void OnDropFiles(const TDropInfo& drop) override;
    // The boxes over the wires, then every wire once more over the boxes.
    void Paint(IDrawContext& dc, TRect clip) override;
    int DoCommand(int id, int kind, int& result) override;

private:
    void RunCommand(int id, bool library, bool insert);
    bool IsTop() const;
    void InsertRow(int id);
    void ShowProperties(TSModul* module, int force);
    void OpenPanel();
    void AskAndLoad(int id);
    void LoadLibraryEntry(int id);
    TSModul* SingleSelected();
    bool SelectionHoldsAudioPort();
    std::vector<TSModul*> CopiedSelection();
    void RemoveChildren(const std::function<bool(TSModul*)>& goes);

    TSModul& mModule;
};

IStructWnd* NewStructWnd(TSModul* module);

// Builds both library menus again from the folder settings; with messages,
// folders that cannot be written to are reported.
void RebuildLibraryMenus(bool showMessages);
// The library menus as they stand (for the main menu and tests); null
// before the first structure window.
IMenu* MacroLibraryMenu();
IMenu* InstrumentLibraryMenu();
// The shared context menu of the structure windows (tests, the main menu).
IMenu* StructureContextMenu();
// Frees everything the structure editor shares; at program exit.
void ReleaseStructWndShared();

} // namespace qv
