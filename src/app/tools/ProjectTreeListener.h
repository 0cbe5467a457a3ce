#pragma once

// Told when the tool tree selects one of the tool's pages by name.
class ProjectTreeListener
{
public:
    virtual ~ProjectTreeListener() = default;
    // False when no page of that name exists.
    virtual bool OnProjectTreeSelect(const char* pageName) = 0;
};
