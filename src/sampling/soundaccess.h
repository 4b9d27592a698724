// What the sample modules read of a module, its sample map, an entry and the
// entry's sound.
//
// These are the only places where the sample modules call into the sound
// library and the module model. They run when a voice attaches an entry, at a
// trigger and at a loop turn, never per sample; they only read (apart from
// NoteCurrentSample, which tells the module's sample views). A null entry
// stands for "no sample": its answers are those of silence.
// Any thread that may run the calling routine.
#pragma once

#include <cstdint>

namespace qv {
class IAudioFileMap;
class IAudioFileMapEntry;
class TSModul;
} // namespace qv

namespace qv::sampling {

struct TSoundFacts {
    int32_t length = 1;         // frames; 1 without a sound
    float samplesPerMs = 1.0f;  // the sound's rate x 0.001; 1.0 without a sound
};

struct TLoopSettings {
    int32_t on = 0;
    int32_t alternating = 0;
    int32_t inRelease = 1;
};

// A loop window in frames.
struct TLoopWindow {
    int32_t start = 0;
    int32_t length = 0;
};

TSoundFacts FactsOf(const IAudioFileMapEntry* entry);
int32_t IsBackward(const IAudioFileMapEntry* entry);
// Playback frames per output tick per Hz of the played frequency.
float RateFactorOf(const IAudioFileMapEntry* entry);
TLoopSettings LoopSettingsOf(const IAudioFileMapEntry* entry);
// The sound file's loop window, kept inside the sound: a negative start
// becomes 0, a length beyond the sound the sound's length, and a window that
// runs past the end is moved back to end at the last frame's end. Empty
// without an entry.
TLoopWindow SoundLoopOf(const IAudioFileMapEntry* entry);
// A loop window kept inside a sound of `soundLength` frames, as above (a
// negative length counts as 0).
TLoopWindow LoopInside(int64_t start, int64_t length, int32_t soundLength);
// The sound's length in ms.
float LengthMsOf(const IAudioFileMapEntry* entry);
// What a kernel reads of the frames the entry's sound publishes now: two
// channels from a frame on (a mono sound's one channel twice) and the sound's
// length (liveframes.h).
struct TLiveFrames {
    const float* left;
    const float* right;
    int32_t length;
};

// What a re-synthesis module takes of an entry when it starts a chunk; all 0
// without an entry (a rate of 0 without a sound).
struct TEntryVoicing {
    float pan = 0.0f;  // -1 left .. 1 right
    int32_t rootKey = 0;
    int32_t detuneCents = 0;
    int32_t rate = 0;  // the sound's sample rate in Hz
};
TEntryVoicing VoicingOf(const IAudioFileMapEntry* entry);
// The entry's gain in dB; 0 without an entry.
int32_t GainDbOf(const IAudioFileMapEntry* entry);
// Whether grains snap to the sound's analysis marks ("Signal - Informed
// Re-Synthesis").
int32_t IsInformed(const IAudioFileMapEntry* entry);
// The analysis mark of the block that holds the frame, and a span's start and
// length snapped to marks; unchanged while the sound has no analysis (the
// sound library analyses the sounds of the re-synthesis modules' maps when
// they are loaded). Audio thread allowed.
int32_t SnapToMark(const IAudioFileMapEntry* entry, int32_t frame);
void SnapSpan(const IAudioFileMapEntry* entry, int32_t& start, float& length);
// `frame` moved to lie as far from its analysis block's mark as `previous`
// lies from its own, so that a slice started there joins one that plays
// `previous` in phase; kept on the sound, and unchanged while the sound has
// no analysis. Audio thread allowed.
int32_t AlignToMarks(const IAudioFileMapEntry* entry, int32_t previous, int32_t frame);
// The entry's estimate of its sound's length in sixteenth notes, at least 1.
int32_t SixteenthsOf(const IAudioFileMapEntry* entry);

// The entry of the map for the key (truncated) and velocity, or null.
const IAudioFileMapEntry* FindEntry(IAudioFileMap* map, float key, int32_t velocity);
IAudioFileMap* MapOf(const TSModul& module);
// Whether the map plays stereo; a module without map counts as stereo.
bool HoldsStereo(const IAudioFileMap* map);
int32_t IsOscillatorMode(const TSModul& module);
// The module's current sample becomes the entry; its sample views redraw
// when it changed.
void NoteCurrentSample(TSModul* module, const IAudioFileMapEntry* entry);

} // namespace qv::sampling
