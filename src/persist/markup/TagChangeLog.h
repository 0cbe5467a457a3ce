#pragma once

// What a tag handle is bound to: the owner of a tree that wants to know which
// tags were changed through tracked edits. The project-class database
// implements it; handles bound to nothing edit without recording.
class TagChangeLog
{
public:
    virtual ~TagChangeLog() = default;
    // A dotted path from the root, starting with the root's name.
    virtual void AddChangedPath(const char* path) = 0;
};
