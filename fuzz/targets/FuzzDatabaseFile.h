#pragma once

#include "persist/streams/CompressionInserter.h"
#include "persist/streams/EncryptionInserter.h"
#include "persist/streams/FilteringOstream.h"

#include <filesystem>
#include <fstream>
#include <string_view>

// The file helpers of the database targets. A database file is enciphered
// and compressed, which random bytes never get through: these targets take
// the XML text of the file and write it the way the program saves it, unless
// the input already starts with the archive header, which is then fuzzed
// together with the layers under it.
namespace zyn::fuzz
{
inline bool HasArchiveHeader(std::string_view bytes)
{
    return bytes.starts_with("\xA5\xA5\xA5");
}

// The bytes as they are, or the text behind the header of a compressed and
// enciphered archive.
inline void WriteDatabaseFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (HasArchiveHeader(bytes))
    {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return;
    }
    out.write("\xA5\xA5\xA5\x07", 4);
    FilteringOstream<EncryptionInserter> encrypt(out, 0x4000);
    {
        FilteringOstream<CompressionInserter> compress(encrypt, 0x8000, Z_DEFAULT_COMPRESSION);
        compress.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        compress.finish();
    }
    encrypt.finish();
}
} // namespace zyn::fuzz
