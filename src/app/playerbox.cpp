/*
 * Connects the controls of the player box to the play deck in both directions. The constructor
 * gives the buttons and the file list callbacks that call Deck(), and the IPlayerBox methods write
 * the deck's state back into the same controls. A drop passes DroppedSoundFile first and then
 * becomes the deck's file. The box holds no playing state of its own apart from what its controls
 * show.
 */
#include "app/playerbox.h"

#include "app/appcore.h"
#include "frame/ctrler.h"

namespace qv {

namespace {

constexpr int kPlayerBoxImage = 20224;

} // namespace

EPtr<IFileName> DroppedSoundFile(const TDropInfo& drop)
{
    if (drop.files.empty())
        return {};
    EPtr<IFileName> name(NewFileName());
    if (!name)
        return {};
    name->SetPath(drop.files.front());
    // The type is asked of the path just set; a file of another type gives null, and OnDropFiles
    // then leaves the deck alone.
    switch (name->GetType()) {
    case kFileWav:
    case kFileAiff:
    case kFileSd2: return name;
    default: return {};
    }
}

TPlayerBox::TPlayerBox(TQuorvel& app) : TAppToolWnd(app, kPlayerBoxImage)
{
    AddButton(3580, 20206, 20211, {16, 6, 40, 29}, [this] { Deck().SelectFile(); });
    AddHideButton({235, 1, 245, 11});
    // The callback reads mFiles through this when it runs, so it is no matter that the member is
    // assigned only after the lambda is made.
    mFiles = AddList(3740, {50, 9, 226, 359}, [this] { Deck().LoadEntry(mFiles->GetCurSel()); });
    mPlay = AddButton(3581, 20207, 20214, {16, 39, 40, 62}, [this] { Deck().Play(); }, 1);
    mPause = AddButton(3584, 20208, 20213, {42, 39, 66, 62}, [this] { Deck().Pause(); }, 1);
    mStop = AddButton(3582, 20209, 20215, {68, 39, 92, 62}, [this] { Deck().Stop(); }, 1);
    mLoop = AddButton(3583, 20210, 20212, {94, 39, 118, 62}, [this] { Deck().SetLoop(mLoop->IsChecked()); }, 1);
    mLength = AddEdit(3621, {126, 51, 166, 61}, nullptr);
    mTime = AddEdit(3620, {181, 51, 221, 61}, nullptr);
}

TPlayDeck& TPlayerBox::Deck() { return mApp.PlayDeck(); }

void TPlayerBox::BuildControls()
{
    TAppToolWnd::BuildControls();
    for (ICtrlerEdit* edit : {mLength, mTime}) {
        // Both fields start with the idle time and take no typing, since only the deck fills them.
        edit->SetText(MakeStr(kNoTime));
        edit->SetReadOnly(1);
    }
}

void TPlayerBox::OnDropFiles(const TDropInfo& drop)
{
    if (EPtr<IFileName> name = DroppedSoundFile(drop))
        Deck().SetFile(*name);
}

void TPlayerBox::SetTimeText(const TStr& text) { mTime->SetText(text); }

void TPlayerBox::SetLengthText(const TStr& text) { mLength->SetText(text); }

void TPlayerBox::ShowPlaying(bool active) { mPlay->SetChecked(active); }

void TPlayerBox::ShowPaused(bool paused) { mPause->SetChecked(paused); }

void TPlayerBox::ShowStopped(bool stopped) { mStop->SetChecked(stopped); }

bool TPlayerBox::IsLoopOn() { return mLoop->IsChecked() != 0; }

void TPlayerBox::SetLoop(bool on) { mLoop->SetChecked(on); }

void TPlayerBox::ClearList() { mFiles->ResetContent(); }

void TPlayerBox::AddListEntry(const TStr& text) { mFiles->AddString(text); }

void TPlayerBox::SelectListEntry(int index) { mFiles->SetCurSel(index); }

} // namespace qv
