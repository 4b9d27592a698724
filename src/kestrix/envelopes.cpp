// Gate envelope kernels: the engine's stage machine of AR, DR, DSR, ADR and ADSR, run on the
// library's lanes, which add no guard against denormals to the decays.
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/gateenvelopesteps.h"
#include "kestrix/kestrix.h"

namespace qv::kestrix {
namespace {

using namespace gateenv;

constexpr TRow kEnvelopeRows[] = {
    Row<TAR>(types::kArEnv), Row<TDR>(types::kDrEnv), Row<TDSR>(types::kDsrEnv), Row<TADSR>(types::kAdsrEnv),
    Row<TADR>(types::kAdrEnv),
};

}  // namespace

std::span<const TRow> EnvelopeRows() { return kEnvelopeRows; }

}  // namespace qv::kestrix
