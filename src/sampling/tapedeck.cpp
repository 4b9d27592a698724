// Tapedeck 1 and 2: record the input onto the module's tape and play it back,
// once or in a loop, in blocks of 96 frames at the engine's rate. The tape
// holds its sound in memory, or streams from its file: then the deck's disk
// side (tapedisk.h) moves the blocks to and from the file at the file's rate.
//
// The deck is stopped, recording or playing; pause holds a playing deck's
// output and suspends a recording, and a deck that does not play passes its
// input on. Frames go between the input or output and the block in the
// state, one per tick; every 96 ticks the block goes to or comes from the
// tape's sound, clipped to the 16-bit full scale on the way in. A playing
// deck reads the block ahead: Play and Pos force a transfer at the next tick.
// A loop wraps within what was recorded, however short. The deck reports its
// state on the event outputs Rec, Play and Pause (once per change), a wrap on
// Wrap, the recorded length in ms on Lng and the tape position on Time.
//
// Threads. The handlers and the ticks run on the thread that owns the engine
// (the audio thread while blocks run). A tape change from the UI thread (its
// length, New, a load, a save, streaming on or off, a rename) holds the deck
// first: it posts the hold through the ensemble's panel queue and waits, a
// bounded time, until the owner applied it at a block start. Applying it ends
// a recording in memory and stops the deck; from then on until the change
// ends the deck neither reads nor writes the tape: its ticks pass the input
// on, and Rec and Play are queued, not started (the last start asked wins, a
// stop cancels it; Loop, Pause and Pos act at once, as they touch no tape).
// The UI thread then changes the tape, and posts the release: the owner binds
// the deck to the tape anew and starts what was queued. A driver that does not
// apply the hold in time is stopped while the hold is applied on the UI
// thread. On disk the deck's slots stay the owner's too: Rec and Play set
// them and ask the stream server (UI thread) to open or close files; a
// recording ends at the next tick that may touch the stream (none runs while
// commands wait), and a deck whose file did not open for recording stops. Only
// while a tape change holds the deck does the UI thread finish a recording.
#include "sampling/binding.h"
#include "sampling/selection.h"
#include "sampling/tapedeck.h"
#include "sampling/tapedisk.h"

