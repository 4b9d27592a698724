// The Insert menu: the fixed tree of module types a structure window inserts.
// One table holds every command with its text and module type; the main
// menu's "&Insert" pop-up and the structure window's "Modules" sub-menu are
// both filled from it. UI thread only.
#pragma once

#include "model/catalogue/moduletypes.h"

#include <optional>
#include <span>

namespace qv {

class IMenu;

struct TInsertRow {
    int id;
    const char* text;
    TModuleType type;
};

inline constexpr int kInsertKnob = 1601;
inline constexpr int kLoadMacro = 3101;
inline constexpr int kLoadInstrument = 3102;
// Listed with the catalogue's Snap Shot type but taken by no window: always
// disabled, and never found as a row to insert.
inline constexpr int kInsertSnapShot = 3116;
// The In and Out terminals: only inside a macro or instrument.
inline constexpr int kFirstTerminal = 2860;
inline constexpr int kLastTerminal = 2863;

// The module type a command inserts; none for ids outside the table (and
// for the Snap Shot entry).
std::optional<TInsertRow> FindInsertRow(int id);
// Every row, in menu order.
std::span<const TInsertRow> InsertRows();

// Fills an empty menu with the tree: the main menu's version ends with
// "Macro..." and "Instrument...", the structure window's lists "Ch.
// Aftertouch" before "Controller" under "MIDI Out".
void FillInsertMenu(IMenu& menu, bool mainMenu);

} // namespace qv
