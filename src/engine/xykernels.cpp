// The XY pad's trace kernels: the point (X1, Y1) of every voice is blended
// into the pad's trace picture (model/views/xytrace.h) at every tick. Nothing is
// drawn while the pad has no picture. Audio thread: no allocation, no locks.
#include "engine/kernels.h"
#include "model/modules/smodul.h"
#include "model/modules/viewparams.h"

namespace qv {
namespace {

constexpr int kX1 = 0, kY1 = 1;

// The XY module's view parameters are always the XY kind.
const TXYTrace* TraceOf(const TMem* mem)
{
    const TSModul* module = mem->mpMod;
    if (!module || !module->mpViewParams)
        return nullptr;
    return static_cast<const TXYViewParams*>(module->mpViewParams.get())->Trace();
}

// Audio thread.
void MonoAudio_XY(TMem* mem)
{
    if (const TXYTrace* trace = TraceOf(mem))
        trace->Plot(*mem->mppInputs[kX1], *mem->mppInputs[kY1]);
}

// Audio thread.
void PolyAudio_XY(TMem* mem)
{
    const TXYTrace* trace = TraceOf(mem);
    if (!trace)
        return;
    for (int v = 0; v < mem->mNumVoices; ++v)
        trace->Plot(mem->mppInputs[kX1][v], mem->mppInputs[kY1][v]);
}

} // namespace

TAudioFkt GetXYAudioFkt(bool poly) { return poly ? PolyAudio_XY : MonoAudio_XY; }

} // namespace qv
