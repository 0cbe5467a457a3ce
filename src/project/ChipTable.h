#pragma once

#include "platform/CString.h"

// The controller chips a project class can name, by 1-based index.
namespace ChipTable
{
inline constexpr int kChipCount = 23;

// The chip's name, or "" outside 1..kChipCount.
const char* GetName(int index);
// The index of the first chip whose name equals `name` without regard to
// case. Anything else counts as chip 1 (RZT8555, the default chip), which
// callers rely on.
int LookupIndex(const char* name);
// Whether the name is one of the table's.
bool IsKnown(const char* name);
} // namespace ChipTable

// LookupIndex; a name outside the table also gets a warning line in the
// application's "Error Log", so a misspelt chip does not silently read as
// RZT8555. An empty name is the default chip and is not reported.
int AsicNameToIndex(const char* name);
