#pragma once

#include "log/ILogNotify.h"
#include "log/qv_streambuf.h"
#include "log/tostream.h"

#include <memory>
#include <string>

// The buffer of a debug twin: collects characters into a line and hands each
// completed line to the debug log under the stream's name. It knows nothing
// of formatting; it reports level 4 and no levels.
class DebugLogStreambuf : public qv_streambuf
{
public:
    explicit DebugLogStreambuf(std::string name) : m_name(std::move(name)) {}

    void SetTextColor(std::uint32_t) override {}
    void SetBackColor(std::uint32_t) override {}
    void SetNormal() override {}
    void SetPlain() override {}
    void SetBold() override {}
    void SetItalic() override {}
    void SetUnderline() override {}
    void EndBold() override {}
    void EndItalic() override {}
    void EndUnderline() override {}
    void Clear() override {}
    void Show() override {}
    void Reserved(int) override {}
    std::uint32_t GetTextColor() override { return 0; }
    std::uint32_t GetBackColor() override { return 0; }
    int GetReserved() override { return 0; }
    std::uint64_t SetTextLevel(int, int) override { return 0; }
    int GetLevel() override { return 4; }
    int SetLevel(int) override { return 4; }
    void BeginTag(const char*) override {}
    void EndTag(const char*) override {}
    void BeginTable() override {}
    void EndTable() override {}
    void NextColumn() override {}
    void NextRow() override {}
    void BeginDebug() override {}
    void BeginWarning() override {}
    void BeginError() override {}
    void SetTitle(const char*) override {}
    void EnableLevels(bool) override {}
    bool LevelsEnabled() override { return false; }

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
