#include "persist/markup/Tag.h"

#include "platform/Numbers.h"

#include <string>

namespace
{
char AsciiLower(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

CString LowerAscii(const char* text)
{
    std::string s(text ? text : "");
    for (char& ch : s)
        ch = AsciiLower(ch);
    return CString(std::move(s));
}

bool StartsWith(const CString& text, const CString& prefix)
{
    return text.str().starts_with(prefix.str());
}

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte that cannot
// start one.
int Utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}
} // namespace

Tag::Tag(const CString& name)
{
    SetName(name);
}

Tag::~Tag()
{
    m_parent = nullptr;
}

void Tag::SetParent(Tag* parent)
{
    m_parent = parent;
}

void Tag::SetAttribute(const CString& name, const CString& value)
{
    if (m_attributes.capacity() == 0)
        m_attributes.reserve(4); // most elements carry a few; saves regrowing
    m_attributes.emplace_back(name, value);
}

void Tag::AddContent(const CString& text)
{
    m_contents.push_back(std::make_unique<Content>(CleanText(text, false)));
}

void Tag::AddComment(const CString& text)
{
    m_contents.push_back(std::make_unique<Comment>(CleanText(text, true)));
}

void Tag::RemoveContents()
{
    std::erase_if(m_contents, [](const std::unique_ptr<Content>& item) { return !item->IsComment(); });
}

void Tag::RemoveComments()
{
    std::erase_if(m_contents, [](const std::unique_ptr<Content>& item) { return item->IsComment(); });
}

std::unique_ptr<Tag> Tag::AddChild(std::unique_ptr<Tag> child)
{
    return child;
}

std::unique_ptr<Tag> Tag::RemoveChild(Tag*)
{
    return nullptr;
}

TagPosition Tag::FindChildPosition(const Tag*) const
{
    return {};
}

Tag* Tag::FindChild(const char*) const
{
    return nullptr;
}

TagPosition Tag::GetFirstChildPosition() const
{
    return {};
}

Tag* Tag::GetNextChild(TagPosition&) const
{
    return nullptr;
}

CString Tag::GetString(const char* path, const CString& defaultValue) const
{
    CString tagPath(path);
    const CString attribute = SplitPath(tagPath);
    const Tag* tag = FindTag(tagPath);
    if (!tag)
        return defaultValue;
    if (!attribute.IsEmpty())
        return tag->GetAttribute(attribute, defaultValue);
    return tag->GetText();
}

int Tag::GetInt(const char* path, int defaultValue) const
{
    CString tagPath(path);
    const CString attribute = SplitPath(tagPath);
    const Tag* tag = FindTag(tagPath);
    if (!tag)
        return defaultValue;
    if (!attribute.IsEmpty())
        return tag->GetAttributeInt(attribute, defaultValue);
    return static_cast<int>(zyn::StrToUL(tag->GetText()));
}

double Tag::GetDouble(const char* path, double defaultValue) const
{
    CString tagPath(path);
    const CString attribute = SplitPath(tagPath);
    const Tag* tag = FindTag(tagPath);
    if (!tag)
        return defaultValue;
    if (!attribute.IsEmpty())
        return tag->GetAttributeDouble(attribute, defaultValue);
    return zyn::AtoF(tag->GetText());
}

bool Tag::GetBool(const char* path, bool defaultValue) const
{
    CString tagPath(path);
    const CString attribute = SplitPath(tagPath);
    const Tag* tag = FindTag(tagPath);
    if (!tag)
        return defaultValue;
    if (!attribute.IsEmpty())
        return tag->GetAttributeBool(attribute, defaultValue);
    return IsTrue(tag->GetText());
}

CString Tag::GetAttribute(const char* name, const CString& defaultValue) const
{
    const std::string_view wanted(name ? name : "");
    for (const auto& attribute : m_attributes)
    {
        if (attribute.m_name.str() == wanted)
            return attribute.m_value;
    }
    return defaultValue;
}

