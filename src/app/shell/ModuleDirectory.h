#pragma once

#include "platform/CString.h"

// The folder of the running executable, ending with '/' ("/" for the root;
// empty when it cannot be found).
CString GetModuleDirectory();
// The same folder without the trailing '/' (the root stays "/").
CString GetModuleDirectoryNoSlash();
