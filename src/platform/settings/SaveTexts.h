#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zyn
{
// The pieces the settings store's texts are made of: what a failed or
// waiting save names, as a user reads it.

// `ms` as a text names it in seconds: "40", "0.6".
std::string SecondsText(std::uint32_t ms);
// The processes `pids` as a text names them: "process 12", "processes 12, 14";
// the one that started this program as such ("process 12, which started
// this program"), as the descriptors it handed on are the user's doing.
std::string ProcessesText(const std::vector<pid_t>& pids);
// Whether a program other than this one has `file` open for writing now,
// as a give-up's text names it: " (process 12)", or "" for one only the
// kernel tells of; nullopt when none has, or it cannot be told.
std::optional<std::string> WriterOfTheFile(const std::filesystem::path& file);
// Descriptors as a text names them: "descriptor 3", "descriptors 3, 7".
std::string DescriptorsText(const std::vector<int>& fds);
// The name of the user or group with the given id, or the id when it has none.
std::string UserName(uid_t uid);
std::string GroupName(gid_t gid);
// Why this process may not write the settings file that is there: the new
// file is renamed over it, which only the folder's rights would stop, so a
// file its owner made read-only, or another user's file, is refused here as
// QSettings refuses it. The kernel judges, as it would for an open for
// writing (root may write any file). Empty when it may, or when there is no
// file yet.
std::string WhyNotWritable(const std::filesystem::path& file);
// What a user can do about the lock `lock` that a program which ended left
// in `folder`, where the system refused to remove it with `refused`. In a
// sticky folder (/tmp) only the lock's owner, the folder's and root may.
std::string LeftLockRemedy(int refused, const std::filesystem::path& lock, const std::filesystem::path& folder);
} // namespace zyn
