// The sound files, sample maps and tapes that module records name.
//
// Sample-playing modules store a sample-map reference in their record, the
// tape decks the settings and file of their tape, and older Sampler records a
// single sample. Until the sample layer loads the sounds themselves, a
// module keeps what its record names so that writing it gives the same
// record again: the map's settings and, for each entry, the sound's file name
// and the entry's settings. Sound data embedded in a file is passed over and
// not kept; the written record names the sound by its file. UI thread.
#pragma once

#include "base/str.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qv {

class TInOut;

// A file-name record: folder, name with extension, file type.
struct TFileNameRef {
    TStr folder;
    TStr name;
    int32_t type = 0;

    void Read(TInOut& stream);
    void Write(TInOut& stream) const;
    bool operator==(const TFileNameRef&) const = default;
};

struct TSampleMapEntryRef {
    // Settings after the sound, in record order: left split, root key, tune,
    // detune, gain, pan (float bits), start, end, loop backward, loop on,
    // loop alternate, loop in release, loop start, loop end, use analysis, tempo.
    static constexpr int kFields = 16;
    static constexpr int kRootKey = 1;
    static constexpr int kPan = 5;
    TFileNameRef sound;
    std::array<int32_t, kFields> fields{0, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 85};

    bool operator==(const TSampleMapEntryRef&) const = default;
};

struct TSampleMapRef {
    static constexpr int kMaxEntries = 128;
    int32_t option = 0;
    int32_t noStereo = 0;
    TFileNameRef mapFile;
    std::vector<TSampleMapEntryRef> entries;

    // The map record. Refuses the file (20003) for an entry count above 128,
    // a newer version (20175) or sound data beyond the end of the file.
    void Read(TInOut& stream);
    void Write(TInOut& stream) const;
    // The single-sample record of older Sampler records; the sample data of
    // a module that kept its sound is passed over.
    void ReadLegacySample(TInOut& stream, bool keepsSound);
    bool operator==(const TSampleMapRef&) const = default;
};

// What a tape deck's record keeps of its tape.
struct TTapeRef {
    int32_t mode = 0;
    int32_t length = 0;         // seconds; 0: the tape is the file below
    TStr path;                  // the tape's sound file
    int32_t defaultLength = 20; // seconds
    bool operator==(const TTapeRef&) const = default;
};

struct TModuleSounds {
    TSampleMapRef map;
    TTapeRef tape;
    bool operator==(const TModuleSounds&) const = default;
};

} // namespace qv
