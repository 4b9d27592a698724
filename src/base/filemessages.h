// The messages of a file's failures, each naming the file ($1): shared by the
// binary stream and its file, the plug-in's own file and every reader or
// writer that reports one of them in its own box.
#pragma once

namespace qv {

inline constexpr int kMsgCannotOpen = 20070;   // "Cannot open $1 !"
inline constexpr int kMsgCannotClose = 20071;  // "Cannot close $1 !"
inline constexpr int kMsgCannotAccess = 20072; // "Sorry ! Error while accessing $1 !"
inline constexpr int kMsgCannotRead = 20073;   // "Error while reading $1 !"
inline constexpr int kMsgCannotWrite = 20074;  // "Error while writing $1 !"
inline constexpr int kMsgNoSpace = 20095;      // "Not enough space to write file $1 !"

} // namespace qv
