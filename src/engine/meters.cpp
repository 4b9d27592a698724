// Lamps, meters and the refresh of graph views, run from the meter list on the
// UI thread; and which module type gets which meter and display routine.
#include "engine/displays.h"

#include "engine/audioloop.h"
#include "engine/event.h"
#include "model/modules/smodul.h"

#include <cmath>

namespace qv {
namespace {

// Per tick a level peak loses a quarter; the small constant keeps it above 0
// for the logarithm of the view.
constexpr float kPeakDecay = 0.75f;
// At rest the peak settles where p = 0.75p + 1e-12, that is near 4e-12, rather than at this
// constant itself.
constexpr float kPeakFloor = 1e-12f;

// Asks both control views of the module for a redraw, unless one is pending.
void RedrawViews(TSModul& m)
{
    if (!m.GetRedrawPending())
        m.InvalidateControlViews();
}

// Stores the lamp state in slot 0 and redraws when it switched.
void SwitchLamp(TMem* mem, bool on)
{
    // The module is dereferenced below without a test, so callers must have made sure that `mpMod`
    // is set.
    const TEventVoice s{mem, 0};
    if (on == (s.SlotInt(0) != 0))
        return;
    s.SetSlotInt(0, on ? 1 : 0);
    RedrawViews(*mem->mpMod);
}

// A peak of 1 goes 0.75, 0.5625, 0.42 and so on, down to about a tenth after eight ticks.
float DecayedPeak(float p) { return p * kPeakDecay + kPeakFloor; }

// Takes a single sample, the first of the first input, so whatever the signal does between two
// ticks goes unseen. The callers read it before they test the module, so the input pointers must
// be valid even for a block without one.
float FirstInput(const TMem* mem) { return mem->mppInputs[0][0]; }

} // namespace

void RefreshCtrlViews(TMem* mem)
{
    TSModul* m = mem->mpMod;
    if (!m)
        return;
    // Taking the posted refresh is separate from the display flag below: a posted one is passed on
    // even while a redraw is pending.
    if (m->TakePostedViewRefresh())
        m->InvalidateControlViews();
    // The flag is only read here and RecomputeGraph clears it, so until then a later tick asks
    // again as soon as no redraw is pending.
    if (m->GetDisplayRefresh() && !m->GetRedrawPending())
        m->InvalidateControlViews();
}

void Meter_Lamp(TMem* mem)
{
    const float x = FirstInput(mem);
    // The lower limit is excluded and the upper included: with limits 0 and 1 an input of 0 is off
    // and 1 is on, so lamps with adjoining ranges do not light together. An infinite or NaN input
    // leaves the lamp as it was.
    if (mem->mpMod && std::isfinite(x))
        SwitchLamp(mem, mem->mMin < x && x <= mem->mMax);
}

void Meter_LevelLamp(TMem* mem)
{
    if (!mem->mpMod)
        return;
    // Slot 1 holds the peak, slots 2 and 3 the limits. The peak is judged before it decays, so a
    // fresh one counts at full height for one tick.
    const float p = mem->Value(1, 0);
    SwitchLamp(mem, mem->Value(2, 0) < p && p <= mem->Value(3, 0));
    // Decays whether or not the lamp switched. With a lower limit of 0.5, a peak of 1 that is not
    // renewed lights the lamp for three ticks (1, 0.75, 0.5625) and the fourth, at 0.42, puts it
    // out.
    mem->Value(1, 0) = DecayedPeak(p);
}

void Meter_Meter(TMem* mem)
{
    const float x = FirstInput(mem);
    // NaN has to be kept out of slot 1: it never equals itself, so the comparison would fail and
    // ask for a redraw on every tick.
    if (!mem->mpMod || !std::isfinite(x) || x == mem->Value(1, 0))
        return;
    mem->Value(1, 0) = x;
    RedrawViews(*mem->mpMod);
}

void Meter_LevelMeter(TMem* mem)
{
    if (!mem->mpMod)
        return;
    // There is no comparison with the last value as in Meter_Meter, since the peak moves by itself
    // from tick to tick.
    RedrawViews(*mem->mpMod);
    mem->Value(1, 0) = DecayedPeak(mem->Value(1, 0));
}

void RecomputeGraph(TSModul& module)
{
    // Cleared before the routine runs, so that a refresh asked for during the computation stays
    // set and leads to another one.
    module.SetDisplayRefresh(0);
    TAudioFkt display = GetPolyDisplayFkt(&module);
    // A block the engine has not taken in yet has no state to show.
    if (display && module.mpMem && module.mpMem->mpValues)
        display(module.mpMem);
}

// ---- selectors ----

namespace {

struct TMeterEntry {
    TModuleType type;
    TAudioFkt routine;
};

constexpr TMeterEntry kMeters[] = {
    {types::kLamp, Meter_Lamp},   {types::kLampAlias, Meter_Lamp},        {types::kLevelLamp, Meter_LevelLamp},
    {types::kMeter, Meter_Meter}, {types::kLevelMeter, Meter_LevelMeter},
};

// The category-0 modules whose panel shows a graph or a display.
constexpr TModuleType kGraphModules[] = {
    // envelopes
    types::kHEnv, types::kHrEnv, types::kArEnv, types::kDEnv, types::kDrEnv, types::kDsrEnv, types::kAdsrEnv,
    types::kAdbdrEnv, types::kDbdrEnv, types::kAdbdsrEnv, types::kAdEnv, types::kRampEnv4, types::kRampEnv5,
    types::kRampEnv6, types::kDbdsrEnv, types::kAdrEnv,
    // filters
    types::k1PoleF, types::k2PoleF, types::k4PoleF, types::kPeakF, types::kHiShelfF, types::kLoShelfF, types::kNotchF,
    types::k4PoleHpF, types::k4Pole, types::k4PoleHp, types::k1Pole, types::k2Pole, types::kNotch, types::kPeak,
    types::kHiShelf, types::kLoShelf, types::kLadder, types::kLadderF, types::kMirelo,
    // shapers
    types::kCtrlShp1, types::kCtrlShp2, types::kShaper1, types::kShaper2, types::kShaper3, types::kCtrlShp3,
    types::kParabolShp, types::kCubicShp,
    // sample, delay and table modules
    types::kTapedeck1, types::kTapedeck2, types::kSampler, types::kSamplerFm, types::kSamplerLoop, types::kLookup,
    types::kBeatLoop, types::kResynth, types::kPitchFormer, types::kGrainCloud, types::kScope, types::kEventTable,
    types::kAudioTable, types::kBitmap,
};

bool IsGraphModule(const TSModul* m)
{
    for (TModuleType type : kGraphModules)
        if (m->IsType(type))
            return true;
    return false;
}

// The panel controls that MIDI plays; their views are refreshed from here
// when the audio thread posted a refresh.
bool IsPlayedControl(const TSModul* m)
{
    return m->IsControlModule() || m->IsType(types::kTextView) || m->IsType(types::kParameter);
}

// The order decides: a type with its own meter gets that one, then graphs and played controls get
// the plain view refresh, and the rest get null.
TAudioFkt MeterFkt(const TSModul* m, bool oneVoice)
{
    if (!m)
        return nullptr;
    for (const TMeterEntry& e : kMeters)
        if (m->IsType(e.type))
            return e.routine;
    // These two types are refreshed only with one voice: a poly block of four voices gets null,
    // one of a single voice RefreshCtrlViews.
    const bool monoOnlyGraph = m->IsType(types::kSequencer16) || m->IsType(types::kSnapShot);
    if (IsGraphModule(m) || IsPlayedControl(m) || (oneVoice && monoOnlyGraph))
        return RefreshCtrlViews;
    return nullptr;
}

struct TDisplayEntry {
    TModuleType type;
    TAudioFkt routine;
};

// A type listed with NullAudioFkt yields a callable routine, an unlisted one null, which callers
// must test for. Some graph modules, such as the samplers, are unlisted, so RecomputeGraph only
// clears their flag.
constexpr TDisplayEntry kDisplays[] = {
    {types::kHEnv, Display_HEnv}, {types::kHrEnv, Display_HREnv}, {types::kArEnv, Display_AREnv},
    {types::kDEnv, Display_DEnv}, {types::kDrEnv, Display_DREnv}, {types::kDsrEnv, Display_DSREnv},
    {types::kAdsrEnv, Display_ADSREnv}, {types::kAdbdrEnv, Display_ADBDREnv},
    {types::kDbdrEnv, Display_DBDREnv}, {types::kAdbdsrEnv, Display_ADBDSREnv}, {types::kAdEnv, Display_ADEnv},
    {types::kRampEnv4, Display_4RampEnv}, {types::kRampEnv5, Display_5RampEnv},
    {types::kRampEnv6, Display_6RampEnv}, {types::kDbdsrEnv, Display_DBDSREnv},
    {types::kAdrEnv, Display_ADREnv}, {types::k1PoleF, Display_1PoleFilter},
    {types::k1Pole, Display_1PoleFilter}, {types::k2PoleF, Display_2PoleFilter},
    {types::k2Pole, Display_2PoleFilter}, {types::k4PoleF, Display_4PoleFilter},
    {types::k4Pole, Display_4PoleFilter}, {types::kNotchF, Display_2PoleNotch},
    {types::kNotch, Display_2PoleNotch}, {types::k4PoleHpF, Display_4PoleHP},
    {types::k4PoleHp, Display_4PoleHP}, {types::kPeakF, Display_PeakEQ}, {types::kPeak, Display_PeakEQ},
    {types::kHiShelfF, Display_HiShelfEQ}, {types::kHiShelf, Display_HiShelfEQ},
    {types::kLoShelfF, Display_LoShelfEQ}, {types::kLoShelf, Display_LoShelfEQ},
    {types::kLadder, Display_LadderFilter}, {types::kLadderF, Display_LadderFilter},
    {types::kMirelo, Display_MireloFilter}, {types::kCtrlShp1, NullAudioFkt}, {types::kCtrlShp2, NullAudioFkt},
    {types::kShaper1, NullAudioFkt}, {types::kShaper2, NullAudioFkt}, {types::kShaper3, NullAudioFkt},
    {types::kCtrlShp3, NullAudioFkt}, {types::kParabolShp, NullAudioFkt}, {types::kCubicShp, NullAudioFkt},
};

// Both stay null until their setters are called; until then the scope has no display routine and
// its level reads 0.
TAudioFkt gScopeDisplay = nullptr;
TScopeLevelFkt gScopeLevel = nullptr;

} // namespace

void SetScopeDisplayFkt(TAudioFkt routine) { gScopeDisplay = routine; }

void SetScopeLevelFkt(TScopeLevelFkt query) { gScopeLevel = query; }

float ScopeLevel(const TSModul& module)
{
    return gScopeLevel && module.IsType(types::kScope) ? gScopeLevel(module) : 0.0f;
}

TAudioFkt GetMonoMeterFkt(const TSModul* module) { return MeterFkt(module, true); }

TAudioFkt GetPolyMeterFkt(const TSModul* module)
{
    // A module without a block counts as not having one voice, so the one-voice types get no meter
    // until their block exists.
    const bool oneVoice = module && module->mpMem && module->mpMem->mNumVoices == 1;
    return MeterFkt(module, oneVoice);
}

TAudioFkt GetMonoDisplayFkt(const TSModul* module)
{
    // The scope's routine is set at run time and so cannot stand in the constant table; it is
    // answered before the search, null included.
    if (module && module->IsType(types::kScope))
        return gScopeDisplay;
    if (module)
        for (const TDisplayEntry& e : kDisplays)
            if (module->IsType(e.type))
                return e.routine;
    return nullptr;
}

TAudioFkt GetPolyDisplayFkt(const TSModul* module) { return GetMonoDisplayFkt(module); }

} // namespace qv
