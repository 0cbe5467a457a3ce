#include "persist/markup/MarkupToken.h"

const char* MarkupToken::KindName(MarkupTokenKind kind)
{
    switch (kind)
    {
    case MarkupTokenKind::StartTag:
        return "start tag (\"<\")";
    case MarkupTokenKind::CloseTag:
        return "close tag (\"</\")";
    case MarkupTokenKind::CharacterData:
        return "character data";
    case MarkupTokenKind::EndTag:
        return "end tag (\">\")";
    case MarkupTokenKind::Keyword:
        return "keyword";
    case MarkupTokenKind::Comment:
        return "comment (\"<!--comment-->\")";
    case MarkupTokenKind::Equals:
        return "equals (\"=\")";
    case MarkupTokenKind::Name:
        return "name";
    case MarkupTokenKind::QuotedString:
        return "quoted string";
    case MarkupTokenKind::Nothing:
        return "<nothing>";
    case MarkupTokenKind::EndOfFile:
        return "<end-of-file>";
    case MarkupTokenKind::Error:
        return "<error>";
    case MarkupTokenKind::ShortcutClose:
        return "shortcut close tag (\"/>\")";
    case MarkupTokenKind::Number:
        break;
    }
    return "<unknown>";
}

CString MarkupToken::GetName() const
{
    return text.IsEmpty() ? CString(KindName(kind)) : text;
}
