// A large ensemble written by the program's own writer: `instruments`
// instruments, each a macro of four Sawtooths and chains of Samplers (every
// map holding the same sound file), Sawtooths, 2-pole filters, ADSRs, mixers
// and faders, wired, topped up with faders to the count asked for.
#pragma once

#include "renderedensemble.h"
#include "tonefile.h"

#include "model/files/ensfile.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "sound/audiofilemap.h"

#include <filesystem>
#include <numbers>

namespace qv::bench {

inline int CountModules(const TSModul& m)
{
    int count = 0;
    for (int i = 0; i < m.mNumChildren; ++i)
        count += 1 + CountModules(*m.GetChild(i));
    return count;
}

inline TSModul* Insert(TSModul* parent, TModuleType type) { return parent->InsertModule(type, 0, false); }

inline bool Wire(TSModul* from, TSModul* to, int input)
{
    return OutPortAt(from, 0)->Connect(InPortAt(to, input)) == 0;
}

// One link of an instrument's chain, seven modules: a Sampler playing the
// sound, a Sawtooth, both mixed into a 2-pole filter whose cutoff an ADSR
// sets, two faders for the levels.
inline void AddChain(TSModul* instr, IFileName& sound)
{
    auto add = [instr](TModuleType type) { return Insert(instr, type); };
    TSModul *sampler = add(types::kSampler), *saw = add(types::kSawtooth),
            *mix = add(types::kMixer4), *filter = add(types::k2PoleF),
            *env = add(types::kAdsrEnv), *level = add(types::kFader),
            *cutoff = add(types::kFader);
    sampler->GetSampleMap()->AddSample(sound);
    Wire(level, saw, 1);
    Wire(level, sampler, 2);
    Wire(sampler, mix, 0);
    Wire(saw, mix, 2);
    Wire(mix, filter, 3);
    Wire(cutoff, filter, 0);
    Wire(env, filter, 1);
}

// The ensemble written into `file`, its sound beside it; answers its modules.
inline int WriteLargeEnsemble(const std::filesystem::path& file, int modules, int instruments)
{
    const TToneFile tone(44100, 2.0 * std::numbers::pi * 220.0 / 44100.0);
    const std::filesystem::path sound = file.parent_path() / "large.wav";
    std::filesystem::copy_file(tone.path, sound, std::filesystem::copy_options::overwrite_existing);
    EPtr<IFileName> soundName(NewFileName()), name(NewFileName());
    soundName->SetPath(MakeStr(sound.c_str()));
    name->SetPath(MakeStr(file.c_str()));
    TRenderedEnsemble rendered;
    TSModul* top = rendered.ensemble.GetTopModule();
    for (int i = 0; i < instruments; ++i) {
        TSModul* instr = Insert(top, types::kInstrument);
        TSModul* macro = Insert(instr, types::kMacro);
        for (int m = 0; m < 4; ++m)
            Insert(macro, types::kSawtooth);
    }
    int count = CountModules(*top);
    for (int i = 0; count + 7 <= modules; i = (i + 1) % instruments, count += 7)
        AddChain(top->GetChild(i), *soundName);
    for (int i = 0; count < modules; i = (i + 1) % instruments, ++count)
        Insert(top->GetChild(i), types::kFader);
    WriteEnsembleFile(rendered.ensemble, *name, false);
    return CountModules(*top);
}

} // namespace qv::bench
