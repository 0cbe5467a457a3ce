#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace zyn::test
{
// Someone else who can write to a shared folder: from construction on, each
// new temporary of a save there (".<name>.saving-XXXXXX") is swapped for a
// symbolic link to `other` as soon as inotify shows it, on a thread of its
// own, until the object goes.
class TemporarySwapper
{
public:
    TemporarySwapper(const std::filesystem::path& folder, const std::filesystem::path& other);
    ~TemporarySwapper();
    TemporarySwapper(const TemporarySwapper&) = delete;
    TemporarySwapper& operator=(const TemporarySwapper&) = delete;

    // Whether the folder is watched (inotify may be out of instances).
    bool Watching() const { return m_watch >= 0; }
    // How many temporaries were swapped so far.
    int Swapped() const { return m_swapped; }

private:
    void Run();

    std::filesystem::path m_folder;
    std::filesystem::path m_other;
    int m_watch = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_swapped{0};
    std::jthread m_thread;
};
} // namespace zyn::test
