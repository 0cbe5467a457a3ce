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
// Of the numbered names of `name` (base + "000" + extension .. "998") that
// exist, the one written last (of two written in the same instant, the higher
// number); empty when none exists.
std::string NewestNumberedLogFile(const std::string& name);
// True when `path` is one of the numbered names of `name`.
bool IsNumberedLogFileOf(const std::string& name, const std::string& path);
// The plain name when it does not exist; otherwise the first of
// base + "_001" + extension .. "_998" that does not (the last when all do).
std::string NumberedDebugLogName(const std::string& name);

// `name` as a whole path: a relative one taken from the current folder, with
// its "." steps left out; empty stays empty.
std::string WholePath(const std::string& name);

// True when `path` names an existing folder.
bool IsExistingFolder(const std::string& path);
} // namespace zyn
