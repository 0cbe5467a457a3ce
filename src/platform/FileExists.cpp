/*
 * Asks the file system about a path, links followed, with errors answered as false.
 */
#include "platform/FileExists.h"

#include <filesystem>
#include <system_error>

namespace zyn
{
bool FileExists(const CString& path)
{
    std::error_code error;
    return !path.IsEmpty() && std::filesystem::is_regular_file(std::filesystem::path(path.str()), error);
}
} // namespace zyn
