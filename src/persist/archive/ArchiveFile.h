#pragma once

#include "persist/archive/ArchiveFlags.h"
#include "persist/archive/XMLAttributes.h"
#include "persist/streams/CompressionExtractor.h"
#include "persist/streams/CompressionInserter.h"
#include "persist/streams/EncryptionExtractor.h"
#include "persist/streams/EncryptionInserter.h"
#include "persist/streams/FilteringIstream.h"
#include "persist/streams/FilteringOstream.h"
#include "platform/CString.h"
#include "platform/DescriptorStream.h"
#include "platform/RegularFileStream.h"

#include <fstream>
#include <istream>
#include <memory>

namespace zyn::archive
{
class SchemaSet;
class xml_iarchive;
class xml_oarchive;
} // namespace zyn::archive

// Holder of one archive file for one read or one write: detects the format
// from the first bytes, stacks the decryption/decompression (reading) or
// compression/encryption (writing) filters and owns the archive on top.
//
// Writers call Close() to learn whether everything reached the disk; the
// destructor does the same work but cannot report.
class ArchiveFile
{
public:
    // Format words DetectFormat answers besides a header byte (1 to 15).
    static constexpr unsigned kFormatXml = 1;
    static constexpr unsigned kFormatText = 8;
    static constexpr unsigned kFormatBinary = 256;

    explicit ArchiveFile(const CString& path);
    // Writes into `descriptor`, open for writing and left open (a save's
    // temporary, written only through the descriptor its maker holds);
    // `name` is the file the texts name. Reading needs a path.
    ArchiveFile(const CString& name, int descriptor);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Throws QVException when the file cannot be opened,
    // xml_archive_exception (code 4) when it does not parse.
    zyn::archive::xml_iarchive& OpenInputArchive(zyn::archive::ArchiveFlags flags,
                                                 const zyn::archive::SchemaSet* schemas = nullptr);
    // Truncates the file (into a descriptor: writes at its position); writes
    // the four-byte header when the flags ask for compression or encryption
    // (unless 0x100). Throws QVException.
    zyn::archive::xml_oarchive& OpenOutputArchive(zyn::archive::ArchiveFlags flags,
                                                  const zyn::archive::XMLAttributes* extraRootAttributes = nullptr);

    // Whether the file starts with a header naming encryption (detected once).
    bool IsEncrypted();

    // Ends the archive, finishes the compression into the encryption and the
    // encryption into the file, and closes it. Throws xml_archive_exception
    // (code 4) when any write failed. Later calls do nothing.
    void Close();

    // Decides the format from the first bytes; the position is after a
    // recognised header and back at the start otherwise.
    static unsigned DetectFormat(std::istream& in);

    unsigned Format() const noexcept { return m_format; }
    const CString& Path() const noexcept { return m_path; }

private:
    bool Release(); // the work of Close() without throwing; false on a failed write

    CString m_path;
    int m_descriptor = -1; // written into instead of m_path when >= 0
    int m_writeError = 0;  // why the descriptor's last write failed
    unsigned m_format = 0;
    int m_encryptedState = -1; // IsEncrypted's cached answer
    // Declared so that the destructor's reverse order is the order the files
    // need: archive, decompression, compression, decryption, encryption,
    // files.
    std::unique_ptr<zyn::RegularFileStream> m_inFile;
    std::unique_ptr<std::ofstream> m_outFile;
    std::unique_ptr<zyn::DescriptorOstream> m_outDescriptor;
    std::unique_ptr<FilteringOstream<EncryptionInserter>> m_encrypt;
    std::unique_ptr<FilteringIstream<EncryptionExtractor>> m_decrypt;
    std::unique_ptr<FilteringOstream<CompressionInserter>> m_compress;
    std::unique_ptr<FilteringIstream<CompressionExtractor>> m_decompress;
    std::unique_ptr<zyn::archive::xml_iarchive> m_iarchive;
    std::unique_ptr<zyn::archive::xml_oarchive> m_oarchive;
};
