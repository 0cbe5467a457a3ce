/*
 * Writes and reads archive files in a temporary folder and checks the bytes on disk, the values
 * that come back and the errors raised. A flag word picks the filters: bit 2 compresses and bit 4
 * encrypts, with the document passing through compression first and encryption second. Filtered
 * files normally start with three A5 bytes and the low byte of the flags, which is how a reader
 * recognises them; other files are judged by their first bytes. Output is complete only once the
 * archive is closed or destroyed, so the tests end each writer before they look at the file.
 */
#include "ArchiveTestSupport.h"

#include "persist/archive/ArchiveExports.h"
#include "persist/archive/ArchiveFile.h"
#include "persist/archive/TagSerialization.h"
#include "platform/QVException.h"
#include "support/FifoWait.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/stat.h>

using namespace zyn::archive;
using boost::serialization::make_nvp;

namespace
{
// Reads the raw bytes, white space and zeros included. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed when the statement ends, and the file is
// complete on return. Earlier content is replaced.
void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A record without class information, as the system's own files are written.
struct Record
{
    std::string name;
    int value = 0;
    // One function serves both saving and loading, so the element names and their order cannot
    // drift apart.
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar& make_nvp("name", name);
        ar& make_nvp("value", value);
    }
};

class ArchiveFileTest : public ::testing::Test
{
protected:
    ArchiveFileTest()
    {
        // Encrypted files are written and read back within a test, so the phrase must be in the
        // profile before the first archive is opened. The members are built before this body runs.
        settings.profile().WriteProfileString("Archive", "CipherPhrase", "a test phrase that is nobody's secret..");
    }
    CString PathOf(const char* name) const { return CString((dir / name).string()); }

    zyn::test::TempDir dir;
    zyn::test::TempProfile settings;
};
} // namespace

TEST_F(ArchiveFileTest, DetectsFormatFromFirstBytes)
{
    struct Case
    {
        // Inputs with zero bytes are built with an explicit length, as a plain literal would end
        // at the first zero. One literal is split after FE because the letter a would otherwise be
        // read as a further hex digit.
        std::string bytes;
        // 1 is XML, 8 text and 256 binary; a header gives its own fourth byte, accepted here for
        // 07 and 0F but not for 00 or 10. Markup without a declaration or byte order mark counts
        // as text.
        unsigned format;
        std::streamoff position;
    } cases[] = {
        {"\xA5\xA5\xA5\x07rest", 7, 4},
        {"\xA5\xA5\xA5\x0F", 15, 4},
        {std::string("\xA5\xA5\xA5\x00", 4) + "abc", 256, 0}, // 00 is no header; its bytes are binary
        {"\xA5\xA5\xA5\x10", 256, 0},
        {std::string("<\0?\0x\0", 6), 1, 0},
        {std::string("\0<\0?\0x", 6), 1, 0},
        {"<?xml version", 1, 0},
        {"<?XML version", 1, 0},
        {"\xEF\xBB\xBF<a/>", 1, 0},
        {"\xEF\xBB\xBFtext", 8, 0},
        {std::string("\xFF\xFE<\0a\0", 6), 1, 0},
        {std::string("\xFF\xFE" "a\0", 4), 8, 0},
        {std::string("\xFE\xFF\0<", 4), 1, 0},
        {"\xFE\xFFxy", 8, 0},
        {"<a>5</a>", 8, 0},
        {"ab", 8, 0},
        {"a\x80", 256, 0},
        {"", 8, 0},
        {std::string(79, 'a') + "\x01", 256, 0},
        {std::string(80, 'a') + "\x01", 8, 0}, // beyond the 80-byte scan
        {"\t\r\n text", 8, 0},
    };
    for (const Case& c : cases)
    {
        std::istringstream in(c.bytes);
        EXPECT_EQ(c.format, ArchiveFile::DetectFormat(in)) << testing::PrintToString(c.bytes);
        // After a header the stream stands at 4, where the content begins; otherwise it is back at
        // 0. tellg() gives -1 on a failed stream, so short inputs must also leave it usable.
        EXPECT_EQ(c.position, static_cast<std::streamoff>(in.tellg())) << testing::PrintToString(c.bytes);
    }
}

