#pragma once

#include "platform/CString.h"

#include <cstdint>
#include <iosfwd>
#include <string>

// The data bytes of the write lines of a batch file, for expressions that
// hand a whole register script to one command.
namespace BatchFileBytes
{
// Lines are at most this long; a longer one is never split into pieces.
inline constexpr std::size_t kMaxLineLength = 65534;

// Collects, in order, the low 8 bits of every number after the address of
// each line whose command word is exactly "w" (lower case; "W" and "write"
// are other lines here). Numbers are hexadecimal as "%x" reads them; a line
// ends at the first item that does not start with one. Throws
// "ConvertBatchFileToBinaryData: ..." texts when the file cannot be opened,
// when a write line is longer than kMaxLineLength, or when more than
// `maximum` bytes were collected.
std::string Convert(const CString& name, std::uint32_t maximum);
// The same for the lines of a stream; `name` goes into the messages.
std::string ConvertLines(std::istream& lines, const CString& name, std::uint32_t maximum);
} // namespace BatchFileBytes
