#pragma once

#include <cstdint>

namespace zyn::archive
{
// The flags word given to the archive file holder and passed on unchanged to
// the archives. Stored files depend on these bit values.
using ArchiveFlags = std::uint32_t;

namespace flags
{
inline constexpr ArchiveFlags BoostCompatible = 0x80000000u; // DOCTYPE, boost root, long names, "_" ids
inline constexpr ArchiveFlags NoClassInfo = 0x40000000u; // no class, object, tracking or version attributes
inline constexpr ArchiveFlags NoRoot = 0x20000000u; // the first named element is the document element
inline constexpr ArchiveFlags NoDeclaration = 0x10000000u; // writer only
inline constexpr ArchiveFlags SkipMissing = 0x08000000u; // reader only: absent elements are tolerated
inline constexpr ArchiveFlags NoFileHeader = 0x100u; // file holder: filters without the four-byte header
inline constexpr ArchiveFlags Encrypt = 0x4u;
inline constexpr ArchiveFlags Compress = 0x2u;
} // namespace flags
} // namespace zyn::archive
