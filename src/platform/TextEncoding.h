#pragma once

#include "platform/CString.h"

#include <string>
#include <string_view>

// Text inside the suite is UTF-8. Files written by the older Windows tools hold
// text in the Windows-1252 code page; these helpers bring such bytes in.
namespace zyn
{
// True when `bytes` is well-formed UTF-8: no stray continuation bytes, no
// truncated sequence, no overlong form, no surrogate, nothing above U+10FFFF.
// Zero bytes are allowed (they are valid UTF-8).
bool IsValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of one code point (at most U+10FFFF) to `out`.
void AppendUtf8(std::string& out, char32_t cp);

// The Unicode code point of one Windows-1252 byte. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control with the
// same number, as the Windows conversion does, so no byte is ever lost.
char32_t Windows1252ToCodePoint(unsigned char byte);

// Decodes every byte as Windows-1252 and returns UTF-8.
std::string Windows1252ToUtf8(std::string_view bytes);

// Bytes read from a legacy file: kept as they are when they already form valid
// UTF-8 (pure ASCII included), otherwise decoded as Windows-1252.
std::string LegacyBytesToUtf8(std::string_view bytes);
CString LegacyBytesToText(std::string_view bytes);

// A name (a file name: the bytes the system gave) as a text shows it: UTF-8
// as it is, every byte that is no UTF-8 and every control character as
// "\xNN" (lower-case hex), as a shell's $'...' takes it back. What a user
// reads of a name, on standard error, in a box or in a log, is this.
CString Readable(const CString& name);
} // namespace zyn
