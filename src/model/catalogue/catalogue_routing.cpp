// Records of the voice routing modules: voice combiners that mix the voices
// of a poly signal to one, voice spreaders that hand a mono signal to every
// voice, and the modules that pick or address single voices.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// Describes eight modules that carry audio or events between the polyphonic and the monophonic
// part of an instrument. Pin tables come first, a module descriptor refers to them, and the entry
// table at the end pairs each descriptor with its type constant for RoutingFamily to hand out. The
// combiners and spreaders are written out field by field, while the four modules with a V input go
// through VoicePicker, which fills in what they share. All of it is constant data, so nothing has
// to be set up at run time.
constexpr TInPinDescriptor kAudioCombinerIn[] = {
    PolyAudioIn("", 0, "In", kSignalRange, "Polyphonic audio signal."),
};
constexpr TOutPinDescriptor kAudioCombinerOut[] = {
    MonoAudioOut("", 0, "Sum of all voices of the input."),
};
// The single signal slot serves input slot 0 and the single state word serves output index 0. A
// pin with a higher index would need the matching count raised with it.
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

constexpr TInPinDescriptor kEventSpreaderIn[] = {
    MonoEventIn("", 231, "In", {0, 1, 0.01f, 0}, "Monophonic events."),
};
constexpr TOutPinDescriptor kEventSpreaderOut[] = {
    PolyEventOut("", 0, "The input events, for the voice they arrive for."),
};
// The input is addressed by handler number 231 and not by an audio slot, so no signal slots are
// declared. The output is an event pin, which is why eventOutputSlots is set here but not in the
// audio spreader of the same name.
constexpr TModuleDescriptor kEventSpreader{
    .name = "{",
    .keepsName = 0,
    .inputs = kEventSpreaderIn,
    .outputs = kEventSpreaderOut,
    .eventOutputSlots = 1,
    .stateWords = 1,
    .monoSwitchable = 0,
    .description = "Passes monophonic events to the polyphonic part of the instrument.",
};

constexpr TInPinDescriptor kEventCombinerIn[] = {
    PolyEventIn("", 95, "In", {0, 1, 0.01f, 0}, "Polyphonic events."),
};
constexpr TOutPinDescriptor kEventCombinerOut[] = {
    MonoEventOut("", 0, "The events of every voice, one after another."),
};
constexpr TModuleDescriptor kEventCombiner{
    .name = "}",
    .keepsName = 0,
    .inputs = kEventCombinerIn,
    .outputs = kEventCombinerOut,
    .eventOutputSlots = 1,
    .stateWords = 1,
    .monoSwitchable = 0,
    .description = "Passes the events of every voice to the monophonic part of the instrument.",
};

// From Voice and To Voice: V counts voices from 1.
constexpr TInPinDescriptor kVoiceNumber =
    MonoAudioIn("V", 0, "Voice", {1, 16, 1, 1}, "Number of the voice, counted from 1. Typ. range: [ 1 ... 16 ]");

// Takes the common fields from Record, then overrides two of them. The output table must hold at
// least one pin, because the kind of its first pin is read.
constexpr TModuleDescriptor VoicePicker(const char* name, TInPinTable inputs, TOutPinTable outputs,
                                        const char* description)
{
    TModuleDescriptor d = Record(name, inputs, outputs, 1, description);
    // From Voice with the audio output gets 0, its event counterpart gets 1. Only the first output
    // is examined, so a module with two event outputs would need another rule.
    d.eventOutputSlots = IsEventPin(outputs[0].kind) ? 1 : 0;
    d.monoSwitchable = 0;
    return d;
}

constexpr TInPinDescriptor kFromVoiceIn[] = {kVoiceNumber,
                                             PolyAudioIn("In", 1, "In", kSignalRange, "Polyphonic audio signal.")};
constexpr TOutPinDescriptor kFromVoiceOut[] = {MonoAudioOut("Out", 0, "The input of voice V.")};
constexpr TModuleDescriptor kFromVoice = VoicePicker("From Voice", kFromVoiceIn, kFromVoiceOut,
                                                     "Takes the audio signal of one voice into the monophonic part.");

constexpr TInPinDescriptor kToVoiceIn[] = {kVoiceNumber,
                                           MonoAudioIn("In", 1, "In", kSignalRange, "Monophonic audio signal.")};
constexpr TOutPinDescriptor kToVoiceOut[] = {PolyAudioOut("Out", 0, "The input in voice V, 0 in the other voices.")};
constexpr TModuleDescriptor kToVoice =
    VoicePicker("To Voice", kToVoiceIn, kToVoiceOut, "Hands a monophonic audio signal to one voice.");

// V stays an audio input in slot 0 in the event versions too; only In changes, from audio slot 1
// to handler number 225.
constexpr TInPinDescriptor kFromVoiceEventIn[] = {kVoiceNumber,
                                                  PolyEventIn("In", 225, "In", {0, 1, 0.01f, 0}, "Polyphonic events.")};
constexpr TOutPinDescriptor kFromVoiceEventOut[] = {MonoEventOut("Out", 0, "The events of voice V.")};
constexpr TModuleDescriptor kFromVoiceEvent = VoicePicker("From Voice", kFromVoiceEventIn, kFromVoiceEventOut,
                                                          "Takes the events of one voice into the monophonic part.");

constexpr TInPinDescriptor kToVoiceEventIn[] = {kVoiceNumber,
                                                MonoEventIn("In", 207, "In", {0, 1, 0.01f, 0}, "Monophonic events.")};
constexpr TOutPinDescriptor kToVoiceEventOut[] = {PolyEventOut("Out", 0, "The input events, for voice V only.")};
constexpr TModuleDescriptor kToVoiceEvent =
    VoicePicker("To Voice", kToVoiceEventIn, kToVoiceEventOut, "Hands monophonic events to one voice.");

// Display names repeat between the audio and event versions, for example two modules called "From
// Voice", so the type constant is what tells them apart.
constexpr TCatalogueEntry kRoutingEntries[] = {
    {types::kAudioCombiner, &kAudioCombiner},  {types::kEventCombiner, &kEventCombiner},
    {types::kToVoiceEvent, &kToVoiceEvent},  {types::kFromVoiceEvent, &kFromVoiceEvent},
    {types::kAudioSpreader, &kAudioSpreader}, {types::kEventSpreader, &kEventSpreader},
    {types::kFromVoice, &kFromVoice},     {types::kToVoice, &kToVoice},
};

} // namespace

// The span views the static array and takes its length from it, so a new entry needs no count
// changed.
std::span<const TCatalogueEntry> RoutingFamily() { return kRoutingEntries; }

} // namespace qv::catalogue
