#pragma once

#include "platform/CString.h"
#include "values/Value.h"

#include <span>
#include <vector>

// The built-in functions that panel and command expressions can call.
namespace FieldFunctions
{
// `calledAs` is the name as the expression spelt it: some functions put it in
// front of their messages. Errors are CString texts thrown by value.
using Function = Value (*)(const CString& calledAs, const std::vector<Value>& arguments);

struct Entry
{
    const char* name;
    Function function; // null while the function is not available in this build
};

// Every built-in name, in the order a call's name is matched against them
// (without regard to case).
std::span<const Entry> Table();
} // namespace FieldFunctions
