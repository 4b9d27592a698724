#include "app/startup.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/settings.h"

#include "app/akaiimportdlg.h"
#include "app/colours.h"
#include "app/recorderbox.h"
#include "app/toolbox.h"
#include "app/viewfactory.h"
#include "frame/mainframe.h"

#include "devices/drivers.h"
#include "devices/ensembleport.h"
#include "devices/kernellibrary.h"
#include "devices/mfplayer.h"
#include "devices/midiinout.h"
#include "engine/sources.h"
#include "kestrix/exports.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/mfplayer.h"
#include "model/ensemble/midiinout.h"
#include "model/modules/smodul.h"
#include "model/modules/soundlayer.h"
#include "model/modules/table.h"
#include "pages/pages.h"
#include "pages/recordersettings.h"
#include "pages/tabledialogs.h"
#include "panel/ctrlview.h"
#include "panel/panelwnd.h"
#include "panel/processedbmp.h"
#include "sampling/selection.h"
#include "frame/view.h"
#include "sound/hdstreaming.h"
#include "sound/modulesounds.h"
#include "structure/insertmenu.h"
#include "structure/structwnd.h"

#include <filesystem>

namespace qv {

namespace {

TEditorViewFactory sEditorViews;

// The panels' questions to the program: their tool-box commands go to the
// tool box, the ensemble panel shows the fixed appearance colour, and the
// table dialogs are the property pages' own.
class TProgramPanelHost : public IPanelHost {
public:
    void ToolBoxCommand(int id) override { qv::ToolBoxCommand(id); }
    TColorRef FixedColour() override { return GetAppearanceColour(TAppearance::Fixed); }
    bool EditCells(int dialogId, TRealArray& cells) override
    {
        const TCellSelection all{0, cells.GetWidth(), 0, cells.GetHeight()};
        switch (dialogId) {
        case kArrayOffsetDialog: return Confirmed(TArrayOffsetPrp(cells, all));
        case kArrayScaleDialog: return Confirmed(TArrayScalePrp(cells, all));
        case kArrayShiftDialog: return Confirmed(TArrayShiftPrp(cells, all));
        default: return false;
        }
    }
    bool EditDrawValue(float& value) override { return Confirmed(TArrayDrawValuePrp(value)); }

private:
    static bool Confirmed(TDlg&& dialog) { return dialog.DoModal() == kDialogOk; }
};
TProgramPanelHost sPanelHost;

void RunRecorderSettings(IAudioInOut& driver)
{
    if (EPtr<IDlg> dialog{NewGlobalTapePrp(driver)})
        dialog->DoModal();
}

constexpr int kLocateKernelsQuestion = 20179;
constexpr int kLocateKernelsTitle = 20180;
constexpr int kWithoutKernelsNote = 20182;

TMessage NamingKernelLibrary(int textId)
{
    TMessage message{TStr(textId)};
    message.SetArg(1, MakeStr(kestrix::kLibraryFile));
    return message;
}

// The kernel library's path: in the folder the setting "DllDir" names, else
// beside the program. When the file is not there the user may locate it
// (locatedFolder: the folder chosen); one who declines or cancels is told
// that the program goes on without it (empty path).
TStr LocateKernelLibrary(TStr& locatedFolder)
{
    EPtr<IFileName> file(NewFileName());
    if (!file)
        return TStr();
    const TStr chosen = RegistryReadStrId(kSettingDllDir, TStr());
    IFileName* program = ProgramFolder();
    file->SetFolder(!chosen.IsEmpty() || !program ? chosen : program->GetFolder());
    file->SetName(MakeStr(kestrix::kLibraryFile));
    file->SetType(kFileNone);
    while (!file->Exists()) {
        if (ShowMessage(NamingKernelLibrary(kLocateKernelsQuestion), kBoxYesNo) != kAnswerYes
            || !file->AskOpen(NamingKernelLibrary(kLocateKernelsTitle).Text(), nullptr, kFilterAllFiles)) {
            ShowMessage(TMessage(TStr(kWithoutKernelsNote)), kBoxOk);
            return TStr();
        }
        // A name of no known type is kept whole as the folder: the folder is cut from the path.
        locatedFolder = MakeStr(std::filesystem::path(file->GetPath().Std()).parent_path().c_str());
    }
    return file->GetPath();
}

// A library the user located is looked for there from the next start on,
// once it loaded.
std::unique_ptr<TKernelLibraryFile> StartKernels()
{
    TStr locatedFolder;
    std::unique_ptr<TKernelLibraryFile> library =
        StartLocatedKernelLibrary([&] { return LocateKernelLibrary(locatedFolder); });
    if (library && !locatedFolder.IsEmpty())
        RegistryWriteStrId(kSettingDllDir, locatedFolder);
    return library;
}

} // namespace

TWindowSide::TWindowSide()
{
    SetViewFactory(&sEditorViews);
    SetPanelHost(&sPanelHost);
    SetInsertMenuFiller([](IMenu& popup) { FillInsertMenu(popup, true); });
    InstallPropertyPages();
    SetRecorderSettingsDialog(RunRecorderSettings);
}

TWindowSide::~TWindowSide()
{
    SetRecorderSettingsDialog(nullptr);
    SetModPrpFactory(nullptr);
    SetInsertMenuFiller(nullptr);
    SetViewFactory(nullptr);
    ReleaseStructWndShared();
    SetPanelHost(nullptr);
    TCtrlView::FreeResources();
    TPanelWnd::FreeResources();
    TProcessedBmp::DestroyAll();
}

TStartup::TStartup() : mpKernels(StartKernels())
{
    InstallSourceRoutines();
    InstallSoundLayer();
    SetAkaiImportDialog(RunAkaiImportDialog);
    InstallHDStreaming(GetAppScheduler);
    sampling::InstallSampleModules();
    SetAudioPortFactory(NewEnsemblePort);
    SetMidiInOutFactory(CreateSystemMidiInOut);
    SetMFPlayerFactory(NewMFPlayer);
}

TStartup::~TStartup()
{
    // The file preferences are the model's to keep.
    StoreFilePreferences();
    SetMFPlayerFactory(nullptr);
    SetMidiInOutFactory(nullptr);
    SetAudioPortFactory(nullptr);
    SetSoundLayer(nullptr);
    SetAkaiImportDialog(nullptr);
    InstallDiskStreams(nullptr);
}

const char* CurrentDriverName()
{
    IAudioInOut* driver = GetCurrentAudioInOut();
    const TAudioDriverRow* row = FindAudioDriver(driver ? driver->GetKind() : kAudioNone);
    return row ? row->shownName : FindAudioDriver(kAudioNone)->shownName;
}

} // namespace qv
