#pragma once

#include <memory>
#include <string>

#include <sys/stat.h>

// The node of a pseudo-terminal that was opened, held by a descriptor that
// only names it (O_PATH). Such a descriptor opens no terminal: it neither
// keeps the line alive nor keeps the program behind it from seeing the line
// closed.
//
// What tells this terminal from any other is that node itself. It has a name
// (a link count of 1) exactly as long as the terminal exists: once the
// program behind it closes its side, the kernel removes the node and its
// count is 0 for good, also when the next terminal gets the same number and
// with it the same device and inode numbers. What is done to the node
// meanwhile (a chmod, a chown, a touch) changes none of that; it changes the
// node's change time, which therefore tells nothing.
class TerminalNode
{
    struct Key // only Hold makes one
    {
        explicit Key() = default;
    };

public:
    // Holds the node that `fd`, just opened on `path`, is open on. Null when
    // it cannot be held (`error`: why), or when the path no longer names it
    // (`error`: ENOENT; the terminal went away at once).
    static std::shared_ptr<const TerminalNode> Hold(int fd, const std::string& path, int& error);

    TerminalNode(Key, int held) : m_held(held) {}
    ~TerminalNode();
    TerminalNode(const TerminalNode&) = delete;
    TerminalNode& operator=(const TerminalNode&) = delete;

    // Whether `found` (a look at a path, or at an open descriptor) is this
    // node, and the terminal still exists.
    bool Is(const struct stat& found) const;

private:
    int m_held; // the path-only descriptor
};
