#include "app/shell/ModuleDirectory.h"

#include <QCoreApplication>

#include <filesystem>
#include <system_error>

namespace
{
CString ExecutableFolder()
{
    // The application object knows; before it exists the kernel does.
    if (QCoreApplication::instance())
        return CString::FromQString(QCoreApplication::applicationDirPath());
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return CString();
    return CString(exe.parent_path().string());
}
} // namespace

CString GetModuleDirectoryNoSlash()
{
    CString folder = ExecutableFolder();
    while (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == '/')
        folder.Truncate(folder.GetLength() - 1);
    return folder;
}

CString GetModuleDirectory()
{
    CString folder = GetModuleDirectoryNoSlash();
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '/')
        folder += '/';
    return folder;
}
