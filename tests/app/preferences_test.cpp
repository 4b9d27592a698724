// The preferences sheet: its four pages show the settings as their owners
// hold them, hand back what the user entered (held to the ranges, refused
// entries told), browse folders, rebuild the library menus for a new library
// folder, and set the appearance colours at once, taking them back on Cancel.
#include "app/colours.h"
#include "app/folders.h"
#include "appfixture.h"
#include "base/scripteddialogs.h"
#include "frame/menu.h"
#include "frame/screenshot.h"
#include "frame/scripteddialogs.h"
#include "model/modules/smodul.h"
#include "sound/audiofilebuf.h"
#include "structure/structwnd.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

#include <fstream>
#include <functional>
#include <string>

namespace qv::test {
namespace {

// Each test drives the sheet through Open, which stores a callback in the scripted dialogs and
// then runs the menu command, so the callback works the controls while the sheet is up. When Open
// returns the sheet is closed, and the test compares settings, folders or colours with what was
// entered. Callbacks reach controls by number within one page and end the sheet through its button
// box. Colours and the editor path outlive a single test, so they are put back.
constexpr int kCmdPreferences = 1206;
// The values double as tab indices and as indices into the caption and screenshot arrays, so their
// order must stay that of the tabs.
enum TPage { kEnsembles, kUsage, kAppearance, kDirectories };

struct Preferences : TAppTest {
    // Colours are reset here as well as in the destructor, since they are shared by the whole
    // process and an earlier test may have changed them. The folders are touched only after Start,
    // and the messages are cleared last, so that a test counts only those its own actions cause.
    Preferences()
    {
        ResetAppearanceColours();
        app->Start(TStr());
        // A library folder that can be written, so that rebuilding the
        // library menus has nothing to complain about.
        app->Folders().Get(TFolder::MacroLibrary).SetFolder(MakeStr(Folder("macros").c_str()));
        messages.shown.clear();
    }
    ~Preferences() override { ResetAppearanceColours(); }

    // Runs the Preferences command; act sees the sheet.
    void Open(const std::function<void(QDialog&)>& act)
    {
        // Every call replaces the previous callback, so a test can open the sheet several times
        // with different actions. The callback has to close the sheet itself; all of them do so
        // with Press.
        script.run = act;
        app->Frame().OnCommand(kCmdPreferences);
    }
    // Shows the page and answers it.
    static QWidget& Page(QDialog& sheet, TPage page)
    {
        // Control numbers repeat between pages: 3620 is a field on the ensembles, usage and
        // directories pages. Lookups therefore go through the page answered here and not through
        // the whole sheet.
        auto* tabs = sheet.findChild<QTabWidget*>();
        tabs->setCurrentIndex(page);
        return *tabs->widget(page);
    }
    static void Press(QDialog& sheet, QDialogButtonBox::StandardButton which)
    {
        sheet.findChild<QDialogButtonBox*>()->button(which)->click();
    }
    std::string Folder(const char* name)
    {
        // Asking twice for the same name is fine: create_directories accepts a folder that exists,
        // and the same path comes back. The entry table relies on this for "temporary".
        const std::filesystem::path path = folder / name;
        std::filesystem::create_directories(path);
        return path.string();
    }
    // Reads the limit from the running audio driver, so a test sees that the entry reached its
    // owner and not just the page. A current audio device must exist.
    static int Driver() { return GetCurrentAudioInOut()->Runner().GetMaxCpuUsage(); }
    // The fallback "unset" makes a setting that was never written differ from any folder or path
    // expected here.
    static std::string Setting(const char* name) { return RegistryReadStr(MakeStr(name), MakeStr("unset")).Std(); }

