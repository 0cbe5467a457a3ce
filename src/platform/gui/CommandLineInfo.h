#pragma once

#include "platform/CString.h"

#include <vector>

namespace zyn
{
// The class library's command-line record and parser. Each argument reaches
// ParseParam once, with one leading '-' (or '/', see ParseCommandLine)
// stripped from flags; derived records recognise their own options first and
// hand the rest to this one.
class CommandLineInfo
{
public:
    enum ShellCommand
    {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppRegister,
        AppUnregister,
        FileNothing = -1,
    };

    CommandLineInfo() = default;
    virtual ~CommandLineInfo() = default;

    virtual void ParseParam(const char* param, bool isFlag, bool isLast);

    // Whether `word` (the text after a '/') is a flag this record knows; the
    // parser then treats "/word" as a flag rather than a path.
    virtual bool IsKnownFlag(const char* word) const;

    bool m_bShowSplash = true;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
    ShellCommand m_nShellCommand = FileNew;
    CString m_strFileName;
    CString m_strPrinterName;
    CString m_strDriverName;
    CString m_strPortName;

protected:
    void ParseParamFlag(const char* param);
    void ParseParamNotFlag(const char* param);
    void ParseLast(bool isLast);
};

// Hands every argument after the program name to `info`. An argument starting
// with '-' is a flag; one starting with '/' is a flag only when the rest is a
// flag the record knows, otherwise it is a path (on this system "/home/..."
// names a file).
void ParseCommandLine(CommandLineInfo& info, const std::vector<CString>& arguments);
void ParseCommandLine(CommandLineInfo& info, int argc, const char* const* argv);
} // namespace zyn
