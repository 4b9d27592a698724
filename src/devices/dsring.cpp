/*
 * Hands out stretches of a circular sample buffer and converts between its write position and a
 * device's play cursor.
 */
#include "devices/dsring.h"

#include <algorithm>

namespace qv {

TDsRing::TDsRing() : mData(new int16_t[size_t(kFrames) * 2]()) {}

TDsRing::TParts TDsRing::Lock(int frames)
{
    frames = std::clamp(frames, 0, kFrames - 1);
    const uint32_t bytes = uint32_t(frames) * 4 + 1;
    const uint32_t firstBytes = std::min(bytes, kBytes - mWrite);
    const uint32_t secondBytes = bytes - firstBytes;
    mLocked.first = mData.get() + mWrite / 2;
    mLocked.firstFrames = int(firstBytes / 4);
    mLocked.secondFrames = int(secondBytes / 4);
    mLocked.second = mLocked.secondFrames > 0 ? mData.get() : nullptr;
    // Takes the extra byte back: at 383996, two frames lock 9 bytes, 4 before the end and 5 behind
    // it, and the position becomes 4.
    mWrite = secondBytes > 0 ? secondBytes - 1 : mWrite + firstBytes - 1;
    return mLocked;
}

int TDsRing::PlayDistance(uint32_t playCursor) const
{
    playCursor %= kBytes;
    const uint32_t ahead = mWrite > playCursor ? mWrite - playCursor : mWrite + kBytes - playCursor;
    return int(ahead / 4);
}

uint32_t TDsRing::CursorBehind(int queued) const
{
    // A full ring of queued frames wraps to 0, so the cursor equals the write position.
    const uint32_t behind = (uint32_t(std::clamp(queued, 0, kFrames)) * 4) % kBytes;
    return (mWrite + kBytes - behind) % kBytes;
}

} // namespace qv
