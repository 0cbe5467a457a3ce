#pragma once

#include "platform/CString.h"
#include "values/Value.h"

#include <vector>

namespace XmlDB
{
// A library of functions plugged into a record database's expression lookup.
// The lookup asks each handler of its table in turn and calls the first one
// that handles the name.
class FunctionHandler
{
public:
    FunctionHandler() = default;
    FunctionHandler(const FunctionHandler&) = default;
    FunctionHandler& operator=(const FunctionHandler&) = default;
    virtual ~FunctionHandler() = default;

    virtual bool HandlesFunction(const CString& name) const = 0;
    virtual Value CallFunction(const CString& name, const std::vector<Value>& arguments) const = 0;
};
} // namespace XmlDB
