#pragma once

#include "platform/CString.h"
#include "values/Value.h"

#include <cstdint>

// Text to field value and back for the panel formats (LayoutSyntax format
// numbers), scaled by a multiplier: a shown number is the value times the
// multiplier, a typed number is divided by it.
namespace ValueFormat
{
// The process-wide hexadecimal display flag. Numeric formats are shown in
// hexadecimal while it is set, and typed "0x" numbers of the fixed-point and
// floating formats are taken as raw bits.
bool IsHexDisplay();
void SetHexDisplay(bool hex);

// A multiplier that converts to zero divides nothing: the caller refuses
// such a units value before it gets here.
Value ParseFormattedValue(int format, const CString& text, const Value& multiplier);
CString FormatValue(int format, const Value& value, const Value& multiplier);

// Dumps of a value's byte form, 16 bytes a row, each row starting with its
// offset (base offset + 16 x row).
CString FormatByteDump(std::uint32_t baseOffset, const Value& value);
CString FormatHalfWordDump(std::uint32_t baseOffset, const Value& value, bool bigEndian);
CString FormatWordDump(std::uint32_t baseOffset, const Value& value, bool bigEndian);

// Whether the multiplier converts to zero in the integer width (or floating
// kind) of the format, which would make ParseFormattedValue divide by zero.
bool IsZeroMultiplier(int format, const Value& multiplier);
} // namespace ValueFormat
