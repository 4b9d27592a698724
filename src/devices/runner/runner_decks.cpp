// The player and recorder decks: their commands (UI thread), their triggers,
// and their part of the block (audio thread).
#include "base/channelbuffer.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/notified.h"
#include "base/ownerwait.h"
#include "base/useraction.h"
#include "devices/runner/enginerunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qv {
namespace {

constexpr const char* kUntitled = "untitled Audiofile.wav";
constexpr const char* kSelectFolder = "Please select a Folder and a File where to record to.";
// Show puts the file's path in place of $1.
constexpr const char* kUsedForPlayback = "Cannot record to the file $1 - it is currently used for playback.";

// How long a deck command waits for a block under way to end: many block
// periods, far beyond a driver that runs.
constexpr auto kDeckWait = std::chrono::milliseconds(500);

// Fills argument 1 of the text with the path and hands back the answer of the message box, so a
// caller can pass it straight to Cancelled.
int Show(const char* text, const TStr& path, int kind)
{
    TMessage message(MakeStr(text));
    message.SetArg(1, path);
    return ShowMessage(message, kind);
}

// Anything but an explicit OK counts as a refusal, so a box closed in some other way never leads
// to an overwrite or a delete.
bool Cancelled(int answer) { return answer != kAnswerOk; }

TStr Lower(IFileName& name, bool folder) { return folder ? name.GetFolder().Lower() : name.GetName(1).Lower(); }

} // namespace

// Without a stream factory the streams are not set here; the deck commands and the block code
// therefore test them for null first. The two scratch names are made in either case.
void TEngineRunner::CreateDeckStreams()
{
    if (IDiskStreamFactory* factory = DiskStreams()) {
        mpPlayStream = factory->NewStream();
        mpRecordStream = factory->NewStream();
    }
    mpScratchA.Reset(NewFileName());
    mpScratchB.Reset(NewFileName());
}

// A block under way ends with the flags it started with.
bool TEngineRunner::WaitForBlock(std::chrono::milliseconds length)
{
    // The callers clear the deck flags first and wait here afterwards: once the block under way
    // has ended, the next one reads the cleared flags and leaves the stream alone.
    return AwaitOwner(length, [this] { return !mLiveEdits.IsInBlock(); });
}

// A stop behind a stuck block has left its stream's step for later: the block
// that still reads the stream is the last to, so the step is made once that
// block has ended, before anything else touches the streams.
void TEngineRunner::OweDeckStep(unsigned step)
{
    // The steps are bits, so asking twice for the same step behind one stuck block still makes it
    // once.
    mOwedDeckSteps |= step;
    // Behind the stuck block it stays owed, for the next command or status tick.
    (void)MakeOwedDeckSteps(kDeckWait);
}

// True means that nothing is owed any more and the streams may be touched. A length of zero only
// looks whether the block has ended, as the status ticks do.
bool TEngineRunner::MakeOwedDeckSteps(std::chrono::milliseconds length)
{
    if (mOwedDeckSteps == 0)
        return true;
    if (!WaitForBlock(length))
        return false;
    const unsigned owed = mOwedDeckSteps;
    mOwedDeckSteps = 0;
    MakeDeckSteps(owed);
    return true;
}

// Runs only when no block is in progress. Finishing a recording comes before closing it, and both
// kinds of recorder step end with the stream closed, which is the state a new arm, playback or
// rename asks for.
void TEngineRunner::MakeDeckSteps(unsigned steps)
{
    if (steps & kRewindPlayer)
        mpPlayStream->Rewind(1);
    if (steps & kFinishRecording)
        mpRecordStream->FinishRecording(1);
    if (steps & (kClosePlayback | kFinishRecording)) {
        mpRecordStream->Close(1);
        // A trigger the stuck block met may have armed it again.
        mDeck.armed = 0;
    }
}

// A command that would touch a stream while a stop's step is still owed
// behind a stuck block is refused: made later, it would meet a stream the
// step then changes under it.
bool TEngineRunner::DeckFree(bool tell)
{
    // This can hold the UI thread for up to kDeckWait, but only while a step is owed; otherwise it
    // returns at once. Play and pause are refused silently, while commands that open or rename a
    // file tell the user.
    if (MakeOwedDeckSteps(kDeckWait))
        return true;
    if (tell)
        TellEngineStuck("the deck did not do that");
    return false;
}

