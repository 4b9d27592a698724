// The looks of the panel controls: the program's images (knob and fader
// strips, buttons, switches, lamps, meter segments) tinted with two of an
// instrument's panel colours.
//
// An image is a two-colour mask: red is the grey base, green the amount of
// colour A (the panel colour), blue the amount of colour B (the indicator
// colour). One tinted picture is kept per image and colour pair, shared by
// every instrument with those colours; the instruments are its users. When an
// instrument that is the only user of its picture asks with new colours, the
// picture is tinted again in place, so every view that holds it shows the new
// look; a picture other instruments still use is left to them and the asking
// instrument gets another. A picture goes with its last user. The lamp and
// the meter segments are two images: the next id tinted, the id itself (the
// light) added on top. UI thread only.
#pragma once

#include "frame/color.h"

namespace qv {

class IBmp;

class TProcessedBmp {
public:
    // The tinted look of image id for the instrument (an identity only).
    static IBmp* Get(int id, const void* instrument, TColorRef a, TColorRef b);
    // The instrument leaves every picture it uses.
    static void ReleaseInstrument(const void* instrument);
    static void DestroyAll();
    static int Count();
};

} // namespace qv