TEST_F(ArchiveFileTest, SampleRoundTripsThroughEveryFilterCombination)
{
    // Closed explicitly, or only by letting the holder go: its destructor must
    // end the document, then the compression into the encryption, then the
    // encryption into the file.
    for (const bool explicitClose : {true, false})
    {
        for (ArchiveFlags flags : {0x1u, 0x3u, 0x5u, 0x7u, 0x10000007u})
        {
            SCOPED_TRACE(explicitClose ? "Close()" : "destructor");
            const CString path = PathOf("sample.xml");
            const zyn::test::Sample written = zyn::test::MakeSample();
            {
                // The inner block destroys the writer before the file is read, which is the only
                // thing that finishes the file when Close() is not called.
                ArchiveFile file(path);
                file.OpenOutputArchive(flags) << make_nvp("sample", written);
                if (explicitClose)
                    file.Close();
            }
            const std::string bytes = ReadFile(path.str());
            if (flags & 6)
            {
                // Only the low byte of the flags goes into the header, so 0x10000007 is written as
                // 07.
                ASSERT_EQ(std::string("\xA5\xA5\xA5") + static_cast<char>(flags & 0xFF), bytes.substr(0, 4));
                EXPECT_EQ(std::string::npos, bytes.find("round")) << "filtered content is not plain text";
            }
            else
                EXPECT_EQ(0u, bytes.find("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"));

            ArchiveFile file(path);
            // Asked before the archive is opened, so the check must not disturb the reading that
            // follows.
            EXPECT_EQ((flags & 4) != 0, file.IsEncrypted());
            zyn::test::Sample read;
            file.OpenInputArchive(flags) >> make_nvp("sample", read);
            // With 0x10000007 the low byte 7 has filter bits, so the format is 7. With 0x1 no
            // filter bit is set and the declaration makes it kFormatXml.
            EXPECT_EQ(flags & 0xFF ? ((flags & 6) ? (flags & 0xFF) : ArchiveFile::kFormatXml) : 0u, file.Format());
            SCOPED_TRACE(flags);
            zyn::test::ExpectSameSample(written, read);
        }
    }
}

TEST_F(ArchiveFileTest, SystemFlagWords)
{
    const CString path = PathOf("db.xml");
    // The name holds markup characters, so it only comes back intact if they are escaped on
    // writing and restored on reading.
    Record written{"name <&>", -5};
    {
        ArchiveFile file(path);
        file.OpenOutputArchive(0x78000007) << make_nvp("XmlDBFile", written);
        file.Close();
    }
    EXPECT_EQ("\xA5\xA5\xA5\x07", ReadFile(path.str()).substr(0, 4));
    {
        ArchiveFile file(path);
        Record read;
        file.OpenInputArchive(0x78000007) >> make_nvp("XmlDBFile", read);
        EXPECT_EQ(7u, file.Format());
        EXPECT_EQ(written.name, read.name);
        EXPECT_EQ(-5, read.value);
    }

    // Plain, no declaration: the scan finds text and the file parses as it is.
    {
        ArchiveFile file(path);
        file.OpenOutputArchive(0x78000001) << make_nvp("device", written);
        file.Close();
    }
    EXPECT_EQ("<device>", ReadFile(path.str()).substr(0, 8));
    {
        ArchiveFile file(path);
        Record read;
        file.OpenInputArchive(0x78000001) >> make_nvp("device", read);
        EXPECT_EQ(ArchiveFile::kFormatText, file.Format());
        EXPECT_EQ(-5, read.value);
    }

    // 0x100 with compression: compressed without header, unreadable later.
    {
        ArchiveFile file(path);
        file.OpenOutputArchive(0x78000102) << make_nvp("device", written);
        file.Close();
    }
    EXPECT_NE("\xA5\xA5\xA5", ReadFile(path.str()).substr(0, 3));
    ArchiveFile file(path);
    try
    {
        // The document is parsed while it is opened, so the error comes from this call, before any
        // value is asked for.
        file.OpenInputArchive(0x78000001);
        FAIL() << "compressed data without header parsed";
    }
    catch (const xml_archive_exception& e)
    {
        EXPECT_EQ(4, e.xml_code());
    }
    // The detected format can still be read after the failed open.
    EXPECT_EQ(ArchiveFile::kFormatBinary, file.Format());
}

