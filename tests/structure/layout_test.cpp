#include "structure/boxlayout.h"
#include "structure/insertmenu.h"

#include "frame/menu.h"

#include <gtest/gtest.h>

#include <QtWidgets/QMenu>

#include <set>
#include <string>
#include <vector>

using namespace qv;

TEST(BoxLayout, BoxesGrowWithTheirLongerSideOfPorts)
{
    const TBoxLayout mixer = BoxLayout(0, 160, 5, 1);
    EXPECT_EQ(mixer.width, 88);
    EXPECT_EQ(mixer.height, 104);
    EXPECT_TRUE(mixer.band);
    EXPECT_TRUE(mixer.label.Equal({1, 91, 87, 103}));
    EXPECT_EQ(BoxLayout(0, 87, 2, 2).height, 56);

    const TBoxLayout adder = BoxLayout(0, 0, 2, 1);
    EXPECT_EQ(adder.width, 32);
    EXPECT_EQ(adder.height, 48);
    const TBoxLayout fader = BoxLayout(1, 1, 0, 1);
    EXPECT_EQ(fader.width, 72);
    EXPECT_EQ(fader.height, 16);
    EXPECT_FALSE(fader.stateIcon);
    EXPECT_FALSE(BoxLayout(7, 0, 2, 1).stateIcon) << "switches show no state icon";
}

TEST(BoxLayout, TheNameStopsShortOfTheStateIcon)
{
    const TBoxLayout out = BoxLayout(0, 114, 18, 0);
    EXPECT_TRUE(NameRoom(out).Equal({1, out.height - 13, 59, out.height - 1}));
    EXPECT_LT(NameRoom(BoxLayout(0, 0, 2, 1)).right, 20) << "the adder's band";
    // Icons off the label leave it whole.
    for (const TBoxLayout& strip : {BoxLayout(0, 152, 1, 1), BoxLayout(1, 2, 0, 1), BoxLayout(1, 1, 0, 1)})
        EXPECT_TRUE(NameRoom(strip).Equal(strip.label));
}

TEST(BoxLayout, PortsOfTheShorterSideAreCentredSixteenPixelsApart)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(InputTop(0, 87, i, 3, 1), 4 + 16 * i);
    EXPECT_EQ(OutputTop(0, 87, 0, 3, 1), 20);
    EXPECT_EQ(InputTop(0, 87, 0, 1, 1), 12);
    // The adders stack their inputs from the top, the output beside the middle.
    EXPECT_EQ(InputTop(0, 1, 2, 3, 1), 32);
    EXPECT_EQ(OutputTop(0, 1, 0, 3, 1), 16);
    EXPECT_EQ(InputTop(5, 1, 0, 0, 1), 0);
}

TEST(BoxLayout, MacrosAndInstrumentsGrowForTheirWidestPortViewsAndTheOthersDoNot)
{
    struct TCase {
        int category;
        int inputs;  // the widest input view
        int outputs; // the widest output view
        int width;
        int pictureShift;
    };
    const TCase cases[] = {
        {4, 26, 26, 88, 0},  {4, 0, 10, 88, 0}, {4, 26, 34, 96, 0},
        {9, 30, 34, 100, 4}, {0, 40, 40, 88, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.category << " " << c.inputs << " " << c.outputs);
        const TBoxLayout standard = BoxLayout(c.category, 87, 2, 2);
        const TBoxLayout b = FitPortViews(standard, c.category, c.inputs, c.outputs);
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.pictureShift, c.pictureShift);
        EXPECT_EQ(b.height, standard.height);
        EXPECT_EQ(b.label.right, c.width - 1) << "the label strip spans the box";
    }
    EXPECT_EQ(NamedPortWidth(12), kPortWidthNamed);
    EXPECT_EQ(NamedPortWidth(30), 37);
}

TEST(BoxLayout, TheFadersPictureFollowsItsDisplayType)
{
    EXPECT_EQ(BoxIcon(1, 1, 16, 10, 0)->id, 12002);
    EXPECT_EQ(BoxIcon(1, 1, 16, 21, 0)->id, 8089);
    EXPECT_FALSE(BoxIcon(0, 87, 56, 0, 0));
    const auto picture = BoxIcon(0, 87, 56, 0, 8050);
    EXPECT_EQ(picture->at.x, 28);
    EXPECT_EQ(picture->at.y, 5);
}

namespace {

std::vector<std::string> Texts(QMenu& menu)
{
    std::vector<std::string> texts;
    for (QAction* action : menu.actions())
        texts.push_back((action->menu() ? action->menu()->title() : action->text()).toStdString());
    return texts;
}

QMenu& SubMenu(QMenu& menu, const char* title)
{
    for (QAction* action : menu.actions())
        if (action->menu() && action->menu()->title() == QString::fromUtf8(title))
            return *action->menu();
    ADD_FAILURE() << "no sub-menu " << title;
    return menu;
}

} // namespace

TEST(InsertMenu, TheMainMenuEndsWithTheFileEntriesAndTheWindowsListsAftertouchFirst)
{
    DMenu main(kMenuEmpty);
    FillInsertMenu(main, true);
    auto& mainMenu = *qobject_cast<QMenu*>(main.Widget());
    const std::vector<std::string> top = Texts(mainMenu);
    ASSERT_GE(top.size(), 4u);
    EXPECT_EQ(top.front(), "Panel");
    EXPECT_EQ(top[top.size() - 2], "Macro...");
    EXPECT_EQ(top.back(), "Instrument...");
    const std::vector<std::string> mainOut = Texts(SubMenu(SubMenu(mainMenu, "MIDI"), "MIDI Out"));
    EXPECT_EQ(mainOut[2], "Controller");

    DMenu window(kMenuEmpty);
    FillInsertMenu(window, false);
    auto& windowMenu = *qobject_cast<QMenu*>(window.Widget());
    EXPECT_EQ(Texts(windowMenu).back(), "Terminal");
    const std::vector<std::string> windowOut = Texts(SubMenu(SubMenu(windowMenu, "MIDI"), "MIDI Out"));
    EXPECT_EQ(windowOut[2], "Ch. Aftertouch");
    EXPECT_EQ(windowOut[3], "Controller");
}

TEST(InsertMenu, EveryRowNamesAModuleTypeOnceExceptTheSnapShotEntry)
{
    std::set<int> ids;
    for (const TInsertRow& row : InsertRows())
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    EXPECT_EQ(FindInsertRow(kInsertKnob)->number, 1);
    EXPECT_EQ(FindInsertRow(2080)->number, 140);
    EXPECT_EQ(FindInsertRow(2863)->category, 6);
    EXPECT_FALSE(FindInsertRow(kInsertSnapShot));
    EXPECT_FALSE(FindInsertRow(1599));
}
