#include "FuzzTarget.h"

#include "app/shell/QVCommandLineInfo.h"
#include "platform/gui/CommandLineInfo.h"

#include <string>
#include <vector>

// The arguments after the program name, separated by NUL bytes as the
// process receives them; a trailing NUL ends the last one.
ZYN_FUZZ_TARGET(command_line)
{
    std::vector<CString> arguments;
    std::string current;
    for (std::size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
        {
            arguments.emplace_back(current);
            current.clear();
        }
        else
            current += static_cast<char>(data[i]);
    }
    if (!current.empty())
        arguments.emplace_back(current);

    QVCommandLineInfo info;
    zyn::ParseCommandLine(info, arguments);
    // Every argument reaches the tools' raw list, in order.
    if (info.GetRawArguments().size() != arguments.size())
        __builtin_trap();
    for (const CString& raw : info.GetRawArguments())
        (void)info.IsKnownFlag(raw.GetString());
}
