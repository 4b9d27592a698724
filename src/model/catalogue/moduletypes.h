// Every module type, listed once. A type is the pair (category, number) that files store and the
// catalogue is keyed by; the pairs are fixed by the files already written. QV_MODULE_TYPES holds
// each type's row (name, category, number), and everything else is made from it: the named
// constants (types::kSawFm) that every other place uses instead of numbers (kernel tables, the
// Insert menu, the file reader, the engine's special cases, tests), and kModuleTypes, the same rows
// as a table code can iterate. The tables indexed by number (the catalogue's index, the engine's
// kernel choice, the kernel library's family tables) take their size from HighestTypeNumber, and
// the catalogue's records and the library's rows accept only listed types, so a new type is one
// row here and no bound to raise elsewhere. The rows follow the catalogue's family files; a type
// that shares another's record keeps a row of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace qv {

// Categories of the type pair.
enum : int32_t {
    // Numbers are counted separately in each category, so a number alone does not identify a type:
    // 0 is Add2 here, Constant under Source and AudioSwitch1 under Switch. This is the largest
    // category, reaching 229 (ToVoice), with 195 and 225 as holes that no row claims. The value 0
    // also means that a zero-filled category field reads as Module and not as an absent category.
    kCategoryModule = 0,
    // Source numbers reach 36 (TuningInfo) but are not continuous: 14, 15, 16 and 25 have no row.
    // Number 2 is taken by OldGate, whose row stands at the end of the table, so a look at the
    // Source section alone would wrongly suggest that 2 is free.
    kCategorySource = 1,
    // The values jump from 1 to 4 because they are stored values and not a running count; no row
    // uses 2 or 3. Code must not treat the categories as a dense range to loop over or to index by
    // without allowing for the holes. Macro has a single row, number 0.
    kCategoryMacro = 4,
    // The four numbers follow a pattern in the rows: adding 1 turns Mono into Poly and adding 2
    // turns Audio into Event, so 0 is mono audio, 1 poly audio, 2 mono event and 3 poly event,
    // which is 2 + 1.
    kCategoryInTerminal = 5,
    // Uses the same four numbers in the same order as InTerminal, so an input and an output
    // terminal of one kind differ only in the category: poly event is (5, 3) going in and (6, 3)
    // going out. Keep the two sets of rows in step. The audio ports AudioIn and AudioOut are not
    // in this category; they are Module 113 and 114.
    kCategoryOutTerminal = 6,
    // The numbering is regular only at first. AudioSwitch1 to AudioSwitch6 take 0 to 5 and
    // EventSwitch1 to EventSwitch6 take 6 to 11, but the eight-way pair follows as 12 and 13 and
    // AudioSwitch2x2 is 14. A rule such as number = ways - 1 therefore holds for the audio
    // switches up to six and fails for AudioSwitch8, so compare with the named constants instead
    // of calculating.
    kCategorySwitch = 7,
    // One row, number 0, so the only listed pair is (9, 0). The value 8 before it belongs to no
    // category here, and asking for the highest number of category 8 gives -1.
    kCategoryInstrument = 9,
    // Covers only the pair (10, 0). The rows grouped as displays and panel decorations, such as
    // Lamp, Bitmap and Comment, are in the Module category, so a test for this category does not
    // find them.
    kCategoryDeco = 10,
};

// A small value type, passed by copy throughout this header. It stays an aggregate, since it has
// no constructors, and that is what lets the table build it with plain braces and use it in
// constant expressions. A value-initialised TModuleType{} is (0, 0), which equals types::kAdd2, so
// it cannot serve as a marker for no type; a caller that needs one must keep it apart or use a
// pair that no row has.
struct TModuleType {
    // Holds one of the kCategory values, but as a plain integer, so a pair can also carry a
    // category that the enum does not name. The enum is unscoped with int32_t beneath it, which
    // lets its constants initialise this field inside braces without a cast or a narrowing error.
    // It must stay the first field, because the table fills the pair by position.
    int32_t category;
    // Has a meaning only together with the category. It is signed, so a negative value can be
    // represented although no row uses one; code that indexes a table with it has to check both
    // ends of the range, from 0 to HighestTypeNumber of the category.
    int32_t number;
    // Compares both fields, so (kCategoryModule, 2) and (kCategorySource, 2), which are Add4 and
    // OldGate, are different types. The compiler derives != from it as well. Being constexpr, it
    // lets the searches below run at compile time, and std::find in IsInGroup depends on it. No
    // ordering is defined, so a sorted container of pairs needs a comparison of its own.
    friend constexpr bool operator==(TModuleType, TModuleType) = default;
};

