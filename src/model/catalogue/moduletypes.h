// Every module type by name. A type is the pair (category, number) that files store and the
// catalogue is keyed by; the pairs are fixed by the files already written, so each is spelled out
// once, here, and every other place (kernel tables, the Insert menu, the file reader, the engine's
// special cases, tests) names the type instead of repeating its numbers. The families follow the
// catalogue's family files; a type that shares another's record keeps a name of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace qv {

// Categories of the type pair.
enum : int32_t {
    kCategoryModule = 0,
    kCategorySource = 1,
    kCategoryMacro = 4,
    kCategoryInTerminal = 5,
    kCategoryOutTerminal = 6,
    kCategorySwitch = 7,
    kCategoryInstrument = 9,
    kCategoryDeco = 10,
};

struct TModuleType {
    int32_t category;
    int32_t number;
    friend constexpr bool operator==(TModuleType, TModuleType) = default;
};

namespace types {

// Arithmetic
inline constexpr TModuleType kAdd2{kCategoryModule, 0};
inline constexpr TModuleType kAdd3{kCategoryModule, 1};
inline constexpr TModuleType kAdd4{kCategoryModule, 2};
inline constexpr TModuleType kEventAdd3{kCategoryModule, 3};
inline constexpr TModuleType kAdd6{kCategoryModule, 4};
inline constexpr TModuleType kAdd8{kCategoryModule, 5};
inline constexpr TModuleType kEventAdd2{kCategoryModule, 6};
inline constexpr TModuleType kInvert{kCategoryModule, 7};
inline constexpr TModuleType kEventInvert{kCategoryModule, 8};
inline constexpr TModuleType kMult2{kCategoryModule, 9};
inline constexpr TModuleType kMult3{kCategoryModule, 10};
inline constexpr TModuleType kMult4{kCategoryModule, 11};
inline constexpr TModuleType kEventMult3{kCategoryModule, 12};
inline constexpr TModuleType kMult6{kCategoryModule, 13};
inline constexpr TModuleType kEventMult2{kCategoryModule, 14};
inline constexpr TModuleType kMerge{kCategoryModule, 73};
inline constexpr TModuleType kEventAdd4{kCategoryModule, 100};
inline constexpr TModuleType kEventAdd6{kCategoryModule, 101};
inline constexpr TModuleType kEventMult4{kCategoryModule, 102};
inline constexpr TModuleType kReciprocal{kCategoryModule, 115};
inline constexpr TModuleType kDivide{kCategoryModule, 116};
inline constexpr TModuleType kEventReciprocal{kCategoryModule, 117};
inline constexpr TModuleType kEventDivide{kCategoryModule, 118};
inline constexpr TModuleType kAdd16{kCategoryModule, 196};
inline constexpr TModuleType kOrder{kCategoryModule, 200};
inline constexpr TModuleType kSinCos{kCategoryModule, 202};
inline constexpr TModuleType kSquareRoot{kCategoryModule, 203};
inline constexpr TModuleType kModulo{kCategoryModule, 204};

// Clocks, smoothers and ramps
inline constexpr TModuleType kSequencer6{kCategoryModule, 26};
inline constexpr TModuleType kSequencer8{kCategoryModule, 27};
inline constexpr TModuleType kSequencer12{kCategoryModule, 28};
inline constexpr TModuleType kSequencer16{kCategoryModule, 29};
inline constexpr TModuleType kTimer{kCategoryModule, 139};
inline constexpr TModuleType kClockOsc{kCategoryModule, 164};
inline constexpr TModuleType kRampSmoother{kCategoryModule, 167};
inline constexpr TModuleType kRampOsc{kCategoryModule, 218};

// Control-rate modules
inline constexpr TModuleType kSmoother{kCategoryModule, 168};
inline constexpr TModuleType kLfo{kCategoryModule, 190};
inline constexpr TModuleType kAToE{kCategoryModule, 193};
inline constexpr TModuleType kSlowRandom{kCategoryModule, 194};

// Displays and panel decorations
inline constexpr TModuleType kOldComment{kCategoryModule, 151};
inline constexpr TModuleType kLamp{kCategoryModule, 152};
inline constexpr TModuleType kLampAlias{kCategoryModule, 153};
inline constexpr TModuleType kLevelMeter{kCategoryModule, 154};
inline constexpr TModuleType kMeter{kCategoryModule, 155};
inline constexpr TModuleType kLevelLamp{kCategoryModule, 199};
inline constexpr TModuleType kBitmap{kCategoryModule, 224};
inline constexpr TModuleType kComment{kCategoryModule, 226};

// Envelopes
inline constexpr TModuleType kHEnv{kCategoryModule, 32};
inline constexpr TModuleType kHrEnv{kCategoryModule, 33};
inline constexpr TModuleType kArEnv{kCategoryModule, 34};
inline constexpr TModuleType kDEnv{kCategoryModule, 35};
inline constexpr TModuleType kDrEnv{kCategoryModule, 36};
inline constexpr TModuleType kDsrEnv{kCategoryModule, 37};
inline constexpr TModuleType kAdsrEnv{kCategoryModule, 38};
inline constexpr TModuleType kAdbdrEnv{kCategoryModule, 39};
inline constexpr TModuleType kDbdrEnv{kCategoryModule, 95};
inline constexpr TModuleType kAdbdsrEnv{kCategoryModule, 97};
inline constexpr TModuleType kAdEnv{kCategoryModule, 132};
inline constexpr TModuleType kRampEnv4{kCategoryModule, 183};
inline constexpr TModuleType kRampEnv5{kCategoryModule, 184};
inline constexpr TModuleType kRampEnv6{kCategoryModule, 185};
inline constexpr TModuleType kDbdsrEnv{kCategoryModule, 191};
inline constexpr TModuleType kAdrEnv{kCategoryModule, 192};

// Event logic and routing
inline constexpr TModuleType kCtrlShp1{kCategoryModule, 51};
inline constexpr TModuleType kCtrlShp2{kCategoryModule, 52};
inline constexpr TModuleType kCtrlShp3{kCategoryModule, 65};
inline constexpr TModuleType kRandomize{kCategoryModule, 68};
inline constexpr TModuleType kSelectMax{kCategoryModule, 71};
inline constexpr TModuleType kSelectMin{kCategoryModule, 72};
inline constexpr TModuleType kRouter1{kCategoryModule, 148};
inline constexpr TModuleType kRouter2{kCategoryModule, 149};
inline constexpr TModuleType kSeparator{kCategoryModule, 150};
inline constexpr TModuleType kValue{kCategoryModule, 178};
inline constexpr TModuleType kAccumulator{kCategoryModule, 179};
inline constexpr TModuleType kCounter{kCategoryModule, 180};
inline constexpr TModuleType kAnd{kCategoryModule, 186};
inline constexpr TModuleType kOr{kCategoryModule, 187};
inline constexpr TModuleType kExor{kCategoryModule, 188};
inline constexpr TModuleType kNot{kCategoryModule, 189};
inline constexpr TModuleType kHold{kCategoryModule, 198};
inline constexpr TModuleType kCompare{kCategoryModule, 205};
inline constexpr TModuleType kShuffle{kCategoryModule, 206};
inline constexpr TModuleType kRouter16{kCategoryModule, 211};

// Filters and equalisers
inline constexpr TModuleType k1PoleF{kCategoryModule, 40};
inline constexpr TModuleType k2PoleF{kCategoryModule, 42};
inline constexpr TModuleType k4PoleF{kCategoryModule, 43};
inline constexpr TModuleType kPeakF{kCategoryModule, 44};
inline constexpr TModuleType kHiShelfF{kCategoryModule, 45};
inline constexpr TModuleType kLoShelfF{kCategoryModule, 46};
inline constexpr TModuleType kNotchF{kCategoryModule, 47};
inline constexpr TModuleType k4PoleHpF{kCategoryModule, 111};
inline constexpr TModuleType k4Pole{kCategoryModule, 137};
inline constexpr TModuleType k4PoleHp{kCategoryModule, 144};
inline constexpr TModuleType k1Pole{kCategoryModule, 146};
inline constexpr TModuleType k2Pole{kCategoryModule, 171};
inline constexpr TModuleType kNotch{kCategoryModule, 172};
inline constexpr TModuleType kPeak{kCategoryModule, 175};
inline constexpr TModuleType kHiShelf{kCategoryModule, 176};
inline constexpr TModuleType kLoShelf{kCategoryModule, 177};
inline constexpr TModuleType kLadder{kCategoryModule, 210};
inline constexpr TModuleType kLadderF{kCategoryModule, 219};
inline constexpr TModuleType kMirelo{kCategoryModule, 220};

// MIDI out and instrument settings
inline constexpr TModuleType kControllerOut{kCategoryModule, 156};
inline constexpr TModuleType kPolyAftertouchOut{kCategoryModule, 157};
inline constexpr TModuleType kNoteOut{kCategoryModule, 158};
inline constexpr TModuleType kPitchBendOut{kCategoryModule, 159};
inline constexpr TModuleType kProgramOut{kCategoryModule, 181};
inline constexpr TModuleType kChannelAftertouchOut{kCategoryModule, 182};
inline constexpr TModuleType kSetRandom{kCategoryModule, 208};
inline constexpr TModuleType kSnapShot{kCategoryModule, 227};

// Mixers and amplifiers
inline constexpr TModuleType kMixer2{kCategoryModule, 41};
inline constexpr TModuleType kMixer3{kCategoryModule, 48};
inline constexpr TModuleType kCrossfade{kCategoryModule, 78};
inline constexpr TModuleType kMixer4{kCategoryModule, 86};
inline constexpr TModuleType kAmp{kCategoryModule, 87};
inline constexpr TModuleType kStereoPan{kCategoryModule, 98};
inline constexpr TModuleType kMixer5{kCategoryModule, 160};
inline constexpr TModuleType kMixer6{kCategoryModule, 161};
inline constexpr TModuleType kMixer8{kCategoryModule, 162};
inline constexpr TModuleType kStereoAmp{kCategoryModule, 163};
inline constexpr TModuleType kScanner{kCategoryModule, 222};

// Noise and random
inline constexpr TModuleType kNoise{kCategoryModule, 24};
inline constexpr TModuleType kRandom{kCategoryModule, 25};

// Oscillators
inline constexpr TModuleType kSawFm{kCategoryModule, 15};
inline constexpr TModuleType kSawSync{kCategoryModule, 16};
inline constexpr TModuleType kTriFm{kCategoryModule, 17};
inline constexpr TModuleType kParFm{kCategoryModule, 18};
inline constexpr TModuleType kPulseFm{kCategoryModule, 19};
inline constexpr TModuleType kPulseSync{kCategoryModule, 20};
inline constexpr TModuleType kPulse1Ramp{kCategoryModule, 21};
inline constexpr TModuleType kPulse2Ramp{kCategoryModule, 22};
inline constexpr TModuleType kSineFm{kCategoryModule, 49};
inline constexpr TModuleType kSawtooth{kCategoryModule, 88};
inline constexpr TModuleType kSawPulse{kCategoryModule, 89};
inline constexpr TModuleType kTriangle{kCategoryModule, 90};
inline constexpr TModuleType kTriSync{kCategoryModule, 91};
inline constexpr TModuleType kParabol{kCategoryModule, 92};
inline constexpr TModuleType kParSync{kCategoryModule, 93};
inline constexpr TModuleType kPulse{kCategoryModule, 94};
inline constexpr TModuleType kTriParSymm{kCategoryModule, 110};
inline constexpr TModuleType kImpulse{kCategoryModule, 126};
inline constexpr TModuleType kImpulseFm{kCategoryModule, 127};
inline constexpr TModuleType kImpulseSync{kCategoryModule, 128};
inline constexpr TModuleType kSine{kCategoryModule, 140};
inline constexpr TModuleType kParPwm{kCategoryModule, 141};
inline constexpr TModuleType kBiPulse{kCategoryModule, 142};
inline constexpr TModuleType kBiSaw{kCategoryModule, 143};
inline constexpr TModuleType kSineSync{kCategoryModule, 145};
inline constexpr TModuleType kMultiSine{kCategoryModule, 209};

// Terminals, macros, instruments, decorations and the audio port
inline constexpr TModuleType kDeco{kCategoryDeco, 0};
inline constexpr TModuleType kInTerminalMonoAudio{kCategoryInTerminal, 0};
inline constexpr TModuleType kInTerminalPolyAudio{kCategoryInTerminal, 1};
inline constexpr TModuleType kInTerminalMonoEvent{kCategoryInTerminal, 2};
inline constexpr TModuleType kInTerminalPolyEvent{kCategoryInTerminal, 3};
inline constexpr TModuleType kInstrument{kCategoryInstrument, 0};
inline constexpr TModuleType kMacro{kCategoryMacro, 0};
inline constexpr TModuleType kOldAudioOut1{kCategoryModule, 82};
inline constexpr TModuleType kOldAudioOut2{kCategoryModule, 83};
inline constexpr TModuleType kOldAudioOut3{kCategoryModule, 85};
inline constexpr TModuleType kAudioIn{kCategoryModule, 113};
inline constexpr TModuleType kAudioOut{kCategoryModule, 114};
inline constexpr TModuleType kOutTerminalMonoAudio{kCategoryOutTerminal, 0};
inline constexpr TModuleType kOutTerminalPolyAudio{kCategoryOutTerminal, 1};
inline constexpr TModuleType kOutTerminalMonoEvent{kCategoryOutTerminal, 2};
inline constexpr TModuleType kOutTerminalPolyEvent{kCategoryOutTerminal, 3};

// Voice routing
inline constexpr TModuleType kAudioCombiner{kCategoryModule, 69};
inline constexpr TModuleType kEventCombiner{kCategoryModule, 70};
inline constexpr TModuleType kToVoiceEvent{kCategoryModule, 201};
inline constexpr TModuleType kFromVoiceEvent{kCategoryModule, 212};
inline constexpr TModuleType kAudioSpreader{kCategoryModule, 213};
inline constexpr TModuleType kEventSpreader{kCategoryModule, 214};
inline constexpr TModuleType kFromVoice{kCategoryModule, 228};
inline constexpr TModuleType kToVoice{kCategoryModule, 229};

// Sample, delay and table modules
inline constexpr TModuleType kStaticDelay{kCategoryModule, 79};
inline constexpr TModuleType kTapedeck1{kCategoryModule, 80};
inline constexpr TModuleType kTapedeck2{kCategoryModule, 81};
inline constexpr TModuleType kModDelay{kCategoryModule, 120};
inline constexpr TModuleType kSampler{kCategoryModule, 130};
inline constexpr TModuleType kSamplerFm{kCategoryModule, 131};
inline constexpr TModuleType kSamplerLoop{kCategoryModule, 135};
inline constexpr TModuleType kLookup{kCategoryModule, 136};
inline constexpr TModuleType kScope{kCategoryModule, 165};
inline constexpr TModuleType kDiffuserDelay{kCategoryModule, 166};
inline constexpr TModuleType kGrainDelay{kCategoryModule, 169};
inline constexpr TModuleType kBeatLoop{kCategoryModule, 170};
inline constexpr TModuleType kResynth{kCategoryModule, 173};
inline constexpr TModuleType kPitchFormer{kCategoryModule, 174};
inline constexpr TModuleType kSelect16{kCategoryModule, 197};
inline constexpr TModuleType kGrainCloud{kCategoryModule, 217};
inline constexpr TModuleType kMultiTapDelay{kCategoryModule, 223};

// Step sequencers and ramps
inline constexpr TModuleType kStep4{kCategoryModule, 30};
inline constexpr TModuleType kStep5{kCategoryModule, 31};
inline constexpr TModuleType kStep6{kCategoryModule, 84};
inline constexpr TModuleType kStep8{kCategoryModule, 96};
inline constexpr TModuleType kRamp4{kCategoryModule, 104};
inline constexpr TModuleType kRamp5{kCategoryModule, 105};
inline constexpr TModuleType kRamp6{kCategoryModule, 106};
inline constexpr TModuleType kRamp8{kCategoryModule, 107};

// Waveshapers and converters
inline constexpr TModuleType kChopper{kCategoryModule, 56};
inline constexpr TModuleType kClipper{kCategoryModule, 57};
inline constexpr TModuleType kModClipper{kCategoryModule, 58};
inline constexpr TModuleType kMirror1{kCategoryModule, 59};
inline constexpr TModuleType kMirror2{kCategoryModule, 60};
inline constexpr TModuleType kSaturator{kCategoryModule, 61};
inline constexpr TModuleType kShaper1{kCategoryModule, 62};
inline constexpr TModuleType kShaper2{kCategoryModule, 63};
inline constexpr TModuleType kShaper3{kCategoryModule, 64};
inline constexpr TModuleType kParabolShp{kCategoryModule, 66};
inline constexpr TModuleType kCubicShp{kCategoryModule, 67};
inline constexpr TModuleType kExpLevelEvent{kCategoryModule, 74};
inline constexpr TModuleType kExpLevel{kCategoryModule, 75};
inline constexpr TModuleType kRelay1{kCategoryModule, 76};
inline constexpr TModuleType kRelay2{kCategoryModule, 77};
inline constexpr TModuleType kExpPitch{kCategoryModule, 103};
inline constexpr TModuleType kRectifier{kCategoryModule, 119};
inline constexpr TModuleType kExpPitchEvent{kCategoryModule, 121};
inline constexpr TModuleType kLogLevel{kCategoryModule, 122};
inline constexpr TModuleType kLogPitch{kCategoryModule, 123};
inline constexpr TModuleType kTestMod{kCategoryModule, 129};

// Panel, MIDI and system sources
inline constexpr TModuleType kConstant{kCategorySource, 0};
inline constexpr TModuleType kFader{kCategorySource, 1};
inline constexpr TModuleType kSTGate{kCategorySource, 3};
inline constexpr TModuleType kOnVelocity{kCategorySource, 4};
inline constexpr TModuleType kOffVelocity{kCategorySource, 5};
inline constexpr TModuleType kGate{kCategorySource, 6};
inline constexpr TModuleType kNotePitch{kCategorySource, 7};
inline constexpr TModuleType kSelGate{kCategorySource, 8};
inline constexpr TModuleType kPolyAftertouch{kCategorySource, 9};
inline constexpr TModuleType kPitchBend{kCategorySource, 10};
inline constexpr TModuleType kChannelAftertouch{kCategorySource, 11};
inline constexpr TModuleType kController{kCategorySource, 12};
inline constexpr TModuleType kSelPolyAftertouch{kCategorySource, 13};
inline constexpr TModuleType kButton{kCategorySource, 17};
inline constexpr TModuleType kClock96{kCategorySource, 18};
inline constexpr TModuleType kStart{kCategorySource, 19};
inline constexpr TModuleType kStartAlias{kCategorySource, 20};
inline constexpr TModuleType kSync{kCategorySource, 21};
inline constexpr TModuleType kRpn{kCategorySource, 22};
inline constexpr TModuleType kNrpn{kCategorySource, 23};
inline constexpr TModuleType kSpread{kCategorySource, 24};
inline constexpr TModuleType kProgramChange{kCategorySource, 26};
inline constexpr TModuleType kSongPos{kCategorySource, 27};
inline constexpr TModuleType kTempoInfo{kCategorySource, 28};
inline constexpr TModuleType kXY{kCategorySource, 29};
inline constexpr TModuleType kVoiceInfo{kCategorySource, 30};
inline constexpr TModuleType kSystemInfo{kCategorySource, 31};
inline constexpr TModuleType kTextView{kCategorySource, 32};
inline constexpr TModuleType kParameter{kCategorySource, 33};
inline constexpr TModuleType kNoteRange{kCategorySource, 34};
inline constexpr TModuleType kMidiChannel{kCategorySource, 35};
inline constexpr TModuleType kTuningInfo{kCategorySource, 36};

// Table modules
inline constexpr TModuleType kEventTable{kCategoryModule, 215};
inline constexpr TModuleType kAudioTable{kCategoryModule, 216};

// Time processors and signal-to-event converters
inline constexpr TModuleType kQuantizer{kCategoryModule, 50};
inline constexpr TModuleType kEventDelay{kCategoryModule, 53};
inline constexpr TModuleType kSlewLimiter{kCategoryModule, 54};
inline constexpr TModuleType kDivider{kCategoryModule, 55};
inline constexpr TModuleType kAToETrig{kCategoryModule, 99};
inline constexpr TModuleType kAToGate{kCategoryModule, 108};
inline constexpr TModuleType kSampleHold{kCategoryModule, 109};
inline constexpr TModuleType kAToEPerm{kCategoryModule, 112};
inline constexpr TModuleType kDifferentiator{kCategoryModule, 124};
inline constexpr TModuleType kIntegrator{kCategoryModule, 125};
inline constexpr TModuleType kPeakDetect{kCategoryModule, 133};
inline constexpr TModuleType kEventDivider{kCategoryModule, 134};
inline constexpr TModuleType kEventQuantizer{kCategoryModule, 138};
inline constexpr TModuleType kOneSample{kCategoryModule, 147};
inline constexpr TModuleType kGeiger{kCategoryModule, 207};

// Switches
inline constexpr TModuleType kAudioSwitch1{kCategorySwitch, 0};
inline constexpr TModuleType kAudioSwitch2{kCategorySwitch, 1};
inline constexpr TModuleType kAudioSwitch3{kCategorySwitch, 2};
inline constexpr TModuleType kAudioSwitch4{kCategorySwitch, 3};
inline constexpr TModuleType kAudioSwitch5{kCategorySwitch, 4};
inline constexpr TModuleType kAudioSwitch6{kCategorySwitch, 5};
inline constexpr TModuleType kEventSwitch1{kCategorySwitch, 6};
inline constexpr TModuleType kEventSwitch2{kCategorySwitch, 7};
inline constexpr TModuleType kEventSwitch3{kCategorySwitch, 8};
inline constexpr TModuleType kEventSwitch4{kCategorySwitch, 9};
inline constexpr TModuleType kEventSwitch5{kCategorySwitch, 10};
inline constexpr TModuleType kEventSwitch6{kCategorySwitch, 11};
inline constexpr TModuleType kAudioSwitch8{kCategorySwitch, 12};
inline constexpr TModuleType kEventSwitch8{kCategorySwitch, 13};
inline constexpr TModuleType kAudioSwitch2x2{kCategorySwitch, 14};

// A type the voice binding and the panel's context menu treat apart but the catalogue gives no record
// of its own (it looks up the macro's).
inline constexpr TModuleType kRecordlessModule{kCategoryModule, 221};

// Types that old files may hold; the reader converts them to the Sawtooth and the Gate.
inline constexpr TModuleType kOldSawtooth{kCategoryModule, 23};
inline constexpr TModuleType kOldGate{kCategorySource, 2};

// Types that own the same kind of resource, for the places that treat them alike.
inline constexpr TModuleType kDelayLineTypes[] = {kStaticDelay, kModDelay,    kScope,
                                                  kDiffuserDelay, kGrainDelay, kMultiTapDelay};
inline constexpr TModuleType kTapedeckTypes[] = {kTapedeck1, kTapedeck2};
inline constexpr TModuleType kTableTypes[] = {kEventTable, kAudioTable};
inline constexpr TModuleType kSampleMapTypes[] = {kSampler, kSamplerFm, kSamplerLoop, kLookup,
                                                  kBeatLoop, kResynth,   kPitchFormer, kGrainCloud};

} // namespace types

constexpr bool IsInGroup(TModuleType type, std::span<const TModuleType> group)
{
    return std::find(group.begin(), group.end(), type) != group.end();
}
constexpr bool IsAnyOf(TModuleType type, std::initializer_list<TModuleType> list)
{
    return IsInGroup(type, {list.begin(), list.size()});
}
} // namespace qv
