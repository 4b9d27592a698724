/*
 * Runs tabbed settings sheets, modal or modeless, and the pages in them. TPrpSheet holds the page
 * list and DPrpSheet the window over it, with tab i standing for mPages[i]. Open makes empty tabs;
 * Enter commits the page being left, builds the new one on its first visit and refreshes it. OK
 * and Apply go through ApplyAll, while Cancel reaches the pages already built. Removing a page or
 * closing the sheet detaches pages from their controls before those controls are deleted.
 */
#include "frame/prpsheet.h"

#include "base/message.h"
#include "frame/timer.h"

#include <QtCore/QPointer>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

TAppPagesFactory& AppPages()
{
    static TAppPagesFactory factory;
    return factory;
}

// The reference cast throws for a page that is not a TPrpPage; AddPage keeps such pages out of the
// list.
DPrpPage& PageOf(IPrpPage* page) { return dynamic_cast<TPrpPage&>(*page).PageWindow(); }

} // namespace

// ---------------------------------------------------------------- pages

struct DPrpPage::TWindow {
    // Becomes null by itself when Qt deletes the container, and IsBuilt then reports false.
    QPointer<QWidget> container;
};

DPrpPage::DPrpPage(TPrpPage& page, int dialogId)
    : DCtrler(page), mPage(page), mDialogId(dialogId), mWindow(std::make_unique<TWindow>())
{
}

DPrpPage::~DPrpPage() = default;

QWidget* DPrpPage::Widget() const { return mWindow->container.data(); }

bool DPrpPage::IsBuilt() const { return !mWindow->container.isNull(); }

void DPrpPage::Build(QWidget& container)
{
    mWindow->container = &container;
    BuildDialogTemplate(mDialogId, container);
    // Connected before the wrappers attach, so an edit's own message comes
    // before its loss of focus.
    ConnectControls(true);
    AttachWrappers();
    mPage.OnInitDialog();
}

void DPrpPage::SetActive() { RefreshWrappers(); }

void DPrpPage::KillActive() { CommitWrappers(true); }

void DPrpPage::Apply() { mPage.OnApply(); }

void DPrpPage::Cancel() { mPage.OnCancel(); }

// Wrappers must let go while their controls still exist, so this runs before the container is
// deleted. The container itself is left to its owner, and a second call does nothing.
void DPrpPage::Destroy()
{
    if (!IsBuilt())
        return;
    DetachWrappers();
    ReleaseWindow();
    mWindow->container.clear();
}

TPrpPage::TPrpPage(int dialogId) : mDialogId(dialogId), mPage(std::make_unique<DPrpPage>(*this, dialogId))
{
    SetWindow(mPage.get());
}

TPrpPage::~TPrpPage()
{
    // Reset by hand because members are otherwise destroyed after this body, which would leave the
    // window side alive during Shutdown.
    mPage.reset();
    SetWindow(nullptr);
    Shutdown();
}

int TPrpPage::DoModal()
{
    QDialog dialog(QApplication::activeWindow());
    mPage->Build(dialog);
    mPage->SetActive();
    const int result = DialogService().RunModal(dialog);
    // The dialog lives on the stack, so the page has to let go of its controls before the function
    // returns.
    mPage->Destroy();
    return result;
}

// ---------------------------------------------------------------- sheets

// The sheet's window: tabs of the pages and OK, Cancel and Apply.
class DPrpSheet : public DCtrler {
public:
    explicit DPrpSheet(TPrpSheet& sheet) : DCtrler(sheet), mSheet(sheet) {}
    ~DPrpSheet() override { Close(); }

    QWidget* Widget() const override { return mWindow.data(); }
    QDialog* Window() const { return mWindow.data(); }

    void Open();
    void Close();
    void AddTab(IPrpPage* page);
    void RemoveTab(IPrpPage* page);
    void SetTitle(const TStr& title);
    void SetWizardNext();
    void SetActive(int index);
    // Without a tab widget the answer is the index last asked for; with one it is the tab shown,
    // or -1 when there are no tabs.
    int Active() const { return mTabs ? mTabs->currentIndex() : mActive; }
    void End(int result);

private:
    class DWindow;
    IPrpPage* PageAt(int index) const;
    void Enter(int index);
    void ApplyAll();
    void ForEachBuiltPage(void (DPrpPage::*step)());

    TPrpSheet& mSheet;
    QPointer<QDialog> mWindow;
    QPointer<QTabWidget> mTabs;
    QPointer<QDialogButtonBox> mButtons;
    QString mTitle;
    int mActive = 0;
    // The page last entered, -1 for none. It differs from mActive, which is the tab asked for
    // through SetActive and used when the window opens.
    int mCurrent = -1;
    bool mWizard = false;
};

