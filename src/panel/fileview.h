// The compact look of the modules that hold sound files (tape decks and
// sample players in their small look, and any other file module): the name
// of the tape's file or the sample map, without folder and extension, in a
// sunken field under the label. It takes no press; its context menu holds
// the file commands. UI thread only.
#pragma once

#include "base/str.h"
#include "panel/ctrlview.h"

namespace qv {

class TFileView : public TCtrlView {
public:
    using TCtrlView::TCtrlView;

    void Layout() override;
    TRect Draw(IDrawContext& dc) override;
    void Paint(IDrawContext& dc, TRect) override;

    const TRect& NameRect() const { return mNameRect; }
    const TStr& ShownName() const { return mShownName; }

private:
    TRect mNameRect;
    TStr mShownName;
};

} // namespace qv