// One row of the table: the type and the name of its constant less the k (SawFm for
// types::kSawFm), for messages that name a type.
struct TModuleTypeRow {
    // Must come before the name, as QV_MODULE_TYPE_ROW fills the row by position. It is a copy of
    // the named constant, so the two are equal by value, and code compares pairs, not addresses.
    TModuleType type;
    // Points to the string literal the preprocessor makes from the row's name, which lives as long
    // as the program, so nobody owns or frees it. Compare the text and not the pointer. The text
    // may start with a digit, as in "1PoleF", so it is not necessarily a valid identifier until
    // the k is put in front.
    const char* name;
};

// X(name, category, number): the constant types::k<name> is the pair (kCategory<category>, number).
#define QV_MODULE_TYPES(X)                                                                         \
    /* Arithmetic */                                                                               \
    X(Add2, Module, 0)                                                                             \
    X(Add3, Module, 1)                                                                             \
    X(Add4, Module, 2)                                                                             \
    X(EventAdd3, Module, 3)                                                                        \
    X(Add6, Module, 4)                                                                             \
    X(Add8, Module, 5)                                                                             \
    X(EventAdd2, Module, 6)                                                                        \
    X(Invert, Module, 7)                                                                           \
    X(EventInvert, Module, 8)                                                                      \
    X(Mult2, Module, 9)                                                                            \
    X(Mult3, Module, 10)                                                                           \
    X(Mult4, Module, 11)                                                                           \
    X(EventMult3, Module, 12)                                                                      \
    X(Mult6, Module, 13)                                                                           \
    X(EventMult2, Module, 14)                                                                      \
    X(Merge, Module, 73)                                                                           \
    X(EventAdd4, Module, 100)                                                                      \
    X(EventAdd6, Module, 101)                                                                      \
    X(EventMult4, Module, 102)                                                                     \
    X(Reciprocal, Module, 115)                                                                     \
    X(Divide, Module, 116)                                                                         \
    X(EventReciprocal, Module, 117)                                                                \
    X(EventDivide, Module, 118)                                                                    \
    X(Add16, Module, 196)                                                                          \
    X(Order, Module, 200)                                                                          \
    X(SinCos, Module, 202)                                                                         \
    X(SquareRoot, Module, 203)                                                                     \
    X(Modulo, Module, 204)                                                                         \
                                                                                                   \
    /* Clocks, smoothers and ramps */                                                              \
    X(Sequencer6, Module, 26)                                                                      \
    X(Sequencer8, Module, 27)                                                                      \
    X(Sequencer12, Module, 28)                                                                     \
    X(Sequencer16, Module, 29)                                                                     \
    X(Timer, Module, 139)                                                                          \
    X(ClockOsc, Module, 164)                                                                       \
    X(RampSmoother, Module, 167)                                                                   \
    X(RampOsc, Module, 218)                                                                        \
                                                                                                   \
    /* Control-rate modules */                                                                     \
    X(Smoother, Module, 168)                                                                       \
    X(Lfo, Module, 190)                                                                            \
    X(AToE, Module, 193)                                                                           \
    X(SlowRandom, Module, 194)                                                                     \
                                                                                                   \
    /* Displays and panel decorations */                                                           \
    X(OldComment, Module, 151)                                                                     \
    X(Lamp, Module, 152)                                                                           \
    X(LampAlias, Module, 153)                                                                      \
    X(LevelMeter, Module, 154)                                                                     \
    X(Meter, Module, 155)                                                                          \
    X(LevelLamp, Module, 199)                                                                      \
    X(Bitmap, Module, 224)                                                                         \
    X(Comment, Module, 226)                                                                        \
                                                                                                   \
    /* Envelopes */                                                                                \
    X(HEnv, Module, 32)                                                                            \
    X(HrEnv, Module, 33)                                                                           \
    X(ArEnv, Module, 34)                                                                           \
    X(DEnv, Module, 35)                                                                            \
    X(DrEnv, Module, 36)                                                                           \
    X(DsrEnv, Module, 37)                                                                          \
    X(AdsrEnv, Module, 38)                                                                         \
    X(AdbdrEnv, Module, 39)                                                                        \
    X(DbdrEnv, Module, 95)                                                                         \
    X(AdbdsrEnv, Module, 97)                                                                       \
    X(AdEnv, Module, 132)                                                                          \
    X(RampEnv4, Module, 183)                                                                       \
    X(RampEnv5, Module, 184)                                                                       \
    X(RampEnv6, Module, 185)                                                                       \
    X(DbdsrEnv, Module, 191)                                                                       \
    X(AdrEnv, Module, 192)                                                                         \
                                                                                                   \
    /* Event logic and routing */                                                                  \
    X(CtrlShp1, Module, 51)                                                                        \
    X(CtrlShp2, Module, 52)                                                                        \
    X(CtrlShp3, Module, 65)                                                                        \
    X(Randomize, Module, 68)                                                                       \
    X(SelectMax, Module, 71)                                                                       \
    X(SelectMin, Module, 72)                                                                       \
    X(Router1, Module, 148)                                                                        \
    X(Router2, Module, 149)                                                                        \
    X(Separator, Module, 150)                                                                      \
    X(Value, Module, 178)                                                                          \
    X(Accumulator, Module, 179)                                                                    \
    X(Counter, Module, 180)                                                                        \
    X(And, Module, 186)                                                                            \
    X(Or, Module, 187)                                                                             \
    X(Exor, Module, 188)                                                                           \
    X(Not, Module, 189)                                                                            \
    X(Hold, Module, 198)                                                                           \
    X(Compare, Module, 205)                                                                        \
    X(Shuffle, Module, 206)                                                                        \
    X(Router16, Module, 211)                                                                       \
                                                                                                   \
    /* Filters and equalisers */                                                                   \
    X(1PoleF, Module, 40)                                                                          \
    X(2PoleF, Module, 42)                                                                          \
    X(4PoleF, Module, 43)                                                                          \
    X(PeakF, Module, 44)                                                                           \
    X(HiShelfF, Module, 45)                                                                        \
    X(LoShelfF, Module, 46)                                                                        \
    X(NotchF, Module, 47)                                                                          \
    X(4PoleHpF, Module, 111)                                                                       \
    X(4Pole, Module, 137)                                                                          \
    X(4PoleHp, Module, 144)                                                                        \
    X(1Pole, Module, 146)                                                                          \
    X(2Pole, Module, 171)                                                                          \
    X(Notch, Module, 172)                                                                          \
    X(Peak, Module, 175)                                                                           \
    X(HiShelf, Module, 176)                                                                        \
    X(LoShelf, Module, 177)                                                                        \
    X(Ladder, Module, 210)                                                                         \
    X(LadderF, Module, 219)                                                                        \
    X(Mirelo, Module, 220)                                                                         \
                                                                                                   \
    /* MIDI out and instrument settings */                                                         \
    X(ControllerOut, Module, 156)                                                                  \
    X(PolyAftertouchOut, Module, 157)                                                              \
    X(NoteOut, Module, 158)                                                                        \
    X(PitchBendOut, Module, 159)                                                                   \
    X(ProgramOut, Module, 181)                                                                     \
    X(ChannelAftertouchOut, Module, 182)                                                           \
    X(SetRandom, Module, 208)                                                                      \
    X(SnapShot, Module, 227)                                                                       \
                                                                                                   \
    /* Mixers and amplifiers */                                                                    \
    X(Mixer2, Module, 41)                                                                          \
    X(Mixer3, Module, 48)                                                                          \
    X(Crossfade, Module, 78)                                                                       \
    X(Mixer4, Module, 86)                                                                          \
    X(Amp, Module, 87)                                                                             \
    X(StereoPan, Module, 98)                                                                       \
    X(Mixer5, Module, 160)                                                                         \
    X(Mixer6, Module, 161)                                                                         \
    X(Mixer8, Module, 162)                                                                         \
    X(StereoAmp, Module, 163)                                                                      \
    X(Scanner, Module, 222)                                                                        \
                                                                                                   \
    /* Noise and random */                                                                         \
    X(Noise, Module, 24)                                                                           \
    X(Random, Module, 25)                                                                          \
                                                                                                   \
    /* Oscillators */                                                                              \
    X(SawFm, Module, 15)                                                                           \
    X(SawSync, Module, 16)                                                                         \
    X(TriFm, Module, 17)                                                                           \
    X(ParFm, Module, 18)                                                                           \
    X(PulseFm, Module, 19)                                                                         \
    X(PulseSync, Module, 20)                                                                       \
    X(Pulse1Ramp, Module, 21)                                                                      \
    X(Pulse2Ramp, Module, 22)                                                                      \
    X(SineFm, Module, 49)                                                                          \
    X(Sawtooth, Module, 88)                                                                        \
    X(SawPulse, Module, 89)                                                                        \
    X(Triangle, Module, 90)                                                                        \
    X(TriSync, Module, 91)                                                                         \
    X(Parabol, Module, 92)                                                                         \
    X(ParSync, Module, 93)                                                                         \
    X(Pulse, Module, 94)                                                                           \
    X(TriParSymm, Module, 110)                                                                     \
    X(Impulse, Module, 126)                                                                        \
    X(ImpulseFm, Module, 127)                                                                      \
    X(ImpulseSync, Module, 128)                                                                    \
    X(Sine, Module, 140)                                                                           \
    X(ParPwm, Module, 141)                                                                         \
    X(BiPulse, Module, 142)                                                                        \
    X(BiSaw, Module, 143)                                                                          \
    X(SineSync, Module, 145)                                                                       \
    X(MultiSine, Module, 209)                                                                      \
                                                                                                   \
    /* Terminals, macros, instruments, decorations and the audio port */                           \
    X(Deco, Deco, 0)                                                                               \
    X(InTerminalMonoAudio, InTerminal, 0)                                                          \
    X(InTerminalPolyAudio, InTerminal, 1)                                                          \
    X(InTerminalMonoEvent, InTerminal, 2)                                                          \
    X(InTerminalPolyEvent, InTerminal, 3)                                                          \
    X(Instrument, Instrument, 0)                                                                   \
    X(Macro, Macro, 0)                                                                             \
    X(OldAudioOut1, Module, 82)                                                                    \
    X(OldAudioOut2, Module, 83)                                                                    \
    X(OldAudioOut3, Module, 85)                                                                    \
    X(AudioIn, Module, 113)                                                                        \
    X(AudioOut, Module, 114)                                                                       \
    X(OutTerminalMonoAudio, OutTerminal, 0)                                                        \
    X(OutTerminalPolyAudio, OutTerminal, 1)                                                        \
    X(OutTerminalMonoEvent, OutTerminal, 2)                                                        \
    X(OutTerminalPolyEvent, OutTerminal, 3)                                                        \
                                                                                                   \
    /* Voice routing */                                                                            \
    X(AudioCombiner, Module, 69)                                                                   \
    X(EventCombiner, Module, 70)                                                                   \
    X(ToVoiceEvent, Module, 201)                                                                   \
    X(FromVoiceEvent, Module, 212)                                                                 \
    X(AudioSpreader, Module, 213)                                                                  \
    X(EventSpreader, Module, 214)                                                                  \
    X(FromVoice, Module, 228)                                                                      \
    X(ToVoice, Module, 229)                                                                        \
                                                                                                   \
    /* Sample, delay and table modules */                                                          \
    X(StaticDelay, Module, 79)                                                                     \
    X(Tapedeck1, Module, 80)                                                                       \
    X(Tapedeck2, Module, 81)                                                                       \
    X(ModDelay, Module, 120)                                                                       \
    X(Sampler, Module, 130)                                                                        \
    X(SamplerFm, Module, 131)                                                                      \
    X(SamplerLoop, Module, 135)                                                                    \
    X(Lookup, Module, 136)                                                                         \
    X(Scope, Module, 165)                                                                          \
    X(DiffuserDelay, Module, 166)                                                                  \
    X(GrainDelay, Module, 169)                                                                     \
    X(BeatLoop, Module, 170)                                                                       \
    X(Resynth, Module, 173)                                                                        \
    X(PitchFormer, Module, 174)                                                                    \
    X(Select16, Module, 197)                                                                       \
    X(GrainCloud, Module, 217)                                                                     \
    X(MultiTapDelay, Module, 223)                                                                  \
                                                                                                   \
    /* Step sequencers and ramps */                                                                \
    X(Step4, Module, 30)                                                                           \
    X(Step5, Module, 31)                                                                           \
    X(Step6, Module, 84)                                                                           \
    X(Step8, Module, 96)                                                                           \
    X(Ramp4, Module, 104)                                                                          \
    X(Ramp5, Module, 105)                                                                          \
    X(Ramp6, Module, 106)                                                                          \
    X(Ramp8, Module, 107)                                                                          \
                                                                                                   \
    /* Waveshapers and converters */                                                               \
    X(Chopper, Module, 56)                                                                         \
    X(Clipper, Module, 57)                                                                         \
    X(ModClipper, Module, 58)                                                                      \
    X(Mirror1, Module, 59)                                                                         \
    X(Mirror2, Module, 60)                                                                         \
    X(Saturator, Module, 61)                                                                       \
    X(Shaper1, Module, 62)                                                                         \
    X(Shaper2, Module, 63)                                                                         \
    X(Shaper3, Module, 64)                                                                         \
    X(ParabolShp, Module, 66)                                                                      \
    X(CubicShp, Module, 67)                                                                        \
    X(ExpLevelEvent, Module, 74)                                                                   \
    X(ExpLevel, Module, 75)                                                                        \
    X(Relay1, Module, 76)                                                                          \
    X(Relay2, Module, 77)                                                                          \
    X(ExpPitch, Module, 103)                                                                       \
    X(Rectifier, Module, 119)                                                                      \
    X(ExpPitchEvent, Module, 121)                                                                  \
    X(LogLevel, Module, 122)                                                                       \
    X(LogPitch, Module, 123)                                                                       \
    X(TestMod, Module, 129)                                                                        \
                                                                                                   \
    /* Panel, MIDI and system sources */                                                           \
    X(Constant, Source, 0)                                                                         \
    X(Fader, Source, 1)                                                                            \
    X(STGate, Source, 3)                                                                           \
    X(OnVelocity, Source, 4)                                                                       \
    X(OffVelocity, Source, 5)                                                                      \
    X(Gate, Source, 6)                                                                             \
    X(NotePitch, Source, 7)                                                                        \
    X(SelGate, Source, 8)                                                                          \
    X(PolyAftertouch, Source, 9)                                                                   \
    X(PitchBend, Source, 10)                                                                       \
    X(ChannelAftertouch, Source, 11)                                                               \
    X(Controller, Source, 12)                                                                      \
    X(SelPolyAftertouch, Source, 13)                                                               \
    X(Button, Source, 17)                                                                          \
    X(Clock96, Source, 18)                                                                         \
    X(Start, Source, 19)                                                                           \
    X(StartAlias, Source, 20)                                                                      \
    X(Sync, Source, 21)                                                                            \
    X(Rpn, Source, 22)                                                                             \
    X(Nrpn, Source, 23)                                                                            \
    X(Spread, Source, 24)                                                                          \
    X(ProgramChange, Source, 26)                                                                   \
    X(SongPos, Source, 27)                                                                         \
    X(TempoInfo, Source, 28)                                                                       \
    X(XY, Source, 29)                                                                              \
    X(VoiceInfo, Source, 30)                                                                       \
    X(SystemInfo, Source, 31)                                                                      \
    X(TextView, Source, 32)                                                                        \
    X(Parameter, Source, 33)                                                                       \
    X(NoteRange, Source, 34)                                                                       \
    X(MidiChannel, Source, 35)                                                                     \
    X(TuningInfo, Source, 36)                                                                      \
                                                                                                   \
    /* Table modules */                                                                            \
    X(EventTable, Module, 215)                                                                     \
    X(AudioTable, Module, 216)                                                                     \
                                                                                                   \
    /* Time processors and signal-to-event converters */                                           \
    X(Quantizer, Module, 50)                                                                       \
    X(EventDelay, Module, 53)                                                                      \
    X(SlewLimiter, Module, 54)                                                                     \
    X(Divider, Module, 55)                                                                         \
    X(AToETrig, Module, 99)                                                                        \
    X(AToGate, Module, 108)                                                                        \
    X(SampleHold, Module, 109)                                                                     \
    X(AToEPerm, Module, 112)                                                                       \
    X(Differentiator, Module, 124)                                                                 \
    X(Integrator, Module, 125)                                                                     \
    X(PeakDetect, Module, 133)                                                                     \
    X(EventDivider, Module, 134)                                                                   \
    X(EventQuantizer, Module, 138)                                                                 \
    X(OneSample, Module, 147)                                                                      \
    X(Geiger, Module, 207)                                                                         \
                                                                                                   \
    /* Switches */                                                                                 \
    X(AudioSwitch1, Switch, 0)                                                                     \
    X(AudioSwitch2, Switch, 1)                                                                     \
    X(AudioSwitch3, Switch, 2)                                                                     \
    X(AudioSwitch4, Switch, 3)                                                                     \
    X(AudioSwitch5, Switch, 4)                                                                     \
    X(AudioSwitch6, Switch, 5)                                                                     \
    X(EventSwitch1, Switch, 6)                                                                     \
    X(EventSwitch2, Switch, 7)                                                                     \
    X(EventSwitch3, Switch, 8)                                                                     \
    X(EventSwitch4, Switch, 9)                                                                     \
    X(EventSwitch5, Switch, 10)                                                                    \
    X(EventSwitch6, Switch, 11)                                                                    \
    X(AudioSwitch8, Switch, 12)                                                                    \
    X(EventSwitch8, Switch, 13)                                                                    \
    X(AudioSwitch2x2, Switch, 14)                                                                  \
                                                                                                   \
    /* A type the voice binding and the panel's context menu treat apart but the catalogue */      \
    /* gives no record of its own (it looks up the macro's). */                                    \
    X(RecordlessModule, Module, 221)                                                               \
                                                                                                   \
    /* Types that old files may hold; the reader converts them to the Sawtooth and the Gate. */    \
    X(OldSawtooth, Module, 23)                                                                     \
    X(OldGate, Source, 2)

