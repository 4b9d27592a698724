// What the module model asks of the application: its tool box, its
// properties window and the screen. The application core implements IQuorvel
// and hands it to the ensemble it creates; tests pass a recording fake or
// none. Every call runs on the UI thread.
#pragma once

#include "base/geometry.h"
#include "base/str.h"

#include <cstdint>

namespace qv {

class IFileName;
class TSModul;
class TInstr;

// The tool box: the instrument it shows, its displays.
class ICtrlBox {
public:
    virtual ~ICtrlBox() = default;
    virtual TInstr* GetInstrument() = 0;
    // Everything shown again (channel, snapshot and transport changes).
    virtual void RefreshAll() = 0;
    // The MIDI Learn displays.
    virtual void RefreshLearn() = 0;
    virtual void ShowAudioStopped() = 0;
};

class IQuorvel {
public:
    virtual ~IQuorvel() = default;
    // Null when the application has no tool box.
    virtual ICtrlBox* GetCtrlBox() = 0;
    // Hides the properties window when it shows the module.
    virtual void CloseProperties(TSModul* module) = 0;
    virtual void UpdateProperties(TSModul* module) = 0;
    // Width and height of the screen in pixels.
    virtual TPoint ScreenSize() = 0;
    // The instrument the application's editors and tool box work on.
    virtual TInstr* GetCurrentInstrument() = 0;
    virtual void SetCurrentInstrument(TInstr* instr) = 0;
    // The base colours of new instruments as 0x00BBGGRR: 0 panel,
    // 1 indicator, 2 graph line, 3 graph fill.
    virtual uint32_t BaseColour(int which) = 0;
    // Shows whether the snapshot compare mode is on.
    virtual void SetCompareCheck(bool on) = 0;
    // Shows the module in the properties window: always with force, else
    // only while that window is open. Nothing while the application has none.
    virtual void ShowProperties(TSModul* /*module*/, int /*force*/) {}
    // The texts of the Undo and Redo menu items, as the undo history has them.
    virtual void SetUndoText(const TStr& text) = 0;
    virtual void SetRedoText(const TStr& text) = 0;
    // Shows whether the ensemble has changes that are not saved.
    virtual void ShowUnsavedChanges(bool /*changed*/) {}
    // The Shift and Ctrl keys as the editor windows last reported them (1 down).
    virtual int GetShiftState() { return 0; }
    virtual int GetCtrlState() { return 0; }
    // The file cut and copied modules go through (a macro file "paste" in the
    // temporary folder); null when the application keeps none.
    virtual IFileName* ClipboardFile() { return nullptr; }
    // At the rebuild tick after a load, before the tree it replaced goes:
    // what only shows the new ensemble. False when it could not yet show
    // which instrument is current: the old tree waits for the next tick.
    virtual bool ShowSwappedTop() { return true; }
};

} // namespace qv
