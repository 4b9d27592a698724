// The frames a kernel reads of an entry's sound at this tick, with the
// silence to read in their place given by the caller: the engine's kernels
// pass the engine's null signal, the kernel library the copy it was handed,
// so both read through the same few lines (the library links nothing of the
// program and reaches the sound only through its interface).
// Audio thread: asked at every tick, never kept (a sound that is loaded
// again frees its old frames at a block boundary).
#pragma once

#include "sampling/soundaccess.h"

#include "sound/audiofilemap.h"

#include <algorithm>

namespace qv::sampling {

// Frame `frame` of the sound's two channels (a mono sound's one channel
// twice), kept inside 0 .. length so that a reader may look three frames on
// (every sound has guard frames), and the length; `silence` (at least four
// zeros) and length 0 without a sound.
inline TLiveFrames LiveFramesAt(const IAudioFileMapEntry* entry, int32_t frame, const float* silence)
{
    const TSoundFrames* frames = entry ? entry->GetFrames() : nullptr;
    if (!frames)
        return {silence, silence, 0};
    const int32_t inside = std::clamp(frame, int32_t(0), int32_t(frames->length));
    return {frames->data[0] + inside, frames->data[1] + inside, frames->length};
}

// LiveFramesAt for the many voices or grains of one kernel call, which mostly
// read one sound: each entry's frames are asked for once while the entry
// stays the same, and are then read directly. Audio thread, for one call
// (one tick): the frames may be replaced at the next block boundary.
class TTickFrames {
public:
    explicit TTickFrames(const float* silence) : mSilence(silence), mFrames{silence, silence, 0} {}

    // The entry's frames from frame 0, as LiveFramesAt gives them.
    const TLiveFrames& Of(const IAudioFileMapEntry* entry)
    {
        if (entry != mEntry) {
            mEntry = entry;
            mFrames = LiveFramesAt(entry, 0, mSilence);
        }
        return mFrames;
    }
    // LiveFramesAt(entry, frame).
    TLiveFrames At(const IAudioFileMapEntry* entry, int32_t frame)
    {
        const TLiveFrames& frames = Of(entry);
        const int32_t inside = std::clamp(frame, int32_t(0), frames.length);
        return {frames.left + inside, frames.right + inside, frames.length};
    }

private:
    const float* mSilence;
    const IAudioFileMapEntry* mEntry = nullptr;
    TLiveFrames mFrames;
};

} // namespace qv::sampling
