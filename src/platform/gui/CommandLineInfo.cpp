/*
 * Turns program arguments into the fields of a command-line record. ParseCommandLine sorts each
 * argument into flag or name and hands it to the virtual ParseParam, which updates the record and
 * then lets ParseLast settle the result after the final argument. State builds up from left to
 * right, so a print-to flag must come before the printer, driver and port names it allows.
 */
#include "platform/gui/CommandLineInfo.h"

#include <cstring>

namespace zyn
{
namespace
{
bool EqualsNoCase(const char* a, const char* b)
{
    return CString(a).CompareNoCase(b) == 0;
}
} // namespace

void CommandLineInfo::ParseParam(const char* param, bool isFlag, bool isLast)
{
    if (isFlag)
        ParseParamFlag(param);
    else
        ParseParamNotFlag(param);
    ParseLast(isLast);
}

bool CommandLineInfo::IsKnownFlag(const char* word) const
{
    // These words match by exact case, the ones below in any case. Both lists must agree with
    // ParseParamFlag: a word added only there works after '-' but is taken as a path after '/'.
    for (const char* exact : {"pt", "p", "dde"})
        if (std::strcmp(word, exact) == 0)
            return true;
    for (const char* anyCase : {"Register", "Regserver", "Unregister", "Unregserver", "Embedding", "Automation"})
        if (EqualsNoCase(word, anyCase))
            return true;
    return false;
}

void CommandLineInfo::ParseParamFlag(const char* param)
{
    if (std::strcmp(param, "pt") == 0)
        m_nShellCommand = FilePrintTo;
    else if (std::strcmp(param, "p") == 0)
        m_nShellCommand = FilePrint;
    else if (EqualsNoCase(param, "Register") || EqualsNoCase(param, "Regserver"))
        m_nShellCommand = AppRegister;
    else if (EqualsNoCase(param, "Unregister") || EqualsNoCase(param, "Unregserver"))
        m_nShellCommand = AppUnregister;
    else if (std::strcmp(param, "dde") == 0)
        m_nShellCommand = FileDDE;
    else if (EqualsNoCase(param, "Embedding"))
    {
        m_bRunEmbedded = true;
        m_bShowSplash = false;
    }
    else if (EqualsNoCase(param, "Automation"))
    {
        m_bRunAutomated = true;
        m_bShowSplash = false;
    }
}

void CommandLineInfo::ParseParamNotFlag(const char* param)
{
    // Each name fills the first empty slot: "-pt a.txt lp" gives file a.txt and printer lp.
    // Without a preceding pt, a second name is dropped.
    if (m_strFileName.IsEmpty())
        m_strFileName = param;
    else if (m_nShellCommand == FilePrintTo && m_strPrinterName.IsEmpty())
        m_strPrinterName = param;
    else if (m_nShellCommand == FilePrintTo && m_strDriverName.IsEmpty())
        m_strDriverName = param;
    else if (m_nShellCommand == FilePrintTo && m_strPortName.IsEmpty())
        m_strPortName = param;
}

void CommandLineInfo::ParseLast(bool isLast)
{
    if (!isLast)
        return;
    // Only the default command changes, so "-p a.txt" stays FilePrint.
    if (m_nShellCommand == FileNew && !m_strFileName.IsEmpty())
        m_nShellCommand = FileOpen;
    // Overwrites whatever a derived record put here earlier. With no arguments this never runs and
    // the defaults stand.
    m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated;
}

void ParseCommandLine(CommandLineInfo& info, const std::vector<CString>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const CString& arg = arguments[i];
        const bool isLast = i + 1 == arguments.size();
        const bool dash = arg.GetLength() > 0 && arg[0] == '-';
        // "/p" passes "p" as a flag, while "/home/a.txt" is unknown and goes on whole, slash
        // included.
        const bool slash = arg.GetLength() > 0 && arg[0] == '/' && info.IsKnownFlag(arg.GetString() + 1);
        if (dash || slash)
            info.ParseParam(arg.GetString() + 1, true, isLast);
        else
            info.ParseParam(arg.GetString(), false, isLast);
    }
}

void ParseCommandLine(CommandLineInfo& info, int argc, const char* const* argv)
{
    std::vector<CString> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    ParseCommandLine(info, arguments);
}
} // namespace zyn