#include "base/filename.h"
#include "base/ownerwait.h"
#include "model/catalogue/catalogue.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/owner.h"
#include "model/ensemble/panelqueue.h"
#include "model/modules/snapshots.h"
#include "model/modules/smodul.h"
#include "sound/diskstream.h"
#include "sound/recordbuffer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace qv::sampling {
namespace {

using T = TTapedeckSlot;

constexpr int kStopped = 2, kRecording = 3, kPlaying = 4;
constexpr int kMemoryMode = 1, kDiskMode = 0;
constexpr int32_t kForceTransfer = 999999;
constexpr float kFullScale = 32767.0f / 32768.0f;
constexpr int kOutRec = 0, kOutPlay = 1, kOutWrap = 2, kOutPause = 3, kOutLength = 4;

template <class S> IRecordBuffer* TapeOf(S s) { return s.template GetP<IRecordBuffer>(T::tape); }

// The disk side while the tape streams, else null.
template <class S> TTapeDisk* DiskOf(S s)
{
    return s.GetI(T::mode) == kDiskMode ? s.template GetP<TTapeDisk>(T::disk) : nullptr;
}

// The tape's sound, or null.
template <class S> IAudioBuf* SoundOf(S s)
{
    IRecordBuffer* tape = TapeOf(s);
    return tape ? tape->GetAudioBuf() : nullptr;
}

template <class S> int Capacity(S s)
{
    const IAudioBuf* sound = SoundOf(s);
    return sound ? sound->GetLength() : 0;
}

// 1 while a tape change holds the deck, else 0: stored by the owner, read by
// the UI thread once the hold was applied.
template <class S> int HeldBy(S s) { return int(std::atomic_ref<float>(*s.At(T::held)).load(std::memory_order_acquire)); }
template <class S> void SetHeldBy(S s, int held)
{
    std::atomic_ref<float>(*s.At(T::held)).store(float(held), std::memory_order_release);
}

// Where frame k of channel c sits in the block.
constexpr int BlockSlot(int c, int k) { return T::block + c * kTapeBlockFrames + k; }

template <class S> float EngineRate(S s) { return 1.0f / s.mem->mRateFactor; }
template <class S> int EngineHz(S s) { return int(std::lround(EngineRate(s))); }

// File frames in ms (0 while the rate is unknown).
float FileMs(int frames, int rate) { return rate > 0 ? float(double(frames) * 1000.0 / rate) : 0.0f; }

// Sends 1 (on) or 0 on the output when its shown flag says otherwise.
template <class S> void Show(S s, int shownSlot, int out, bool on)
{
    if ((s.GetI(shownSlot) != 0) == on)
        return;
    s.SetI(shownSlot, on);
    SendFromState(s, out, on ? 1.0f : 0.0f);
}

// ---------------------------------------------------------------- tape transfers

// Moves `count` frames between the block from `offset` on and the tape from `frame` on.
template <int Channels, class S> void WriteBlock(S s, int offset, int count, int frame)
{
    IAudioBuf* sound = SoundOf(s);
    for (int c = 0; sound && c < Channels; ++c)
        for (int k = 0; k < count; ++k)
            sound->SetValue(frame + k, std::clamp(s.GetF(BlockSlot(c, offset + k)), -kFullScale, kFullScale), c);
}

template <int Channels, class S> void ReadBlock(S s, int offset, int count, int frame)
{
    const IAudioBuf* sound = SoundOf(s);
    for (int c = 0; c < Channels; ++c)
        for (int k = 0; k < count; ++k)
            s.SetF(BlockSlot(c, offset + k), sound ? sound->GetValue(frame + k, c) : 0.0f);
}

// The next block from the tape, wrapping to its start within the recorded
// frames while the loop is on. Without the loop the block that reaches the
// end plays out, silent after the last frame, and the deck stops at the next
// block: answers false then (nothing to play).
template <int Channels, class S> bool TransferPlayBlock(S s)
{
    const int recorded = std::min(s.GetI(T::recorded), Capacity(s));
    const bool loop = s.GetI(T::loop) && recorded > 0;
    int position = std::clamp(s.GetI(T::position), 0, std::max(recorded, 0));
    if (position >= recorded && !loop) {
        s.SetI(T::deckState, kStopped);
        return false;
    }
    int filled = 0;
    while (filled < kTapeBlockFrames) {
        if (position >= recorded && !loop)
            break;
        if (position >= recorded)
            position = 0;
        const int count = std::min(kTapeBlockFrames - filled, recorded - position);
        ReadBlock<Channels>(s, filled, count, position);
        filled += count;
        position += count;
    }
    for (int c = 0; c < Channels; ++c)
        for (int k = filled; k < kTapeBlockFrames; ++k)
            s.SetF(BlockSlot(c, k), 0.0f);
    s.SetI(T::position, position);
    return true;
}

template <class S> int BlockIndex(S s) { return std::clamp(s.GetI(T::blockIndex), 0, kTapeBlockFrames); }

template <int Channels, class S> void FinishRecording(S s)
{
    s.SetI(T::lengthDue, 1);
    if (s.GetI(T::deckState) != kRecording)
        return;
    s.SetI(T::deckState, kStopped);
    const int position = std::clamp(s.GetI(T::position), 0, Capacity(s));
    const int held = std::min(BlockIndex(s), Capacity(s) - position);
    WriteBlock<Channels>(s, 0, held, position);
    s.SetI(T::position, position + held);
    s.SetI(T::recorded, position + held);
    if (IRecordBuffer* tape = TapeOf(s)) {
        tape->SetContentLength(position + held);
        tape->MarkModified();
    }
}

template <class S> void StartRecording(S s)
{
    if (s.GetI(T::deckState) == kRecording)
        return;
    s.SetI(T::position, 0);
    s.SetI(T::blockIndex, 0);
    s.SetI(T::deckState, kRecording);
}

// ---------------------------------------------------------------- the tick

template <class S> float Milliseconds(S s, int frames) { return float(frames) * 1000.0f * s.mem->mRateFactor; }

template <int Channels, class S> void RecordTick(S s, TTapeDisk* disk, const float* in)
{
    const int position = s.GetI(T::position);
    s.SetF(T::time, disk ? FileMs(position, disk->RecordRate()) : Milliseconds(s, position));
    if (disk && disk->StreamState() != IDiskStream::kRecording) {
        // The server found nothing left to do, yet the file is not recording: it did not open.
        s.SetI(T::deckState, kStopped);
        return;
    }
    Show(s, T::recShown, kOutRec, true);
    Show(s, T::playShown, kOutPlay, false);
    const int index = BlockIndex(s) % kTapeBlockFrames;
    for (int c = 0; c < Channels; ++c)
        s.SetF(BlockSlot(c, index), in[c]);
    if (index + 1 < kTapeBlockFrames) {
        s.SetI(T::blockIndex, index + 1);
        return;
    }
    s.SetI(T::blockIndex, kTapeBlockFrames);
    if (disk) {
        s.SetI(T::position, position + disk->Record(s.At(T::block), kTapeBlockFrames, EngineHz(s)));
    } else if (position < 0 || position + kTapeBlockFrames > Capacity(s)) {
        FinishRecording<Channels>(s);
    } else {
        WriteBlock<Channels>(s, 0, kTapeBlockFrames, position);
        s.SetI(T::position, position + kTapeBlockFrames);
    }
    s.SetI(T::blockIndex, 0);
}

// The recorded length in ms, sent when it changed.
template <class S> void SendLength(S s)
{
    const IRecordBuffer* tape = TapeOf(s);
    const IAudioBuf* sound = SoundOf(s);
    const int rate = sound ? sound->GetRate() : 0;
    const int ms = tape && rate > 0 ? int(int64_t(tape->GetPlayLength()) * 1000 / rate) : 0;
    if (ms == s.GetI(T::lastLength))
        return;
    s.SetI(T::lastLength, ms);
    SendFromState(s, kOutLength, float(ms));
}

// The file's length in ms, sent when it changed; nothing while no file is open.
template <class S> void SendFileLength(S s, const TTapeDisk& disk)
{
    if (disk.FileRate() <= 0)
        return;
    const int ms = int(disk.FileLengthMs());
    if (ms == s.GetI(T::lastLength))
        return;
    s.SetI(T::lastLength, ms);
    SendFromState(s, kOutLength, float(ms));
}

// The next block from the file. The block the file ran out in plays out, and
// the deck stops at the next, rewinding the file for the next Play. A block
// in which the file wrapped sends Wrap when its first frame plays.
template <class S> bool TransferFileBlock(S s, TTapeDisk& disk)
{
    if (s.GetI(T::fileEnded)) {
        s.SetI(T::fileEnded, 0);
        s.SetI(T::deckState, kStopped);
        disk.Ask(TTapeDisk::kRewind);
        return false;
    }
    const int engine = EngineHz(s);
    s.SetI(T::fileEnded, !disk.Play(s.At(T::block), s.GetI(T::loop) != 0, engine));
    const int before = s.GetI(T::position);
    const int after = disk.FilePosition();
    s.SetI(T::position, after);
    if (after < before && disk.FileRate() > 0) {
        const int64_t wrapped = int64_t(after) * engine / disk.FileRate();
        s.SetI(T::wrapDelay, int(std::max<int64_t>(kTapeBlockFrames - wrapped, 0)));
        s.SetI(T::wrapPending, 1);
    }
    return true;
}

template <class S> void SendWrapWhenHeard(S s)
{
    if (s.GetI(T::wrapPending) && s.GetI(T::blockIndex) >= s.GetI(T::wrapDelay)) {
        s.SetI(T::wrapPending, 0);
        SendFromState(s, kOutWrap, 1.0f);
    }
}

template <int Channels, class S> void PlayTick(S s, TTapeDisk* disk, float* out)
{
    const int position = s.GetI(T::position);
    const float t = disk ? FileMs(position, disk->FileRate()) : Milliseconds(s, position);
    if (!disk && t < s.GetF(T::time))
        SendFromState(s, kOutWrap, 1.0f);
    s.SetF(T::time, t);
    Show(s, T::recShown, kOutRec, false);
    Show(s, T::playShown, kOutPlay, true);
    if (s.GetI(T::lengthDue)) {
        s.SetI(T::lengthDue, 0);
        if (disk)
            SendFileLength(s, *disk);
        else
            SendLength(s);
    }
    if (s.GetI(T::blockIndex) >= kTapeBlockFrames || s.GetI(T::blockIndex) < 0) {
        if (!(disk ? TransferFileBlock(s, *disk) : TransferPlayBlock<Channels>(s)))
            return;
        s.SetI(T::blockIndex, 0);
    }
    const int index = s.GetI(T::blockIndex);
    for (int c = 0; c < Channels; ++c)
        out[c] = s.GetF(BlockSlot(c, index));
    SendWrapWhenHeard(s);
    s.SetI(T::blockIndex, index + 1);
}

template <int Channels, class S> void RunTick(S s, TTapeDisk* disk)
{
    const int state = s.GetI(T::deckState);
    if (state != kRecording && state != kPlaying) {
        Show(s, T::recShown, kOutRec, false);
        Show(s, T::playShown, kOutPlay, false);
        s.SetI(T::position, 0);
        s.SetF(T::time, 0.0f);
        s.SetI(T::wrapPending, 0);
    }
    float in[Channels];
    for (int c = 0; c < Channels; ++c)
        in[c] = s.In(c);
    const bool paused = s.GetI(T::pause) != 0;
    Show(s, T::pauseShown, kOutPause, paused);
    if (paused && state == kPlaying)
        return;
    float out[Channels];
    std::copy(in, in + Channels, out);
    if (!paused && state == kRecording)
        RecordTick<Channels>(s, disk, in);
    else if (!paused && state == kPlaying)
        PlayTick<Channels>(s, disk, out);
    for (int c = 0; c < Channels; ++c)
        s.SetF(T::out + c, out[c]);
}

// The frames the block holds go to the file, which the server then closes
// (and opens for playback). Where the stream is the deck's: in a tick, or
// while a tape change holds the deck.
template <class S> void FinishDiskRecording(S s, TTapeDisk& disk)
{
    s.SetI(T::finishDue, 0);
    s.SetI(T::lengthDue, 1);
    if (s.GetI(T::deckState) != kRecording)
        return;
    s.SetI(T::deckState, kStopped);
    if (disk.StreamState() != IDiskStream::kRecording)
        return;
    const int position = s.GetI(T::position) + disk.Record(s.At(T::block), BlockIndex(s), EngineHz(s));
    s.SetI(T::position, position);
    s.SetI(T::blockIndex, 0);
    if (IRecordBuffer* tape = TapeOf(s))
        tape->SetContentLength(position);
}

// While a tape change holds the deck, the input passes on and the tape rests;
// while stream commands wait the deck's ticks do not run: the outputs hold.
// A recording that Rec stopped, or whose disk refused a write, ends first.
template <int Channels, class S> void DeckTick(S s)
{
    if (HeldBy(s) != 0) {
        for (int c = 0; c < Channels; ++c)
            s.SetF(T::out + c, s.In(c));
        return;
    }
    TTapeDisk* disk = DiskOf(s);
    if (disk && !disk->Enter())
        return;
    if (disk && (s.GetI(T::finishDue) || disk->TakeRefusal())) {
        FinishDiskRecording(s, *disk);
        disk->Ask(TTapeDisk::kClose | TTapeDisk::kPlay, TTapeDisk::kRecord);
    }
    RunTick<Channels>(s, disk);
    if (disk)
        disk->Leave();
}

// Audio thread.
template <int Channels> void MonoAudio(TMem* mem) { DeckTick<Channels>(TMonoState(mem)); }

template <int Channels> constexpr TSampKernelRow DeckRow(int type)
{
    TSampKernelRow row = QualityRow(type, {MonoAudio<Channels>, MonoAudio<Channels>, MonoAudio<Channels>}, {});
    row.playsSuspended = true;
    return row;
}

constexpr TSampKernelRow kTapedeckKernelRows[] = {DeckRow<1>(types::kTapedeck1.number), DeckRow<2>(types::kTapedeck2.number)};

// ---------------------------------------------------------------- handlers
// The thread that owns the engine (see the top of this file).

template <class S> int ChannelCount(S s) { return s.mem->mpMod && s.mem->mpMod->IsType(types::kTapedeck2) ? 2 : 1; }

template <class S> void FinishRecordingOf(S s)
{
    if (ChannelCount(s) == 2)
        FinishRecording<2>(s);
    else
        FinishRecording<1>(s);
}

// A position from Pos (ms) that leaves a whole block to play where the recording allows.
template <class S> int PositionFromMs(S s, float ms)
{
    const int position = trunc_i32(double(EngineRate(s)) * double(ms) * double(0.001f));
    const int recorded = s.GetI(T::recorded);
    return position >= recorded - kTapeBlockFrames ? std::max(recorded - kTapeBlockFrames, 0) : position;
}

bool IsMemoryDeck(int mode) { return mode == kMemoryMode; }

// On disk the deck records once the server opened the file; a stop ends the
// recording at the next tick that may touch the stream (see DeckTick), and a
// file not opened yet is not opened.
template <class S> void RecordOnDisk(S s, bool on)
{
    TTapeDisk* disk = s.template GetP<TTapeDisk>(T::disk);
    if (!disk || (on && s.GetI(T::deckState) == kRecording))
        return;
    if (on) {
        s.SetI(T::position, 0);
        s.SetI(T::blockIndex, 0);
        s.SetI(T::deckState, kRecording);
        disk->Ask(TTapeDisk::kClose | TTapeDisk::kRecord, TTapeDisk::kPlay | TTapeDisk::kRewind);
    } else if (s.GetI(T::deckState) == kRecording) {
        s.SetI(T::finishDue, 1);
        disk->Ask(0, TTapeDisk::kRecord);
    } else {
        disk->Ask(TTapeDisk::kPlay);
    }
}

// A start asked while a tape change holds the deck waits for its end; the
// later start replaces the earlier, a stop cancels its own start, and Play
// asked after Rec is ignored, as it is while recording.
template <class S> void AskWhileHeld(S s, int start, bool on)
{
    const int asked = s.GetI(T::startAsked);
    if (on && !(start == kPlaying && asked == kRecording))
        s.SetI(T::startAsked, start);
    else if (!on && asked == start)
        s.SetI(T::startAsked, 0);
}

template <class S> void Record(S s, bool on)
{
    if (!IsMemoryDeck(s.GetI(T::mode))) {
        RecordOnDisk(s, on);
        return;
    }
    if (on) {
        if (s.GetI(T::deckState) == kRecording)
            return;
        s.SetI(T::deckState, kStopped);
        StartRecording(s);
    } else {
        FinishRecordingOf(s);
    }
}

template <class S> void OnRec(TMem* mem, int voice, float value)
{
    const S s(mem, voice);
    if (IsRestoringValues())
        return;
    if (HeldBy(s) != 0)
        AskWhileHeld(s, kRecording, value > 0.0f);
    else
        Record(s, value > 0.0f);
}

// A file open for playback continues where it is; one that is not opens.
template <class S> void PlayFromDisk(S s, bool on)
{
    TTapeDisk* disk = s.template GetP<TTapeDisk>(T::disk);
    if (!disk)
        return;
    if (!on) {
        s.SetI(T::deckState, kStopped);
        s.SetF(T::time, 0.0f);
        disk->Ask(TTapeDisk::kRewind);
        return;
    }
    s.SetI(T::lengthDue, 1);
    if (disk->StreamState() != IDiskStream::kPlayback)
        disk->Ask(TTapeDisk::kPlay);
    s.SetI(T::position, 0);
    s.SetI(T::fileEnded, 0);
    s.SetI(T::blockIndex, kForceTransfer);
    s.SetI(T::deckState, kPlaying);
}

template <class S> void Play(S s, bool on)
{
    if (s.GetI(T::deckState) == kRecording)
        return;
    if (!IsMemoryDeck(s.GetI(T::mode))) {
        PlayFromDisk(s, on);
        return;
    }
    if (!on) {
        s.SetI(T::deckState, kStopped);
        s.SetF(T::time, 0.0f);
        return;
    }
    s.SetI(T::lengthDue, 1);
    if (s.GetI(T::recorded) <= 0)
        return;
    s.SetI(T::position, PositionFromMs(s, s.GetF(T::posMs)));
    s.SetI(T::blockIndex, kForceTransfer);
    s.SetI(T::deckState, kPlaying);
}

template <class S> void OnPlay(TMem* mem, int voice, float value)
{
    const S s(mem, voice);
    if (IsRestoringValues())
        return;
    if (HeldBy(s) != 0)
        AskWhileHeld(s, kPlaying, value > 0.0f);
    else
        Play(s, value > 0.0f);
}

template <class S> void OnLoop(TMem* mem, int voice, float value)
{
    const S s(mem, voice);
    s.SetI(T::loop, value > 0.0f);
    if (TTapeDisk* disk = s.template GetP<TTapeDisk>(T::disk))
        disk->SetLoop(value > 0.0f);
}
template <class S> void OnPause(TMem* mem, int voice, float value) { S(mem, voice).SetI(T::pause, value > 0.0f); }

template <class S> void OnPos(TMem* mem, int voice, float value)
{
    const S s(mem, voice);
    if (value == s.GetF(T::posMs) || !IsMemoryDeck(s.GetI(T::mode)))
        return;
    s.SetF(T::posMs, value);
    if (s.GetI(T::deckState) != kPlaying || s.GetI(T::recorded) <= 0)
        return;
    s.SetI(T::position, PositionFromMs(s, value));
    s.SetI(T::blockIndex, kForceTransfer);
}

constexpr TSampHandlerEntry kTapedeckHandlers[] = {
    {119, OnRec<TMonoState>, OnRec<TPolyState>},       {120, OnPlay<TMonoState>, OnPlay<TPolyState>},
    {121, OnLoop<TMonoState>, OnLoop<TPolyState>},     {238, OnPause<TMonoState>, OnPause<TPolyState>},
    {239, OnPos<TMonoState>, OnPos<TPolyState>},
};

bool HasDeckState(const TSModul& module)
{
    return module.mpMem && module.mpMem->mpValues && !module.mpMem->IsPoly() &&
           module.IsTapedeck();
}

// ---------------------------------------------------------------- the disk side
// UI thread, with the deck's ticks held. The server reads the deck's slots
// that only a binding writes, and writes none outside a tape change's hold.

// The audio port's rate, 0 outside an ensemble.
int PortRateOf(const TSModul& module)
{
    auto* ensemble = EnsembleOf(&module);
    return ensemble ? int(std::lround(ensemble->PortSampleRate().Get())) : 0;
}

// The file's rate is the tape's from now on; the deck, recording already,
// starts writing at its next tick.
void StartDiskRecording(TMonoState s, TTapeDisk& disk, const TSModul& module, IFileName& name)
{
    if (!disk.OpenForRecording(name, EngineHz(s), PortRateOf(module)))
        return;
    if (IRecordBuffer* tape = TapeOf(s))
        tape->SetFileRate(disk.RecordRate());
}

void ServeDisk(TSModul& module, TTapeDisk& disk, uint32_t commands)
{
    const bool bound = HasDeckState(module) && TMonoState(module.mpMem).GetP<TTapeDisk>(T::disk) == &disk;
    const TMonoState s(bound ? module.mpMem : nullptr);
    auto* tape = dynamic_cast<IRecordBuffer*>(module.mpRecordBuffer.Get());
    IFileName* name = tape && tape->HasFileName() ? tape->GetFileName() : nullptr;
    // Outside a tape change's hold the deck's slots are the owner's, which ends its recordings itself.
    if (bound && (commands & TTapeDisk::kFinish) && HeldBy(s) != 0)
        FinishDiskRecording(s, disk);
    if (commands & TTapeDisk::kClose)
        disk.Close();
    if (bound && (commands & TTapeDisk::kRewind))
        disk.Rewind(EngineHz(s));
    if (bound && name && (commands & TTapeDisk::kRecord))
        StartDiskRecording(s, disk, module, *name);
    if (bound && name && (commands & TTapeDisk::kPlay) && name->Exists())
        disk.OpenForPlayback(*name, EngineHz(s));
}

// The deck's disk side, made with the first streaming tape and kept with the module.
TTapeDisk& DiskFor(TSModul& module)
{
    if (auto* disk = Query<TTapeDisk>(module.mpTapeDisk.Get()))
        return *disk;
    auto* disk = new TTapeDisk(module, ChannelCount(TMonoState(module.mpMem)), ServeDisk);
    module.mpTapeDisk.Reset(disk);
    return *disk;
}

// Ends a recording on disk and closes the file before the entry point returns.
void CloseDisk(TSModul& module)
{
    if (auto* disk = Query<TTapeDisk>(module.mpTapeDisk.Get())) {
        disk->Ask(TTapeDisk::kFinish | TTapeDisk::kClose, TTapeDisk::kRecord | TTapeDisk::kPlay | TTapeDisk::kRewind);
        disk->Serve();
    }
}

// ---------------------------------------------------------------- binding and holding

// What the UI thread prepares for a binding: the disk side is made (and its
// timer started) there, and whether the tape's file exists asks the file system.
struct TTapeBinding {
    IRecordBuffer* tape = nullptr;
    TTapeDisk* disk = nullptr;  // while the tape streams
    bool playable = false;
};

// UI thread.
TTapeBinding PrepareBinding(TSModul& module)
{
    TTapeBinding binding;
    binding.tape = dynamic_cast<IRecordBuffer*>(module.mpRecordBuffer.Get());
    if (!binding.tape || !binding.tape->IsStreaming())
        return binding;
    binding.disk = &DiskFor(module);
    binding.disk->Watch();
    binding.playable = binding.tape->HasFileName() && binding.tape->GetFileName()->Exists();
    return binding;
}

// Binds the deck to the tape, stopped. The thread that owns the block.
void BindTape(TMonoState s, const TTapeBinding& binding)
{
    BindHead(s, s.mem);
    s.SetP(T::tape, binding.tape);
    s.SetI(T::position, 0);
    s.SetI(T::blockIndex, 0);
    s.SetI(T::deckState, kStopped);
    s.SetI(T::lengthDue, 1);
    s.SetI(T::wrapPending, 0);
    s.SetI(T::fileEnded, 0);
    s.SetI(T::finishDue, 0);
    s.SetI(T::recorded, binding.disk ? 0 : std::max(binding.tape ? binding.tape->GetContentLength() : 0, 0));
    if (!binding.disk) {
        s.SetI(T::mode, kMemoryMode);
        return;
    }
    // The disk side never changes once made: a tick that reads the mode finds it whole.
    if (s.GetP<TTapeDisk>(T::disk) != binding.disk)
        s.SetP(T::disk, binding.disk);
    s.SetI(T::mode, kDiskMode);
    binding.disk->SetLoop(s.GetI(T::loop) != 0);
    // The tape's file may be another one now: it opens anew.
    binding.disk->Ask(TTapeDisk::kClose | (binding.playable ? uint32_t(TTapeDisk::kPlay) : 0u));
}

// The owner's side of a hold: a recording in memory ends, and the deck stops
// (on disk the UI thread finishes the file).
void HoldOnOwner(const TPanelPost& post)
{
    const TMonoState s(static_cast<TMem*>(post.target));
    if (HeldBy(s) == 0)
        s.SetI(T::startAsked, 0);
    if (!DiskOf(s)) {
        FinishRecordingOf(s);
        s.SetI(T::deckState, kStopped);
    }
    SetHeldBy(s, 1);
}

// A binding the UI thread prepared, posted to the owner.
TPanelPost BindingPost(TSModul& module, TPanelFkt apply)
{
    const TTapeBinding binding = PrepareBinding(module);
    TPanelPost post;
    post.apply = apply;
    post.target = module.mpMem;
    post.mustArrive = true;   // a deck left held stays silent
    post.value[0] = binding.disk != nullptr;
    post.value[1] = binding.playable;
    return post;
}

// The owner's side of a binding post (value 0: streaming, 1: the file plays).
TMonoState BindPosted(const TPanelPost& post)
{
    const TMonoState s(static_cast<TMem*>(post.target));
    const TSModul& module = *s.mem->mpMod;
    TTapeBinding binding;
    binding.tape = dynamic_cast<IRecordBuffer*>(module.mpRecordBuffer.Get());
    binding.disk = post.value[0] ? Query<TTapeDisk>(module.mpTapeDisk.Get()) : nullptr;
    binding.playable = post.value[1] != 0;
    BindTape(s, binding);
    return s;
}

// A deck bound anew starts from the tape's beginning.
void InitOnOwner(const TPanelPost& post) { BindPosted(post).SetF(T::posMs, 0.0f); }

// The owner's side of a release: the deck binds to the changed tape and
// starts what was asked meanwhile.
void ReleaseOnOwner(const TPanelPost& post)
{
    const TMonoState s = BindPosted(post);
    const int asked = s.GetI(T::startAsked);
    s.SetI(T::startAsked, 0);
    SetHeldBy(s, 0);
    if (asked == kRecording)
        Record(s, true);
    else if (asked == kPlaying)
        Play(s, true);
}

// Binds the deck on the owner, after everything posted before. The binding
// names the block the module has now, which a rebuild may exchange: it is not
// kept for a later tick. One that neither the queue nor a stop could take (a
// full queue behind a block stuck for good) leaves the deck as it was, held
// or unbound, until its tape changes again, and the user is told.
void BindOnOwner(TSModul& module, TPanelFkt bind)
{
    if (MakeOnOwner(module, BindingPost(module, bind), std::nullopt) != TAwaitAnswer::kRefused)
        return;
    ShowMessage(TMessage(MakeStr("The audio engine does not answer: a Tapedeck stays stopped until its tape changes.")),
                kBoxOk);
}

// How long the UI thread waits for the owner to apply a hold before it takes
// the engine: many block periods, far beyond a driver that runs.
constexpr auto kHoldAnswerTime = std::chrono::milliseconds(500);

// Returns once no block reads or writes the tape; a recording on disk is
// finished and its file closed. Behind a block stuck past the wait the tape
// must not change under it: the tape edit is refused and the user told. It
// is not kept for later: a tape that changed on its own once the engine came
// back, long after the musician moved on, would surprise more than a refusal
// they can try again. A hold made late is let go right after it: the deck,
// stopped by it, is not left held for good.
void HoldDeck(TSModul& module)
{
    if (!HasDeckState(module))
        return;
    TPanelPost post;
    post.apply = HoldOnOwner;
    post.target = module.mpMem;
    const TAwaitAnswer answer = MakeOnOwner(module, post, kHoldAnswerTime);
    if (answer == TAwaitAnswer::kPending)
        BindOnOwner(module, ReleaseOnOwner);
    if (answer != TAwaitAnswer::kApplied)
        ThrowAbort(EngineStuckMessage("the tape was not changed"));
    if (DiskOf(TMonoState(module.mpMem)))
        CloseDisk(module);
}

void ReleaseDeck(TSModul& module)
{
    if (!HasDeckState(module))
        return;
    BindOnOwner(module, ReleaseOnOwner);
    module.SetDisplayRefresh(1);
}

} // namespace

