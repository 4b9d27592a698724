/*
 * Checks the menu wrapper and the tables that menus and accelerators are built from. The first
 * tests edit small menus and read them back, by command id or by position, and cover submenus and
 * a wrapped widget that is deleted early. The later ones load the real tables, gather their
 * command ids by walking the Qt actions, and compare them with fixed lists and with the
 * accelerators. The last test walks the same popups for clashing mnemonic letters.
 */
#include "frame/menu.h"

#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <map>
#include <set>
#include <string>

using namespace qv;

namespace {

// Collects the ids of a whole menu tree. An action that opens a submenu adds the ids found below
// it, not one of its own, and separators add none. As the result is a set, a command offered twice
// shows up once.
std::set<int> CommandsOf(const QWidget& menu)
{
    std::set<int> ids;
    for (const QAction* action : menu.actions()) {
        if (action->menu())
            ids.merge(CommandsOf(*action->menu()));
        else if (!action->isSeparator())
            ids.insert(ActionCommand(*action));
    }
    return ids;
}

} // namespace

TEST(Menus, ItemsAppendCheckAndReadBackCutToTheLimit)
{
    DMenu menu(kMenuEmpty);
    EXPECT_EQ(menu.GetItemCount(), 0);
    const std::string longText(120, 'x');
    menu.InsertItem(kMenuAppend, 10, MakeStr(longText.c_str()), 0);
    EXPECT_EQ(menu.GetItemCount(), 1);
    // The final argument picks how an item is named: 1 means by command id, 0 by position. The 120
    // letters must come back cut to exactly kMenuTextLimit.
    EXPECT_EQ(menu.GetItemText(10, 1).Std(), std::string(kMenuTextLimit, 'x'));
    // Goes in before item 10, so position 0 below reads "&First" although it was added second.
    menu.InsertItem(10, 11, MakeStr("&First"), 1);
    menu.InsertSeparator(kMenuAppend, 0, 0);
    menu.InsertItem(99, 12, MakeStr("nowhere"), 1); // no item 99: nothing
    // The separator counts as an item: 11, 10 and the separator make three.
    EXPECT_EQ(menu.GetItemCount(), 3);
    EXPECT_EQ(menu.GetItemText(0, 0).Std(), "&First");

    menu.CheckItem(11, 1, 1);
    EXPECT_EQ(menu.IsItemChecked(11, 1), 1);
    menu.CheckItem(11, 0, 1);
    EXPECT_EQ(menu.IsItemChecked(11, 1), 0);
    menu.SetItemText(11, MakeStr("&Renamed"), 1);
    EXPECT_EQ(menu.GetItemText(11, 1).Std(), "&Renamed");
    // Asking for an id that is not in the menu gives an empty text.
    EXPECT_EQ(menu.GetItemText(77, 1).Std(), "");
}

TEST(Menus, DeletingByPositionActsOnTheFirstPopup)
{
    DMenu menu(7650); // "Control": MIDI Learn, -, Cut, Copy, Delete, -, Properties
    QMenu* popup = menu.GetPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->title(), QStringLiteral("Control"));
    const qsizetype before = popup->actions().size();
    // The separator takes a position too: MIDI Learn is 0, the separator 1, Cut 2. The position
    // refers to the popup, not to the bar, whose single entry stays.
    menu.DeleteItem(2, 0);
    EXPECT_EQ(menu.GetItemCount(), 1) << "the bar keeps its popup";
    EXPECT_EQ(popup->actions().size(), before - 1);
    EXPECT_EQ(CommandsOf(*popup).count(1550), 0u) << "the third item, Cut, is gone";
    menu.DeleteItem(4000, 1);
    EXPECT_EQ(CommandsOf(*popup).count(4000), 0u);
}