// QDialog sends Esc and the window's close button to reject as well, so pages get their cancel
// call then too. DPrpSheet::End calls done directly and runs neither hook.
class DPrpSheet::DWindow : public QDialog {
public:
    DWindow(DPrpSheet& owner, QWidget* parent) : QDialog(parent), mOwner(owner) {}
    void accept() override
    {
        RunUserStep([this] { mOwner.ApplyAll(); });
        done(kDialogOk);
    }
    void reject() override
    {
        RunUserStep([this] { mOwner.ForEachBuiltPage(&DPrpPage::Cancel); });
        done(kDialogCancel);
    }

private:
    DPrpSheet& mOwner;
};

IPrpPage* DPrpSheet::PageAt(int index) const
{
    return index >= 0 && index < int(mSheet.mPages.size()) ? mSheet.mPages[size_t(index)] : nullptr;
}

// Pages whose tab was never shown have no controls and are skipped: with five pages of which the
// first and third were visited, the step runs twice.
void DPrpSheet::ForEachBuiltPage(void (DPrpPage::*step)())
{
    for (IPrpPage* page : mSheet.mPages)
        if (DPrpPage& window = PageOf(page); window.IsBuilt())
            (window.*step)();
}

void DPrpSheet::ApplyAll()
{
    // The current page still holds uncommitted edits, so it commits before any OnApply runs. Pages
    // left earlier were committed by Enter.
    if (IPrpPage* current = PageAt(mCurrent))
        PageOf(current).KillActive();
    ForEachBuiltPage(&DPrpPage::Apply);
}

void DPrpSheet::Open()
{
    auto* window = new DWindow(*this, QApplication::activeWindow());
    window->setWindowTitle(mTitle);
    auto* layout = new QVBoxLayout(window);
    mTabs = new QTabWidget(window);
    mButtons = new QDialogButtonBox(window);
    layout->addWidget(mTabs);
    layout->addWidget(mButtons);
    if (mWizard) {
        mButtons->addButton(QObject::tr("Next >"), QDialogButtonBox::AcceptRole);
    } else {
        mButtons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
        QObject::connect(mButtons->button(QDialogButtonBox::Apply), &QPushButton::clicked, window,
                         [this] { RunUserStep([this] { ApplyAll(); }); });
    }
    QObject::connect(mButtons.data(), &QDialogButtonBox::accepted, window, &QDialog::accept);
    QObject::connect(mButtons.data(), &QDialogButtonBox::rejected, window, &QDialog::reject);
    mWindow = window;
    mCurrent = -1;
    for (IPrpPage* page : mSheet.mPages)
        AddTab(page);
    // Connected after the tabs are added, because QTabWidget makes the first added tab current and
    // would signal a change in the middle of the loop.
    QObject::connect(mTabs.data(), &QTabWidget::currentChanged, window,
                     [this](int index) { RunUserStep([this, index] { Enter(index); }); });
    // With three tabs, a request for 7 opens tab 2. With no tabs the upper bound is 0 and the
    // current index stays -1.
    mTabs->setCurrentIndex(std::clamp(mActive, 0, std::max(0, mTabs->count() - 1)));
    // Choosing the tab that is already current emits no signal, so the first page is entered here.
    // If the line above did switch tabs, Enter has already run and this call returns at once.
    Enter(mTabs->currentIndex());
}

void DPrpSheet::Enter(int index)
{
    if (index == mCurrent)
        return;
    if (IPrpPage* left = PageAt(mCurrent))
        PageOf(left).KillActive();
    // Set before the page is built, so a nested call for the same index returns immediately.
    mCurrent = index;
    IPrpPage* page = PageAt(index);
    if (!page || !mTabs)
        return;
    DPrpPage& window = PageOf(page);
    if (!window.IsBuilt())
        window.Build(*mTabs->widget(index));
    window.SetActive();
}

void DPrpSheet::AddTab(IPrpPage* page)
{
    // While no tab widget exists the page is only in the sheet's list, and Open makes its tab.
    if (!mTabs)
        return;
    // The page's controls come when its tab is first shown.
    const int dialogId = dynamic_cast<TPrpPage&>(*page).DialogId();
    mTabs->addTab(new QWidget, QString::fromUtf8(DialogCaption(dialogId).CStr()));
}

// Must run while the page is still in mPages, since its position there gives the tab index.
void DPrpSheet::RemoveTab(IPrpPage* page)
{
    const auto it = std::find(mSheet.mPages.begin(), mSheet.mPages.end(), page);
    PageOf(page).Destroy();
    if (!mTabs || it == mSheet.mPages.end())
        return;
    const int index = int(it - mSheet.mPages.begin());
    // Indexes after the removed tab move down by one: if tab 1 goes while page 3 is current,
    // mCurrent becomes 2. Removing the current page leaves none entered, so Enter will not try to
    // commit a deleted page.
    if (index == mCurrent)
        mCurrent = -1;
    else if (index < mCurrent)
        --mCurrent;
    QWidget* container = mTabs->widget(index);
    // removeTab may change the current tab. Its signal would run Enter while mPages still contains
    // the removed page, and the indexes would not match.
    const QSignalBlocker quiet(mTabs.data());
    mTabs->removeTab(index);
    // QTabWidget::removeTab does not delete the tab's widget.
    delete container;
}

