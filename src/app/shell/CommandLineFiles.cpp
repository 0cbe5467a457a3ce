#include "app/shell/CommandLineFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zyn::commandline
{
namespace
{
// Why `path` names nothing, as the system says it ("No such file or
// directory"); empty when something is there.
CString WhyMissing(const CString& path)
{
    struct stat st
    {
    };
    if (::stat(path.GetString(), &st) == 0)
        return CString();
    return std::strerror(errno);
}
} // namespace

CString MissingWithAWindow(const CString& path)
{
    const CString why = WhyMissing(path);
    if (why.IsEmpty())
        return CString();
    return CString::Formatted("The file %s named on the command line is missing: %s.", path.GetString(),
                              why.GetString());
}

CString RefusedWithoutAWindow(const CString& path)
{
    if (const CString missing = MissingWithAWindow(path); !missing.IsEmpty())
        return missing + " Files are opened only with a window.";
    return CString::Formatted("%s is not opened: files named on the command line are opened only with a window.",
                              path.GetString());
}

CString NothingWasRun()
{
    return "Nothing was run. A batch file runs with -runbatch:<batch file>, a download with "
           "-flashloader:<image>[,skip|noskip|range(<start>-<end>)]: one dash, the name, a colon.";
}
} // namespace zyn::commandline
