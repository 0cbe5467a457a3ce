#include "links/serial/TerminalNode.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::shared_ptr<const TerminalNode> TerminalNode::Hold(int fd, const std::string& path, int& error)
{
    // By the path, compared with what is open: while `fd` is open the
    // terminal keeps its number, so a node at the path with the same inode
    // that still has its name is that terminal.
    const int held = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (held < 0)
    {
        error = errno;
        return nullptr;
    }
    auto node = std::make_shared<const TerminalNode>(Key{}, held);
    struct stat opened
    {
    };
    if (::fstat(fd, &opened) != 0)
    {
        error = errno;
        return nullptr;
    }
    if (!node->Is(opened))
    {
        error = ENOENT;
        return nullptr;
    }
    return node;
}

TerminalNode::~TerminalNode()
{
    ::close(m_held);
}

bool TerminalNode::Is(const struct stat& found) const
{
    struct stat held
    {
    };
    return ::fstat(m_held, &held) == 0 && held.st_nlink > 0 && held.st_dev == found.st_dev &&
           held.st_ino == found.st_ino;
}