    TScriptedDialogs script;
};

TEST_F(Preferences, TheSheetOpensOnTheEnsemblesPageWithItsFourPagesInOrder)
{
    int result = 0;
    ASSERT_TRUE(app->AppView()->IsCommandEnabled(kCmdPreferences, result));
    EXPECT_EQ(result, 1);
    // The checks live in a callback, so a sheet that never opened would skip them all without a
    // failure; this flag catches that.
    bool ran = false;
    Open([&](QDialog& sheet) {
        ran = true;
        auto* tabs = sheet.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 4);
        EXPECT_EQ(tabs->currentIndex(), 0);
        const char* captions[] = {"Ensembles", "Processor Usage", "Appearance", "Directories"};
        const char* shots[] = {"app-prefs-ensembles", "app-prefs-usage", "app-prefs-appearance",
                               "app-prefs-directories"};
        for (int page = kEnsembles; page <= kDirectories; ++page) {
            EXPECT_EQ(tabs->tabText(page).toStdString(), captions[page]);
            QWidget& shown = Page(sheet, TPage(page));
            Pump(); // a page's controls show once the events ran
            EXPECT_TRUE(SaveScreenshot(sheet.grab().toImage(), shots[page]));
            if (page == kUsage) {
                auto* info = ControlOf<QListWidget>(shown, 3790);
                ASSERT_EQ(info->count(), 4);
                // The list only informs, so it is disabled. Just the beginnings of its lines are
                // compared, because the processor values depend on the machine.
                EXPECT_FALSE(info->isEnabled());
                EXPECT_TRUE(info->item(2)->text().startsWith(QStringLiteral("Number of Processors: ")));
                EXPECT_TRUE(info->item(3)->text().startsWith(QStringLiteral("Active Processor: ")));
            }
        }
        Press(sheet, QDialogButtonBox::Cancel);
    });
    EXPECT_TRUE(ran);
}

// One entry on one page, confirmed with OK: what its owner then holds, and
// what the page shows when the sheet opens again.
struct TEntryCase {
    // The number is unique only together with the page.
    TPage page;
    int id;
    std::string entered; // a check box: "1" or "0"
    // A function and not a value, because it must be read after OK and not when the table is
    // built.
    std::function<std::string()> held;
    // Serves twice: as what the owner holds and as what the page shows on reopening. It differs
    // from the entry when that was out of range: 500 undo steps are held as 100.
    std::string expected;
    bool refused; // told with the range message
};

TEST_F(Preferences, EachPageHandsItsEntriesToTheirOwnersAndShowsThemAgain)
{
    // Both start as the opposite of what the table enters, so a page that handed nothing back
    // would fail.
    SetCreateBackups(0);
    SetReloadLastEnsemble(1);
    // Read before the table runs, since the row that types an audio folder expects this old one to
    // remain.
    const std::string audio = app->Folders().Get(TFolder::Audio).GetFolder().Std();
    auto count = [](int n) { return std::to_string(n); };
    const std::string instruments = Folder("instruments");
    // The rows run in order on one application, and their effects add up. The two refused rows are
    // held to the upper limit, 500 to 100 and 1001 to 1000, and each follows a valid entry for the
    // same field, so the limit is not simply the value already there.
    const TEntryCase cases[] = {
        {kEnsembles, 3660, "1", [&] { return count(GetCreateBackups()); }, "1", false},
        {kEnsembles, 3661, "0", [&] { return count(GetReloadLastEnsemble()); }, "0", false},
        {kEnsembles, 3662, "1", [&] { return count(app->Ensemble().IsUndoEnabled()); }, "1", false},
        {kEnsembles, 3620, "42", [&] { return count(app->Ensemble().GetMaxUndo()); }, "42", false},
        {kEnsembles, 3620, "500", [&] { return count(app->Ensemble().GetMaxUndo()); }, "100", true},
        {kUsage, 3620, "300", [&] { return count(Driver()); }, "300", false},
        {kUsage, 3620, "1001", [&] { return count(Driver()); }, "1000", true},
        {kDirectories, 3620, instruments, [&] { return Setting("InstrDir"); }, instruments, false},
        {kDirectories, 3622, Folder("temporary"), [&] { return Setting("TmpDir"); }, Folder("temporary"), false},
        {kDirectories, 3623, "/usr/bin/sample-editor", [&] { return Setting("EditorPath"); },
         "/usr/bin/sample-editor", false},
        // Only browsing changes the audio folder.
        {kDirectories, 3626, Folder("typed"), [&] { return Setting("AudioPath"); }, audio, false},
    };
    for (const TEntryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " control " << c.id << " entry " << c.entered);
        // Cleared for every row, so that the count below belongs to this entry: one message when
        // refused, none otherwise.
        messages.shown.clear();
        Open([&](QDialog& sheet) {
            QWidget& page = Page(sheet, c.page);
            // The lookup yields null when the control is not a check box, which lets one loop
            // serve both kinds of entry.
            if (auto* check = ControlOf<QCheckBox>(page, c.id))
                check->setChecked(c.entered == "1");
            else
                ControlOf<QLineEdit>(page, c.id)->setText(QString::fromStdString(c.entered));
            Press(sheet, QDialogButtonBox::Ok);
        });
        EXPECT_EQ(c.held(), c.expected);
        EXPECT_EQ(messages.shown.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_NE(messages.Texts()[0].find("must be between"), std::string::npos);
        }
        // A second, cancelled sheet shows that the page reads the owner's value: after entering
        // 1001 the field says 1000. The audio field is left out here; for it only the stored
        // setting is checked.
        Open([&](QDialog& sheet) {
            QWidget& page = Page(sheet, c.page);
            if (auto* check = ControlOf<QCheckBox>(page, c.id)) {
                EXPECT_EQ(check->isChecked(), c.expected == "1");
            } else if (c.id != 3626) {
                EXPECT_EQ(ControlOf<QLineEdit>(page, c.id)->text().toStdString(), c.expected);
            }
            Press(sheet, QDialogButtonBox::Cancel);
        });
    }
    // The loop looked at the stored setting; the folder object the application works with must
    // have moved too.
    EXPECT_EQ(app->Folders().Get(TFolder::InstrumentLibrary).GetFolder().Std(), instruments);
}

