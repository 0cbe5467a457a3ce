#include "project/ProjectclassMarkup.h"

#include "persist/markup/Tag.h"

#include <string>

std::optional<std::string> MarkupElementText(std::string_view text)
{
    if (text.empty())
        return std::string();
    const char first = text.front();
    const bool blank = first == ' ' || first == '\t' || first == '\n' || first == '\r';
    const bool quote = first == '"' || first == '\'';
    const bool slash = first == '/' && !text.starts_with("/>");
    const std::size_t lastOpen = text.rfind('<');
    if (!blank && !quote && !slash && lastOpen == std::string_view::npos)
        return std::string(text);
    // The quoted string runs to the first mark of its kind and may hold '<';
    // whatever follows that mark is plain character data again.
    for (const char mark : {'"', '\''})
    {
        if (first == mark)
            continue;
        const std::size_t quoted = text.find(mark);
        if (lastOpen != std::string_view::npos && quoted != std::string_view::npos && lastOpen > quoted)
            continue;
        const std::size_t split = quoted == std::string_view::npos ? text.size() : quoted;
        std::string written;
        written.reserve(text.size() + 2);
        written += mark;
        written += text.substr(0, split);
        written += mark;
        written += text.substr(split);
        return written;
    }
    return std::nullopt;
}

const Tag* FindUnwritableTag(const Tag& tag)
{
    if (!MarkupElementText(tag.GetText().str()))
        return &tag;
    TagPosition position = tag.GetFirstChildPosition();
    while (Tag* child = tag.GetNextChild(position))
        if (const Tag* found = FindUnwritableTag(*child))
            return found;
    return nullptr;
}

void WriteProjectclassMarkup(std::ostream& out, const Tag& tag, int depth)
{
    const std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
    const std::string text = tag.GetText().str();
    out << indent << '<' << tag.GetName().str() << '>' << MarkupElementText(text).value_or(text);
    const CString comment = tag.GetComment();
    if (!comment.IsEmpty())
        out << "<!--" << comment.str() << "-->";
    TagPosition position = tag.GetFirstChildPosition();
    if (Tag* child = tag.GetNextChild(position))
    {
        out << '\n';
        for (; child; child = tag.GetNextChild(position))
            WriteProjectclassMarkup(out, *child, depth + 1);
        out << indent;
    }
    out << "</" << tag.GetName().str() << ">\n";
}
