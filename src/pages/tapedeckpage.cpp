/*
 * Builds the property page of a tape deck and turns its controls into calls on the module's record
 * buffer. Refresh copies the tape's state into the controls, while the handlers go the other way
 * and change the tape. Files picked in a dialog and files dropped on the page both end in
 * SelectFile. One state, whether the tape streams from disk or lives in memory, decides which
 * controls are usable, and UpdateEnabling applies it after a handler may have changed it.
 */
#include "pages/tapedeckpage.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/showfailure.h"
#include "frame/ctrler.h"
#include "model/modules/smodul.h"
#include "pages/modprp.h"
#include "sound/recordbuffer.h"

namespace qv {

namespace {

using S = TPageSlot;
using K = TControlKind;

// Each id is used twice, in the form below and in the constructor, and the two must agree for a
// control to be tied to its place on the page.
enum : int {
    kStorageSwitch = 3711,
    kFileNameEdit = 3623,
    kFolderEdit = 3625,
    kSelectButton = 3580,
    kSaveButton = 3581,
    kSaveAsButton = 3582,
    kReloadButton = 3583,
    kNewButton = 3584,
};

const TPageForm kTapedeckForm{
    7331,
    "Function",
    {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MuteCheck, "Mute"), Group("Buffer"),
     Own(K::Radios, kStorageSwitch, "Keep Audio only in memory|Stream Audio from/to Hard Disk"),
     Own(K::Edit, kFileNameEdit, "File"), Own(K::ReadOnlyEdit, kFolderEdit, "Folder"),
     Own(K::Button, kSelectButton, "Select File.."), Own(K::Button, kNewButton, "New File"), Group("Memory"),
     Own(K::Button, kSaveButton, "Save"), Own(K::Button, kSaveAsButton, "Save As..."),
     Own(K::Button, kReloadButton, "Reload"), Slot(S::BufferEdit, "Max. Recording Size (sec)")}};

// Filters dropped files only; the file dialogs narrow the choice with kFilterAudioFiles instead.
bool IsAudioFileType(int type) { return type == kFileWav || type == kFileAiff || type == kFileSd2; }

class TTapedeckPrp : public TModPrp {
public:
    explicit TTapedeckPrp(TSModul* module) : TModPrp(module, kTapedeckForm)
    {
        mpStorageSwitch = NewSwitch(kStorageSwitch, 2, Handler(&TTapedeckPrp::OnStorageModeChanged));
        mpFileNameEdit = NewEdit(kFileNameEdit, Handler(&TTapedeckPrp::OnFileNameEdited));
        // No handler: the folder is shown, never edited, and both ShowFile and UpdateEnabling keep
        // it read-only.
        mpFolderEdit = NewEdit(kFolderEdit, nullptr);
        mpSelectButton = NewButton(kSelectButton, &TTapedeckPrp::OnSelectFile);
        mpNewButton = NewButton(kNewButton, &TTapedeckPrp::OnNewFile);
        mpSaveButton = NewButton(kSaveButton, &TTapedeckPrp::OnSave);
        mpSaveAsButton = NewButton(kSaveAsButton, &TTapedeckPrp::OnSaveAs);
        mpReloadButton = NewButton(kReloadButton, &TTapedeckPrp::OnReload);
    }

    int Refresh() override
    {
        if (IRecordBuffer* tape = Tape()) {
            TFilling filling(*this);
            mpStorageSwitch->SetSelection(tape->IsStreaming() ? 1 : 0);
            ShowFile(*tape);
            UpdateEnabling();
        }
        return TModPrp::Refresh();
    }

    // Takes the first audio file of the drop and ignores the rest: of a text file followed by two
    // WAV files, only the first WAV is loaded.
    void OnDropFiles(const TDropInfo& drop) override
    {
        for (const TStr& path : drop.files) {
            EPtr<IFileName> name(NewFileName());
            if (!name)
                return;
            name->SetPath(path);
            if (IsAudioFileType(name->GetType())) {
                SelectFile(*name);
                return;
            }
        }
    }

private:
    // Looked up afresh on each call, and null when there is no module or its buffer is not a
    // record buffer, so callers test the result before use.
    IRecordBuffer* Tape() const
    {
        return mpModule ? dynamic_cast<IRecordBuffer*>(mpModule->mpRecordBuffer.Get()) : nullptr;
    }

    ICtrlerButton* NewButton(int id, void (TTapedeckPrp::*method)())
    {
        return QueryICtrlerButton(NewCtrlerButton(*this, id, {}, Handler(method), 0));
    }

    // Writes the tape's own file name into the controls, or empty text when it has none. Callers
    // hold a TFilling while it runs.
    void ShowFile(IRecordBuffer& tape)
    {
        IFileName* name = tape.GetFileName();
        mpFileNameEdit->SetText(name ? name->GetName(1) : TStr());
        mpFileNameEdit->SetReadOnly(!tape.IsStreaming());
        mpFolderEdit->SetText(name ? name->GetFolder() : TStr());
        mpFolderEdit->SetReadOnly(1);
    }

    // Whole seconds, rounded down: 12500 ms shows as 12. The page can be without a buffer edit,
    // hence the test.
    void ShowLengthInSeconds(IRecordBuffer& tape)
    {
        if (mpBufferEdit)
            mpBufferEdit->SetInt(tape.GetLengthMs() / 1000);
    }

