/*
 * Answers version queries by comparing the given name with the program's file name or the built-in
 * tool names and returning constants from the header; no file is opened.
 */
#include "app/help/BuildInfo.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>

namespace buildinfo
{
namespace
{
bool IsProgramFile(const CString& fileName)
{
    if (fileName == "zynplen")
        return true;
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The running name can be empty when there is no application path, and it must not then match
    // an empty fileName.
    return !running.isEmpty() && fileName.ToQString() == running;
}
} // namespace

CString GetFileVersionString(const CString& fileName)
{
    // Linux files carry no version block: the program knows its own.
    if (IsProgramFile(fileName))
        return kProgramVersion;
    // ENOENT is 2 on Linux, which gives "Error: 2".
    return CString::Formatted("Error: %d", ENOENT);
}

CString BuiltInToolVersion(const CString& toolName)
{
    if (toolName == "Projector Control")
        return kProjectorControlVersion;
    if (toolName == "Flash Loader")
        return kFlashLoaderVersion;
    if (toolName == "Vesk Loader")
        return kVeskLoaderVersion;
    return CString();
}

CString ModuleVersion(const CString& fileName)
{
    return IsProgramFile(fileName) ? CString(kProgramVersion) : CString("unknown");
}
} // namespace buildinfo
