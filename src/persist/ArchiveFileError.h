#pragma once

#include <stdexcept>
#include <string>

namespace zyn::archive
{
// An archive file that cannot be opened ("Cannot open archive for input: " or
// "Cannot open file for output: " followed by the path).
class ArchiveFileError : public std::runtime_error
{
public:
    explicit ArchiveFileError(const std::string& text) : std::runtime_error(text) {}
};
} // namespace zyn::archive
