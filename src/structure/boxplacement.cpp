#include "structure/boxplacement.h"

#include "model/modules/smodul.h"
#include "model/views/freespot.h"
#include "structure/boxlayout.h"
#include "structure/modview.h"
#include "structure/structwnd.h"

#include <algorithm>

namespace qv {

namespace {

// Boxes keep this much room between them, on the window's grid.
constexpr TFreeSpotRule kBoxRule{8, 8};

TRect BoxRect(TSModul& m)
{
    if (auto* view = dynamic_cast<TModView*>(m.mpModView))
        return view->GetBounds();
    const TBoxLayout box = BoxLayout(m.GetType(), m.mNumInPorts, m.mNumOutPorts);
    return {m.mPos.x, m.mPos.y, m.mPos.x + box.width, m.mPos.y + box.height};
}

} // namespace

void PlaceBoxesInFreeRoom(const std::vector<TSModul*>& placed)
{
    TSModul* parent = placed.empty() ? nullptr : placed.front()->GetParent();
    if (!parent)
        return;
    const auto isPlaced = [&](TSModul* m) { return std::find(placed.begin(), placed.end(), m) != placed.end(); };
    // The automatic voice spreaders show no box.
    std::vector<TRect> occupied;
    for (int i = 0; i < parent->mNumChildren; ++i)
        if (TSModul* child = parent->GetChild(i); !isPlaced(child) && !child->IsVoiceSpreader())
            occupied.push_back(BoxRect(*child));
    TRect group;
    bool any = false;
    for (TSModul* m : placed)
        if (!m->IsVoiceSpreader()) {
            group = any ? group.United(BoxRect(*m)) : BoxRect(*m);
            any = true;
        }
    if (!any)
        return;
    const TPoint spot = FindFreeSpot(occupied, {group.Width(), group.Height()}, group.TopLeft(), kBoxRule);
    const TPoint by{spot.x - group.left, spot.y - group.top};
    for (TSModul* m : placed) {
        m->mPos = {m->mPos.x + by.x, m->mPos.y + by.y};
        if (auto* view = dynamic_cast<TModView*>(m->mpModView)) {
            view->SetPosition(m->mPos.x, m->mPos.y);
            view->Invalidate(); // its wires follow
        }
    }
    // Boxes past the window's edge are reached by its scroll bars at once,
    // whatever the window's size (a maximised one gets no resize to tell it).
    if (auto* window = dynamic_cast<TStructWnd*>(parent->mpStructWnd))
        window->PostUpdateScrollBars();
}

} // namespace qv
