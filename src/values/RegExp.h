#pragma once

#include "platform/CString.h"
#include "values/RegExpMatchContext.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The suite's own regular-expression engine. Its dialect is not the common
// one, and stored project classes and panel files depend on it:
//   {...}  match group, numbered from 0 in the order of its '{'
//   (...)  grouping without recording
//   a|b    alternation of SINGLE elements: ab|cd is a, then b or c, then d
//   !x     succeeds, consuming nothing, when the atom x does not match here
//   \N     back reference to group N (decimal)
//   \a \b \c \d \h \n \q \w \z  abbreviations (only the first element of each
//          expansion is used, so \q is a double-quoted string only)
//   ^      anchors only as the first pattern character, $ only as the last
//   ? * +  greedy, ?? *? +? lazy
// A pattern is compiled once into a list of 8-byte instructions and then run
// by a backtracking matcher. The compiler also works out which bytes can
// start a match, so a search skips the positions where an attempt could only
// fail; the attempts that are made, and their order, stay the same.
class RegExp
{
public:
    enum Error
    {
        NoError = 0,
        OutOfMemory = 1,
        MissingBrace = 2,
        MissingParenthesis = 3,
        MissingBracket = 4,
        InternalError = 5,
        EmptyRange = 6,
        BadBackReference = 7,
        InvalidRange = 8,
        EmptyRepeat = 9,
        InvalidInput = 10,
    };

    RegExp() = default;

    // Compiles `pattern`; returns 0 or the error code (see GetRegExpErrorText).
    // A pattern that is not case-sensitive is compiled from a lower-cased copy
    // and matched against the texts read as lower-cased (ASCII letters only).
    int Parse(const char* pattern, bool caseSensitive = true);

    // Searches `text` from its first character on. On return `end`, when
    // given, points at the end of the match, or where a failed search stopped,
    // in the caller's text. A null text or context, or a pattern that did not
    // compile, gives false.
    bool Match(const char* text, RegExpMatchContext* context, const char** end = nullptr) const;

    int GetError() const { return m_error; }
    int GetGroupCount() const { return m_groups; }
    bool IsCaseSensitive() const { return m_caseSensitive; }

    // One instruction: a kind and a 32-bit operand. A character-class
    // instruction is followed by its 256-bit membership map in four entries.
    struct Instruction
    {
        std::uint32_t op;
        std::uint32_t arg;
    };

private:
    template <bool Fold>
    bool Search(const char* text, RegExpMatchContext& context, std::int64_t& start) const;
    template <bool Fold>
    bool Run(const char* text, std::int64_t start, RegExpMatchContext& context) const;
    void ComputeStartBytes();

    int m_error = 0;
    std::vector<Instruction> m_program;
    int m_groups = 0;
    int m_cells = 0;
    bool m_caseSensitive = true;
    bool m_anchored = false;
    bool m_compiled = false;
    // Non-zero for each byte of the caller's text at which an attempt can
    // consume its first character. Only used when m_skipStarts is set: the
    // pattern cannot match without consuming and some byte can never start a
    // match.
    std::array<std::uint8_t, 256> m_startBytes{};
    bool m_skipStarts = false;
    // The most backtracking entries an attempt can push before it consumes
    // anything: a context whose bound is above it never runs out of stack on
    // a skipped position, so skipping one cannot change a result.
    std::size_t m_pushesBeforeConsuming = 0;
    // Characters every match contains, one after the other: the longest run
    // of plain characters at the top level of the pattern (as compared, so
    // lower-case when case is ignored). `m_prefixLength` of them begin every
    // match: the program starts with them, so an attempt elsewhere fails on
    // its first instructions without pushing anything.
    std::string m_required;
    std::size_t m_prefixLength = 0;
};

// The message for a compile error code.
const char* GetRegExpErrorText(int code);

// Puts a backslash before every \ . [ ] ( ) { } ^ - ? + * $ ! | so that the
// text, used as a pattern, matches itself.
void EscapeRegExpText(CString& text);

// The syntax help shown to users who ask for it in a find or filter box. The
// text is kept as users have always seen it, although some lines describe
// the engine loosely.
const char* GetRegExpHelpText();
