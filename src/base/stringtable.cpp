#include "base/stringtable.h"

#include <algorithm>
#include <array>

namespace qv {
namespace {

struct TResString {
    int id;
    const char* text;
};

// Keep sorted by id: lookups are a binary search, checked at compile time below.
constexpr TResString kStrings[] = {
    {20000, "Quorvel"},
    {20033, "The value of '$1' must be between $2 and $3."},
    {20070, "Cannot open $1 !"},
    {20071, "Cannot close $1 !"},
    {20072, "Sorry ! Error while accessing $1 !"},
    {20073, "Error while reading $1 !"},
    {20074, "Error while writing $1 !"},
    {20098, "General Error !"},
};

constexpr bool SortedAndUnique()
{
    return std::adjacent_find(std::begin(kStrings), std::end(kStrings),
                              [](const TResString& a, const TResString& b) { return a.id >= b.id; })
        == std::end(kStrings);
}
static_assert(SortedAndUnique(), "the string table must stay sorted by id, each id once");

} // namespace

const char* FindResString(int id)
{
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const TResString& s, int key) { return s.id < key; });
    return (it != std::end(kStrings) && it->id == id) ? it->text : nullptr;
}

} // namespace qv
