#include "model/ensemble/midiinout.h"

#include "base/message.h"

namespace qv {

namespace {

// The device object while no device layer is there: every message passes,
// nothing goes out.
class TNoDeviceMidi : public TBase, public IMidiInOut {
public:
    void Start() override {}
    void Stop() override {}
    void SendShort(int, uint32_t) override {}
    bool PassesFilter(int, int, int, int) override { return true; }
};

TMidiInOutFactory gMidiInOutFactory = nullptr;

} // namespace

void SetMidiInOutFactory(TMidiInOutFactory factory)
{
    gMidiInOutFactory = factory;
}

IMidiInOut* CreateMidiInOut(TEnsemble& ensemble)
{
    if (gMidiInOutFactory)
        if (IMidiInOut* device = gMidiInOutFactory(ensemble))
            return device;
    return NewObject<TNoDeviceMidi>();
}

} // namespace qv