// The result is the scratch object itself, so it holds only until the next call with the same
// scratch. Renaming needs two names at once and therefore uses both.
IFileName& TEngineRunner::DeckPath(IFileName& scratch, const TStr& folder, const TStr& name, int type)
{
    scratch.SetPath(folder + MakeStr("/") + name);
    scratch.SetType(type);
    return scratch;
}

// Compares folder and name in lower case, so names that differ only in case count as the same
// file. A player without a file open for playback uses none.
bool TEngineRunner::IsPlayersFile(IFileName& name)
{
    if (!mpPlayStream || mpPlayStream->GetState() != IDiskStream::kPlayback)
        return false;
    IFileName* playing = mpPlayStream->GetFileName();
    return playing && Lower(*playing, true) == Lower(name, true) && Lower(*playing, false) == Lower(name, false);
}

bool TEngineRunner::IsPlayOpen() const { return mpPlayStream && mpPlayStream->GetState() == IDiskStream::kPlayback; }

// A missing record stream reads as closed, so callers need no null test of their own for the
// state.
int TEngineRunner::RecordState() const { return mpRecordStream ? mpRecordStream->GetState() : IDiskStream::kClosed; }

// ---- player ----

void TEngineRunner::PlayDeckCommand(TPlayDeckCommand& command)
{
    if (!mpPlayStream)
        return;
    const TUserAction step;
    TDeckFlags& d = mDeck;
    switch (command.code) {
    case 1:
        // Play needs a loaded file and a recorder that is not playing back its own.
        if (DeckFree(false) && IsPlayOpen() && !d.playing && !d.playingBack) {
            d.paused = 0;
            d.playing = 1;
        }
        break;
    case 2:
        if (!DeckFree(false) || !IsPlayOpen())
            break;
        // Pause toggles: a playing deck becomes paused with the input muted, a paused one plays
        // again with the input open. With neither flag set nothing changes.
        if (d.playing && !d.paused) {
            d.playing = 0;
            d.paused = 1;
            d.inputMuted = 1;
        } else if (d.paused && !d.playing) {
            d.paused = 0;
            d.playing = 1;
            d.inputMuted = 0;
        }
        break;
    case 3:
        // The flag is what ReadPlayDeck passes with each read; the stream is told as well.
        d.playLoop = command.loop;
        mpPlayStream->SetLoop(command.loop);
        break;
    case 4:
        // Stop does not ask DeckFree: it clears the flags at once and, behind a stuck block,
        // leaves the rewind owed.
        StopPlayer();
        break;
    case 5:
        if (DeckFree(true))
            LoadPlayer(command);
        break;
    case 6:
        PlayerStatus(command);
        break;
    default:
        return;
    }
    // Taken after the command has run, so the caller sees its effect; an unknown code returned
    // earlier and leaves the field as it was.
    command.active = d.playing || d.paused;
}

void TEngineRunner::StopPlayer()
{
    if (!IsPlayOpen())
        return;
    // The flags must fall before the rewind is asked for, or the next block would go on reading
    // the stream while it is rewound.
    mDeck.playing = 0;
    mDeck.inputMuted = 0;
    mDeck.paused = 0;
    OweDeckStep(kRewindPlayer);
}

void TEngineRunner::LoadPlayer(TPlayDeckCommand& command)
{
    // Keeps the next block from reading the stream that is about to be closed and opened again.
    mDeck.playing = 0;
    if (!WaitForBlock(kDeckWait)) {
        // Stopped, as a load stops what played; the file stays as it was.
        mDeck.paused = 0;
        // Added directly and not through OweDeckStep, which would wait another kDeckWait for the
        // block that has just outlasted one.
        mOwedDeckSteps |= kRewindPlayer;
        TellEngineStuck("the deck did not do that");
        return;
    }
    mpPlayStream->Close(1);
    mpPlayStream->OpenForPlayback(DeckPath(*mpScratchA, command.folder, command.name, command.type),
                                  mDeck.playLoop, 1);
    mDeck.paused = 0;
    // Length and rate are filled in only when the stream has a file after the open; otherwise the
    // command keeps its old values. 2500 ms gives a length of 2.5 seconds.
    if (mpPlayStream->GetFileName()) {
        command.length = float(mpPlayStream->GetLengthMs() * 0.001);
        command.fileRate = int(mpPlayStream->GetSampleRate());
    }
}

