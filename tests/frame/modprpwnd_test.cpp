/*
 * Checks which property pages each kind of module gets and how the properties window shows,
 * refreshes, replaces and drops them. Dialog templates for all pages are registered before the
 * tests run, and a fake factory makes pages on them that log their end and count their reads. The
 * tests pass a kind disguised as a module to ShowModule, then look at the tabs, the page counters
 * and the factory's log. Further tests cover hiding, the docking record and a page taller than the
 * window.
 */
#include "frame/modprpwnd.h"
#include "mainframefixture.h"
#include "screenshot.h"

#include <QtGui/QFontMetrics>
#include <QtTest/QTest>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>

#include <map>
#include <string>

using namespace qv;
using namespace qv::test;

namespace {

// These names are the captions of the registered templates, and so the tab texts the tests expect.
const std::map<TModPrpPage, const char*> kPageNames{
    {TModPrpPage::Main, "Module"},       {TModPrpPage::Comment, "Comment"},
    {TModPrpPage::Appearance, "Look"},   {TModPrpPage::XYAppearance, "XY Look"},
    {TModPrpPage::ArrayAppearance, "Table Look"}, {TModPrpPage::Array, "Table"},
    {TModPrpPage::GridParams, "Grid"},   {TModPrpPage::Instr, "Instrument"},
    {TModPrpPage::InstrMidi, "MIDI"},    {TModPrpPage::InstrInfo, "Info"},
    {TModPrpPage::InstrAppearance, "Colours"},
};

// One template id for each page. Registration and TFakePage both use it, so a page finds the
// template made for it.
int TemplateOf(TModPrpPage page) { return 7100 + int(page); }

// Every page has one row, the grid page forty: taller than a screen.
constexpr int kGridRows = 40;

// The initialiser does the registering, before main runs; the bool only gives it something to
// initialise. It must stay below kPageNames, because the objects of one source file are
// initialised in the order they are written. The builder takes rows by value since it can run
// after the loop variable is gone.
const bool kPageTemplates = [] {
    for (const auto& [page, name] : kPageNames) {
        const int rows = page == TModPrpPage::GridParams ? kGridRows : 1;
        RegisterDialogTemplate(TemplateOf(page), MakeStr(name), [rows](QWidget& w) {
            auto* form = new QFormLayout(&w);
            for (int row = 0; row < rows; ++row)
                form->addRow(QStringLiteral("Name"), new QLineEdit(&w));
        });
    }
    return true;
}();

// A page that counts its reads and says when it goes.
class TFakePage : public TPrpPage, public IModPrp {
public:
    // The log belongs to the factory and is held by reference, so the factory has to outlive its
    // pages: the destructor still writes to it.
    TFakePage(TModPrpPage page, std::vector<std::string>& log) : TPrpPage(TemplateOf(page)), mLog(log) {}
    ~TFakePage() override { mLog.push_back("deleted"); }
    int Refresh() override { return ++reads; }
    void Apply() override {}
    void Detach() override { mLog.push_back("detached"); }
    int reads = 0;

private:
    std::vector<std::string>& mLog;
};

// Modules are only handed through: the test's stand-ins are their kinds.
class TFakeFactory : public IModPrpFactory {
public:
    // Undoes the cast made in Module(). No real TSModul exists here, so a module pointer from
    // these tests may only be passed along and never read as one.
    TModPrpKind KindOf(TSModul& module) override { return *reinterpret_cast<TModPrpKind*>(&module); }
    IModPrp* NewPage(TModPrpPage page, TSModul&) override
    {
        return page == skipped ? nullptr : new TFakePage(page, log);
    }
    std::vector<std::string> log;
    // -1 is the number of no page in kPageNames, so nothing is skipped until a test sets it.
    TModPrpPage skipped = TModPrpPage(-1);
};

// The result points at the caller's object, not at a copy. That is why the tests keep each kind in
// a named local while it is shown.
TSModul* Module(TModPrpKind& kind) { return reinterpret_cast<TSModul*>(&kind); }

using TNode = TModPrpKind::TNode;
using TModuleLook = TModPrpKind::TLook;
// For a plain module the flag in the middle decides on the Comment page, and the look picks the
// appearance page: the table kind gets the Table Look, Table and Grid pages too.
constexpr TModPrpKind kTableKind{TNode::Module, true, TModuleLook::Table};
constexpr TModPrpKind kCommentKind{TNode::Module, false, TModuleLook::Common};
constexpr TModPrpKind kKnobKind{TNode::Module, true, TModuleLook::Common};

struct PropertiesWindowTest : TMainFrameTest {
    // The fake factory is installed before the window is created, and the one it replaced is put
    // back in the destructor.
    PropertiesWindowTest() : previous(SetModPrpFactory(&factory)) { EXPECT_EQ(window.Create(), 0); }
    ~PropertiesWindowTest() override { SetModPrpFactory(previous); }

    std::vector<std::string> Tabs() const
    {
        std::vector<std::string> names;
        QTabWidget* sheet = window.Bar()->Sheet();
        for (int i = 0; i < sheet->count(); ++i)
            names.push_back(sheet->tabText(i).toStdString());
        return names;
    }

    // The order of these members matters. The factory is built before its address is handed out,
    // and the window, declared last, is destroyed first, while the log its pages write to still
    // exists.
    TFakeFactory factory;
    IModPrpFactory* previous;
    TModPrpWnd window;
};

} // namespace

