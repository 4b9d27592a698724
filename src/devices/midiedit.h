// What the MIDI settings dialog does, apart from drawing: the channel,
// thru and filter switches as they stood when it opened, and writing back
// only those the user changed, so that a setting another part of the
// program changed meanwhile is not overwritten. UI thread.
#pragma once

#include "devices/midiinout.h"

namespace qv {

class TMidiSwitches {
public:
    static constexpr int kChannels = 16;
    // The message kinds a filter can block: poly aftertouch to system.
    static constexpr int kFirstKind = 2;
    static constexpr int kKinds = 6;

    static TMidiSwitches Read(const TMidiInOut& device);

    // Channels 1 to 16; kinds kFirstKind to kFirstKind + kKinds - 1.
    bool channel[kChannels + 1] = {};
    bool thru = false;
    bool inputFilter[kFirstKind + kKinds] = {};
    bool outputFilter[kFirstKind + kKinds] = {};

    // Writes every switch that differs from the one in opened.
    void WriteChanges(TMidiInOut& device, const TMidiSwitches& opened) const;
};

} // namespace qv
