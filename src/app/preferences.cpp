/*
 * Registers four dialog templates built from Qt widgets and runs the property sheet whose page
 * classes work on them. A Build function creates the bare widgets with numeric ids, and the page
 * class that names the same template attaches controllers to those ids, so the tables and ids must
 * agree on both sides. Settings are read from their owners in the page constructors or
 * OnInitDialog and handed back in OnApply. Colours are set while the sheet is open, with mKept as
 * the way back. A changed library folder also passes through the ensemble's top module, which
 * calls back into the page to rebuild the menus.
 */
#include "app/preferences.h"

#include "app/appcore.h"
#include "app/colours.h"
#include "app/folders.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/sysinfo.h"
#include "devices/audioinout.h"
#include "frame/color.h"
#include "frame/ctrler.h"
#include "frame/prpsheet.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/smodul.h"
#include "sound/audiofilebuf.h"
#include "structure/structwnd.h"

#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <array>

namespace qv {

namespace {

// Each id ties a page class to its template: RegisterPreferenceTemplates registers the builder
// under it, and the page hands the same id to TPrpPage.
constexpr int kEnsemblesDialog = 7460;
constexpr int kUsageDialog = 7470;
constexpr int kAppearanceDialog = 7480;
constexpr int kDirectoriesDialog = 7490;

// ---------------------------------------------------------------- the pages' controls

template <typename W> W* Control(QWidget& window, int id)
{
    // The window is the Qt parent and deletes the control, so the builders keep no pointers. A
    // control laid out in a group box gets that box as its parent later.
    auto* control = new W(&window);
    SetControlId(*control, id);
    return control;
}

template <typename W> W* Control(QWidget& window, int id, const char* text)
{
    W* control = Control<W>(window, id);
    control->setText(QString::fromUtf8(text));
    return control;
}

// Every page asks for room enough for the widest of the small ones, so the
// sheet does not change its size from tab to tab.
void MakeRoom(QWidget& window) { window.setMinimumSize(460, 300); }

QGroupBox* Group(QWidget& window, const char* title, QLayout* content)
{
    auto* group = new QGroupBox(QString::fromUtf8(title), &window);
    // setLayout makes the group the parent of the widgets already in content, which were created
    // as children of the window. The caller still has to put the group into the page's own layout.
    group->setLayout(content);
    return group;
}

struct TCheckItem {
    int id;
    const char* text;
};
// TEnsemblePage picks these rows by position: 0 is the backups, 1 the reload, 2 the undo. A row
// that moves here must move there too, or a check box would switch another setting.
constexpr TCheckItem kEnsembleChecks[] = {
    {3660, "Create backup file before saving"},
    {3661, "Reload last ensemble at startup"},
    {3662, "Undo Enabled"},
};
// The same number as kMaxUsageEdit. The two edits belong to different dialogs, so an id has to be
// unique only within its own page.
constexpr int kUndoStepsEdit = 3620;
constexpr int kMaxUndoSteps = 100;

constexpr int kSystemInfoList = 3790;
constexpr int kMaxUsageEdit = 3620;
// The limits are percentages. The upper one lies well above 100, so an entry of 150 is within the
// range.
constexpr int kMinUsage = 5;
constexpr int kMaxUsage = 1000;

constexpr int kPresetList = 3760;

void BuildEnsemblesPage(QWidget& window)
{
    MakeRoom(window);
    auto* layout = new QVBoxLayout(&window);
    for (const TCheckItem& check : kEnsembleChecks)
        layout->addWidget(Control<QCheckBox>(window, check.id, check.text));
    auto* undos = new QHBoxLayout;
    undos->addWidget(new QLabel(QStringLiteral("Number of Undos"), &window));
    undos->addWidget(Control<QLineEdit>(window, kUndoStepsEdit));
    undos->addStretch();
    layout->addLayout(undos);
    layout->addStretch();
}

void BuildUsagePage(QWidget& window)
{
    MakeRoom(window);
    auto* layout = new QVBoxLayout(&window);
    auto* warning = new QLabel(
        QStringLiteral("Quorvel will automatically reduce the instruments' number of voices until the processor "
                       "usage is below the maximum set here.\nOnly instruments for which automatic voice reduction "
                       "is enabled are affected."),
        &window);
    // Without wrapping, the label would ask for the width of its longest sentence and widen the
    // whole sheet.
    warning->setWordWrap(true);
    auto* warningBox = new QVBoxLayout;
    warningBox->addWidget(warning);
    layout->addWidget(Group(window, "Warning", warningBox));
    auto* infoBox = new QVBoxLayout;
    infoBox->addWidget(Control<QListWidget>(window, kSystemInfoList));
    layout->addWidget(Group(window, "System Info", infoBox));
    auto* usageBox = new QHBoxLayout;
    usageBox->addWidget(Control<QLineEdit>(window, kMaxUsageEdit));
    usageBox->addWidget(new QLabel(QStringLiteral("%"), &window));
    usageBox->addStretch();
    layout->addWidget(Group(window, "Maximum Processor Usage", usageBox));
}

// ---------------------------------------------------------------- appearance

struct TColourButton {
    int id;
    TAppearance which;
    const char* text;
};
// The position in this table is the index used for TColours, mButtons and kPresetOrder. A fifth
// button needs a fifth value in each preset, which would otherwise be 0 (black), and its index in
// kPresetOrder, or no preset would set it.
constexpr std::array<TColourButton, 4> kColourButtons = {{
    {3580, TAppearance::Panel, "Panel Color"},
    {3581, TAppearance::Indicator, "Indicator Color"},
    {3583, TAppearance::GraphLine, "Graph Line Color"},
    {3584, TAppearance::GraphFill, "Graph Fill Color"},
}};
using TColours = std::array<uint32_t, kColourButtons.size()>;

// The colours of a preset, in the order of the buttons; 0x00BBGGRR like
// every appearance colour.
struct TPreset {
    const char* name;
    TColours colours;
};
constexpr TPreset kPresets[] = {
    {"Preset A", {0x87C8E1, 0xEB7800, 0xFDCA84, 0x8C3C19}},
    {"Preset B", {0xAEC2A0, 0x0AA3FF, 0x6EFF14, 0x3C8000}},
    {"Preset C", {0xCDC9C0, 0xDCCE20, 0xFEF4D6, 0x8A7C39}},
    {"Preset D", {0x80B8EA, 0x2048DF, 0x52D1FC, 0x356E73}},
};
// A preset sets the indicator first, then the panel and the graph colours.
constexpr size_t kPresetOrder[] = {1, 0, 2, 3};

void BuildAppearancePage(QWidget& window)
{
    MakeRoom(window);
    auto* layout = new QVBoxLayout(&window);
    auto* buttons = new QVBoxLayout;
    for (const TColourButton& button : kColourButtons)
        buttons->addWidget(Control<QPushButton>(window, button.id, button.text));
    layout->addWidget(Group(window, "Custom Color Settings", buttons));
    auto* presets = new QVBoxLayout;
    presets->addWidget(Control<QComboBox>(window, kPresetList));
    layout->addWidget(Group(window, "Preset Color Schemes", presets));
    layout->addStretch();
}

// The button shows its colour beside its text.
void ShowSwatch(TCtrlerColor& button)
{
    // The cast gives null both when the controller has no widget and when the widget is no button;
    // then there is nothing to draw on.
    auto* control = qobject_cast<QAbstractButton*>(button.Control());
    if (!control)
        return;
    const TColorRef rgb = button.GetColor().GetRGB();
    QPixmap swatch(24, 12);
    // Red sits in the lowest byte, so the bytes are taken apart by hand and not passed to QColor
    // as one number. 0x0AA3FF, for example, gives red 255, green 163 and blue 10, an orange.
    swatch.fill(QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)));
    control->setIcon(QIcon(swatch));
}

