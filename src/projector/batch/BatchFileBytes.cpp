#include "projector/batch/BatchFileBytes.h"

#include "platform/Numbers.h"

#include <fstream>

namespace BatchFileBytes
{
namespace
{
constexpr const char* kPrefix = "ConvertBatchFileToBinaryData: ";

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && zyn::IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && zyn::IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The command word runs up to the first blank; a tab does not end it.
bool IsWriteLine(std::string_view line)
{
    return line.substr(0, line.find(' ')) == "w";
}

void AppendLineBytes(std::string_view line, std::string& out)
{
    const std::string rest(line.substr(1)); // after the "w"
    const char* cursor = rest.c_str();
    while (*cursor == ' ')
        ++cursor;
    bool address = true;
    while (*cursor)
    {
        const zyn::ParsedInteger number = zyn::ParseUnsigned(cursor, 16);
        if (number.end == cursor)
            break;
        if (!address)
            out.push_back(static_cast<char>(number.bits & 0xFF));
        address = false;
        // The next item starts after the next blank, wherever the number ended.
        while (*cursor && *cursor != ' ')
            ++cursor;
        while (*cursor == ' ')
            ++cursor;
    }
}
} // namespace

std::string Convert(const CString& name, std::uint32_t maximum)
{
    std::ifstream file(name.GetString(), std::ios::in | std::ios::binary);
    if (!file.is_open())
        throw CString(kPrefix) + "Can't open file: " + name;
    return ConvertLines(file, name, maximum);
}

std::string ConvertLines(std::istream& lines, const CString& name, std::uint32_t maximum)
{
    std::string bytes;
    std::string line;
    while (std::getline(lines, line))
    {
        const std::string_view text = Trimmed(line);
        if (!IsWriteLine(text))
            continue;
        // A longer write line would have to be cut somewhere in its data.
        if (line.size() > kMaxLineLength)
            throw CString(kPrefix) + "line longer than 65534 characters in file: " + name;
        AppendLineBytes(text, bytes);
    }
    if (bytes.size() > maximum)
        throw CString(kPrefix) + "file contents exceeds maximum supported bytes of data";
    return bytes;
}
} // namespace BatchFileBytes