int Tag::GetAttributeInt(const char* name, int defaultValue) const
{
    const CString value = GetAttribute(name, kNotFound);
    if (value == kNotFound)
        return defaultValue;
    return static_cast<int>(zyn::StrToUL(value));
}

double Tag::GetAttributeDouble(const char* name, double defaultValue) const
{
    const CString value = GetAttribute(name, kNotFound);
    if (value == kNotFound)
        return defaultValue;
    return zyn::AtoF(value);
}

bool Tag::GetAttributeBool(const char* name, bool defaultValue) const
{
    const CString value = GetAttribute(name, kNotFound);
    if (value == kNotFound)
        return defaultValue;
    return IsTrue(value);
}

Tag* Tag::FindTag(const char* path) const
{
    const std::string_view whole(path ? path : "");
    std::size_t start = 0;
    std::size_t dot = whole.find('.');
    const CString first(whole.substr(0, dot));
    if (first.CompareNoCase(m_name) != 0)
        return nullptr;
    // The walk hands out non-const tags: the tree is navigated through
    // pointers the way its owners use it.
    Tag* current = const_cast<Tag*>(this);
    while (dot != std::string_view::npos)
    {
        start = dot + 1;
        dot = whole.find('.', start);
        const CString part(whole.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        current = current->FindChild(part);
        if (!current)
            return nullptr;
    }
    return current;
}

CString Tag::SplitPath(CString& path) const
{
    const int bar = path.Find('|');
    if (bar < 0)
        return CString();
    CString attribute = path.Mid(bar + 1);
    path.Truncate(bar);
    return attribute;
}

std::vector<Tag*> Tag::GetChildren(const char* path) const
{
    std::vector<Tag*> result;
    if (const Tag* tag = FindTag(path))
    {
        TagPosition position = tag->GetFirstChildPosition();
        while (position)
            result.push_back(tag->GetNextChild(position));
    }
    return result;
}

std::vector<Tag*> Tag::GetChildrenNamed(const char* path, const char* name) const
{
    const CString wanted = LowerAscii(name);
    std::vector<Tag*> result;
    for (Tag* child : GetChildren(path))
    {
        if (child->GetName() == wanted)
            result.push_back(child);
    }
    return result;
}

std::vector<Tag*> Tag::GetChildrenContaining(const char* path, const char* text, int position) const
{
    const CString wanted = LowerAscii(text);
    std::vector<Tag*> result;
    for (Tag* child : GetChildren(path))
    {
        const std::string& name = child->GetName().str();
        bool match = false;
        if (wanted.IsEmpty())
            match = true;
        else if (position == -1)
            match = name.find(wanted.str()) != std::string::npos;
        else if (position >= 0 && static_cast<std::size_t>(position) <= name.size())
            match = name.compare(static_cast<std::size_t>(position), wanted.str().size(), wanted.str()) == 0;
        if (match)
            result.push_back(child);
    }
    return result;
}

std::vector<Tag*> Tag::GetNumberedChildren(const char* path, const char* prefix) const
{
    const CString wanted = LowerAscii(prefix);
    std::vector<Tag*> result;
    if (wanted.IsEmpty())
        return result;
    for (Tag* child : GetChildren(path))
    {
        const std::string& name = child->GetName().str();
        if (!name.starts_with(wanted.str()))
            continue;
        const std::string_view number = std::string_view(name).substr(wanted.str().size());
        if (number.empty() || number.front() < '1' || number.front() > '9')
            continue;
        bool digits = true;
        for (char ch : number)
            digits = digits && zyn::IsDigit(ch);
        if (digits)
            result.push_back(child);
    }
    return result;
}

CString Tag::NormalizeName(const CString& name)
{
    std::string out;
    out.reserve(name.str().size());
    for (char ch : name.str())
    {
        if (ch == ' ')
            out += '_';
        else if (zyn::IsAlnum(ch) || ch == '_')
            out += ch;
    }
    return CString(std::move(out));
}

void Tag::SetName(const CString& name)
{
    m_name = NormalizeName(name);
}

CString Tag::GetText() const
{
    CString text;
    for (const auto& item : m_contents)
    {
        if (!item->IsComment())
            text += item->GetText();
    }
    return text;
}

void Tag::SetText(const CString& text)
{
    RemoveContents();
    AddContent(text);
}

CString Tag::GetComment() const
{
    CString text;
    for (const auto& item : m_contents)
    {
        if (item->IsComment())
            text += item->GetText();
    }
    return text;
}

void Tag::SetComment(const CString& text)
{
    RemoveComments();
    AddComment(text);
}

void Tag::CollectByPrefix(const char* path, const char* prefix, std::vector<Tag*>& result, Tag* start) const
{
    const CString wanted(prefix);
    if (wanted.IsEmpty())
        return;
    const bool explicitStart = start != nullptr;
    const Tag* from = explicitStart ? start : FindTag(path);
    if (!from)
        return;
    CollectFrom(from, explicitStart, wanted, result);
}

void Tag::CollectFrom(const Tag* start, bool examineStart, const CString& prefix, std::vector<Tag*>& result)
{
    if (examineStart && StartsWith(start->GetName(), prefix))
    {
        result.push_back(const_cast<Tag*>(start));
        return;
    }
    TagPosition position = start->GetFirstChildPosition();
    while (position)
    {
        Tag* child = start->GetNextChild(position);
        if (StartsWith(child->GetName(), prefix))
            result.push_back(child);
        TagPosition inner = child->GetFirstChildPosition();
        while (inner)
            CollectFrom(child->GetNextChild(inner), true, prefix, result);
    }
}

bool Tag::IsTrue(const char* text)
{
    const CString value(text);
    if (value.CompareNoCase("true") == 0 || value.CompareNoCase("yes") == 0 || value.CompareNoCase("on") == 0 ||
        value.CompareNoCase("t") == 0)
        return true;
    return zyn::StrToL(value, nullptr, 10) != 0;
}

CString Tag::CleanText(const CString& text, bool isComment)
{
    std::string s = text.str();
    // Dropping characters comes first: what is left must already be clean,
    // or a text read back would be cleaned differently ("a \x01" would keep
    // a trailing blank, "-\xE9-" would make a "--" inside a comment).

    // Compacted in place: the result is never longer than the input.
    std::size_t out = 0;
    for (std::size_t i = 0; i < s.size();)
    {
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte < 0x80)
        {
            const bool control = byte < 0x20 || byte == 0x7F;
            if (byte != '\r' && (!control || zyn::IsSpace(static_cast<char>(byte))))
                s[out++] = static_cast<char>(byte);
            ++i;
            continue;
        }
        // Non-ASCII: the curly quotes become straight ones, everything else
        // goes. A broken sequence is dropped a byte at a time.
        const int length = Utf8SequenceLength(byte);
        bool complete = length > 1 && i + static_cast<std::size_t>(length) <= s.size();
        for (int k = 1; complete && k < length; ++k)
            complete = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (!complete)
        {
            ++i;
            continue;
        }
        if (length == 3 && byte == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80)
        {
            const auto last = static_cast<unsigned char>(s[i + 2]);
            if (last == 0x98 || last == 0x99)
                s[out++] = '\'';
            else if (last == 0x9C || last == 0x9D)
                s[out++] = '"';
        }
        i += static_cast<std::size_t>(length);
    }
    s.resize(out);
    if (isComment)
    {
        for (std::size_t at = s.find("--"); at != std::string::npos; at = s.find("--", at + 2))
            s.replace(at, 2, "==");
    }
    while (!s.empty() && zyn::IsSpace(s.back()))
        s.pop_back();
    return CString(std::move(s));
}
