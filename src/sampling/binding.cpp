/*
 * Connects module types to the routines that bind their voice state, and reads a voice's play
 * position and loop window back out of that state. Two tables pair a type with a mono and a poly
 * routine; a lookup finds the row, and the sign of the voice number picks the routine. The two
 * queries go through the same state blocks, choosing the mono or poly view from the block itself,
 * and give fixed sentinel values when there is nothing to read.
 */
#include "sampling/binding.h"
#include "sampling/scope.h"

#include "sampling/graincloud.h"

#include "model/catalogue/catalogue.h"
#include "model/modules/smodul.h"

#include <span>

namespace qv::sampling {
namespace {

constexpr float kNoLoopRange = -1000000.0f;

// A module type's binding routines: the mono form, and the poly form for one voice.
struct TSampleBinding {
    TModuleType type;
    void (*mono)(TSModul& module);
    void (*poly)(TSModul& module, int voice);
};

// The Scope has one voice and one capture line.
void BindScopeOnce(TSModul& module, int voice)
{
    // A rebind calls this for one voice after another; without the test the single buffer would be
    // bound again each time.
    if (voice == 0)
        ScopeState::BindBuffer(module);
}

template <class S> void BindHeadOf(TSModul& module, int voice) { BindHead(S(module.mpMem, voice), module.mpMem); }

constexpr TSampleBinding kBindings[] = {
    {types::kSampler, SamplerState::Init, SamplerState::InitVoice},
    {types::kSamplerFm, SamplerFMState::Init, SamplerFMState::InitVoice},
    {types::kSamplerLoop, SamplerLoopState::Init, SamplerLoopState::InitVoice},
    {types::kBeatLoop, BeatLoopState::Bind, BeatLoopState::BindVoice},
    {types::kLookup, SampleMapState::Init, SampleMapState::InitVoice},
    {types::kResynth, ResynthState::Bind, ResynthState::BindVoice},
    {types::kPitchFormer, PitchFormerState::Bind, PitchFormerState::BindVoice},
    {types::kSelect16, TSampleVoiceRef::BindMono, TSampleVoiceRef::BindPoly},
    {types::kGrainCloud, GrainCloudState::Init, GrainCloudState::InitVoice},
};

// Kept apart from kBindings so that each public binder passes over the other's types.
constexpr TSampleBinding kDelayBindings[] = {
    {types::kStaticDelay, DelayLineState::Bind, DelayLineState::BindVoice},
    {types::kModDelay, DelayLineState::Bind, DelayLineState::BindVoice},
    {types::kDiffuserDelay, DelayLineState::Bind, DelayLineState::BindVoice},
    {types::kGrainDelay, GrainDelayState::Bind, GrainDelayState::BindVoice},
    {types::kScope, ScopeState::BindBuffer, BindScopeOnce},
    {types::kMultiTapDelay, MultiTapState::Init, MultiTapState::InitVoice},
};

bool HasState(const TSModul& module) { return module.mpMem && module.mpMem->mpValues; }

// The module's binding routine among `bindings`, or null (another category or type, or no state).
const TSampleBinding* FindBinding(std::span<const TSampleBinding> bindings, const TSModul& module)
{
    if (!HasState(module))
        return nullptr;
    for (const TSampleBinding& b : bindings)
        if (module.IsType(b.type))
            return &b;
    return nullptr;
}

void RunBinding(const TSampleBinding& binding, TSModul& module, int voice)
{
    if (voice < 0)
        binding.mono(module);
    else
        binding.poly(module, voice);
}

// The answer for the module's state in the voice (any voice of a mono block reads its one state).
template <class Answer> auto AskState(const TSModul& module, int voice, Answer answer)
{
    TMem* block = module.mpMem;
    // The block is dereferenced unchecked, so callers test HasState first. Both branches are
    // compiled, so `answer` must accept either state form.
    return block->IsPoly() ? answer(TPolyState(block, voice)) : answer(TMonoState(block));
}

// A type whose player voice lies at TSamplerSlot::voice.
bool IsPlayerType(const TSModul& module)
{
    // A type listed here must keep its player voice at that slot, because both queries read it
    // with no further check.
    return module.IsAnyOf({types::kSampler, types::kSamplerFm, types::kSamplerLoop, types::kBeatLoop, types::kResynth,
                           types::kPitchFormer});
}

} // namespace

void TSampleVoiceRef::BindMono(TSModul& module) { BindHeadOf<TMonoState>(module, 0); }
void TSampleVoiceRef::BindPoly(TSModul& module, int voice) { BindHeadOf<TPolyState>(module, voice); }

void BindSampleVoice(TSModul& module, int voice)
{
    const TSampleBinding* binding = FindBinding(kBindings, module);
    if (!binding)
        return;
    // The flag belongs to the whole module, so one call per rebind sets it: voice -1 for mono,
    // voice 0 for poly. Voices 1 and up skip it.
    if (voice <= 0)
        module.SetStereoSamples(HoldsStereo(MapOf(module)));
    RunBinding(*binding, module, voice);
}

void BindDelayVoice(TSModul& module, int voice)
{
    if (const TSampleBinding* binding = FindBinding(kDelayBindings, module))
        RunBinding(*binding, module, voice);
}

float GetPlayFrame(const TSModul& module, int voice)
{
    if (!HasState(module))
        return -1.0f;
    // Tested before IsPlayerType, which leaves the Lookup out: its position is a stored index, and
    // length 0 means no sound.
    if (module.IsType(types::kLookup))
        return AskState(module, voice, [](auto s) {
            return s.GetI(TLookupSlot::voice + TVoiceSlot::length) == 0 ? -1.0f : float(s.GetI(TLookupSlot::index));
        });
    if (!IsPlayerType(module))
        return -1.0f;
    return AskState(module, voice, [](auto s) { return TSampleVoice(s, TSamplerSlot::voice).GetPlayFrame(); });
}

void GetLoopRange(const TSModul& module, int voice, float& start, float& end)
{
    // Set before any test, so the early return leaves both ends defined. The Lookup also ends
    // here, although GetPlayFrame answers for it.
    start = end = kNoLoopRange;
    if (!HasState(module) || !IsPlayerType(module))
        return;
    AskState(module, voice, [&](auto s) {
        TSampleVoice(s, TSamplerSlot::voice).GetLoopPoints(start, end);
        return 0;
    });
}

} // namespace qv::sampling