TEST_F(ArchiveFileTest, DamagedFilteredFilesFailToParse)
{
    const CString path = PathOf("db.xml");
    std::vector<Record> many(2000, Record{"some repeated text", 1});
    {
        ArchiveFile file(path);
        auto& ar = file.OpenOutputArchive(0x78000007);
        // The root element is opened and closed by hand so that all the records can be streamed
        // into one document; each save_start needs its save_end.
        ar.save_start("XmlDBFile");
        for (Record& r : many)
            ar << make_nvp("Record", r);
        ar.save_end("XmlDBFile");
        file.Close();
    }
    const std::string whole = ReadFile(path.str());
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"cut before the end marker", whole.substr(0, whole.size() - 6)},
        {"plain text behind an encryption header", "\xA5\xA5\xA5\x04<XmlDBFile/>"},
        {"header only", "\xA5\xA5\xA5\x07"},
    };
    for (const Case& c : cases)
    {
        WriteFile(path.str(), c.bytes);
        ArchiveFile file(path);
        // Stays at -1 if nothing is thrown, so a damaged file that opens fails the check below
        // just as a wrong code does.
        int code = -1;
        try
        {
            file.OpenInputArchive(0x78000007);
        }
        catch (const xml_archive_exception& e)
        {
            code = e.xml_code();
        }
        EXPECT_EQ(4, code) << c.what;
    }
}

TEST_F(ArchiveFileTest, OpenFailuresAndIsEncrypted)
{
    ArchiveFile missing(PathOf("missing.xml"));
    // A missing file counts as not encrypted and raises nothing; only opening it is an error.
    EXPECT_FALSE(missing.IsEncrypted());
    try
    {
        missing.OpenInputArchive(0);
        FAIL();
    }
    catch (const QVException& e)
    {
        EXPECT_EQ("Cannot open archive for input: " + (dir / "missing.xml").string(), e.what());
    }
    ArchiveFile noFolder(PathOf("no/such/folder.xml"));
    try
    {
        noFolder.OpenOutputArchive(0);
        FAIL();
    }
    catch (const QVException& e)
    {
        EXPECT_EQ("Cannot open file for output: " + (dir / "no/such/folder.xml").string(), e.what());
    }

    // The answer follows bit 4 of the header's last byte: 03 is 1 + 2, so not encrypted, while 05
    // is 1 + 4 and is. The two bytes behind it are mere filler.
    WriteFile(dir / "compressed.bin", "\xA5\xA5\xA5\x03xx");
    EXPECT_FALSE(ArchiveFile(PathOf("compressed.bin")).IsEncrypted());
    WriteFile(dir / "enc.bin", "\xA5\xA5\xA5\x05xx");
    EXPECT_TRUE(ArchiveFile(PathOf("enc.bin")).IsEncrypted());
}