namespace types {

// Turns one row into one constant by pasting tokens: X(SawFm, Module, 15) becomes
// kSawFm{kCategoryModule, 15}. The pasted k is also what allows names such as 1PoleF, which could
// not begin an identifier by themselves. The category word must match the ending of an enumerator
// above, so a misspelt or new one fails to compile until kCategory with that ending exists. As
// inline variables, the constants are one object across all the source files that include this
// header.
#define QV_MODULE_TYPE_CONSTANT(name, category, number) \
    inline constexpr TModuleType k##name{kCategory##category, number};
// Expands every row here, inside namespace types, so that short names such as Value, Order or Not
// become types::kValue and so on without crowding qv. Two rows with the same name would redefine a
// constant and stop the build. Two rows with the same pair under different names would still
// expand, so when adding a row look through the whole table for the number, including the old
// types at its end. The groups below use these constants and must follow this line.
QV_MODULE_TYPES(QV_MODULE_TYPE_CONSTANT)
#undef QV_MODULE_TYPE_CONSTANT

// Types that own the same kind of resource, for the places that treat them alike.
inline constexpr TModuleType kDelayLineTypes[] = {kStaticDelay, kModDelay,    kScope,
                                                  kDiffuserDelay, kGrainDelay, kMultiTapDelay};
// Kept apart from the delay lines although the rows share a section of the table. The groups are
// written by hand and not derived from that section: its 17 types divide into six delay lines,
// these two, eight sample map types and Select16, which belongs to no group. A new type in the
// section joins a group only if it is added to the array as well.
inline constexpr TModuleType kTapedeckTypes[] = {kTapedeck1, kTapedeck2};
// Lists the pairs (0, 215) and (0, 216). The members are named constants, so a type that is
// removed from or renamed in the table breaks the build here instead of leaving a stale number
// behind. The order within a group has no effect on IsInGroup, which only asks whether the type is
// present.
inline constexpr TModuleType kTableTypes[] = {kEventTable, kAudioTable};
// Membership does not follow from the numbers, which are scattered: 130, 131, 135, 136, 170, 173,
// 174 and 217. A range test would be wrong, since 132 to 134 in between are AdEnv, PeakDetect and
// EventDivider. No type stands in two of the four groups, so code that tests them one after
// another gets the same answer in any order.
inline constexpr TModuleType kSampleMapTypes[] = {kSampler, kSamplerFm, kSamplerLoop, kLookup,
                                                  kBeatLoop, kResynth,   kPitchFormer, kGrainCloud};

} // namespace types

