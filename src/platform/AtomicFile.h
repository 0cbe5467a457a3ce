#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

namespace zyn
{
// Replaces a file in one step: the new content goes to a temporary file beside
// the target, is flushed to the disk and renamed over the target, and the
// folder is flushed so the rename itself lasts (a folder its user may write
// but not read, which cannot be opened for that, through the file). A full
// disk, a failed write or a killed process leaves the old file byte for byte;
// once the rename is made, the save has landed, whatever the flush after it
// meets.
//
// The temporary is named ".<name>.saving-XXXXXX" (a name too long for that is
// cut and given a hash of itself, see SavingStem) and held open under an
// exclusive lock while its save runs. The new content is written only through
// that open descriptor, never by the temporary's name: in a folder others can
// write to, the name may have been swapped for a link to some other file by
// the time it is opened again. A temporary that no longer holds the file this
// save made fails the save, and a link renamed over the target in its place
// is taken away again.
//
// A save that was killed leaves its temporary behind unlocked; the next save
// of the same file removes such leftovers and never one that a live save
// still holds (a fresh temporary that another save's sweep removed before it
// was locked is noticed and made again).
//
// The new file keeps the old one's permission bits, and its owner and group
// where the saver may give them (root any, another user a group they belong
// to; OwnerNotKept() tells when not); a new file gets the owner and
// permissions any file created there gets (umask, the folder's default ACL).
// A symbolic link is followed, link by link: the file it names is replaced,
// or made when it does not exist yet, and the link stays. A chain of links
// that does not end (a loop) is refused with ELOOP. In a folder that every
// user may write and only owners may remove from (sticky and writable by
// others, as /tmp), a link is followed only where the kernel's protection of
// such links would follow it, the saver's own or the folder owner's: another
// user's is refused with EACCES, as anyone may plant one there. A target that exists but
// is no regular file (a device, a pipe) is written in place: renaming over it
// would replace the node itself.
class AtomicFile
{
public:
    // Steps a test takes over, to fail them or to run something between them.
    struct Seams
    {
        // Runs after the temporary is created and before it is locked.
        std::function<void()> beforeLock;
        // Runs after the temporary is checked and before it is renamed.
        std::function<void()> beforeRename;
        // Flushes the folder given as an open descriptor: 0, or why not (an errno value).
        std::function<int(int folder)> syncFolder;
    };

    explicit AtomicFile(const std::filesystem::path& target, Seams seams = {});
    ~AtomicFile(); // an uncommitted temporary is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates and locks the temporary (or opens a target written in place);
    // false when it cannot be made (no folder, no rights, a loop of links).
    bool Open();
    // Where the new content goes, open for writing from Open() until Commit()
    // or the end: the locked temporary, or the target written in place. -1
    // when not open. Write into this descriptor (or through Write()); never
    // open the temporary again by its name.
    int Descriptor() const { return m_fd; }
    // Writes all of `bytes` at the descriptor's position; false, with Error(),
    // when it cannot. A save that had a failed write never commits.
    bool Write(std::string_view bytes);
    // Flushes what was written to the disk now rather than in Commit(), which
    // then renames at once: a look the caller makes after it (did the target
    // change meanwhile?) stands right before the rename, not before the flush,
    // which on a disk takes most of a save's time. false, with Error(), when
    // it fails (the save never commits then); a write after it needs another.
    bool Flush();
    // Flushes the written temporary to the disk (unless Flush() did), renames
    // it over the target and flushes the folder (a file system that cannot
    // flush a folder at all counts as flushed). false on any failure before
    // the rename; the temporary is gone and the target untouched. Once the
    // rename is made the save has landed and Commit() answers true, even when
    // the folder's flush fails (see Unflushed()).
    bool Commit();
    // Why the last Open or Commit failed (an errno value); 0 when it did not.
    int Error() const { return m_error; }
    // After a save that landed: the replaced file's owner and group, and
    // the new file's, when the saver could not give it both (see the class
    // comment).
    struct OwnerChange
    {
        uid_t wasOwner;
        gid_t wasGroup;
        uid_t owner;
        gid_t group;
    };
    const std::optional<OwnerChange>& OwnerNotKept() const { return m_ownerNotKept; }
    // Why the rename of the last Commit that landed is not known to last on
    // the disk (an errno value: the folder's flush failed); 0 when it is.
    int Unflushed() const { return m_unflushed; }

    // Before Open(): the new file takes the owner, group and permission bits
    // of `model` (a file it belongs with, beside it), where the saver may give
    // them, rather than the replaced file's or those any new file gets. Set-id
    // and sticky bits are not taken. Nothing changes while `model` is no
    // regular file.
    void OwnedLike(const std::filesystem::path& model) { m_ownedLike = model; }

    // Open, write `bytes`, commit. On failure `error` (when given) receives
    // why. `ownedLike`, when given, as OwnedLike().
    static bool Replace(const std::filesystem::path& target, std::string_view bytes, int* error = nullptr,
                        const std::filesystem::path& ownedLike = {});

    // Why a save of `target` would fail before a byte is written (an errno
    // value), as far as rights tell: a loop of links (ELOOP), a file system
    // mounted read-only (EROFS), a folder where the temporary goes that the
    // saver may not write (EACCES). 0 when nothing stands in its way yet.
    static int WhyNotReplaceable(const std::filesystem::path& target);

    // The temporaries of earlier saves of `target` that no live save holds are removed.
    static void RemoveStaleTemporaries(const std::filesystem::path& target);
    // The name of the file a temporary named `name` belongs to (for a long
    // name, its SavingStem); nothing when `name` has not the shape of a
    // temporary.
    static std::optional<std::string> TargetOfTemporary(std::string_view name);
    // What a temporary of the file named `name` carries of that name: the
    // name itself, or, when the temporary's name would be longer than a file
    // system takes, its start and a hash of the whole.
    static std::string SavingStem(std::string_view name);
    // Removes `temporary` when it is left by a killed save: a regular file of
    // this user that no live save holds. True when it was removed.
    static bool RemoveIfStale(const std::filesystem::path& temporary);

private:
    bool Fail(int error);
    void Discard();
    // Gives the temporary the owner and group of `old` where it may.
    void KeepOwner(const struct stat& old);
    // Puts the rename just made on the disk: 0, or why not (an errno value).
    int FlushRename();

    std::filesystem::path m_given;  // as the caller named it
    std::filesystem::path m_target; // where its links lead, found by Open
    std::filesystem::path m_temporary;
    std::filesystem::path m_ownedLike;
    Seams m_seams;
    int m_fd = -1; // the temporary, open and locked, or the target written in place
    int m_error = 0;
    int m_writeError = 0;
    bool m_flushed = false; // nothing written since Flush()
    int m_unflushed = 0;
    std::optional<OwnerChange> m_ownerNotKept;
    bool m_inPlace = false;
};
} // namespace zyn
