// A MIDI device layer that records what the ensemble sends: (port, packed short message).
#pragma once

#include "base/object.h"
#include "model/ensemble/midiinout.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace qv {

class TRecordingMidi : public TBase, public IMidiInOut {
public:
    void Start() override { started = true; }
    void Stop() override { started = false; }
    void SendShort(int port, uint32_t message) override { sent.push_back({port, message}); }
    bool PassesFilter(int kind, int, int, int) override { return kind != 5; }

    bool started = false;
    std::vector<std::pair<int, uint32_t>> sent;
};

} // namespace qv
