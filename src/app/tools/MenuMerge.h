#pragma once

#include "platform/CString.h"
#include "platform/gui/MenuModel.h"

#include <vector>

// Merging a tool's menu into a copy of the main menu. At the top level a
// popup meets its counterpart by text without '&' and has its items appended
// after a separator; a popup without one is inserted before "Window", "?" or
// "Help" (or appended). False when a popup could not be merged.
bool MergeMenu(std::vector<zyn::MenuItem>& destination, const std::vector<zyn::MenuItem>& source,
               bool topLevel);

// Text without any '&'.
CString StripAmpersands(const CString& text);
