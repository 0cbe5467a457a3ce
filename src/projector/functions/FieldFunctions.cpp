#include "projector/functions/FieldFunctions.h"

#include "app/tools/Helper.h"
#include "layout/fields/FieldList.h"
#include "layout/parser/LayoutSyntax.h"
#include "platform/MessageBoxService.h"
#include "project/ChipTable.h"
#include "project/QVProject.h"
#include "projector/batch/BatchFileBytes.h"
#include "projector/functions/CalendarClock.h"
#include "projector/functions/ImageWindow.h"
#include "projector/functions/Kqz797xFunctions.h"
#include "projector/functions/UmbrixTables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace
{
using Arguments = std::vector<Value>;

// Messages that name the function as the caller wrote it.
[[noreturn]] void IncorrectParameters(const CString& calledAs)
{
    throw calledAs + ": incorrect parameters";
}

// ---- conversions and questions ----

// The conversions take exactly one argument; their messages carry the
// function's own spelling, not the caller's.
const Value& OnlyArgument(const char* name, const Arguments& arguments)
{
    if (arguments.empty())
        throw CString(name) + ": missing parameter";
    if (arguments.size() > 1)
        throw CString(name) + ": too many parameters";
    return arguments.front();
}

Value ToUnsigned(const CString&, const Arguments& arguments)
{
    return Value(static_cast<unsigned int>(OnlyArgument("Unsigned", arguments)));
}

Value ToInt(const CString&, const Arguments& arguments)
{
    return Value(static_cast<int>(OnlyArgument("Int", arguments)));
}

Value ToString(const CString&, const Arguments& arguments)
{
    return Value(static_cast<CString>(OnlyArgument("String", arguments)));
}

Value ToData(const CString&, const Arguments& arguments)
{
    return Value(static_cast<std::string>(OnlyArgument("Data", arguments)));
}

Value ToFloat(const CString&, const Arguments& arguments)
{
    return Value(static_cast<float>(OnlyArgument("Float", arguments)));
}

Value ToDouble(const CString&, const Arguments& arguments)
{
    return Value(static_cast<double>(OnlyArgument("Double", arguments)));
}

Value ToBool(const CString&, const Arguments& arguments)
{
    const Value& argument = OnlyArgument("Bool", arguments);
    if (argument.IsType(Value::Type::Bool))
        return argument;
    return Value(static_cast<unsigned int>(argument) != 0);
}

Value AskYesNo(const CString&, const Arguments& arguments)
{
    if (arguments.empty())
        throw CString("AskYesNo: missing parameter");
    const CString question = arguments.front();
    return Value(zyn::AfxMessageBox(question, zyn::MB_YESNO | zyn::MB_ICONQUESTION) == zyn::IDYES);
}

// ---- lists and slices ----

Value ItemOf(const CString&, const Arguments& arguments)
{
    if (arguments.size() < 2)
        throw CString("ItemOf: missing parameter(s)");
    const std::vector<CString> items = LayoutSyntax::ParseList(arguments[0]);
    const int index = arguments[1];
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        throw CString("ItemOf: index out-of-range");
    return Value(items[static_cast<std::size_t>(index)]);
}

Value IndexOf(const CString&, const Arguments& arguments)
{
    if (arguments.empty())
        throw CString("IndexOf: missing parameter(s)");
    if (arguments.size() > 3)
        throw CString("IndexOf: too many parameter(s)");
    const Value& source = arguments[0];
    const bool isString = source.IsType(Value::Type::String);
    const std::string bytes = (isString || source.IsType(Value::Type::Data))
                                  ? static_cast<std::string>(source)
                                  : static_cast<CString>(source).str();
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::int64_t from = arguments.size() > 1 ? static_cast<int>(arguments[1]) : 0;
    std::int64_t to = arguments.size() > 2 ? static_cast<int>(arguments[2]) : length;
    if (from < 0)
        from += length;
    if (to < 0)
        to += length;
    if (from < 0 || from > length)
        throw CString("IndexOf: from index out-of-range");
    if (to < 0 || to > length)
        throw CString("IndexOf: to index out-of-range");
    if (to < from)
        std::swap(from, to);
    const std::string part =
        bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    if (isString)
        return Value(CString(part));
    return Value(part);
}

// ---- byte fields ----

unsigned int OneWord(const CString& calledAs, const Arguments& arguments)
{
    if (arguments.size() != 1)
        IncorrectParameters(calledAs);
    return arguments.front();
}

Value HiWord(const CString& calledAs, const Arguments& arguments)
{
    return Value((OneWord(calledAs, arguments) >> 16) & 0xFFFFu);
}

Value LoWord(const CString& calledAs, const Arguments& arguments)
{
    return Value(OneWord(calledAs, arguments) & 0xFFFFu);
}

Value HiByte(const CString& calledAs, const Arguments& arguments)
{
    return Value((OneWord(calledAs, arguments) >> 8) & 0xFFu);
}

Value LoByte(const CString& calledAs, const Arguments& arguments)
{
    return Value(OneWord(calledAs, arguments) & 0xFFu);
}

// The first argument is the high part (the reverse of the Windows macros).
Value MakeWord(const CString& calledAs, const Arguments& arguments)
{
    if (arguments.size() != 2)
        IncorrectParameters(calledAs);
    const unsigned int high = arguments[0];
    const unsigned int low = arguments[1];
    return Value(((high & 0xFFu) << 8) | (low & 0xFFu));
}

Value MakeLong(const CString& calledAs, const Arguments& arguments)
{
    if (arguments.size() != 2)
        IncorrectParameters(calledAs);
    const unsigned int high = arguments[0];
    const unsigned int low = arguments[1];
    return Value((high << 16) | (low & 0xFFFFu));
}

// ---- taking bytes ----

// Takes up to `count` bytes from the source. A String naming a field reads
// that field's bytes instead, and the field keeps only what was not taken
// (silently, like a read from a stream), so repeated takes walk through a
// block a command stored there.
Value Take(std::uint32_t count, const Value& source)
{
    std::string bytes = source;
    Field* field = nullptr;
    if (source.IsType(Value::Type::String))
    {
        field = FieldList::GetInstance().Find(static_cast<CString>(source));
        if (field)
            bytes = static_cast<std::string>(field->GetValue());
    }
    const std::size_t taken = std::min<std::size_t>(count, bytes.size());
    const std::string head = bytes.substr(0, taken);
    if (field)
    {
        const Value rest(bytes.substr(taken));
        // A value the field already equals in the Data kind would be kept in
        // its old kind; the rest is always a Data block.
        if (!field->SetValue(rest))
            field->GetValue() = rest;
    }
    if (taken > 4)
        return Value(head);
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < taken; ++i)
        number |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])) << (8 * i);
    return Value(number);
}