void TEngineRunner::PlayerStatus(TPlayDeckCommand& command)
{
    // A status tick only looks for the stuck block's end: the UI ticks on,
    // and what is still owed waits for the next.
    (void)MakeOwedDeckSteps(std::chrono::milliseconds(0));
    TDeckFlags& d = mDeck;
    // ReadPlayDeck raises this at the end of the file. The audio thread only sets the flag; the
    // rewind is made here, on the UI thread.
    if (d.playEnded) {
        d.inputMuted = 0;
        d.playing = 0;
        d.playEnded = 0;
        d.paused = 0;
        OweDeckStep(kRewindPlayer);
    }
    command.position = 0.0f;
    command.stopped = 0;
    if (IsPlayOpen()) {
        command.stopped = !d.playing && !d.paused;
        const double rate = mpPlayStream->GetSampleRate();
        // Frames to seconds: read position 88200 at a rate of 44100 is 2.0.
        command.position = float(mpPlayStream->GetStreamStatus().readPosition / rate);
    }
    command.paused = d.paused;
}

// ---- recorder ----

void TEngineRunner::StartRecording()
{
    // Does nothing unless a file is open for recording, so a trigger note without an armed file
    // has no effect.
    if (RecordState() != IDiskStream::kRecording)
        return;
    TDeckFlags& d = mDeck;
    // Start and length of a synchronised recording count from this position.
    d.syncOffset = SongPosition();
    // Nothing is recorded yet in this mode: the deck stays armed until DeckSyncAt finds the start
    // position reached.
    if (d.startMode == kStartAtSongPosition) {
        d.waitSyncStart = 1;
        d.waitSyncStop = 1;
        return;
    }
    d.waitSyncStart = 0;
    // An immediate recording has no lead-in. DeckSyncAt adds the start to the length, so an old
    // value left here would make the recording too long.
    d.syncStart = 0;
    if (d.armed) {
        if (d.playWithRecord && IsPlayOpen() && !d.playing && !d.playingBack) {
            d.paused = 0;
            d.playing = 1;
        }
        d.recording = 1;
        d.armed = 0;
    }
    // Lets DeckSyncAt end the recording after its set length, if the stop mode asks for that.
    d.waitSyncStop = 1;
}

void TEngineRunner::OnTriggerNoteOn() { StartRecording(); }

void TEngineRunner::OnTriggerNoteOff()
{
    // The exchange re-arms the deck only if it was really recording. The file stays open, so the
    // next trigger goes on in the same one. ApplyStop also comes here when recording ends with the
    // transport.
    if (mDeck.recording.exchange(0))
        mDeck.armed = 1;
}

// This is the loop of the recorder's own playback, not the player's. The flag is kept even without
// a stream, and PlayBackRecording hands it to the next open.
void TEngineRunner::SetPlayLoop(int on)
{
    mDeck.playbackLoop = on;
    if (mpRecordStream)
        mpRecordStream->SetLoop(on);
}

void TEngineRunner::RecordDeckCommand(TRecordDeckCommand& command)
{
    if (!mpRecordStream)
        return;
    const TUserAction step;
    switch (command.code) {
    case 0: if (DeckFree(true)) ArmRecorder(command); break;
    case 1: if (DeckFree(false)) PauseRecorder(); break;
    // Stop, measure and status are not held back by an owed step: a stop may only add to what is
    // owed, and the status tick is what later finds the block ended.
    case 2: StopRecorder(command); break;
    case 3: if (DeckFree(true)) PlayBackRecording(command); break;
    case 5: MeasureRecording(command); break;
    case 6: if (DeckFree(true)) NewRecordFile(command); break;
    case 7: RecorderStatus(command); break;
    case 8: if (DeckFree(true)) RenameRecording(command); break;
    default: break;
    }
}

void TEngineRunner::ArmRecorder(TRecordDeckCommand& command)
{
    if (mDeck.playingBack)
        return;
    if (command.folder.IsEmpty()) {
        ShowMessage(TMessage(MakeStr(kSelectFolder)), kBoxOk);
        return;
    }
    // Only a closed deck opens a file. One already open for recording is simply armed again below,
    // without asking about an overwrite.
    if (RecordState() == IDiskStream::kClosed) {
        IFileName& a = DeckPath(*mpScratchA, command.folder, command.name, command.type);
        bool open = true;
        if (a.Exists()) {
            if (IsPlayersFile(a)) {
                Show(kUsedForPlayback, a.GetPath(), kBoxOk);
                return;
            }
            open = !Cancelled(Show("Overwrite $1 (will delete its contents)?", a.GetPath(), kBoxOkCancel));
        } else if (!a.FolderExists()) {
            ShowMessage(TMessage(MakeStr(kSelectFolder)), kBoxOk);
            return;
        }
        if (open)
            mpRecordStream->OpenForRecording(a, 16, 2, int(mpHost->PortSampleRate().Get()), 1);
    }
    // Asks for the state again, so a refused overwrite or a failed open leaves the deck unarmed.
    if (RecordState() == IDiskStream::kRecording)
        mDeck.armed = 1;
}