// ---------------------------------------------------------------- directories

struct TDirEntry {
    TFolder folder;
    int edit;
    int button;
    const char* group;
    const char* browseTitle;
};
// TDirPage keeps the edit of each row at the same position in mEdits. The order is also the order
// of the groups on the page and the one in which StoreFolders writes the settings.
constexpr TDirEntry kDirEntries[] = {
    {TFolder::MacroLibrary, 3621, 3583, "Macros", "Please select your Macro Folder..."},
    {TFolder::InstrumentLibrary, 3620, 3580, "Instruments", "Please select your Instrument folder..."},
    {TFolder::Audio, 3626, 3586, "Audio Files", "Please select your Audio folder..."},
    {TFolder::Akai, 3627, 3587, "Imported Files (AKAI)", "Please select your AKAI folder..."},
    {TFolder::Tables, 3624, 3585, "Table Files", "Please select your ARRAY folder..."},
    {TFolder::Images, 3625, 3584, "Image Files", "Please select your image folder..."},
    {TFolder::Temporary, 3622, 3581, "Temporary Files", "Please select your temporary folder..."},
    {TFolder::SampleEditor, 3623, 3582, "External Sample Editor", "Select Audio Editor Application..."},
};

// These are read back from their edits when the page is confirmed; the
// others change only by browsing, so their edits take no typing.
bool IsTypedIn(TFolder folder)
{
    return folder == TFolder::InstrumentLibrary || folder == TFolder::MacroLibrary || folder == TFolder::Temporary
        || folder == TFolder::SampleEditor;
}

