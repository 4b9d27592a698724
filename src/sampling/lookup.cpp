// The Lookup: the sample of its map's key 0 read at the position its "Pos"
// input gives in ms, times the "A" input, in three qualities, the stereo
// kernels reading both channels and the mono kernels the first channel for
// both outputs. It keeps no play state: each tick is computed from its input
// alone. Positions before the first frame read the first frame, positions at
// or past the last frame the last one, each with the position's own fraction.
// A poly kernel computes four voices at once wherever their positions lie
// inside the int32 range, with the bits of the voice-by-voice tick.
#include "sampling/binding.h"
#include "sampling/lookupsteps.h"
#include "sampling/playergroup.h"
#include "sampling/selection.h"

#include "model/modules/smodul.h"

namespace qv::sampling {
namespace {

using L = TLookupSlot;
using lookup::kAmplInput;

constexpr int kLookupType = 136;

struct TLookupTick {
    template <int Quality, bool Stereo, class S> static void Tick(S s, TTickFrames& frames)
    {
        const lookup::TTap tap = lookup::Tap(s, frames);
        const float ampl = s.In(kAmplInput);
        const float left =
            lookup::Read<Quality>(tap.left[0], tap.left[1], tap.left[2], tap.left[3], tap.frac, ampl);
        s.SetF(L::left, left);
        if constexpr (Stereo)
            s.SetF(L::right,
                   lookup::Read<Quality>(tap.right[0], tap.right[1], tap.right[2], tap.right[3], tap.frac, ampl));
        else
            s.SetF(L::right, left);
    }

    // Tick of four voices at once where every position in frames lies inside
    // the int32 range (others are left to Tick: the answer is false): the
    // same split, hold and interpolation lane by lane, so the same bits.
    template <int Quality, bool Stereo> static bool Group(TMem* mem, int first, TTickFrames& frames)
    {
        const TGroupLane lane{mem, first};
        const V4f ms = lane.In(lookup::kPosInput), samplesPerMs = lane.Get(L::voice + TVoiceSlot::samplesPerMs);
        const TSplitPositions position = SplitPositions(samplesPerMs, ms);
        if (!position.inRange)
            return false;
        const TGroupFrames sound = GroupFramesOf(lane, L::voice + TVoiceSlot::entry, frames);
        const V4i last = Sel(sound.length > 0, sound.length - 1, 0);
        const V4i index = Sel(position.whole < 0, 0, Sel(position.whole > last, last, position.whole));
        lane.SetInt(L::index, index);
        lane.Set(L::frac, position.frac);
        constexpr int reads = Quality == 2 ? 4 : Quality == 1 ? 2 : 1;
        const auto read = [&](const std::array<const float*, kGroupVoices>& channel) {
            std::array<const float*, kGroupVoices> at;
#pragma GCC unroll 4
            for (int k = 0; k < kGroupVoices; ++k)
                at[size_t(k)] = channel[size_t(k)] + uint32_t(index[k]);
            V4f y[4] = {};
            GatherFrames<reads>(at, y);
            return lookup::Read<Quality>(y[0], y[1], y[2], y[3], position.frac, lane.In(kAmplInput));
        };
        const V4f left = read(sound.left);
        lane.Set(L::left, left);
        lane.Set(L::right, Stereo ? read(sound.right) : left);
        return true;
    }
};

constexpr TSampKernelRow kKernelRows[] = {TStereoKernels<TLookupTick>::Row(kLookupType)};

// Attaches the entry and sends its length.
template <class S> void SetLookupEntry(S s, const IAudioFileMapEntry* entry)
{
    TSampleVoice(s, L::voice).AttachSample(entry);
    if (entry)
        SendFromState(s, L::lengthOut, LengthMsOf(entry));
}

template <class S> void InitLookup(TSModul& module, int v)
{
    const S s(module.mpMem, v);
    const TSampleVoice voice(s, L::voice);
    voice.BindFields(module, *module.mpMem);
    BindHead(s, module.mpMem);
    SetLookupEntry(s, FindEntry(voice.Map(), 0.0f, 0));
}

} // namespace

std::span<const TSampKernelRow> LookupKernelRows() { return kKernelRows; }

void SampleMapState::Init(TSModul& module) { InitLookup<TMonoState>(module, 0); }
void SampleMapState::InitVoice(TSModul& module, int voice) { InitLookup<TPolyState>(module, voice); }

} // namespace qv::sampling
