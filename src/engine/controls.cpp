#include "engine/controls.h"

#include "engine/event.h"
#include "engine/sources.h"
#include "engine/tables.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/panelqueue.h"
#include "model/modules/instr.h"
#include "model/modules/engineside.h"
#include "model/modules/mem.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/modules/switchentry.h"
#include "model/modules/table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace qv {

namespace {

constexpr float kMinRangeDistance = 0.0001f;
constexpr double kFinestStep = 7.874015748031496e-6; // 1 / 127000 of the range
constexpr int kMaxSteps = 127000;

bool IsFaderOrXY(const TSModul& m) { return m.IsType(types::kFader) || m.IsType(types::kXY); }
bool IsSwitch(const TSModul& m) { return m.IsCategory(kCategorySwitch); }
bool IsTextView(const TSModul& m) { return m.IsType(types::kTextView); }

TMemXY* XYBlock(const TSModul& m)
{
    return m.mpMem && m.IsType(types::kXY) ? TMemXY::FromMem(m.mpMem) : nullptr;
}

// One axis of a control, read and written in place: the first axis keeps its
// step (a double) in the module, the XY pad's second its step (a float) in the block.
template <class Step> struct TAxis {
    float& min;
    float& max;
    Step& step;
    int32_t& resolution;

    double Range() const { return std::fabs(double(Shared(max)) - double(Shared(min))); }
    double FinestStep() const { return Range() * kFinestStep; }
};

// The words of a control's whole range: its engine block's (with the
// module's step), or the copy the UI thread keeps of what the range changes
// it posted make. The second axis is there for an XY pad only.
struct TRangeWords {
    TAxis<double> x;
    std::optional<TAxis<float>> y;
    int32_t& low;
};

TRangeWords BlockRange(TSModul& m)
{
    TMem& b = *m.mpMem;
    TMemXY* xy = XYBlock(m);
    const auto y = xy ? std::optional(TAxis<float>{xy->mMinY, xy->mMaxY, xy->mStepY, xy->mResolutionY}) : std::nullopt;
    return {{b.mMin, b.mMax, m.mStep, b.mResolution}, y, b.mLow};
}

TRangeWords PostedRange(TSModul& m)
{
    TControlRange& r = m.mPostedRange;
    const auto y = XYBlock(m) ? std::optional(TAxis<float>{r.minY, r.maxY, r.stepY, r.resolutionY}) : std::nullopt;
    return {{r.min, r.max, r.step, r.resolution}, y, r.low};
}

TControlRange CopyOf(const TRangeWords& w)
{
    TControlRange r;
    r.min = Shared(w.x.min);
    r.max = Shared(w.x.max);
    r.step = Shared(w.x.step);
    r.resolution = Shared(w.x.resolution);
    if (w.y) {
        r.minY = Shared(w.y->min);
        r.maxY = Shared(w.y->max);
        r.stepY = Shared(w.y->step);
        r.resolutionY = Shared(w.y->resolution);
    }
    r.low = Shared(w.low);
    return r;
}

// UI thread: the owner has not applied every range change posted yet.
bool HasRangesInFlight(const TSModul& m)
{
    return !IsAudioThread() && m.mAppliedRanges.load(std::memory_order_acquire) != m.mPostedRanges;
}

// The range as this thread reads it: the UI thread reads what the changes
// it posted make, as the page that made them shows.
TRangeWords ReadRange(const TSModul& m)
{
    auto& node = const_cast<TSModul&>(m);
    return HasRangesInFlight(m) ? PostedRange(node) : BlockRange(node);
}

// The XY pad's second axis as this thread reads it; none for other modules.
std::optional<TAxis<float>> ReadYAxis(const TSModul& m) { return XYBlock(m) ? ReadRange(m).y : std::nullopt; }

// A range end within 0.0001 of the other end moves out to that distance.
float KeptApart(float x, float other)
{
    if (x >= other && x < other + kMinRangeDistance)
        return other + kMinRangeDistance;
    if (x < other && x > other - kMinRangeDistance)
        return other - kMinRangeDistance;
    return x;
}

template <class Step> void ClampStep(const TAxis<Step>& a)
{
    const double finest = a.FinestStep();
    const Step step = Shared(a.step);
    if (step < finest)
        Share(a.step, Step(finest));
    else if (step > a.Range())
        Share(a.step, Step(a.Range()));
}

template <class Step> void SetAxisEnd(const TAxis<Step>& a, float x, bool start)
{
    Share(start ? a.min : a.max, KeptApart(x, Shared(start ? a.max : a.min)));
    ClampStep(a);
}

template <class Step> void SetAxisStep(const TAxis<Step>& a, float step)
{
    const double finest = a.FinestStep();
    Share(a.step, Step(step < finest ? finest : std::min(double(step), a.Range())));
}

template <class Step> void SetAxisSteps(const TAxis<Step>& a, int steps)
{
    Share(a.step, Step(a.Range() / std::clamp(steps, 1, kMaxSteps)));
}

// A whole number of units, held within the int range (a zero step gives none).
int WholeCount(double x) { return x < double(INT32_MAX) ? (x > 0.0 ? int(x) : 0) : INT32_MAX; }

template <class Step> int AxisSteps(const TAxis<Step>& a)
{
    const Step step = Shared(a.step);
    return step > 0 ? WholeCount(a.Range() / double(step) + 0.5) : 0;
}

template <class Step> float AxisValue(const TAxis<Step>& a, int p)
{
    const float min = Shared(a.min);
    const float max = Shared(a.max);
    const int32_t resolution = Shared(a.resolution);
    const Step step = Shared(a.step);
    if (p <= 0)
        return min;
    if (p >= resolution)
        return max;
    const double span = double(max) - double(min);
    if (!(step > 0))
        return float(min + p * span / resolution);
    return float(min + step * std::trunc(p * span / (resolution * double(step))));
}

// Faders and XY pads move a whole step per mouse step once a step spans more than one position.
template <class Step> int MoveOnAxis(const TAxis<Step>& a, int from, int delta)
{
    const double range = a.Range();
    const int32_t resolution = Shared(a.resolution);
    const double perStep = range > 0 ? resolution * double(Shared(a.step)) / range : 0.0;
    const double moved = perStep > 1.0 ? std::trunc(from + perStep * delta + 0.5) : double(from) + delta;
    return int(std::clamp(moved, 0.0, double(std::max(resolution, 0))));
}

// The value of a button at `position`.
float ButtonValue(const TMem& b, int position) { return position >= 64 ? b.mMax : b.mMin; }

void SetButtonPosition(TSModul& m, TMem& b, int p)
{
    switch (Shared(m.mControlMode)) {
    case kButtonTrigger:
        if (p > 63) {
            SendEvent(&b, 0, b.mMax);
            SendPanelMidi(m, 64);
        } else if (b.mpValues) {
            b.Value(0, 0) = b.mMin;
        }
        break;
    case kButtonGate:
        if (p == b.mPosition)
            return;
        SaveInstrumentEditBuffer(m);
        SendPanelMidi(m, p > 63 ? 64 : 0);
        SendEvent(&b, 0, p > 63 ? b.mMax : b.mMin);
        StorePosition(b.mPosition, p);
        break;
    case kButtonToggle:
        SaveInstrumentEditBuffer(m);
        if (p <= 63)
            return;
        StorePosition(b.mPosition, b.mPosition > 63 ? 0 : 64);
        SendEvent(&b, 0, ButtonValue(b, b.mPosition));
        SendPanelMidi(m, b.mPosition);
        break;
    default: return;
    }
}

// ---- moves posted while processing runs

void MoveHere(TSModul& m, int p);
void MoveHereY(TSModul& m, int p);

// The owning thread: a posted move goes in, and the UI learns that it did.
void ApplyPostedMove(const TPanelPost& post)
{
    post.part == 0 ? MoveHere(*post.module, post.value[0]) : MoveHereY(*post.module, post.value[0]);
    post.module->mAppliedMoves.store(uint32_t(post.value[1]), std::memory_order_release);
}

// Hands a move of axis `part` to the thread that owns the engine. Each move
// is counted, made here or posted, so the counts agree once it is made.
void MoveOnOwner(TSModul& m, int part, int p)
{
    if (!m.HasMovesInFlight()) {
        m.mPostedPosition[0] = GetPosition(m);
        m.mPostedPosition[1] = GetPositionY(m);
    }
    TPanelPost post;
    post.apply = ApplyPostedMove;
    post.module = &m;
    post.part = part;
    post.value[0] = p;
    post.value[1] = int32_t(m.mPostedMoves + 1);
    post.replaceable = IsFaderOrXY(m);
    post.mustArrive = IsPanelButton(m) && p == 0;
    const TPanelPosting done = ApplyOnOwner(m.mpEnsemble, post);
    if (done == TPanelPosting::kDropped)
        return;
    ++m.mPostedMoves;
    if (done == TPanelPosting::kPosted) {
        m.mPostedPosition[part] = p;
        m.InvalidateControlViews();
    }
}

} // namespace

