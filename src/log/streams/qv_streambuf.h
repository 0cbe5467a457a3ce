#pragma once

#include <cstdint>
#include <memory>
#include <streambuf>

// A stream buffer that also takes formatting requests. The log stream hands
// its manipulators to these operations; each kind of buffer decides what they
// mean (the channel buffer turns them into mark-up, the null buffer drops
// them).
class qv_streambuf : public std::streambuf
{
public:
    // With putAreaSize > 0 the buffer owns a put area of that many characters
    // and hands it to FlushBuffer when it is full, on sync and at the end.
    explicit qv_streambuf(int putAreaSize = 0);
    ~qv_streambuf() override;
    qv_streambuf(const qv_streambuf&) = delete;
    qv_streambuf& operator=(const qv_streambuf&) = delete;

    virtual void SetTextColor(std::uint32_t color) = 0;
    virtual void SetBackColor(std::uint32_t color) = 0;
    virtual void SetNormal() = 0;
    virtual void SetPlain() = 0;
    virtual void SetBold() = 0;
    virtual void SetItalic() = 0;
    virtual void SetUnderline() = 0;
    virtual void EndBold() = 0;
    virtual void EndItalic() = 0;
    virtual void EndUnderline() = 0;
    virtual void Clear() = 0;
    virtual void Show() = 0;
    // Has no effect in any buffer.
    virtual void Reserved(int value) = 0;
    virtual std::uint32_t GetTextColor() = 0;
    virtual std::uint32_t GetBackColor() = 0;
    // Answers 0 in every buffer.
    virtual int GetReserved() = 0;
    virtual std::uint64_t SetTextLevel(int level, int high) = 0;
    virtual int GetLevel() = 0;
    // Returns the previous level.
    virtual int SetLevel(int level) = 0;
    virtual void BeginTag(const char* name) = 0;
    virtual void EndTag(const char* name) = 0;
    virtual void BeginTable() = 0;
    virtual void EndTable() = 0;
    virtual void NextColumn() = 0;
    virtual void NextRow() = 0;
    virtual void BeginDebug() = 0;
    virtual void BeginWarning() = 0;
    virtual void BeginError() = 0;
    virtual void SetTitle(const char* title) = 0;
    virtual void EnableLevels(bool enable) = 0;
    virtual bool LevelsEnabled() = 0;

protected:
    // Takes the characters of the put area (pbase() to pptr()) and resets it.
    virtual void FlushBuffer();

    int_type overflow(int_type ch) override;
    int sync() override;

private:
    std::unique_ptr<char[]> m_putArea;
    int m_putAreaSize;
};
