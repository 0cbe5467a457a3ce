#pragma once

#include "platform/CString.h"

// The attribute words of the command elements.
namespace CommandAttributes
{
// "yes", "true", "on" (any case) or exactly "1" are true; "no", "false",
// "off" (any case) or exactly "0" are false; anything else throws
// "Unrecognized attribute " + name + " value: " + text.
bool ParseBoolAttribute(const CString& name, const CString& text);

// The transport type code a driver name selects (any case), -1 for a name
// that selects none. Only the links a panel file may name are here.
int ParseDriverName(const CString& text);

// The hold text standing for the ready expression of the command's device.
inline constexpr const char* kReadyMarker = "<READY>";
} // namespace CommandAttributes
