#pragma once

#include "log/core/ILogNotify.h"

#include <cstdio>
#include <string>

// Copies every completed line of one channel to a standard stream, behind a
// prefix, once each, as the channel completes it. A run without a window has
// nobody to read the channel's pane: the shell echoes its "Error Log" to
// standard error there, so what a window would have shown is still said.
class ChannelEcho final : public ILogNotify
{
public:
    // Follows `channelName` from now on; `stream` must outlive the echo.
    ChannelEcho(std::string channelName, std::FILE* stream, std::string prefix);
    ~ChannelEcho() override;
    ChannelEcho(const ChannelEcho&) = delete;
    ChannelEcho& operator=(const ChannelEcho&) = delete;

    void OnLine(const std::string& channelName, const std::string& line) override;

private:
    std::string m_channelName;
    std::FILE* m_stream;
    std::string m_prefix;
};