void BuildDirectoriesPage(QWidget& window)
{
    auto* layout = new QGridLayout(&window);
    int cell = 0;
    for (const TDirEntry& entry : kDirEntries) {
        auto* row = new QHBoxLayout;
        auto* edit = Control<QLineEdit>(window, entry.edit);
        edit->setMinimumWidth(220);
        edit->setReadOnly(!IsTypedIn(entry.folder));
        row->addWidget(edit, 1);
        row->addWidget(Control<QPushButton>(window, entry.button, "Browse"));
        // The cells fill two columns row by row: entry 0 goes to row 0, column 0, and entry 5 to
        // row 2, column 1.
        layout->addWidget(Group(window, entry.group, row), cell / 2, cell % 2);
        ++cell;
    }
    // rowCount() is one past the last row in use, 4 for the eight entries. This empty row takes
    // the spare height, which keeps the groups together at the top.
    layout->setRowStretch(layout->rowCount(), 1);
}

void RegisterPreferenceTemplates()
{
    RegisterDialogTemplate(kEnsemblesDialog, MakeStr("Ensembles"), BuildEnsemblesPage);
    RegisterDialogTemplate(kUsageDialog, MakeStr("Processor Usage"), BuildUsagePage);
    RegisterDialogTemplate(kAppearanceDialog, MakeStr("Appearance"), BuildAppearancePage);
    RegisterDialogTemplate(kDirectoriesDialog, MakeStr("Directories"), BuildDirectoriesPage);
}

// The counter's entry, held to its range; an entry outside the range is
// told to the user before the nearest limit is taken.
int CheckedValue(TCtrlerCnt& counter)
{
    // Takes over text that is still being typed, so that the check below judges what the user
    // sees. A counter without a window has nothing to commit and keeps the value it holds.
    if (counter.HasWindow())
        counter.Commit();
    if (!counter.IsValid()) {
        TMessage message{TStr()};
        counter.GetRangeMessage(message);
        ShowMessageOk(message);
    }
    return counter.GetValue();
}

// ---------------------------------------------------------------- the pages

class TEnsemblePage : public TPrpPage {
public:
    // mEnsemble is declared before the controllers and is therefore set first; the two undo
    // controllers read their start values through it.
    explicit TEnsemblePage(TQuorvel& app)
        : TPrpPage(kEnsemblesDialog), mEnsemble(app.Ensemble()),
          mBackups(new TCtrlerBoolean(*this, kEnsembleChecks[0].id, GetCreateBackups(), nullptr)),
          mReload(new TCtrlerBoolean(*this, kEnsembleChecks[1].id, GetReloadLastEnsemble(), nullptr)),
          mUndo(new TCtrlerBoolean(*this, kEnsembleChecks[2].id, mEnsemble.IsUndoEnabled(), nullptr)),
          mUndoSteps(new TCtrlerCnt(*this, kUndoStepsEdit, mEnsemble.GetMaxUndo(), MakeStr("Number of Undos"), 1,
                                    kMaxUndoSteps, nullptr))
    {
    }

