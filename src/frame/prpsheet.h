// Property sheets and pages: settings dialogs with tabs. A sheet (TPrpSheet)
// holds pages (TPrpPage), each the controller of one tab whose controls come
// from a dialog template. A page's window is built the first time its tab is
// shown: its wrappers attach and its start hook runs; switching tabs commits
// the changed controls of the page left and refreshes the page entered; OK
// and Apply commit the current page and apply every page that was shown,
// Cancel cancels them. Pages forward their controls' notifications as
// commands like dialogs do, and also a text edit's "left after typing"
// message. Pages belong to the sheet once added and are deleted when they are
// removed or the sheet ends, not by the sheet's destructor. UI thread only.
#pragma once

#include "frame/dialog.h"

#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QWidget;

namespace qv {

class DPrpPage;
class DPrpSheet;

class IPrpPage : public virtual IDlg {
public:
    virtual void OnApply() = 0;
};

class TPrpPage : public TCtrler, public IPrpPage {
public:
    explicit TPrpPage(int dialogId);
    ~TPrpPage() override;

    // A page shown on its own: its template in a modal dialog.
    int DoModal() override;
    // A page never opens on its own.
    int Create(int) override { return -1; }
    void EndDialog(int) override {}
    int OnInitDialog() override { return 0; }
    void OnOK() override {}
    void OnApply() override {}
    void OnCancel() override {}

    DPrpPage& PageWindow() const { return *mPage; }
    int DialogId() const { return mDialogId; }

private:
    int mDialogId;
    std::unique_ptr<DPrpPage> mPage;
};

// The window side of a page: the tab's widget once the page was shown.
class DPrpPage : public DCtrler {
public:
    DPrpPage(TPrpPage& page, int dialogId);
    ~DPrpPage() override;

    QWidget* Widget() const override;
    bool IsDialog() const override { return true; }
    bool IsBuilt() const;
    // Builds the page's controls into container (its tab) and starts it.
    void Build(QWidget& container);
    void SetActive();
    void KillActive();
    void Apply();
    void Cancel();
    // The window is going: the wrappers let their controls go.
    void Destroy();

private:
    TPrpPage& mPage;
    int mDialogId;
    struct TWindow;
    std::unique_ptr<TWindow> mWindow;
};

class IPrpSheet : public virtual IBase {
public:
    virtual int Create(QWidget* parent) = 0;
    virtual int DoModal() = 0;
    virtual void EndDialog(int result) = 0;
    virtual int IsWindow() = 0;
    virtual void SetTitle(const TStr& title) = 0;
    virtual void SetWizardNext() = 0;
    virtual void SetActivePage(int index) = 0;
    virtual int GetPageCount() = 0;
    virtual int GetActivePage() = 0;
    virtual void AddPage(IPrpPage* page) = 0;
    virtual void RemovePage(IPrpPage* page) = 0;
    virtual void RemoveAllPages() = 0;
};

class TPrpSheet : public TCtrler, public virtual IPrpSheet {
public:
    TPrpSheet();
    ~TPrpSheet() override;

    int Create(QWidget* parent) override;
    int DoModal() override;
    void EndDialog(int result) override;
    int IsWindow() override;
    void SetTitle(const TStr& title) override;
    void SetWizardNext() override;
    void SetActivePage(int index) override;
    int GetPageCount() override { return int(mPages.size()); }
    int GetActivePage() override;
    void AddPage(IPrpPage* page) override;
    void RemovePage(IPrpPage* page) override;
    void RemoveAllPages() override;
    void SetWindowText(const TStr& text) override { SetTitle(text); }

    // The sheet's window while it is open; null otherwise.
    QDialog* SheetWindow() const;

private:
    std::unique_ptr<DPrpSheet> mSheet;
    std::vector<IPrpPage*> mPages;
    friend class DPrpSheet;
};

// The application's preferences: its pages come from the application core.
using TAppPagesFactory = std::function<std::vector<IPrpPage*>()>;
void SetAppPrefPages(TAppPagesFactory factory);

class IAppPrpSheet : public virtual IPrpSheet {};

class TAppPrpSheet : public TPrpSheet, public IAppPrpSheet {
public:
    // Adds the pages, titles the sheet, opens it on its first page.
    int DoModal() override;
    // The preferences are only shown modal.
    int Create(QWidget*) override { return -1; }
    virtual void AddPages();
};

IBase* NewAppPrpSheet();
IAppPrpSheet* QueryIAppPrpSheet(IBase* object);

} // namespace qv
