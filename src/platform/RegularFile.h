#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace zyn
{
// A file the suite opens by a name it was given or made: a flash image, a
// batch file and the files it chains, a run log, a log file, the settings.
//
// Such a name can stand for a FIFO or a device, put there by mistake or by
// another user in a shared folder. A plain open() of a FIFO waits for its
// other end for ever, and reading a device never ends, so the file is opened
// without blocking, looked at, and given back only when it is a regular file.
// Its descriptor is then blocking again, as a plain open() gives it.
class RegularFile
{
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // `flags` as for open(): O_RDONLY, O_WRONLY | O_CREAT | O_APPEND, ...
    // (O_CLOEXEC is always added). A file that is no regular file is refused
    // before anything is read from it or written to it; O_TRUNC is applied
    // only to a regular file.
    static RegularFile Open(const std::filesystem::path& path, int flags, mode_t mode = 0666);
    // Looks at `path` without opening it (an open can act on a device): the
    // result is never open, and Error() is 0 when `path` names a regular
    // file, otherwise why not, as Open would say it.
    static RegularFile Examine(const std::filesystem::path& path);
    // Opens `path` for reading and reads it whole; false, with `why` (when
    // given) set to the reason, when it cannot be.
    static bool ReadAll(const std::filesystem::path& path, std::string& bytes, std::string* why = nullptr);

    bool IsOpen() const { return m_descriptor >= 0; }
    int Descriptor() const { return m_descriptor; }
    // Hands the descriptor over; the caller closes it.
    int Release();
    void Close();

    // Why Open failed: the system's error number, 0 while none. A node that
    // is no regular file has no error number of its own; it reads as
    // NotRegular (a folder as EISDIR).
    int Error() const { return m_error; }
    bool NotRegular() const { return m_error == NotRegularError; }
    // The reason as a user reads it: "not a regular file (a FIFO)",
    // "Is a directory", "No such file or directory", ...
    std::string ErrorText() const;
    // How a node of file type `mode` (st_mode of stat or lstat) that is no
    // regular file is named in such a reason: "not a regular file (a FIFO)",
    // "not a regular file (a symbolic link)", ...
    static std::string NotRegularText(mode_t mode);

    // The error number standing for "no regular file" (outside errno's range).
    static constexpr int NotRegularError = 0x7fff0001;

private:
    int m_descriptor = -1;
    int m_error = 0;
    mode_t m_kind = 0; // the file type found when it was refused
};
} // namespace zyn