    // The number of undos comes last, so a message about its range appears only after the three
    // switches have been stored.
    void OnApply() override
    {
        SetCreateBackups(mBackups->GetCheck());
        SetReloadLastEnsemble(mReload->GetCheck());
        // Either change empties the undo history.
        mEnsemble.SetUndoEnabled(mUndo->GetCheck() != 0);
        mEnsemble.SetMaxUndo(CheckedValue(*mUndoSteps));
    }

private:
    TEnsemble& mEnsemble;
    TCtrlerBoolean* mBackups;
    TCtrlerBoolean* mReload;
    TCtrlerBoolean* mUndo;
    TCtrlerCnt* mUndoSteps;
};

class TUsagePage : public TPrpPage {
public:
    // Driver() may be null when no audio driver is current, so it is tested before the runner is
    // asked for its limit.
    explicit TUsagePage(TQuorvel&)
        : TPrpPage(kUsageDialog), mInfo(new TCtrlerList(*this, kSystemInfoList, nullptr)),
          mMaxUsage(new TCtrlerCnt(*this, kMaxUsageEdit, Driver() ? Driver()->Runner().GetMaxCpuUsage() : 0,
                                   MakeStr("Maximum processor usage"), kMinUsage, kMaxUsage, nullptr))
    {
    }

    int OnInitDialog() override
    {
        TSystemInfo system;
        TProcessorRecord processor;
        system.GetProcessorText(processor);
        // Emptied first, so that initialising the page again does not list the same lines twice.
        mInfo->ResetContent();
        mInfo->AddString(system.GetOSText());
        mInfo->AddString(processor.name + processor.details);
        mInfo->AddString(FormatStr("Number of Processors: %d", processor.numProcessors));
        mInfo->AddString(FormatStr("Active Processor: %d", processor.activeProcessorMask));
        // The list only informs; OnApply reads nothing from it.
        mInfo->Enable(0);
        return 0;
    }

    void OnApply() override
    {
        const int percent = CheckedValue(*mMaxUsage);
        // The driver is fetched anew and not kept from the constructor, so the page never holds a
        // pointer to a driver that has been replaced while the sheet was open.
        if (IAudioInOut* driver = Driver())
            driver->Runner().SetMaxCpuUsage(percent);
    }

private:
    static IAudioInOut* Driver() { return GetCurrentAudioInOut(); }

    TCtrlerList* mInfo;
    TCtrlerCnt* mMaxUsage;
};

// The colours change at once; the page keeps the ones it found (or the ones
// last applied), which Cancel brings back.
class TAppearancePage : public TPrpPage {
public:
    // mKept takes the live colours before the body runs, so the buttons start from them and
    // OnCancel has something to go back to even if the page is never applied.
    explicit TAppearancePage(TQuorvel& app)
        : TPrpPage(kAppearanceDialog), mApp(app), mKept(Current()),
          mPresets(new TCtrlerMenu(*this, kPresetList, [this] { OnPreset(); }))
    {
        // The index is captured by value, so each callback still knows its own button after the
        // loop has ended.
        for (size_t i = 0; i < kColourButtons.size(); ++i)
            mButtons[i] = new TCtrlerColor(*this, kColourButtons[i].id, DColor(mKept[i]), [this, i] {
                OnColourChosen(i);
            });
    }

    int OnInitDialog() override
    {
        mPresets->Enable(1);
        mPresets->ResetContent();
        for (const TPreset& preset : kPresets)
            mPresets->AddString(MakeStr(preset.name));
        // No preset is selected at the start, since the colours in use need not be those of a
        // preset.
        mPresets->SetCurSel(-1);
        for (TCtrlerColor* button : mButtons)
            ShowSwatch(*button);
        return 0;
    }

    void OnApply() override { mKept = Current(); }

    // Goes through SetColour for each button, so the button and its swatch follow, while a colour
    // that was never changed rebuilds nothing.
    void OnCancel() override
    {
        for (size_t i = 0; i < kColourButtons.size(); ++i)
            SetColour(i, mKept[i]);
    }

private:
    static TColours Current()
    {
        TColours colours{};
        for (size_t i = 0; i < kColourButtons.size(); ++i)
            colours[i] = GetAppearanceColour(kColourButtons[i].which);
        return colours;
    }

