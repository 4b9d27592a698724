// The MIDI file player as the ensemble and the engine's runner see it, and
// how one is made.
//
// The ensemble owns one player, made by the factory the device layer
// registers (none without it). The player plays against the engine's song
// position in MIDI clocks: the runner asks for the next event's position once
// per sample and lets the player play what is due, on the thread that owns
// the engine. Loading, the loop and ignore-tempo switches and the playing
// flag belong to the UI thread.
#pragma once

#include "base/object.h"

namespace qv {

class IFileName;
class TEnsemble;

class IMFPlayer : public virtual IBase {
public:
    // ---- the thread that owns the engine ----
    // Plays the events of the current time and finds the next one.
    virtual void PlayDueEvents() = 0;
    // Notes off, back to the start.
    virtual void Rewind() = 0;
    // Back to the start, notes off.
    virtual void Reset() = 0;
    // Note off for every key the file holds down, and every pedal it holds
    // down let go.
    virtual void AllNotesOff() = 0;
    // The song position in MIDI clocks: the cursors move there.
    virtual void Locate(int clocks) = 0;
    // Whether the runner needs to ask for the next event's position: a file
    // is loaded and plays.
    virtual bool IsActive() = 0;
    // MIDI clocks of the next due event.
    virtual float NextEventPosition() = 0;
    // Serves the UI thread's stop at a block start.
    virtual void ServiceRequests() = 0;

    // ---- UI thread ----
    // 1 when read whole; else the player holds nothing (a message says why).
    virtual int LoadMidiFile(IFileName* name) = 0;
    // Clears the loaded flag and waits until the engine's thread has left
    // the player; afterwards nothing plays until the next load.
    virtual void Unload() = 0;
    virtual bool IsLoaded() = 0;
    // Playing stops and the sounding notes end (on the engine's thread).
    virtual void Stop() = 0;
    virtual void SetPlaying(bool on) = 0;
    virtual bool IsPlaying() = 0;
    // Every event of a file that does not loop has played: a new start
    // begins from the song's start.
    virtual bool HasEnded() = 0;
    virtual bool GetLoop() = 0;
    virtual void SetLoop(bool on) = 0;
    virtual bool GetIgnoreTempo() = 0;
    virtual void SetIgnoreTempo(bool on) = 0;
    virtual float ClocksPerTick() = 0;
    virtual void SetDivision(int ticksPerQuarter) = 0;
};

using TMFPlayerFactory = IMFPlayer* (*)(TEnsemble& ensemble);

// Null: ensembles get no player. UI thread, at start-up.
void SetMFPlayerFactory(TMFPlayerFactory factory);
// The registered factory's player, else null.
IMFPlayer* CreateMFPlayer(TEnsemble& ensemble);

} // namespace qv
