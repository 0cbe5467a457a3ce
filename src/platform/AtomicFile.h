#pragma once

#include <filesystem>
#include <string_view>

namespace zyn
{
// Replaces a file in one step: the new content goes to a temporary file beside
// the target, is flushed to the disk and renamed over the target, so a full
// disk, a failed write or a killed process leaves the old file byte for byte.
//
// The temporary is named ".<name>.saving-XXXXXX" and held under an exclusive
// lock while its save runs. A save that was killed leaves its temporary
// behind unlocked; the next save of the same file removes such leftovers and
// never one that a live save still holds.
//
// A target that exists but is no regular file (a device, a pipe) is written
// in place: renaming over it would replace the node itself. A symbolic link
// is followed, so the file it names is replaced and the link stays.
class AtomicFile
{
public:
    explicit AtomicFile(const std::filesystem::path& target);
    ~AtomicFile(); // an uncommitted temporary is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary; false when it cannot be made (no folder, no rights).
    bool Open();
    // Where the caller writes the new content (the target itself when written in place).
    const std::filesystem::path& WritePath() const { return m_inPlace ? m_target : m_temporary; }
    // Flushes the written temporary to the disk and renames it over the target.
    // false on any failure; the temporary is gone and the target untouched.
    bool Commit();

    // Open, write `bytes`, commit.
    static bool Replace(const std::filesystem::path& target, std::string_view bytes);

    // The temporaries of earlier saves of `target` that no live save holds are removed.
    static void RemoveStaleTemporaries(const std::filesystem::path& target);

private:
    void Discard();

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    int m_lock = -1;
    bool m_inPlace = false;
};
} // namespace zyn