    // In memory mode the recording size and Save As are usable, and Save and Reload as well once
    // the tape's file exists on disk. While streaming, those four are off, and New File and the
    // editable file name take their place.
    void UpdateEnabling()
    {
        IRecordBuffer* tape = Tape();
        if (!tape)
            return;
        const bool streams = tape->IsStreaming();
        const bool exists = tape->GetFileName() && tape->GetFileName()->Exists();
        mpSaveButton->Enable(exists && !streams);
        mpReloadButton->Enable(exists && !streams);
        mpSaveAsButton->Enable(!streams);
        mpNewButton->Enable(streams);
        if (mpBufferEdit)
            mpBufferEdit->Enable(!streams);
        mpFileNameEdit->SetReadOnly(!streams);
        mpFolderEdit->SetReadOnly(1);
    }

    void OnStorageModeChanged()
    {
        IRecordBuffer* tape = Tape();
        if (!tape)
            return;
        TFilling filling(*this);
        if (mpStorageSwitch->GetSelection() == 0) {
            // The tape is asked again after the call, because a call that reported no failure may
            // still have left the mode as it was.
            if (ShowingFailure([&] { tape->SetStreaming(0); }) && !tape->IsStreaming()) {
                ShowLengthInSeconds(*tape);
                mpModule->mRedrawPicture = 1;
            }
        } else if (ShowingFailure([&] { tape->SetStreaming(1); }) && tape->IsStreaming()) {
            // The size in seconds applies to memory recording only, so a text stands in the
            // disabled field while streaming.
            if (mpBufferEdit)
                mpBufferEdit->SetText(MakeStr("HD-Rec"));
        } else {
            // Streaming was refused, so the switch goes back to memory to match the tape.
            mpStorageSwitch->SetSelection(0);
        }
        UpdateEnabling();
    }

    void OnSelectFile()
    {
        IRecordBuffer* tape = Tape();
        EPtr<IFileName> name(NewFileName());
        if (!tape || !name)
            return;
        // A streaming tape may be given a file that does not exist yet, which takes a save dialog;
        // a memory tape can only load what is there.
        const bool chosen = tape->IsStreaming()
                                ? name->AskSave(MakeStr("Select a new Audio-File"), AudioFolder(), kFilterAudioFiles)
                                : name->AskOpen(MakeStr("Open Audio-File"), AudioFolder(), kFilterAudioFiles);
        if (chosen)
            SelectFile(*name);
    }

    // Shared end of the dialog and the drop. If loading fails, the method returns before touching
    // the page, so the controls keep showing what they did.
    void SelectFile(IFileName& name)
    {
        IRecordBuffer* tape = Tape();
        if (!tape)
            return;
        const bool taken = ShowingFailure([&] {
            if (tape->IsStreaming()) {
                // A new stream file must be created before it can be loaded like an existing one.
                if (!name.Exists())
                    tape->CreateStreamFile(name);
                tape->LoadAudioBuffer(name);
                CommitUndo();
            } else {
                tape->LoadAudioBuffer(name);
            }
        });
        if (!taken)
            return;
        TFilling filling(*this);
        if (!tape->IsStreaming())
            ShowLengthInSeconds(*tape);
        ShowFile(*tape);
        UpdateEnabling();
        // Sets the type it already has: the call is made for the effect of setting it, not for a
        // new value.
        mpModule->SetDisplayType(mpModule->GetDisplayType());
    }

    // A name typed while streaming renames the stream file; the same name in
    // other letters or with another extension is no change.
    void OnFileNameEdited()
    {
        IRecordBuffer* tape = Tape();
        if (!tape || !tape->IsStreaming() || !tape->GetFileName())
            return;
        TStr typed;
        int type = 0;
        SplitExtension(mpFileNameEdit->GetText(), typed, type);
        // Both sides are compared without extension and in lower case: typing "TAKE1.wav" over a
        // file named "Take1" renames nothing.
        if (!typed.Lower().Equal(tape->GetFileName()->GetName(0).Lower()))
            ShowingFailure([&] { tape->RenameStreamFile(typed); });
        // Runs whether or not a rename took place, so text that was rejected or made no difference
        // is replaced by the tape's actual name.
        TFilling filling(*this);
        ShowFile(*tape);
    }

    void OnSave()
    {
        if (IRecordBuffer* tape = Tape())
            ShowingFailure([&] { tape->Save(); });
        UpdateEnabling();
    }

    void OnSaveAs()
    {
        mpModule->SaveAudioFile();
        // Saving under another name can change the tape's file, so name and folder are read again.
        if (IRecordBuffer* tape = Tape()) {
            TFilling filling(*this);
            ShowFile(*tape);
        }
        UpdateEnabling();
    }

    void OnReload()
    {
        if (IRecordBuffer* tape = Tape())
            ShowingFailure([&] { tape->Reload(); });
        mpModule->mRedrawPicture = 1;
    }

    // Shows the name the tape reports afterwards, even when New failed, so the page cannot keep a
    // name the tape did not take.
    void OnNewFile()
    {
        if (IRecordBuffer* tape = Tape()) {
            ShowingFailure([&] { tape->New(); });
            TFilling filling(*this);
            ShowFile(*tape);
        }
        UpdateEnabling();
    }

    // Set once in the constructor and used without null tests, unlike mpBufferEdit, which this
    // class does not create.
    ICtrlerSwitch* mpStorageSwitch;
    ICtrlerEdit* mpFileNameEdit;
    ICtrlerEdit* mpFolderEdit;
    ICtrlerButton* mpSelectButton;
    ICtrlerButton* mpNewButton;
    ICtrlerButton* mpSaveButton;
    ICtrlerButton* mpSaveAsButton;
    ICtrlerButton* mpReloadButton;
};

} // namespace

IModPrp* NewTapedeckPrp(TSModul* module) { return NewObject<TTapedeckPrp>(module); }

} // namespace qv