bool IsPanelButton(const TSModul& m) { return m.IsType(types::kButton); }

void SendPanelMidi(TSModul& m, int value)
{
    if (m.IsPanelToMidi())
        SendMidiOut(m, value);
}

void SaveInstrumentEditBuffer(const TSModul& m)
{
    if (m.mpMem && m.mpMem->mpInstr)
        m.mpMem->mpInstr->SaveEditBuffer();
}

// Audio thread or UI thread: the UI thread owns the wires and port flags, so
// in an ensemble the entry is only recorded here and the rebuild it asks for
// chooses the inputs. Outside one no other thread reaches the ports.
void SelectSwitchInput(TSModul& m, int entry)
{
    if (!m.mpMem)
        return;
    RecordSwitchEntry(*m.mpMem, entry);
    if (auto* ensemble = dynamic_cast<TEnsemble*>(m.mpEnsemble))
        ensemble->SetRebuildPending(true);
    else
        ApplySwitchEntry(m, entry);
}

int SwitchEntryLimit(const TSModul& m) { return m.mNumInPorts <= 1 ? 1 : m.mNumInPorts - 1; }

int SwitchMidiValue(const TSModul& m, int entry)
{
    const int n = m.mNumInPorts;
    return n <= 1 ? (entry == 0 ? 64 : 0) : entry * (128 / n);
}

