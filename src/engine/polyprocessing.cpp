// Event handlers of the event-processing modules: control shapers, routers, separator, quantizer,
// counters and accumulators, logic, comparison, level and pitch conversions, the selection across
// voices, voice routing, and the integrator's and event delay's inputs. Each works on the voice
// the event reaches and serves mono and poly blocks; the modules whose output is monophonic ("}",
// "Select Max", "Select Min", "From Voice") send to every voice of each target. Trigger-like
// inputs ignore events while stored values are resent. Runs on the thread that delivers the
// event: no allocation, no locks.
#include "engine/lanes.h"
#include "engine/panelmidi.h"
#include "engine/polyevent.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/instr.h"
#include "model/modules/snapshots.h"
#include "engine/sources.h"
#include "engine/timeprocessors.h"

#include <cmath>

namespace qv {
namespace {

// ---- control shapers: straight segments between breakpoint levels at audio inputs 0 .. N ----

// Segment starts of the shapers with 2, 3 and 4 segments; the three-segment shaper splits at
// 0.333333 and 0.666666.
constexpr float kThirds[] = {0.0f, 0.333333f, 0.666666f};
constexpr float kQuarters[] = {0.0f, 0.25f, 0.5f, 0.75f};
constexpr float kHalves[] = {0.0f, 0.5f};

template <int N, const float (&Starts)[N]> void PolyEvent_ControlShaper(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    int k = 0;
    while (k + 1 < N && x >= Starts[k + 1])
        ++k;
    const float from = e.Input(k);
    e.Send(0, from + (x - Starts[k]) * (e.Input(k + 1) - from) * float(N));
}

// ---- routing by a control at audio input 0 ----

void PolyEvent_RouterOn(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    if (e.Input(0) > 0.0f)
        e.Send(0, x);
}

void PolyEvent_RouterOff(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    if (!(e.Input(0) > 0.0f))
        e.Send(0, x);
}

// "Separator": above the threshold on "Hi" (1), else on "Lo" (0).
void PolyEvent_Separator(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    e.Send(x > e.Input(0) ? 1 : 0, x);
}

// "Router 16": output trunc(control), held within 0 .. 15.
void PolyEvent_Router16(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    const float k = e.Input(0);
    int out = 0;
    if (k >= 15.0f)
        out = 15;
    else if (k >= 1.0f)
        out = int(k);
    e.Send(out, x);
}

// ---- counting and timing ----

// "Freq. Divider": slot 1 counts positive events; every "Div by"-th passes, and the event after
// "Width" of the division has passed sends 0.
void PolyEvent_DividerIn(TMem* mem, int voice, float x)
{
    if (IsRestoringValues() || !(x > 0.0f))
        return;
    const TEventVoice e{mem, voice};
    const float c = e.Slot(1) + 1.0f;
    e.Slot(1) = c;
    const float d = e.Input(0);
    if (c > d - 1.0f) {
        e.Send(0, x);
        e.Slot(1) = 0.0f;
    } else if (e.Slot(0) != 0.0f && c > d * e.Input(1) - 1.0f) {
        e.Send(0, 0.0f);
    }
}

void PolyEvent_DividerReset(TMem* mem, int voice, float x)
{
    if (IsRestoringValues() || !(x > 0.0f))
        return;
    const TEventVoice e{mem, voice};
    if (e.Slot(0) != 0.0f)
        e.Send(0, 0.0f);
    e.Slot(1) = 1.0e30f; // the next event passes
}

// "Randomize": x plus a deviation of up to "Range" either way, drawn from the instrument's shared
// shift register (taps 5 and 13).
void PolyEvent_Randomize(TMem* mem, int voice, float x)
{
    if (!mem->mpMod || !mem->mpInstr)
        return;
    uint32_t& n = mem->mpInstr->RandomState();
    n = NextNoiseState(n);
    const float r = float(n & 0xFFFFu) * 3.0518e-05f - 1.0f;
    const TEventVoice e{mem, voice};
    e.Send(0, r * e.Input(0) + x);
}

// "Note" "Gate": a note on with the gate as velocity and the key from "P" (audio input 0) scaled
// over the module's range; a gate of 0 ends the note.
void PolyEvent_NoteGate(TMem* mem, int voice, float x)
{
    if (IsRestoringValues() || !mem->mpMod)
        return;
    const float span = mem->mMax - mem->mMin;
    if (span == 0.0f)
        return;
    const TMidiOutRoute route = MidiOutRoute(*mem);
    if (!route.ensemble)
        return;
    const float p = TEventVoice{mem, voice}.Input(0);
    route.ensemble->SendNoteOn(route.port, route.channel, MidiRounded((p - mem->mMin) * 127.0f / span),
                               MidiRounded(127.0f * x));
}

// "Quantizer": rounds half away from zero to the grid of "Stepsize" through "Offset"; sends the
// value on "Out" and the rounding error on "Err".
void PolyEvent_Quantizer(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    const float q = e.Input(1);
    float y = x;
    if (q != 0.0f) {
        const float o = e.Input(0);
        const float l = (x - o) / q;
        y = o + q * std::trunc(l > 0.0f ? l + 0.5f : l - 0.5f);
    }
    e.Send(0, y);
    e.Send(1, q != 0.0f ? y - x : 0.0f);
}

// "Timer": the kernel counts ticks in slot 2; an event sends the time since the last one in
// milliseconds on "T" and, when it is not 0, the rate in Hz on "F".
void PolyEvent_Timer(TMem* mem, int voice, float x)
{
    if (IsRestoringValues() || !(x > 0.0f))
        return;
    const TEventVoice e{mem, voice};
    const float t = float(uint32_t(e.SlotInt(2))) * e.Rate();
    e.Slot(0) = t;
    e.SetSlotInt(2, 0);
    e.Send(0, t);
    if (t > 0.0f)
        e.Send(1, 1000.0f / t);
}

void PolyEvent_Accumulate(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    e.Send(0, e.Slot(0) + x);
}

void PolyEvent_Set(TMem* mem, int voice, float x) { TEventVoice{mem, voice}.Send(0, x); }

template <int Step> void PolyEvent_Count(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    if (x > 0.0f)
        e.Send(0, e.Slot(0) + float(Step));
}

// "Hold": slot 1 the hold counter that the kernel advances.
void PolyEvent_HoldGate(TMem* mem, int voice, float x)
{
    if (!(x > 0.0f))
        return;
    const TEventVoice e{mem, voice};
    e.Slot(1) = 0.0f;
    e.Send(0, x);
}

// ---- logic and comparison ----

// Two-input logic keeps A in slot 2 and B in slot 3 (1 or 0); sends the result, then its negation.
void SendTruth(const TEventVoice& e, bool r)
{
    e.Slot(0) = r ? 1.0f : 0.0f;
    e.Slot(1) = r ? 0.0f : 1.0f;
    e.Send(0, e.Slot(0));
    e.Send(1, e.Slot(1));
}

enum class TLogic { kAnd, kOr, kExor };

template <TLogic Op, int OwnSlot> void PolyEvent_Logic(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    e.Slot(OwnSlot) = x > 0.0f ? 1.0f : 0.0f;
    const bool a = e.Slot(2) != 0.0f, b = e.Slot(3) != 0.0f;
    SendTruth(e, Op == TLogic::kAnd ? a && b : Op == TLogic::kOr ? a || b : a != b);
}

void PolyEvent_Not(TMem* mem, int voice, float x) { SendTruth(TEventVoice{mem, voice}, !(x > 0.0f)); }

// "Compare" keeps A in slot 4 and B in slot 5; sends ">", "<", "=", "!=".
template <int OwnSlot> void PolyEvent_Compare(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    e.Slot(OwnSlot) = x;
    const float a = e.Slot(4), b = e.Slot(5);
    const float results[] = {a > b ? 1.0f : 0.0f, a < b ? 1.0f : 0.0f, a == b ? 1.0f : 0.0f, a != b ? 1.0f : 0.0f};
    for (int out = 0; out < 4; ++out)
        e.Slot(out) = results[out];
    for (int out = 0; out < 4; ++out)
        e.Send(out, results[out]);
}

// ---- conversions ----

void PolyEvent_ExpLevel(TMem* mem, int voice, float x) { TEventVoice{mem, voice}.Send(0, DecibelToGain(x)); }

void PolyEvent_ExpPitch(TMem* mem, int voice, float x) { TEventVoice{mem, voice}.Send(0, MidiPitchToHz(x)); }

void PolyEvent_LogLevel(TMem* mem, int voice, float x)
{
    TEventVoice{mem, voice}.Send(0, x > 0.0f ? float(8.68589 * std::log(double(x))) : -300.0f);
}

void PolyEvent_LogPitch(TMem* mem, int voice, float x)
{
    TEventVoice{mem, voice}.Send(0, x > 0.0f ? float(17.31234 * std::log(double(x)) - 36.37632) : -300.0f);
}

void PolyEvent_Value(TMem* mem, int voice, float) { TEventVoice{mem, voice}.Send(0, TEventVoice{mem, voice}.Input(0)); }

// ---- selection across voices: slot 1 each voice's gate, slot 2 its value ----

// The value among the gated voices (skipping `except`) that wins against `x`, when there is one.
template <bool Max> bool GatedVoiceBeats(const TMem* mem, int except, float x)
{
    for (int i = 0; i < mem->mNumVoices; ++i)
        if (i != except && mem->Value(1, i) != 0.0f && (Max ? x <= mem->Value(2, i) : x >= mem->Value(2, i)))
            return true;
    return false;
}

template <bool Max> void PolyEvent_SelectIn(TMem* mem, int voice, float x)
{
    const bool beaten = GatedVoiceBeats<Max>(mem, -1, x);
    mem->Value(2, voice) = x;
    if (!beaten)
        SendEvent(mem, 0, x);
}

template <bool Max> void PolyEvent_SelectGate(TMem* mem, int voice, float x)
{
    if (IsRestoringValues())
        return;
    const TEventVoice e{mem, voice};
    if (x != 0.0f) {
        const bool ownCounts = e.Slot(1) != 0.0f;
        if (!GatedVoiceBeats<Max>(mem, ownCounts ? -1 : voice, e.Slot(2)))
            SendEvent(mem, 0, e.Slot(2));
        e.Slot(1) = 1.0f;
        return;
    }
    e.Slot(1) = 0.0f;
    bool any = false;
    float best = 0.0f;
    for (int i = 0; i < mem->mNumVoices; ++i) {
        if (mem->Value(1, i) == 0.0f)
            continue;
        const float v = mem->Value(2, i);
        if (!any || (Max ? v > best : v < best))
            best = v;
        any = true;
    }
    if (any)
        SendEvent(mem, 0, best);
}

// ---- voices ----

// "}": one value for the whole instrument.
void PolyEvent_ToMono(TMem* mem, int, float x) { SendEvent(mem, 0, x); }

// The voice that audio input 0 ("V", counted from 1, voice 0's element) names, or -1.
int NamedVoice(const TMem* mem)
{
    const float c = std::trunc(mem->mppInputs[0][0] - 1.0f);
    return c >= 0.0f && c < float(kNullSignalFloats) ? int(c) : -1;
}

// "To Voice": the event goes to the named voice of every target that has it, active or not.
void PolyEvent_ToVoice(TMem* mem, int, float x)
{
    const int c = NamedVoice(mem);
    if (c < 0)
        return;
    if (c < mem->mNumVoices)
        mem->Value(0, c) = x;
    ForEachTarget(mem, 0, [&](TMem* target, TEventFkt handler) {
        if (target->mNumVoices > c)
            handler(target, c, x);
    });
}

// "From Voice": only the named voice passes, to every voice of each target.
void PolyEvent_FromVoice(TMem* mem, int voice, float x)
{
    if (voice == NamedVoice(mem))
        SendEvent(mem, 0, x);
}

// "Spread" source's input: each voice of each target gets the unison offset of the unison copy
// that the voice plays (slot 1 of that voice), active or not.
void PolyEvent_Spread(TMem* mem, int, float x)
{
    mem->Value(2, 0) = x;
    ForEachTarget(mem, 0, [&](TMem* target, TEventFkt handler) {
        const int voices = mem->IsPoly() ? Min(target->mNumVoices, mem->mNumVoices) : target->mNumVoices;
        for (int j = 0; j < voices; ++j) {
            const float y = UnisonOffset(x, int(Clamp(mem->Value(1, j), 0.0f, float(kNullSignalFloats))));
            mem->Value(0, j) = y;
            handler(target, j, y);
        }
    });
}

// ---- state for kernels ----

// "Geiger" "Random": slot 4; a wait longer than the new randomness gives is drawn anew.
void PolyEvent_GeigerRandom(TMem* mem, int voice, float x)
{
    mem->Value(4, voice) = x;
    RedrawLongGeigerWait(mem, voice);
}

// "Integrator" "Set": the integral starts again from x.
void PolyEvent_IntegratorSet(TMem* mem, int voice, float x) { mem->Value(0, voice) = x; }

// "Event Delay" "In": slot 3 the pending value, slot 1 the tick counter, slot 2 the pending mark,
// set last so that the kernel never sends a half-stored event.
void PolyEvent_EventDelay(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    e.Slot(3) = x;
    e.Slot(1) = 0.0f;
    e.Slot(2) = 1.0f;
}

constexpr TPolyHandlerEntry kPolyProcessingHandlers[] = {
    {84, PolyEvent_ControlShaper<2, kHalves>},
    {85, PolyEvent_ControlShaper<3, kThirds>},
    {86, PolyEvent_ControlShaper<4, kQuarters>},
    {87, PolyEvent_RouterOn},
    {88, PolyEvent_RouterOff},
    {89, PolyEvent_Separator},
    {90, PolyEvent_Randomize},
    {91, PolyEvent_DividerIn},
    {92, PolyEvent_DividerReset},
    {93, PolyEvent_Quantizer},
    {94, PolyEvent_Timer},
    {95, PolyEvent_ToMono},
    {96, PolyEvent_SelectIn<true>},
    {97, PolyEvent_SelectGate<true>},
    {98, PolyEvent_SelectIn<false>},
    {99, PolyEvent_SelectGate<false>},
    {100, PolyEvent_ExpLevel},
    {101, PolyEvent_ExpPitch},
    {102, PolyEvent_LogLevel},
    {103, PolyEvent_LogPitch},
    {105, PolyEvent_Accumulate},
    {106, PolyEvent_Set},
    {107, PolyEvent_Count<1>},
    {108, PolyEvent_Count<-1>},
    {109, PolyEvent_Set},
    {110, PolyEvent_Logic<TLogic::kAnd, 2>},
    {111, PolyEvent_Logic<TLogic::kAnd, 3>},
    {112, PolyEvent_Logic<TLogic::kOr, 2>},
    {113, PolyEvent_Logic<TLogic::kOr, 3>},
    {114, PolyEvent_Logic<TLogic::kExor, 2>},
    {115, PolyEvent_Logic<TLogic::kExor, 3>},
    {116, PolyEvent_Not},
    {117, PolyEvent_Value},
    {122, PolyEvent_Spread},
    {125, PolyEvent_NoteGate},
    {145, PolyEvent_HoldGate},
    {207, PolyEvent_ToVoice},
    {212, PolyEvent_Compare<4>},
    {213, PolyEvent_Compare<5>},
    {220, PolyEvent_GeigerRandom},
    {224, PolyEvent_Router16},
    {225, PolyEvent_FromVoice},
    {231, PolyEvent_Set},
    {59, PolyEvent_IntegratorSet},
    {61, PolyEvent_EventDelay},
};

} // namespace

std::span<const TPolyHandlerEntry> PolyProcessingHandlers() { return kPolyProcessingHandlers; }

} // namespace qv
