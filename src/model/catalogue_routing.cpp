// Records of the voice routing modules: voice combiners that mix the voices
// of a poly signal to one, voice spreaders that hand a mono signal to every
// voice, and the modules that pick or address single voices.
#include "model/catalogue_data.h"

namespace qv::catalogue {
namespace {

constexpr TInPinDescriptor kAudioCombinerIn[] = {
    PolyAudioIn("", 0, "In", kSignalRange, "Polyphonic audio signal."),
};
constexpr TOutPinDescriptor kAudioCombinerOut[] = {
    MonoAudioOut("", 0, "Sum of all voices of the input."),
};
constexpr TModuleDescriptor kAudioCombiner{
    .name = "}",
    .keepsName = 0,
    .inputs = kAudioCombinerIn,
    .outputs = kAudioCombinerOut,
    .signalSlots = 1,
    .stateWords = 1,
    .monoSwitchable = 0,
    .description = "Mixes a polyphonic audio signal to mono.",
};

constexpr TInPinDescriptor kAudioSpreaderIn[] = {
    MonoAudioIn("", 0, "In", kSignalRange, "Monophonic audio signal."),
};
constexpr TOutPinDescriptor kAudioSpreaderOut[] = {
    PolyAudioOut("", 0, "The input, in every voice."),
};
constexpr TModuleDescriptor kAudioSpreader{
    .name = "{",
    .keepsName = 0,
    .inputs = kAudioSpreaderIn,
    .outputs = kAudioSpreaderOut,
    .signalSlots = 1,
    .stateWords = 1,
    .monoSwitchable = 0,
    .description = "Passes a monophonic audio signal to every voice.",
};

constexpr TCatalogueEntry kEntries[] = {
    {kCategoryModule, 69, &kAudioCombiner},
    {kCategoryModule, 213, &kAudioSpreader},
};

}  // namespace

std::span<const TCatalogueEntry> RoutingFamily() { return kEntries; }

}  // namespace qv::catalogue
