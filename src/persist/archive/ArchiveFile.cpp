#include "persist/archive/ArchiveFile.h"

#include "platform/QVException.h"
#include "persist/archive/xml_iarchive.h"
#include "persist/archive/xml_oarchive.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace zyn::archive;

namespace
{
std::filesystem::path FsPath(const CString& path)
{
    return std::filesystem::path(path.str());
}

// The runtime's isprint/isspace in the C locale: every byte of 128 or more is
// binary.
bool IsTextByte(int c)
{
    return (c >= 0x20 && c <= 0x7E) || c == ' ' || (c >= '\t' && c <= '\r');
}
} // namespace

ArchiveFile::ArchiveFile(const CString& path) : m_path(path) {}

ArchiveFile::ArchiveFile(const CString& name, int descriptor) : m_path(name), m_descriptor(descriptor) {}

ArchiveFile::~ArchiveFile()
{
    Release();
}

unsigned ArchiveFile::DetectFormat(std::istream& in)
{
    const std::streampos start = in.tellg();
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    const std::streamsize got = in.gcount();
    const std::streampos after = in.tellg();
    in.clear();
    in.seekg(start);

    if (got == 4)
    {
        if (b[0] == 0xA5 && b[1] == 0xA5 && b[2] == 0xA5)
        {
            const unsigned f = b[3];
            if (f != 0 && (f & 0xF) == f)
            {
                in.seekg(after);
                return f;
            }
        }
        else if ((b[0] == 0x3C && b[1] == 0x00 && b[2] == 0x3F && b[3] == 0x00) ||
                 (b[0] == 0x00 && b[1] == 0x3C && b[2] == 0x00 && b[3] == 0x3F) ||
                 (b[0] == 0x3C && b[1] == 0x3F && ((b[2] == 'x' && b[3] == 'm') || (b[2] == 'X' && b[3] == 'M'))))
            return kFormatXml;
        else if (b[0] == 0xEF && b[1] == 0xBB)
            return (b[2] == 0xBF && b[3] == 0x3C) ? kFormatXml : kFormatText;
        else if (b[0] == 0xFF && b[1] == 0xFE)
            return (b[2] == 0x3C && b[3] == 0x00) ? kFormatXml : kFormatText;
        else if (b[0] == 0xFE && b[1] == 0xFF)
            return (b[2] == 0x00 && b[3] == 0x3C) ? kFormatXml : kFormatText;
    }

    unsigned result = kFormatText;
    for (int i = 0; i < 80; ++i)
    {
        const int c = in.get();
        if (c == std::char_traits<char>::eof())
            break;
        if (!IsTextByte(c))
        {
            result = kFormatBinary;
            break;
        }
    }
    in.clear();
    in.seekg(start);
    return result;
}

xml_iarchive& ArchiveFile::OpenInputArchive(ArchiveFlags flags, const SchemaSet* schemas)
{
    Release();
    // Opened without waiting: a FIFO or a device under the name is refused
    // like a missing file, never waited on.
    m_inFile = std::make_unique<zyn::RegularFileStream>(FsPath(m_path));
    if (!m_inFile->is_open())
    {
        m_inFile.reset();
        throw QVException("Cannot open archive for input: " + m_path);
    }
    m_format = DetectFormat(*m_inFile);
    std::istream* top = m_inFile.get();
    if (m_format & flags::Encrypt)
    {
        m_decrypt = std::make_unique<FilteringIstream<EncryptionExtractor>>(*top, 4096);
        top = m_decrypt.get();
    }
    if (m_format & flags::Compress)
    {
        m_decompress = std::make_unique<FilteringIstream<CompressionExtractor>>(*top, 0x4000);
        top = m_decompress.get();
    }
    m_iarchive = std::make_unique<xml_iarchive>(*top, flags, schemas);
    return *m_iarchive;
}

xml_oarchive& ArchiveFile::OpenOutputArchive(ArchiveFlags flags, const XMLAttributes* extraRootAttributes)
{
    Release();
    std::ostream* top = nullptr;
    if (m_descriptor >= 0)
    {
        m_outDescriptor = std::make_unique<zyn::DescriptorOstream>(m_descriptor);
        top = m_outDescriptor.get();
    }
    else
    {
        m_outFile =
            std::make_unique<std::ofstream>(FsPath(m_path), std::ios::out | std::ios::binary | std::ios::trunc);
        if (!m_outFile->is_open())
        {
            m_outFile.reset();
            throw QVException("Cannot open file for output: " + m_path);
        }
        top = m_outFile.get();
    }
    m_format = flags;
    if (flags != 0 && !(flags & flags::NoFileHeader) && (flags & (flags::Compress | flags::Encrypt)))
    {
        const char header[4] = {'\xA5', '\xA5', '\xA5', static_cast<char>(flags & 0xFF)};
        top->write(header, sizeof header);
    }
    if (flags & flags::Encrypt)
    {
        m_encrypt = std::make_unique<FilteringOstream<EncryptionInserter>>(*top, 0x4000);
        top = m_encrypt.get();
    }
    if (flags & flags::Compress)
    {
        m_compress = std::make_unique<FilteringOstream<CompressionInserter>>(*top, 0x8000, Z_DEFAULT_COMPRESSION);
        top = m_compress.get();
    }
    m_oarchive = std::make_unique<xml_oarchive>(*top, flags, extraRootAttributes);
    return *m_oarchive;
}

bool ArchiveFile::IsEncrypted()
{
    if (m_encryptedState < 0)
    {
        zyn::RegularFileStream in(FsPath(m_path));
        const unsigned format = in.is_open() ? DetectFormat(in) : 0;
        m_encryptedState = (format & flags::Encrypt) ? 1 : 0;
    }
    return m_encryptedState == 1;
}

bool ArchiveFile::Release()
{
    bool ok = true;
    if (m_oarchive)
    {
        try
        {
            m_oarchive->close();
        }
        catch (...)
        {
            ok = false;
        }
    }
    m_oarchive.reset();
    m_iarchive.reset();
    m_decompress.reset();
    // The compressor writes its end into the encryptor before the encryptor
    // writes its last block into the file.
    if (m_compress)
        ok = m_compress->finish() && ok;
    m_compress.reset();
    m_decrypt.reset();
    if (m_encrypt)
        ok = m_encrypt->finish() && ok;
    m_encrypt.reset();
    if (m_outFile)
    {
        m_outFile->flush();
        ok = !m_outFile->fail() && ok;
        m_outFile->close();
        ok = !m_outFile->fail() && ok;
    }
    m_outFile.reset();
    if (m_outDescriptor)
    {
        m_outDescriptor->flush();
        ok = !m_outDescriptor->fail() && ok;
        m_writeError = m_outDescriptor->Error();
    }
    m_outDescriptor.reset();
    m_inFile.reset();
    return ok;
}

void ArchiveFile::Close()
{
    const bool writing = m_outFile != nullptr || m_outDescriptor != nullptr;
    const int before = errno;
    errno = 0;
    m_writeError = 0;
    const bool ok = Release();
    const int error = m_writeError ? m_writeError : errno ? errno : before;
    if (writing && !ok)
        throw xml_archive_exception(error ? error : -1,
                                    "Cannot write archive file: " + m_path.str() +
                                        (error ? std::string(" (") + std::strerror(error) + ")" : std::string()));
}
