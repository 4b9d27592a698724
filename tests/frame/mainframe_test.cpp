/*
 * Checks how the main window keeps its placement, stores its layout, routes menu commands and
 * handles the computer keyboard. The placement is first tested as plain text parsing, then through
 * a live frame and its settings. The other tests act on the frame with Qt events and read the
 * outcome from the recording host, whose lists are cleared before a step when earlier events would
 * blur it. Some notifications come late, so those tests wait for them before counting.
 */
#include "mainframefixture.h"

#include <QtTest/QTest>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>

using namespace qv;
using namespace qv::test;

TEST(MainWindowPlacement, StoredValuesReplaceTheDefaultsCutToTheScreen)
{
    // Of the eleven numbers the third is the show command, here 3 for maximized, and the last four
    // are left, top, right and bottom. The right and bottom edges of 5000 are cut to 1280 and
    // 1024, and formatting writes the cut values back.
    const TWindowPlacement stored = ParsePlacement(MakeStr("44 0 3 -1 -1 -1 -1 10 10 5000 5000"), {1280, 1024});
    EXPECT_EQ(stored.showCommand, kShowMaximized);
    EXPECT_TRUE(stored.normal.Equal({10, 10, 1280, 1024}));
    EXPECT_STREQ(FormatPlacement(stored).CStr(), "44 0 3 -1 -1 -1 -1 10 10 1280 1024");

    struct TCase {
        TPoint screen;
        const char* text;
        TRect normal;
    };
    // The default rectangle starts at 50, 50 and ends 100 short of the screen, 1024 - 100 = 924
    // and 768 - 100 = 668, but no further than 1000 by 800 on the large screen. A stored negative
    // left or top is kept as it is.
    const TCase cases[] = {
        {{1024, 768}, "", {50, 50, 924, 668}},
        {{1600, 1200}, "", {50, 50, 1000, 800}},
        {{1600, 1200}, "garbage", {50, 50, 1000, 800}},
        {{1600, 1200}, "44 0 1 -1 -1", {50, 50, 1000, 800}}, // not all eleven: defaults
        {{1600, 1200}, "44 0 1 -1 -1 -1 -1 -20 -30 300 200", {-20, -30, 300, 200}},
    };
    for (const TCase& c : cases) {
        const TWindowPlacement p = ParsePlacement(MakeStr(c.text), c.screen);
        EXPECT_TRUE(p.normal.Equal(c.normal)) << c.text;
    }
}

TEST_F(TMainFrameTest, ThePlacementIsReadFromAndWrittenToTheSettings)
{
    screen.size = {1024, 768};
    // Nothing has been stored yet, so this load gives the defaults. The screen size is changed
    // between loads to show that each one uses the size of that moment.
    EXPECT_TRUE(frame->LoadPlacement().normal.Equal({50, 50, 924, 668}));
    RegistryWriteStrId(kSettingMainWindowPlacement, MakeStr("44 0 3 -1 -1 -1 -1 10 10 5000 5000"));
    screen.size = {1280, 1024};
    const TWindowPlacement p = frame->LoadPlacement();
    frame->ApplyPlacement(p);
    EXPECT_TRUE(frame->isMaximized());

    frame->showNormal();
    // The stored rectangle holds edges, not a size: 60 + 500 = 560 and 70 + 400 = 470.
    frame->setGeometry(60, 70, 500, 400);
    frame->SaveCurrentPlacement();
    const TWindowPlacement saved = frame->LoadPlacement();
    EXPECT_EQ(saved.showCommand, kShowNormal);
    EXPECT_TRUE(saved.normal.Equal({60, 70, 560, 470}));
}

TEST_F(TMainFrameTest, MovingAndResizingStoreTheLayoutOnceButMinimisingDoesNot)
{
    // Showing the frame in the fixture may itself set off a store. The wait lets it arrive, so
    // that clear() removes it and it is not blamed on minimising.
    QTest::qWait(150);
    host.stores.clear();
    frame->showMinimized();
    QTest::qWait(150);
    EXPECT_TRUE(host.stores.empty());

    frame->showNormal();
    frame->resize(800, 600);
    frame->move(30, 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.stores.empty(); }, 2000));
    // The first wait ends at the first store. This one leaves time for a second to turn up, which
    // would mean that the resize and the move were stored separately.
    QTest::qWait(150);
    ASSERT_EQ(host.stores.size(), 1u);
    EXPECT_EQ(host.stores[0], std::make_pair(0, 1));
}

