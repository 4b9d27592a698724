/*
 * Keeps the mono and poly selectors in two plain pointers, which the getters return as they are,
 * null included.
 */
#include "engine/samplekernels.h"

namespace qv {
namespace {

TSampKernelSelector gMonoSampSelector = nullptr;
TSampKernelSelector gPolySampSelector = nullptr;

} // namespace

// Each call replaces both, so a null argument uninstalls that selector.
void SetSampleKernelSelectors(TSampKernelSelector mono, TSampKernelSelector poly)
{
    gMonoSampSelector = mono;
    gPolySampSelector = poly;
}

TSampKernelSelector MonoSampleKernelSelector() { return gMonoSampSelector; }
TSampKernelSelector PolySampleKernelSelector() { return gPolySampSelector; }

} // namespace qv