Value TakeFixed(const CString& calledAs, const Arguments& arguments, std::uint32_t count)
{
    if (arguments.size() != 1)
        IncorrectParameters(calledAs);
    return Take(count, arguments.front());
}

Value Take1(const CString& calledAs, const Arguments& arguments)
{
    return TakeFixed(calledAs, arguments, 1);
}

Value Take2(const CString& calledAs, const Arguments& arguments)
{
    return TakeFixed(calledAs, arguments, 2);
}

Value Take4(const CString& calledAs, const Arguments& arguments)
{
    return TakeFixed(calledAs, arguments, 4);
}

Value TakeN(const CString& calledAs, const Arguments& arguments)
{
    if (arguments.size() != 2)
        IncorrectParameters(calledAs);
    return Take(static_cast<unsigned int>(arguments[0]), arguments[1]);
}

// ---- time ----

Value GetTime(const CString&, const Arguments& arguments)
{
    if (!arguments.empty())
        throw CString("GetTime: does not take any parameters");
    return Value(static_cast<int>(static_cast<std::uint32_t>(zyn::GetCalendarClock().Now())));
}

Value FormatDateTime(const CString&, const Arguments& arguments)
{
    if (arguments.size() < 2)
        throw CString("FormatDateTime: too few paramters");
    if (arguments.size() > 2)
        throw CString("FormatDateTime: too many parameters");
    const std::int64_t time = static_cast<unsigned int>(arguments[0]);
    const CString format = arguments[1];
    std::string text;
    zyn::FormatLocalTime(time, format, text, 128);
    return Value(CString(text));
}

