#include "projector/commands/TagLogFormatting.h"

#include "log/streams/tostream.h"
#include "projector/data/DataTagSyntax.h"

void TagLogFormatting::AddContent(const CString& text)
{
    // The tree keeps the text as read (cleaned); the log gets it expanded.
    Tag::AddContent(text);
    m_items.emplace_back(DataTagSyntax::ReplaceEscapes(Tag::CleanText(text, false)));
}

std::unique_ptr<Tag> TagLogFormatting::AddChild(std::unique_ptr<Tag> child)
{
    auto* formatting = dynamic_cast<TagLogFormatting*>(child.get());
    if (!formatting)
    {
        const CString error = CString("Unsupported tag under <log> tag: ") + child->GetName();
        if (const auto site = m_childErrorSite.lock())
            site->Raise(error);
        throw error;
    }
    auto refused = TagGroup::AddChild(std::move(child));
    if (!refused)
        m_items.emplace_back(formatting);
    return refused;
}

void TagLogFormatting::WriteItems(tostream& stream)
{
    for (const Item& item : m_items)
    {
        if (const auto* text = std::get_if<CString>(&item))
            stream << *text;
        else
            std::get<TagLogFormatting*>(item)->Write(stream);
    }
}

void TagLogFormatting::Write(tostream& stream)
{
    if (IsNullStream(stream))
        return;
    WriteItems(stream);
}

void TagBold::Write(tostream& stream)
{
    if (IsNullStream(stream))
        return;
    stream << LogBold;
    WriteItems(stream);
    stream << LogEndBold;
}

void TagItalic::Write(tostream& stream)
{
    if (IsNullStream(stream))
        return;
    stream << LogItalic;
    WriteItems(stream);
    stream << LogEndItalic;
}

void TagUnderline::Write(tostream& stream)
{
    if (IsNullStream(stream))
        return;
    stream << LogUnderline;
    WriteItems(stream);
    stream << LogEndUnderline;
}

void TagError::Write(tostream& stream)
{
    if (IsNullStream(stream))
        return;
    stream << LogError;
    WriteItems(stream);
    stream << LogNormal;
}

void TagWarning::Write(tostream& stream)
{
    if (IsNullStream(stream))
        return;
    stream << LogWarning;
    WriteItems(stream);
    stream << LogNormal;
}

void TagInfo::Write(tostream& stream)
{
    if (IsNullStream(stream))
        return;
    stream << LogDebug;
    WriteItems(stream);
    stream << LogNormal;
}