int PositionMidiValue(int position, int resolution)
{
    return resolution < 1 ? 0 : int(std::clamp(position * 127.0 / resolution, 0.0, 127.0));
}

// ---------------------------------------------------------------- range, step, resolution

namespace {

// The value a fader or XY pad plays follows a change of its range, step or resolution at once, as
// its view does: the position stays, what it stands for may not. Its output slots hold what it
// plays.
void PlayChangedRange(TSModul& m)
{
    const TMem* b = m.mpMem;
    if (!IsFaderOrXY(m) || !b->mpValues)
        return;
    const bool xChanged = b->Value(0, 0) != GetDisplayValue(m);
    const bool yChanged = XYBlock(m) && b->Value(1, 0) != GetDisplayValueY(m);
    if (xChanged || yChanged)
        SendCurrentValue(m);
}

// The range setters as the thread that owns the engine makes them, each as
// one change: MIDI and the kernels, on that thread too, never see a range
// half changed.
enum TRangeSetter : int32_t {
    kSetMin,
    kSetMax,
    kSetStepSize,
    kSetNumSteps,
    kSetResolution,
    kSetMinY,
    kSetMaxY,
    kSetStepSizeY,
    kSetNumStepsY,
    kSetResolutionY,
    kSetNoteLow,
    kSetNoteHigh,
};

bool OnSecondAxis(int setter) { return setter >= kSetMinY && setter <= kSetResolutionY; }

// A MIDI source's note range: low 0..126, high 1..127 and above low.
void SetNoteRange(int32_t& lowWord, int32_t& highWord, int note, bool low)
{
    const int lowest = low ? std::clamp(note, 0, 126) : Shared(lowWord);
    const int highest = low ? Shared(highWord) : std::clamp(note, 1, 127);
    Share(lowWord, lowest);
    Share(highWord, std::max(highest, lowest + 1));
}

// Makes the setter's change in the words. `keptApart`: a fader's or XY
// pad's ends stay apart and its step within the range.
void ChangeRangeWords(const TRangeWords& w, bool keptApart, int setter, float x, int n)
{
    if (OnSecondAxis(setter) && !w.y)
        return;
    switch (setter) {
    case kSetMin:
    case kSetMax:
        if (keptApart)
            SetAxisEnd(w.x, x, setter == kSetMin);
        else
            Share(setter == kSetMin ? w.x.min : w.x.max, x);
        return;
    case kSetStepSize: SetAxisStep(w.x, x); return;
    case kSetNumSteps: SetAxisSteps(w.x, n); return;
    case kSetResolution: Share(w.x.resolution, std::max(n, 1)); return;
    case kSetMinY:
    case kSetMaxY: SetAxisEnd(*w.y, x, setter == kSetMinY); return;
    case kSetStepSizeY: SetAxisStep(*w.y, x); return;
    case kSetNumStepsY: SetAxisSteps(*w.y, n); return;
    case kSetResolutionY: Share(w.y->resolution, std::max(n, 1)); return;
    case kSetNoteLow:
    case kSetNoteHigh: SetNoteRange(w.low, w.x.resolution, n, setter == kSetNoteLow); return;
    default: return;
    }
}

// The owner makes the change in the block and plays what follows from it.
void ChangeRangeHere(TSModul& m, int setter, float x, int n)
{
    ChangeRangeWords(BlockRange(m), IsFaderOrXY(m), setter, x, n);
    if (setter == kSetNoteLow || setter == kSetNoteHigh || (OnSecondAxis(setter) && !XYBlock(m)))
        return;
    PlayChangedRange(m);
    if (setter != kSetMin && setter != kSetMax)
        return;
    if (setter == kSetMin && m.IsType(types::kConstant))
        SendCurrentValue(m);
    TMem* b = m.mpMem;
    if (m.IsType(types::kLevelLamp) && b->mpValues)
        b->Value(setter == kSetMin ? 2 : 3, 0) = PitchLookup(x, 19.93156856932, 1200.0);
}

// The owning thread: a posted range change goes in, and the UI learns that it did.
void ApplyPostedRange(const TPanelPost& post)
{
    ChangeRangeHere(*post.module, post.part, post.number, post.value[0]);
    post.module->InvalidateControlViews();
    post.module->mAppliedRanges.store(uint32_t(post.value[1]), std::memory_order_release);
}

// Makes a range change on the thread that owns the engine: posted while
// blocks may run, else here. Each change is counted, and one posted is made
// in the UI thread's copy of the range as well, which the getters read
// until the owner made it.
void ChangeRange(TSModul& m, int setter, float x, int n = 0)
{
    if (!HasRangesInFlight(m))
        m.mPostedRange = CopyOf(BlockRange(m));
    TPanelPost post;
    post.apply = ApplyPostedRange;
    post.module = &m;
    post.part = setter;
    post.value[0] = n;
    post.value[1] = int32_t(m.mPostedRanges + 1);
    post.number = x;
    post.mustArrive = true;
    const TPanelPosting done = ApplyOnOwner(m.mpEnsemble, post);
    if (done == TPanelPosting::kDropped)
        return;
    ++m.mPostedRanges;
    if (done == TPanelPosting::kPosted)
        ChangeRangeWords(PostedRange(m), IsFaderOrXY(m), setter, x, n);
}

} // namespace

