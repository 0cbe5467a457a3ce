#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zyn
{
// A file written one record at a time (a log line, a recorded command with
// its comment line, a result line), each record whole or not at all.
//
// Nothing is buffered: each record goes to the system at once, so a full disk
// or the process's file-size limit is found at the very record that did not
// fit, not some lines later when a buffer happens to be flushed. The part of
// that record which did land is cut off again, so the file ends with the last
// whole record and can still be read (a recorded batch file still runs).
//
// From the first failure on the file takes no more records: its owner tells
// the user once and stops writing. Error() keeps the reason.
class WholeRecordFile
{
public:
    enum class Mode
    {
        Truncate, // created, or emptied when it exists
        Append,   // created when missing
    };

    WholeRecordFile() = default;
    // Closes without asking how it went; an owner that cares calls Close().
    ~WholeRecordFile();
    WholeRecordFile(const WholeRecordFile&) = delete;
    WholeRecordFile& operator=(const WholeRecordFile&) = delete;

    // Closes any file open before; false (with Error()) when it cannot be
    // opened, also when the name stands for no regular file (a FIFO, a
    // device): such a file is never waited on.
    bool Open(const std::filesystem::path& path, Mode mode);
    bool IsOpen() const { return m_descriptor >= 0; }

    // Adds `record` whole; false when it could not be (the file has failed,
    // now or before, and holds what it held before this record).
    bool Write(std::string_view record);
    // Asks the system to put what was written onto the disk; false when it
    // reports that it could not (the file has failed). A file that cannot be
    // synchronised at all (a pipe, a terminal) is not a failure.
    bool Commit();
    // False when closing reports an error: a write the system had deferred
    // did not reach the disk (the file has failed). A file not open closes fine.
    bool Close();

    bool Failed() const { return m_error != 0; }
    // The system's error number of the first failure, 0 while none
    // (RegularFile::NotRegularError when the name was no regular file).
    int Error() const { return m_error; }
    // The system's text for Error().
    std::string ErrorText() const;
    // The open file's descriptor, or -1.
    int Descriptor() const { return m_descriptor; }

private:
    // Cuts the `landed` bytes of a record that failed part-way off the end.
    void TakeBack(std::size_t landed);

    int m_descriptor = -1;
    int m_error = 0;
    std::string m_openFailure; // why Open failed, as the user reads it
};
} // namespace zyn
