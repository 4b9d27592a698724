#include "panel/ctrlplacement.h"

#include "model/modules/smodul.h"
#include "model/views/freespot.h"
#include "panel/ctrlview.h"

#include <algorithm>

namespace qv {

namespace {

// Controls keep this much room between them, on the panel's grid.
constexpr TFreeSpotRule kControlRule{4, 4};

// The frames of macros and instruments stand around controls: they take no
// room of their own.
bool TakesRoom(TCtrlView& view)
{
    TSModul* m = view.GetModule();
    return view.IsVisible() && !view.GetBounds().IsEmpty() && m && !m->IsContainer();
}

void PlaceOn(const std::vector<TCtrlView*>& views)
{
    TTView* panel = views.front()->GetParent();
    TRect group;
    bool any = false;
    for (TCtrlView* v : views)
        if (TakesRoom(*v)) {
            group = any ? group.United(v->GetBounds()) : v->GetBounds();
            any = true;
        }
    if (!any || !panel)
        return;
    std::vector<TRect> occupied;
    for (TTView* child = panel->GetFirstChild(); child; child = static_cast<TTView*>(child->Next()))
        if (auto* other = dynamic_cast<TCtrlView*>(child);
            other && std::find(views.begin(), views.end(), other) == views.end() && TakesRoom(*other))
            occupied.push_back(other->GetBounds());
    const TPoint spot = FindFreeSpot(occupied, {group.Width(), group.Height()}, group.TopLeft(), kControlRule);
    const TPoint by{spot.x - group.left, spot.y - group.top};
    if (by.x == 0 && by.y == 0)
        return;
    for (TCtrlView* v : views) {
        const TRect r = v->GetBounds();
        v->SetPosition(r.left + by.x, r.top + by.y);
        v->LoadPosition();
    }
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
