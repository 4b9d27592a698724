// The Scope: a trigger starts a capture of the input into the module's delay
// buffer; once the capture has passed the end of the trace its panel shows
// (TP + TS ms after the trigger) the trace is frozen and the display asked to
// redraw. The display reads the frozen trace through LookupScaledTableValue,
// scaled by 1 / YS and moved by YP; no new trigger is taken until the display
// has drawn (the module's change mark back at 0), so each drawing shows one
// whole trace. The capture goes on to the buffer's end, which then becomes
// the end of what can be read.
#include "sampling/binding.h"
#include "sampling/delayline.h"
#include "sampling/scope.h"
#include "sampling/selection.h"

#include "engine/graphtable.h"
#include "model/modules/snapshots.h"
#include "model/modules/smodul.h"
#include "sound/modulesounds.h"

#include <algorithm>

namespace qv::sampling {
namespace {

using C = TScopeSlot;

constexpr int kIn = 0;
constexpr int32_t kNone = -1;  // no frozen end, no write position

template <class S> TDelayLine LineOf(S s) { return DelayLineOf(s.template GetP<IDelayBuffer>(C::buffer), s.Voice()); }

// The display has drawn what was asked for.
bool IsQuiet(const TSModul& module) { return module.GetDisplayRefresh() == 0; }

// Idle, or past the end of the trace.
template <class S> bool IsCaptureDone(S s)
{
    const int32_t write = s.GetI(C::write);
    return write < 0 || write >= s.GetI(C::traceEnd);
}

template <class S> void ScopeTick(S s)
{
    int32_t write = s.GetI(C::write);
    TSModul* module = s.mem->mpMod;
    if (write < 0 || !module)
        return;
    const TDelayLine line = LineOf(s);
    if (write >= line.length) {
        s.SetI(C::write, kNone);
        return;
    }
    line.data[write++] = s.In(kIn);
    if (write >= s.GetI(C::traceEnd) && s.GetI(C::frozenEnd) < 0 && IsQuiet(*module)) {
        s.SetI(C::frozenEnd, write);
        module->SetDisplayRefresh(1);
    }
    if (write >= line.length) {
        s.SetI(C::frozenEnd, line.length);
        write = kNone;
    }
    s.SetI(C::write, write);
}

// Audio thread.
void MonoAudio_Scope(TMem* mem) { ScopeTick(TMonoState(mem)); }

constexpr TSampKernelRow kScopeKernelRows[] = {
    QualityRow(types::kScope.number, {MonoAudio_Scope, MonoAudio_Scope, MonoAudio_Scope}, {}),
};

template <class S> void RequestRedraw(S s)
{
    TSModul* module = s.mem->mpMod;
    if (module && IsCaptureDone(s) && IsQuiet(*module))
        module->SetDisplayRefresh(1);
}

// Any thread: a capture restarts only after the last trace was drawn.
template <class S> void OnTrigger(TMem* mem, int voice, float)
{
    const S s(mem, voice);
    if (IsRestoringValues() || !mem->mpMod || !IsCaptureDone(s) || !IsQuiet(*mem->mpMod))
        return;
    s.SetI(C::frozenEnd, kNone);
    s.SetI(C::write, 0);
}

// The trace ends TP + TS ms after the trigger, within the buffer.
template <class S> void PlaceTraceEnd(S s)
{
    const int32_t end = trunc_i32(double(s.GetF(C::tpSamples)) + double(s.GetF(C::tsSamples)));
    s.SetI(C::traceEnd, std::clamp(end, int32_t(0), int32_t(LineOf(s).length)));
    RequestRedraw(s);
}

template <int Slot, class S> void OnTime(TMem* mem, int voice, float ms)
{
    const S s(mem, voice);
    s.SetF(Slot, ms * s.GetF(C::samplesPerMs));
    PlaceTraceEnd(s);
}

template <class S> void OnYPos(TMem* mem, int voice, float value)
{
    const S s(mem, voice);
    s.SetF(C::yOffset, value);
    RequestRedraw(s);
}

template <class S> void OnYScale(TMem* mem, int voice, float value)
{
    const S s(mem, voice);
    s.SetF(C::yFactor, value == 0.0f ? 0.0f : 1.0f / value);
    RequestRedraw(s);
}

constexpr TSampHandlerEntry kScopeHandlers[] = {
    {139, OnTrigger<TMonoState>, OnTrigger<TPolyState>},
    {140, OnTime<C::tpSamples, TMonoState>, OnTime<C::tpSamples, TPolyState>},
    {141, OnTime<C::tsSamples, TMonoState>, OnTime<C::tsSamples, TPolyState>},
    {142, OnYPos<TMonoState>, OnYPos<TPolyState>},
    {143, OnYScale<TMonoState>, OnYScale<TPolyState>},
};

bool HasState(const TMem* mem) { return mem && mem->mpValues && !mem->IsPoly(); }

} // namespace

std::span<const TSampKernelRow> ScopeKernelRows() { return kScopeKernelRows; }
std::span<const TSampHandlerEntry> ScopeHandlers() { return kScopeHandlers; }

void ScopeState::BindBuffer(TSModul& module)
{
    const TMonoState s(module.mpMem);
    IDelayBuffer* buffer = DelayBufferOf(module);
    s.SetP(C::buffer, buffer);
    s.SetF(C::samplesPerMs, module.mpMem->mRateFactor);
    s.SetI(C::traceEnd, DelayLineOf(buffer, 0).length);
    s.SetI(C::frozenEnd, kNone);
    s.SetI(C::write, kNone);
}

float ScopeState::GetYOffset(const TSModul& module)
{
    return HasState(module.mpMem) ? TMonoState(module.mpMem).GetF(C::yOffset) : 0.0f;
}

float LookupScaledTableValue(TMem* mem, float x)
{
    if (!HasState(mem))
        return kNoPoint;
    const TMonoState s(mem);
    const int32_t i = trunc_i32(double(x) * double(s.GetF(C::tsSamples)) + double(s.GetF(C::tpSamples)));
    const TDelayLine line = LineOf(s);
    if (i < 0 || i >= std::min(s.GetI(C::frozenEnd), int32_t(line.length)))
        return kNoPoint;
    return line.data[i] * s.GetF(C::yFactor) + s.GetF(C::yOffset);
}

void MonoDisplay_Scope(TMem* mem)
{
    const TGraphTable table = GraphTableOf(mem);
    const size_t width = table.columns.size();
    const double step = width > 1 ? 1.0 / double(width - 1) : 0.0;
    for (size_t i = 0; i < width; ++i) {
        const float value = LookupScaledTableValue(mem, float(double(i) * step));
        table.columns[i] = value == kNoPoint ? kNoPoint : (value + 1.0f) * table.top * 0.5f;
    }
}

} // namespace qv::sampling
