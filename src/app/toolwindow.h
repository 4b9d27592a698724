// The base of the application's tool windows (the tool box, the player and
// the recorder box): a tool window of the application core whose controls
// are placed at fixed rectangles on its bar, with a small button that hides
// the window. UI thread only.
#pragma once

#include "frame/toolwnd.h"

#include <vector>

namespace qv {

class ICtrlerBmp;
class ICtrlerButton;
class ICtrlerCtrl;
class ICtrlerEdit;
class ICtrlerMenu;
class ICtrlerText;
class TQuorvel;

class TAppToolWnd : public TToolWnd {
public:
    TAppToolWnd(TQuorvel& app, int bitmapId);

    // Creates every placed control.
    void BuildControls() override;

protected:
    // Wrappers placed at rect on the bar; a button without handler only
    // answers whether it is held.
    ICtrlerButton* AddButton(int id, int up, int down, TRect rect, THandler handler, int toggle = 0);
    ICtrlerEdit* AddEdit(int id, TRect rect, THandler handler);
    ICtrlerMenu* AddList(int id, TRect rect, THandler handler);
    ICtrlerBmp* AddStrip(int id, int image, int frames, TRect rect);
    ICtrlerText* AddText(int id, TRect rect);
    // The small button at the bar's top right corner that hides the window.
    void AddHideButton(TRect rect);
    // The text a created control shows as its tool tip; empty for none.
    void SetToolTip(int id, const TStr& text);

    TQuorvel& mApp;

private:
    struct TPlaced {
        ICtrlerCtrl* control;
        TRect rect;
    };
    std::vector<TPlaced> mPlaced;
};

} // namespace qv
