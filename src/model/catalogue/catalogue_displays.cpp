// Records of the modules that show rather than compute: lamps and meters
// (their panel views are refreshed from the values the engine leaves in their
// blocks), comments, the bitmap, and the snapshot control.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

constexpr TModuleDescriptor Display(const char* name, TInPinTable inputs, int32_t stateWords, int32_t controlKind,
                                    const char* description)
{
    TModuleDescriptor d = Record(name, inputs, {}, stateWords, description);
    d.controlKind = controlKind;
    return d;
}
// A comment's text is its info, written by the user: a file keeps it.
constexpr TModuleDescriptor Commented(TModuleDescriptor d)
{
    d.keepsDescription = 1;
    return d;
}
constexpr TInPinDescriptor kLampIn[] = {
    PolyAudioIn("", 0, "In", kSignalRange,
                "The lamp is on while this value lies above its lower and up to its upper limit."),
};
constexpr TModuleDescriptor kLamp =
    Display("Lmp", kLampIn, 1, kControlLamp, "Panel lamp that lights while its input lies within a range.");

constexpr TInPinDescriptor kMeterIn[] = {PolyAudioIn("", 0, "In", kSignalRange, "Value shown on the meter.")};
constexpr TModuleDescriptor kMeter =
    Display("Mtr", kMeterIn, 2, kControlMeter, "Panel meter that shows the value of its input.");

// The level modules have a mono kernel only: slot 1 collects the squared peak.
constexpr TInPinDescriptor kLevelIn[] = {MonoAudioIn("", 0, "In", kSignalRange, "Audio signal to measure.")};
constexpr TModuleDescriptor kLevelMeter = MonoOnly(
    Display("Lvl", kLevelIn, 2, kControlMeter, "Panel meter that shows the peak level of an audio signal in dB."));
constexpr TModuleDescriptor kLevelLamp =
    MonoOnly(Display("Lvl", kLevelIn, 4, kControlLamp,
                     "Panel lamp that lights while the peak level of an audio signal lies between two levels in dB."));

constexpr TModuleDescriptor kComment =
    Commented(Display("Comment", {}, 0, kControlText, "Text shown in the structure and on the panel."));
constexpr TModuleDescriptor kBitmap = Display("Bitmap", {}, 0, kControlDisplay, "Picture shown on the panel.");

constexpr TCatalogueEntry kDisplayEntries[] = {
    {types::kOldComment, &kComment},    {types::kLamp, &kLamp},    {types::kLampAlias, &kLamp},
    {types::kLevelMeter, &kLevelMeter}, {types::kMeter, &kMeter},   {types::kLevelLamp, &kLevelLamp},
    {types::kBitmap, &kBitmap},     {types::kComment, &kComment},
};

} // namespace

std::span<const TCatalogueEntry> DisplayFamily() { return kDisplayEntries; }

} // namespace qv::catalogue