std::span<const TSampKernelRow> TapedeckKernelRows() { return kTapedeckKernelRows; }
std::span<const TSampHandlerEntry> TapedeckHandlers() { return kTapedeckHandlers; }

// The engine binds a block that plays on in place: the owner writes it, as
// after a tape change, whenever processing runs.
void TapedeckState::Init(TSModul& module)
{
    if (HasDeckState(module))
        BindOnOwner(module, InitOnOwner);
}

void TapedeckState::Attach(TSModul& module) { Init(module); }

void TapedeckState::Stop(TSModul& module)
{
    HoldDeck(module);
    ReleaseDeck(module);
}

namespace {

// A file position in engine-rate frames.
float EngineFrames(TMonoState s, int fileFrames, int fileRate)
{
    return fileRate > 0 ? float(double(fileFrames) * EngineRate(s) / fileRate) : float(fileFrames);
}

} // namespace

float TapedeckState::GetPosition(const TSModul& module)
{
    if (!HasDeckState(module))
        return -1.0f;
    const TMonoState s(module.mpMem);
    if (s.GetI(T::deckState) != kRecording)
        return -1.0f;
    const TTapeDisk* disk = DiskOf(s);
    return disk ? EngineFrames(s, s.GetI(T::position), disk->RecordRate()) : float(s.GetI(T::position));
}

float TapedeckState::GetPlayPosition(const TSModul& module)
{
    if (!HasDeckState(module))
        return -1.0f;
    const TMonoState s(module.mpMem);
    const TTapeDisk* disk = DiskOf(s);
    return disk ? EngineFrames(s, s.GetI(T::position), disk->FileRate()) : float(s.GetI(T::position));
}

float TapedeckState::GetLengthMs(const TSModul& module)
{
    if (!HasDeckState(module))
        return -1.0f;
    const TMonoState s(module.mpMem);
    const IRecordBuffer* tape = TapeOf(s);
    return tape ? Milliseconds(s, tape->GetPlayLength()) : 0.0f;
}

void TapedeckState::InstallTapeHooks()
{
    TTapeDeckHooks hooks;
    hooks.stop = HoldDeck;
    hooks.start = hooks.attach = ReleaseDeck;
    hooks.closeStream = CloseDisk;
    SetTapeDeckHooks(hooks);
}

} // namespace qv::sampling
