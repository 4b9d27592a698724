#include "model/modules/switchentry.h"

#include "model/modules/mem.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

namespace qv {

namespace {

// Whether the entry uses input k: "Sw. 2x2" drives its four inputs in pairs,
// every other switch plays input n - 1 - entry.
bool EntryUsesInput(const TSModul& m, int entry, int k)
{
    return m.IsType(types::kAudioSwitch2x2) ? (entry != 0) == (k % 2 == 0) : k == m.mNumInPorts - 1 - entry;
}

// Whether the input ports show the entry already. A switch never played
// leaves every input in use, which stands for its first entry.
bool ShowsEntry(const TSModul& m, int entry)
{
    bool matches = true, anyUnused = false;
    for (int k = 0; k < m.mNumInPorts; ++k) {
        const TInPort* port = InPortAt(&m, k);
        if (!port)
            continue;
        anyUnused = anyUnused || port->IsUnused();
        matches = matches && port->IsUnused() != EntryUsesInput(m, entry, k);
    }
    return matches || (entry == 0 && !anyUnused);
}

template <class Visit> void ForEachSwitch(TSModul* m, Visit visit)
{
    if (m->IsCategory(kCategorySwitch))
        visit(*m);
    for (int i = 0; i < m->mNumChildren; ++i)
        ForEachSwitch(m->mpChildren[i], visit);
}

} // namespace

void RecordSwitchEntry(TMem& block, int entry)
{
    StorePosition(block.mPosition, entry);
}

int RecordedSwitchEntry(const TMem& block)
{
    return LoadPosition(block.mPosition);
}

void ApplySwitchEntry(TSModul& m, int entry)
{
    for (int k = 0; k < m.mNumInPorts; ++k) {
        TInPort* port = InPortAt(&m, k);
        if (!port)
            continue;
        EntryUsesInput(m, entry, k) ? port->ClearUnusedFlag() : port->SetUnusedFlag();
    }
    m.MarkOutputTargets();
}

void ApplyRecordedSwitchEntries(TSModul* root)
{
    ForEachSwitch(root, [](TSModul& m) {
        if (!m.mpMem)
            return;
        const int entry = RecordedSwitchEntry(*m.mpMem);
        if (!ShowsEntry(m, entry))
            ApplySwitchEntry(m, entry);
    });
}

} // namespace qv
