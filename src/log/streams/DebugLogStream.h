#pragma once

#include "log/core/ILogNotify.h"
#include "log/streams/SilentStreamBuf.h"
#include "log/streams/tostream.h"

#include <memory>
#include <string>

// The buffer of a debug twin: collects characters into a line and hands each
// completed line to the debug log under the stream's name. It knows nothing
// of formatting; it reports level 4 and no levels.
class DebugLogStreambuf : public SilentStreamBuf
{
public:
    explicit DebugLogStreambuf(std::string name) : m_name(std::move(name)) {}

    int GetLevel() override { return 4; }
    int SetLevel(int) override { return 4; }

protected:
    int_type overflow(int_type ch) override;

private:
    std::string m_name;
    std::string m_line;
};

namespace detail
{
// Holds the twin's buffer so it exists before the stream is built over it.
struct DebugLogBufferHolder
{
    explicit DebugLogBufferHolder(const std::string& name) : buffer(std::make_unique<DebugLogStreambuf>(name)) {}
    std::unique_ptr<DebugLogStreambuf> buffer;
};
} // namespace detail

// The debug twin every named log stream makes of itself: follows the channel
// of its name and copies each completed line into the debug log.
//
// Several streams may share one name; each has a twin, but only one twin per
// name listens, so every line reaches the debug log once.
class DebugLogStream : private detail::DebugLogBufferHolder, public tostream, public ILogNotify
{
public:
    explicit DebugLogStream(const std::string& name);
    ~DebugLogStream() override;
    DebugLogStream(const DebugLogStream&) = delete;
    DebugLogStream& operator=(const DebugLogStream&) = delete;

    const std::string& GetCategory() const { return m_category; }
    // True while this twin is the one that listens for its name.
    bool IsListening() const;

    void OnLine(const std::string& channelName, const std::string& line) override;
    void OnSettingsChanged() override;

private:
    std::string m_category;
};
