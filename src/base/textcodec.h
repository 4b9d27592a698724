// Text in files. Strings inside the program are UTF-8; files hold them as
// Windows-1252 whenever every character fits, else as UTF-8. Reading takes a
// string as UTF-8 when its bytes are valid UTF-8 and contain a non-ASCII
// character; otherwise each byte is one Windows-1252 character, or one Mac Roman
// character for files written on the other platform.
#pragma once

#include <string>
#include <string_view>

namespace qv {

enum class TByteCharset { Windows1252, MacRoman };

// Stored bytes to UTF-8 (see above).
std::string DecodeFileText(std::string_view bytes, TByteCharset charset);

// UTF-8 to the bytes that are stored: Windows-1252 when every character has a
// code there, else the UTF-8 bytes unchanged.
std::string EncodeFileText(std::string_view utf8);

} // namespace qv
