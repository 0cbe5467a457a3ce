#pragma once

#include "persist/archive/ArchiveFlags.h"
#include "platform/CString.h"

#include <memory>

class QVProject;

// Reading a project from its file: a ".project" file holds the binary form, a
// ".exportedproject" file the XML form (a "QVProject" element, no archive
// root). Raises QVException (a file that cannot be opened, a version that
// cannot be read, an extension of neither kind), CArchiveException (a binary
// file that is malformed) or the XML archive's exception.
namespace ProjectFile
{
inline constexpr zyn::archive::ArchiveFlags kExportedFlags = 0x78000001u;

std::unique_ptr<QVProject> Load(const CString& path);
} // namespace ProjectFile
