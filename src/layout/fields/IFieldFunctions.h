#pragma once

#include "platform/CString.h"
#include "values/Value.h"

#include <optional>
#include <vector>

// The built-in functions panel expressions may call. Panels only evaluate
// expressions; the function library (files, images, the wall clock, device
// helpers) lives with the command side above, which installs it before it
// loads a panel. Without one installed, every call is unknown.
class IFieldFunctions
{
public:
    virtual ~IFieldFunctions() = default;
    // The function's result, or nothing when no function has that name (in any
    // case). Errors of the function itself are CString texts thrown by value.
    virtual std::optional<Value> Call(const CString& name, const std::vector<Value>& arguments) = 0;
};

// The installed library, or null. Installing null removes it.
IFieldFunctions* GetFieldFunctions();
void SetFieldFunctions(IFieldFunctions* functions);
