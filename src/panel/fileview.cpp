/*
 * Lays out and draws a box of fixed size with an optional label strip above a sunken name field.
 * Layout looks the name up and keeps it; Draw shows only the kept text, so a changed file name
 * appears after the next Layout.
 */
#include "panel/fileview.h"

#include "base/filename.h"
#include "frame/drawcontext.h"
#include "model/modules/soundlayer.h"
#include "model/modules/smodul.h"
#include "panel/audiofilecommands.h"

namespace qv {

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 36;

} // namespace

void TFileView::Layout()
{
    TCtrlView::Layout();
    TSModul& m = Module();
    mLabel = m.ShowsLabel() ? TRect{0, 0, kWidth, 13} : EmptyRect;
    // The name field starts below the label: rows 14 to 26 with one, 1 to 13 without. The box
    // stays 36 high either way.
    const int a = m.ShowsLabel() ? 13 : 0;
    mHeader = mLabel;
    mNameRect = {4, a + 1, kWidth - 4, a + 13};
    // A module without a sound file of its own keeps the name it had.
    if (IsAudioFileModule(m)) {
        ISoundLayer* sounds = GetSoundLayer();
        IFileName* file = sounds ? sounds->SoundFileName(m) : nullptr;
        mShownName = file ? file->GetName(0) : TStr();
    }
    mPicture = mValue = mDrawn = EmptyRect;
    mOuter.right = mOuter.left + kWidth;
    mOuter.bottom = mOuter.top + kHeight;
    mLaidOut = 1;
}

void TFileView::Paint(IDrawContext& dc, TRect)
{
    dc.SelectFont(Font(kSmallFont));
    DrawLabel(dc);
    Draw(dc);
}

TRect TFileView::Draw(IDrawContext& dc)
{
    dc.SelectFont(Font(kSmallFont));
    dc.DrawTextCentred(mNameRect.top + 1, mNameRect, Colour(21), Colour(23), mShownName);
    DrawSunkenFrame(dc, mNameRect, 0);
    return Drawn();
}

} // namespace qv
