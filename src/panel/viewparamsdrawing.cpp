/*
 * Composes the pixels of picture-showing panel controls: first an underlay, then one picture layer
 * per voice, into bitmaps kept on the view parameters. The file and choice setters store their
 * state, raise the module's redraw flag or invalidate parts, and leave the painting to the next
 * Render. Render gathers that flag and any layer movement, then repaints when the asking view's
 * picture is stale. SetViewRect has to size the bitmaps first, since Render skips an empty one.
 * Both views share one bitmap, except while a nonzero background choice gives the ensemble view
 * its own.
 */
#include "panel/viewparamsdrawing.h"

#include "frame/picture.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/instr.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/modules/viewparams.h"
#include "panel/borrowedbmp.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

namespace qv {

namespace {

// A control's views: 0 on its instrument's panel, 1 on the ensemble's.
constexpr int kViewEnsemble = 1;
// A layer whose height input has no wire shows the whole picture's height.
constexpr int kWholeSide = 2048;
// The title strip of an instrument's frame on the ensemble panel.
constexpr int kTitleHeight = 16;

// FitPicture replaces these objects when the size changes, so a pointer from GetPicture must be
// fetched again after SetViewRect, not kept.
struct TPictures : TViewParamsDrawing {
    std::unique_ptr<TBmp> picture = std::make_unique<TBmp>();
    // The ensemble view's own copy, while the background is keyed or blended.
    std::unique_ptr<TBmp> ensembleCopy;
};

TPictures& PicturesOf(TCtrlViewParams& params)
{
    // Made on first use. The cast below is unchecked, so mpDrawing must hold no other kind of
    // TViewParamsDrawing.
    if (!params.mpDrawing)
        params.mpDrawing = std::make_unique<TPictures>();
    return static_cast<TPictures&>(*params.mpDrawing);
}

// The picture a size wants: remade only when the size differs, filled with
// the background. An empty size leaves no pixels.
void FitPicture(std::unique_ptr<TBmp>& picture, const TRect& r, uint32_t background)
{
    if (picture && picture->Width() == r.Width() && picture->Height() == r.Height())
        return;
    auto fresh = std::make_unique<TBmp>();
    if (r.Width() > 0 && r.Height() > 0 && fresh->Resize(r.Width(), r.Height()))
        fresh->Fill(background);
    picture = std::move(fresh);
}

// A value of the engine as a pixel position, rounded half up; what is not a
// number counts as 0.
int32_t RoundedValue(float v)
{
    if (!std::isfinite(v))
        return 0;
    // The sum is taken in double and clamped before the cast, because converting an out-of-range
    // value to int32_t is undefined. 2.5 gives 3 and -2.5 gives -2.
    return int32_t(std::clamp(std::floor(double(v) + 0.5), -1e9, 1e9));
}

// The layers follow the module's voices: where each draws which block.
bool UpdateLayers(TBitmapCtrlViewParams& params)
{
    TSModul& m = *params.GetModule();
    // A picture-only module keeps the layers it has, as does one without voice memory.
    if (IsPictureOnly(m) || !m.mpMem)
        return false;
    bool changed = false;
    const int voices = std::min<int>(m.mpMem->mNumVoices, TBitmapCtrlViewParams::kLayers);
    auto wired = [&m](int input) {
        TInPort* port = InPortAt(&m, input);
        return port && port->mNumConnections > 0;
    };
    for (int i = 0; i < voices; ++i) {
        auto value = [&](int input) { return RoundedValue(m.GetTableValue(i, input)); };
        // The initializer fills TLayer by position: inputs 2 and 3 are the source corner, 0 and 1
        // the destination, 4 and 5 the size. An unwired width falls back to kWholeSide just as the
        // height does.
        const TBitmapCtrlViewParams::TLayer fresh{value(2), value(3), value(0), value(1),
                                                  wired(4) ? value(4) : kWholeSide,
                                                  wired(5) ? value(5) : kWholeSide, 1};
        TBitmapCtrlViewParams::TLayer& layer = params.mLayers[size_t(i)];
        // Comparing field by field keeps an unmoved layer from causing a repaint. Layers past the
        // voice count are left stale here, and PaintLayers stops before them.
        if (std::tie(fresh.sourceX, fresh.sourceY, fresh.destX, fresh.destY, fresh.width, fresh.height, fresh.enabled) !=
            std::tie(layer.sourceX, layer.sourceY, layer.destX, layer.destY, layer.width, layer.height, layer.enabled)) {
            layer = fresh;
            changed = true;
        }
    }
    return changed;
}

// What lies under the foreground: the background picture, the panel's
// picture under the control while the panel is played, or the colour.
void PaintUnderlay(TBitmapCtrlViewParams& params, IBmp& picture, int index)
{
    TSModul& m = *params.GetModule();
    if (const TPicture* background = params.mBackground.Get()) {
        // Keyed or blended tiles let what is below show through, so the colour goes down first.
        if (params.mBackgroundChoice != 0)
            picture.Fill(params.mColour3);
        picture.TileFrom(TBorrowedBmp(*background), 0, 0, params.mBackgroundChoice);
        return;
    }
    TEnsemble* ensemble = EnsembleOf(&m);
    TSModul* owner = m.GetInstrumentModule();
    const TPicture* panel = owner ? owner->mPanelPicture.Get() : nullptr;
    if (ensemble && ensemble->IsPanelLocked() && panel && panel->width > 0 && panel->height > 0 && index >= 0) {
        const TRect r = params.GetViewRect(index);
        const TPoint at = params.GetViewPoint(index);
        // The panel picture is tiled from the control's own place on it, so that the background
        // seems to run on beneath. With a rect corner of (0, 0), a view point of (40, 30) and a
        // pattern origin of (10, 5), the instrument view starts at (40, 30) and the ensemble view
        // at (30, 41), which is 16 + 30 - 5 down.
        TPoint offset{r.left + at.x, r.top + at.y};
        if (index == kViewEnsemble) {
            TInstr* instr = owner->mpInstr ? owner->mpInstr->EngineInstr() : nullptr;
            const TPoint origin = instr ? instr->GetPatternOrigin() : TPoint{};
            offset = {r.left + at.x - origin.x, kTitleHeight + r.top + at.y - origin.y};
        }
        picture.TileFrom(TBorrowedBmp(*panel), offset.x, offset.y, 0);
        return;
    }
    picture.Fill(params.mColour3);
}

void PaintLayers(TBitmapCtrlViewParams& params, IBmp& picture)
{
    const TPicture* foreground = params.mForeground.Get();
    if (!foreground || foreground->width <= 0 || foreground->height <= 0)
        return;
    const TBorrowedBmp source(*foreground);
    const TSModul& m = *params.GetModule();
    const int voices = m.mpMem ? std::min<int>(m.mpMem->mNumVoices, TBitmapCtrlViewParams::kLayers) : 1;
    // At least layer 0 is tried, even without voices; a picture-only module shows its picture this
    // way. Higher voices paint over lower ones.
    for (int i = 0; i < std::max(voices, 1); ++i) {
        const TBitmapCtrlViewParams::TLayer& l = params.mLayers[size_t(i)];
        if (!l.enabled)
            continue;
        if (params.mForegroundChoice == 2)
            picture.BlitAlphaClipped(l.destX, l.destY, l.width, l.height, source, l.sourceX, l.sourceY);
        else
            picture.BlitClipped(l.destX, l.destY, l.width, l.height, source, l.sourceX, l.sourceY,
                                params.mForegroundChoice != 0);
    }
}

// A new picture of the module's: the display takes its size.
void TakePictureSize(TBitmapCtrlViewParams& params, const TPicture* picture)
{
    TSModul& m = *params.GetModule();
    params.Invalidate(TCtrlViewParams::kPartBody);
    m.mRedrawPicture = 1;
    // A null picture means that only the background changed, so the display keeps its size.
    if (picture)
        m.mViewSize = {picture->width, picture->height};
    m.ApplyControlViewPositions();
}

// The underlay can depend on the view, because the panel picture starts at a different offset in
// each; hence the separate copy for the ensemble view. Choice 0 drops it and GetPicture falls back
// to the shared picture.
void ApplyBackgroundChoice(TBitmapCtrlViewParams& params)
{
    TPictures& pictures = PicturesOf(params);
    if (params.mBackgroundChoice == 0) {
        pictures.ensembleCopy.reset();
        return;
    }
    FitPicture(pictures.ensembleCopy, params.GetViewRect(kViewEnsemble), params.mColour3);
}

} // namespace

bool IsPictureOnly(const TSModul& m) { return m.IsType(types::kBitmap); }

IBmp* GetPicture(TCtrlViewParams& params, const ICtrlView* view)
{
    TPictures& pictures = PicturesOf(params);
    if (pictures.ensembleCopy && params.ViewIndex(view) == kViewEnsemble)
        return pictures.ensembleCopy.get();
    return pictures.picture.get();
}

void SetViewRect(TCtrlViewParams& params, const TRect& r, const ICtrlView* view)
{
    const int index = params.ViewIndex(view);
    // Stored before ApplyBackgroundChoice runs, which reads the ensemble view's rect back to size
    // the copy.
    if (index >= 0)
        params.SetViewRectOf(index, r);
    FitPicture(PicturesOf(params).picture, r, params.mColour3);
    if (auto* bitmap = dynamic_cast<TBitmapCtrlViewParams*>(&params); bitmap && index == kViewEnsemble) {
        // Dropping the copy first gets past FitPicture's same-size shortcut, so the new one starts
        // out filled with the current colour.
        PicturesOf(params).ensembleCopy.reset();
        ApplyBackgroundChoice(*bitmap);
    }
}

void DrawRaisedFrame(PICTURE& picture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t argb)
{
    if (width <= 0 || height <= 0)
        return;
    constexpr uint32_t kShade = 0xFF606060, kLight = 0xFFFFFFFF;
    picture.FillRectBlendClipped(x, y, width, height, argb);
    picture.FillRectBlendClipped(x, y + height - 1, width, 1, kShade);
    picture.FillRectBlendClipped(x + width - 1, y, 1, height, kShade);
    // The light edges are drawn last and win the corners they share with the shade: in a 10 by 8
    // frame at (0, 0), pixels (9, 0) and (0, 7) end up light.
    picture.FillRectBlendClipped(x, y, width, 1, kLight);
    picture.FillRectBlendClipped(x, y, 1, height, kLight);
}

// Returns 0 on success. On a failed load it returns 1 before anything is changed, so the old
// picture stays.
int SetBitmapFile(TBitmapCtrlViewParams& params, const TStr& file)
{
    TPicture* picture = TBmpManager::LoadBitmap(file, &params);
    if (!picture)
        return 1;
    params.mForeground.Reset(picture);
    TakePictureSize(params, picture);
    return 0;
}

int SetBackgroundFile(TBitmapCtrlViewParams& params, const TStr& file)
{
    TPicture* picture = TBmpManager::LoadBitmap(file, &params);
    if (!picture)
        return 1;
    params.mBackground.Reset(picture);
    TakePictureSize(params, nullptr);
    return 0;
}

void ClearBackground(TBitmapCtrlViewParams& params)
{
    params.mBackground.Reset(nullptr);
    TakePictureSize(params, nullptr);
}

void SetDisplayChoice(TBitmapCtrlViewParams& params, int choice)
{
    params.mForegroundChoice = choice;
    params.GetModule()->mRedrawPicture = 1;
    params.Invalidate(TCtrlViewParams::kPartPicture);
}

void SetBackgroundChoice(TBitmapCtrlViewParams& params, int choice)
{
    params.mBackgroundChoice = choice;
    params.GetModule()->mRedrawPicture = 1;
    params.Invalidate(TCtrlViewParams::kPartPicture);
    // The copy is made or dropped at once, so the next Render already picks the right bitmap.
    ApplyBackgroundChoice(params);
}

void Render(TBitmapCtrlViewParams& params, const ICtrlView* view)
{
    TSModul& m = *params.GetModule();
    bool changed = m.mRedrawPicture != 0;
    // The flag is consumed by whichever view renders first; the Invalidate below names no view, so
    // the other one still learns of the change.
    m.mRedrawPicture = 0;
    // UpdateLayers stands left of the || so that it runs even when the flag was already set;
    // swapped, the layers would miss their new positions.
    changed = UpdateLayers(params) || changed;
    if (changed)
        params.Invalidate(TCtrlViewParams::kPartPicture);
    if (!params.IsInvalid(TCtrlViewParams::kPartPicture, view))
        return;
    params.Invalidate(TCtrlViewParams::kPartBody);
    IBmp* picture = GetPicture(params, view);
    // Both views share the picture unless the ensemble view has its own.
    params.ClearInvalid(TCtrlViewParams::kPartPicture, PicturesOf(params).ensembleCopy ? view : nullptr);
    if (!picture || picture->Width() <= 0 || picture->Height() <= 0)
        return;
    PaintUnderlay(params, *picture, params.ViewIndex(view));
    PaintLayers(params, *picture);
}

} // namespace qv
