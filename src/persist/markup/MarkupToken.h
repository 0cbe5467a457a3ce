#pragma once

#include "platform/CString.h"

#include <cstdint>

// The kinds of token of the mark-up reader; the numbers are part of the
// language's history and kept.
enum class MarkupTokenKind : std::int32_t
{
    StartTag = 0, // "<"
    CloseTag = 1, // "</"
    CharacterData = 2,
    EndTag = 3, // ">"
    Keyword = 4, // "<!" followed by anything but "-"
    Comment = 5, // "<!--" ... "-->"
    Equals = 6, // "="
    Name = 7,
    QuotedString = 8,
    Nothing = 9, // a character that starts no token; it stays in the input
    EndOfFile = 10,
    Error = 11,
    ShortcutClose = 12, // "/>"
    Number = 13,
};

struct MarkupToken
{
    MarkupToken() = default;
    MarkupToken(MarkupTokenKind k, const CString& t = CString()) : kind(k), text(t) {}

    // How messages name the token: its text, or the name of its kind when the
    // text is empty.
    CString GetName() const;
    static const char* KindName(MarkupTokenKind kind);

    MarkupTokenKind kind = MarkupTokenKind::Nothing;
    CString text;
};
