/*
 * Runs a modal import window in which the user walks from drive to partition, volume, program and
 * sample, then converts a whole CD, a volume or a program. A template builds the Qt widgets with
 * numeric ids, and the dialog class binds controllers and commands to those ids. The import object
 * holds the current selection and does the reading and converting, while the dialog mirrors that
 * selection in the lists. Choosing an entry updates the import object first and then refills the
 * lists that depend on it, left to right.
 */
#include "app/akaiimportdlg.h"

#include "base/filename.h"
#include "frame/ctrler.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/smodul.h"
#include "sound/akaiimport.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

namespace qv {

namespace {

// These ids are the sole link between the widgets made in BuildTemplate and the controllers and
// commands set up in the constructor, so both sides must use the same constant.
enum : int {
    kClose = 1,
    kReloadCd = 3580,
    kCdToMap = 3581,
    kProgramToMap = 3583,
    kLoadProgram = 3584,
    kVolumeToMap = 3587,
    kCdName = 3625,
    kMuteCheck = 3679,
    kPartitionList = 3780,
    kVolumeList = 3781,
    kProgramList = 3782,
    kSampleList = 3783,
    kDriveList = 3784,
    kOpenImage = 3585,
};

// Written into the name field at every dialog start, so a name typed earlier is not carried over.
// Whatever the field holds at the click goes to ConvertWholeCd.
const char* const kDefaultCdName = "AkaiCD";

// Hands the control back by reference with its own type, so it can be created, tagged and placed
// in one expression. Ownership stays with the Qt parent given at construction.
template <typename W> W& WithId(W* control, int id)
{
    SetControlId(*control, id);
    return *control;
}

QListWidget& List(QWidget& window, int id, int width)
{
    auto& list = WithId(new QListWidget(&window), id);
    list.setMinimumWidth(width);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return list;
}

QPushButton& Button(QWidget& window, int id, const char* text)
{
    return WithId(new QPushButton(QString::fromUtf8(text), &window), id);
}

// Grid row 0 holds the headings and row 1 the five lists, with the drive column stacking its
// buttons and name field below its list. Rows 2 and 3 put the conversion buttons under the column
// they act on.
void BuildTemplate(QWidget& window)
{
    auto* grid = new QGridLayout(&window);
    const char* const labels[] = {"Drive", "Partition", "Volume", "Program", "Sample"};
    for (int column = 0; column < 5; ++column)
        grid->addWidget(new QLabel(QString::fromUtf8(labels[column]), &window), 0, column);

    // Created without a parent; the grid takes ownership when addLayout is called below.
    auto* left = new QVBoxLayout;
    left->addWidget(&List(window, kDriveList, 120));
    left->addWidget(&Button(window, kReloadCd, "Reload CD"));
    left->addWidget(&Button(window, kOpenImage, "Open Image..."));
    auto* nameGroup = new QGroupBox(QStringLiteral("CD Name"), &window);
    auto* nameLayout = new QVBoxLayout(nameGroup);
    nameLayout->addWidget(&WithId(new QLineEdit(nameGroup), kCdName));
    left->addWidget(nameGroup);
    left->addWidget(&Button(window, kCdToMap, "CD to Map"));
    grid->addLayout(left, 1, 0);
    grid->addWidget(&List(window, kPartitionList, 60), 1, 1);
    grid->addWidget(&List(window, kVolumeList, 120), 1, 2);
    grid->addWidget(&List(window, kProgramList, 120), 1, 3);
    grid->addWidget(&List(window, kSampleList, 120), 1, 4);

    grid->addWidget(&Button(window, kVolumeToMap, "Volume to Map"), 2, 2);
    grid->addWidget(&Button(window, kProgramToMap, "Save Program to Map"), 2, 3);
    // Spans one row and columns 0 to 2, which leaves column 3 of the same row free for the load
    // button.
    grid->addWidget(&WithId(new QCheckBox(QStringLiteral("Mute Audioengine during conversion (faster import)"), &window),
                            kMuteCheck),
                    3, 0, 1, 3);
    grid->addWidget(&Button(window, kLoadProgram, "Load Program as Map"), 3, 3);
    auto& close = Button(window, kClose, "Close");
    // Enter presses Close unless another push button has the focus, so finishing the name field
    // with Enter starts no conversion.
    close.setDefault(true);
    grid->addWidget(&close, 3, 4);
    // The builder receives a plain QWidget, and reject exists only on QDialog, so the click is
    // connected only if the cast succeeds.
    if (auto* dialog = qobject_cast<QDialog*>(&window))
        QObject::connect(&close, &QPushButton::clicked, dialog, &QDialog::reject);
}

// The initializer runs for its side effect: it registers the template during static
// initialization, before a dialog with this id is constructed at run time. The stored value itself
// carries no information.
const bool kTemplate = [] {
    RegisterDialogTemplate(kAkaiImportDialog, MakeStr("AKAI Import"), BuildTemplate);
    return true;
}();

} // namespace

// The list callbacks and commands capture this and read the controls when they fire, so name, mute
// state and selection are those at the moment of the click. Programs and samples have no dependent
// lists, hence their callbacks just pass the choice on.
TAkaiImportDlg::TAkaiImportDlg(TSModul& module, TEnsemble& ensemble)
    : TDlg(kAkaiImportDialog), mModule(module), mImport(std::make_unique<TAkaiImport>(ensemble)),
      mDrives(QueryICtrlerList(NewCtrlerList(*this, kDriveList, [this] { OnDriveSelected(); }))),
      mPartitions(QueryICtrlerList(NewCtrlerList(*this, kPartitionList, [this] { OnPartitionSelected(); }))),
      mVolumes(QueryICtrlerList(NewCtrlerList(*this, kVolumeList, [this] { OnVolumeSelected(); }))),
      mPrograms(QueryICtrlerList(NewCtrlerList(*this, kProgramList, [this] {
          if (const int index = Chosen(*mPrograms); index >= 0)
              mImport->SelectProgram(index);
      }))),
      mSamples(QueryICtrlerList(NewCtrlerList(*this, kSampleList, [this] {
          if (const int index = Chosen(*mSamples); index >= 0)
              mImport->SelectSample(index);
      }))),
      mCdName(QueryICtrlerEdit(NewCtrlerEdit(*this, kCdName))),
      mMute(QueryICtrlerBoolean(NewCtrlerBoolean(*this, kMuteCheck, 1)))
{
    RegisterCommand(kReloadCd, *this, [this] { OnReloadCd(); });
    RegisterCommand(kOpenImage, *this, [this] { OnOpenImage(); });
    RegisterCommand(kCdToMap, *this, [this] { mImport->ConvertWholeCd(mCdName->GetText(), Mute()); });
    RegisterCommand(kVolumeToMap, *this, [this] { mImport->ConvertVolume(Mute()); });
    RegisterCommand(kProgramToMap, *this, [this] { mImport->ConvertProgram(Mute()); });
    RegisterCommand(kLoadProgram, *this, [this] { mImport->LoadProgramAsMap(mModule, Mute()); });
}

TAkaiImportDlg::~TAkaiImportDlg()
{
    // Has to happen in the destructor body, while mImport still exists; members are destroyed
    // after it.
    mImport->StoreSelection();
    mModule.RefreshPropertiesWindow();
}

// The folder check and the opening of its images come before the lists are filled, so that the
// drive list can include those images.
int TAkaiImportDlg::OnInitDialog()
{
    CheckAkaiFolder();
    mImport->OpenFolderImages();
    FillDriveList();
    FillPartitionList();
    mCdName->SetText(MakeStr(kDefaultCdName));
    return 1;
}

bool TAkaiImportDlg::Mute() { return mMute->GetCheck() != 0; }

// Shows the rows and records the import object's position for each, since row numbers and
// positions can differ. With positions 0, 2, 3 and selected 2, the search stops at index 1 and row
// 1 is highlighted. If selected is not among the positions, no row is set here.
void TAkaiImportDlg::Fill(ICtrlerList& list, const TAkaiList& rows, int selected)
{
    // A list may announce its first item as a choice: that is no user's.
    const bool filling = std::exchange(mFilling, true);
    std::vector<int>& positions = mPositions[&list];
    positions.clear();
    list.ResetContent();
    for (const TAkaiListed& row : rows) {
        list.AddString(row.name);
        positions.push_back(row.position);
    }
    const auto at = std::find(positions.begin(), positions.end(), selected);
    if (at != positions.end())
        list.SetCurSel(int(at - positions.begin()));
    // Puts back the earlier value instead of false, so a nested call would not lift the guard of
    // the outer one.
    mFilling = filling;
}

// Turns the highlighted row back into the import object's position: with positions 0, 2, 3, row 1
// gives 2. The result is -1 during a fill, with no row chosen, for a list never filled, or for a
// row past the recorded positions; callers must test for it before selecting.
int TAkaiImportDlg::Chosen(ICtrlerList& list) const
{
    const int row = mFilling ? -1 : list.GetCurSel();
    const auto positions = mPositions.find(&list);
    if (row < 0 || positions == mPositions.end() || size_t(row) >= positions->second.size())
        return -1;
    return positions->second[size_t(row)];
}

void TAkaiImportDlg::FillDriveList()
{
    Fill(*mDrives, mImport->DriveLabels(), mImport->SelectedDrive());
}

// Starts the cascade: partitions, then volumes, then programs and samples. Call it after anything
// that changes the drive, as the lists further right would otherwise show the old drive's content.
void TAkaiImportDlg::FillPartitionList()
{
    Fill(*mPartitions, mImport->PartitionLabels(), mImport->Selection().partition);
    FillVolumeList();
}

void TAkaiImportDlg::FillVolumeList()
{
    // Listing may move the selection off an entry that cannot be read.
    const TAkaiList volumes = mImport->VolumeNames();
    // The names are fetched into a local first because C++ leaves the evaluation order of
    // arguments open; inlined, Selection() could be read before the listing has moved it.
    Fill(*mVolumes, volumes, mImport->Selection().volume);
    FillProgramAndSampleLists();
}

// Both lists follow the same fetch-then-read order as the volumes, each reading the selection
// after its own listing.
void TAkaiImportDlg::FillProgramAndSampleLists()
{
    const TAkaiList programs = mImport->ProgramNames();
    Fill(*mPrograms, programs, mImport->Selection().program);
    const TAkaiList samples = mImport->SampleNames();
    Fill(*mSamples, samples, mImport->Selection().sample);
}

void TAkaiImportDlg::OnReloadCd()
{
    mImport->ReloadCd();
    FillDriveList();
    FillPartitionList();
}

void TAkaiImportDlg::OnOpenImage()
{
    // The dialog starts in the import folder and leaves it as it is: the
    // image's own folder is no place to convert into.
    EPtr<IFileName> image(NewFileName());
    if (!image)
        return;
    // Sets just this file chooser's starting folder; the shared import folder object is read, not
    // changed.
    image->SetFolder(AkaiFolder()->GetFolder());
    // A false result leaves the current drive and lists untouched.
    if (!image->AskOpen(MakeStr("Open Disc Image"), nullptr, kFilterDiscImages))
        return;
    mImport->OpenImage(image->GetPath());
    FillDriveList();
    FillPartitionList();
}

// Refills unconditionally after a valid choice, whereas the partition and volume handlers refill
// only if their select call returns true, and otherwise leave the dependent lists as they are.
void TAkaiImportDlg::OnDriveSelected()
{
    if (const int index = Chosen(*mDrives); index >= 0) {
        mImport->SelectDrive(index);
        FillPartitionList();
    }
}

void TAkaiImportDlg::OnPartitionSelected()
{
    if (const int index = Chosen(*mPartitions); index >= 0 && mImport->SelectPartition(index))
        FillVolumeList();
}

void TAkaiImportDlg::OnVolumeSelected()
{
    if (const int index = Chosen(*mVolumes); index >= 0 && mImport->SelectVolume(index))
        FillProgramAndSampleLists();
}

// Does nothing if the module has no ensemble, since the import object needs one. The dialog keeps
// a reference to the module and uses it again in its destructor, so the module must outlive the
// modal run and the dialog's release at the end of this function.
void RunAkaiImportDialog(TSModul& module)
{
    auto* ensemble = EnsembleOf(&module);
    if (!ensemble)
        return;
    EPtr<IDlg> dialog(NewObject<TAkaiImportDlg>(module, *ensemble));
    if (dialog)
        dialog->DoModal();
}

} // namespace qv
