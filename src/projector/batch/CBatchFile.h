#pragma once

#include "platform/CString.h"
#include "platform/RegularFileStream.h"

#include <memory>
#include <string>
#include <vector>

// The reader of a batch run: a stack of open batch files, so that a batch
// file can chain another and carry on after it. The file on top is the one
// being read; the bottom one is the first opened.
class CBatchFile
{
public:
    enum ChainMode
    {
        kRelativeToFirst = 0,
        kRelativeToCurrent = 1,
    };
    // Longer lines are cut here (the rest of the line is skipped), so a file
    // without line ends never makes one line the size of the file.
    static constexpr std::size_t kMaxLineLength = 65535;

    CBatchFile() = default;
    ~CBatchFile();
    CBatchFile(const CBatchFile&) = delete;
    CBatchFile& operator=(const CBatchFile&) = delete;

    // Opens `path` for reading and puts it on top. A relative path is taken
    // from the folder of the first file or of the current one (the chain
    // mode); with no file open it is used as it is. Either separator is
    // accepted. Only regular files open: a FIFO or a device is refused at
    // once, never waited on. False when the file cannot be read; OpenError()
    // then says why.
    bool Open(const CString& path);
    // Why the last Open failed ("not a regular file (a FIFO)", "No such file
    // or directory"); empty after one that succeeded.
    const std::string& OpenError() const { return m_openError; }
    // The path Open would open for `path` now.
    CString Resolve(const CString& path) const;

    // The next line of the top file without its line end; false at its end
    // or with no file open.
    bool ReadString(CString& line);

    // Of the top file; with none open, the last one known.
    CString GetFileName() const;
    CString GetFilePath() const;

    void CloseTop();
    void CloseAll();
    // Back to the top file's beginning, or to its end (the next read ends it).
    void Rewind();
    void SeekEnd();

    std::size_t GetDepth() const { return m_files.size(); }
    bool IsOpen() const { return !m_files.empty(); }
    void SetChainMode(ChainMode mode) { m_chainMode = mode; }
    ChainMode GetChainMode() const { return m_chainMode; }

private:
    struct OpenFile
    {
        OpenFile(const CString& resolved) : path(resolved), stream(resolved.str()) {}
        CString path;
        zyn::RegularFileStream stream;
    };
    void Remember();

    CString m_fileName;
    CString m_filePath;
    std::vector<std::unique_ptr<OpenFile>> m_files; // the last is the top
    ChainMode m_chainMode = kRelativeToFirst;
    std::string m_openError;
};
