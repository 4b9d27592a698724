// The function pages of the sample-playing modules (Sampler, Sampler FM,
// Sampler Loop, Resynth, Pitch Former, Beat Loop, Grain Cloud): the module's
// sample map as a list, the map's file commands, and the selected sample's
// key split, root key, detune, gain, pan and loop settings.
#pragma once

namespace qv {

class IModPrp;
class TSModul;

IModPrp* NewSamplerAndSamplerFMPrp(TSModul* module);
IModPrp* NewSamplerLoopPrp(TSModul* module);
IModPrp* NewResynthPrp(TSModul* module);
IModPrp* NewPitchFormerPrp(TSModul* module);
IModPrp* NewBeatLoopPrp(TSModul* module);
IModPrp* NewGrainCloudPrp(TSModul* module);

} // namespace qv
