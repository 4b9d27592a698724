/*
 * Finds the handler for an event input by asking the installed selectors first and the family
 * tables after them. The selectors are shared state, read afresh at each lookup, whereas the poly
 * table is filled once and does not depend on them.
 */
#include "engine/polyevent.h"

#include "engine/arithmetic.h"
#include "engine/kernels.h"
#include "engine/tablemodules.h"

#include <array>

namespace qv {

namespace {

constexpr int kPolyIds = 235; // the poly table covers ids 0 to 234

TEventFkt NoSampleHandler(int) { return nullptr; }

// Never null, so GetEventFkt can call it without a test.
TEventSelector gMonoSampleSelector = NoSampleHandler;
TEventSelector gPolySampleSelector = NoSampleHandler;

const std::array<TEventFkt, kPolyIds>& PolyHandlers()
{
    // Later steps overwrite earlier ones, so their order decides which handler an id keeps. Listed
    // ids index the array unchecked and must lie below kPolyIds.
    static const std::array<TEventFkt, kPolyIds> handlers = [] {
        std::array<TEventFkt, kPolyIds> t{};
        for (int id = 0; id < kPolyIds; ++id)
            t[size_t(id)] = FamilyPolyEventFkt(id);
        for (auto family : {ArithmeticHandlers, TableHandlers})
            for (const THandlerEntry& e : family())
                t[size_t(e.id)] = e.mono;
        for (auto family : {PolyProcessingHandlers, PolyFilterHandlers})
            for (const TPolyHandlerEntry& e : family())
                t[size_t(e.id)] = e.poly;
        for (int id : {0, 214, 215, 216, 217, 218})
            t[size_t(id)] = NullEventFkt;
        return t;
    }();
    return handlers;
}

} // namespace

void SetSampleEventSelectors(TEventSelector mono, TEventSelector poly)
{
    gMonoSampleSelector = mono ? mono : NoSampleHandler;
    gPolySampleSelector = poly ? poly : NoSampleHandler;
}

TEventFkt GetEventFkt(int voices, int id)
{
    if (voices == 1) {
        if (TEventFkt h = gMonoSampleSelector(id))
            return h;
        if (TEventFkt h = GetMonoEventFkt(id))
            return h;
    } else if (TEventFkt h = gPolySampleSelector(id)) {
        return h;
    }
    // The unsigned comparison also rejects negative ids, which turn into huge numbers.
    if (unsigned(id) >= unsigned(kPolyIds))
        return nullptr;
    return PolyHandlers()[size_t(id)];
}

} // namespace qv