void TEngineRunner::PauseRecorder()
{
    TDeckFlags& d = mDeck;
    switch (RecordState()) {
    case IDiskStream::kPlayback:
        // While a file is played back, armed stands for paused: the two flags swap on each press,
        // and PlayBackRecording resumes from the same state.
        if (!d.armed) {
            d.playingBack = 0;
            d.armed = 1;
        } else {
            d.armed = 0;
            d.playingBack = 1;
        }
        break;
    case IDiskStream::kRecording:
        if (d.recording) {
            d.recording = 0;
            d.armed = 1;
        } else if (d.armed) {
            // Goes through StartRecording, so resuming obeys the start mode and may wait for the
            // song position instead of recording at once.
            StartRecording();
        }
        break;
    default:
        d.armed = 0;
    }
}

void TEngineRunner::StopRecorder(TRecordDeckCommand& command)
{
    TDeckFlags& d = mDeck;
    if (RecordState() == IDiskStream::kPlayback) {
        d.playingBack = 0;
        d.armed = 0;
        OweDeckStep(kClosePlayback);
    } else if (RecordState() == IDiskStream::kRecording && (d.recording || d.armed)) {
        FinishRecorder();
        // A player that runs along with the recorder is stopped with it.
        if (d.playWithRecord && IsPlayOpen())
            StopPlayer();
    }
    // Measured after the stop, so the command returns the length of what has just been recorded.
    MeasureRecording(command);
}

void TEngineRunner::FinishRecorder()
{
    mDeck.recording = 0;
    // Both waits are dropped together with the flags, so DeckSyncAt cannot start or stop anything
    // on a recording that is being finished.
    mDeck.waitSyncStart = 0;
    mDeck.waitSyncStop = 0;
    mDeck.armed = 0;
    OweDeckStep(kFinishRecording);
}

void TEngineRunner::PlayBackRecording(TRecordDeckCommand& command)
{
    TDeckFlags& d = mDeck;
    // With the player running or a file already open, the only thing left to do is to resume a
    // paused playback; a recording in progress is not disturbed.
    if (d.playing || RecordState() != IDiskStream::kClosed) {
        if (d.armed && RecordState() == IDiskStream::kPlayback) {
            d.armed = 0;
            d.playingBack = 1;
        }
        return;
    }
    IFileName& a = DeckPath(*mpScratchA, command.folder, command.name, command.type);
    if (!a.Exists())
        return;
    if (IsPlayersFile(a)) {
        ShowMessage(TMessage(MakeStr("The file cannot be played back because it is used in the Player.")), kBoxOk);
        return;
    }
    mpRecordStream->OpenForPlayback(a, d.playbackLoop, 1);
    // An end reported by an earlier playback has to be cleared before the new one starts, or the
    // next status tick would stop it.
    d.playbackEnded = 0;
    // Set from the state the open left behind, so a file that could not be opened does not show as
    // playing.
    d.playingBack = RecordState() == IDiskStream::kPlayback;
}

void TEngineRunner::MeasureRecording(TRecordDeckCommand& command)
{
    command.length = float(mpRecordStream->GetLengthMs() * 0.001);
    // A stream without a length falls back on the file the command names, read from disk; if that
    // does not exist either, the length stays 0.
    if (command.length != 0.0f)
        return;
    IFileName& a = DeckPath(*mpScratchA, command.folder, command.name, command.type);
    if (a.Exists() && DiskStreams())
        command.length = float(DiskStreams()->FileDurationMs(a) * 0.001);
}

// The untitled file in the folder, once the user agreed to lose what it
// holds; false when they did not or the player uses it.
bool TEngineRunner::ClearUntitled(IFileName& a)
{
    if (!a.Exists())
        return true;
    if (IsPlayersFile(a)) {
        Show(kUsedForPlayback, a.GetPath(), kBoxOk);
        return false;
    }
    if (Cancelled(Show("Delete the audio file contents of $1 ?", a.GetPath(), kBoxOkCancel)))
        return false;
    a.DeleteFile();
    return true;
}

