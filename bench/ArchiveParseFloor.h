#pragma once

// The floor under every load of an archive file: the file read through the
// same filters the archive file holder stacks (decryption, decompression)
// and parsed by libxml2 with no handlers at all, so no tree and no objects
// are built. A load figure divided by this one says how much the loader adds
// to reading and parsing its own file.
#include "persist/archive/ArchiveFile.h"
#include "persist/archive/ArchiveFlags.h"
#include "persist/streams/CompressionExtractor.h"
#include "persist/streams/EncryptionExtractor.h"
#include "persist/streams/FilteringIstream.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <string>

namespace zyn::bench
{
namespace detail
{
inline int ReadFloorStream(void* context, char* buffer, int length)
{
    auto* stream = static_cast<std::istream*>(context);
    try
    {
        stream->read(buffer, length);
        const auto count = static_cast<int>(stream->gcount());
        return count == 0 && stream->bad() ? -1 : count;
    }
    catch (...)
    {
        return -1;
    }
}

inline int CloseFloorStream(void*)
{
    return 0;
}
} // namespace detail

// Whether the file was read and is well-formed XML. Counts the bytes the
// parser was given in `bytes` when asked.
inline bool ParseFloor(const std::string& path, std::size_t* bytes = nullptr)
{
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return false;
    const unsigned format = ArchiveFile::DetectFormat(file);
    std::istream* top = &file;
    // The block sizes the file holder uses.
    std::optional<FilteringIstream<EncryptionExtractor>> decrypt;
    std::optional<FilteringIstream<CompressionExtractor>> decompress;
    if (format & zyn::archive::flags::Encrypt)
        top = &decrypt.emplace(*top, 4096);
    if (format & zyn::archive::flags::Compress)
        top = &decompress.emplace(*top, 0x4000);

    // No callbacks: libxml2 checks the document and builds nothing.
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(
        xmlCreateIOParserCtxt(&sax, nullptr, detail::ReadFloorStream, detail::CloseFloorStream, top,
                              XML_CHAR_ENCODING_NONE),
        xmlFreeParserCtxt);
    if (!context)
        return false;
    xmlCtxtUseOptions(context.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseDocument(context.get());
    const bool ok = context->wellFormed != 0;
    if (bytes)
        *bytes = static_cast<std::size_t>(xmlByteConsumed(context.get()));
    if (context->myDoc)
        xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
    return ok;
}
} // namespace zyn::bench
