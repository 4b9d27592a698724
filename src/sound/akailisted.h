// A row of the sampler CD import's lists. An entry that cannot be read is
// left out of its list, so a row's number is not the entry's position on the
// disc: every choice made by a row goes by the position it carries.
#pragma once

#include "base/str.h"

#include <vector>

namespace qv {

struct TAkaiListed {
    TStr name;
    int position = 0;
};

using TAkaiList = std::vector<TAkaiListed>;

} // namespace qv