Value FormatTimeSpan(const CString&, const Arguments& arguments)
{
    if (arguments.size() < 2)
        throw CString("FormatTimeSpan: too few paramters");
    if (arguments.size() > 2)
        throw CString("FormatTimeSpan: too many parameters");
    const unsigned int seconds = arguments[0];
    const CString format = arguments[1];
    const unsigned int days = seconds / 86400;
    const unsigned int hours = seconds / 3600 - days * 24;
    const unsigned int minutes = seconds / 60 - (seconds / 3600) * 60;
    const unsigned int secs = seconds % 60;

    CString text;
    const std::string& in = format.str();
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        if (in[i] != '%')
        {
            text += in[i];
            continue;
        }
        std::size_t code = i + 1;
        const bool noPadding = code < in.size() && in[code] == '#';
        if (noPadding)
            ++code;
        if (code >= in.size())
            throw CString("FormatTimeSpan: incomplete code at the end of the format");
        const char* padded = noPadding ? "%u" : "%02u";
        switch (in[code])
        {
        case 'D':
            text.AppendFormat("%u", days);
            break;
        case 'H':
            text.AppendFormat(padded, hours);
            break;
        case 'M':
            text.AppendFormat(padded, minutes);
            break;
        case 'S':
            text.AppendFormat(padded, secs);
            break;
        case '%':
            text += '%';
            break;
        default:
            throw CString("FormatTimeSpan: unknown code %") + (noPadding ? "#" : "") + in[code];
        }
        i = code;
    }
    return Value(text);
}

// ---- counting ----

Value GetCount(const CString&, const Arguments& arguments)
{
    if (arguments.empty())
        throw CString("GetCount: missing parameter(s)");
    if (arguments.size() > 1)
        throw CString("GetCount: too many parameter(s)");
    const Value& argument = arguments.front();
    if (argument.IsType(Value::Type::String) || argument.IsType(Value::Type::Data))
        return Value(static_cast<unsigned int>(static_cast<std::string>(argument).size()));
    const unsigned int number = argument;
    unsigned int bytes = 0;
    for (unsigned int rest = number; rest != 0 && bytes < 4; rest >>= 8)
        ++bytes;
    return Value(bytes);
}

// ---- project files ----

Value ProjectPath(const char* name, const Arguments& arguments, const CString& (QVProject::*folder)() const)
{
    if (arguments.size() != 1)
        throw CString(name) + ": must have exactly 1 parameter";
    const CString file = arguments.front();
    const QVProject* project = FieldFunctions::CurrentProject();
    if (project && !(project->*folder)().IsEmpty())
        return Value((project->*folder)() + file);
    return Value(file);
}

Value LibraryFile(const CString&, const Arguments& arguments)
{
    return ProjectPath("LibraryFile", arguments, &QVProject::GetLastLibraryPath);
}

Value ProjectFile(const CString&, const Arguments& arguments)
{
    return ProjectPath("ProjectFile", arguments, &QVProject::GetDirectory);
}

// ---- images ----

Value DisplayImage(const CString&, const Arguments& arguments)
{
    if (arguments.size() < 3)
        throw CString("DisplayImage: missing parameter(s)");
    if (arguments.size() > 3)
        throw CString("DisplayImage: too many parameter(s)");
    const CString file = arguments[0];
    const int fullScreen = arguments[1];
    const int monitor = arguments[2];
    CImageFrame* frame = CImageTemplate::Instance().OpenImage(file, fullScreen != 0, monitor);
    return Value(frame ? frame->GetIdentity() : 0u);
}

Value CloseImage(const CString&, const Arguments& arguments)
{
    if (arguments.size() > 1)
        throw CString("CloseImage: too many parameter(s)");
    if (CImageTemplate* images = CImageTemplate::GetInstance())
        images->CloseImages(arguments.empty() ? 0u : static_cast<unsigned int>(arguments.front()));
    return Value(1);
}

// ---- Umbrix tables and batch-file bytes ----

Value CalcUmbrixLut(const CString&, const Arguments& arguments)
{
    if (arguments.size() < 2)
        throw CString("CalcUmbrixLUT: missing parameter(s)");
    if (arguments.size() > 3)
        throw CString("CalcUmbrixLUT: too many parameter(s)");
    const CString file = arguments[0];
    const int table = arguments[1];
    const int mode = arguments.size() > 2 ? AsicNameToIndex(static_cast<CString>(arguments[2]))
                                          : UmbrixTables::kDefaultMode;

    // A bad file is reported before a bad table number.
    const UmbrixTables::Tables tables = UmbrixTables::Compute(UmbrixTables::ReadCurveFile(file), mode);
    std::string bytes;
    auto append = [&bytes](std::uint16_t entry)
    {
        bytes.push_back(static_cast<char>(entry & 0xFF));
        bytes.push_back(static_cast<char>(entry >> 8));
    };
    if (table == 0)
        std::for_each(tables.inverse.begin(), tables.inverse.end(), append);
    else if (table == 1)
        std::for_each(tables.gain.begin(), tables.gain.end(), append);
    else
        throw CString("CalcUmbrixLUT: invalid LUT index");
    return Value(bytes);
}

