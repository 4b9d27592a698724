// Standard MIDI Files as the player holds them: every MIDI event of every
// track (track after track) and the tempo changes of all tracks as one map in
// time order (equal times in file order), with times in file ticks.
//
// The reader takes the file's bytes whole. Every track is bounded by its
// chunk length and must end with its end-of-track event inside it; lengths,
// times and counts are checked against what remains before anything is
// stored. System-exclusive and meta events are skipped, except the tempo.
// Running status carries over meta and SysEx events and from one track to
// the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct TMidiFileEvent {
    int32_t time;   // ticks from the track's start
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

struct TMidiFileTempo {
    int32_t time;
    float bpm;
};

// Indexes into the events; last < first for an empty track.
struct TMidiFileTrack {
    int first;
    int current;
    int last;
};

struct TMidiFileSong {
    int division = 0;   // ticks per quarter note
    int length = 0;     // the largest end time of the tracks
    std::vector<TMidiFileEvent> events;
    std::vector<TMidiFileTempo> tempos; // in time order
    std::vector<TMidiFileTrack> tracks;
};

enum class TMidiFileResult { Ok, NotMidi, Damaged };

// Fills song from the bytes; on failure song is left empty, and for a damaged
// file problem says what is wrong ("track 2 runs past the end of the file").
TMidiFileResult ReadMidiFile(const uint8_t* bytes, size_t size, TMidiFileSong& song, std::string& problem);

// Data bytes after a status byte, plus one: 3, 2 or 1; -1 below 0x80.
int MidiEventLength(int status);

} // namespace qv
