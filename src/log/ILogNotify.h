#pragma once

#include <string>

class LogChannel;
class TextBlock;

// What a follower of log channels is told. Every operation has an empty body so
// a listener overrides only what it needs. Listeners register under a channel
// name, or under "" to follow every channel (see LogListeners.h).
class ILogNotify
{
public:
    virtual ~ILogNotify() = default;

    // A line was completed; `line` is the raw text including its '\n'.
    virtual void OnLine(const std::string& channelName, const std::string& line);
    // A character was stored. Called per character: only mark yourself dirty
    // here and do the real work in OnFlush.
    virtual void OnTextAdded(LogChannel& channel);
    // The oldest block of the channel is being dropped; it is still readable
    // during the call.
    virtual void OnBlockRemoved(LogChannel& channel, TextBlock& block);
    // Bring yourself up to date now.
    virtual void OnFlush();
    // The output settings were saved.
    virtual void OnSettingsChanged();
    virtual void OnCleared(LogChannel& channel);
    virtual void OnTitleChanged(LogChannel& channel);
};
