/*
 * Checks the dialog layer from the outside. Controllers are made before the window exists, the
 * window is built from the template registered under the dialog's id, and the tests then act on
 * the Qt widgets and read the result back through the controllers. TRecorder and TTestPage turn
 * forwarded commands into list entries, so that their order and number can be compared exactly.
 * Create opens a window without blocking, while DoModal is paired with a TScriptedDialogs whose
 * run callback acts on the window and closes it. Tests that depend on the focus call Activate
 * first.
 */
#include "frame/button.h"
#include "frame/color.h"
#include "frame/ctrler.h"
#include "frame/dialog.h"
#include "frame/edits.h"
#include "frame/prpsheet.h"
#include "frame/timer.h"
#include "screenshot.h"
#include "scripteddialogs.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace qv;
using qv::test::Activate;
using qv::test::TScriptedDialogs;

namespace {

constexpr int kTestDialog = 7001;
constexpr int kTestPageA = 7002;
constexpr int kTestPageB = 7003;

// The control is a child of the window and is deleted with it; the id set here is the one
// FindControl looks for. The label becomes the text of the form row, not of the control, so push
// buttons set their own text afterwards.
template <typename W> W* Add(QWidget& window, QFormLayout& form, int id, const char* label)
{
    auto* control = new W(&window);
    SetControlId(*control, id);
    form.addRow(QString::fromLatin1(label), control);
    return control;
}

// One dialog with a control of every kind, and two pages.
const bool kTestDialogTemplates = [] {
    RegisterDialogTemplate(kTestDialog, MakeStr("Every Control"), [](QWidget& w) {
        auto* form = new QFormLayout(&w);
        Add<QLabel>(w, *form, 3500, "Text");
        Add<QLineEdit>(w, *form, 3620, "Voices");
        Add<QLineEdit>(w, *form, 3621, "Quiet number");
        Add<QLineEdit>(w, *form, 3622, "Number");
        Add<QLineEdit>(w, *form, 3645, "Plain");
        // Three consecutive ids, matching the first id 3700 and the count 3 that the radio group
        // controller is given.
        for (int id = 3700; id < 3703; ++id)
            Add<QRadioButton>(w, *form, id, "Choice");
        Add<QSlider>(w, *form, 3825, "Slider")->setOrientation(Qt::Horizontal);
        Add<QSlider>(w, *form, 3830, "Other slider")->setOrientation(Qt::Horizontal);
        Add<QPushButton>(w, *form, 3585, "Push")->setText(QStringLiteral("Push"));
        Add<QComboBox>(w, *form, 3745, "Mode");
        Add<DButton>(w, *form, 3590, "Bitmap");
        Add<QPushButton>(w, *form, 3591, "Colour")->setText(QStringLiteral("Colour..."));
        Add<QCheckBox>(w, *form, 3660, "Check");
        Add<QListWidget>(w, *form, 3780, "List");
    });
    // Both pages carry the same three ids, so an id alone does not tell which page a control is
    // on. The test that looks page controls up by id therefore adds a single page.
    for (int page : {kTestPageA, kTestPageB})
        RegisterDialogTemplate(page, MakeStr(page == kTestPageA ? "Folders" : "Usage"), [](QWidget& w) {
            auto* form = new QFormLayout(&w);
            Add<QLineEdit>(w, *form, 3621, "Macros");
            Add<QLineEdit>(w, *form, 3622, "Temporary files");
            Add<QLineEdit>(w, *form, 3630, "Other");
        });
    // The result only gives the constant a value. What counts is that the lambda has run during
    // static initialization, before a test opens one of the dialogs.
    return true;
}();

// A dialog controller that records the commands that reach it.
class TRecorder : public TDlg {
public:
    explicit TRecorder(int id = kTestDialog) : TDlg(id) {}
    // The handler keeps a pointer to this recorder and must not run after it is gone. It logs the
    // id it was made with, not the control that fired, which is how the radio test sees a click on
    // 3701 arrive as 3700.
    TTView::THandler Record(int id)
    {
        return [this, id] { commands.push_back(id); };
    }
    // Usable only while the window exists, because the result of DialogWindow() is dereferenced. A
    // control of another widget type gives null.
    template <typename W> W* Control(int id) const { return dynamic_cast<W*>(FindControl(*DialogWindow(), id)); }
    int OnInitDialog() override
    {
        ++inits;
        return 1;
    }
    std::vector<int> commands;
    int inits = 0;
};

} // namespace