void TEngineRunner::NewRecordFile(TRecordDeckCommand& command)
{
    if (RecordState() != IDiskStream::kClosed)
        return;
    command.type = kFileWav;
    IFileName& a = DeckPath(*mpScratchA, command.folder, MakeStr(kUntitled), kFileWav);
    // A folder that does not exist is replaced by the audio folder, and the same scratch name is
    // filled again, so a refers to the new path afterwards.
    if (!a.FolderExists()) {
        command.folder = AudioFolder()->GetFolder();
        DeckPath(a, command.folder, MakeStr(kUntitled), kFileWav);
    }
    // The command takes the untitled name only if the file was absent or the user let it be
    // deleted.
    if (ClearUntitled(a))
        command.name = MakeStr(kUntitled);
}

void TEngineRunner::RecorderStatus(TRecordDeckCommand& command)
{
    // As the player's status tick.
    (void)MakeOwedDeckSteps(std::chrono::milliseconds(0));
    TDeckFlags& d = mDeck;
    // Raised by ReadPlayback at the end of the file; the audio thread leaves the closing to this
    // tick.
    if (d.playbackEnded) {
        d.playingBack = 0;
        d.playbackEnded = 0;
        OweDeckStep(kClosePlayback);
        command.fileInUse = 0;
    } else if (mOwedDeckSteps & (kClosePlayback | kFinishRecording)) {
        // What a stop left owed: the deck shows stopped.
        command.recordLamp = 0;
        command.armed = 0;
        command.playingBack = 0;
    } else if (RecordState() == IDiskStream::kPlayback) {
        command.recordLamp = 0;
        command.armed = d.armed;
        command.playingBack = 1;
        command.fileInUse = 1;
        command.time = float(mpRecordStream->GetStreamStatus().readPosition / mpRecordStream->GetSampleRate());
    } else {
        // The lamp is lit for an armed deck too; the separate armed field lets the display tell
        // the two apart.
        command.recordLamp = d.recording || d.armed;
        command.armed = d.armed;
        command.playingBack = 0;
        if (RecordState() == IDiskStream::kRecording) {
            command.fileInUse = 1;
            const TStreamStatus status = mpRecordStream->GetStreamStatus();
            // Time comes from the frames written so far: 96000 frames at a port rate of 48000 are
            // 2.0 seconds.
            command.time = float(status.framesWritten / mpHost->PortSampleRate().Get());
            if (status.diskError != 0) {
                IFileName* file = mpRecordStream->GetFileName();
                // The path is copied before FinishRecorder closes the stream, because the message
                // still needs it.
                const TStr path = file ? file->GetPath() : TStr();
                FinishRecorder();
                ShowRecordingStopped(status.diskError, path);
            } else if (status.writeEvents > 0) {
                // Recording is finished before the box is shown, so it does not run on until the
                // user answers.
                FinishRecorder();
                ShowMessage(TMessage(MakeStr("Your harddrive is too slow. Recording has been stopped.")), kBoxOk);
            }
        } else {
            command.time = float(mpRecordStream->GetLengthMs() * 0.001);
            command.fileInUse = 0;
        }
    }
}

void TEngineRunner::RenameRecording(TRecordDeckCommand& command)
{
    const char* inUse = "The file $1 cannot be renamed because it is in use.";
    // Only a closed deck may rename: an open stream would still be using the file under its old
    // name.
    if (RecordState() != IDiskStream::kClosed || mDeck.recording) {
        IFileName* open = mpRecordStream->GetFileName();
        Show(inUse, open ? open->GetPath() : TStr(), kBoxOk);
        return;
    }
    IFileName& a = DeckPath(*mpScratchA, command.folder, command.name, command.type);
    // Nothing is on disk yet, so only the name for the next recording changes.
    if (!a.Exists()) {
        command.name = command.newName;
        return;
    }
    IFileName& b = DeckPath(*mpScratchB, command.folder, command.newName, command.type);
    // The target is checked as well as the source, since an existing target is deleted before the
    // rename.
    for (IFileName* name : {&a, &b})
        if (IsPlayersFile(*name)) {
            Show(inUse, name->GetPath(), kBoxOk);
            return;
        }
    if (b.Exists()) {
        if (Cancelled(Show("The file $1 already exists. Overwrite the file?", b.GetPath(), kBoxOkCancel)))
            return;
        b.DeleteFile();
    }
    a.Rename(&b);
    command.name = command.newName;
}

// ---- the block (audio thread) ----