// A database, a help index or a project read through an archive: a FIFO
// under the name is refused as a file that cannot be opened, at once.
TEST_F(ArchiveFileTest, AFifoIsRefusedWithoutWaiting)
{
    const std::filesystem::path fifo = dir / "db.xmldb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ArchiveFile file(CString(fifo.string()));
    // Opening a FIFO for reading normally waits until a writer appears, so an ordinary open would
    // hang here. IsEncrypted() has to answer false instead.
    EXPECT_FALSE(zyn::test::WithinSecondsOf(fifo, [&] { return file.IsEncrypted(); }));
    const std::string thrown = zyn::test::WithinSecondsOf(fifo,
                                                          [&]
                                                          {
                                                              try
                                                              {
                                                                  file.OpenInputArchive(0);
                                                              }
                                                              catch (const QVException& e)
                                                              {
                                                                  return std::string(e.what());
                                                              }
                                                              // Returned when nothing was thrown, so the
                                                              // comparison below fails with a readable word.
                                                              return std::string("opened");
                                                          });
    EXPECT_EQ(thrown, "Cannot open archive for input: " + fifo.string());
}

TEST_F(ArchiveFileTest, WriteToAFullDeviceIsReported)
{
    for (ArchiveFlags flags : {0x78000001u, 0x78000007u})
    {
        // On Linux every write to this device fails for lack of space, which stands in for a full
        // disk.
        ArchiveFile file("/dev/full");
        auto& ar = file.OpenOutputArchive(flags);
        ar.save_start("XmlDBFile");
        // Enough records to overflow the buffers, so writing fails midway. The loop stands outside
        // EXPECT_THROW, so the error must be held back and reported by Close().
        for (int i = 0; i < 5000; ++i)
        {
            Record r{"text that fills the buffers", i};
            ar << make_nvp("Record", r);
        }
        ar.save_end("XmlDBFile");
        EXPECT_THROW(file.Close(), xml_archive_exception) << std::hex << flags;
    }
    // Small enough to sit in the buffers until the close.
    ArchiveFile file("/dev/full");
    Record r{"x", 1};
    file.OpenOutputArchive(0x78000001) << make_nvp("r", r);
    EXPECT_THROW(file.Close(), xml_archive_exception);
}

TEST_F(ArchiveFileTest, AMillionNestedElementsEndInAnErrorNotACrash)
{
    RegisterArchiveExports();
    constexpr std::size_t kDepth = 1000000;
    std::string doc = "<?xml version=\"1.0\"?>\n<zyn_quillane_archive version=\"2\"><tree>";
    // Each level takes seven characters, three to open and four to close, so a million levels need
    // 7,000,000; the extra 40 cover the closing tags of the frame.
    doc.reserve(doc.size() + kDepth * 7 + 40);
    for (std::size_t i = 0; i < kDepth; ++i)
        doc += "<a>";
    for (std::size_t i = 0; i < kDepth; ++i)
        doc += "</a>";
    doc += "</tree></zyn_quillane_archive>";

    // Plain, and behind the compression and the cipher, where the document is
    // only seen once the filters have unpacked it.
    for (const ArchiveFlags flags : {0x1u, 0x7u})
    {
        SCOPED_TRACE(flags);
        const std::filesystem::path path = dir / "deep.xml";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            if (flags & 6)
            {
                // The header is written straight to the file, ahead of the filters, because a
                // reader must see it before it can choose them.
                out.write("\xA5\xA5\xA5\x07", 4);
                FilteringOstream<EncryptionInserter> cipher(out, 0x4000);
                FilteringOstream<CompressionInserter> zip(cipher, 0x8000, Z_DEFAULT_COMPRESSION);
                zip << doc;
                // The compressor finishes first, since its last bytes still have to pass through
                // the cipher; only then may the cipher end.
                ASSERT_TRUE(zip.finish());
                ASSERT_TRUE(cipher.finish());
            }
            else
                out << doc;
        }
        ArchiveFile file(CString(path.string()));
        int code = 0;
        try
        {
            TagWrapper wrapper;
            file.OpenInputArchive(flags) >> make_nvp("tree", wrapper);
            // Reached only if the read wrongly succeeds; the pointer then takes over the tree so
            // that it is freed.
            std::unique_ptr<Tag> owned(wrapper.m_tag);
            ADD_FAILURE() << "a million levels were read";
        }
        catch (const xml_archive_exception& e)
        {
            code = e.xml_code();
        }
        EXPECT_EQ(4, code);
    }
}
