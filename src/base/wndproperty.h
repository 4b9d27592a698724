// Stored window placements and tool-window states: plain records that an
// ensemble keeps per window layout and the window side reads from and writes
// to its windows. Every setter stores a value only when it differs and then
// sets the modified mark, so that only layouts that really changed need
// storing; Set gives a record its defaults and clears the mark. UI thread.
#pragma once

#include "base/geometry.h"

#include <cstdint>

namespace qv {

// Where a tool window docks: 0 floating, then the four edges of the main frame.
enum TDockSide : int32_t { kDockFloating = 0, kDockTop = 1, kDockBottom = 2, kDockLeft = 3, kDockRight = 4 };

// What both records share: fields that mark the record modified when a
// setter changes them.
class TStoredWindowRecord {
public:
    virtual ~TStoredWindowRecord() = default;
    int32_t IsModified() const { return mModified; }
    // Kept by later stores that do not overwrite.
    void MarkModified() { mModified = 1; }

protected:
    template <typename T> void Change(T& field, const T& value)
    {
        if (Same(field, value))
            return;
        field = value;
        mModified = 1;
    }

    int32_t mModified = 0;

private:
    static bool Same(int32_t a, int32_t b) { return a == b; }
    static bool Same(const TPoint& a, const TPoint& b) { return a.Equal(b); }
    static bool Same(const TRect& a, const TRect& b) { return a.Equal(b); }
};

// One docked window's state: shown or not, where it floats, where it docks.
class TToolWndProperty : public TStoredWindowRecord {
public:
    void Set(int32_t visible, int32_t floatX, int32_t floatY, int32_t dockable, int32_t dockSide, int32_t dockX,
             int32_t dockY);

    void SetVisible(int32_t visible) { Change(mVisible, visible); }
    void SetFloatPos(TPoint p) { Change(mFloatPos, p); }
    void SetDockable(int32_t dockable) { Change(mDockable, dockable); }
    void SetDockSide(int32_t side) { Change(mDockSide, side); }
    void SetDockPos(TPoint p) { Change(mDockPos, p); }

    int32_t GetVisible() const { return mVisible; }
    TPoint GetFloatPos() const { return mFloatPos; }
    int32_t GetDockable() const { return mDockable; }
    int32_t GetDockSide() const { return mDockSide; }
    TPoint GetDockPos() const { return mDockPos; }
    int32_t GetFlags() const { return mFlags; }

private:
    int32_t mFlags = 0;
    int32_t mVisible = 0;
    TPoint mFloatPos;
    int32_t mDockable = 0;
    int32_t mDockSide = 0;
    TPoint mDockPos;
};

// One ordinary window's placement (the main window's, per layout).
class TWndProperty : public TStoredWindowRecord {
public:

    // Minimised and maximised positions become (-1, -1).
    void Set(int32_t flag, int32_t maximized, int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
             int32_t bottom, int32_t extra);

    void SetFlag(int32_t flag) { Change(mFlag, flag); }
    void SetVisible(int32_t maximized) { Change(mMaximized, maximized); }
    void SetRect(TRect r) { Change(mNormalRect, r); }
    void SetPosition(TPoint p) { Change(mPosition, p); }
    void SetMinPosition(TPoint p) { Change(mMinPosition, p); }
    void SetMaxPosition(TPoint p) { Change(mMaxPosition, p); }
    void SetExtra(int32_t extra) { Change(mExtra, extra); }

    int32_t GetFlag() const { return mFlag; }
    int32_t GetMaximized() const { return mMaximized; }
    TRect GetRect() const { return mNormalRect; }
    TPoint GetPosition() const { return mPosition; }
    TPoint GetMinPosition() const { return mMinPosition; }
    TPoint GetMaxPosition() const { return mMaxPosition; }
    int32_t GetExtra() const { return mExtra; }

private:
    int32_t mFlag = 0;
    int32_t mMaximized = 0;
    TRect mNormalRect;
    TPoint mPosition;
    TPoint mMinPosition;
    TPoint mMaxPosition;
    int32_t mExtra = 0;
};

} // namespace qv
