#include "platform/RegularFileStream.h"

#include "platform/RegularFile.h"

#include <ext/stdio_filebuf.h>

#include <fcntl.h>

namespace zyn
{
RegularFileStream::RegularFileStream(const std::filesystem::path& path) : std::istream(nullptr)
{
    RegularFile file = RegularFile::Open(path, O_RDONLY);
    if (!file.IsOpen())
    {
        m_error = file.Error();
        m_errorText = file.ErrorText();
        setstate(std::ios::failbit);
        return;
    }
    // The buffer owns the descriptor from here on and closes it.
    m_buffer =
        std::make_unique<__gnu_cxx::stdio_filebuf<char>>(file.Release(), std::ios::in | std::ios::binary);
    rdbuf(m_buffer.get());
}

RegularFileStream::~RegularFileStream()
{
    // The stream must not reach its buffer while that goes.
    rdbuf(nullptr);
}

void RegularFileStream::close()
{
    if (!m_buffer)
        return;
    rdbuf(nullptr);
    m_buffer.reset();
    setstate(std::ios::failbit);
}

bool RegularFileStream::NotRegular() const
{
    return m_error == RegularFile::NotRegularError;
}
} // namespace zyn
