#pragma once

#include <compare>
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

class QString;

// The suite's 8-bit text type. Narrow text is UTF-8. It is deliberately a type
// of its own, distinct from std::string: a Value built from a CString is a
// String, one built from a std::string is a byte block (Data), and code catches
// CString error texts separately from std::string ones.
//
// Like the class library string it replaces, it converts implicitly to
// `const char*` and may hold zero bytes (the length is kept, not the
// terminator).
class CString
{
public:
    CString() = default;
    CString(const char* text);
    CString(const char* text, int length);
    CString(char ch, int repeat = 1);
    explicit CString(std::string_view text) : m_text(text) {}
    explicit CString(const std::string& text) : m_text(text) {}
    explicit CString(std::string&& text) : m_text(std::move(text)) {}

    CString& operator=(const char* text);
    CString& operator=(char ch);

    // Size and access
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char GetAt(int index) const;
    void SetAt(int index, char ch);
    char operator[](int index) const { return GetAt(index); }
    const char* GetString() const { return m_text.c_str(); }
    operator const char*() const { return m_text.c_str(); }

    // Raw buffer access for code that fills text in place. ReleaseBuffer(-1)
    // takes the length up to the first zero byte.
    char* GetBuffer(int minLength = 0);
    void ReleaseBuffer(int newLength = -1);

    // Conversions
    const std::string& str() const { return m_text; }
    std::string ToStdString() const { return m_text; }
    QString ToQString() const;
    static CString FromQString(const QString& text);

    // Concatenation
    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);
    void Append(const char* data, int length);
    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, const char* b);
    friend CString operator+(const char* a, const CString& b);
    friend CString operator+(const CString& a, char b);
    friend CString operator+(char a, const CString& b);

    // Comparison (byte-wise, as strcmp)
    int Compare(const char* text) const;
    int CompareNoCase(const char* text) const;
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, const char* b);
    friend std::strong_ordering operator<=>(const CString& a, const CString& b);
    friend std::strong_ordering operator<=>(const CString& a, const char* b);

    // Extraction
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* charSet) const;
    CString SpanExcluding(const char* charSet) const;
    // Returns the next token after `start` delimited by any of `delimiters`
    // and moves `start` past it; at the end returns "" and sets start to -1.
    CString Tokenize(const char* delimiters, int& start) const;

    // Search; all return -1 when nothing is found.
    int Find(char ch, int start = 0) const;
    int Find(const char* text, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* charSet) const;

    // Changes in place; these return *this so they can be chained.
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    CString& Trim();
    CString& Trim(char target);
    CString& Trim(const char* targets);
    CString& TrimLeft();
    CString& TrimLeft(char target);
    CString& TrimLeft(const char* targets);
    CString& TrimRight();
    CString& TrimRight(char target);
    CString& TrimRight(const char* targets);
    int Replace(char oldCh, char newCh);
    int Replace(const char* oldText, const char* newText);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);
    void Truncate(int length);

    // printf-style formatting. Numbers are always written in the C locale
    // (a '.' decimal point), whatever the process locale is.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void AppendFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    static CString Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    int Clamp(int index) const;
    std::string m_text;
};

template <>
struct std::hash<CString>
{
    std::size_t operator()(const CString& s) const noexcept { return std::hash<std::string>{}(s.str()); }
};
