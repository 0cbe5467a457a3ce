#pragma once

#include "links/core/LinkIdentity.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zyn
{
// Who holds which physical link for a download. A download writes a flash
// part block by block; a write of anyone else between two blocks (a batch
// file's soft reset, a read of the panel, the other loader) can leave the
// part half written. While a claim stands, everything else that would reach
// that link asks Refuse first and sends nothing when told why. Links are
// told apart by their identity, not by the transport object: each tool holds
// a transport of its own. GUI thread only.
class LinkClaims
{
public:
    // One holder's claim on one link, released when it goes (however the
    // download ends, a thrown one too). Empty when the link was held
    // already.
    class Claim
    {
    public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        bool IsHeld() const { return m_owner != nullptr; }
        void Release();
        // The attempts refused because of this claim so far.
        unsigned Refusals() const;

    private:
        friend class LinkClaims;
        Claim(LinkClaims& owner, std::uint64_t id) : m_owner(&owner), m_id(id) {}

        LinkClaims* m_owner = nullptr;
        std::uint64_t m_id = 0;
    };

    LinkClaims() = default;
    ~LinkClaims() = default;
    LinkClaims(const LinkClaims&) = delete;
    LinkClaims& operator=(const LinkClaims&) = delete;

    // `holder` (as the user is told of it: "the Flash Loader") takes `link`
    // for a download; an empty claim when someone holds it already. A link
    // of unknown identity is taken but keeps nobody else out.
    [[nodiscard]] Claim Take(const LinkIdentity& link, std::string holder);

    // Whether no download holds any link: the common case, answered without
    // working out which link an attempt would use.
    bool IsEmpty() const { return m_records.empty(); }

    // Who holds `link` ("the Flash Loader"), empty when nobody does.
    std::string HolderOf(const LinkIdentity& link) const;

    // Empty when `link` is free. Otherwise what refuses `attempt` ("Read
    // all") on it, naming the download, and the claim counts the refusal.
    std::string Refuse(const LinkIdentity& link, std::string_view attempt);

    // The text Refuse answers.
    static std::string RefusalText(std::string_view attempt, std::string_view holder, const LinkIdentity& link);

private:
    struct Record
    {
        std::uint64_t id;
        LinkIdentity link;
        std::string holder;
        unsigned refusals = 0;
    };
    Record* Find(const LinkIdentity& link);
    const Record* Find(const LinkIdentity& link) const;
    void Release(std::uint64_t id);
    unsigned RefusalsOf(std::uint64_t id) const;

    std::vector<Record> m_records;
    std::uint64_t m_nextId = 1;
};
} // namespace zyn
