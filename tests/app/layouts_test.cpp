// The docked windows' half of the window layouts: the properties window
// bound to its layout-0 record, reset to its default place, and stored only
// where a store may overwrite.
#include "appfixture.h"
#include "frame/modprpwnd.h"
#include "frame/screenshot.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QDockWidget>

namespace qv::test {
namespace {

TEST_F(TAppTest, ResetToolWindowsDocksThePropertiesWindowBesideTheEditorsAndMarksEveryRecord)
{
    app->Start(TStr());
    TModPrpWnd* properties = app->GetModPrpWnd();
    ASSERT_NE(properties, nullptr);
    QDockWidget* bar = properties->Bar();
    TEnsemble& ens = app->Ensemble();

    app->Frame().OnCommand(1308);
    for (int layout = 0; layout < TEnsemble::kLayouts; ++layout)
        for (int window = 0; window < TEnsemble::kToolWindows; ++window)
            EXPECT_TRUE(ens.ToolWindowState(layout, window).IsModified()) << layout << " " << window;
    EXPECT_TRUE(properties->IsVisible());
    EXPECT_FALSE(bar->isFloating());
    EXPECT_EQ(app->Frame().dockWidgetArea(bar), Qt::LeftDockWidgetArea);
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "app-reset-tool-windows"));
    EXPECT_TRUE(SaveScreenshot(bar->grab().toImage(), "app-properties-window"));

    // A marked record is kept by a store that does not overwrite.
    bar->setFloating(true);
    bar->move(300, 320);
    app->Frame().setGeometry(140, 90, 800, 600);
    app->StoreWindowLayout(0, 0);
    const TToolWndProperty& record = ens.ToolWindowState(0, TEnsemble::kPropertiesWnd);
    EXPECT_EQ(record.GetFloatPos().x, 600);
    EXPECT_EQ(ens.MainWindowPlacement(0).GetPosition().x, 140);
    app->StoreWindowLayout(0, 1);
    EXPECT_EQ(record.GetFloatPos().x, 300);
    EXPECT_EQ(record.GetFloatPos().y, 320);
}

TEST_F(TAppTest, APropertiesWindowHiddenByItsLayoutStaysHiddenAfterOpening)
{
    app->Start(TStr());
    TEnsemble& ens = app->Ensemble();
    ens.ToolWindowState(0, TEnsemble::kPropertiesWnd).SetVisible(0);
    app->SelectLayout(0);
    EXPECT_FALSE(app->GetModPrpWnd()->IsVisible());
    // Esc hides it; Properties shows the current instrument's, forced.
    EXPECT_EQ(app->MenuItemText(1304).Std(), "Pr&operties");
    app->Frame().OnCommand(1304);
    EXPECT_TRUE(app->GetModPrpWnd()->IsVisible());
    app->Frame().OnCommand(1230);
    EXPECT_FALSE(app->GetModPrpWnd()->IsVisible());
}

// The module whose properties show goes: the window stays where it is, empty,
// so the work area beside it does not move.
TEST_F(TAppTest, ThePropertiesWindowStaysOpenWhenItsModuleIsDeleted)
{
    app->Start(TStr());
    TSModul* sine = Top().InsertModule(types::kSine, 1, false);
    ASSERT_TRUE(sine);
    app->ShowProperties(sine, 1);
    ASSERT_TRUE(app->GetModPrpWnd()->IsVisible());
    ASSERT_FALSE(app->GetModPrpWnd()->Pages().empty());
    Top().DeleteModule(sine, false);
    EXPECT_TRUE(app->GetModPrpWnd()->IsVisible());
    EXPECT_TRUE(app->GetModPrpWnd()->Pages().empty());
    app->ShowProperties(&Top(), 0);
    EXPECT_FALSE(app->GetModPrpWnd()->Pages().empty()) << "it shows the next module picked";
}

} // namespace
} // namespace qv::test
