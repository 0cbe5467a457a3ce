#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace zyn
{
// A file opened by a name the suite was given or made, read as a stream: a
// flash image, a batch file, an archive, a database.
//
// The name is opened once, through RegularFile, so a FIFO or a device under
// it is refused at once instead of waiting for a writer that never comes, and
// what is read is the very file that was looked at. Reads and seeks work as
// on an std::ifstream; a stream that could not be opened is failed from the
// start, so `if (!stream)` and is_open() say so as they do for one.
class RegularFileStream : public std::istream
{
public:
    explicit RegularFileStream(const std::filesystem::path& path);
    ~RegularFileStream() override;
    RegularFileStream(const RegularFileStream&) = delete;
    RegularFileStream& operator=(const RegularFileStream&) = delete;

    bool is_open() const { return m_buffer != nullptr; }
    // Gives the file back now (it is given back when the stream goes anyway).
    void close();
    // Why it could not be opened, as RegularFile tells it ("not a regular
    // file (a FIFO)", "No such file or directory"); empty while open.
    const std::string& ErrorText() const { return m_errorText; }
    // The error number as RegularFile::Error() gives it; 0 while open.
    int Error() const { return m_error; }
    bool NotRegular() const;

private:
    std::unique_ptr<std::streambuf> m_buffer;
    int m_error = 0;
    std::string m_errorText;
};
} // namespace zyn
