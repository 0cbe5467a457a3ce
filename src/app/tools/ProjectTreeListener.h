#pragma once

#include <cstdint>

// Told when the tool tree selects one of the tool's pages by name.
class ProjectTreeListener
{
public:
    virtual ~ProjectTreeListener() = default;
    // False when no page of that name exists.
    virtual bool OnProjectTreeSelect(const char* pageName) = 0;
    // The help resource of the page of that name (its template), so F1 on
    // the page's item asks for the page's topic; 0 when none is known.
    virtual std::uint32_t PageHelpResource(const char* /*pageName*/) const { return 0; }
};
