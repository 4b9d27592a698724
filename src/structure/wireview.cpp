/*
 * Reduces a wire to a rectangle and a diagonal flag, both worked out in Connect from the window
 * anchors of its two ports, and paints and hit-tests from that pair alone. Connect therefore has
 * to run again after an anchor has moved; UpdateGeometry does this without a parent. Selection
 * takes the modules at both ends into account, and deletion goes through the input port, which
 * destroys the view. The hint reads the output module's value block and keeps its ranges in two
 * arrays shared by all wires, started afresh by the call that has first set.
 */
#include "structure/wireview.h"

#include "base/message.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "structure/portview.h"
#include "structure/shared.h"
#include "structure/structwnd.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace qv {

namespace {

constexpr int kCmdDeleteWire = 4000;
constexpr int kMenuWire = 7800;
constexpr int kHintVoices = 64;
constexpr float kUnset = FLT_MAX;
constexpr int kNoNote = -299;

// What every wire hint has seen, voice by voice, since it was opened.
std::array<float, kHintVoices> gMinimum;
// Not reset with gMinimum: a voice whose minimum is kUnset gets both values written before this
// one is read.
std::array<float, kHintVoices> gMaximum;

// Aligns to the right by adding blanks in front; text already wider than width stays whole.
TStr Padded(const TStr& text, size_t width)
{
    const std::string s = text.Std();
    return MakeStr(((s.size() < width ? std::string(width - s.size(), ' ') : std::string()) + s).c_str());
}

TStr Number(float value)
{
    TStr text;
    text.SetNumber(value, 5);
    return Padded(text, 8);
}

TPoint AnchorOf(IPortView* view)
{
    auto* port = dynamic_cast<TPortView*>(view);
    return port ? port->GetWindowAnchor() : TPoint{};
}

} // namespace

IColor& GetWireColour(bool selected)
{
    TStructShared& shared = StructShared();
    return selected ? shared.selectedWire : shared.wire;
}

TWireView::TWireView(TInPort& input, TOutPort& output)
    : EDoCommand<TQuorvelView>(nullptr, 0, EnsembleOf(input.mpMod)), mInput(input), mOutput(output)
{
    SetContextMenu(StructShared().ContextMenu(kMenuWire, kCmdDeleteWire));
    // One spreader at either end is enough to hide the wire.
    if (input.mpMod->IsVoiceSpreader() || output.mpMod->IsVoiceSpreader())
        SetVisible(0);
}

void TWireView::AttachTo(IStructWnd* window) { Connect(dynamic_cast<TStructWnd*>(window)); }

// A null parent means only placing the wire again; a wire that already has a parent keeps it.
void TWireView::Connect(TTView* parent)
{
    if (parent && !GetParent())
        SetParent(parent, 0);
    if (!mInput.mpView || !mOutput.mpView)
        return; // a box without port views yet: placed when they come
    const TPoint a = AnchorOf(mInput.mpView);
    const TPoint b = AnchorOf(mOutput.mpView);
    TRect r;
    // Example: input anchor (100, 50) and output anchor (20, 90) give top 44, bottom 97, left 20,
    // right 101. The flag starts at 0 and is flipped by the second test, so it ends as 1.
    if (a.y < b.y) {
        r.top = a.y - kMargin;
        r.bottom = b.y + kMargin + 1;
        mDirection = 0;
    } else {
        r.top = b.y - kMargin;
        r.bottom = a.y + kMargin + 1;
        mDirection = 1;
    }
    if (a.x < b.x) {
        r.left = a.x;
        r.right = b.x + 1;
    } else {
        r.left = b.x;
        r.right = a.x + 1;
        mDirection = !mDirection;
    }
    SetRect(r);
}

TPoint TWireView::FirstEnd() const
{
    const TRect r = GetBounds();
    // The 7 is kMargin plus one, because the rectangle's bottom lies one past the last row.
    return {0, mDirection ? r.Height() - 7 : kMargin};
}

TPoint TWireView::SecondEnd() const
{
    const TRect r = GetBounds();
    return {r.Width() - 1, mDirection ? kMargin : r.Height() - 7};
}

void TWireView::SetSelected(int select, int exclusive)
{
    if (exclusive)
        mInput.mpMod->GetTopModule()->DeselectAll();
    if (select)
        mSelected = 1;
    else if (!mInput.mpMod->IsSelected() && !mOutput.mpMod->IsSelected())
        mSelected = 0;
    InvalidateAll();
}

