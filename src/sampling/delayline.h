// One voice's delay line as a delay kernel sees it in one tick.
//
// The lines belong to the module's delay buffer (sound/delaybuffer.h), which
// publishes a new set whole at a block boundary and binds the module's voices
// again only afterwards. So a kernel never keeps a line's address in its
// state: it keeps the buffer and positions as indices, takes the voice's line
// from the published set at every tick and brings a position that lies
// outside the line back to its first sample. A binding that races a running
// kernel can then at worst restart a ring, never move a write outside it.
// The voices of one kernel call share their module's buffer, so a kernel asks
// for the published set once per call (TTickLines).
#pragma once

#include "sound/delaybuffer.h"

namespace qv::sampling {

struct TDelayLine {
    float* data = nullptr;  // null: the voice has no line
    int length = 0;         // frames; every line has kDelayMarginFrames readable frames past its end

    // A stored position, or 0 when it lies outside the line.
    int Held(int position) const { return position >= 0 && position < length ? position : 0; }
    // The position after p, wrapping at the end.
    int Next(int p) const { return p + 1 >= length ? 0 : p + 1; }
};

// The voices' lines in the buffers' published sets, each set asked for once
// while the buffer stays the same. Any thread, for one kernel call (the UI
// thread's answers hold until it changes the buffer itself).
class TTickLines {
public:
    // The voice's line; none without a buffer, for a voice beyond the set's
    // count and for lines of no frames.
    TDelayLine Of(const IDelayBuffer* buffer, int voice)
    {
        if (buffer != mBuffer) {
            mBuffer = buffer;
            mLines = buffer ? buffer->Lines() : nullptr;
        }
        if (!mLines || voice >= mLines->count || mLines->length <= 0)
            return {};
        return {mLines->frames[size_t(voice)], mLines->length};
    }

private:
    const IDelayBuffer* mBuffer = nullptr;
    const TDelayLines* mLines = nullptr;
};

// One voice's line, as TTickLines gives it. Any thread.
inline TDelayLine DelayLineOf(const IDelayBuffer* buffer, int voice) { return TTickLines().Of(buffer, voice); }

} // namespace qv::sampling
