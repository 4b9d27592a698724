// The MIDI file player: a Standard MIDI File in memory, played into the
// ensemble's MIDI dispatch in step with the engine's song position.
//
// Positions: the file counts ticks, the song position MIDI clocks (24 per
// quarter note), so a tick is 24 / division clocks. The runner asks for the
// next event's position once per sample and calls PlayDueEvents when the
// song reaches it; the events of that tick then go out track by track, the
// tempo changes first. Every key the file holds down and every pedal
// (controllers 64 to 69) it presses is tracked per channel, so that stopping
// the transport, rewinding, locating, the loop's end or the file's end (its
// length, reached while anything is held) lets them all go. The file plays
// as an origin of its own (TMidiOrigin::kFile): what it lets go is what it
// holds, never a key or pedal the musician holds down beside it.
// Wherever it starts (a load, a seek, each loop pass) the file plays at the
// tempo its map gives there: 120 BPM before its first tempo change, as for
// any standard MIDI file, unless the file's tempo is ignored.
//
// The player follows the song clock as the runner's song follower: a stop
// ends its notes, a new song position rewinds it and locates it there, and
// it is asked again whenever the song reaches the next event's position. A
// file starts to play with the song position set after it is loaded.
//
// Threads. Playing (PlayDueEvents, Locate, Reset, Rewind, AllNotesOff) runs on
// the thread that owns the engine, loading on the UI thread. A load clears
// the loaded flag and waits until the engine's thread is out of the player
// before it frees the old events: each playing call marks itself busy and
// tests the flag after that, so once the UI thread saw the flag cleared and
// the player idle, nothing reads the arrays any more. The UI thread's stop
// asks the engine's thread to end the notes at its next block start (or does
// it itself while no block runs).
#pragma once

#include "devices/audioinout.h"
#include "devices/midifile.h"
#include "model/ensemble/mfplayer.h"

#include <array>
#include <bitset>
#include <cmath>
#include <atomic>

namespace qv {

class TEnsemble;

class TMFPlayer : public TBase, public virtual IMFPlayer, public ISongFollower {
public:
    // Files larger than this are not MIDI files anyone plays.
    static constexpr int64_t kMaxFileBytes = 16 << 20;

    explicit TMFPlayer(TEnsemble& ensemble);
    ~TMFPlayer() override;

    // ---- the engine's thread ----
    void PlayDueEvents() override;
    void Rewind() override;
    void Reset() override;
    void AllNotesOff() override;
    void Locate(int clocks) override;
    bool IsActive() override { return IsPlaying() && IsLoaded(); }
    float NextEventPosition() override { return mNextPosition.load(std::memory_order_relaxed); }
    void ServiceRequests() override;
    int GetLoopCount() const { return mLoopCount; }
    void TransportStarted(bool) override {}
    void TransportStopped() override { AllNotesOff(); }
    void SongPositionSet(int clocks) override;
    float PlayDue(float songPosition, int frame) override;

    // ---- UI thread ----
    int LoadMidiFile(IFileName* name) override;
    void Unload() override;
    bool IsLoaded() override { return mLoaded.load() != 0; }
    void Stop() override;
    void SetPlaying(bool on) override { mPlaying.store(on ? 1 : 0); }
    bool IsPlaying() override { return mPlaying.load() != 0; }
    bool HasEnded() override { return IsLoaded() && std::isinf(NextEventPosition()); }
    bool GetLoop() override { return mLoop.load(std::memory_order_relaxed) != 0; }
    void SetLoop(bool on) override { mLoop.store(on ? 1 : 0, std::memory_order_relaxed); }
    bool GetIgnoreTempo() override { return mIgnoreTempo.load(std::memory_order_relaxed) != 0; }
    void SetIgnoreTempo(bool on) override { mIgnoreTempo.store(on ? 1 : 0, std::memory_order_relaxed); }
    float ClocksPerTick() override { return mClocksPerTick; }
    void SetDivision(int ticksPerQuarter) override;
    // Installs a song read elsewhere (tests, the loader). UI thread.
    void Install(TMidiFileSong&& song);

private:
    // Marks the engine's thread inside the player while it lives.
    class TBusy;
    void ComputeNextEventTime();
    void PlayTempoChanges();
    void PlayTrackEvents(TMidiFileTrack& track);
    void TrackHeld(const TMidiFileEvent& event);
    bool HoldsAnything() const;
    void RewindCursors();
    void TakeTempoInForce();
    void SetEngineTempo(float bpm);

    TEnsemble& mEnsemble;
    std::atomic<int> mIgnoreTempo{0};
    std::atomic<int> mLoop{0};
    int mLoopCount = 0;
    int mCurrentTime = 0;
    int mTempoIndex = 0;
    float mClocksPerTick = 1000.0f;
    std::atomic<float> mNextPosition{0.0f};
    TMidiFileSong mSong;
    // Per channel, the keys and the pedals (from controller 64) held down.
    std::array<std::bitset<128>, 16> mKeysDown{};
    std::array<std::bitset<6>, 16> mPedalsDown{};

    std::atomic<int> mLoaded{0};
    std::atomic<int> mPlaying{0};
    std::atomic<int> mBusy{0};
    std::atomic<int> mNotesOffRequest{0};
};

// The ensemble's player (the model's factory), null after the out-of-memory
// message.
IMFPlayer* NewMFPlayer(TEnsemble& ensemble);

} // namespace qv
