// The module's side of its sound data: binding sample voices.
#include "model/smodul.h"

#include "base/simd.h"
#include "model/modulehost.h"
#include "model/soundlayer.h"

#include <utility>

namespace qv {

namespace {

ISoundLayer* gSoundLayer = nullptr;
TSampleVoiceBinder gSampleVoiceBinder = nullptr;
TSampleVoiceBinder gDelayVoiceBinder = nullptr;
TTapeBinder gTapeBinder = nullptr;

// The voices a sample or delay module binds: with vector kernels the spare
// lanes of the last group play too. 0 while the module is not in the engine.
int BoundVoices(const TMem* mem)
{
    if (!mem || mem->mNumValues <= 0)
        return 0;
    const int voices = mem->mNumVoices;
    return voices >= 2 && SimdActive() ? SimdWidth() * mem->mNumGroups : voices;
}

void BindVoices(TSModul& module, TSampleVoiceBinder binder, int voices)
{
    for (int v = 0; binder && v < voices; ++v)
        binder(module, voices == 1 ? -1 : v);
}

} // namespace

ISoundLayer* SetSoundLayer(ISoundLayer* layer) { return std::exchange(gSoundLayer, layer); }
ISoundLayer* GetSoundLayer() { return gSoundLayer; }

void SetSampleVoiceBinder(TSampleVoiceBinder binder) { gSampleVoiceBinder = binder; }
void SetDelayVoiceBinder(TSampleVoiceBinder binder) { gDelayVoiceBinder = binder; }
void SetTapeBinder(TTapeBinder binder) { gTapeBinder = binder; }

void TSModul::RebindSampleVoices()
{
    const int voices = BoundVoices(mpMem);
    if (voices == 0)
        return;
    BindVoices(*this, gSampleVoiceBinder, voices);
    if (IsModuleOf({130, 135}))
        SetDisplayRefresh(1);
    if (mpEnsemble && IsModuleOf({136, 130, 135, 170, 174}))
        mpEnsemble->UpdateModule(this);
    if (IsModuleOf({197, 136, 130, 135, 170, 174}))
        SetDisplayType(GetDisplayType());
}

void TSModul::RebindDelayVoices()
{
    const int voices = BoundVoices(mpMem);
    if (voices == 0)
        return;
    BindVoices(*this, gDelayVoiceBinder, voices);
    if (mpEnsemble && IsModuleOf({120, 169}))
        mpEnsemble->UpdateModule(this);
}

void TSModul::AttachTapeFile()
{
    if (BoundVoices(mpMem) == 0)
        return;
    if (gTapeBinder)
        gTapeBinder(*this);
    SetDisplayRefresh(1);
}

} // namespace qv
