#pragma once

#include "log/core/ILogHost.h"
#include "log/core/ILogNotify.h"
#include "log/core/LogChannel.h"
#include "log/core/LogIterator.h"
#include "log/core/LogListeners.h"
#include "log/core/OutputSettings.h"
#include "log/streams/qv_streambuf.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zyn::test
{
// A formatting buffer that writes a transcript: characters as they come,
// formatting requests as "{Name}" and flushes as "{sync}". Built with a put
// area, it leaves the characters to the base class and records each batch
// handed to FlushBuffer as "[...]".
class RecordingStreambuf : public qv_streambuf
{
public:
    explicit RecordingStreambuf(int putAreaSize = 0) : qv_streambuf(putAreaSize) {}

    std::string transcript;
    int syncs = 0;

    void SetTextColor(std::uint32_t color) override { Record("SetTextColor", color); }
    void SetBackColor(std::uint32_t color) override { Record("SetBackColor", color); }
    void SetNormal() override { Record("SetNormal"); }
    void SetPlain() override { Record("SetPlain"); }
    void SetBold() override { Record("SetBold"); }
    void SetItalic() override { Record("SetItalic"); }
    void SetUnderline() override { Record("SetUnderline"); }
    void EndBold() override { Record("EndBold"); }
    void EndItalic() override { Record("EndItalic"); }
    void EndUnderline() override { Record("EndUnderline"); }
    void Clear() override { Record("Clear"); }
    void Show() override { Record("Show"); }
    void Reserved(int) override { Record("Reserved"); }
    std::uint32_t GetTextColor() override { return 0; }
    std::uint32_t GetBackColor() override { return 0; }
    int GetReserved() override { return 0; }
    std::uint64_t SetTextLevel(int, int) override
    {
        Record("SetTextLevel");
        return 0;
    }
    int GetLevel() override { return 0; }
    int SetLevel(int) override
    {
        Record("SetLevel");
        return 0;
    }
    void BeginTag(const char*) override { Record("BeginTag"); }
    void EndTag(const char*) override { Record("EndTag"); }
    void BeginTable() override { Record("BeginTable"); }
    void EndTable() override { Record("EndTable"); }
    void NextColumn() override { Record("NextColumn"); }
    void NextRow() override { Record("NextRow"); }
    void BeginDebug() override { Record("BeginDebug"); }
    void BeginWarning() override { Record("BeginWarning"); }
    void BeginError() override { Record("BeginError"); }
    void SetTitle(const char*) override { Record("SetTitle"); }
    void EnableLevels(bool) override { Record("EnableLevels"); }
    bool LevelsEnabled() override { return false; }

protected:
    void FlushBuffer() override
    {
        if (pbase() == pptr())
            return;
        transcript += "[" + std::string(pbase(), pptr()) + "]";
        setp(pbase(), epptr());
    }
    int_type overflow(int_type ch) override
    {
        if (pbase())
            return qv_streambuf::overflow(ch);
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
            transcript.push_back(traits_type::to_char_type(ch));
        return traits_type::not_eof(ch);
    }
    int sync() override
    {
        const int result = qv_streambuf::sync();
        ++syncs;
        transcript += "{sync}";
        return result;
    }

private:
    void Record(const char* name) { transcript += std::string("{") + name + "}"; }
    void Record(const char* name, std::uint32_t value)
    {
        transcript += std::string("{") + name + ":" + std::to_string(value) + "}";
    }
};

// Every notification as one text line, in arrival order.
class RecordingListener : public ILogNotify
{
public:
    explicit RecordingListener(std::string tag = "") : m_tag(std::move(tag)) {}

    std::vector<std::string>* sharedLog = nullptr; // when set, events go there too
    std::vector<std::string> events;
    std::function<void()> onFlush;

    void OnLine(const std::string& channel, const std::string& line) override
    {
        Add("line " + channel + ":" + line);
    }
    void OnTextAdded(LogChannel& channel) override { Add("text " + channel.GetName()); }
    void OnBlockRemoved(LogChannel& channel, TextBlock&) override { Add("block " + channel.GetName()); }
    void OnFlush() override
    {
        Add("flush");
        if (onFlush)
            onFlush();
    }
    void OnSettingsChanged() override { Add("settings"); }
    void OnCleared(LogChannel& channel) override { Add("cleared " + channel.GetName()); }
    void OnTitleChanged(LogChannel& channel) override { Add("title " + channel.GetName()); }

    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    void Add(const std::string& event)
    {
        events.push_back(event);
        if (sharedLog)
            sharedLog->push_back(m_tag + event);
    }
    std::string m_tag;
};

// The shell's side, recorded; installed for the object's lifetime.
class FakeLogHost : public ILogHost
{
public:
    FakeLogHost() { SetLogHost(this); }
    ~FakeLogHost() override { SetLogHost(nullptr); }
    FakeLogHost(const FakeLogHost&) = delete;
    FakeLogHost& operator=(const FakeLogHost&) = delete;

    std::vector<std::string> announced;
    std::vector<std::string> shown;
    std::vector<CString> status;
    std::uint32_t windowText = 0x000000;
    std::uint32_t window = 0xffffff;
    CString projectDir;

    void AnnouncePane(const std::string& name) override { announced.push_back(name); }
    void ShowPane(const std::string& name) override { shown.push_back(name); }
    void StatusText(const CString& text) override { status.push_back(text); }
    // Taken back while it was the last text shown: the line is empty again.
    void TakeBackStatusText(const CString& text) override
    {
        if (!status.empty() && status.back() == text)
            status.push_back(CString());
    }
    std::uint32_t SystemColor(SysColor which) override
    {
        return which == SysColor::WindowText ? windowText : window;
    }
    CString CurrentProjectDir() override { return projectDir; }
    std::vector<CString> failed;
    void LogFileFailed(const CString& text) override { failed.push_back(text); }
    std::vector<CString> opened;
    bool OpenFile(const CString& path) override
    {
        opened.push_back(path);
        return true;
    }
};

// Temporary settings, the output settings reset to a known state, and the
// channels a test opened removed at its end.
class LogTest : public ::testing::Test
{
protected:
    LogTest()
    {
        OutputSettings& settings = OutputSettings::GetInstance();
        m_saved = settings;
        settings = OutputSettings();
        settings.outputLines = 2000;
    }
    ~LogTest() override
    {
        for (const auto& name : m_channels)
            RemoveLogChannel(name);
        OutputSettings::GetInstance() = m_saved;
    }

    // A channel of a name unique to this test, removed at the end.
    LogChannel& Channel(const std::string& suffix = "")
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix;
        m_channels.push_back(name);
        return GetLogChannel(name);
    }
    std::string ChannelName(const std::string& suffix = "") { return Channel(suffix).GetName(); }

    TempProfile m_profile;

private:
    OutputSettings m_saved;
    std::vector<std::string> m_channels;
};

// The channel's stored mark-up, read back through an iterator.
inline std::string StoredText(LogChannel& channel)
{
    LogIterator it(channel);
    std::string text;
    LogToken token;
    while (it.Next(token))
        if (token.kind != LogToken::BlockStart && token.kind != LogToken::RunStart)
            text.append(token.first, token.last + 1);
    return text;
}

inline void WriteChars(LogChannel& channel, const std::string& text)
{
    for (char ch : text)
        channel.PutChar(ch);
}
} // namespace zyn::test
