#include "projector/FieldFunctions.h"

#include <array>

namespace
{
// The conversions take exactly one argument; their messages carry the
// function's own spelling, not the caller's.
const Value& OnlyArgument(const char* name, const std::vector<Value>& arguments)
{
    if (arguments.empty())
        throw CString(name) + ": missing parameter";
    if (arguments.size() > 1)
        throw CString(name) + ": too many parameters";
    return arguments.front();
}

Value ToUnsigned(const CString&, const std::vector<Value>& arguments)
{
    return Value(static_cast<unsigned int>(OnlyArgument("Unsigned", arguments)));
}

Value ToInt(const CString&, const std::vector<Value>& arguments)
{
    return Value(static_cast<int>(OnlyArgument("Int", arguments)));
}

Value ToString(const CString&, const std::vector<Value>& arguments)
{
    return Value(static_cast<CString>(OnlyArgument("String", arguments)));
}

Value ToData(const CString&, const std::vector<Value>& arguments)
{
    return Value(static_cast<std::string>(OnlyArgument("Data", arguments)));
}

Value ToFloat(const CString&, const std::vector<Value>& arguments)
{
    return Value(static_cast<float>(OnlyArgument("Float", arguments)));
}

Value ToDouble(const CString&, const std::vector<Value>& arguments)
{
    return Value(static_cast<double>(OnlyArgument("Double", arguments)));
}

Value ToBool(const CString&, const std::vector<Value>& arguments)
{
    const Value& argument = OnlyArgument("Bool", arguments);
    if (argument.IsType(Value::Type::Bool))
        return argument;
    return Value(static_cast<unsigned int>(argument) != 0);
}

constexpr std::array<FieldFunctions::Entry, 33> kTable = {{
    {"Unsigned", &ToUnsigned},
    {"Int", &ToInt},
    {"String", &ToString},
    {"Data", &ToData},
    {"Float", &ToFloat},
    {"Double", &ToDouble},
    {"Bool", &ToBool},
    {"AskYesNo", nullptr},
    {"ItemOf", nullptr},
    {"IndexOf", nullptr},
    {"HIWORD", nullptr},
    {"LOWORD", nullptr},
    {"HIBYTE", nullptr},
    {"LOBYTE", nullptr},
    {"MAKEWORD", nullptr},
    {"MAKELONG", nullptr},
    {"Take1", nullptr},
    {"Take2", nullptr},
    {"Take4", nullptr},
    {"TakeN", nullptr},
    {"GetTime", nullptr},
    {"FormatDateTime", nullptr},
    {"FormatTimeSpan", nullptr},
    {"GetCount", nullptr},
    {"LibraryFile", nullptr},
    {"ProjectFile", nullptr},
    {"DisplayImage", nullptr},
    {"CloseImage", nullptr},
    {"CalcUmbrixLUT", nullptr},
    {"ConvertBatchFileToBinaryData", nullptr},
    {"KQZ797xGetWUXType", nullptr},
    {"KQZ797xGetWUXValues", nullptr},
    {"KQZ797xTempFromPWM", nullptr},
}};
} // namespace

std::span<const FieldFunctions::Entry> FieldFunctions::Table()
{
    return kTable;
}