TEST_F(TMainFrameTest, TheMenuBarIsTheMainMenuAndItsCommandsRoute)
{
    ASSERT_GE(frame->menuBar()->actions().size(), 7);
    QMenu* file = frame->menuBar()->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    file->actions().at(0)->trigger(); // 1000 "&New Ensemble"
    EXPECT_EQ(host.app.ran, std::vector<int>{1000});
}

// The note keys play from any widget of the main window, the docked ones
// included, but a text field being edited keeps its keys.
TEST_F(TMainFrameTest, NoteKeysPlayFromEveryWidgetOfTheFrameButATextField)
{
    using K = std::tuple<int, int, int>;
    auto* dock = new QDockWidget(frame.get());
    auto* button = new QPushButton(QStringLiteral("Play"), dock);
    dock->setWidget(button);
    frame->addDockWidget(Qt::TopDockWidgetArea, dock);
    auto* field = new QLineEdit(frame.get());
    field->move(300, 300);
    field->show();
    // One click of Z has to give the same four records, in this order, whichever widget receives
    // it. Each is type, scan code and down flag; 44 is the scan code of Z. The list is cleared for
    // each target so that records do not add up.
    for (QWidget* target : {static_cast<QWidget*>(frame.get()), static_cast<QWidget*>(button)}) {
        host.keys.clear();
        QTest::keyClick(target, Qt::Key_Z);
        EXPECT_EQ(host.keys, (std::vector<K>{{0, 44, 1}, {1, 44, 0}, {2, 44, 0}, {0, 44, 0}}));
    }
    host.keys.clear();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Z);
    EXPECT_TRUE(host.keys.empty());
    EXPECT_EQ(field->text(), QStringLiteral("z"));
}

// A key held from before a modifier came, or from before another widget took
// the keyboard, repeats into nothing: Z held, then Ctrl, is no Ctrl+Z, and a
// field clicked meanwhile gets no character. A shortcut held itself repeats,
// and whatever takes the keyboard lets go of the note keys.
TEST_F(TMainFrameTest, AHeldKeyRepeatsNoShortcutItWasNotPressedAsAndTypesNothingElsewhere)
{
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    auto* field = new QLineEdit(frame.get());
    field->move(300, 300);
    field->show();
    // Sends five auto-repeat presses with no release between them; the last argument marks the
    // event as a repeat. The text is passed in because Ctrl+N carries the control character 0x0E
    // instead of "n".
    const auto repeat = [](QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers, const char* text) {
        for (int i = 0; i < 5; ++i)
            QTest::simulateEvent(target, true, key, modifiers, QString::fromLatin1(text), true);
    };

    // N goes down without a modifier, so its repeats stay those of a plain N even once Ctrl is
    // held. Treating them as Ctrl+N would run command 1000.
    QTest::keyPress(frame.get(), Qt::Key_N);
    repeat(frame.get(), Qt::Key_N, {}, "n");
    QTest::keyPress(frame.get(), Qt::Key_Control, Qt::ControlModifier);
    repeat(frame.get(), Qt::Key_N, Qt::ControlModifier, "\x0e");
    QTest::keyRelease(frame.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(host.app.ran.empty()) << "N held, then Ctrl, ran Ctrl+N";

    QTest::keyPress(frame.get(), Qt::Key_N, Qt::ControlModifier);
    repeat(frame.get(), Qt::Key_N, Qt::ControlModifier, "\x0e");
    QTest::keyRelease(frame.get(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyRelease(frame.get(), Qt::Key_Control);
    // One real press and five repeats make six runs of command 1000.
    EXPECT_EQ(host.app.ran, std::vector<int>(6, 1000)) << "Ctrl+N held repeats";

    QTest::keyPress(frame.get(), Qt::Key_Z);
    // Only a rise in the count is asked for, since the click may report the loss more than once.
    const int lost = host.keysLost;
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_GT(host.keysLost, lost) << "the note keys are not let go";
    repeat(field, Qt::Key_Z, {}, "z");
    QTest::keyRelease(field, Qt::Key_Z);
    EXPECT_EQ(field->text(), QString()) << "the held Z typed into the field";
}
