// The structure and panel windows of macros and instruments, and the box
// views of modules in their parent's structure window.
#include "base/message.h"
#include "model/modules/modulehost.h"
#include "model/modules/smodul.h"
#include "model/views/views.h"

namespace qv {

namespace {

constexpr int kMsgStructureLocked = 20044;
constexpr int kPanelIcon = 7860;
constexpr int kStructureIcon = 7900;

template <class Visit> void ForEachInTree(TSModul* m, Visit visit)
{
    visit(m);
    for (int i = 0; i < m->mNumChildren; ++i)
        ForEachInTree(m->mpChildren[i], visit);
}

} // namespace

void TSModul::CreateStructureView(IStructWnd* window)
{
    if (IsCategory(kCategoryDeco))
        return;
    IBase::Delete(mpModView);
    mpModView = ViewFactory().NewModView(window, this);
}

IPanelWnd* TSModul::GetPanelWnd()
{
    if (!mpPanelWnd)
        mpPanelWnd = ViewFactory().NewPanelWnd(this);
    return mpPanelWnd;
}

IPanelWnd* TSModul::PanelTitle(bool recordEdit)
{
    if (mpPanelWnd) {
        mpPanelWnd->BringToTop();
        return mpPanelWnd;
    }
    if (recordEdit && mpEnsemble)
        mpEnsemble->EditDone(UndoKind::PanelEdit);
    mpPanelWnd = ViewFactory().NewPanelWnd(this);
    if (mpPanelWnd) {
        mpPanelWnd->Create();
        mpPanelWnd->SetTitle(mName + MakeStr(" - Panel"));
        mpPanelWnd->SetIcon(kPanelIcon);
    }
    return mpPanelWnd;
}

IStructWnd* TSModul::StructureTitle()
{
    if (mpInstr && mpInstr->IsStructureLocked()) {
        ShowMessageId(kMsgStructureLocked);
        return nullptr;
    }
    if (mpStructWnd) {
        mpStructWnd->BringToTop();
        return mpStructWnd;
    }
    mpStructWnd = ViewFactory().NewStructWnd(this);
    if (mpStructWnd) {
        mpStructWnd->Create();
        mpStructWnd->SetTitle(mName + MakeStr(" - Structure"));
        mpStructWnd->SetIcon(kStructureIcon);
    }
    return mpStructWnd;
}

void TSModul::ShowPanels()
{
    ForEachInTree(this, [](TSModul* m) {
        if (m->mpPanelWnd)
            m->mpPanelWnd->BringToTop();
    });
}

void TSModul::CloseStructureWindows()
{
    ForEachInTree(this, [](TSModul* m) {
        IBase::Delete(m->mpStructWnd);
        m->mpStructWnd = nullptr;
    });
}

void TSModul::ClosePanelWindows()
{
    ForEachInTree(this, [](TSModul* m) {
        IBase::Delete(m->mpPanelWnd);
        m->mpPanelWnd = nullptr;
    });
}

// A panel window shows the name in its title: it is made again to carry a
// new one.
void TSModul::UpdatePanelTitles()
{
    ForEachInTree(this, [](TSModul* m) {
        if (!m->mpPanelWnd)
            return;
        IBase::Delete(m->mpPanelWnd);
        m->mpPanelWnd = nullptr;
        m->PanelTitle(false);
    });
}

// A window takes the appearance colours when it is made, so a change needs
// the open ones made again; the ensemble's own panel is the one the user
// sees the change in, so it opens even when it was closed.
void TSModul::ReopenPanelWindows()
{
    UpdatePanelTitles();
    if (this == GetTopModule())
        PanelTitle(false);
}

void TSModul::RefreshAllViews()
{
    ForEachInTree(this, [](TSModul* m) {
        if (m->mpPanelWnd)
            m->mpPanelWnd->RedrawView();
        m->mpPanelView->UpdateContextMenu();
        m->mpEnsPanelView->UpdateContextMenu();
    });
}

void TSModul::ApplyFolderChange(void (*storeSetting)(void* data), void* data)
{
    TSModul* top = GetTopModule();
    ForEachInTree(top, [](TSModul* m) {
        if (m->mpStructWnd)
            m->mpStructWnd->UpdateMenu();
    });
    storeSetting(data);
    ForEachInTree(top, [](TSModul* m) {
        if (m->mpStructWnd)
            m->mpStructWnd->BuildLibraryMenus();
    });
}

// Windows open oldest first, so that the most recently active one ends on
// top; a stamp of 0 is a closed window and -1 one to open before all others.
void TSModul::ReopenWindows()
{
    TSModul* top = GetTopModule();
    if (this == top) {
        if (mPanelStamp == -1)
            if (IPanelWnd* w = PanelTitle(false))
                mPanelStamp = w->GetActivationStamp();
        if (mStructStamp == -1)
            if (IStructWnd* w = StructureTitle())
                mStructStamp = w->GetActivationStamp();
    }
    int bound = 0;
    for (;;) {
        TSModul* holder = nullptr;
        int stamp = 0;
        bool isPanel = false;
        ForEachInTree(top, [&](TSModul* m) {
            for (bool panel : {true, false}) {
                int s = panel ? m->mPanelStamp : m->mStructStamp;
                if (s > bound && (!holder || s < stamp)) {
                    holder = m;
                    stamp = s;
                    isPanel = panel;
                }
            }
        });
        if (!holder)
            return;
        if (isPanel)
            holder->PanelTitle(false);
        else
            holder->StructureTitle();
        bound = stamp;
    }
}

std::vector<TOpenWindow> TSModul::TakeOpenWindows()
{
    StoreWindowStates();
    std::vector<TOpenWindow> open;
    ForEachInTree(this, [&open](TSModul* m) {
        if (m->mPanelStamp > 0)
            open.push_back({m->mModuleId, true, m->mPanelStamp, m->mPanelState, m->mPanelPoint, m->mPanelRect});
        if (m->mStructStamp > 0)
            open.push_back({m->mModuleId, false, m->mStructStamp, m->mStructState, m->mStructPoint, m->mStructRect});
    });
    return open;
}

void TSModul::ReopenWindowsOf(const std::vector<TOpenWindow>& windows)
{
    ForEachInTree(this, [](TSModul* m) { m->mPanelStamp = m->mStructStamp = 0; });
    for (const TOpenWindow& w : windows) {
        TSModul* m = FindBySerial(w.serial);
        if (!m || !m->IsContainer())
            continue;
        if (w.panel) {
            m->mPanelStamp = w.stamp;
            m->mPanelState = w.state;
            m->mPanelPoint = w.point;
            m->mPanelRect = w.rect;
        } else {
            m->mStructStamp = w.stamp;
            m->mStructState = w.state;
            m->mStructPoint = w.point;
            m->mStructRect = w.rect;
        }
    }
    ReopenWindows();
}

} // namespace qv
