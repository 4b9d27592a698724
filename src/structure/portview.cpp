/*
 * Draws a port on a module's box and lets the user wire, mute, inspect or feed it with a new
 * control. A view has either an input or an output, and the null one of the two tells the sides
 * apart throughout. A press starts a drag whose line the window shows, moves drag its end along,
 * and a release over another port adds or removes the wire through ToggleWire. Changes to wires or
 * mute end in a rebuild of the engine from the module concerned, and wire edits run as undoable
 * steps.
 */
#include "structure/portview.h"

#include "base/message.h"
#include "base/shortagemessage.h"
#include "engine/controls.h"
#include "model/catalogue/catalogue.h"
#include "model/ensemble/undo.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "structure/boxlayout.h"
#include "structure/modview.h"
#include "structure/portprp.h"
#include "structure/shared.h"

#include <cmath>

namespace qv {

namespace {

constexpr int kCmdCreateControl = 4000;
constexpr int kCmdWire = 4001;
constexpr int kCmdPortMute = 4002;
constexpr int kCmdPortProperties = 4003;
constexpr int kMenuInput = 7750;
constexpr int kMenuOutput = 7751;

constexpr int kUndoConnect = 24;

// Input marks: normal, muted or unused, fed mono into poly, event without a name.
constexpr int kInMark = 7701;
constexpr int kInMarkBlocked = 7703;
constexpr int kInMarkMonoIntoPoly = 7705;
constexpr int kInEventDot = 7707;
constexpr int kOutMark = 7700;
constexpr int kOutMarkMuted = 7702;
constexpr int kOutMarkUnused = 7704;
constexpr int kOutEventDot = 7706;
// Bits of a port's mFlags, tested only when the mark beside the pin is painted.
constexpr uint32_t kFlagMuted = 1u << 0;
constexpr uint32_t kFlagUnused = 1u << 3;
constexpr uint32_t kFlagMonoIntoPoly = 1u << 4;

// A control lands this far left of the box it feeds.
constexpr int kControlOffset = 96;

// What the pin's control code makes: the control's type, the button mode or
// the display type; none for codes without a control.
struct TControlChoice {
    TModuleType type;
    int controlMode = 0;
    int displayType = 0;
};
// The code stands both for the kind of control and, in the fader ranges and for 41 and 42, for its
// display type: code 21 gives a fader with display type 21.
std::optional<TControlChoice> ControlFor(int code)
{
    if (code == 3 || code == 4)
        return TControlChoice{types::kButton, code == 3 ? kButtonTrigger : kButtonGate, 0};
    // Both extra fields stay 0, which CreateControl takes as leaving the new button's mode and
    // display type as they were created.
    if (code == 5 || code == 40)
        return TControlChoice{types::kButton, 0, 0};
    if ((code >= 10 && code <= 12) || (code >= 20 && code <= 22) || (code >= 30 && code <= 32))
        return TControlChoice{types::kFader, 0, code};
    if (code == 41 || code == 42)
        return TControlChoice{types::kButton, 0, code};
    return std::nullopt;
}

// The wire from output into input, also when it runs through a hidden voice
// spreader that output feeds; null when there is none.
TOutPort* ExistingSource(TInPort& input, TOutPort& output)
{
    for (int k = 0; k < input.mNumConnections && k < kMaxWires; ++k) {
        TOutPort* source = input.mpSources[k];
        if (source == &output)
            return source;
        // A spreader is recognised by its module, and its first input lists what feeds it. The
        // result is then the spreader's output, since that is the port the input is really wired
        // to.
        TInPort* spreaderIn = source ? InPortAt(source->mpMod, 0) : nullptr;
        if (source && source->mpMod->IsVoiceSpreader() && spreaderIn)
            for (int j = 0; j < spreaderIn->mNumConnections; ++j)
                if (spreaderIn->mpSources[j] == &output)
                    return source;
    }
    return nullptr;
}

} // namespace

int PortViewWidth(const TSModul& box, const TStr& name)
{
    // Unnamed ports have one fixed width. Named ones are measured only on boxes whose category
    // fits views to names; on others they share a fixed width too.
    if (name.IsEmpty())
        return kPortWidthUnnamed;
    if (!PortViewsFitNames(box.GetCategory()))
        return kPortWidthNamed;
    return NamedPortWidth(StructShared().LabelTextWidth(name));
}

TPortView::TPortView(TModView& box, TInPort* input, TOutPort* output)
    : EDoCommand<TTView>(&box, 0), mBox(box), mpIn(input), mpOut(output)
{
    // Place reads the box's layout for outputs, so the box must have been fitted before its port
    // views are created.
    Place();
    SetContextMenu(StructShared().ContextMenu(input ? kMenuInput : kMenuOutput, kCmdPortProperties));
    if (box.GetModule().IsVoiceSpreader())
        SetVisible(0);
}

// A view destroyed in mid-drag takes its line off the window as well.
TPortView::~TPortView() { CancelDrag(); }

void TPortView::Place()
{
    TSModul& m = mBox.GetModule();
    const int width = PortViewWidth(m, mpIn ? mpIn->mName : mpOut->mName);
    if (mpIn) {
        const int top = InputTop(m.GetType(), mpIn->GetIndex(), m.mNumInPorts, m.mNumOutPorts);
        SetRect({0, top, width, top + kPortHeight});
    } else {
        const int top = OutputTop(m.GetType(), mpOut->GetIndex(), m.mNumInPorts, m.mNumOutPorts);
        // Outputs are aligned to the right: in a box 100 wide, a view 30 wide runs from 70 to 100.
        // Inputs start at 0, so only outputs move when the box widens.
        const int right = mBox.Layout().width;
        SetRect({right - width, top, right, top + kPortHeight});
    }
}

TPoint TPortView::GetAnchor() const
{
    // Wires meet an input one pixel outside its left edge and an output at its last column, both 8
    // down: {-1, 8} and {29, 8} for views 30 wide.
    if (mpIn)
        return {-1, 8};
    return {GetBounds().Width() - 1, 8};
}

TPoint TPortView::ToWindow(TPoint local)
{
    // The offset starts at the view's place in its box, and GetRoot extends it to the root, so
    // drag points and anchors of different boxes share one coordinate system.
    TPoint offset = GetPosition();
    GetRoot(&offset);
    return {local.x + offset.x, local.y + offset.y};
}

TPoint TPortView::GetWindowAnchor() { return ToWindow(GetAnchor()); }

TWnd* TPortView::Window() { return dynamic_cast<TWnd*>(GetRoot()); }

bool TPortView::IsEvent() const { return IsEventPin(mpIn ? mpIn->mKind : mpOut->mKind); }

int TPortView::GetHintText(TStr& text, int first)
{
    if (!first)
        return 0;
    text = mpIn ? mpIn->mInfo : mpOut->mInfo;
    return 1;
}

// ---------------------------------------------------------------- wiring

void TPortView::StartDrag(TPoint windowPoint)
{
    // In click-and-click wiring the second press arrives with a drag already running; it must not
    // restart the line, and the release after it finishes the wire.
    if (IsDragging())
        return;
    const TPoint anchor = GetWindowAnchor();
    mEnd = windowPoint;
    // mLast keeps the raw pointer position, while mEnd may jump to another port's anchor on the
    // next line. The release looks up its target from mLast.
    mLast = windowPoint;
    FindPortViewAt(mEnd);
    if (TWnd* wnd = Window())
        wnd->AddLineLink(anchor, mEnd);
    // A line memory did not suffice for starts no drag: the user is told,
    // and the release makes no wire.
    mAnchor = anchor;
}

// The line only shows where the drag goes: one memory did not suffice for
// is missing until the next move, and the drag goes on.
void TPortView::MoveLineTo(TPoint windowPoint)
{
    TWnd* wnd = Window();
    // The line is removed by the same two ends it was added with, so this has to happen before
    // mEnd changes.
    if (wnd)
        wnd->RemoveLineLink(mAnchor, mEnd);
    mEnd = windowPoint;
    mLast = windowPoint;
    FindPortViewAt(mEnd);
    if (wnd)
        RunUserEdit([&] { wnd->AddLineLink(mAnchor, mEnd); }, TShortageTold::Never);
}

TPortView* TPortView::FindPortViewAt(TPoint& point)
{
    // The search works on a copy, so the caller's point changes only when the line snaps to a
    // port.
    TPoint local = point;
    auto* other = dynamic_cast<TPortView*>(GetRoot()->FindViewAt(local));
    if (!other || other == this)
        return other;
    TInPort* input = mpIn ? mpIn : other->mpIn;
    TOutPort* output = mpOut ? mpOut : other->mpOut;
    // Snapping needs one input and one output whose connection ConnectionDiffers reports as
    // different. Over a port on the same side the view is still returned, but the point stays
    // where the pointer is.
    if (input && output && (mpIn != nullptr) != (other->mpIn != nullptr) && input->ConnectionDiffers(output))
        point = other->GetWindowAnchor();
    return other;
}

void TPortView::CancelDrag()
{
    if (!IsDragging())
        return;
    // The line goes first, then mAnchor is set back to kNoDrag, which marks the drag as over.
    if (TWnd* wnd = Window())
        wnd->ClearLineLinks();
    mAnchor = kNoDrag;
}

void TPortView::OnLButtonDown(int32_t x, int32_t y) { StartDrag(ToWindow({x, y})); }

void TPortView::OnMouseMove(int32_t x, int32_t y)
{
    if (IsDragging())
        MoveLineTo(ToWindow({x, y}));
}

void TPortView::OnLButtonUp(int32_t, int32_t)
{
    if (!IsDragging())
        return;
    TPoint at = mLast;
    TPortView* other = FindPortViewAt(at);
    if (!other) {
        CancelDrag();
        return;
    }
    if (other == this) {
        KeepMouseCapture(); // click and click: the line follows until the next press
        return;
    }
    // The drag ends before the edit, so no line is left on the window while wires change and the
    // engine is rebuilt.
    CancelDrag();
    ToggleWire(*other);
}

void TPortView::ToggleWire(TPortView& other)
{
    TInPort* input = mpIn ? mpIn : other.mpIn;
    TOutPort* output = mpOut ? mpOut : other.mpOut;
    // Two inputs or two outputs cannot be wired; the drop is ignored without a message.
    if (!input || !output || (mpIn && other.mpIn) || (mpOut && other.mpOut))
        return;
    TSModul* m = input->mpMod;
    // The source found may be a voice spreader's output instead of the one dropped on. Disconnect
    // needs the port actually wired, so source is used for removal and output for a new wire.
    TOutPort* source = ExistingSource(*input, *output);
    const bool whole = RunUndoableEdit(UndoHistoryOf(m), [&] {
        if (source) {
            // Each branch reports the edit before touching the wire and rebuilds after it. Removal
            // uses its own rebuild call.
            ReportEdit(m, kUndoDisconnect);
            input->Disconnect(source);
            RebuildAfterRemoval(m);
        } else {
            ReportEdit(m, kUndoConnect);
            input->UpdateConnection(output);
            RebuildFrom(m);
        }
    });
    // A new wire memory ran short for goes again: the engine never heard it
    // (a rebuild that runs short installs nothing).
    if (!whole && !source)
        if (TOutPort* made = ExistingSource(*input, *output))
            input->Disconnect(made);
}

// ---------------------------------------------------------------- commands

void TPortView::ToggleMute()
{
    TPort& port = mpIn ? static_cast<TPort&>(*mpIn) : static_cast<TPort&>(*mpOut);
    if (port.IsMuted())
        port.Unmute();
    else
        port.Mute();
    // The mark is repainted and the engine rebuilt from the port's module; the dialog follows the
    // same path when its mute box changed.
    InvalidateAll();
    RebuildFrom(port.mpMod);
}

void TPortView::ShowProperties()
{
    TPortPrp dialog(mpIn, mpOut);
    // Leaving the dialog any other way than OK skips both the repaint and the rebuild.
    if (dialog.DoModal() != kDialogOk)
        return;
    InvalidateAll();
    // A mute acts on the engine like the menu's own.
    if (dialog.MuteChanged())
        RebuildFrom(mpIn ? mpIn->mpMod : mpOut->mpMod);
}

void TPortView::OnLButtonDblClk(int32_t, int32_t) { ShowProperties(); }

void TPortView::CreateControl()
{
    TSModul* m = mpIn->mpMod;
    TSModul* parent = m->GetParent();
    const TInPinDescriptor* pin = mpIn->GetDescriptorEntry();
    const std::optional<TControlChoice> choice = pin ? ControlFor(pin->controlStyle) : std::nullopt;
    // Checked before anything changes: without a parent there is no structure to insert into, and
    // without a choice there is no control to make.
    if (!parent || !choice)
        return;
    parent->DeselectAll();
    // A module at x 200 gets its control at x 104. The height adds the port's offset within the
    // box, so the control's top lines up with the port.
    parent->mNextChildPos = {m->mPos.x - kControlOffset, m->mPos.y + GetPosition().y};
    TSModul* control = parent->InsertModule(choice->type, 1, false);
    TOutPort* output = OutPortAt(control, 0);
    if (!control || !output)
        return; // the structure is full
    // Mode and display type are set before the wire is made and the engine rebuilt.
    if (choice->controlMode)
        SetControlMode(*control, choice->controlMode);
    if (choice->displayType)
        control->SetDisplayType(choice->displayType);
    mpIn->UpdateConnection(output);
    RebuildFrom(m);

    // The control is named after what it feeds: the port's own name on macros, instruments and
    // switches, the module's name for an out terminal, and the catalogue's pin name otherwise.
    const int category = m->GetCategory();
    if (category == kCategoryInstrument || category == kCategoryMacro || category == kCategorySwitch)
        RenameModule(*control, mpIn->mName);
    else if (category == kCategoryOutTerminal)
        RenameModule(*control, m->mName);
    else
        RenameModule(*control, MakeStr(pin->name));
    SetRangeMin(*control, pin->rangeMin);
    SetRangeMax(*control, pin->rangeMax);
    SetStepSize(*control, pin->step);
    // Range and step are set first, since the step count is then read from the control. The
    // default is scaled to steps and truncated: range 0 to 10, default 2.5 and 127 steps give
    // 31.75, so position 31. An empty range would divide by zero and is skipped.
    const float span = pin->rangeMax - pin->rangeMin;
    if (span != 0.0f)
        SetPosition(*control, int(std::trunc((pin->defaultValue - pin->rangeMin) * float(GetNumSteps(*control)) / span)));
    control->Select();
    control->RedrawModView();
}

int TPortView::DoCommand(int id, int kind, int& result)
{
    switch (id) {
    case kCmdCreateControl:
        // Outputs do not know this command, so it counts as unhandled for them, and CreateControl
        // can rely on mpIn being set.
        if (!mpIn)
            return 0;
        break;
    case kCmdWire:
    case kCmdPortMute:
    case kCmdPortProperties: break;
    default: return 0;
    }
    // Kinds 1 and 2 only fill in result, for availability and check mark; just the mute entry can
    // be checked. Other kinds run the command.
    if (kind == 1) {
        result = 1;
    } else if (kind == 2) {
        result = id == kCmdPortMute && (mpIn ? mpIn->IsMuted() : mpOut->IsMuted());
    } else if (id == kCmdCreateControl) {
        CreateControl();
    } else if (id == kCmdPortProperties) {
        ShowProperties();
    } else if (id == kCmdWire) {
        // No button is held when the menu starts a wire, so the mouse capture is kept by hand. The
        // line first ends at the view's top-left corner and follows from the next mouse move.
        StartDrag(ToWindow({0, 0}));
        KeepMouseCapture();
    } else {
        ToggleMute();
    }
    return 1;
}

// ---------------------------------------------------------------- drawing

void TPortView::Paint(IDrawContext& dc, TRect)
{
    // The font is chosen for the width left beside the pin, before either side paints, and the
    // previous one is restored afterwards.
    const int room = GetBounds().Width() - kPortPinRoom;
    IFnt* before = StructShared().SelectLabelFont(dc, mpIn ? mpIn->mName : mpOut->mName, room);
    if (mpIn)
        PaintInput(dc);
    else
        PaintOutput(dc);
    dc.SelectFont(before);
}

void TPortView::PaintInput(IDrawContext& dc)
{
    TStructShared& shared = StructShared();
    const uint32_t flags = mpIn->mFlags;
    // The first matching mark wins: mono into poly hides muted and unused on an input. On an
    // output, unused hides muted.
    if (flags & kFlagMonoIntoPoly)
        dc.DrawBitmapAt(shared.Image(kInMarkMonoIntoPoly), {0, 6});
    else if (flags & (kFlagMuted | kFlagUnused))
        dc.DrawBitmapAt(shared.Image(kInMarkBlocked), {0, 6});
    else
        dc.DrawBitmapAt(shared.Image(kInMark), {0, 7});
    // Without a name there is no coloured text to tell events from audio, so an event port gets a
    // dot and an audio port nothing more.
    if (mpIn->mName.IsEmpty()) {
        if (IsEvent())
            dc.DrawBitmapAt(shared.Image(kInEventDot), {4, 3});
        return;
    }
    const TRect r = GetBounds();
    dc.DrawText({kPortPinRoom, 3}, {0, 0, r.Width(), r.Height()}, *StdTransparent, IsEvent() ? *StdDarkRed : *StdBlack,
                mpIn->mName);
}

void TPortView::PaintOutput(IDrawContext& dc)
{
    TStructShared& shared = StructShared();
    const TRect r = GetBounds();
    const int w = r.Width();
    const uint32_t flags = mpOut->mFlags;
    if (flags & kFlagUnused)
        dc.DrawBitmapAt(shared.Image(kOutMarkUnused), {w - 4, 6});
    else if (flags & kFlagMuted)
        dc.DrawBitmapAt(shared.Image(kOutMarkMuted), {w - 4, 6});
    else
        dc.DrawBitmapAt(shared.Image(kOutMark), {w - 5, 7});
    if (mpOut->mName.IsEmpty()) {
        if (IsEvent())
            dc.DrawBitmapAt(shared.Image(kOutEventDot), {w - 8, 3});
        return;
    }
    // The text is anchored by its right end beside the pin, mirroring the input side, so names of
    // different lengths line up at the box's edge.
    dc.DrawTextRight({w - kPortPinRoom, 3}, {0, 0, w, r.Height()}, *StdTransparent, IsEvent() ? *StdDarkRed : *StdBlack,
                     mpOut->mName);
}

IPortView* NewInPortView(IModView* box, TInPort* port)
{
    // Gives null for a box that is not a TModView or for a missing port, so a view with both ports
    // null is never made here.
    auto* parent = dynamic_cast<TModView*>(box);
    return parent && port ? NewObject<TPortView>(*parent, port, nullptr) : nullptr;
}

IPortView* NewOutPortView(IModView* box, TOutPort* port)
{
    auto* parent = dynamic_cast<TModView*>(box);
    return parent && port ? NewObject<TPortView>(*parent, nullptr, port) : nullptr;
}

} // namespace qv