    // Only a colour that changes rebuilds the panels.
    void SetColour(size_t i, uint32_t colour)
    {
        // Compares with the live colour and not with the button's: after a choice by the user the
        // button already holds the new colour, and the change would go unnoticed.
        if (GetAppearanceColour(kColourButtons[i].which) != colour)
            mApp.SetAppearance(kColourButtons[i].which, colour);
        mButtons[i]->SetColor(DColor(colour));
        ShowSwatch(*mButtons[i]);
    }

    void OnColourChosen(size_t i)
    {
        const uint32_t colour = mButtons[i]->GetColor().GetRGB();
        // Confirming the colour already in use leaves the preset selection alone. A different one
        // clears it, as the four colours then no longer are those of the preset.
        if (colour != GetAppearanceColour(kColourButtons[i].which)) {
            SetColour(i, colour);
            mPresets->SetCurSel(-1);
        }
    }

    void OnPreset()
    {
        // Read before the question is shown, so the answer applies to the entry the user picked.
        const int chosen = mPresets->GetCurSel();
        if (ShowMessage(TMessage(MakeStr("Do you really want to reset the current color settings?")), kBoxYesNo)
            != kAnswerYes) {
            // After any answer but Yes the colours stay as they are, and the list must not name a
            // preset that was not taken.
            mPresets->SetCurSel(-1);
            return;
        }
        // The second entry has index 1 and gives Preset B. Without a selection the index is -1,
        // and Yes brings back the kept colours instead of reading outside the table.
        const TColours& colours = chosen >= 0 && chosen < int(std::size(kPresets)) ? kPresets[chosen].colours : mKept;
        // i is a button index taken from the order table, not a count of passes: the first pass
        // has i = 1 and sets the indicator.
        for (size_t i : kPresetOrder)
            SetColour(i, colours[i]);
    }

    TQuorvel& mApp;
    TColours mKept;
    TCtrlerMenu* mPresets;
    std::array<TCtrlerColor*, kColourButtons.size()> mButtons{};
};

class TDirPage : public TPrpPage {
public:
    explicit TDirPage(TQuorvel& app) : TPrpPage(kDirectoriesDialog), mApp(app), mFolders(app.Folders())
    {
        for (size_t i = 0; i < std::size(kDirEntries); ++i) {
            // The callback stores the whole page and not just this one edit, so StoreFolders has
            // to cope with being run again and again with unchanged texts.
            mEdits[i] = new TCtrlerEdit(*this, kDirEntries[i].edit, [this] { StoreFolders(); });
            RegisterCommand(kDirEntries[i].button, *this, [this, i] { Browse(i); });
        }
    }

    int OnInitDialog() override
    {
        // The user may have located an editor for a sound since the program started.
        if (IFileName* application = EditorApplication())
            mFolders.Get(TFolder::SampleEditor).CopyFrom(*application);
        for (size_t i = 0; i < std::size(kDirEntries); ++i) {
            IFileName& object = mFolders.Get(kDirEntries[i].folder);
            // The sample editor is a program, so its full path is shown; the other rows are
            // folders and show the folder alone.
            mEdits[i]->SetText(kDirEntries[i].folder == TFolder::SampleEditor ? object.GetPath() : object.GetFolder());
            mEdits[i]->Enable(1);
        }
        return 0;
    }

    void OnApply() override { StoreFolders(); }

private:
    // Finds the edit by its folder, so callers do not depend on the order of the rows. A folder
    // without a row gives an empty text.
    TStr EditText(TFolder folder)
    {
        for (size_t i = 0; i < std::size(kDirEntries); ++i)
            if (kDirEntries[i].folder == folder)
                return mEdits[i]->GetText();
        return TStr();
    }

