// The graph table a display routine fills, shared by the envelope and filter
// graphs. UI thread.
#pragma once

#include "model/modules/mem.h"
#include "model/modules/smodul.h"

#include <algorithm>
#include <cfloat>
#include <span>

namespace qv {

inline constexpr float kNoPoint = FLT_MAX;

struct TGraphTable {
    std::span<float> columns; // one pixel height per column
    float top = 0.0f;         // h - 1: the height of the top row
};

// The module's graph table, made on first use; empty without a module or a
// display of at least one column.
inline TGraphTable GraphTableOf(const TMem* mem)
{
    TSModul* m = mem->mpMod;
    if (!m)
        return {};
    const TPoint size = m->GetViewSize();
    m->GetTableData();
    const auto width = std::min(m->mTableValues.size(), size_t(std::max(size.x, 0)));
    return {std::span<float>(m->mTableValues).first(width), float(size.y - 1)};
}

} // namespace qv
