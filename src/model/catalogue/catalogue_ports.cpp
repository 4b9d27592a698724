// Records of the nodes that carry structure rather than signal processing:
// the terminals that form a macro's or instrument's ports, the macro, the
// instrument, the decoration bitmap, and the audio port modules "Audio In"
// and "Audio Out" whose channels are the device's channels.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// Terminals: the kind of the port they form is their number (0 and 1 audio,
// 2 and 3 events); they own no engine slots.
constexpr TOutPinDescriptor kAudioInTerminalOut[] = {
    OutPin(kPinPolyAudio, "", kNoEngineSlot, "Audio signal entering the macro or instrument through this port."),
};
constexpr TOutPinDescriptor kEventInTerminalOut[] = {
    OutPin(kPinPolyEvent, "", kNoEngineSlot, "Events entering the macro or instrument through this port."),
};
constexpr TInPinDescriptor kAudioOutTerminalIn[] = {
    PolyAudioIn("", kNoEngineSlot, "Out", kSignalRange,
                "Audio signal leaving the macro or instrument through this port."),
};
constexpr TInPinDescriptor kEventOutTerminalIn[] = {
    InPin(kPinPolyEvent, "", kNoEngineSlot, "Out", {0, 1, 0.01f, 0},
          "Events leaving the macro or instrument through this port."),
};

constexpr TModuleDescriptor kAudioInTerminal{
    .name = "In",
    .outputs = kAudioInTerminalOut,
    .description = "Audio in terminal.",
};
constexpr TModuleDescriptor kEventInTerminal{
    .name = "In",
    .outputs = kEventInTerminalOut,
    .description = "Event in terminal.",
};
constexpr TModuleDescriptor kAudioOutTerminal{
    .name = "Out",
    .inputs = kAudioOutTerminalIn,
    .description = "Audio out terminal.",
};
constexpr TModuleDescriptor kEventOutTerminal{
    .name = "Out",
    .inputs = kEventOutTerminalIn,
    .description = "Event out terminal.",
};

constexpr TModuleDescriptor kMacro{
    .name = "Macro",
    .iconId = 8042,
    .controlKind = kControlMacro,
    .keepsDescription = 1,   // the user describes a macro on its info page
    .description = "A macro groups modules into one box. Its In and Out modules form its ports; "
                   "its panel shows the controls of the modules inside.",
};
constexpr TModuleDescriptor kInstrument{
    .name = "Instrument",
    .iconId = 8040,
    .controlKind = kControlInstrument,
    .monoSwitchable = 0,
    .keepsDescription = 1,   // the user describes an instrument on its info page
    .description = "An instrument plays its structure with its own voices and MIDI settings. "
                   "Its In and Out modules form its ports; its panel holds its controls.",
};
constexpr TModuleDescriptor kDeco{
    .name = "Deco",
    .controlKind = kControlDeco,
    .monoSwitchable = 0,
    .description = "A decoration picture in the structure.",
};

