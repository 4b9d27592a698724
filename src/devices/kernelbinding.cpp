/*
 * Picks the audio function for a module from its facts by asking a chain of selectors until one
 * answers. GetAudioFkt turns away modules of other categories or without a state block, sends
 * Ladder Filters to their own pair, and splits the rest by voice count. GetAudioCalcFkt tries the
 * library's measuring kernels first and otherwise ends in GetAudioFkt. A null result means that
 * nobody in the chain had a kernel.
 */
#include "devices/kernelbinding.h"

#include "engine/audioloop.h"
#include "engine/kernels.h"
#include "engine/samplekernels.h"

namespace qv {
namespace {


bool IsLadderFilter(const TModuleFacts& m) { return m.IsType(types::kLadder) || m.IsType(types::kLadderF); }

TKernelQuery QueryOf(const TModuleFacts& m)
{
    return {.category = m.category,
            .type = m.number,
            .mem = m.mem,
            .xyMode = m.xyMode,
            .xyOutputConnected = m.xyOutputConnected};
}

TAudioFkt Ask(TKernelSelectors::TModuleSelector selector, const TModuleFacts& m)
{
    // A missing selector counts as one that has no kernel, so callers can go on to the next
    // without testing it.
    return selector ? selector(m) : nullptr;
}

// The built-in poly kernels: the sample-module selector, then the basic one.
TAudioFkt BuiltInPoly(const TModuleFacts& m, const TKernelSelectors& s, int loop)
{
    if (s.polySamp)
        if (TAudioFkt f = s.polySamp(m.category, m.number, m.quality, m.stereo, loop))
            return f;
    return Ask(s.poly, m);
}

// The kernel library's kernel for a poly block, most specific range first.
TAudioFkt LibraryPoly(const TModuleFacts& m, const TKernelLibrary& lib)
{
    // At most one of the two ranges holds; 9 voices or more go to the general lookups. A block of
    // 6 voices asks samp5to8, samp, poly5to8 and poly, so even the general sample lookup comes
    // before a basic one.
    const int v = m.Voices();
    const bool upTo4 = v >= 2 && v <= 4, upTo8 = v >= 5 && v <= 8;
    const int c = m.category, n = m.number, q = m.quality, st = m.stereo;
    TAudioFkt f = nullptr;
    if (!f && upTo4 && lib.samp2to4)
        f = lib.samp2to4(c, n, q, st);
    if (!f && upTo8 && lib.samp5to8)
        f = lib.samp5to8(c, n, q, st);
    if (!f && lib.samp)
        f = lib.samp(c, n, q, st);
    if (!f && upTo4 && lib.poly2to4)
        f = lib.poly2to4(c, n);
    if (!f && upTo8 && lib.poly5to8)
        f = lib.poly5to8(c, n);
    if (!f && lib.poly)
        f = lib.poly(c, n);
    return f;
}

bool HasStateBlock(const TModuleFacts& m) { return m.mem && m.mem->mpValues; }

} // namespace

// The lambdas capture nothing, which lets them convert to plain function pointers. The sample
// selectors are read once, here: one installed later is not seen by an object already built.
TKernelSelectors::TKernelSelectors()
    : mono([](const TModuleFacts& m) { return GetMonoAudioFkt(QueryOf(m)); }),
      poly([](const TModuleFacts& m) { return GetPolyAudioFkt(QueryOf(m)); }),
      monoLadder([](const TModuleFacts& m) { return GetLadderAudioFkt(m.number, m.quality, m.distortion, false); }),
      polyLadder([](const TModuleFacts& m) { return GetLadderAudioFkt(m.number, m.quality, m.distortion, true); }),
      monoSamp(MonoSampleKernelSelector()),
      polySamp(PolySampleKernelSelector())
{
}

TAudioFkt GetAudioFkt(const TModuleFacts& m, const TKernelSelectors& s, const TKernelLibrary* library, bool simd)
{
    if (m.category != kCategoryModule && m.category != kCategorySource)
        return nullptr;
    if (!HasStateBlock(m))
        return nullptr;
    if (IsLadderFilter(m))
        return Ask(m.Voices() == 1 ? s.monoLadder : s.polyLadder, m);
    // Other types pass 0 whatever their facts hold, so `loop` matters for the Sampler Loop alone.
    const int loop = m.IsType(types::kSamplerLoop) ? m.loop : 0;
    if (m.Voices() == 1) {
        if (s.monoSamp)
            if (TAudioFkt f = s.monoSamp(m.category, m.number, m.quality, m.stereo, loop))
                return f;
        if (TAudioFkt f = Ask(s.mono, m))
            return f;
        return BuiltInPoly(m, s, loop);   // a type with only a poly kernel
    }
    if (simd && library)
        if (TAudioFkt f = LibraryPoly(m, *library))
            return f;
    return BuiltInPoly(m, s, loop);
}

TAudioFkt GetAudioCalcFkt(const TModuleFacts& m, const TKernelSelectors& s, const TKernelLibrary* library, bool simd)
{
    if (!HasStateBlock(m))
        return nullptr;
    if (IsLadderFilter(m))
        return Ask(m.Voices() == 1 ? s.monoLadder : s.polyLadder, m);
    // The voice count only has to exceed 1 here; the measuring lookups have no separate ranges. A
    // type that neither knows falls through to its ordinary kernel.
    if (m.Voices() > 1 && simd && library) {
        TAudioFkt f = nullptr;
        if (library->sampCalc)
            f = library->sampCalc(m.category, m.number, m.quality, m.stereo);
        if (!f && library->polyCalc)
            f = library->polyCalc(m.category, m.number);
        if (f)
            return f;
    }
    return GetAudioFkt(m, s, library, simd);
}

} // namespace qv
