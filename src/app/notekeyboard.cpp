#include "app/notekeyboard.h"

#include <utility>

namespace qv {

namespace {

constexpr int kTypeShift = 1;
constexpr int kTypeCtrl = 2;

struct TKey {
    uint8_t scanCode;
    uint8_t index;
};

// The lower row from Z (index 0) to '/', the upper row from Q (index 12) to
// ']'; the rows overlap on indices 12 to 16.
constexpr TKey kKeys[] = {
    {44, 0},  {31, 1},  {45, 2},  {32, 3},  {46, 4},  {47, 5},  {34, 6},  {48, 7},  {35, 8},  {49, 9},
    {36, 10}, {50, 11}, {51, 12}, {38, 13}, {52, 14}, {39, 15}, {53, 16}, {16, 12}, {3, 13},  {17, 14},
    {4, 15},  {18, 16}, {19, 17}, {6, 18},  {20, 19}, {7, 20},  {21, 21}, {8, 22},  {22, 23}, {23, 24},
    {10, 25}, {24, 26}, {11, 27}, {25, 28}, {26, 29}, {13, 30}, {27, 31},
};

constexpr int kOctaveBase = 48;
constexpr int kShiftBase = 72;
constexpr int kCtrlShiftBase = 24;

} // namespace

int TNoteKeyboard::IndexOfScanCode(int scanCode)
{
    for (const TKey& key : kKeys)
        if (key.scanCode == scanCode)
            return key.index;
    return kNoKey;
}

int TNoteKeyboard::NoteOf(int index) const
{
    if (mCtrl)
        return mShift ? index + kCtrlShiftBase : kNoKey;
    return index + (mShift ? kShiftBase : kOctaveBase);
}

void TNoteKeyboard::PlayIndex(int index, int velocity)
{
    if (const int note = NoteOf(index); note != kNoKey)
        mPlay(note, velocity);
}

void TNoteKeyboard::ReleaseAll()
{
    mShift = 0;
    mCtrl = 0;
    for (int8_t& sounding : mSounding)
        if (sounding != kNoKey)
            mPlay(std::exchange(sounding, int8_t(kNoKey)), 0);
}

void TNoteKeyboard::OnKey(int type, int scanCode, bool down)
{
    if (type == kTypeShift) {
        mShift = down ? 1 : 0;
        return;
    }
    if (type == kTypeCtrl) {
        mCtrl = down ? 1 : 0;
        return;
    }
    const int index = IndexOfScanCode(scanCode);
    if (index == kNoKey)
        return;
    int8_t& sounding = mSounding[size_t(scanCode)];
    if (!down) {
        // The note this key started, not the one the modifiers name now.
        if (sounding != kNoKey)
            mPlay(std::exchange(sounding, int8_t(kNoKey)), 0);
        return;
    }
    const int note = NoteOf(index);
    if (note == kNoKey)
        return;
    // A key pressed again before its release (another window had the focus)
    // ends its earlier note first.
    if (sounding != kNoKey)
        mPlay(sounding, 0);
    sounding = int8_t(note);
    mPlay(note, kVelocity);
}

} // namespace qv
