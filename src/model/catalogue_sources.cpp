// Records of the source modules (category 1): panel controls, MIDI sources,
// clocks and the info modules. Their values enter the engine as events from
// outside the signal graph: a control's position, a note, a controller.
#include "model/catalogue_data.h"

namespace qv::catalogue {
namespace {

constexpr TOutPinDescriptor kControlOut[] = {
    MonoEventOut("", 0, "Output for the control value."),
};
constexpr TModuleDescriptor kFader{
    .name = "Fader",
    .outputs = kControlOut,
    .controlKind = kControlFader,
    .eventOutputSlots = 1,
    .stateWords = 1,
    .monoOnly = 1,
    .monoSwitchable = 0,
    .keepsDescription = 1,
};

constexpr TCatalogueEntry kEntries[] = {
    {kCategorySource, 1, &kFader},
};

}  // namespace

std::span<const TCatalogueEntry> SourceFamily() { return kEntries; }

}  // namespace qv::catalogue