// Two counters on one dialog: 3620 is limited to 1 .. 1000000000, while 3645 has no limit on
// either side and must pass negative numbers and the largest int unchanged.
TEST(Counter, ReadsLeadingDigitsAndClampsToItsLimits)
{
    TRecorder dlg;
    ICtrlerCnt* voices = QueryICtrlerCnt(NewCtrlerCnt(dlg, 3620, 8, MakeStr("Voices"), 1, 1000000000));
    ICtrlerCnt* free = QueryICtrlerCnt(NewCtrlerCnt(dlg, 3645, 0, MakeStr("Free"), kNoLimit, kNoLimit));
    ASSERT_EQ(dlg.Create(-1), 0);
    auto* text = dlg.Control<QLineEdit>(3620);
    EXPECT_EQ(text->text(), QStringLiteral("8")) << "filled from its value once attached";
    struct TCase {
        const char* typed;
        int value;
        const char* shown;
    };
    // Leading blanks are skipped, reading stops at the first character that is no digit, and a
    // clamped value replaces the typed text too. "0" lies below the minimum and becomes 1;
    // 2000000000 still fits an int, so it is the limit and not an overflow that turns it into
    // 1000000000.
    for (const TCase c : {TCase{"0", 1, "1"}, TCase{"12abc", 12, "12"}, TCase{"  7", 7, "7"},
                          TCase{"2000000000", 1000000000, "1000000000"}}) {
        text->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(voices->GetValue(), c.value) << c.typed;
        EXPECT_EQ(text->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
    dlg.Control<QLineEdit>(3645)->setText(QStringLiteral("-5"));
    EXPECT_EQ(free->GetValue(), -5);
    // The largest 32-bit int: one more would overflow, so this is the edge of what the counter can
    // hold.
    dlg.Control<QLineEdit>(3645)->setText(QStringLiteral("2147483647"));
    EXPECT_EQ(free->GetValue(), 2147483647);

    TMessage range(TStr{});
    voices->GetRangeMessage(range);
    EXPECT_EQ(range.Text().Std(), "The value of 'Voices' must be between 1 and 1E+09.");
    // The widget goes with the window, so the value read next must come from the controller
    // itself. It is what the last case of the loop left behind.
    dlg.EndDialog(kDialogOk);
    EXPECT_EQ(voices->GetValue(), 1000000000) << "kept after the dialog closed";
}

TEST(RadioGroup, SelectionIsClampedToTheLastButton)
{
    TRecorder dlg;
    ICtrlerSwitch* group = QueryICtrlerSwitch(NewCtrlerSwitch(dlg, 3700, 3, dlg.Record(3700)));
    dlg.Create(-1);
    EXPECT_EQ(group->GetSelection(), 0u) << "the lowest id is checked when attached";
    // Index 7 is past the three buttons, so it lands on the last one, index 2, which is id 3700 +
    // 2 = 3702.
    group->SetSelection(7);
    EXPECT_TRUE(dlg.Control<QRadioButton>(3702)->isChecked());
    EXPECT_FALSE(dlg.Control<QRadioButton>(3700)->isChecked());
    EXPECT_EQ(group->GetSelection(), 2u);
    dlg.Control<QRadioButton>(3701)->click();
    EXPECT_EQ(group->GetSelection(), 1u);
    // One entry for two changes: SetSelection by the program stays silent, and only the click is
    // reported, under the first id of the group.
    EXPECT_EQ(dlg.commands, std::vector<int>{3700}) << "every button of the group reaches the one handler";
}

TEST(Slider, PositionsCountStepsFromTheMinimum)
{
    TRecorder dlg;
    ICtrlerSlider* slider = QueryICtrlerSlider(NewCtrlerSlider(dlg, 3825));
    // Range and value are given before there is a window, so the controller has to hold them until
    // it is attached.
    slider->SetRange(10, 110, 5, 1);
    slider->SetValue(60);
    dlg.Create(-1);
    auto* bar = dlg.Control<QSlider>(3825);
    // The bar counts steps, not values: (110 - 10) / 5 = 20 is its last position and 60 sits at
    // (60 - 10) / 5 = 10. Reading goes the other way, so position 3 gives 10 + 3 x 5 = 25.
    EXPECT_EQ(bar->maximum(), 20);
    EXPECT_EQ(bar->value(), 10);
    bar->setValue(3);
    EXPECT_EQ(slider->GetValue(), 25);
    dlg.EndDialog(kDialogOk);
    EXPECT_EQ(slider->GetValue(), 25) << "the last committed value stays";
}

// All five controls have a handler and all five are used, yet 3645 and 3830 are absent from the
// expected list. Whether a notification becomes a command depends on the control's id, not only on
// a handler being there.
TEST(Notifications, ArriveAsCommandsByTheIdRanges)
{
    TRecorder dlg;
    dlg.AddCommand(3585, dlg.Record(3585));
    dlg.AddCommand(3745, dlg.Record(3745));
    dlg.AddCommand(3645, dlg.Record(3645));
    dlg.AddCommand(3825, dlg.Record(3825));
    dlg.AddCommand(3830, dlg.Record(3830));
    ICtrlerMenu* mode = QueryICtrlerMenu(NewCtrlerMenu(dlg, 3745));
    dlg.Create(-1);
    // Qt moves the keyboard focus only within an active window; without this the focus steps below
    // would check nothing.
    Activate(*dlg.DialogWindow());
    mode->AddString(MakeStr("Mono"));
    mode->AddString(MakeStr("Poly"));
    mode->SetCurSel(1); // the program's own change: no notification
    dlg.Control<QPushButton>(3585)->click();
    dlg.Control<QComboBox>(3745)->setCurrentIndex(0); // as the user would
    dlg.Control<QLineEdit>(3645)->setFocus();
    dlg.Control<QSlider>(3825)->setFocus(); // 3645 loses the focus: nothing
    // triggerAction emits the slider's action signal as a page step by the user would, which a
    // plain setValue does not.
    dlg.Control<QSlider>(3825)->triggerAction(QSlider::SliderPageStepAdd);
    dlg.Control<QSlider>(3830)->setFocus();
    dlg.Control<QSlider>(3830)->triggerAction(QSlider::SliderPageStepAdd);
    EXPECT_EQ(dlg.commands, (std::vector<int>{3585, 3745, 3825}));
    dlg.EndDialog(kDialogOk);
}

// An edit can report twice when it is left, once for the commit and once for losing the focus. A
// doubled id in the lists below stands for both; a single id means that one of the two did not
// happen or was not forwarded.
TEST(NumberEdit, ReturnClampsShowsAndTellsTheDialogExceptFor3621)
{
    TRecorder dlg;
    ICtrlerReal* number = QueryICtrlerReal(NewCtrlerReal(dlg, 3622, dlg.Record(3622)));
    ICtrlerReal* quiet = QueryICtrlerReal(NewCtrlerReal(dlg, 3621, dlg.Record(3621)));
    number->SetMin(0);
    number->SetMax(100);
    dlg.Create(-1);
    Activate(*dlg.DialogWindow());
    auto* edit = dlg.Control<QLineEdit>(3622);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("1xe3"));
    EXPECT_EQ(edit->text(), QStringLiteral("1e3")) << "letters other than e are dropped";
    // 1e3 is 1000 and above the maximum of 100, so Return has to replace the text, mark the edit
    // as out of range and still send one command.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("100"));
    EXPECT_FLOAT_EQ(number->GetValue(), 100);
    EXPECT_TRUE(DRealEdit::Of(*edit)->OutOfRangeShown());
    EXPECT_EQ(dlg.commands, std::vector<int>{3622});

    quiet->SetValue(2.5f);
    EXPECT_EQ(dlg.Control<QLineEdit>(3621)->text(), QStringLiteral("2.5"));
    dlg.commands.clear();
    dlg.Control<QLineEdit>(3621)->setFocus(); // 3622 is left: it commits and says so, then loses the focus
    EXPECT_EQ(dlg.commands, (std::vector<int>{3622, 3622}));
    dlg.commands.clear();
    QTest::keyClick(dlg.Control<QLineEdit>(3621), Qt::Key_Return);
    EXPECT_TRUE(dlg.commands.empty()) << "3621's Return is not forwarded";
    edit->setFocus();
    EXPECT_EQ(dlg.commands, std::vector<int>{3621}) << "only its loss of focus";

    dlg.commands.clear();
    // The minus is an accepted character and stays in the text, giving "100-". The commit reads
    // the leading 100 and stops there, so the value does not change although both commands are
    // sent.
    QTest::keyClicks(edit, QStringLiteral("-"));
    QTest::keyClick(edit, Qt::Key_Tab); // leaving by Tab commits as well
    EXPECT_EQ(dlg.commands, (std::vector<int>{3622, 3622}));
    EXPECT_FLOAT_EQ(number->GetValue(), 100) << "\"100-\" reads as far as it is a number";
    dlg.EndDialog(kDialogOk);
}

// The timeout of 3000 ms runs on a clock that moves 50 ms per tick: 59 ticks make 2950 ms, and the
// 60th reaches 3000 ms. Nothing waits in real time.
TEST(Dialogs, AModelessDialogWithATimeoutClosesItselfWithResultTwo)
{
    class TFakeClock : public IClock {
    public:
        int64_t NowMicroseconds() override { return now; }
        int64_t now = 0;
    };
    class TTicks : public ITickSource {
    public:
        // Claims to have started but delivers no ticks, so the timer advances only through
        // TScheduler::Tick.
        bool Start(int) override { return true; }
        void Stop() override {}
    };
    // The shared timer on a clock the test moves.
    class TScheduler : public IScheduler {
    public:
        void AddTimer(int ms, TScheduledFkt fkt, void* data) override { timer.AddClient(ms, fkt, data); }
        void KillTimer(TScheduledFkt fkt, void* data) override { timer.RemoveClient(fkt, data); }
        void AddIdle(TScheduledFkt, void*) override {}
        void KillIdle(TScheduledFkt, void*) override {}
        void Tick()
        {
            // The clock moves first, so that OnTick already sees the new time; 50'000 microseconds
            // are 50 ms.
            clock.now += 50'000;
            timer.OnTick();
        }
        // The timer is built on the clock and the tick source, so both must be declared before it:
        // members are constructed in this order and destroyed in reverse.
        TFakeClock clock;
        TTicks ticks;
        TSharedTimer timer{ticks, clock};
    } scheduler;
    IScheduler* previous = GetAppScheduler();
    // Installed before Create, so that the dialog's timeout is registered here. The object is
    // local to the test, so the previous scheduler must be put back before it goes out of scope.
    SetAppScheduler(&scheduler);
    TRecorder splash;
    ASSERT_EQ(splash.Create(3000), 0);
    EXPECT_EQ(splash.inits, 1);
    EXPECT_EQ(splash.DialogWindow()->windowTitle(), QStringLiteral("Every Control"));
    for (int i = 0; i < 59; ++i)
        scheduler.Tick();
    EXPECT_NE(splash.DialogWindow(), nullptr) << "still open after 2.95 s";
    scheduler.Tick();
    EXPECT_EQ(splash.DialogWindow(), nullptr);
    EXPECT_EQ(splash.Result(), kDialogCancel);
    TRecorder stays;
    stays.Create(-1);
    // With -1 the dialog asks for no timeout, and the splash dialog's own client has gone with its
    // window, so none is left.
    EXPECT_EQ(scheduler.timer.ClientCount(), 0);
    stays.EndDialog(kDialogOk);
    SetAppScheduler(previous);

    // Without a template for the id both ways of opening fail with -1.
    TDlg missing(4242);
    EXPECT_EQ(missing.Create(-1), -1) << "no such dialog";
    EXPECT_EQ(missing.DoModal(), -1);
}

// Controllers are attached in the order they were made. 3620 and 3825 find their controls; 3599 is
// not in the template and ends the pass, so 3660 stays unattached although its check box exists.
TEST(Dialogs, ConfirmationCommitsEnabledControlsAndAMissingControlEndsTheAttachPass)
{
    TScriptedDialogs dialogs;
    TRecorder dlg;
    ICtrlerCnt* enabled = QueryICtrlerCnt(NewCtrlerCnt(dlg, 3620, 1, MakeStr("A"), kNoLimit, kNoLimit));
    ICtrlerSlider* disabled = QueryICtrlerSlider(NewCtrlerSlider(dlg, 3825));
    disabled->SetRange(0, 10, 1, 1);
    ICtrlerText* missing = QueryICtrlerText(NewCtrlerText(dlg, 3599));
    ICtrlerBoolean* after = QueryICtrlerBoolean(NewCtrlerBoolean(dlg, 3660, 1));
    dialogs.run = [&](QDialog& window) {
        EXPECT_TRUE(enabled->HasWindow());
        EXPECT_FALSE(missing->HasWindow());
        EXPECT_FALSE(after->HasWindow()) << "wrappers after the missing one stay unattached";
        dlg.Control<QLineEdit>(3620)->setText(QStringLiteral("42"));
        // Disabled first and moved to 7 afterwards: the commit on accept skips the control, so
        // GetValue still gives 0 below.
        disabled->Enable(0);
        dlg.Control<QSlider>(3825)->setValue(7);
        window.accept();
    };
    EXPECT_EQ(dlg.DoModal(), kDialogOk);
    EXPECT_EQ(enabled->GetValue(), 42);
    EXPECT_EQ(disabled->GetValue(), 0) << "a disabled control keeps the old value";
    EXPECT_FALSE(enabled->HasWindow()) << "detached when the window went";
}

TEST(ColourButton, TheHandlerRunsWhetherTheChooserWasConfirmedOrNot)
{
    TScriptedDialogs dialogs;
    InitStandardColours();
    TRecorder dlg;
    ICtrlerColor* colour = QueryICtrlerColor(NewCtrlerColor(dlg, 3591, *StdRed, dlg.Record(3591)));
    dlg.Create(-1);
    // No colourAnswer is set yet, so the chooser counts as cancelled. The handler runs all the
    // same, which is why two clicks make two entries although only the second changes the colour.
    dlg.Control<QPushButton>(3591)->click();
    EXPECT_EQ(colour->GetColor().GetRGB(), StdRed->GetRGB()) << "cancelled: colour kept";
    dialogs.colourAnswer = MakeColorRef(1, 2, 3);
    dlg.Control<QPushButton>(3591)->click();
    EXPECT_EQ(colour->GetColor().GetRGB(), MakeColorRef(1, 2, 3));
    EXPECT_EQ(dlg.commands, (std::vector<int>{3591, 3591}));
    EXPECT_EQ(dialogs.colourAsks, 2);
    dlg.EndDialog(kDialogOk);
    DestroyStandardColours();
}

TEST(BitmapButton, ATogglesChecksOnEachClickAndShowsItsDownImageThen)
{
    TRecorder dlg;
    ICtrlerButton* toggle = QueryICtrlerButton(NewCtrlerButton(dlg, 3590, {7601, 7600, 0, 0}, dlg.Record(3590), 1));
    dlg.Create(-1);
    Activate(*dlg.DialogWindow());
    auto* button = dlg.Control<DButton>(3590);
    // Renders the button anew on each call and takes one pixel inside the mark. Comparing its red
    // and green parts tells the two pictures apart without fixing exact colours.
    const auto centre = [&] { return QColor(button->grab().toImage().pixel(4, 1)); };
    EXPECT_GT(centre().green(), centre().red()) << "up: the green mark";
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(toggle->IsChecked(), 1);
    EXPECT_GT(centre().red(), centre().green()) << "checked: the red mark";
    SaveScreenshot(dlg.DialogWindow()->grab().toImage(), "frame-dialog");
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(toggle->IsChecked(), 0);
    EXPECT_EQ(dlg.commands, (std::vector<int>{3590, 3590}));

    // A button made without a controller is no toggle: the click leaves it unchecked.
    DButton plain;
    plain.resize(8, 8);
    plain.show();
    QTest::mouseClick(&plain, Qt::LeftButton);
    EXPECT_EQ(plain.IsChecked(), 0);
    dlg.EndDialog(kDialogOk);
}

namespace {

// A page that counts its hooks and records its commands.
class TTestPage : public TPrpPage {
public:
    // The log is held by reference and shared by the pages of a test, so it shows the order of
    // calls across pages. It must outlive them.
    TTestPage(int id, std::vector<std::string>& log) : TPrpPage(id), mLog(log)
    {
        for (int control : {3621, 3622, 3630}) {
            // The id is captured by value, because the loop variable is gone by the time a handler
            // runs.
            NewCtrlerEdit(*this, control, [this, control] { mLog.push_back(std::to_string(control)); });
        }
    }
    int OnInitDialog() override
    {
        mLog.push_back("init " + std::to_string(DialogId()));
        return 0;
    }
    void OnApply() override { mLog.push_back("apply " + std::to_string(DialogId())); }
    void OnCancel() override { mLog.push_back("cancel " + std::to_string(DialogId())); }

private:
    std::vector<std::string>& mLog;
};

} // namespace

TEST(PropertySheets, ThePreferencesOpenOnTheFirstPageAndApplyEveryPageShown)
{
    TScriptedDialogs dialogs;
    std::vector<std::string> log;
    SetAppPrefPages([&] { return std::vector<IPrpPage*>{new TTestPage(kTestPageA, log), new TTestPage(kTestPageB, log)}; });
    EPtr<IBase> object(NewAppPrpSheet());
    IAppPrpSheet* sheet = QueryIAppPrpSheet(object.Get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Create(nullptr), -1);
    dialogs.run = [&](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Preferences"));
        auto* tabs = window.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), QStringLiteral("Folders"));
        EXPECT_EQ(sheet->GetActivePage(), 0);
        // A page is initialized when its tab is first shown. This switch is what logs "init 7003"
        // and makes the second page take part in Apply.
        tabs->setCurrentIndex(1);
        SaveScreenshot(window.grab().toImage(), "frame-preferences");
        window.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply)->click();
        // Ok applies once more on its own after Apply, hence two rounds of apply entries; neither
        // page is initialized again.
        window.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
    EXPECT_EQ(sheet->DoModal(), kDialogOk);
    EXPECT_EQ(log, (std::vector<std::string>{"init 7002", "init 7003", "apply 7002", "apply 7003", "apply 7002",
                                              "apply 7003"}));
    EXPECT_EQ(sheet->GetPageCount(), 2);
    // The callback captures the local log by reference, so it must be taken out before the test
    // returns.
    SetAppPrefPages(nullptr);
}

