// The main menu's command ids that other windows send too (the tool box's
// buttons stand for menu commands), and the undo kind those commands report.
// UI thread.
#pragma once

namespace qv {

inline constexpr int kCmdNewEnsemble = 1000;
inline constexpr int kCmdOpen = 1001;
inline constexpr int kCmdSave = 1002;
inline constexpr int kCmdAudio = 1200;
inline constexpr int kCmdStoreSnapshot = 1226;
inline constexpr int kCmdHints = 1253;

inline constexpr int kUndoRateFactor = 0;

} // namespace qv
