/*
 * Keeps a list of tinted pictures and the instruments using each. Get first looks for an exact
 * match of image and colours, then for a picture the instrument can have tinted anew, and only
 * then makes another. Instruments are compared by address and never dereferenced.
 */
#include "panel/processedbmp.h"

#include "frame/picture.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace qv {

namespace {

struct TLook {
    int id;
    TColorRef a;
    TColorRef b;
    TBmp picture;
    std::vector<const void*> users;

    bool Uses(const void* instrument) const
    {
        return std::find(users.begin(), users.end(), instrument) != users.end();
    }
    void AddUser(const void* instrument)
    {
        if (!Uses(instrument))
            users.push_back(instrument);
    }
};

// Each look is allocated on its own, so the picture pointers Get returns stay valid when the list
// grows or is reordered.
std::vector<std::unique_ptr<TLook>> gLooks;

// Images drawn as a tinted body (id + 1) with the untinted light (id) added.
bool HasLight(int id) { return id == 9800 || id == 9900 || id == 9902 || id == 9904 || id == 9906; }

void Tint(TLook& look, TColorRef a, TColorRef b)
{
    look.a = a;
    look.b = b;
    // Reloads the image each time, because tinting overwrites the mask it works from.
    look.picture.LoadResource(HasLight(look.id) ? look.id + 1 : look.id);
    // Red is the lowest byte: 0x336699 splits into red 0x99, green 0x66 and blue 0x33.
    auto red = [](TColorRef c) { return int(c & 0xFF); };
    auto green = [](TColorRef c) { return int(c >> 8 & 0xFF); };
    auto blue = [](TColorRef c) { return int(c >> 16 & 0xFF); };
    look.picture.Tint(red(b), green(b), blue(b), red(a), green(a), blue(a));
    if (HasLight(look.id)) {
        TBmp light;
        light.LoadResource(look.id);
        look.picture.AddSaturated(light);
    }
}

void Remove(const void* instrument, TLook& look)
{
    // Erasing the last user destroys the look, so the caller must not touch it afterwards.
    std::erase(look.users, instrument);
    if (look.users.empty())
        std::erase_if(gLooks, [&look](const std::unique_ptr<TLook>& l) { return l.get() == &look; });
}

} // namespace

IBmp* TProcessedBmp::Get(int id, const void* instrument, TColorRef a, TColorRef b)
{
    for (auto& look : gLooks)
        if (look->id == id && look->a == a && look->b == b) {
            look->AddUser(instrument);
            return &look->picture;
        }
    for (auto& look : gLooks)
        if (look->id == id && look->Uses(instrument)) {
            if (look->users.size() == 1) {
                Tint(*look, a, b);
                return &look->picture;
            }
            Remove(instrument, *look);
            break;
        }
    auto look = std::make_unique<TLook>();
    look->id = id;
    Tint(*look, a, b);
    look->AddUser(instrument);
    gLooks.push_back(std::move(look));
    return &gLooks.back()->picture;
}

void TProcessedBmp::ReleaseInstrument(const void* instrument)
{
    // Runs backwards because Remove may erase entry i, which shifts only entries already visited.
    for (size_t i = gLooks.size(); i-- > 0;)
        if (gLooks[i]->Uses(instrument))
            Remove(instrument, *gLooks[i]);
}

// Every picture pointer handed out by Get dangles after this.
void TProcessedBmp::DestroyAll() { gLooks.clear(); }

int TProcessedBmp::Count() { return int(gLooks.size()); }

} // namespace qv