void SetRangeMin(TSModul& m, float x)
{
    if (!m.mpMem)
        return;
    ChangeRange(m, kSetMin, x);
    if (m.IsType(types::kConstant))
        m.RedrawModView();
    m.ApplyControlViewPositions();
}

void SetRangeMax(TSModul& m, float x)
{
    if (!m.mpMem)
        return;
    ChangeRange(m, kSetMax, x);
    m.ApplyControlViewPositions();
}

void SetStepSize(TSModul& m, float step)
{
    if (!m.mpMem)
        return;
    ChangeRange(m, kSetStepSize, step);
    m.ApplyControlViewPositions();
}

void SetNumSteps(TSModul& m, int steps)
{
    if (!m.mpMem)
        return;
    ChangeRange(m, kSetNumSteps, 0.0f, steps);
    m.ApplyControlViewPositions();
}

TControlRange GetRange(const TSModul& m) { return m.mpMem ? CopyOf(ReadRange(m)) : TControlRange{}; }

int GetNumSteps(const TSModul& m) { return m.mpMem ? AxisSteps(ReadRange(m).x) : 0; }

void SetResolution(TSModul& m, int resolution)
{
    if (!m.mpMem)
        return;
    ChangeRange(m, kSetResolution, 0.0f, resolution);
    m.ApplyControlViewPositions();
}