TEST_F(Preferences, AnEditorLocatedForASoundIsTheOneTheDirectoriesPageShows)
{
    // The editor is held outside the fixture, so its path is saved here and put back at the end
    // for later tests. It is set directly, without the sheet, to show that the page asks the same
    // object.
    const TStr before = EditorApplication()->GetPath();
    EditorApplication()->SetPath(MakeStr("/usr/bin/located-editor"));
    Open([&](QDialog& sheet) {
        EXPECT_EQ(ControlOf<QLineEdit>(Page(sheet, kDirectories), 3623)->text().toStdString(), "/usr/bin/located-editor");
        Press(sheet, QDialogButtonBox::Cancel);
    });
    EditorApplication()->SetPath(before);
}

// The texts of the structure windows' instrument library menu.
std::vector<std::string> InstrumentMenuTexts()
{
    // Without a menu the list stays empty, so a search in it simply finds nothing.
    std::vector<std::string> texts;
    if (IMenu* menu = InstrumentLibraryMenu())
        for (int i = 0; i < menu->GetItemCount(); ++i)
            texts.push_back(menu->GetItemText(i, 0).Std());
    return texts;
}

bool Lists(const std::vector<std::string>& texts, const std::string& entry)
{
    return std::find(texts.begin(), texts.end(), entry) != texts.end();
}

