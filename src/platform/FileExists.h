#pragma once

#include "platform/CString.h"

namespace zyn
{
// True when `path` names an existing regular file. An empty path, a folder or
// a path that cannot be examined (no access to a parent folder) is not one.
bool FileExists(const CString& path);
} // namespace zyn