TEST(PropertiesPages, EachKindGetsItsPagesInOrder)
{
    using P = TModPrpPage;
    struct TCase {
        TModPrpKind kind;
        std::vector<P> pages;
    };
    // The flag is true for the macro and the instrument as well, yet neither gets a Comment page:
    // it counts only for plain modules.
    const TCase cases[] = {
        {{TNode::Macro, true, TModuleLook::Common}, {P::Main, P::InstrInfo, P::Appearance}},
        {{TNode::Instrument, true, TModuleLook::Common}, {P::Instr, P::InstrMidi, P::InstrInfo, P::InstrAppearance}},
        {kTableKind, {P::Main, P::Comment, P::ArrayAppearance, P::Array, P::GridParams}},
        {kCommentKind, {P::Main, P::Appearance}},
        {{TNode::Module, true, TModuleLook::XY}, {P::Main, P::Comment, P::XYAppearance}},
        {kKnobKind, {P::Main, P::Comment, P::Appearance}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ModPrpPagesFor(cases[i].kind), cases[i].pages) << "case " << i;
}

TEST_F(PropertiesWindowTest, ShowingAModuleFillsTheTabsAndTheNextOneReplacesThem)
{
    TModPrpKind audioTable = kTableKind;
    window.ShowModule(Module(audioTable));
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Module", "Comment", "Table Look", "Table", "Grid"}));
    EXPECT_TRUE(window.IsVisible());
    // One read each after showing, the front page included: adding the tabs must not cause a
    // second one.
    for (IModPrp* page : window.Pages())
        EXPECT_EQ(static_cast<TFakePage*>(page)->reads, 1);
    window.InvalidateAll(); // the module changed: every page reads it again
    EXPECT_EQ(static_cast<TFakePage*>(window.Pages()[2])->reads, 2);
    window.Bar()->Sheet()->setCurrentIndex(2); // and the one brought to the front
    EXPECT_EQ(static_cast<TFakePage*>(window.Pages()[2])->reads, 3);
    window.SetTitle(MakeStr("Audio Table 1"));
    // An empty title leaves the earlier one in place.
    window.SetTitle(TStr());
    EXPECT_EQ(window.Bar()->windowTitle(), QStringLiteral("Audio Table 1"));
    window.Bar()->setFloating(false);
    frame->resize(700, 500);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "frame-properties");

    TModPrpKind instrument{TNode::Instrument, true, TModuleLook::Common};
    window.ShowModule(Module(instrument));
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Instrument", "MIDI", "Info", "Colours"}));
    // The table's five pages must each be detached and deleted exactly once when the instrument
    // replaces them.
    EXPECT_EQ(std::count(factory.log.begin(), factory.log.end(), "deleted"), 5);
    EXPECT_EQ(std::count(factory.log.begin(), factory.log.end(), "detached"), 5);

    // A page the factory cannot make is left out.
    factory.skipped = TModPrpPage::Comment;
    // The comment kind has no Comment page to begin with, the knob kind loses its own to the skip,
    // so both end up with the same two tabs.
    TModPrpKind comment = kCommentKind, knob = kKnobKind;
    window.ShowModule(Module(comment));
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Module", "Look"}));
    window.ShowModule(Module(knob));
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Module", "Look"}));
}

TEST_F(PropertiesWindowTest, EscAndCloseHideTheWindowWithoutDestroyingIt)
{
    TModPrpKind knob = kKnobKind;
    window.ShowModule(Module(knob));
    QTest::keyClick(window.Bar(), Qt::Key_Escape);
    EXPECT_FALSE(window.IsVisible());
    window.ShowModule(Module(knob));
    EXPECT_TRUE(window.IsVisible());
    // Close goes further than Esc above: it also drops the pages and empties the tabs, while the
    // bar itself remains and can still be asked.
    window.Close();
    EXPECT_FALSE(window.IsVisible());
    EXPECT_TRUE(window.Pages().empty());
    EXPECT_EQ(window.Bar()->Sheet()->count(), 0);
}

TEST_F(PropertiesWindowTest, ItsDockingRecordFollowsTheBarWhileTracking)
{
    TToolWndProperty record;
    record.Set(1, 600, 200, 0, kDockFloating, -2, -2);
    window.AttachProperty(&record);
    window.SetTracking(1);
    frame->FloatControlBar(*window.Bar(), {120, 90});
    // The record is updated some time after the bar moves, hence the wait of up to two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return record.GetFloatPos().Equal({120, 90}); }, 2000));
    EXPECT_EQ(record.GetDockSide(), kDockFloating);
    std::string state;
    EXPECT_TRUE(RegistryReadBinary(MakeStr("QuorvelDockState"), state));
}

// A page taller than the screen scrolls inside the window instead of
// stretching it, and every tab shows its whole caption.
TEST_F(PropertiesWindowTest, ATallPageScrollsAndEveryTabShowsItsCaption)
{
    TModPrpKind audioTable = kTableKind;
    window.ShowModule(Module(audioTable));
    Pump();
    // The forty rows of the Grid page would ask for far more than this if the page passed its
    // height on to the window.
    EXPECT_LT(window.Bar()->minimumSizeHint().height(), 400);
    QTabWidget* sheet = window.Bar()->Sheet();
    // Measured in the tab bar's own font, as another font would give another width for the same
    // caption.
    const QFontMetrics metrics(sheet->tabBar()->font());
    for (int i = 0; i < sheet->count(); ++i)
        EXPECT_GE(sheet->tabBar()->tabRect(i).width(), metrics.horizontalAdvance(sheet->tabText(i)))
            << sheet->tabText(i).toStdString();
}