// Audio port modules. "Audio Out": input 0 tunes the whole ensemble, input 1
// sets the output level (value slot 0, read by the block's output stage);
// inputs 2 to 17 are the device's output channels 1 to 16 (signal slots 0 to
// 15). The level takes the mixers' decibel handler, which writes slot 0. The
// audio port's refresh writes three words per channel after the level (slots
// 3i + 1 to 3i + 3 for channel i), so the block has 1 + 3 x 16 value slots. "Audio In": output k is device input
// channel k
// + 1 (value slot k).
constexpr TInPinDescriptor kAudioOutIn[] = {
    MonoEventIn("Tun", 118, "Tune", {-12, 12, 0.1f, 0},
                "Master tuning of the ensemble in semitones. Typ. range: [ -12 ... 12 ]"),
    MonoEventIn("Lvl", 43, "Master", {-60, 0, 1, 0}, "Output level in dB. Typ. range: [ -60 ... 0 ]", 20),
    MonoAudioIn("1", 0, "Channel 1", kSignalRange, "Audio output channel 1."),
    MonoAudioIn("2", 1, "Channel 2", kSignalRange, "Audio output channel 2."),
    MonoAudioIn("3", 2, "Channel 3", kSignalRange, "Audio output channel 3."),
    MonoAudioIn("4", 3, "Channel 4", kSignalRange, "Audio output channel 4."),
    MonoAudioIn("5", 4, "Channel 5", kSignalRange, "Audio output channel 5."),
    MonoAudioIn("6", 5, "Channel 6", kSignalRange, "Audio output channel 6."),
    MonoAudioIn("7", 6, "Channel 7", kSignalRange, "Audio output channel 7."),
    MonoAudioIn("8", 7, "Channel 8", kSignalRange, "Audio output channel 8."),
    MonoAudioIn("9", 8, "Channel 9", kSignalRange, "Audio output channel 9."),
    MonoAudioIn("10", 9, "Channel 10", kSignalRange, "Audio output channel 10."),
    MonoAudioIn("11", 10, "Channel 11", kSignalRange, "Audio output channel 11."),
    MonoAudioIn("12", 11, "Channel 12", kSignalRange, "Audio output channel 12."),
    MonoAudioIn("13", 12, "Channel 13", kSignalRange, "Audio output channel 13."),
    MonoAudioIn("14", 13, "Channel 14", kSignalRange, "Audio output channel 14."),
    MonoAudioIn("15", 14, "Channel 15", kSignalRange, "Audio output channel 15."),
    MonoAudioIn("16", 15, "Channel 16", kSignalRange, "Audio output channel 16."),
};
constexpr TOutPinDescriptor kAudioInOut[] = {
    MonoAudioOut("1", 0, "Audio input channel 1."),    MonoAudioOut("2", 1, "Audio input channel 2."),
    MonoAudioOut("3", 2, "Audio input channel 3."),    MonoAudioOut("4", 3, "Audio input channel 4."),
    MonoAudioOut("5", 4, "Audio input channel 5."),    MonoAudioOut("6", 5, "Audio input channel 6."),
    MonoAudioOut("7", 6, "Audio input channel 7."),    MonoAudioOut("8", 7, "Audio input channel 8."),
    MonoAudioOut("9", 8, "Audio input channel 9."),    MonoAudioOut("10", 9, "Audio input channel 10."),
    MonoAudioOut("11", 10, "Audio input channel 11."), MonoAudioOut("12", 11, "Audio input channel 12."),
    MonoAudioOut("13", 12, "Audio input channel 13."), MonoAudioOut("14", 13, "Audio input channel 14."),
    MonoAudioOut("15", 14, "Audio input channel 15."), MonoAudioOut("16", 15, "Audio input channel 16."),
};

constexpr TModuleDescriptor kAudioOut{
    .name = "Audio Out",
    .iconId = 12005,
    .inputs = kAudioOutIn,
    .signalSlots = 16,
    .stateWords = 1 + 3 * 16,
    .monoOnly = 1,
    .monoSwitchable = 0,
    .description = "Sends its inputs to the channels of the audio device. Tun tunes the whole ensemble, "
                   "Lvl sets the output level.",
};
constexpr TModuleDescriptor kAudioIn{
    .name = "Audio In",
    .iconId = 12003,
    .outputs = kAudioInOut,
    .stateWords = 16,
    .monoOnly = 1,
    .monoSwitchable = 0,
    .description = "Brings the input channels of the audio device into the ensemble.",
};

constexpr TCatalogueEntry kPorts[] = {
    {types::kInTerminalMonoAudio, &kAudioInTerminal},
    {types::kInTerminalPolyAudio, &kAudioInTerminal},
    {types::kInTerminalMonoEvent, &kEventInTerminal},
    {types::kInTerminalPolyEvent, &kEventInTerminal},
    {types::kOutTerminalMonoAudio, &kAudioOutTerminal},
    {types::kOutTerminalPolyAudio, &kAudioOutTerminal},
    {types::kOutTerminalMonoEvent, &kEventOutTerminal},
    {types::kOutTerminalPolyEvent, &kEventOutTerminal},
    {types::kMacro, &kMacro},
    {types::kInstrument, &kInstrument},
    {types::kDeco, &kDeco},
    {types::kOldAudioOut1, &kAudioOut},
    {types::kOldAudioOut2, &kAudioOut},
    {types::kOldAudioOut3, &kAudioOut},
    {types::kAudioOut, &kAudioOut},
    {types::kAudioIn, &kAudioIn},
};

} // namespace

std::span<const TCatalogueEntry> PortFamily() { return kPorts; }

} // namespace qv::catalogue

namespace qv {

const TModuleDescriptor& AudioInDescriptor() { return catalogue::kAudioIn; }
const TModuleDescriptor& AudioOutDescriptor() { return catalogue::kAudioOut; }

} // namespace qv
