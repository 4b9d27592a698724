// Finding another client's JACK MIDI port in the program's device lists. A
// port registered a moment ago may reach them later on a loaded machine than
// its registration returns to the client that made it, so a test waits for
// it, with a bound, before it opens it.
#pragma once

#include "devices/multimediamidi.h"

#include "waitfor.h"

#include <chrono>

namespace qv::test {

constexpr std::chrono::milliseconds kPortListedLimit = std::chrono::seconds(10);

enum class TMidiDirection { kInput, kOutput };

// The id of the program's MIDI device of this name, -1 when it does not show
// within the bound. The program lists the devices as it attaches to the
// server; a list made before the port got into it is made anew, as the
// program does when a server comes back. UI thread, with processing stopped.
inline int WaitForMidiDevice(TMultiMediaMidi& midi, const char* name, TMidiDirection direction)
{
    const TStr device = MakeStr(name);
    auto id = [&] { return direction == TMidiDirection::kInput ? midi.InDeviceId(device) : midi.OutDeviceId(device); };
    int found = id();
    WaitFor(
        [&] {
            if (found < 0) {
                midi.Reattach();
                found = id();
            }
            return found >= 0;
        },
        kPortListedLimit);
    return found;
}

} // namespace qv::test