    // A folder that is read back changes when the page is confirmed, so that
    // a changed library folder rebuilds the library menus then.
    void Browse(size_t i)
    {
        const TDirEntry& entry = kDirEntries[i];
        IFileName& object = mFolders.Get(entry.folder);
        EPtr<IFileName> choice(NewFileName());
        if (!choice)
            return;
        // The file dialog works on a copy, so leaving it without a choice does not touch the
        // setting.
        choice->CopyFrom(object);
        const TStr title = MakeStr(entry.browseTitle);
        // Programs here carry no extension of their own: every file is offered.
        const bool chosen = entry.folder == TFolder::SampleEditor ? choice->AskOpen(title, nullptr, kFilterAllFiles)
                                                                   : choice->AskFolder(title, nullptr, 0);
        if (!chosen)
            return;
        // StoreFolders does not read these edits back, so the choice has to go into the settings
        // object here. It is written out with the others in StoreFolders.
        if (!IsTypedIn(entry.folder))
            object.CopyFrom(*choice);
        // For a folder that is typed in, this text is the only record of the choice until
        // StoreFolders reads it.
        mEdits[i]->SetText(choice->GetPath());
    }

    void StoreFolders()
    {
        IFileName& instruments = mFolders.Get(TFolder::InstrumentLibrary);
        IFileName& macros = mFolders.Get(TFolder::MacroLibrary);
        const TStr instrumentText = EditText(TFolder::InstrumentLibrary);
        const TStr macroText = EditText(TFolder::MacroLibrary);
        // One change serves both libraries: if only the macro folder differs, both are still set,
        // but the menus are rebuilt once. With equal texts the structure windows are left alone.
        if (instrumentText.Differs(instruments.GetFolder()) || macroText.Differs(macros.GetFolder())) {
            instruments.SetFolder(instrumentText);
            macros.SetFolder(macroText);
            // The new folders must be in mFolders before this call, because StoreLibraries writes
            // them and builds the menus from them while it runs.
            mApp.Ensemble().GetTopModule()->ApplyFolderChange(&TDirPage::StoreLibraries, this);
        }
        mFolders.SetTemporary(EditText(TFolder::Temporary));
        IFileName& editor = mFolders.Get(TFolder::SampleEditor);
        // Set as a path and not as a folder, since the entry names a program file.
        editor.SetPath(EditText(TFolder::SampleEditor));
        // The sound files' editing starts the editor named here.
        if (IFileName* application = EditorApplication())
            application->CopyFrom(editor);
        // Writes every row, including those changed in Browse. Library folders that StoreLibraries
        // has just written are written again with the same values.
        for (const TDirEntry& entry : kDirEntries)
            mFolders.Write(entry.folder);
    }

    // Between the structure windows letting their library menus go and
    // taking them again: the menus are made from the new folders.
    static void StoreLibraries(void* data)
    {
        // ApplyFolderChange takes a plain function and a data pointer, so the page comes back as
        // void*. It has to be the TDirPage that StoreFolders passed.
        TFolderSettings& folders = static_cast<TDirPage*>(data)->mFolders;
        folders.Write(TFolder::InstrumentLibrary);
        folders.Write(TFolder::MacroLibrary);
        RebuildLibraryMenus(true);
    }

    TQuorvel& mApp;
    TFolderSettings& mFolders;
    std::array<TCtrlerEdit*, std::size(kDirEntries)> mEdits{};
};

} // namespace

int ShowPreferences(TQuorvel& app)
{
    RegisterPreferenceTemplates();
    // The callback makes new pages for the sheet, so they start from the settings of the moment.
    // It must be set before the sheet is created.
    SetAppPrefPages([&app] {
        return std::vector<IPrpPage*>{new TEnsemblePage(app), new TUsagePage(app), new TAppearancePage(app),
                                      new TDirPage(app)};
    });
    EPtr<IBase> object(NewAppPrpSheet());
    IAppPrpSheet* sheet = QueryIAppPrpSheet(object.Get());
    // Blocks until the sheet is closed. If the object offers no sheet interface, nothing is shown
    // and the result is 0.
    const int result = sheet ? sheet->DoModal() : 0;
    // The callback refers to app by reference, so it is dropped as soon as the sheet has ended.
    SetAppPrefPages(nullptr);
    return result;
}

} // namespace qv
