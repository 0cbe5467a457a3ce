#pragma once

#include "log/streams/qv_streambuf.h"

#include <string>

class LogChannel;

// The buffer of a named log stream. It holds only the stream's name: every
// operation reaches the channel of that name (creating it when missing) at the
// time of the call, so a channel removed and opened again is simply found
// anew. Characters reach the channel at once, a write as one piece; sync
// flushes the log listeners.
class logbuf : public qv_streambuf
{
public:
    // `name` belongs to the stream and outlives the buffer.
    explicit logbuf(const std::string& name);

    void SetTextColor(std::uint32_t color) override;
    void SetBackColor(std::uint32_t color) override;
    void SetNormal() override;
    void SetPlain() override;
    void SetBold() override;
    void SetItalic() override;
    void SetUnderline() override;
    void EndBold() override;
    void EndItalic() override;
    void EndUnderline() override;
    void Clear() override;
    // Brings the channel's pane to the front (nothing without a host).
    void Show() override;
    void Reserved(int value) override;
    std::uint32_t GetTextColor() override;
    std::uint32_t GetBackColor() override;
    int GetReserved() override;
    std::uint64_t SetTextLevel(int level, int high) override;
    int GetLevel() override;
    int SetLevel(int level) override;
    void BeginTag(const char* name) override;
    void EndTag(const char* name) override;
    void BeginTable() override;
    void EndTable() override;
    void NextColumn() override;
    void NextRow() override;
    void BeginDebug() override;
    void BeginWarning() override;
    void BeginError() override;
    void SetTitle(const char* title) override;
    void EnableLevels(bool enable) override;
    bool LevelsEnabled() override;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    int sync() override;
    void imbue(const std::locale&) override {}

private:
    LogChannel& Channel()
    {
        if (!m_channel || *m_removalCounter != m_removals) [[unlikely]]
            return LookUp();
        return *m_channel;
    }
    LogChannel& LookUp();

    const std::string& m_name;
    // The channel found last time, valid while no channel has been removed
    // since: the lookup by name per character would otherwise dominate.
    LogChannel* m_channel = nullptr;
    std::uint64_t m_removals = 0;
    const std::uint64_t* m_removalCounter;
};
