// Delay memory of the delay-type modules (Static Delay, Mod. Delay, Diffuser
// Delay, Grain Delay, Scope, Multi-Tap Delay): one float mono line per voice,
// all of one length in milliseconds at the engine's rate, each with 3 margin
// frames on both sides so that interpolating readers run past the ends
// without tests. With vector kernels the voice count is padded to a multiple
// of the vector width, so every group of voices finds its lines.
//
// Threads. The buffer is changed on the UI thread only. The delay kernels
// read the lines on the audio thread through Lines(), which is published
// whole: a new length or voice count builds every line aside, swaps the set
// at an audio block boundary (model/tables/tablecells.h), rebinds the owner's voices
// and only then frees the old lines.
#pragma once

#include "base/object.h"
#include "sound/audiobuf.h"

#include <array>

namespace qv {

class TSModul;

constexpr int kMaxDelayLines = 64;
constexpr int kDelayMarginFrames = 3;

// What a delay kernel reads: line i for i below count, each GetLength()
// frames plus the margins, and its frame 0 (so a kernel finds its voice's
// samples without a call). Never changed once published.
struct TDelayLines {
    std::array<IAudioBuf*, kMaxDelayLines> lines{};
    std::array<float*, kMaxDelayLines> frames{};
    int count = 0;
    int length = 0; // frames of every line
};

class IDelayBuffer : public virtual IBase {
public:
    virtual int GetChannelCount() const = 0;
    // Rounds as the factory does; reallocates only when the count changes.
    virtual void SetChannelCount(int channels) = 0;
    virtual int GetLengthMs() const = 0;
    // Reallocates, also for the same length.
    virtual void SetLengthMs(int ms) = 0;
    // Line i (null at or above the count and outside 0 .. 63). UI thread.
    virtual IAudioBuf* GetChannel(int i) const = 0;
    // Makes every line again at the engine's current rate; 20087 when memory
    // runs out, which leaves no lines and length 0.
    virtual void Reallocate() = 0;
    // The published lines. Audio thread allowed.
    virtual const TDelayLines* Lines() const = 0;
};

// A delay buffer of the owner with the channel count (above 1 padded to the
// vector width while vector kernels are active, at most 64) and length; null
// when it cannot be made (after the allocation idiom's message).
IDelayBuffer* NewDelayBuffer(TSModul* owner, int channels, int lengthMs);

} // namespace qv
