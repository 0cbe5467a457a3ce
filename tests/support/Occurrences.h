#pragma once

#include <cstddef>
#include <string>

namespace zyn::test
{
// How often `part` stands in `text`, counted without overlaps: a text told
// once must stand once in a program's output, not twice.
inline std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}
} // namespace zyn::test
