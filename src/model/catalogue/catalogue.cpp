/*
 * Resolves a category and number to a module descriptor through an index that is built from the
 * family tables on the first request and only read afterwards. Building it walks the families in
 * order, keeps each entry in one flat list and files its descriptor in the slot array or single
 * pointer of its category. A look-up picks the array by category; a source, module or switch
 * number without a record falls back to a wider category and at last to the macro record, while
 * terminals have no fallback. Listing all entries returns a view of the same index, so both entry
 * points share one build.
 */
#include "model/catalogue/catalogue.h"

#include "model/catalogue/catalogue_data.h"

#include <array>
#include <vector>

namespace qv {
namespace {

using namespace catalogue;

// The index files a record by its number, in a slot for every number up to the highest its
// category has in the type table; a record can only be made for a listed type. The table must
// therefore give each pair once and no negative numbers.
constexpr bool EveryPairIsASlotOfItsOwn()
{
    const std::span<const TModuleTypeRow> rows = kModuleTypes;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].type.number < 0)
            return false;
        // Comparing a row only with those before it meets every two rows once; the quadratic cost
        // falls on the compiler, since the result is used in a static_assert.
        for (size_t j = 0; j < i; ++j)
            if (rows[j].type == rows[i].type)
                return false;
    }
    return true;
}
static_assert(EveryPairIsASlotOfItsOwn(), "moduletypes.h lists a pair twice or a negative number");

constexpr int32_t kLastModuleNumber = HighestTypeNumber(kCategoryModule);
constexpr int32_t kLastSourceNumber = HighestTypeNumber(kCategorySource);
constexpr int32_t kLastSwitchNumber = HighestTypeNumber(kCategorySwitch);
constexpr int32_t kLastInTerminalNumber = HighestTypeNumber(kCategoryInTerminal);
constexpr int32_t kLastOutTerminalNumber = HighestTypeNumber(kCategoryOutTerminal);

using TFamily = std::span<const TCatalogueEntry> (*)();

// The order here is the order of the full list. Should two entries carry the same pair, the later
// one takes the slot, yet both stay in the list.
constexpr TFamily kFamilies[] = {
    ArithmeticFamily, MixerFamily,       OscillatorFamily, SequencerFamily, NoiseFamily, EnvelopeFamily, FilterFamily,
    TimeFamily,       ShaperFamily,      EventFamily,      RoutingFamily,   ClockFamily, TableFamily,    DisplayFamily,
    MidiOutFamily,    ControlRateFamily, SamplingFamily,   SourceFamily,    PortFamily,  SwitchFamily,
};

// Every record by its pair, built once from the family tables. Categories
// 4, 9 and 10 keep one record whatever the number; they are filed under 0.
struct TIndex {
    // A slot no entry fills stays null, which the look-ups take as the sign to fall back. The
    // arrays need one slot more than the highest number because numbers count from 0: a highest
    // number of 5 takes six slots.
    std::array<const TModuleDescriptor*, kLastModuleNumber + 1> modules{};
    std::array<const TModuleDescriptor*, kLastSourceNumber + 1> sources{};
    std::array<const TModuleDescriptor*, kLastSwitchNumber + 1> switches{};
    std::array<const TModuleDescriptor*, kLastInTerminalNumber + 1> inTerminals{};
    std::array<const TModuleDescriptor*, kLastOutTerminalNumber + 1> outTerminals{};
    const TModuleDescriptor* macro = nullptr;
    const TModuleDescriptor* instrument = nullptr;
    const TModuleDescriptor* deco = nullptr;
    std::vector<TCatalogueEntry> all;

    TIndex()
    {
        for (TFamily family : kFamilies)
            for (const TCatalogueEntry& e : family()) {
                all.push_back(e);
                File(e);
            }
    }

    // Every entry's type is listed, so its number has a slot (see EveryPairIsASlotOfItsOwn).
    template <size_t N> static void Put(std::array<const TModuleDescriptor*, N>& slots, const TCatalogueEntry& e)
    {
        slots.at(size_t(e.number)) = e.descriptor;
    }

    void File(const TCatalogueEntry& e)
    {
        switch (e.category) {
        case kCategoryModule:
            Put(modules, e);
            break;
        case kCategorySource:
            Put(sources, e);
            break;
        case kCategorySwitch:
            Put(switches, e);
            break;
        case kCategoryInTerminal:
            Put(inTerminals, e);
            break;
        case kCategoryOutTerminal:
            Put(outTerminals, e);
            break;
        case kCategoryMacro:
            macro = e.descriptor;
            break;
        case kCategoryInstrument:
            instrument = e.descriptor;
            break;
        case kCategoryDeco:
            deco = e.descriptor;
            break;
        default:
            break;
        }
    }
};

const TIndex& Index()
{
    // A function-local static is built by the first caller while concurrent callers wait, so that
    // first call also pays for the vector's allocations.
    static const TIndex index;
    return index;
}

template <size_t N> const TModuleDescriptor* At(const std::array<const TModuleDescriptor*, N>& slots, int32_t number)
{
    // The sign is tested before the cast, as -1 would turn into a huge size_t. A number out of
    // range and an empty slot both give null.
    return number >= 0 && size_t(number) < N ? slots[size_t(number)] : nullptr;
}

const TModuleDescriptor* SwitchRecord(const TIndex& index, int32_t number)
{
    const TModuleDescriptor* d = At(index.switches, number);
    return d ? d : index.macro;
}

const TModuleDescriptor* ModuleRecord(const TIndex& index, int32_t number)
{
    // With source number 7 in no source slot, module 7 is tried, then switch 7, then the macro
    // record.
    const TModuleDescriptor* d = At(index.modules, number);
    return d ? d : SwitchRecord(index, number);
}

} // namespace

const TModuleDescriptor* GetModuleDescriptor(int32_t category, int32_t number, const TSModul* /*module*/)
{
    const TIndex& index = Index();
    switch (category) {
    case kCategoryModule:
        return ModuleRecord(index, number);
    case kCategorySource: {
        const TModuleDescriptor* d = At(index.sources, number);
        return d ? d : ModuleRecord(index, number);
    }
    case kCategorySwitch:
        return SwitchRecord(index, number);
    case kCategoryMacro:
        return index.macro;
    case kCategoryInstrument:
        return index.instrument;
    case kCategoryDeco:
        return index.deco;
    case kCategoryInTerminal:
        return At(index.inTerminals, number);
    case kCategoryOutTerminal:
        return At(index.outTerminals, number);
    default:
        return nullptr;
    }
}

// The span points into the index's vector, which does not change once built, so it stays valid
// until static objects are destroyed at exit.
std::span<const TCatalogueEntry> AllCatalogueEntries() { return Index().all; }

} // namespace qv
