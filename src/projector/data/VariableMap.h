#pragma once

#include "platform/CString.h"
#include "values/Value.h"

#include <map>

// What one read decodes into: names compared byte by byte (case counts),
// values as the data tags made them. The executor stores them into the
// fields afterwards.
using VariableMap = std::map<CString, Value>;