// The player feeds the port input; false when it does not play. At the end
// of its file it stops, unless the UI thread changed the flag meanwhile.
bool TEngineRunner::ReadPlayDeck(int portFrames)
{
    if (!mpPlayStream || !mDeck.playing.load(std::memory_order_acquire))
        return false;
    if (!mpPlayStream->ReadFrames(portFrames, mDeck.playLoop.load(std::memory_order_relaxed), *mpPortIn)) {
        int playing = 1;
        // If StopPlayer cleared the flag during the read, the exchange fails and no end is
        // reported: the stop has already seen to the rewind. The block that reaches the end still
        // counts as fed by the player.
        if (mDeck.playing.compare_exchange_strong(playing, 0))
            mDeck.playEnded.store(1, std::memory_order_release);
    }
    return true;
}

// The recorder plays its file back in place of the output; false when it
// does not.
bool TEngineRunner::ReadPlayback(int portFrames)
{
    if (!mpRecordStream || !mDeck.playingBack.load(std::memory_order_acquire))
        return false;
    if (!mpRecordStream->ReadFrames(portFrames, mDeck.playbackLoop.load(std::memory_order_relaxed), *mpPortOut)) {
        // Same handshake as in ReadPlayDeck: only a playback that is still on reports its end, so
        // a stop made meanwhile is not followed by a second close.
        int playing = 1;
        if (mDeck.playingBack.compare_exchange_strong(playing, 0))
            mDeck.playbackEnded.store(1, std::memory_order_release);
    }
    return true;
}

bool TEngineRunner::DeckSyncArmed() const
{
    // Waiting flags alone are not enough: without a file open for recording there is nothing to
    // start or stop.
    return (mDeck.waitSyncStart.load(std::memory_order_relaxed) || mDeck.waitSyncStop.load(std::memory_order_relaxed))
        && RecordState() == IDiskStream::kRecording;
}

// Starts or stops a synchronised recording at this frame.
void TEngineRunner::DeckSyncAt(int frame)
{
    TDeckFlags& d = mDeck;
    const float position = mClockState.songPosition;
    const float offset = d.syncOffset.load(std::memory_order_relaxed);
    const int start = d.syncStart.load(std::memory_order_relaxed);
    // Start and length are multiplied by 24 clocks, one quarter note. With start 8 and offset 96
    // the recording begins once the position reaches 8 * 24 + 96 = 288.
    if (d.waitSyncStart && d.startMode == kStartAtSongPosition && IsTransportRunning()
        && float(start * 24) + offset <= position) {
        d.waitSyncStart = 0;
        if (d.armed.exchange(0)) {
            d.recording = 1;
            // Remembers the frame within the block, so WriteRecordDeck leaves out the output
            // before it.
            mRecordFrom = frame;
            if (d.playWithRecord)
                d.playing = 1;
        }
    }
    // The end is start plus length from the same offset: start 8, length 4 and offset 96 give 12 *
    // 24 + 96 = 384. The transport need not be running here.
    if (d.waitSyncStop && d.stopMode == kStopAfterLength
        && float((start + d.syncLength.load(std::memory_order_relaxed)) * 24) + offset <= position) {
        d.waitSyncStop = 0;
        // Only a recording still on gets an end frame and is armed again; one already stopped by a
        // trigger is left as it is.
        if (d.recording.exchange(0)) {
            mRecordUntil = frame;
            d.armed = 1;
        }
    }
}

// The port output of this block, from the frame recording started to the
// frame it stopped (the whole block while it runs).
void TEngineRunner::WriteRecordDeck(int portFrames)
{
    // A recording that stopped inside this block has its flag cleared already, but its end frame
    // is set, so the last part is still written.
    if (!mpRecordStream || (!mDeck.recording.load(std::memory_order_acquire) && mRecordUntil < 0))
        return;
    // Engine frames become port frames by the output fraction, rounded down: at 1/2, frame 65
    // becomes 32. The 64-bit product keeps the multiplication from overflowing.
    const auto toPort = [this](int frame) { return int(int64_t(mOutFraction[0]) * frame / mOutFraction[1]); };
    const int first = mRecordFrom > 0 ? toPort(mRecordFrom) : 0;
    // The end is held to the block's port frames. With 256 of them, a start at port frame 32 and
    // no stop, 224 frames are written from frame 32 on.
    const int end = mRecordUntil >= 0 ? std::min(toPort(mRecordUntil), portFrames) : portFrames;
    // Start and stop may fall on the same port frame after rounding; then nothing is written.
    if (end > first)
        mpRecordStream->WriteFrames(end - first, *mpPortOut, first);
}

} // namespace qv
