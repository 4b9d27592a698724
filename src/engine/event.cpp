/*
 * Delivers control values by direct calls along the fan-outs and looks up mono handlers by id. The
 * three senders replace non-finite values with 0, then meet in Deliver, which holds one nesting
 * level while it calls the targets' handlers. Those handlers may send again, so a loop of modules
 * shows up as growing depth. A refused level is recorded in state shared by all threads, which the
 * report functions read.
 */
#include "engine/event.h"

#include "base/message.h"
#include "engine/arithmetic.h"
#include "engine/kernels.h"
#include "engine/lanes.h"
#include "engine/tablemodules.h"
#include "model/modules/smodul.h"

#include <array>
#include <atomic>
#include <initializer_list>

namespace qv {

namespace {

constexpr int kEventIds = 247;   // handler ids 0 to 246

// Per thread, so sends running at the same time on different threads do not use up each other's
// depth.
thread_local int tSendDepth = 0;
std::atomic<uint64_t> gDroppedEvents{0};
std::atomic<bool> gCycleReportPending{false};

void DropNestedSend()
{
    // fetch_add returns the count before the addition, and the count is never reset, so only the
    // very first drop raises the report.
    if (gDroppedEvents.fetch_add(1, std::memory_order_relaxed) == 0)
        gCycleReportPending.store(true, std::memory_order_release);
}

bool Accepts(const TMem& target) { return target.mpMod && !target.mpMod->IsInactive(); }

// Calls every connection of fan-out `out`: once per voice of the target from a
// mono sender, once with `voice` from a poly sender.
template <bool PolySender>
void Deliver(TMem* mem, int out, int voice, float value)
{
    if (!mem->mpNumTargets || out < 0 || out >= mem->mNumEventOuts)
        return;
    TNestedSend nested;
    if (!nested.Entered())
        return;
    // The count is read again after each target, so the loop always ends at
    // the output's current count.
    for (int i = 0; i < mem->mpNumTargets[out]; ++i) {
        TMem* target = mem->mppTargetMems[out][i];
        if (!Accepts(*target))
            continue;
        TEventFkt handler = mem->mppTargetFkts[out][i];
        if constexpr (PolySender) {
            handler(target, voice, value);
        } else {
            for (int v = 0; v < target->mNumVoices; ++v)
                handler(target, v, value);
        }
    }
}

// The mono handlers of every id, gathered from the families once.
const std::array<TEventFkt, kEventIds>& MonoHandlers()
{
    static const std::array<TEventFkt, kEventIds> handlers = [] {
        std::array<TEventFkt, kEventIds> t{};
        // Later assignments win: the arithmetic and table entries replace what the family lookup
        // gave for the same id, and the null handlers replace both.
        for (int id = 0; id < kEventIds; ++id)
            t[size_t(id)] = FamilyMonoEventFkt(id);
        for (const THandlerEntry& e : ArithmeticHandlers())
            t[size_t(e.id)] = e.mono;
        for (const THandlerEntry& e : TableHandlers())
            t[size_t(e.id)] = e.mono;
        for (int id : {0, 214, 215, 216, 217, 218})
            t[size_t(id)] = NullEventFkt;
        return t;
    }();
    return handlers;
}

} // namespace

// Depths 0 to 255 enter; at 256 the send is refused and the count stays as it was, which is why
// the destructor must check mEntered.
TNestedSend::TNestedSend() : mEntered(tSendDepth < kMaxEventDepth)
{
    if (mEntered)
        ++tSendDepth;
    else
        DropNestedSend();
}

TNestedSend::~TNestedSend()
{
    if (mEntered)
        --tSendDepth;
}

void SendEvent(TMem* mem, int out, float value)
{
    value = FiniteOrZero(value);
    // Stored before delivery, so a handler that reads this slot during the send finds the new
    // value.
    if (mem->mpValues)
        mem->Value(out, 0) = value;
    Deliver<false>(mem, out, 0, value);
}

void SendToAllVoices(TMem* mem, int out, float value) { Deliver<false>(mem, out, 0, FiniteOrZero(value)); }

void SendEventVoice(TMem* mem, int out, int voice, float value)
{
    value = FiniteOrZero(value);
    if (mem->mpValues)
        mem->Value(out, voice) = value;
    Deliver<true>(mem, out, voice, value);
}

void NullEventFkt(TMem*, int, float) {}

TEventFkt GetMonoEventFkt(int id) { return id >= 0 && id < kEventIds ? MonoHandlers()[size_t(id)] : nullptr; }

uint64_t DroppedEventCount() { return gDroppedEvents.load(std::memory_order_relaxed); }

bool TakeEventCycleReport() { return gCycleReportPending.exchange(false, std::memory_order_acq_rel); }

void ShowEventCycleReport()
{
    if (TakeEventCycleReport())
        ShowMessage(TMessage(MakeStr("Events were dropped: modules pass events to each other in a loop.")), kBoxOk);
}

} // namespace qv
