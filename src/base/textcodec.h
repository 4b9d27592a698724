// Text in files. Strings inside the program are UTF-8, and files hold them as
// UTF-8 (plain ASCII stays ASCII), so every text reads back as written. A
// string may also carry bytes that are not UTF-8 (a file name from a disk
// written in another encoding): each such byte is stored as the code point
// U+DC00 + byte, the one form UTF-8 text never holds, and reads back as the
// byte. Reading takes a string as UTF-8 when its bytes are UTF-8 (those
// escapes included) and contain a non-ASCII character; otherwise, as in old
// files, each byte is one Windows-1252 character, or one Mac Roman character
// for files written on the other platform.
#pragma once

#include <string>
#include <string_view>

namespace qv {

enum class TByteCharset { Windows1252, MacRoman };

// Stored bytes to UTF-8 (see above).
std::string DecodeFileText(std::string_view bytes, TByteCharset charset);

// A string's bytes to the bytes that are stored: UTF-8, with the bytes that
// are not UTF-8 escaped (see above).
std::string EncodeFileText(std::string_view text);

} // namespace qv
