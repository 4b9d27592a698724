// The drawing side of the view parameters (model/modules/viewparams.h): the picture
// both panel views of a display share, sized by the last view that laid
// itself out and filled with the display's background; for picture controls
// the composition of that picture from the user's pictures, and the separate
// copy the ensemble panel's view keeps while a picture is blended or keyed
// over the panel. The texts and their parts to redraw are the model's.
// UI thread only.
#pragma once

#include "base/geometry.h"
#include "base/str.h"

#include <cstdint>

namespace qv {

class IBmp;
class TSModul;
class PICTURE;
class ICtrlView;
class TCtrlViewParams;
class TBitmapCtrlViewParams;

// The picture a view draws: the ensemble view of a picture control gets its
// own copy while there is one. Null when none could be made.
IBmp* GetPicture(TCtrlViewParams& params, const ICtrlView* view);
// The view shows the display in r: a picture of another size is made anew
// and filled with the background colour.
void SetViewRect(TCtrlViewParams& params, const TRect& r, const ICtrlView* view);

// A raised rectangle in a picture: filled with the colour (blended), its
// bottom row and right column dark, its top row and left column white;
// nothing unless both sides are positive. Clipped to the picture.
void DrawRaisedFrame(PICTURE& picture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t argb);

// ---- picture controls
// Whether the module is a Bitmap, which shows its picture and nothing else.
bool IsPictureOnly(const TSModul& m);
// The foreground (background) picture from a TGA file; 1, with the old one
// kept, when the file cannot be read.
int SetBitmapFile(TBitmapCtrlViewParams& params, const TStr& file);
int SetBackgroundFile(TBitmapCtrlViewParams& params, const TStr& file);
void ClearBackground(TBitmapCtrlViewParams& params);
// How the foreground (background) goes over what lies under it: 0 a plain
// copy, 1 keyed, 2 blended.
void SetDisplayChoice(TBitmapCtrlViewParams& params, int choice);
void SetBackgroundChoice(TBitmapCtrlViewParams& params, int choice);
// Composes the view's picture when a part of it changed: the background
// picture, or the panel's picture under the control on a locked panel, or
// the background colour; then every enabled layer's block of the foreground.
void Render(TBitmapCtrlViewParams& params, const ICtrlView* view);

} // namespace qv