TEST_F(Preferences, BrowsingSetsTheFileFoldersAndANewLibraryFolderRebuildsTheLibraryMenus)
{
    Top().StructureTitle();
    const std::string instruments = Folder("my instruments");
    // An empty file is enough, since only the menu entry is checked: the file name without its
    // extension.
    std::ofstream(std::filesystem::path(instruments) / "Organ.ism") << "";
    const std::string audio = Folder("audio");
    TScriptedFileDialogs files;
    // The answers are used up in the order of the clicks below: audio, tables, instruments. The
    // empty one stands for a cancelled chooser, so adding or moving a click means changing this
    // list too.
    files.answers = {audio, std::nullopt, instruments};
    Open([&](QDialog& sheet) {
        QWidget& page = Page(sheet, kDirectories);
        ControlOf<QPushButton>(page, 3586)->click(); // audio: chosen
        EXPECT_EQ(ControlOf<QLineEdit>(page, 3626)->text().toStdString(), audio);
        ControlOf<QPushButton>(page, 3585)->click(); // tables: cancelled
        ControlOf<QPushButton>(page, 3580)->click(); // instruments: chosen
        EXPECT_EQ(ControlOf<QLineEdit>(page, 3620)->text().toStdString(), instruments);
        EXPECT_FALSE(Lists(InstrumentMenuTexts(), "Organ")) << "the library changes when confirmed";
        Press(sheet, QDialogButtonBox::Ok);
    });
    // The cancelled chooser appears as well, which proves that the tables button did open one.
    EXPECT_EQ(files.folderTitles, (std::vector<std::string>{"Please select your Audio folder...",
                                                            "Please select your ARRAY folder...",
                                                            "Please select your Instrument folder..."}));
    EXPECT_EQ(Setting("AudioPath"), audio);
    // The cancelled browse left the tables folder alone, so the setting still matches the folder
    // in use.
    EXPECT_EQ(Setting("TablePath"), app->Folders().Get(TFolder::Tables).GetFolder().Std());
    EXPECT_EQ(Setting("InstrDir"), instruments);
    EXPECT_TRUE(Lists(InstrumentMenuTexts(), "Organ")) << testing::PrintToString(InstrumentMenuTexts());

    // A new temporary folder alone leaves the library menus as they are.
    IMenu* before = InstrumentLibraryMenu();
    Open([&](QDialog& sheet) {
        ControlOf<QLineEdit>(Page(sheet, kDirectories), 3622)->setText(QString::fromStdString(Folder("tmp2")));
        Press(sheet, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(InstrumentLibraryMenu(), before);
    EXPECT_EQ(Setting("TmpDir"), Folder("tmp2"));
}

TEST_F(Preferences, ColoursChangeAtOnceAndCancelBringsBackTheOnesThePageFound)
{
    // Taken before the sheet opens, as these are the values Cancel has to restore.
    const uint32_t panel = GetAppearanceColour(TAppearance::Panel);
    const uint32_t fill = GetAppearanceColour(TAppearance::GraphFill);
    Open([&](QDialog& sheet) {
        QWidget& page = Page(sheet, kAppearance);
        auto* presets = ControlOf<QComboBox>(page, 3760);
        EXPECT_EQ(presets->count(), 4);
        // -1 means no preset is chosen. The box returns to it when the question is answered with
        // No and when a single colour is picked.
        EXPECT_EQ(presets->currentIndex(), -1);
        // The answer must be in place before the index changes, because the question is asked
        // during that call.
        messages.answers = {TButton::No};
        presets->setCurrentIndex(1);
        EXPECT_EQ(presets->currentIndex(), -1);
        EXPECT_EQ(GetAppearanceColour(TAppearance::Panel), panel);
        messages.answers = {TButton::Yes};
        presets->setCurrentIndex(1);
        // Checked while the sheet is still open: the preset takes effect without OK or Apply.
        EXPECT_EQ(GetAppearanceColour(TAppearance::Panel), 0xAEC2A0u);
        EXPECT_EQ(GetAppearanceColour(TAppearance::Indicator), 0x0AA3FFu);
        EXPECT_EQ(GetAppearanceColour(TAppearance::GraphLine), 0x6EFF14u);
        EXPECT_EQ(GetAppearanceColour(TAppearance::GraphFill), 0x3C8000u);
        // A chosen colour clears the preset; a cancelled chooser changes nothing.
        script.colourAnswer = 0x102030u;
        ControlOf<QPushButton>(page, 3584)->click();
        EXPECT_EQ(GetAppearanceColour(TAppearance::GraphFill), 0x102030u);
        EXPECT_EQ(presets->currentIndex(), -1);
        // An empty answer stands for a cancelled chooser, so the panel button must leave the
        // preset's colour in place.
        script.colourAnswer.reset();
        ControlOf<QPushButton>(page, 3580)->click();
        EXPECT_EQ(GetAppearanceColour(TAppearance::Panel), 0xAEC2A0u);
        Press(sheet, QDialogButtonBox::Cancel);
    });
    // Two questions, one for each preset attempt; picking a single colour asked nothing.
    EXPECT_EQ(messages.Texts(), std::vector<std::string>(2, "Do you really want to reset the current color settings?"));
    // Cancel goes back past the chosen colour and the preset to what was there on opening. For the
    // graph fill that means from 0x102030 over 0x3C8000 to the saved value.
    EXPECT_EQ(GetAppearanceColour(TAppearance::Panel), panel);
    EXPECT_EQ(GetAppearanceColour(TAppearance::GraphFill), fill);

    // Applied colours stay, whatever ends the sheet afterwards.
    script.colourAnswer = 0x405060u;
    Open([&](QDialog& sheet) {
        ControlOf<QPushButton>(Page(sheet, kAppearance), 3581)->click();
        // Apply leaves the sheet open, so Cancel can still be pressed, and from then on Cancel no
        // longer takes the applied colour back.
        Press(sheet, QDialogButtonBox::Apply);
        Press(sheet, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(GetAppearanceColour(TAppearance::Indicator), 0x405060u);
}

} // namespace
} // namespace qv::test