int TWireView::HitTest(int32_t x, int32_t y)
{
    const TRect r = GetBounds();
    if (r.Width() <= 0)
        return 0;
    const double slope = double(r.Height() - 2 * kMargin) / r.Width();
    const int line = mDirection ? int(std::trunc((r.Height() - kMargin) - x * slope))
                                : int(std::trunc(x * slope + kMargin));
    return y >= line - kMargin && y <= line + kMargin;
}

int TWireView::DoCommand(int id, int kind, int& result)
{
    if (id != kCmdDeleteWire)
        return 0;
    // Kinds 1 and 2 only answer through result; any other kind carries out the deletion.
    if (kind == 1) {
        result = 1;
    } else if (kind == 2) {
        result = 0;
    } else {
        // Kept in a local because the members are gone once Disconnect returns, and RebuildFrom
        // still needs the module.
        TSModul* m = mInput.mpMod;
        ReportEdit(m, kUndoDisconnect);
        mInput.Disconnect(&mOutput); // deletes this view
        RebuildFrom(m);
    }
    return 1;
}

void TWireView::Paint(IDrawContext& dc, TRect)
{
    const TPoint from = FirstEnd();
    const TPoint to = SecondEnd();
    IColor& colour = GetWireColour(mSelected != 0);
    dc.MoveTo(from.x, from.y);
    dc.LineTo(to.x, to.y, colour);
}

int TWireView::GetHintText(TStr& text, int first)
{
    TOutPort* output = &mOutput;
    const TMem* mem = output->mpMod->mpMem;
    if (!mem || mem->mNumValues <= 0) {
        // An output without values of its own is replaced by the port that the input names as its
        // source.
        output = mInput.GetSourcePort(&mOutput);
        mem = output ? output->mpMod->mpMem : nullptr;
    }
    if (!output || output->mpMod->IsMuted()) {
        if (!first)
            return 0;
        text = MakeStr("Inactive");
        return 1;
    }
    if (first)
        gMinimum.fill(kUnset);
    const int slot = output->GetIndex();
    // A block waiting for the next rebuild has no values to show.
    if (!mem || !mem->mpValues || slot < 0 || slot >= mem->mNumValues) {
        text = MakeStr("Inactive");
        return 1;
    }
    TSModul* m = output->mpMod;
    const bool event = IsEventPin(output->mKind);
    const bool mono = output->mKind == kPinMonoAudio || output->mKind == kPinMonoEvent || m->IsVoiceSpreader();
    int lines = mono ? 1 : std::clamp(mem->mNumVoices, 1, kHintVoices);
    TInstr* instr = m->mpInstr ? m->mpInstr->EngineInstr() : nullptr;
    int voice = 0;
    // Polyphonic hints follow the instrument's voice map as a chain: start 3, entry 5 for voice 3
    // and -1 for voice 5 show voices 3 and 5, then stop.
    if (lines != 1 && instr)
        voice = instr->GetVoiceMapEntry(instr->GetHintVoice());
    std::string hint;
    for (int line = 0; line < lines; ++line) {
        if (voice < 0 || voice >= mem->mNumVoices || voice >= kHintVoices)
            break;
        const float value = mem->Value(slot, voice);
        float& low = gMinimum[size_t(voice)];
        float& high = gMaximum[size_t(voice)];
        // Event values restart the range at each call, so they show as one number.
        if (low == kUnset || event) {
            low = high = value;
        } else {
            low = std::min(low, value);
            high = std::max(high, value);
        }
        std::string row;
        if (lines >= 2 && instr) {
            const int note = instr->GetVoiceNote(voice);
            char prefix[32];
            if (note < kNoNote)
                std::snprintf(prefix, sizeof prefix, "Note: Off, ");
            else
                std::snprintf(prefix, sizeof prefix, "Note:%4d, ", note);
            row = prefix;
        }
        row += low == high ? Number(value).Std() : Number(low).Std() + " ..." + Number(high).Std();
        hint += (line ? "\n" : "") + row;
        voice = instr ? instr->GetVoiceMapEntry(voice) : voice + 1;
    }
    text = MakeStr(hint.c_str());
    return 1;
}

IWireView* NewWireView(TInPort* input, TOutPort* output)
{
    return input && output ? NewObject<TWireView>(*input, *output) : nullptr;
}

} // namespace qv
