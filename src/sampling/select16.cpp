// Select 16's position input: each Pos event picks one of the sixteen inputs
// by its value, step = Pos mod Len, and sends the step, the bar (Pos div Len)
// and the picked input's value, in that order, also when nothing changed. The
// module has no kernel; the handler reads its inputs as they stand.
#include "sampling/binding.h"
#include "sampling/selection.h"

#include <algorithm>

namespace qv::sampling {
namespace {

using T = TSelect16Slot;

constexpr int kLengthInput = 0;      // "Len"; inputs "0" to "15" follow
constexpr int kSteps = 16;

template <class S> void OnPosition(TMem* mem, int voice, float value)
{
    const S s(mem, voice);
    const int32_t position = std::max(trunc_i32(value), int32_t(0));
    const float lengthIn = s.IsOpen(kLengthInput) ? float(kSteps) : s.In(kLengthInput);
    const int32_t length = std::clamp(trunc_i32(lengthIn), int32_t(1), int32_t(kSteps));
    const int32_t step = position % length;
    SendFromState(s, T::step, float(step));
    SendFromState(s, T::bar, float(position / length));
    SendFromState(s, T::out, s.In(kLengthInput + 1 + step));
}

constexpr TSampHandlerEntry kSelect16Handlers[] = {
    {144, OnPosition<TMonoState>, OnPosition<TPolyState>},
};

} // namespace

std::span<const TSampHandlerEntry> Select16Handlers() { return kSelect16Handlers; }

} // namespace qv::sampling
