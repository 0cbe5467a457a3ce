#include "projector/batch/CBatchFile.h"

namespace
{
std::string Slashes(const CString& path)
{
    std::string text = path.str();
    for (char& ch : text)
        if (ch == '\\')
            ch = '/';
    return text;
}

CString FolderOf(const CString& path)
{
    const std::string text = path.str();
    const std::size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? CString() : CString(text.substr(0, slash + 1));
}
} // namespace

CBatchFile::~CBatchFile()
{
    CloseAll();
}

CString CBatchFile::Resolve(const CString& path) const
{
    const std::string text = Slashes(path);
    if (m_files.empty() || text.empty() || text.front() == '/')
        return CString(text);
    const OpenFile& base = m_chainMode == kRelativeToCurrent ? *m_files.back() : *m_files.front();
    return FolderOf(base.path) + CString(text);
}

bool CBatchFile::Open(const CString& path)
{
    const CString resolved = Resolve(path);
    // A pipe or a device would never end, and opening a FIFO would wait for a
    // writer; a folder is not a file.
    auto file = std::make_unique<OpenFile>(resolved);
    if (!file->stream.is_open())
    {
        m_openError = file->stream.ErrorText();
        return false;
    }
    m_openError.clear();
    m_files.push_back(std::move(file));
    Remember();
    return true;
}

void CBatchFile::Remember()
{
    if (m_files.empty())
        return;
    m_filePath = m_files.back()->path;
    const std::string text = m_filePath.str();
    const std::size_t slash = text.find_last_of('/');
    m_fileName = CString(slash == std::string::npos ? text : text.substr(slash + 1));
}

bool CBatchFile::ReadString(CString& line)
{
    if (m_files.empty())
        return false;
    std::istream& stream = m_files.back()->stream;
    std::string text;
    bool any = false;
    for (int ch = stream.get(); ch != std::char_traits<char>::eof(); ch = stream.get())
    {
        any = true;
        if (ch == '\n')
            break;
        if (text.size() < kMaxLineLength)
            text.push_back(static_cast<char>(ch));
    }
    if (!any)
        return false;
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    line = CString(std::move(text));
    return true;
}

CString CBatchFile::GetFileName() const
{
    return m_fileName;
}

CString CBatchFile::GetFilePath() const
{
    return m_filePath;
}

void CBatchFile::CloseTop()
{
    if (m_files.empty())
        return;
    m_files.pop_back();
    Remember();
}

void CBatchFile::CloseAll()
{
    m_files.clear();
}

void CBatchFile::Rewind()
{
    if (m_files.empty())
        return;
    std::istream& stream = m_files.back()->stream;
    stream.clear();
    stream.seekg(0, std::ios::beg);
}

void CBatchFile::SeekEnd()
{
    if (m_files.empty())
        return;
    std::istream& stream = m_files.back()->stream;
    stream.clear();
    stream.seekg(0, std::ios::end);
}