void DPrpSheet::SetTitle(const TStr& title)
{
    mTitle = QString::fromUtf8(title.CStr());
    if (mWindow)
        mWindow->setWindowTitle(mTitle);
}

// Open reads the flag when it makes the buttons, so it has to be set before the sheet opens.
void DPrpSheet::SetWizardNext() { mWizard = true; }

void DPrpSheet::SetActive(int index)
{
    mActive = index;
    if (mTabs)
        mTabs->setCurrentIndex(index);
}

void DPrpSheet::End(int result)
{
    if (mWindow)
        mWindow->done(result);
}

void DPrpSheet::Close()
{
    if (!mWindow)
        return;
    // Pages let go first, while their controls are still there.
    for (IPrpPage* page : mSheet.mPages)
        PageOf(page).Destroy();
    ReleaseWindow();
    QDialog* window = mWindow.data();
    // Cleared before hiding, so a repeated Close finds no window and returns.
    mWindow.clear();
    window->hide();
    // Deletion is deferred because Close can be called from this window's own finished signal.
    window->deleteLater();
}

TPrpSheet::TPrpSheet() : mSheet(std::make_unique<DPrpSheet>(*this)) {}

TPrpSheet::~TPrpSheet()
{
    // Closing the window calls Destroy on the pages, so it must come before they are deleted
    // below.
    mSheet.reset();
    // Pages the sheet still holds would otherwise be lost.
    for (IPrpPage* page : mPages)
        IBase::Delete(page);
}

int TPrpSheet::Create(QWidget*)
{
    // A second call while the sheet is open changes nothing and returns the same 0.
    if (mSheet->Window())
        return 0;
    mSheet->Open();
    QObject::connect(mSheet->Window(), &QDialog::finished, mSheet->Window(), [this] { mSheet->Close(); });
    mSheet->Window()->show();
    return 0;
}

int TPrpSheet::DoModal()
{
    mSheet->Open();
    QDialog* window = mSheet->Window();
    // EndDialog looks at this flag to decide whether it may end the window.
    window->setModal(true);
    const int result = DialogService().RunModal(*window);
    mSheet->Close();
    return result;
}

void TPrpSheet::EndDialog(int result)
{
    // Pages are removed and deleted without OnApply or OnCancel; result only reaches a modal
    // window.
    RemoveAllPages();
    if (QDialog* window = mSheet->Window(); window && window->isModal())
        mSheet->End(result);
}

int TPrpSheet::IsWindow() { return mSheet->Window() ? 1 : 0; }

void TPrpSheet::SetTitle(const TStr& title) { mSheet->SetTitle(title); }

void TPrpSheet::SetWizardNext() { mSheet->SetWizardNext(); }

void TPrpSheet::SetActivePage(int index) { mSheet->SetActive(index); }

int TPrpSheet::GetActivePage() { return mSheet->Active(); }

void TPrpSheet::AddPage(IPrpPage* page)
{
    // A page of another class is ignored and stays with the caller. An accepted page now belongs
    // to the sheet.
    if (!dynamic_cast<TPrpPage*>(page))
        return;
    mPages.push_back(page);
    mSheet->AddTab(page);
}

void TPrpSheet::RemovePage(IPrpPage* page)
{
    const auto it = std::find(mPages.begin(), mPages.end(), page);
    if (it == mPages.end())
        return;
    // The order matters: the tab is found through mPages, then the entry goes, and the page is
    // deleted last. A page not in the list is not deleted.
    mSheet->RemoveTab(page);
    mPages.erase(it);
    IBase::Delete(page);
}

void TPrpSheet::RemoveAllPages()
{
    while (!mPages.empty())
        RemovePage(mPages.front());
}

QDialog* TPrpSheet::SheetWindow() const { return mSheet->Window(); }

// ---------------------------------------------------------------- preferences

void SetAppPrefPages(TAppPagesFactory factory) { AppPages() = std::move(factory); }

void TAppPrpSheet::AddPages()
{
    if (!AppPages())
        return;
    for (IPrpPage* page : AppPages()())
        AddPage(page);
}

int TAppPrpSheet::DoModal()
{
    AddPages();
    SetTitle(MakeStr("Preferences"));
    SetActivePage(0);
    return TPrpSheet::DoModal();
}

IBase* NewAppPrpSheet() { return NewObject<TAppPrpSheet>(); }

IAppPrpSheet* QueryIAppPrpSheet(IBase* object) { return Query<IAppPrpSheet>(object); }

} // namespace qv
