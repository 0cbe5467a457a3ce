#include "links/core/LinkClaims.h"

#include <algorithm>
#include <utility>

namespace zyn
{
LinkClaims::Claim::Claim(Claim&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_id(std::exchange(other.m_id, 0))
{
}

LinkClaims::Claim& LinkClaims::Claim::operator=(Claim&& other) noexcept
{
    if (this != &other)
    {
        Release();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

LinkClaims::Claim::~Claim()
{
    Release();
}

void LinkClaims::Claim::Release()
{
    if (LinkClaims* owner = std::exchange(m_owner, nullptr))
        owner->Release(m_id);
    m_id = 0;
}

unsigned LinkClaims::Claim::Refusals() const
{
    return m_owner ? m_owner->RefusalsOf(m_id) : 0;
}

LinkClaims::Claim LinkClaims::Take(const LinkIdentity& link, std::string holder)
{
    if (Find(link))
        return {};
    const std::uint64_t id = m_nextId++;
    m_records.push_back({id, link, std::move(holder)});
    return Claim(*this, id);
}

std::string LinkClaims::HolderOf(const LinkIdentity& link) const
{
    const Record* record = Find(link);
    return record ? record->holder : std::string();
}

std::string LinkClaims::Refuse(const LinkIdentity& link, std::string_view attempt)
{
    Record* record = Find(link);
    if (!record)
        return {};
    ++record->refusals;
    return RefusalText(attempt, record->holder, record->link);
}

std::string LinkClaims::RefusalText(std::string_view attempt, std::string_view holder, const LinkIdentity& link)
{
    std::string text(attempt);
    text += " refused: ";
    text += holder;
    text += " is downloading over ";
    text += link.name;
    text += ". Try again when the download has ended.";
    return text;
}

LinkClaims::Record* LinkClaims::Find(const LinkIdentity& link)
{
    const auto found = std::find_if(m_records.begin(), m_records.end(),
                                    [&](const Record& record) { return record.link.SameLinkAs(link); });
    return found == m_records.end() ? nullptr : &*found;
}

const LinkClaims::Record* LinkClaims::Find(const LinkIdentity& link) const
{
    const auto found = std::find_if(m_records.begin(), m_records.end(),
                                    [&](const Record& record) { return record.link.SameLinkAs(link); });
    return found == m_records.end() ? nullptr : &*found;
}

void LinkClaims::Release(std::uint64_t id)
{
    std::erase_if(m_records, [id](const Record& record) { return record.id == id; });
}

unsigned LinkClaims::RefusalsOf(std::uint64_t id) const
{
    const auto found =
        std::find_if(m_records.begin(), m_records.end(), [id](const Record& record) { return record.id == id; });
    return found == m_records.end() ? 0 : found->refusals;
}
} // namespace zyn
