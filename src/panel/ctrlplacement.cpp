#include "panel/ctrlplacement.h"

#include "model/modules/smodul.h"
#include "model/views/freespot.h"
#include "panel/ctrlview.h"
#include "panel/quorvelwnd.h"

#include <algorithm>

namespace qv {

namespace {

// Controls keep this much room between them, on the panel's grid.
constexpr TFreeSpotRule kControlRule{4, 4};

bool TakesRoom(TCtrlView& view) { return view.IsVisible() && !view.GetBounds().IsEmpty() && view.GetModule(); }

// Whether module lies inside one of the placed modules (a control of a
// placed macro or instrument), or is one of them.
bool IsWithin(const TSModul* module, const std::vector<const TSModul*>& placed)
{
    for (const TSModul* m = module; m; m = m->GetParent())
        if (std::find(placed.begin(), placed.end(), m) != placed.end())
            return true;
    return false;
}

// Whether a macro's or instrument's frame stands around one of the placed
// modules: that frame grows around them and is no obstacle. An instrument
// has a frame of its own beside its owner's, never inside it.
bool HoldsAPlacedModule(const TSModul& frame, const std::vector<const TSModul*>& placed)
{
    return std::any_of(placed.begin(), placed.end(), [&](const TSModul* m) {
        if (m->IsCategory(kCategoryInstrument))
            return false;
        for (const TSModul* up = m->GetParent(); up; up = up->GetParent()) {
            if (up == &frame)
                return true;
            if (up->IsCategory(kCategoryInstrument))
                return false;
        }
        return false;
    });
}

// The placed views with the controls of placed macros and instruments, and
// the other views of the same panel.
void SplitPanel(TTView& panel, const std::vector<TCtrlView*>& views, std::vector<TCtrlView*>& group,
                std::vector<TCtrlView*>& others)
{
    std::vector<const TSModul*> placed;
    for (TCtrlView* v : views)
        placed.push_back(v->GetModule());
    for (TTView* child = panel.GetFirstChild(); child; child = static_cast<TTView*>(child->Next()))
        if (auto* v = dynamic_cast<TCtrlView*>(child); v && v->GetModule()) {
            if (IsWithin(v->GetModule(), placed))
                group.push_back(v);
            else if (!v->GetModule()->IsContainer() || !HoldsAPlacedModule(*v->GetModule(), placed))
                others.push_back(v);
        }
}

// Macro and instrument frames move last, so that a frame with controls
// follows them and a bare title bar goes along with the group.
void MoveBy(std::vector<TCtrlView*>& group, TPoint by)
{
    std::stable_partition(group.begin(), group.end(), [](TCtrlView* v) { return !v->GetModule()->IsContainer(); });
    for (TCtrlView* v : group) {
        const TRect r = v->GetBounds();
        v->SetPosition(r.left + by.x, r.top + by.y);
        v->LoadPosition();
    }
}

void PlaceOn(const std::vector<TCtrlView*>& views)
{
    TTView* panel = views.front()->GetParent();
    if (!panel)
        return;
    std::vector<TCtrlView*> group, others;
    SplitPanel(*panel, views, group, others);
    TRect area;
    bool any = false;
    for (TCtrlView* v : group)
        if (TakesRoom(*v)) {
            area = any ? area.United(v->GetBounds()) : v->GetBounds();
            any = true;
        }
    if (!any)
        return;
    // The panel's content keeps a grid step of margin around its controls:
    // a control nearer its left or top edge would reach out of the window
    // and bring a scroll bar. The search runs with that margin as (0, 0).
    const auto* window = dynamic_cast<const TQuorvelWnd*>(panel);
    const int margin = window ? window->GetGridSize() : kControlRule.gap;
    std::vector<TRect> occupied;
    for (TCtrlView* other : others)
        if (TakesRoom(*other)) {
            occupied.push_back(other->GetBounds());
            occupied.back().Offset({-margin, -margin});
        }
    const TPoint spot = FindFreeSpot(occupied, {area.Width(), area.Height()},
                                     {area.left - margin, area.top - margin}, kControlRule);
    const TPoint by{spot.x + margin - area.left, spot.y + margin - area.top};
    if (by.x != 0 || by.y != 0)
        MoveBy(group, by);
}

} // namespace

void PlaceControlsInFreeRoom(const std::vector<TSModul*>& placed)
{
    for (ICtrlView* (TSModul::*viewOf)() const : {&TSModul::GetPanelView, &TSModul::GetEnsembleView}) {
        // The views of one panel window go together.
        std::vector<TCtrlView*> views;
        for (TSModul* m : placed)
            if (auto* v = dynamic_cast<TCtrlView*>((m->*viewOf)()))
                if (views.empty() || v->GetParent() == views.front()->GetParent())
                    views.push_back(v);
        if (!views.empty())
            PlaceOn(views);
    }
}

} // namespace qv
