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
    const TEventVoice s{mem, 0};
    if (on == (s.SlotInt(0) != 0))
        return;
    s.SetSlotInt(0, on ? 1 : 0);
    RedrawViews(*mem->mpMod);
}

float DecayedPeak(float p) { return p * kPeakDecay + kPeakFloor; }

float FirstInput(const TMem* mem) { return mem->mppInputs[0][0]; }

} // namespace

void RefreshCtrlViews(TMem* mem)
{
    TSModul* m = mem->mpMod;
    if (!m)
        return;
    if (m->TakePostedViewRefresh())
        m->InvalidateControlViews();
    if (m->GetDisplayRefresh() && !m->GetRedrawPending())
        m->InvalidateControlViews();
}

void Meter_Lamp(TMem* mem)
{
    const float x = FirstInput(mem);
    if (mem->mpMod && std::isfinite(x))
        SwitchLamp(mem, mem->mMin < x && x <= mem->mMax);
}

void Meter_LevelLamp(TMem* mem)
{
    if (!mem->mpMod)
        return;
    const float p = mem->Value(1, 0);
    SwitchLamp(mem, mem->Value(2, 0) < p && p <= mem->Value(3, 0));
    mem->Value(1, 0) = DecayedPeak(p);
}

void Meter_Meter(TMem* mem)
{
    const float x = FirstInput(mem);
    if (!mem->mpMod || !std::isfinite(x) || x == mem->Value(1, 0))
        return;
    mem->Value(1, 0) = x;
    RedrawViews(*mem->mpMod);
}

void Meter_LevelMeter(TMem* mem)
{
    if (!mem->mpMod)
        return;
    RedrawViews(*mem->mpMod);
    mem->Value(1, 0) = DecayedPeak(mem->Value(1, 0));
}

void RecomputeGraph(TSModul& module)
{
    module.SetDisplayRefresh(0);
    TAudioFkt display = GetPolyDisplayFkt(&module);
    // A block the engine has not taken in yet has no state to show.
    if (display && module.mpMem && module.mpMem->mpValues)
        display(module.mpMem);
}

// ---- selectors ----

namespace {

struct TMeterEntry {
    int number;
    TAudioFkt routine;
};

constexpr TMeterEntry kMeters[] = {
    {152, Meter_Lamp}, {153, Meter_Lamp}, {199, Meter_LevelLamp}, {155, Meter_Meter}, {154, Meter_LevelMeter},
};

// The category-0 modules whose panel shows a graph or a display.
constexpr int kGraphModules[] = {
    32,  33,  34,  35,  36,  37,  38,  39,  95,  97,  132, 183, 184, 185, 191, 192,      // envelopes
    40,  42,  43,  44,  45,  46,  47,  111, 137, 144, 146, 171, 172, 175, 176, 177, 210, // filters
    219, 220, 51,  52,  62,  63,  64,  65,  66,  67,                                     // shapers
    80,  81,  130, 131, 135, 136, 170, 173, 174, 217, 165, 215, 216, 224,
};

bool IsGraphModule(const TSModul* m)
{
    for (int n : kGraphModules)
        if (m->IsType(kCategoryModule, n))
            return true;
    return false;
}

// The panel controls that MIDI plays; their views are refreshed from here
// when the audio thread posted a refresh.
bool IsPlayedControl(const TSModul* m)
{
    return m->IsControlModule() || m->IsType(types::kTextView) || m->IsType(types::kParameter);
}

TAudioFkt MeterFkt(const TSModul* m, bool oneVoice)
{
    if (!m)
        return nullptr;
    if (m->IsCategory(kCategoryModule))
        for (const TMeterEntry& e : kMeters)
            if (m->IsNumber(e.number))
                return e.routine;
    const bool monoOnlyGraph = m->IsType(types::kSequencer16) || m->IsType(types::kSnapShot);
    if (IsGraphModule(m) || IsPlayedControl(m) || (oneVoice && monoOnlyGraph))
        return RefreshCtrlViews;
    return nullptr;
}

struct TDisplayEntry {
    int number;
    TAudioFkt routine;
};

constexpr TDisplayEntry kDisplays[] = {
    {32, Display_HEnv},          {33, Display_HREnv},         {34, Display_AREnv},
    {35, Display_DEnv},          {36, Display_DREnv},         {37, Display_DSREnv},
    {38, Display_ADSREnv},       {39, Display_ADBDREnv},      {95, Display_DBDREnv},
    {97, Display_ADBDSREnv},     {132, Display_ADEnv},        {183, Display_4RampEnv},
    {184, Display_5RampEnv},     {185, Display_6RampEnv},     {191, Display_DBDSREnv},
    {192, Display_ADREnv},       {40, Display_1PoleFilter},   {146, Display_1PoleFilter},
    {42, Display_2PoleFilter},   {171, Display_2PoleFilter},  {43, Display_4PoleFilter},
    {137, Display_4PoleFilter},  {47, Display_2PoleNotch},    {172, Display_2PoleNotch},
    {111, Display_4PoleHP},      {144, Display_4PoleHP},      {44, Display_PeakEQ},
    {175, Display_PeakEQ},       {45, Display_HiShelfEQ},     {176, Display_HiShelfEQ},
    {46, Display_LoShelfEQ},     {177, Display_LoShelfEQ},    {210, Display_LadderFilter},
    {219, Display_LadderFilter}, {220, Display_MireloFilter}, {51, NullAudioFkt},
    {52, NullAudioFkt},          {62, NullAudioFkt},          {63, NullAudioFkt},
    {64, NullAudioFkt},          {65, NullAudioFkt},          {66, NullAudioFkt},
    {67, NullAudioFkt},
};

constexpr int kScopeType = 165;
TAudioFkt gScopeDisplay = nullptr;
TScopeLevelFkt gScopeLevel = nullptr;

} // namespace

void SetScopeDisplayFkt(TAudioFkt routine) { gScopeDisplay = routine; }

void SetScopeLevelFkt(TScopeLevelFkt query) { gScopeLevel = query; }

float ScopeLevel(const TSModul& module)
{
    return gScopeLevel && module.IsType(kCategoryModule, kScopeType) ? gScopeLevel(module) : 0.0f;
}

TAudioFkt GetMonoMeterFkt(const TSModul* module) { return MeterFkt(module, true); }

TAudioFkt GetPolyMeterFkt(const TSModul* module)
{
    const bool oneVoice = module && module->mpMem && module->mpMem->mNumVoices == 1;
    return MeterFkt(module, oneVoice);
}

TAudioFkt GetMonoDisplayFkt(const TSModul* module)
{
    if (module && module->IsType(kCategoryModule, kScopeType))
        return gScopeDisplay;
    if (module && module->IsCategory(kCategoryModule))
        for (const TDisplayEntry& e : kDisplays)
            if (module->IsNumber(e.number))
                return e.routine;
    return nullptr;
}

TAudioFkt GetPolyDisplayFkt(const TSModul* module) { return GetMonoDisplayFkt(module); }

} // namespace qv
