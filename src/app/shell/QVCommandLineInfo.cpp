#include "app/shell/QVCommandLineInfo.h"

#include <cstring>

namespace
{
QVCommandLineInfo* g_instance = nullptr;

// Options compared as whole words; those ending in ':' are prefixes whose
// value follows them.
const char* const kOptions[] = {"nosplash", "play:", "speed:", "buildall", "noclose", "close",
                                "lib:", "export:", "helpindex:", "helpassist", "dumptestdata", "openguis",
                                "ilog", "lindo", "config:", "importTo:", "buildfb"};

// The option `param` is (the table's spelling), or null; `value` gets the text
// after a prefix option.
const char* MatchOption(const char* param, CString& value)
{
    const CString text(param);
    for (const char* option : kOptions)
    {
        const int length = static_cast<int>(std::strlen(option));
        if (option[length - 1] == ':')
        {
            if (text.GetLength() >= length && text.Left(length).CompareNoCase(option) == 0)
            {
                value = text.Mid(length);
                return option;
            }
        }
        else if (text.CompareNoCase(option) == 0)
        {
            value.Empty();
            return option;
        }
    }
    return nullptr;
}

// Options the tools (and, for "i2ctester:", the program's start) read from
// the raw list themselves. They are known words too: "/runbatch:x" must reach
// the raw list as "-runbatch:x", as a dash form would, rather than pass for a
// path.
const char* const kToolOptions[] = {"runbatch:", "flashloader:", "i2ctester:"};

bool IsToolOption(const char* param)
{
    const CString text(param);
    for (const char* option : kToolOptions)
    {
        const int length = static_cast<int>(std::strlen(option));
        if (text.GetLength() >= length && text.Left(length).CompareNoCase(option) == 0)
            return true;
    }
    return false;
}

// A flag of the suite, of a tool or of the class library.
bool IsKnownWord(const char* word)
{
    CString ignored;
    return MatchOption(word, ignored) != nullptr || IsToolOption(word) ||
           zyn::CommandLineInfo().IsKnownFlag(word);
}

bool EndsWith(const CString& text, const char* suffix)
{
    const int length = static_cast<int>(std::strlen(suffix));
    return text.GetLength() >= length && text.Right(length) == suffix;
}
} // namespace

QVCommandLineInfo::QVCommandLineInfo()
{
    if (!g_instance)
        g_instance = this;
}

QVCommandLineInfo::~QVCommandLineInfo()
{
    if (g_instance == this)
        g_instance = nullptr;
}

QVCommandLineInfo* QVCommandLineInfo::GetInstance()
{
    return g_instance;
}

std::vector<CString> QVCommandLineInfo::UnknownFlags(const std::vector<CString>& arguments)
{
    // The rule of ParseParam, for a command line no record keeps: a flag
    // from '-' that is no word IsKnownFlag knows. ('/' before such a word
    // makes a path, never a flag.)
    std::vector<CString> unknown;
    for (const CString& argument : arguments)
        if (argument.GetLength() > 0 && argument[0] == '-' && !IsKnownWord(argument.GetString() + 1))
            unknown.push_back(argument);
    return unknown;
}

std::vector<CString> QVCommandLineInfo::NamedFiles(const std::vector<CString>& arguments)
{
    QVCommandLineInfo record{Unpublished{}};
    zyn::ParseCommandLine(record, arguments);
    return record.m_namedFiles;
}

bool QVCommandLineInfo::IsKnownFlag(const char* word) const
{
    return IsKnownWord(word);
}

bool QVCommandLineInfo::ParseOwnFlag(const char* param)
{
    CString value;
    const char* option = MatchOption(param, value);
    if (!option)
        return false;
    const CString name(option);
    if (name == "nosplash")
        m_bShowSplash = false;
    else if (name == "play:")
    {
        m_bPlay = true;
        m_bBatch = false;
        m_strPlayFile = value;
        m_bShowSplash = false;
    }
    else if (name == "speed:")
    {
        if (value.CompareNoCase("fastest") == 0)
            m_nSpeed = fastest;
        else if (value.CompareNoCase("faster") == 0)
            m_nSpeed = faster;
        else if (value.CompareNoCase("slower") == 0)
            m_nSpeed = slower;
        else if (value.CompareNoCase("normal") == 0)
            m_nSpeed = normal;
    }
    else if (name == "buildall")
    {
        m_bPlay = false;
        m_bBatch = true;
        m_bAutoDismiss = true;
        m_bShowSplash = false;
    }
    else if (name == "noclose")
        m_bNoClose = true;
    else if (name == "close")
    {
        m_bClose = true;
        m_bAutoDismiss = true;
        m_bShowSplash = false;
    }
    else if (name == "lib:")
    {
        // A folder: it ends with a separator (either kind is accepted).
        m_bLibPath = true;
        m_strLibPath = value;
        if (!value.IsEmpty() && value.Right(1) != "/" && value.Right(1) != "\\")
            m_strLibPath += '/';
    }
    else if (name == "export:")
    {
        m_bExport = true;
        m_strExportPath = value;
    }
    else if (name == "helpindex:")
        m_strHelpIndex = value;
    else if (name == "helpassist")
        m_bHelpAssist = true;
    else if (name == "dumptestdata")
        m_bDumpTestData = true;
    else if (name == "openguis")
        m_bOpenGuis = true;
    else if (name == "ilog")
    {
        m_bInternalLog = true;
        m_bLindo = false;
    }
    else if (name == "lindo")
    {
        m_bInternalLog = false;
        m_bLindo = true;
    }
    else if (name == "config:")
        m_strConfigPath = value;
    else if (name == "importTo:")
        m_strImportTo = value;
    else if (name == "buildfb")
    {
        m_bPlay = false;
        m_bBatch = false;
        m_bBuildFlashImage = true;
        m_bAutoDismiss = true;
        m_bShowSplash = false;
    }
    return true;
}

void QVCommandLineInfo::ParseParam(const char* param, bool isFlag, bool isLast)
{
    m_rawArguments.push_back(isFlag ? CString("-") + param : CString(param));
    const bool splashBefore = m_bShowSplash;
    if (isFlag)
    {
        if (ParseOwnFlag(param))
            return;
        if (!IsKnownWord(param))
            m_unknownFlags.push_back(m_rawArguments.back());
    }
    else
    {
        const CString text(param);
        // After "-pt" and its file come the printer, its driver and its port.
        const bool printTarget = m_nShellCommand == FilePrintTo && !m_strFileName.IsEmpty();
        if (!printTarget && text.CompareNoCase("helpassist") != 0)
            m_namedFiles.push_back(text);
        if (EndsWith(text, ".project"))
        {
            m_strFileName = text;
            m_nShellCommand = FileOpen;
            return;
        }
        if (EndsWith(text, ".exportedproject"))
        {
            m_strExportPath = text;
            m_bExportedProject = true;
            return;
        }
        if (text.CompareNoCase("helpassist") == 0)
        {
            m_bHelpAssist = true;
            return;
        }
    }
    CommandLineInfo::ParseParam(param, isFlag, isLast);
    // The class library turns the splash on again at the last argument; an
    // option that switched it off keeps it off.
    if (isLast)
        m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated && splashBefore;
}
