#pragma once

#include <string>
#include <typeinfo>

class LogChannel;
class TextBlock;

// What a follower of log channels is told. Every operation has an empty body so
// a listener overrides only what it needs. Listeners register under a channel
// name, or under "" to follow every channel (see LogListeners.h).
//
// The empty OnLine and OnTextAdded note that the listener's type does not take
// those reports, and the channels stop making those calls to it. So an
// override never calls these two base versions.
class ILogNotify
{
public:
    virtual ~ILogNotify() = default;

    // A line was completed; `line` is the raw text including its '\n'.
    virtual void OnLine(const std::string& channelName, const std::string& line);
    // Text was stored: once per piece a writer hands over at a time (a
    // character, or a write up to and including a '\n'). Only mark yourself
    // dirty here and do the real work in OnFlush.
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

    // False once the empty OnLine / OnTextAdded has run for the listener's
    // present type. Kept by type: while a listener is still being built or
    // is being taken apart its type is one of its bases, and what that base
    // does not take says nothing about the complete listener.
    bool TakesLines() const { return m_noLines != &typeid(*this); }
    bool TakesTextAdded() const { return m_noTextAdded != &typeid(*this); }

private:
    const std::type_info* m_noLines = nullptr;
    const std::type_info* m_noTextAdded = nullptr;
};