Value ConvertBatchFileToBinaryData(const CString&, const Arguments& arguments)
{
    if (arguments.size() < 2)
        throw CString("ConvertBatchFileToBinaryData: missing parameter(s)");
    if (arguments.size() > 2)
        throw CString("ConvertBatchFileToBinaryData: too many parameter(s)");
    return Value(
        BatchFileBytes::Convert(arguments[0], static_cast<unsigned int>(static_cast<int>(arguments[1]))));
}

// ---- KQZ797x ----

Value Kqz797xGetWuxType(const CString&, const Arguments&)
{
    return Value(Kqz797xFunctions::GetWuxType(FieldFunctions::CurrentProject()));
}

Value Kqz797xGetWuxValues(const CString&, const Arguments&)
{
    return Value(Kqz797xFunctions::GetWuxValues(FieldFunctions::CurrentProject()));
}

Value Kqz797xTempFromPwm(const CString&, const Arguments& arguments)
{
    if (arguments.empty())
        throw CString("KQZ797xTempFromPWM: missing parameter");
    if (arguments.size() > 1)
        throw CString("KQZ797xTempFromPWM: too many parameters");
    return Value(Kqz797xFunctions::TempFromPwm(FieldFunctions::CurrentProject(), arguments.front()));
}

constexpr std::array<FieldFunctions::Entry, 33> kTable = {{
    {"Unsigned", &ToUnsigned},
    {"Int", &ToInt},
    {"String", &ToString},
    {"Data", &ToData},
    {"Float", &ToFloat},
    {"Double", &ToDouble},
    {"Bool", &ToBool},
    {"AskYesNo", &AskYesNo},
    {"ItemOf", &ItemOf},
    {"IndexOf", &IndexOf},
    {"HIWORD", &HiWord},
    {"LOWORD", &LoWord},
    {"HIBYTE", &HiByte},
    {"LOBYTE", &LoByte},
    {"MAKEWORD", &MakeWord},
    {"MAKELONG", &MakeLong},
    {"Take1", &Take1},
    {"Take2", &Take2},
    {"Take4", &Take4},
    {"TakeN", &TakeN},
    {"GetTime", &GetTime},
    {"FormatDateTime", &FormatDateTime},
    {"FormatTimeSpan", &FormatTimeSpan},
    {"GetCount", &GetCount},
    {"LibraryFile", &LibraryFile},
    {"ProjectFile", &ProjectFile},
    {"DisplayImage", &DisplayImage},
    {"CloseImage", &CloseImage},
    {"CalcUmbrixLUT", &CalcUmbrixLut},
    {"ConvertBatchFileToBinaryData", &ConvertBatchFileToBinaryData},
    {"KQZ797xGetWUXType", &Kqz797xGetWuxType},
    {"KQZ797xGetWUXValues", &Kqz797xGetWuxValues},
    {"KQZ797xTempFromPWM", &Kqz797xTempFromPwm},
}};

// The project of the innermost alive ProjectOverride.
struct ProjectOverrideState
{
    bool active = false;
    QVProject* project = nullptr;
} g_projectOverride;
} // namespace

std::span<const FieldFunctions::Entry> FieldFunctions::Table()
{
    return kTable;
}

namespace
{
class TableLibrary final : public IFieldFunctions
{
public:
    std::optional<Value> Call(const CString& name, const std::vector<Value>& arguments) override
    {
        for (const FieldFunctions::Entry& entry : FieldFunctions::Table())
        {
            if (name.CompareNoCase(entry.name) == 0)
                return entry.function(name, arguments);
        }
        return std::nullopt;
    }
};
} // namespace

IFieldFunctions& FieldFunctions::Library()
{
    static TableLibrary library;
    return library;
}

void FieldFunctions::InstallForPanels()
{
    SetFieldFunctions(&Library());
}

QVProject* FieldFunctions::CurrentProject()
{
    if (g_projectOverride.active)
        return g_projectOverride.project;
    Helper* helper = GetHelper();
    return helper ? helper->GetProject() : nullptr;
}

FieldFunctions::ProjectOverride::ProjectOverride(QVProject* project)
    : m_previousActive(g_projectOverride.active), m_previousProject(g_projectOverride.project)
{
    g_projectOverride = {true, project};
}

FieldFunctions::ProjectOverride::~ProjectOverride()
{
    g_projectOverride = {m_previousActive, m_previousProject};
}