TEST(Menus, SubmenusAreKeptAndGoWithTheirItemOrTheirMenu)
{
    DMenu menu(kMenuEmpty);
    // Handed over to the outer menu and never deleted here. It must still be alive after
    // DeleteItem, because its item count is read then.
    auto* library = new DMenu(kMenuEmpty);
    library->InsertItem(kMenuAppend, 8000, MakeStr("Bass.ism"), 0);
    menu.InsertSubMenu(kMenuAppend, library, MakeStr("Instruments"), 0);
    EXPECT_EQ(menu.GetItemText(8000, 1).Std(), "Bass.ism") << "found through the submenu";
    EXPECT_EQ(menu.GetItemText(0, 0).Std(), "Instruments");
    EXPECT_EQ(menu.GetPopup(), library->Widget()) << "the submenu is the first popup";
    // Position 0 is looked up in the first popup, which is the library, so "Bass.ism" goes and the
    // "Instruments" entry is not the target.
    menu.DeleteItem(0, 0); // by position: from the first popup, the library itself
    EXPECT_EQ(library->GetItemCount(), 0);
    EXPECT_EQ(menu.GetItemText(8000, 1).Std(), "");
}

TEST(Menus, AWrappedMenuThatIsGoneIsLeftAlone)
{
    auto* bar = new QMenuBar;
    DMenu menu(static_cast<QWidget*>(bar));
    FillMenu(*bar, FindMenuTable(kMainMenu));
    menu.CheckItem(1212, 1, 1);
    EXPECT_EQ(menu.IsItemChecked(1212, 1), 1);
    // The wrapper did not create this bar and outlives it. Calls made afterwards must do nothing,
    // and the count must read 0, instead of reaching the deleted widget.
    delete bar;
    menu.SetItemText(1050, MakeStr("&Undo Move\tCtrl+Z"), 1);
    EXPECT_EQ(menu.GetItemCount(), 0);
}

// Looks for each id separately so that a failure names the missing command. Ids in the menu but in
// neither list go unnoticed here.
TEST(MenuTables, TheMainMenuHoldsEveryCommandThatHasAMenuItem)
{
    DMenu menu(kMainMenu);
    const std::set<int> ids = CommandsOf(*menu.Widget());
    const int commands[] = {
        1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1050, 1051, 1152, 1153, 1154, 1155, 1156, 1157,
        1160, 1161, 1162, 1163, 1164, 1165, 1170, 1171, 1172, 1173, 1174, 1175, 1176, 1200, 1201, 1203,
        1204, 1205, 1206, 1212, 1214, 1226, 1227, 1228, 1230, 1231, 1232, 1233, 1234,
        1253, 1255, 1256, 1257, 1258, 1259, 1302, 1303, 1304, 1305, 1306, 1307, 1308,
        1500, 1501, 1502, 1503, 1504, 1550, 1551, 1552, 1553, 1554, 1555, 1556, 3003, 3020, 3021, 3022,
        3101, 3102, 57649, 57650, 57651, 57652, 57665};
    for (int id : commands)
        EXPECT_EQ(ids.count(id), 1u) << id;
    // Drivers that cannot exist on this system are not offered.
    for (int id : {1210, 1211, 1213})
        EXPECT_EQ(ids.count(id), 0u) << id;
    // The text after the tab is the shortcut shown beside the item; it is part of the item's text
    // and is read back with it.
    EXPECT_EQ(menu.GetItemText(1200, 1).Std(), "Stop &Audio\tNum 0");
    EXPECT_EQ(menu.GetItemText(1214, 1).Std(), "&JACK");
    EXPECT_EQ(menu.GetItemText(1212, 1).Std(), "&ALSA");
}