int GetResolution(const TSModul& m) { return m.mpMem ? Shared(ReadRange(m).x.resolution) : 0; }

void SetRangeMinY(TSModul& m, float y)
{
    if (XYBlock(m))
        ChangeRange(m, kSetMinY, y);
}

void SetRangeMaxY(TSModul& m, float y)
{
    if (XYBlock(m))
        ChangeRange(m, kSetMaxY, y);
}

void SetStepSizeY(TSModul& m, float step)
{
    if (XYBlock(m))
        ChangeRange(m, kSetStepSizeY, step);
}

void SetNumStepsY(TSModul& m, int steps)
{
    if (XYBlock(m))
        ChangeRange(m, kSetNumStepsY, 0.0f, steps);
}

int GetNumStepsY(const TSModul& m)
{
    const auto y = ReadYAxis(m);
    return y ? AxisSteps(*y) : 0;
}

int SetResolutionY(TSModul& m, int resolution)
{
    if (!XYBlock(m))
        return 0;
    ChangeRange(m, kSetResolutionY, 0.0f, resolution);
    return std::max(resolution, 1);
}

int GetResolutionY(const TSModul& m)
{
    const auto y = ReadYAxis(m);
    return y ? Shared(y->resolution) : 0;
}

void SetNoteRangeLow(TSModul& m, int note)
{
    if (m.mpMem)
        ChangeRange(m, kSetNoteLow, 0.0f, note);
}

void SetNoteRangeHigh(TSModul& m, int note)
{
    if (m.mpMem)
        ChangeRange(m, kSetNoteHigh, 0.0f, note);
}

void SetControlMode(TSModul& m, int mode)
{
    Share(m.mControlMode, mode);
    m.ApplyControlViewPositions();
}

int GetControlMode(const TSModul& m) { return m.mControlMode; }

// ---------------------------------------------------------------- positions

int MovePosition(const TSModul& m, int delta)
{
    if (!m.mpMem)
        return 0;
    const TMem& b = *m.mpMem;
    const int p = GetPosition(m);
    int moved = p + delta;
    if (IsFaderOrXY(m))
        return MoveOnAxis(ReadRange(m).x, p, delta);
    if (IsPanelButton(m))
        moved = p < 64 ? (delta > 0 ? 64 : p) : (delta < 0 ? 0 : p);
    else if (IsSwitch(m) && m.mNumInPorts == 1)
        moved = p > 0 ? (delta > 0 ? 0 : p) : (delta < 0 ? 1 : p);
    return std::clamp(moved, 0, std::max(b.mResolution, 0));
}

int MovePositionY(const TSModul& m, int delta)
{
    const auto y = ReadYAxis(m);
    return y ? MoveOnAxis(*y, GetPositionY(m), delta) : 0;
}

void SetPosition(TSModul& m, int p)
{
    if (!m.mpMem || IsTextView(m))
        return;
    // A switch's move is a rebuild, which the UI thread makes.
    if (IsSwitch(m))
        MoveHere(m, p);
    else
        MoveOnOwner(m, 0, p);
}

void SetTextViewLine(TSModul& m, int line)
{
    if (m.mpMem && IsTextView(m))
        MoveOnOwner(m, 0, line);
}

void SetPositionY(TSModul& m, int p)
{
    if (XYBlock(m))
        MoveOnOwner(m, 1, p);
}

namespace {

void MoveHere(TSModul& m, int p)
{
    TMem* b = m.mpMem;
    if (IsSwitch(m)) {
        if (p == b->mPosition)
            return;
        SaveInstrumentEditBuffer(m);
        p = std::clamp(p, 0, SwitchEntryLimit(m));
        RecordSwitchEntry(*b, p);
        ApplySwitchEntry(m, p);
        if (m.mpEnsemble)
            m.mpEnsemble->RebuildLists();
        SendPanelMidi(m, SwitchMidiValue(m, p));
    } else if (IsPanelButton(m)) {
        SetButtonPosition(m, *b, p);
    } else if (IsFaderOrXY(m)) {
        if (p == b->mPosition)
            return;
        SaveInstrumentEditBuffer(m);
        const float v = PositionToValue(m, p);
        if (v != PositionToValue(m, b->mPosition)) {
            SendEvent(b, 0, v);
            SendPanelMidi(m, PositionMidiValue(p, b->mResolution));
        }
        StorePosition(b->mPosition, p);
    } else if (IsTextView(m)) {
        if (p == b->mPosition)
            return;
        StorePosition(b->mPosition, p);
    } else {
        return;
    }
    m.InvalidateControlViews();
}

void MoveHereY(TSModul& m, int p)
{
    TMemXY* xy = XYBlock(m);
    if (p == xy->mPositionY)
        return;
    SaveInstrumentEditBuffer(m);
    const float v = PositionToValueY(m, p);
    if (v != PositionToValueY(m, xy->mPositionY))
        SendEvent(&xy->mBase, 1, v);
    StorePosition(xy->mPositionY, p);
    m.InvalidateControlViews();
}

} // namespace

