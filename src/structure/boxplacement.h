// Boxes put into a structure together (one insert, or one paste) move to the
// free room nearest to where they were put, their layout kept, so that they
// never cover a box that is there. UI thread only.
#pragma once

#include <vector>

namespace qv {

class TSModul;

// The modules share one parent. A structure whose window is closed counts
// each box at its type's standard size.
void PlaceBoxesInFreeRoom(const std::vector<TSModul*>& placed);

} // namespace qv
