#pragma once

#include "platform/CString.h"

// Texts of this build that the About window and the credits show.
namespace buildinfo
{
inline constexpr const char* kProductVersion = "Version 0.1.0";
inline constexpr const char* kLegalNotice =
    "Copyright \xC2\xA9 2026 Corvant. All rights reserved. This program is protected by copyright law.";
inline constexpr const char* kRevision = "0.1.0";
// The modules that are linked into the program: name and version.
inline constexpr const char* kCommonVersion = "0.1.0.0";
inline constexpr const char* kUsbVersion = "0.1.0.0";
inline constexpr const char* kProjectorControlVersion = "0.1.0.0";
inline constexpr const char* kFlashLoaderVersion = "0.1.0.0";
inline constexpr const char* kVeskLoaderVersion = "0.1.0.0";
inline constexpr const char* kProgramVersion = "0.1.0.0";

// The file version of one of the program's own files, or "Error: 2" (no
// such file) for a file this build does not know.
CString GetFileVersionString(const CString& fileName);
// The version of a tool built into the program, by the tool's name; empty
// for a tool that comes as a library of its own.
CString BuiltInToolVersion(const CString& toolName);
// The version text of a module file of this build, or "unknown".
CString ModuleVersion(const CString& fileName);
} // namespace buildinfo
