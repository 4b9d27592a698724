/*
 * Copies a device's switches into a plain value and later writes the differences back: Read takes
 * the snapshot, and WriteChanges compares an edited copy with it, calling a setter only where the
 * two differ.
 */
#include "devices/midiedit.h"

namespace qv {

TMidiSwitches TMidiSwitches::Read(const TMidiInOut& device)
{
    TMidiSwitches s;
    for (int c = 1; c <= kChannels; ++c)
        s.channel[c] = device.IsInputChannelEnabled(c);
    s.thru = device.GetThru();
    for (int kind = kFirstKind; kind < kFirstKind + kKinds; ++kind) {
        s.inputFilter[kind] = device.GetInputFilter(kind) != 0;
        s.outputFilter[kind] = device.GetOutputFilter(kind) != 0;
    }
    return s;
}

void TMidiSwitches::WriteChanges(TMidiInOut& device, const TMidiSwitches& opened) const
{
    // The comparison is with the opened snapshot, not with the device's present state, so a switch
    // flipped and flipped back is not written.
    for (int c = 1; c <= kChannels; ++c)
        if (channel[c] != opened.channel[c])
            device.SetInputChannelEnabled(c, channel[c]);
    if (thru != opened.thru)
        device.SetThru(thru);
    for (int kind = kFirstKind; kind < kFirstKind + kKinds; ++kind) {
        if (inputFilter[kind] != opened.inputFilter[kind])
            device.SetInputFilter(kind, inputFilter[kind]);
        if (outputFilter[kind] != opened.outputFilter[kind])
            device.SetOutputFilter(kind, outputFilter[kind]);
    }
}

} // namespace qv
