#include "projector/commands/TagCommand.h"

#include "projector/commands/CommandAttributes.h"
#include "projector/commands/TagI2C.h"
#include "projector/data/DataTagSyntax.h"
#include "projector/data/TagData.h"

#include <algorithm>

void TagCommand::ApplyAttribute(const CString& name, const CString& value)
{
    if (name.CompareNoCase("id") == 0)
        m_id = value;
    else if (name.CompareNoCase("if") == 0)
        m_if = value;
    else if (name.CompareNoCase("read") == 0)
        m_readSubAddress = DataTagSyntax::ParseSigned(value);
    else if (name.CompareNoCase("write") == 0)
        m_writeSubAddress = DataTagSyntax::ParseSigned(value);
    else if (name.CompareNoCase("dir") == 0 || name.CompareNoCase("direction") == 0)
    {
        if (value.CompareNoCase("readonly") == 0 || value.CompareNoCase("r") == 0 ||
            value.CompareNoCase("read") == 0)
            m_direction = kRead;
        else if (value.CompareNoCase("writeonly") == 0 || value.CompareNoCase("w") == 0 ||
                 value.CompareNoCase("write") == 0)
            m_direction = kWrite;
        else if (value.CompareNoCase("readwrite") == 0 || value.CompareNoCase("rw") == 0)
            m_direction = kReadWrite;
        else
            throw CString("Unrecognized command direction: ") + value;
    }
    else if (name.CompareNoCase("StatusOnRead") == 0)
        m_statusOnRead = CommandAttributes::ParseBoolAttribute(name, value);
    else if (name.CompareNoCase("ReadyCheck") == 0)
        m_readyCheck = CommandAttributes::ParseBoolAttribute(name, value);
    else if (name.CompareNoCase("ErrorCheck") == 0)
        m_errorCheck = CommandAttributes::ParseBoolAttribute(name, value);
    else if (name.CompareNoCase("run") == 0)
        m_runAfter = value.CompareNoCase("after") == 0;
    else if (name.CompareNoCase("pri") == 0 || name.CompareNoCase("priority") == 0)
        m_priority = DataTagSyntax::ParseSigned(value);
    else if (name.CompareNoCase("holdoffuntil") == 0 || name.CompareNoCase("holdoff") == 0 ||
             name.CompareNoCase("hold") == 0)
    {
        // A truth word switches the hold-off to the device's readiness or
        // off; any other text is the hold-off expression itself.
        bool on = false;
        try
        {
            on = CommandAttributes::ParseBoolAttribute(name, value);
        }
        catch (const CString&)
        {
            m_hold = value;
            return;
        }
        m_hold = on ? CString(CommandAttributes::kReadyMarker) : CString();
    }
    else
        throw CString("Unrecognized Command attribute: ") + name;
}

TagI2C* TagCommand::GetI2C() const
{
    for (Tag* tag = GetParent(); tag; tag = tag->GetParent())
        if (tag->GetName().CompareNoCase("i2c") == 0)
            if (auto* device = dynamic_cast<TagI2C*>(tag))
                return device;
    throw CString("Cannot find <i2c> parent tag");
}

CString TagCommand::GetHold() const
{
    // Resolved when asked, so the answer is the same whenever the device's
    // ready attribute was read.
    if (m_hold == CommandAttributes::kReadyMarker)
        return GetI2C()->GetReady();
    return m_hold;
}

std::unique_ptr<Tag> TagCommand::AddChild(std::unique_ptr<Tag> child)
{
    auto* data = dynamic_cast<TagData*>(child.get());
    auto refused = LayoutTag::AddChild(std::move(child));
    if (!refused && data)
        m_dataTags.push_back(data);
    return refused;
}

std::unique_ptr<Tag> TagCommand::RemoveChild(Tag* child)
{
    auto removed = LayoutTag::RemoveChild(child);
    if (removed)
        std::erase(m_dataTags, dynamic_cast<TagData*>(removed.get()));
    return removed;
}

int TagCommand::Encode(FieldProducer* producer, std::uint8_t* out, int budget, int usageFilter)
{
    int written = 0;
    for (TagData* data : m_dataTags)
    {
        const int left = budget == TagData::kNoBudget ? TagData::kNoBudget : std::max(budget - written, 0);
        written += data->Encode(producer, out + written, left, usageFilter);
    }
    return written;
}

int TagCommand::Decode(VariableMap& variables, std::uint8_t* data, int length)
{
    int consumed = 0;
    for (TagData* tag : m_dataTags)
    {
        if (length - consumed < 1)
            break;
        consumed += tag->Decode(variables, data + consumed, length - consumed);
    }
    return consumed;
}

int TagCommand::GetSize(int usageFilter, int mode)
{
    std::int64_t total = 0;
    for (TagData* data : m_dataTags)
    {
        total += data->GetSize(usageFilter, mode);
        TagData::CheckCommandSize(total);
    }
    return static_cast<int>(total);
}
