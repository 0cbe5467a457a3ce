#include "project/ProjectclassMarkup.h"

#include "persist/markup/Tag.h"

#include <string>

void WriteProjectclassMarkup(std::ostream& out, const Tag& tag, int depth)
{
    const std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
    out << indent << '<' << tag.GetName().str() << '>' << tag.GetText().str();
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
