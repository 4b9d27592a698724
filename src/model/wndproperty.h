// Stored window placements and tool-window states: plain records that an
// ensemble keeps per window layout and the window side applies to its windows.
// A record remembers whether it changed since its defaults were set (the
// modified mark), so that only changed layouts need storing. UI thread.
#pragma once

#include "base/geometry.h"

namespace qv {

// The main window's placement.
class TWndProperty {
public:
    void SetPlacement(int flags, int showCommand, TPoint position, TRect normal, int last)
    {
        mFlags = flags;
        mShowCommand = showCommand;
        mPosition = position;
        mNormal = normal;
        mLast = last;
        mMinPosition = {-1, -1};
        mMaxPosition = {-1, -1};
        mModified = false;
    }

    int mFlags = 0;
    int mShowCommand = 0;
    TPoint mPosition{};
    TRect mNormal{};
    int mLast = 0;
    TPoint mMinPosition{};
    TPoint mMaxPosition{};
    bool mModified = false;
};

// One tool window's state: shown or not, where it floats, where it docks.
class TToolWndProperty {
public:
    void SetState(bool visible, TPoint floating, int floatingFlag, int dockedFlag, TPoint dock)
    {
        mVisible = visible;
        mFloating = floating;
        mFloatingFlag = floatingFlag;
        mDockedFlag = dockedFlag;
        mDock = dock;
        mModified = false;
    }
    void SetVisible(bool visible)
    {
        mVisible = visible;
        mModified = true;
    }

    bool mVisible = false;
    TPoint mFloating{};
    int mFloatingFlag = 0;
    int mDockedFlag = 0;
    TPoint mDock{};
    bool mModified = false;
};

} // namespace qv
