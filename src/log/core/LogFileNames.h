#pragma once

#include <string>

namespace zyn
{
// Splits a file name at the last '.' of its final component into base and
// extension (with the dot; empty when there is none). A dot in a folder name
// never counts.
void SplitExtension(const std::string& name, std::string& base, std::string& extension);

// The first of base + "000" + extension .. base + "998" + extension that does
// not exist; the last one when all do.
std::string NumberedLogFileName(const std::string& name);
// The plain name when it does not exist; otherwise the first of
// base + "_001" + extension .. "_998" that does not (the last when all do).
std::string NumberedDebugLogName(const std::string& name);

// True when `path` names an existing folder.
bool IsExistingFolder(const std::string& path);
} // namespace zyn