// Makes one initialiser for the array, so X(SawFm, Module, 15) becomes
// TModuleTypeRow{types::kSawFm, "SawFm"} with a comma after it. Category and number go unused
// because the constant already holds them, which keeps the table and the constants from
// disagreeing. The comma separates the rows, and the one left after the last row is allowed in a
// braced list. The types:: prefix is needed because this expansion takes place outside that
// namespace.
#define QV_MODULE_TYPE_ROW(name, category, number) TModuleTypeRow{types::k##name, #name},
// The length comes from the number of rows, so a new row needs no count changed. The rows keep the
// order in which they are written, from Add2 to OldGate, which follows neither category nor
// number: a position in this array is not a type number, and a search has to look at the rows one
// by one. The macro list is undefined right afterwards, so other code iterates over this array and
// cannot expand the list again.
inline constexpr TModuleTypeRow kModuleTypes[] = {QV_MODULE_TYPES(QV_MODULE_TYPE_ROW)};
#undef QV_MODULE_TYPE_ROW
#undef QV_MODULE_TYPES

// The highest number the table gives a type of the category, -1 when it has none: the last slot
// of every table indexed by the numbers of that category.
constexpr int32_t HighestTypeNumber(int32_t category)
{
    // Starts below every valid number, so that a category with a single type numbered 0, such as
    // Macro, gives 0 and stays distinct from a category with no type at all. It also makes the
    // size calculation work without a special case: a table needs the result plus one slots, which
    // is 230 for Module, 1 for Macro and 0 for an unknown category.
    int32_t highest = -1;
    // Has to visit the whole table, since the last row of a category need not have its highest
    // number. The final Module row is OldSawtooth with 23, long after ToVoice with 229, and the
    // final Source row is OldGate with 2, after TuningInfo with 36. Taking the maximum makes the
    // result independent of the row order. For Switch it climbs from -1 through 0, 1 and so on up
    // to 14.
    for (const TModuleTypeRow& row : kModuleTypes)
        if (row.type.category == category)
            highest = std::max(highest, row.type.number);
    // This is the last valid index and not a count, so a table of this size without the extra one
    // would lose its last type. Nor does it promise that each smaller number exists: for Source it
    // returns 36, yet 14, 15, 16 and 25 are slots without a type, and code that reads such a table
    // has to cope with them.
    return highest;
}

