#pragma once

class I2C;
class tostream;

// What the command elements use of the projector-control tool: its current
// transport and its log channel. The tool installs itself for its lifetime;
// without it there is no current transport and the log goes to a channel of
// the same name opened for the write.
class IProjectorHost
{
public:
    static constexpr const char* kLogChannel = "Projector Control";

    virtual ~IProjectorHost() = default;
    // Not owned by the caller; null when no link is open.
    virtual I2C* GetCurrentTransport() = 0;
    // The "Projector Control" channel, kept for the life of the tool.
    virtual tostream& GetLogStream() = 0;

    static IProjectorHost* Get();
    // The tool calls it with itself when created and with null when destroyed.
    static void Set(IProjectorHost* host);
};
