#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zyn::archive
{
// Ordered (name, value) pairs of one start tag, in the order they are written.
using XMLAttributes = std::vector<std::pair<std::string, std::string>>;
} // namespace zyn::archive
