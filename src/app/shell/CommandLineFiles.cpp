#include "app/shell/CommandLineFiles.h"

#include "platform/TextEncoding.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace zyn::commandline
{
std::vector<CString> ProgramArguments(int argc, const char* const* argv)
{
    std::vector<CString> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(std::string_view(argv[i]));
    return arguments;
}

CString NotThereWithAWindow(const CString& path)
{
    // Taken for the current folder by some calls and for nothing by others:
    // it is named as what it is.
    if (path.IsEmpty())
        return "An empty argument on the command line names no file.";
    struct stat st
    {
    };
    if (::stat(path.GetString(), &st) == 0)
        return CString();
    const int error = errno;
    // Only where the system says nothing is there is it missing; a folder on
    // the way that may not be entered hides a file that may well be there.
    const bool missing = error == ENOENT || error == ENOTDIR;
    return CString::Formatted("The file %s named on the command line %s: %s.", Readable(path).GetString(),
                              missing ? "is missing" : "cannot be reached", std::strerror(error));
}

CString RefusedWithoutAWindow(const CString& path)
{
    if (const CString notThere = NotThereWithAWindow(path); !notThere.IsEmpty())
        return notThere + " Files are opened only with a window.";
    return CString::Formatted("%s is not opened: files named on the command line are opened only with a window.",
                              Readable(path).GetString());
}

CString NothingWasRun()
{
    return "Nothing was run. A batch file runs with -runbatch:<batch file>, a download with "
           "-flashloader:<image>[,skip|noskip|range(<start>-<end>)]: one dash, the name, a colon.";
}
} // namespace zyn::commandline
