// The OSC packet parser and the address tree on any datagram: nothing it
// reads may crash, hang or touch memory outside the datagram.
#include "model/ensemble/scheduler.h"
#include "osc/oscdispatcher.h"

#include <cstddef>
#include <cstdint>

namespace {

void Ignore(void*, int, int, int, int) {}

// The dispatcher's tree is built by starting it, which needs no network
// when no port is stored.
qv::TOSCDispatcher& Dispatcher()
{
    static qv::TPumpedScheduler scheduler;
    static qv::TOSCDispatcher* dispatcher = [] {
        auto* d = new qv::TOSCDispatcher(nullptr, &Ignore, scheduler);
        d->Enable();
        return d;
    }();
    return *dispatcher;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qv::TOSCDispatcher& dispatcher = Dispatcher();
    dispatcher.AcceptPacket(data, int(size > 4096 ? 4096 : size));
    dispatcher.ProcessDueEvents(0.001); // the schedule must stay sound too
    return 0;
}
