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

TMidiInOutFactory gFactory = nullptr;

} // namespace

void SetMidiInOutFactory(TMidiInOutFactory factory)
{
    gFactory = factory;
}

IMidiInOut* CreateMidiInOut(TEnsemble& ensemble)
{
    if (gFactory)
        if (IMidiInOut* device = gFactory(ensemble))
            return device;
    return NewObject<TNoDeviceMidi>();
}

} // namespace qv
