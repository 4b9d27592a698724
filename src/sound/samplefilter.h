// TSampleFilter: which zones of a sampler disc's key group the import turns
// into map entries, by velocity range, key range and stereo side. UI thread.
#pragma once

#include "base/object.h"
#include "sound/akaiformat.h"

namespace qv {

// Which zones pass by the side their sample's name marks.
enum TStereoCondition : int {
    kAnySide = 0,
    kLeftSide = 1,
    kRightSide = 2,
    kNoSide = 3,
    kEitherSide = 4,
};

class TSampleFilter : public virtual TBase {
public:
    TSampleFilter(int velocityLow, int velocityHigh, int keyLow, int keyHigh, int stereoSide)
        : mVelocityLow(velocityLow), mVelocityHigh(velocityHigh), mKeyLow(keyLow), mKeyHigh(keyHigh),
          mStereoSide(stereoSide)
    {
    }

    // The zone exists, passes the side condition, and its velocity range and
    // the key group's key range overlap the filter's.
    bool Matches(const AkaiKeyGroupInfo& keyGroup, int zone) const;

private:
    bool PassesSide(const char* name) const;

    int mVelocityLow;
    int mVelocityHigh;
    int mKeyLow;
    int mKeyHigh;
    int mStereoSide;
};

// What the import always passes: every velocity, key and side.
inline TSampleFilter AcceptEveryZone() { return TSampleFilter(0, 127, 0, 127, kAnySide); }

} // namespace qv
