// The module's side of its sound data: binding sample voices.
#include "model/smodul.h"

#include "base/simd.h"
#include "model/modulehost.h"

namespace qv {

namespace {

TSampleVoiceBinder gSampleVoiceBinder = nullptr;

} // namespace

void SetSampleVoiceBinder(TSampleVoiceBinder binder) { gSampleVoiceBinder = binder; }

void TSModul::RebindSampleVoices()
{
    if (!mpMem || mpMem->mNumValues <= 0)
        return;
    int voices = mpMem->mNumVoices;
    // With vector kernels the spare lanes of the last group play too.
    if (voices >= 2 && SimdActive())
        voices = SimdWidth() * mpMem->mNumGroups;
    for (int v = 0; gSampleVoiceBinder && v < voices; ++v)
        gSampleVoiceBinder(*this, voices == 1 ? -1 : v);
    if (IsModuleOf({130, 135}))
        SetDisplayRefresh(1);
    if (mpEnsemble && IsModuleOf({136, 130, 135, 170, 174}))
        mpEnsemble->UpdateModule(this);
    if (IsModuleOf({197, 136, 130, 135, 170, 174}))
        SetDisplayType(GetDisplayType());
}

} // namespace qv
