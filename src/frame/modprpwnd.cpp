#include "frame/modprpwnd.h"

#include "base/message.h"
#include "base/shortagemessage.h"
#include "frame/drop.h"
#include "frame/mainframe.h"
#include "frame/picture.h"

#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

IModPrpFactory* gFactory = nullptr;

constexpr int kHeaderImage = 20202;
constexpr int kBarWidth = 230;
constexpr int kMargin = 2;

} // namespace

std::vector<TModPrpPage> ModPrpPagesFor(const TModPrpKind& kind)
{
    using P = TModPrpPage;
    if (kind.node == TModPrpKind::TNode::Macro)
        return {P::Main, P::InstrInfo, P::Appearance};
    if (kind.node == TModPrpKind::TNode::Instrument)
        return {P::Instr, P::InstrMidi, P::InstrInfo, P::InstrAppearance};
    std::vector<P> pages{P::Main};
    if (kind.comment)
        pages.push_back(P::Comment);
    switch (kind.look) {
    case TModPrpKind::TLook::Table: pages.insert(pages.end(), {P::ArrayAppearance, P::Array, P::GridParams}); break;
    case TModPrpKind::TLook::XY: pages.push_back(P::XYAppearance); break;
    case TModPrpKind::TLook::Common: pages.push_back(P::Appearance); break;
    }
    return pages;
}

IModPrpFactory* SetModPrpFactory(IModPrpFactory* factory) { return std::exchange(gFactory, factory); }

// ---------------------------------------------------------------- the bar

// The header strip (while docked) over the tabs.
class DModPrpWnd::DContent : public QWidget {
public:
    DContent(DModPrpWnd& bar, QPixmap header) : QWidget(&bar), mBar(bar), mHeader(std::move(header))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kMargin, mHeader.height() + kMargin, kMargin, kMargin);
        sheet = new QTabWidget(this);
        // Every tab stays in view with its whole caption: the bar is as wide
        // as its tabs need.
        sheet->setUsesScrollButtons(false);
        sheet->setElideMode(Qt::ElideNone);
        layout->addWidget(sheet);
    }

    QTabWidget* sheet;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (mBar.isFloating())
            return;
        QPainter p(this);
        p.drawTiledPixmap(kMargin, kMargin, width() - kMargin * 2, mHeader.height(), mHeader);
    }

private:
    DModPrpWnd& mBar;
    QPixmap mHeader;
};

DModPrpWnd::DModPrpWnd(TModPrpWnd& controller) : DCtrler(controller) { mProperty.Bind(this, nullptr); }

DModPrpWnd::~DModPrpWnd()
{
    RemoveAllPages();
    ReleaseWindow();
}

QWidget* DModPrpWnd::Widget() const { return mContent.data(); }

QTabWidget* DModPrpWnd::Sheet() const { return mContent ? mContent->sheet : nullptr; }

int DModPrpWnd::Create()
{
    TBmp header;
    header.LoadResource(kHeaderImage);
    DMDIFrame* main = DMDIFrame::Main();
    if (header.GetWidth() <= 0 || !main || mContent)
        return -1;
    const QImage image(reinterpret_cast<const uchar*>(header.Pixels()), header.GetWidth(), header.GetHeight(),
                       qsizetype(header.GetWidth()) * 4, QImage::Format_RGB32);
    setParent(main);
    setObjectName(QStringLiteral("bar-%1").arg(kPropertiesBarId));
    setWindowTitle(QStringLiteral("Properties"));
    // Placed by the program, never docked by dragging.
    setFeatures(DockWidgetClosable);
    mContent = new DContent(*this, QPixmap::fromImage(image.copy()));
    setWidget(mContent);
    // The page brought to the front reads its object again.
    connect(mContent->sheet, &QTabWidget::currentChanged, this,
            [this](int index) {
                // What a page shows is no edit: a shortage in it tells nobody.
                RunUserEdit([&] { static_cast<TModPrpWnd&>(Controller()).RefreshPage(index); },
                            TShortageTold::Never);
            });
    mContent->setMinimumWidth(kBarWidth);
    main->addDockWidget(Qt::LeftDockWidgetArea, this);
    mProperty.WatchMoves();
    return 0;
}

// A page's tab: files dropped anywhere on it go to the page, never into
// one of its edits as text.
class DModPrpWnd::DPageTab : public QWidget {
public:
    explicit DPageTab(TPrpPage& page) : mPage(page) { setAcceptDrops(true); }

    void TakeDropsOfControls()
    {
        for (QWidget* control : findChildren<QWidget*>())
            control->setAcceptDrops(false);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* e) override { AcceptFileDrag(*e); }
    void dropEvent(QDropEvent* e) override { DropFilesOn(*e, mPage); }

private:
    TPrpPage& mPage;
};

