/*
 * Tests one zone of a key group by its name's stereo side and by overlap with the velocity and key
 * ranges.
 */
#include "sound/samplefilter.h"

namespace qv {

bool TSampleFilter::PassesSide(const char* name) const
{
    const int side = AkaiStereoSide(name);
    switch (mStereoSide) {
    case kAnySide:
        return true;
    case kLeftSide:
        return side == 1;
    case kRightSide:
        return side == 2;
    case kNoSide:
        return side == 0;
    case kEitherSide:
        return side != 0;
    // An unknown condition passes no zone.
    default:
        return false;
    }
}

bool TSampleFilter::Matches(const AkaiKeyGroupInfo& keyGroup, int zone) const
{
    if (zone < 0 || zone >= keyGroup.zoneCount || zone >= kAkaiZones)
        return false;
    const AkaiZoneInfo& info = keyGroup.zones[zone];
    // Range ends are inclusive: a zone of velocities 0 to 63 still passes a filter of 63 to 127.
    return PassesSide(info.name) && info.highVelocity >= mVelocityLow && info.lowVelocity <= mVelocityHigh
        && keyGroup.HighKey() >= mKeyLow && keyGroup.LowKey() <= mKeyHigh;
}

} // namespace qv