int GetPosition(const TSModul& m)
{
    if (!m.mpMem)
        return 0;
    const bool movesTo = IsFaderOrXY(m) || IsTextView(m);  // a posted move is where the control goes
    return movesTo ? m.MovedPosition() : LoadPosition(m.mpMem->mPosition);
}

int GetPositionY(const TSModul& m)
{
    TMemXY* xy = XYBlock(m);
    if (!xy)
        return 0;
    return m.HasMovesInFlight() ? m.mPostedPosition[1] : LoadPosition(xy->mPositionY);
}

float PositionToValue(const TSModul& m, int p) { return m.mpMem ? AxisValue(ReadRange(m).x, p) : 0.0f; }

float PositionToValueY(const TSModul& m, int p)
{
    const auto y = ReadYAxis(m);
    return y ? AxisValue(*y, p) : 0.0f;
}

float GetDisplayValue(const TSModul& m)
{
    const TMem* b = m.mpMem;
    if (!b)
        return 0.0f;
    if (IsFaderOrXY(m))
        return PositionToValue(m, GetPosition(m));
    if (m.IsCategory(kCategorySource))
        return ButtonValue(*b, LoadPosition(b->mPosition));
    if (m.IsType(types::kLevelMeter) || m.IsType(types::kMeter))
        return b->mpValues ? b->Value(1, 0) : 0.0f;
    return 0.0f;
}

float GetDisplayValueY(const TSModul& m)
{
    if (XYBlock(m))
        return PositionToValueY(m, GetPositionY(m));
    return m.mpMem ? ButtonValue(*m.mpMem, LoadPosition(m.mpMem->mPosition)) : 0.0f;
}

// ---------------------------------------------------------------- tables

void UpdateTableOutput(TSModul& m)
{
    if (!m.IsType(types::kEventTable) && !m.IsType(types::kAudioTable))
        return;
    const TRealArray* table = m.mpTable.load(std::memory_order_acquire);
    TMem* b = m.mpMem;
    if (!table || !b || !b->mpValues)
        return;
    SendEvent(b, 0, table->XUnits().GetRangeInUnits(false));
    SendEvent(b, 1, table->YUnits().GetRangeInUnits(false));
    ApplyTable(&m);
}

namespace {

void FillPostedScale(const TPanelPost& post)
{
    if (TMem* b = post.module->mpMem)
        b->FillSlots(post.part, 1, post.number);
}

} // namespace

void PostTableScales(TSModul& m)
{
    const TRealArray* table = m.mpTable.load(std::memory_order_acquire);
    const TMem* b = m.mpMem;
    if (!table || !b || !b->mpValues || b->mNumValues < 5)
        return;
    // A tree read aside is its reader's alone, which may drop it at once: no
    // change may name its modules, and no block reads them.
    if (const TEnsemble* ensemble = EnsembleOf(&m); ensemble && !ensemble->HoldsModule(&m)) {
        ApplyTable(&m);
        return;
    }
    // The sizes are read here, where the units are edited, and travel with
    // the change.
    const float sizes[] = {table->XUnits().GetUnitSize(false), table->YUnits().GetUnitSize(false)};
    for (int axis = 0; axis < 2; ++axis) {
        TPanelPost post;
        post.apply = FillPostedScale;
        post.module = &m;
        post.part = 3 + axis;
        post.number = sizes[axis];
        SendOnOwner(m.mpEnsemble, post);
    }
}

} // namespace qv
