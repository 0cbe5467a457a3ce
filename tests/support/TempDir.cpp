/*
 * Makes a uniquely named folder and deletes it with its contents on destruction.
 */
#include "support/TempDir.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace zyn::test
{
TempDir::TempDir()
{
    // mkdtemp writes the final name over the X's, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "zyn-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}
} // namespace zyn::test
