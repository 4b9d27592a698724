// Controls put on a panel together (one insert, or one paste) move to the
// free room nearest to where they were put, their layout kept, so that a new
// control never lies on a view that is there. A macro or instrument put
// there moves with its controls, or as its bare title bar when it has none;
// the frames of other macros and instruments are obstacles too, except one
// that stands around the new controls. Each panel that shows them (the
// instrument's and the ensemble's) is settled on its own; a closed panel
// leaves them where they are. UI thread only.
#pragma once

#include <vector>

namespace qv {

class TSModul;

void PlaceControlsInFreeRoom(const std::vector<TSModul*>& placed);

} // namespace qv