TEST(MenuTables, EveryContextMenuLoadsWithItsPopup)
{
    const int contextMenus[] = {7550, 7551, 7552, 7553, 7554, 7650, 7651, 7652, 7653, 7654, 7655, 7656,
                                7657, 7750, 7751, 7800, 7870, 7910, 7911, 20226, 20227, 20228, 20229};
    for (int id : contextMenus) {
        DMenu menu(id);
        // ASSERT rather than EXPECT, since the next line dereferences the popup.
        ASSERT_NE(menu.GetPopup(), nullptr) << id;
        EXPECT_FALSE(menu.GetPopup()->actions().isEmpty()) << id;
    }
    // Goes through the factory function and the interface, then casts back to DMenu to see what
    // reached Qt: the default item must be the popup's default action and be drawn bold.
    EPtr<IBase> object(NewMenu(7910));
    IMenu* structure = QueryIMenu(object.Get());
    ASSERT_NE(structure, nullptr);
    structure->SetDefaultItem(3020, 1);
    QMenu* popup = static_cast<DMenu*>(structure)->GetPopup();
    ASSERT_NE(popup->defaultAction(), nullptr);
    EXPECT_EQ(ActionCommand(*popup->defaultAction()), 3020);
    EXPECT_TRUE(popup->defaultAction()->font().bold());
    // An unknown id gives an empty table, not a failure.
    EXPECT_TRUE(FindMenuTable(4242).empty());
}

TEST(MenuTables, EveryAcceleratorIsAKeyAndACommandOfTheMainMenuOrTheEditors)
{
    DMenu menu(kMainMenu);
    const std::set<int> ids = CommandsOf(*menu.Widget());
    const std::set<int> keysOnly = {3100, 3226, 3227}; // no main-menu item of their own
    for (const TAccelerator& a : FindAcceleratorTable(kMainMenu)) {
        const QKeySequence keys = QKeySequence::fromString(QString::fromLatin1(a.keys), QKeySequence::PortableText);
        // Exactly one chord is wanted: a text such as "Ctrl+K, Ctrl+C" would parse as two, and a
        // misspelt key name as Key_unknown.
        EXPECT_EQ(keys.count(), 1) << a.keys;
        EXPECT_NE(keys[0].key(), Qt::Key_unknown) << a.keys;
        EXPECT_TRUE(ids.count(a.id) || keysOnly.count(a.id)) << a.id;
    }
}

namespace {

// The letter after the first '&', in lower case so that "&Audio" and "&add" clash: "Stop &Audio"
// gives 'a'. Without an '&', or with nothing after it, the result is a null QChar.
QChar Mnemonic(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
}

// Every item of a popup, submenus among them, opens by a letter of its own.
void ExpectLettersOfTheirOwn(const QMenu& popup, const std::string& where)
{
    // Each popup starts with an empty map, so a submenu may use its parent's letters again. Items
    // without a letter are passed over; only a clash fails.
    std::map<QChar, QString> taken;
    for (const QAction* item : popup.actions()) {
        if (item->isSeparator())
            continue;
        const QChar key = Mnemonic(item->text());
        if (!key.isNull()) {
            // When the letter is taken, emplace changes nothing and returns the earlier entry,
            // which lets the message name both items.
            const auto [at, fresh] = taken.emplace(key, item->text());
            EXPECT_TRUE(fresh) << where << ": " << item->text().toStdString() << " / " << at->second.toStdString();
        }
        if (item->menu())
            ExpectLettersOfTheirOwn(*item->menu(), where + " > " + item->text().toStdString());
    }
}

} // namespace

// Alt and a letter open one popup of the bar, and a letter in a popup picks
// one item: no two items of a popup share a letter, in the main menu and in
// every context menu.
TEST(MenuTables, TheBarAndEveryPopupOpenEachItemByALetterOfItsOwn)
{
    QMenuBar bar;
    FillMenu(bar, FindMenuTable(kMainMenu));
    std::set<QChar> barKeys;
    for (const QAction* popup : bar.actions()) {
        const QChar key = Mnemonic(popup->text());
        // A bar entry must have a letter, whereas inside the popups only clashes are reported.
        ASSERT_FALSE(key.isNull()) << popup->text().toStdString();
        EXPECT_TRUE(barKeys.insert(key).second) << popup->text().toStdString();
        ExpectLettersOfTheirOwn(*popup->menu(), popup->text().toStdString());
    }
    for (int id : MenuTableIds()) {
        if (id == kMainMenu)
            continue;
        DMenu menu(id);
        ASSERT_NE(menu.GetPopup(), nullptr) << id;
        ExpectLettersOfTheirOwn(*menu.GetPopup(), std::to_string(id));
    }
}
