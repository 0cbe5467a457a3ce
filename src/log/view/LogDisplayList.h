#pragma once

#include "log/core/LogColors.h"
#include "log/core/LogToken.h"
#include "log/core/TextBlock.h"

#include <cstdint>
#include <cstring>
#include <memory>

// The items an output pane keeps per token of its channel's stored mark-up.
// Painting, copying, export and search walk them instead of the mark-up.
// Items own their successor; the list is taken apart front to back, never by
// recursion.
namespace logview
{
struct dl_item
{
    explicit dl_item(int k) : kind(k) {}
    virtual ~dl_item() = default;
    dl_item(const dl_item&) = delete;
    dl_item& operator=(const dl_item&) = delete;

    int kind;
    std::unique_ptr<dl_item> next;
    dl_item* previous = nullptr;
};

struct dl_line;

// The painter's state where a chunk starts, kept so that a paint far down a
// long text can start at the nearest chunk instead of the first item.
struct PaintCheckpoint
{
    unsigned generation = 0; // 0: not taken yet
    std::uint32_t textWord = 0;
    std::uint32_t backWord = 0;
    int styleBits = 0;
    int sectionBits = 0;
};

struct dl_chunk : dl_item
{
    dl_chunk(const TextBlock* b, long long line) : dl_item(LogToken::BlockStart), block(b), firstLine(line) {}
    const TextBlock* block;
    dl_chunk* nextChunk = nullptr;
    // The number of line ends the pane had met before this chunk (counted
    // from the last rebuild, trimmed lines included).
    long long firstLine;
    PaintCheckpoint checkpoint;
};

struct dl_section : dl_item
{
    explicit dl_section(const char* h) : dl_item(LogToken::RunStart), header(h) {}
    TextBlock::RunHeader Header() const
    {
        TextBlock::RunHeader value;
        std::memcpy(&value, header, sizeof value);
        return value;
    }
    int Level() const { return static_cast<int>(Header().levelLow); }
    std::uint64_t Mask() const { return Header().Mask(); }

    dl_section* nextSection = nullptr;
    const char* header;
    dl_line* firstLine = nullptr;
};

struct dl_line : dl_item
{
    dl_line() : dl_item(LogToken::NewLine) {}
    dl_line* nextLine = nullptr;
};

// A stretch of stored mark-up, first through last byte (inclusive).
struct dl_run : dl_item
{
    dl_run(int k, const char* f, const char* l) : dl_item(k), first(f), last(l) {}
    virtual void Resolve() {}
    std::size_t Length() const { return static_cast<std::size_t>(last - first + 1); }
    // An element whose second byte is '/'.
    bool IsClosing() const { return last > first && first[1] == '/'; }

    const char* first;
    const char* last;
};

struct dl_text : dl_run
{
    dl_text(const char* f, const char* l) : dl_run(LogToken::Text, f, l) {}
};

struct dl_escape : dl_run
{
    dl_escape(const char* f, const char* l) : dl_run(LogToken::Entity, f, l), ch(Decode(f, l)) {}
    // The five entities the channel writes; anything else is shown as '?'.
    static char Decode(const char* f, const char* l);
    char ch;
};

struct dl_tag : dl_run
{
    dl_tag(int k, const char* f, const char* l) : dl_run(k, f, l) {}
};

struct dl_color : dl_tag
{
    // The colour of an opening element: the six hex digits after its first
    // '"'; the default word for a closing element or one without a quote.
    dl_color(int k, const char* f, const char* l);
    std::uint32_t color;
};

struct dl_style : dl_tag
{
    dl_style(int k, const char* f, const char* l) : dl_tag(k, f, l) {}
    // Takes the bits of the nearest earlier style item and sets or clears
    // its own.
    void Resolve() override;
    int bits = 0;
};

// What kind of token the builder makes an item of (false for kinds it does
// not know, which are left out).
std::unique_ptr<dl_run> MakeRunItem(int kind, const char* first, const char* last);
} // namespace logview
