// A row of the sampler CD import's lists. An entry that cannot be read has a
// row that says so ("#3 could not be read") in its place, and every choice
// made by a row goes by the disc position it carries.
#pragma once

#include "base/str.h"

#include <string>
#include <vector>

namespace qv {

struct TAkaiListed {
    TStr name;
    int position = 0;
    bool readable = true;
};

using TAkaiList = std::vector<TAkaiListed>;

// The row of an entry that is, or of one that cannot be read, at the position.
inline TAkaiListed AkaiRow(const TStr* name, int position)
{
    if (name)
        return {*name, position};
    return {MakeStr(("#" + std::to_string(position + 1) + " could not be read").c_str()), position, false};
}

} // namespace qv
