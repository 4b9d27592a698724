#include "sampling/binding.h"
#include "sampling/scope.h"

#include "sampling/graincloud.h"

#include "model/catalogue/catalogue.h"
#include "model/modules/smodul.h"

#include <span>

namespace qv::sampling {
namespace {

constexpr int kLookupType = 136;
constexpr float kNoLoopRange = -1000000.0f;

// A module type's binding routines: the mono form, and the poly form for one voice.
struct TSampleBinding {
    int type;
    void (*mono)(TSModul& module);
    void (*poly)(TSModul& module, int voice);
};

// The Scope has one voice and one capture line.
void BindScopeOnce(TSModul& module, int voice)
{
    if (voice == 0)
        ScopeState::BindBuffer(module);
}

template <class S> void BindHeadOf(TSModul& module, int voice) { BindHead(S(module.mpMem, voice), module.mpMem); }

constexpr TSampleBinding kBindings[] = {
    {130, SamplerState::Init, SamplerState::InitVoice},
    {131, SamplerFMState::Init, SamplerFMState::InitVoice},
    {135, SamplerLoopState::Init, SamplerLoopState::InitVoice},
    {170, BeatLoopState::Bind, BeatLoopState::BindVoice},
    {kLookupType, SampleMapState::Init, SampleMapState::InitVoice},
    {173, ResynthState::Bind, ResynthState::BindVoice},
    {174, PitchFormerState::Bind, PitchFormerState::BindVoice},
    {197, TSampleVoiceRef::BindMono, TSampleVoiceRef::BindPoly},
    {217, GrainCloudState::Init, GrainCloudState::InitVoice},
};

constexpr TSampleBinding kDelayBindings[] = {
    {79, DelayLineState::Bind, DelayLineState::BindVoice},
    {120, DelayLineState::Bind, DelayLineState::BindVoice},
    {166, DelayLineState::Bind, DelayLineState::BindVoice},
    {169, GrainDelayState::Bind, GrainDelayState::BindVoice},
    {165, ScopeState::BindBuffer, BindScopeOnce},
    {223, MultiTapState::Init, MultiTapState::InitVoice},
};

bool HasState(const TSModul& module) { return module.mpMem && module.mpMem->mpValues; }

// The module's binding routine among `bindings`, or null (another category or type, or no state).
const TSampleBinding* FindBinding(std::span<const TSampleBinding> bindings, const TSModul& module)
{
    if (module.GetCategory() != kCategoryModule || !HasState(module))
        return nullptr;
    for (const TSampleBinding& b : bindings)
        if (b.type == module.GetNumber())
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
    return block->IsPoly() ? answer(TPolyState(block, voice)) : answer(TMonoState(block));
}

// A type whose player voice lies at TSamplerSlot::voice.
bool IsPlayerType(const TSModul& module)
{
    return module.GetCategory() == kCategoryModule && module.IsModuleOf({130, 131, 135, 170, 173, 174});
}

} // namespace

void TSampleVoiceRef::BindMono(TSModul& module) { BindHeadOf<TMonoState>(module, 0); }
void TSampleVoiceRef::BindPoly(TSModul& module, int voice) { BindHeadOf<TPolyState>(module, voice); }

void BindSampleVoice(TSModul& module, int voice)
{
    const TSampleBinding* binding = FindBinding(kBindings, module);
    if (!binding)
        return;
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
    if (module.IsType(kCategoryModule, kLookupType))
        return AskState(module, voice, [](auto s) {
            return s.GetI(TLookupSlot::voice + TVoiceSlot::length) == 0 ? -1.0f : float(s.GetI(TLookupSlot::index));
        });
    if (!IsPlayerType(module))
        return -1.0f;
    return AskState(module, voice, [](auto s) { return TSampleVoice(s, TSamplerSlot::voice).GetPlayFrame(); });
}

void GetLoopRange(const TSModul& module, int voice, float& start, float& end)
{
    start = end = kNoLoopRange;
    if (!HasState(module) || !IsPlayerType(module))
        return;
    AskState(module, voice, [&](auto s) {
        TSampleVoice(s, TSamplerSlot::voice).GetLoopPoints(start, end);
        return 0;
    });
}

} // namespace qv::sampling
