// The computer keyboard as a small piano keyboard: while an editor window has
// the focus, the rows Z..'/' and Q..']' (with the number keys between as the
// black keys) play notes on the instrument the tool box shows. The editor
// windows report every key by its PC scan code (set 1) and the Shift and Ctrl
// states before it; Shift moves the keys up two octaves, Ctrl with Shift down
// one, and Ctrl alone plays nothing. A released key ends the note it started,
// whatever the modifiers are by then, so no note is left sounding; when the
// keyboard goes elsewhere (a menu, a dialog, another window) the releases
// never come, and every held note ends then. Free of Qt; UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

namespace qv {

class TNoteKeyboard {
public:
    // Plays a note (velocity 0 ends it).
    using TPlay = std::function<void(int note, int velocity)>;

    static constexpr int kVelocity = 80;
    static constexpr int kNoKey = -1;

    explicit TNoteKeyboard(TPlay play) : mPlay(std::move(play)) { mSounding.fill(int8_t(kNoKey)); }

    // type 1 reports Shift, 2 Ctrl, anything else a note key; down 1 pressed.
    void OnKey(int type, int scanCode, bool down);
    // The keyboard went elsewhere: every key held ends its note as its
    // release would, and Shift and Ctrl count as up.
    void ReleaseAll();
    // Plays key index (0..31) in the octave the modifiers choose; nothing when
    // they choose none.
    void PlayIndex(int index, int velocity);
    int ShiftState() const { return mShift; }
    int CtrlState() const { return mCtrl; }

    // The key index of a scan code; kNoKey for a key that plays nothing.
    static int IndexOfScanCode(int scanCode);
    // The note of key index under the modifiers; kNoKey for Ctrl alone.
    int NoteOf(int index) const;

private:
    TPlay mPlay;
    int mShift = 0;
    int mCtrl = 0;
    // The note each scan code started and has not ended yet.
    std::array<int8_t, 256> mSounding;
};

} // namespace qv
