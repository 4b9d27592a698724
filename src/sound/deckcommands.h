// The two disk decks of the engine runner: the command records the deck
// windows send, the flags the audio thread reads, and the runner's side that
// takes the commands.
//
// The player deck plays a sound file from disk into the engine's audio input;
// the recorder deck records the engine's output into a file (starting and
// stopping at once, at song positions, on MIDI notes or with the transport)
// and can play the recording back in place of the engine's output. Commands
// run on the UI thread and answer in their record; what they change for the
// audio thread are the atomic flags below. A command that must stop the audio
// side's use of a stream clears the flag first and waits for the block under
// way to end. The audio thread only ever clears a play flag it finds set (at
// the end of a file), so a flag the UI thread set meanwhile is never lost.
#pragma once

#include "base/str.h"

#include <atomic>

namespace qv {

// The player's command record. Codes: 1 play, 2 pause toggle, 3 loop,
// 4 stop, 5 load, 6 status.
struct TPlayDeckCommand {
    int code = 0;
    float position = 0.0f; // out, seconds (status)
    float length = 0.0f;   // out, seconds (load)
    int fileRate = 0;      // out (load)
    int active = 0;        // out: playing or paused
    int paused = 0;        // out (status)
    int loop = 0;          // in (code 3)
    int stopped = 0;       // out: a file is open and neither plays nor pauses
    TStr name;             // in: with extension (load)
    TStr folder;           // in (load)
    int type = 0;          // in (load)
};

// The recorder's command record. Codes: 0 record (arm), 1 pause / resume,
// 2 stop, 3 play back, 5 length, 6 new file, 7 status, 8 rename.
struct TRecordDeckCommand {
    int code = 0;
    float time = 0.0f;   // out, seconds recorded or played back (status)
    float length = 0.0f; // out, seconds of the file (codes 2 and 5)
    int recordLamp = 0;  // out: recording or armed
    int playingBack = 0; // out
    int armed = 0;       // out
    int fileInUse = 0;   // out: the record stream is open
    TStr name;           // in/out: with extension
    TStr folder;         // in/out
    int type = 0;        // in/out
    TStr newName;        // in (code 8)
};

// Start modes: at the song position, on a note-on (or the resume command);
// any other value starts by the resume command only. Stop modes: on the
// transport's stop, on a note-off, after the sync length.
enum TDeckTrigger : int {
    kStartAtSongPosition = 1,
    kStopOnTransport = 1,
    kTriggerOnNote = 2,
    kStopAfterLength = 3,
};

struct TDeckFlags {
    std::atomic<int> playing{0};
    std::atomic<int> paused{0};
    std::atomic<int> inputMuted{0};
    std::atomic<int> playLoop{0};
    std::atomic<int> playEnded{0};
    std::atomic<int> recording{0};
    std::atomic<int> armed{0};
    std::atomic<int> playingBack{0};
    std::atomic<int> playbackEnded{0};
    std::atomic<int> playbackLoop{0};
    std::atomic<int> waitSyncStart{0};
    std::atomic<int> waitSyncStop{0};
    std::atomic<int> syncStart{0};
    std::atomic<int> syncLength{4};
    std::atomic<float> syncOffset{0.0f};
    std::atomic<int> startMode{0};
    std::atomic<int> stopMode{0};
    std::atomic<int> playWithRecord{0};
};

// What the decks send their commands to: the engine runner of the audio
// driver. Each command runs at once and answers in its record. UI thread.
class IDeckCommands {
public:
    virtual void PlayDeckCommand(TPlayDeckCommand& command) = 0;
    virtual void RecordDeckCommand(TRecordDeckCommand& command) = 0;

protected:
    ~IDeckCommands() = default;
};

} // namespace qv
