// The output ring of the wave driver's ring entries ("ALSA ring: ").
//
// The ring is 96000 frames (2.18 s) of 16-bit stereo. The driver locks the
// next frames at the write position, fills them and unlocks them; a lock that
// crosses the end of the ring comes in two parts. A lock spans one byte more
// than it hands out, so the write position moves on by exactly the frames
// locked and wraps to 0 the same way whether the ring ends inside the block
// or right behind it (then the second part is that one byte: no frames). The
// play distance is counted from the play cursor to the write position modulo
// the ring, so equal positions count as a full ring.
#pragma once

#include <cstdint>
#include <memory>

namespace qv {

class TDsRing {
public:
    static constexpr int kFrames = 96000;
    static constexpr uint32_t kBytes = uint32_t(kFrames) * 4;

    // The parts of a lock; second is null when the lock did not wrap.
    struct TParts {
        int16_t* first = nullptr;
        int firstFrames = 0;
        int16_t* second = nullptr;
        int secondFrames = 0;
    };

    // Allocates the ring, silent, with the write position at 0. UI thread.
    TDsRing();

    // Locks the next frames (fewer than the ring holds) and moves the write
    // position past them. Audio thread.
    TParts Lock(int frames);
    // The parts of the last lock.
    const TParts& Locked() const { return mLocked; }

    // Bytes from the ring's start, a multiple of 4 below kBytes.
    uint32_t WritePosition() const { return mWrite; }
    void SetWritePosition(uint32_t bytes) { mWrite = (bytes & ~3u) % kBytes; }
    // Frames from the play cursor (bytes) to the write position, 1 to kFrames.
    int PlayDistance(uint32_t playCursor) const;
    // The play cursor of a device that has `queued` frames still to play
    // behind the write position.
    uint32_t CursorBehind(int queued) const;

private:
    std::unique_ptr<int16_t[]> mData;
    uint32_t mWrite = 0;
    TParts mLocked;
};

} // namespace qv
