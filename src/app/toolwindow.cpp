#include "app/toolwindow.h"

#include "app/quorvel.h"
#include "frame/ctrler.h"

#include <QtWidgets/QWidget>

namespace qv {

namespace {

// A drop-down list's rectangle reaches down to where its list may open; the
// control itself is one line high.
constexpr int kListHeight = 20;

} // namespace

TAppToolWnd::TAppToolWnd(TQuorvel& app, int bitmapId) : TToolWnd(bitmapId), mApp(app) {}

void TAppToolWnd::BuildControls()
{
    for (const TPlaced& placed : mPlaced)
        placed.control->Create(placed.rect);
}

ICtrlerButton* TAppToolWnd::AddButton(int id, int up, int down, TRect rect, THandler handler, int toggle)
{
    ICtrlerButton* button = QueryICtrlerButton(NewCtrlerButton(*this, id, {up, down, 0, 0}, std::move(handler), toggle));
    mPlaced.push_back({button, rect});
    return button;
}

ICtrlerEdit* TAppToolWnd::AddEdit(int id, TRect rect, THandler handler)
{
    ICtrlerEdit* edit = QueryICtrlerEdit(NewCtrlerEdit(*this, id, std::move(handler)));
    mPlaced.push_back({edit, rect});
    return edit;
}

ICtrlerMenu* TAppToolWnd::AddList(int id, TRect rect, THandler handler)
{
    ICtrlerMenu* list = QueryICtrlerMenu(NewCtrlerMenu(*this, id, std::move(handler)));
    mPlaced.push_back({list, {rect.left, rect.top, rect.right, rect.top + kListHeight}});
    return list;
}

ICtrlerBmp* TAppToolWnd::AddStrip(int id, int image, int frames, TRect rect)
{
    ICtrlerBmp* strip = QueryICtrlerBmp(NewCtrlerBmp(*this, id, image, frames, 0));
    mPlaced.push_back({strip, rect});
    return strip;
}

ICtrlerText* TAppToolWnd::AddText(int id, TRect rect)
{
    ICtrlerText* text = QueryICtrlerText(NewCtrlerText(*this, id));
    mPlaced.push_back({text, rect});
    return text;
}

void TAppToolWnd::AddHideButton(TRect rect)
{
    AddButton(3615, 20236, 20237, rect, [this] {
        Hide();
        mApp.UpdateBoxMenus();
    });
}

void TAppToolWnd::SetToolTip(int id, const TStr& text)
{
    for (const TPlaced& placed : mPlaced) {
        auto* control = dynamic_cast<TCtrlerCtrl*>(placed.control);
        if (control && control->Id() == id && control->Control())
            control->Control()->setToolTip(QString::fromUtf8(text.CStr()));
    }
}

} // namespace qv
