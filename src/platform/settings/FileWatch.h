#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zyn
{
// What the kernel tells (inotify) of the settings file and of what stands
// beside it for its saves: the file closed after writing, written, its times
// or rights changed, made, removed or renamed over; QSettings' lock and its
// remover made or removed; a save's temporary made or gone. Of the folder
// only names coming and going are asked for, of the file itself (watched
// anew each time another file takes its name) what is done to it: in a busy
// folder, what other files are written with never wakes a waiter. Another program
// that lets go of what a save waits for shows in one of these, so a save kept
// behind it waits for them instead of looking again and again, and a look at
// the programs that write the file is made again only after one of them.
//
// Both folders are watched where a link keeps the file elsewhere: the locks
// stand beside the name, the temporaries beside the file the links lead to.
// What other files of the folder do is left out, as are this store's own
// reads and the kernel's lease asks (opens and closes that write nothing).
//
// Where the kernel cannot watch (no inotify left for this user, a folder
// that may not be read), Watching() is false and callers look on a clock.
class FileWatch
{
public:
    explicit FileWatch(const std::filesystem::path& file);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    bool Watching() const { return m_fd >= 0; }
    // How many such changes were seen so far: a count that moved since an
    // earlier look means something changed meanwhile. Reads what waits.
    std::uint64_t Changes();
    // Waits until a change is seen, `wake` (a descriptor that turns readable,
    // -1 for none) is readable, or `timeout` passed. True on a change.
    bool WaitForChange(std::chrono::milliseconds timeout, int wake);
    // The descriptor to wait on with others (readable on a change); -1 when
    // not watching.
    int Descriptor() const { return m_fd; }

private:
    bool Relevant(const std::string& name) const;
    // Reads the events that wait; true when any is relevant.
    bool Drain();
    void WatchTheFile();

    std::filesystem::path m_resolved; // where the file's links lead
    int m_fd = -1;
    std::vector<int> m_folders; // the folders' watches
    int m_file = -1;            // the file's own watch, -1 while there is no file
    std::vector<std::string> m_names; // the file's names and its locks'
    std::vector<std::string> m_stems; // what its temporaries' names carry
    std::uint64_t m_changes = 0;
};
} // namespace zyn