void DModPrpWnd::AddPage(TPrpPage& page)
{
    QTabWidget* sheet = Sheet();
    if (!sheet)
        return;
    // A page taller than the bar scrolls inside it: the bar never grows
    // past the screen.
    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tab fills the scroller's view, so a drop anywhere on it reaches the page.
    auto* tab = new DPageTab(page);
    scroller->setWidget(tab);
    sheet->addTab(scroller, QString::fromUtf8(DialogCaption(page.DialogId()).CStr()));
    page.PageWindow().Build(*tab);
    tab->TakeDropsOfControls();
    // Only the height scrolls: the bar is as wide as the page.
    scroller->setMinimumWidth(tab->minimumSizeHint().width() + scroller->verticalScrollBar()->sizeHint().width());
    mShown.push_back(&page);
}

void DModPrpWnd::RemoveAllPages()
{
    for (TPrpPage* page : mShown)
        page->PageWindow().Destroy();
    mShown.clear();
    // Each tab once: a removal the toolkit did not make is not tried again
    // for ever.
    if (QTabWidget* sheet = Sheet())
        for (int left = sheet->count(); left > 0; --left) {
            QWidget* tab = sheet->widget(0);
            sheet->removeTab(0);
            delete tab;
        }
}

void DModPrpWnd::HoldWidth(bool hold)
{
    if (mContent)
        mContent->setMinimumWidth(hold ? std::max(kBarWidth, mContent->width()) : kBarWidth);
}

void DModPrpWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QDockWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- the controller

TModPrpWnd::TModPrpWnd() : mBar(std::make_unique<DModPrpWnd>(*this)) { SetWindow(mBar.get()); }

TModPrpWnd::~TModPrpWnd()
{
    RemovePages();
    mBar.reset();
    SetWindow(nullptr);
}

int TModPrpWnd::Create() { return mBar->Create(); }

void TModPrpWnd::ShowModule(TSModul* module)
{
    // Emptied, the bar keeps the width its pages gave it, so that the work
    // area beside it does not move; pages make it as wide as they need.
    mBar->HoldWidth(module == nullptr);
    RemovePages();
    if (module)
        BuildPages(*module);
    mBar->Property().ShowBar(1);
}

void TModPrpWnd::Close()
{
    RemovePages();
    mBar->Property().ShowBar(0);
}

void TModPrpWnd::BuildPages(TSModul& module)
{
    if (!gFactory)
        return;
    for (TModPrpPage kind : ModPrpPagesFor(gFactory->KindOf(module)))
        if (IModPrp* page = gFactory->NewPage(kind, module))
            mPages.push_back(page);
    for (IModPrp* page : mPages) {
        if (auto* controller = dynamic_cast<TPrpPage*>(page))
            mBar->AddPage(*controller);
        page->Refresh();
    }
}

void TModPrpWnd::RemovePages()
{
    // The pages forget their object before their controls go: an edit with
    // the focus commits as it loses it, and its object may be on its way out.
    for (IModPrp* page : mPages)
        page->Detach();
    mBar->RemoveAllPages();
    for (IModPrp* page : mPages)
        IBase::Delete(page);
    mPages.clear();
}

void TModPrpWnd::RefreshPages()
{
    for (IModPrp* page : mPages)
        page->Refresh();
}

void TModPrpWnd::RefreshPage(int index)
{
    if (index < 0 || index >= int(mPages.size()))
        return;
    auto* controller = dynamic_cast<TPrpPage*>(mPages[size_t(index)]);
    if (controller && controller->PageWindow().IsBuilt())
        mPages[size_t(index)]->Refresh();
}

int TModPrpWnd::IsVisible() const { return mBar->Property().IsVisible(); }

void TModPrpWnd::SetVisible(int visible) { mBar->Property().ShowBar(visible); }

void TModPrpWnd::SaveState(TToolWndProperty* target) { mBar->Property().SaveState(target); }

void TModPrpWnd::AttachProperty(TToolWndProperty* record) { mBar->Property().Bind(mBar.get(), record); }

void TModPrpWnd::RestoreState(TToolWndProperty* source) { mBar->Property().RestoreState(source); }

void TModPrpWnd::SetTracking(int on) { mBar->Property().SetTracking(on); }

void TModPrpWnd::SetTitle(const TStr& title)
{
    // The bar's title is never emptied.
    if (!title.IsEmpty())
        mBar->setWindowTitle(QString::fromUtf8(title.CStr()));
}

IBase* NewModPrpWnd() { return NewObject<TModPrpWnd>(); }

IModPrpWnd* QueryIModPrpWnd(IBase* object) { return Query<IModPrpWnd>(object); }

} // namespace qv
