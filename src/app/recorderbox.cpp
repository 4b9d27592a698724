/*
 * Lays out the recorder's controls and forwards their use to the application's record deck. A
 * click does not change the look of a button here: the deck answers through the Show and Set
 * methods, which set the checks, lamp and texts. The constructor creates the controls, and
 * BuildControls then gives them their first state.
 */
#include "app/recorderbox.h"

#include "app/appcore.h"
#include "app/playerbox.h"
#include "frame/ctrler.h"

namespace qv {

namespace {

constexpr int kRecorderBoxImage = 20223;
constexpr const char* kUntitled = "untitled Audiofile.wav";
constexpr int kLampStrip = 7147;
constexpr const char* kArmedLine = "Armed: hit Pause";

// Shared by all recorder boxes; null while no dialog is installed.
TRecorderSettingsDialog gSettingsDialog = nullptr;

} // namespace

void SetRecorderSettingsDialog(TRecorderSettingsDialog dialog) { gSettingsDialog = dialog; }

TRecorderBox::TRecorderBox(TQuorvel& app) : TAppToolWnd(app, kRecorderBoxImage)
{
    AddButton(3582, 20221, 20220, {16, 6, 40, 29}, [this] { Deck().SelectFile(); });
    mSettings = AddButton(3583, 7132, 7133, {42, 6, 66, 29}, [this] { RunSettings(); });
    mName = AddEdit(3620, {78, 15, 218, 25}, [this] { Deck().SetFileName(mName->GetText()); });
    AddHideButton({235, 1, 245, 11});
    mRecord = AddButton(3588, 7118, 7119, {16, 39, 40, 62}, [this] { Deck().Record(); }, 1);
    mPlayBack = AddButton(3590, 7122, 7123, {42, 39, 66, 62}, [this] { Deck().PlayBack(); }, 1);
    mPause = AddButton(3581, 20217, 20216, {68, 39, 92, 62}, [this] { Deck().Pause(); }, 1);
    AddButton(3589, 7120, 7121, {94, 39, 118, 62}, [this] { Deck().Stop(); }, 1);
    mLength = AddEdit(3622, {126, 51, 166, 61}, nullptr);
    mTime = AddEdit(3621, {181, 51, 221, 61}, nullptr);
    mArmedLine = AddText(3623, {124, 37, 226, 49});
    mRecordLamp = AddStrip(3549, kLampStrip, 2, {228, 37, 234, 62});
}

// Asked of the application at each use, so the box keeps no deck pointer that could go stale.
TRecordDeck& TRecorderBox::Deck() { return mApp.RecordDeck(); }

void TRecorderBox::BuildControls()
{
    TAppToolWnd::BuildControls();
    mName->SetText(MakeStr(kUntitled));
    for (ICtrlerEdit* edit : {mName, mLength, mTime}) {
        // All three fields start read-only. ShowFileInUse can open the name for editing later;
        // length and time remain display only.
        edit->SetReadOnly(1);
        if (edit != mName)
            edit->SetText(MakeStr(kNoTime));
    }
    // Decided only here, so the dialog must be installed before the controls are built for the
    // button to become usable.
    mSettings->Enable(gSettingsDialog != nullptr);
}

void TRecorderBox::RunSettings()
{
    // Both are checked at the click, since the dialog may have been taken away after the button
    // was enabled and there may be no driver; then nothing happens.
    if (IAudioInOut* driver = mApp.AudioDriver(); driver && gSettingsDialog)
        gSettingsDialog(*driver);
}

void TRecorderBox::OnDropFiles(const TDropInfo& drop)
{
    // A drop that yields no name is ignored; the name object lives only until the deck call
    // returns.
    if (EPtr<IFileName> name = DroppedSoundFile(drop))
        Deck().SetFile(*name);
}

void TRecorderBox::SetTimeText(const TStr& text) { mTime->SetText(text); }

void TRecorderBox::SetLengthText(const TStr& text) { mLength->SetText(text); }

// Lit from Record on: armed and waiting for Pause, and all the while it records.
void TRecorderBox::ShowRecordLamp(bool on)
{
    mRecord->SetChecked(on);
    mRecordLamp->SetFrame(on ? 1 : 0);
}

void TRecorderBox::ShowPlayingBack(bool on) { mPlayBack->SetChecked(on); }

void TRecorderBox::ShowArmed(bool on)
{
    mPause->SetChecked(on);
    if (on == mArmed)
        return;
    // Only a change of state reaches this point, so repeated reports do not rewrite the line. The
    // flag is set before the status line is updated, so IsArmed already gives the new state during
    // that update.
    mArmed = on;
    mArmedLine->SetText(MakeStr(on ? kArmedLine : ""));
    mApp.UpdateStatusLine();
}

void TRecorderBox::SetNameText(const TStr& text) { mName->SetText(text); }

void TRecorderBox::ShowFileInUse(bool inUse) { mName->SetReadOnly(inUse); }

} // namespace qv