TEST(PropertySheets, CancelCancelsTheShownPagesAndRemovingAPageDeletesIt)
{
    TScriptedDialogs dialogs;
    std::vector<std::string> log;
    TPrpSheet sheet;
    auto* first = new TTestPage(kTestPageA, log);
    sheet.AddPage(first);
    sheet.AddPage(new TTestPage(kTestPageB, log));
    // Lives on the stack and was never given to the sheet. RemovePage deletes the pages it
    // removes, so it has to leave one it does not know alone.
    TTestPage stranger(kTestPageA, log);
    sheet.RemovePage(&stranger); // never added: nothing
    EXPECT_EQ(sheet.GetPageCount(), 2);
    EXPECT_EQ(stranger.Create(0), -1);
    dialogs.run = [](QDialog& window) { window.reject(); };
    EXPECT_EQ(sheet.DoModal(), kDialogCancel);
    // The second page was never shown, so it gets neither an init nor a cancel.
    EXPECT_EQ(log, (std::vector<std::string>{"init 7002", "cancel 7002"}));
    // Deletes the page, so first must not be used after this.
    sheet.RemovePage(first);
    EXPECT_EQ(sheet.GetPageCount(), 1);
}

// Leaving an edit on a page reports the loss of focus, and typing beforehand adds the edit's own
// message. 3621 is the exception: even after typing it reports once.
TEST(PropertySheets, OnAPageAnEditLeftAfterTypingForwardsTwice)
{
    std::vector<std::string> log;
    TPrpSheet sheet;
    auto* page = new TTestPage(kTestPageA, log);
    sheet.AddPage(page);
    sheet.Create(nullptr);
    QDialog* window = sheet.SheetWindow();
    Activate(*window);
    log.clear();
    auto control = [&](int id) { return dynamic_cast<QLineEdit*>(FindControl(*window, id)); };

    control(3622)->setFocus();
    // Moving the focus to the starting edit may itself report the one that was left, so the log is
    // emptied after such a preparing step and not before it.
    log.clear();
    control(3630)->setFocus(); // 3622 left untouched
    EXPECT_EQ(log, std::vector<std::string>{"3622"});
    control(3622)->setFocus();
    log.clear();
    QTest::keyClicks(control(3622), QStringLiteral("/tmp"));
    control(3630)->setFocus();
    EXPECT_EQ(log, (std::vector<std::string>{"3622", "3622"})) << "the edit's message, then the focus loss";
    control(3621)->setFocus();
    log.clear();
    QTest::keyClicks(control(3621), QStringLiteral("x"));
    control(3630)->setFocus();
    EXPECT_EQ(log, std::vector<std::string>{"3621"});
    log.clear();
    QTest::keyClicks(control(3630), QStringLiteral("y"));
    EXPECT_TRUE(log.empty()) << "typing alone forwards nothing";
    sheet.EndDialog(kDialogOk);
    // A sheet opened with Create has no pages left once it has ended, whereas the sheets run with
    // DoModal above still count theirs.
    EXPECT_EQ(sheet.GetPageCount(), 0);
}
