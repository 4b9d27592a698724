/*
 * Keeps the deck windows in step with the audio driver. User actions fill a deck's command record,
 * Send passes it to the driver, and the answers left in the same record go to the window. The
 * record lives as long as the deck, so a field set for one command is still there for the next.
 * Driver and window may each be absent: the record is then still updated where possible, and the
 * display is skipped.
 */
#include "sound/decks.h"

#include "base/dirsearch.h"
#include "base/message.h"
#include "sound/audiobuf.h"

#include <cmath>

namespace qv {
namespace {

constexpr const char* kDialogTitle = "Select an Audio File...";
constexpr int kAudioFilter = 15;

// The deck's file name object, made under the allocation idiom.
EPtr<IFileName> NewDeckName()
{
    EPtr<IFileName> name(NewFileName());
    if (!name)
        RaiseError(kMsgMemoryLow);
    return name;
}

} // namespace

TStr FormatDeckTime(float seconds)
{
    // 75.5 seconds give 1 whole minute and a rest of 15.5, shown as 01:15.5.
    const float minutes = std::trunc(seconds * (1.0f / 60.0f));
    return FormatStr("%02.0f:%04.1f", double(minutes), double(seconds - minutes * 60.0f));
}

// ---- player ----

TPlayDeck::TPlayDeck(IDeckHost& host) : mHost(host), mpName(NewDeckName()) {}

// The stop waits until the engine's block no longer reads the stream.
TPlayDeck::~TPlayDeck() { Stop(); }

void TPlayDeck::Send(int code)
{
    // Without a driver the record keeps its former answers, and callers go on with those.
    mCommand.code = code;
    if (IDeckCommands* driver = mHost.DeckDriver())
        driver->PlayDeckCommand(mCommand);
}

void TPlayDeck::SetLoop(int on)
{
    mCommand.loop = on;
    Send(3);
}

void TPlayDeck::UpdateStatus()
{
    // The status is fetched even while the window is hidden, because LoadEntry relies on the
    // active field.
    Send(6);
    IPlayerBox* box = mHost.PlayerBox();
    if (!box || !box->IsVisible())
        return;
    // mShown holds what the box was last given. It is not touched while the box is hidden, so a
    // change made meanwhile is still noticed later.
    if (mCommand.position != mShown.position) {
        mShown.position = mCommand.position;
        box->SetTimeText(FormatDeckTime(mCommand.position));
    }
    box->ShowPlaying(mCommand.active != 0);
    box->ShowPaused(mCommand.paused != 0);
    if (mCommand.stopped != mShown.stopped) {
        mShown.stopped = mCommand.stopped;
        box->ShowStopped(mCommand.stopped != 0);
    }
    // Compared with the box itself, not with mShown, so a switch that differs from the record is
    // set to match it.
    if (box->IsLoopOn() != (mCommand.loop != 0))
        box->SetLoop(mCommand.loop != 0);
}

bool TPlayDeck::SelectFile()
{
    if (!mpName->AskOpen(MakeStr(kDialogTitle), mHost.AudioWorkFolder(), kAudioFilter))
        return false;
    SetFile(*mpName);
    return true;
}

void TPlayDeck::SetFile(IFileName& name)
{
    // SelectFile passes mpName itself, which needs no copy.
    if (&name != mpName.Get())
        mpName->Assign(name);
    BuildPlayList();
    // The list was just rebuilt from the new name, so its indices are current. If no entry
    // matches, nothing is loaded and the command record stays as it was.
    const TStr chosen = mpName->GetName(1);
    for (size_t i = 0; i < mPlayList.size(); ++i)
        if (mPlayList[i].name == chosen) {
            LoadEntry(int(i));
            return;
        }
}

void TPlayDeck::BuildPlayList()
{
    mPlayList.clear();
    // The type is changed on a copy, so mpName keeps that of the chosen file.
    EPtr<IFileName> scratch = NewDeckName();
    scratch->Assign(*mpName);
    for (const int type : {kFileAiff, kFileWav}) {
        scratch->SetType(type);
        WalkDirectoryTree(*scratch, mPlayList, true);
    }
    // The placeholder line added below takes index 0 in the box without a list entry behind it;
    // LoadEntry refuses it by this flag.
    mListEmpty = mPlayList.empty();
    IPlayerBox* box = mHost.PlayerBox();
    if (!box)
        return;
    box->ClearList();
    if (mListEmpty)
        box->AddListEntry(MakeStr("empty"));
    for (const TFileEntry& entry : mPlayList)
        box->AddListEntry(entry.name);
}

void TPlayDeck::LoadEntry(int index)
{
    if (mListEmpty || index < 0 || index >= int(mPlayList.size()))
        return;
    // Saved first, because the load command answers in the same record and may change active. A
    // paused deck counts as active too, so it plays after the load.
    const bool wasActive = mCommand.active != 0;
    const TFileEntry& entry = mPlayList[size_t(index)];
    mCommand.name = entry.name;
    mCommand.folder = entry.folder;
    mCommand.type = entry.type;
    Send(5);
    if (IPlayerBox* box = mHost.PlayerBox()) {
        box->SetLengthText(FormatDeckTime(mCommand.length));
        box->SelectListEntry(index);
    }
    if (wasActive)
        Play();
}

// ---- recorder ----

TRecordDeck::TRecordDeck(IDeckHost& host) : mHost(host), mpName(NewDeckName())
{
    mCommand.name = MakeStr("untitled Audiofile.wav");
    mCommand.type = kFileWav;
    mCommand.folder = host.AudioPath();
    mCommand.fileInUse = 1;
    // Time and length thus count as already shown, and their texts are first sent when a value
    // differs from 0.
    mShown = mCommand;
}

void TRecordDeck::Send(int code)
{
    mCommand.code = code;
    if (IDeckCommands* driver = mHost.DeckDriver())
        driver->RecordDeckCommand(mCommand);
}

void TRecordDeck::UpdateStatus()
{
    Send(7);
    IRecorderBox* box = mHost.RecorderBox();
    if (!box || !box->IsVisible())
        return;
    if (mCommand.time != mShown.time) {
        mShown.time = mCommand.time;
        box->SetTimeText(FormatDeckTime(mCommand.time));
    }
    box->ShowRecordLamp(mCommand.recordLamp != 0);
    box->ShowPlayingBack(mCommand.playingBack != 0);
    box->ShowArmed(mCommand.armed != 0);
    // Compared as truth values, so the lamp changes only when the field turns from zero to nonzero
    // or back.
    if ((mCommand.fileInUse != 0) != mShownInUse) {
        mShownInUse = !mShownInUse;
        box->ShowFileInUse(mShownInUse);
    }
}

void TRecordDeck::Stop()
{
    // The stop command answers the length of the file, so the display is brought up to date right
    // after it.
    Send(2);
    ShowLength();
}

void TRecordDeck::ShowLength()
{
    if (mCommand.length == mShown.length)
        return;
    mShown.length = mCommand.length;
    if (IRecorderBox* box = mHost.RecorderBox())
        box->SetLengthText(FormatDeckTime(mCommand.length));
}

int TRecordDeck::SelectFile()
{
    // While recording, armed or playing back, as of the last answer, the file stays as it is and
    // no dialog opens. The result is 1 here as well; 0 means only that the dialog was not
    // completed.
    if (mCommand.recordLamp || mCommand.playingBack)
        return 1;
    if (!mpName->AskSaveAs(MakeStr(kDialogTitle), mHost.AudioWorkFolder(), kAudioFilter))
        return 0;
    return SetFile(*mpName);
}

int TRecordDeck::SetFile(IFileName& name)
{
    if (&name != mpName.Get())
        mpName->Assign(name);
    mCommand.name = mpName->GetName(1);
    mCommand.folder = mpName->GetFolder();
    mCommand.type = mpName->GetType();
    Send(5);
    if (IRecorderBox* box = mHost.RecorderBox()) {
        box->SetNameText(mCommand.name);
        box->SetLengthText(FormatDeckTime(mCommand.length));
    }
    return 1;
}

void TRecordDeck::SetFileName(const TStr& text)
{
    mCommand.newName = text;
    Send(8);
    // The box gets the record's name and not the typed text, so it shows the old name if the
    // driver left that unchanged.
    if (IRecorderBox* box = mHost.RecorderBox())
        box->SetNameText(mCommand.name);
}

} // namespace qv
