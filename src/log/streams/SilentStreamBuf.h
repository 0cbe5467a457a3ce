#pragma once

#include "log/streams/qv_streambuf.h"

// A formatting buffer that drops every character and every formatting request.
// Buffers that care about only a few requests (test recorders, say) derive from
// it and override just those.
class SilentStreamBuf : public qv_streambuf
{
public:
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
    int GetLevel() override { return 0; }
    int SetLevel(int) override { return 0; }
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
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
};
