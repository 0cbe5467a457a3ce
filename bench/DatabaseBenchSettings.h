#pragma once

// Settings and a folder of the benchmark's own for the database benchmarks,
// so the cipher phrase never comes from the user's real settings and the
// files go with the benchmark.
#include "platform/settings/Profile.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace zyn::bench
{
class DatabaseBenchSettings
{
public:
    explicit DatabaseBenchSettings(const std::string& benchmark)
        : m_dir(std::filesystem::temp_directory_path() /
                ("zyn_" + benchmark + "_bench_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_dir);
        m_previous = zyn::ReplaceProfile(std::make_unique<zyn::Profile>(m_dir / "settings.ini"));
        zyn::GetProfile().WriteProfileString("Archive", "CipherPhrase", "benchmark phrase");
    }
    ~DatabaseBenchSettings()
    {
        zyn::ReplaceProfile(std::move(m_previous));
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    DatabaseBenchSettings(const DatabaseBenchSettings&) = delete;
    DatabaseBenchSettings& operator=(const DatabaseBenchSettings&) = delete;
    std::string File(const char* name) const { return (m_dir / name).string(); }

private:
    std::filesystem::path m_dir;
    std::unique_ptr<zyn::Profile> m_previous;
};
} // namespace zyn::bench