// Tells whether a pair has a row in the table, which is stricter than a range check:
// (kCategoryModule, 195) is below the highest number 229 and still gives false. True means only
// that the type is listed. OldSawtooth, OldGate and RecordlessModule have rows too, so a caller
// must not conclude that a listed type has a catalogue record of its own. Being constexpr, it can
// back a compile-time check as well as a test at run time.
constexpr bool IsListedType(TModuleType type)
{
    // A linear search, because the rows are not sorted by pair. That costs nothing when it is
    // evaluated at compile time, but at run time each call may walk the whole table, so repeated
    // lookups in time-critical code are better served by a table indexed by number.
    for (const TModuleTypeRow& row : kModuleTypes)
        if (row.type == type)
            return true;
    // Reached for a hole in the numbering, for a number past the end, for a negative number and
    // for a category without rows, so values read from outside can be passed in as they are,
    // without a range check first.
    return false;
}

// Meant for the fixed groups in namespace types: an array such as types::kTapedeckTypes converts
// to the span by itself and brings its length along, so a call reads IsInGroup(type,
// types::kTapedeckTypes). The span only refers to the caller's elements and is not kept after the
// call. The group is not checked against the table.
constexpr bool IsInGroup(TModuleType type, std::span<const TModuleType> group)
{
    // std::find stops at the first equal pair, so a duplicate in the group does no harm, and it
    // returns end() when nothing matches. For an empty group begin and end coincide, which gives
    // false. For kTapedeckTypes, the type (0, 81) is found at the second element, while (1, 81) is
    // not found, as its category differs.
    return std::find(group.begin(), group.end(), type) != group.end();
}
// For a choice written out at the call, as in IsAnyOf(type, {types::kSawFm, types::kTriFm}), where
// a named group would serve only one place. An empty list gives false. If several places come to
// need the same list, a named array in namespace types used with IsInGroup keeps them in
// agreement.
constexpr bool IsAnyOf(TModuleType type, std::initializer_list<TModuleType> list)
{
    // The inner braces build the span from a pointer to the first element and a count of elements,
    // not of bytes, so both functions share one search. The array behind an initializer_list
    // written at the call lives until the end of that full expression, which outlasts this search;
    // the span must not be stored or returned, since it would then refer to elements that are
    // gone.
    return IsInGroup(type, {list.begin(), list.size()});
}
} // namespace qv
