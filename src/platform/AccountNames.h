#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace zyn
{
// The name of the user or group with the given id, as the system's account
// databases give it; nothing where it has none.
std::optional<std::string> UserNameOf(uid_t uid);
std::optional<std::string> GroupNameOf(gid_t gid);
} // namespace zyn
