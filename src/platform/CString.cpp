/*
 * Keeps text in one std::string, with int positions and counts that are bytes, not characters.
 * Out-of-range positions are moved into range, ignored or answered with an empty result, and a
 * null text pointer counts as empty text or as nothing found. Case changes and blank trimming
 * touch ASCII only, which leaves the bytes of longer UTF-8 characters alone. The printf-style
 * methods all end in FormatToString, which finishes its result under a ScopedCLocale before the
 * text changes.
 */
#include "platform/CString.h"

#include "platform/CLocale.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// The bytes of a multi-byte UTF-8 character are all 0x80 or above, so none is mistaken for a
// blank, and the locale has no say as it would with isspace.
bool IsAsciiSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

char AsciiLower(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

char AsciiUpper(char ch)
{
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// Signedness matters above 0x7F: as a signed char 0xC3 would be -61 and sort before 'a', as an
// unsigned one it is 195 and sorts after 'z'.
std::strong_ordering CompareBytes(std::string_view a, std::string_view b)
{
    // strcmp order: unsigned bytes.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb)
            return ca <=> cb;
    }
    // When one text begins with the whole of the other, the shorter sorts first: "ab" before
    // "abc".
    return a.size() <=> b.size();
}
} // namespace

CString::CString(const char* text) : m_text(text ? text : "") {}

// Takes exactly `length` bytes, zero bytes included; a null pointer or a length of 0 or less gives
// empty text.
CString::CString(const char* text, int length) : m_text(text && length > 0 ? std::string(text, length) : "") {}

CString::CString(char ch, int repeat) : m_text(repeat > 0 ? static_cast<std::size_t>(repeat) : 0u, ch) {}

CString& CString::operator=(const char* text)
{
    m_text = text ? text : "";
    return *this;
}

CString& CString::operator=(char ch)
{
    m_text.assign(1, ch);
    return *this;
}

int CString::Clamp(int index) const
{
    return std::clamp(index, 0, GetLength());
}

char CString::GetAt(int index) const
{
    // A position outside the text reads as '\0', which a caller cannot tell from a zero byte
    // stored in the text.
    if (index < 0 || index >= GetLength())
        return '\0';
    return m_text[static_cast<std::size_t>(index)];
}

void CString::SetAt(int index, char ch)
{
    if (index >= 0 && index < GetLength())
        m_text[static_cast<std::size_t>(index)] = ch;
}

char* CString::GetBuffer(int minLength)
{
    // The text only grows here, padded with zero bytes, and ReleaseBuffer(-1) relies on them:
    // GetBuffer(10) on empty text, filled with "abc", is cut back to length 3. The pointer holds
    // until the text next changes its size.
    if (minLength > GetLength())
        m_text.resize(static_cast<std::size_t>(minLength));
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength)
{
    if (newLength < 0)
        newLength = static_cast<int>(std::strlen(m_text.c_str()));
    // The minimum keeps a length beyond the buffer from growing the text with bytes nobody wrote.
    m_text.resize(static_cast<std::size_t>(std::min(newLength, GetLength())));
}

QString CString::ToQString() const
{
    return QString::fromUtf8(m_text.data(), static_cast<qsizetype>(m_text.size()));
}

CString CString::FromQString(const QString& text)
{
    return CString(text.toStdString());
}

CString& CString::operator+=(const CString& other)
{
    m_text += other.m_text;
    return *this;
}

CString& CString::operator+=(const char* text)
{
    if (text)
        m_text += text;
    return *this;
}

CString& CString::operator+=(char ch)
{
    m_text += ch;
    return *this;
}

void CString::Append(const char* data, int length)
{
    if (data && length > 0)
        m_text.append(data, static_cast<std::size_t>(length));
}

CString operator+(const CString& a, const CString& b)
{
    return CString(a.m_text + b.m_text);
}

CString operator+(const CString& a, const char* b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const char* a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, char b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(char a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

// `text` ends at its first zero byte while this text counts in full, so one holding "a", a zero
// byte and "b" compares greater than "a".
int CString::Compare(const char* text) const
{
    const auto order = CompareBytes(m_text, text ? text : "");
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* text) const
{
    const std::string_view other(text ? text : "");
    const std::size_t n = std::min(m_text.size(), other.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        // Folding to lower case settles the order against the characters between 'Z' and 'a': '_'
        // (95) sorts before 'B', which counts as 'b' (98).
        const auto ca = static_cast<unsigned char>(AsciiLower(m_text[i]));
        const auto cb = static_cast<unsigned char>(AsciiLower(other[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (m_text.size() == other.size())
        return 0;
    return m_text.size() < other.size() ? -1 : 1;
}

bool operator==(const CString& a, const char* b)
{
    return a.m_text == std::string_view(b ? b : "");
}

std::strong_ordering operator<=>(const CString& a, const CString& b)
{
    return CompareBytes(a.m_text, b.m_text);
}

std::strong_ordering operator<=>(const CString& a, const char* b)
{
    return CompareBytes(a.m_text, b ? b : "");
}

CString CString::Mid(int first) const
{
    first = Clamp(first);
    return CString(m_text.substr(static_cast<std::size_t>(first)));
}

CString CString::Mid(int first, int count) const
{
    first = Clamp(first);
    // Limiting the count to what is left avoids adding `first` and `count`, which could overflow.
    // A negative start becomes 0 without shortening the count: Mid(-2, 3) of "hello" is "hel".
    count = std::clamp(count, 0, GetLength() - first);
    return CString(m_text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString CString::Left(int count) const
{
    return Mid(0, count);
}

CString CString::Right(int count) const
{
    count = Clamp(count);
    // For "hello" and a count of 2 this is Mid(3, 2), "lo".
    return Mid(GetLength() - count, count);
}

CString CString::SpanIncluding(const char* charSet) const
{
    // When every byte is in the set, n is npos and substr takes the whole text; an empty set
    // matches nothing and gives "".
    const std::size_t n = m_text.find_first_not_of(charSet ? charSet : "");
    return CString(m_text.substr(0, n));
}

CString CString::SpanExcluding(const char* charSet) const
{
    const std::size_t n = m_text.find_first_of(charSet ? charSet : "");
    return CString(m_text.substr(0, n));
}

// Runs of delimiters count as one, so empty fields are never returned. With "a,b" and ",", start
// goes 0, 2, 3 while "a" and "b" come back; the third call finds nothing and sets -1. Loops should
// test `start`, not the token.
CString CString::Tokenize(const char* delimiters, int& start) const
{
    const std::string_view delims(delimiters ? delimiters : "");
    if (start < 0 || start > GetLength())
    {
        start = -1;
        return {};
    }
    const std::size_t begin = m_text.find_first_not_of(delims, static_cast<std::size_t>(start));
    if (begin == std::string::npos)
    {
        start = -1;
        return {};
    }
    std::size_t end = m_text.find_first_of(delims, begin);
    if (end == std::string::npos)
        end = m_text.size();
    // Steps over the delimiter that ended the token, but not past the end of the text, so the last
    // token still leaves a valid start.
    start = static_cast<int>(std::min(end + 1, m_text.size()));
    return CString(m_text.substr(begin, end - begin));
}

int CString::Find(char ch, int start) const
{
    if (start < 0 || start >= GetLength())
        return -1;
    const std::size_t pos = m_text.find(ch, static_cast<std::size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const char* text, int start) const
{
    // Unlike the search for a char, a start equal to the length is allowed: empty text is found
    // there.
    if (start < 0 || start > GetLength() || !text)
        return -1;
    const std::size_t pos = m_text.find(text, static_cast<std::size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char ch) const
{
    const std::size_t pos = m_text.rfind(ch);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(const char* charSet) const
{
    const std::size_t pos = m_text.find_first_of(charSet ? charSet : "");
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CString& CString::MakeUpper()
{
    std::transform(m_text.begin(), m_text.end(), m_text.begin(), AsciiUpper);
    return *this;
}

CString& CString::MakeLower()
{
    std::transform(m_text.begin(), m_text.end(), m_text.begin(), AsciiLower);
    return *this;
}

CString& CString::MakeReverse()
{
    std::reverse(m_text.begin(), m_text.end());
    return *this;
}

CString& CString::Trim()
{
    // Trimming the right end first leaves fewer bytes for TrimLeft to move forward.
    return TrimRight().TrimLeft();
}

CString& CString::Trim(char target)
{
    return TrimRight(target).TrimLeft(target);
}

CString& CString::Trim(const char* targets)
{
    return TrimRight(targets).TrimLeft(targets);
}

CString& CString::TrimLeft()
{
    const auto it = std::find_if_not(m_text.begin(), m_text.end(), IsAsciiSpace);
    m_text.erase(m_text.begin(), it);
    return *this;
}

CString& CString::TrimLeft(char target)
{
    // A target of '\0' makes this an empty set, so nothing is trimmed.
    const char set[2] = {target, '\0'};
    return TrimLeft(set);
}

CString& CString::TrimLeft(const char* targets)
{
    // If all bytes are targets, n is npos and the erase below clears the text.
    const std::size_t n = m_text.find_first_not_of(targets ? targets : "");
    m_text.erase(0, n);
    return *this;
}

CString& CString::TrimRight()
{
    while (!m_text.empty() && IsAsciiSpace(m_text.back()))
        m_text.pop_back();
    return *this;
}

CString& CString::TrimRight(char target)
{
    const char set[2] = {target, '\0'};
    return TrimRight(set);
}

CString& CString::TrimRight(const char* targets)
{
    const std::size_t n = m_text.find_last_not_of(targets ? targets : "");
    // n is the last byte to keep, so the cut starts one after it; npos means nothing is kept.
    m_text.erase(n == std::string::npos ? 0 : n + 1);
    return *this;
}

int CString::Replace(char oldCh, char newCh)
{
    int count = 0;
    for (char& ch : m_text)
    {
        if (ch == oldCh)
        {
            ch = newCh;
            ++count;
        }
    }
    return count;
}

int CString::Replace(const char* oldText, const char* newText)
{
    const std::string_view from(oldText ? oldText : "");
    const std::string_view to(newText ? newText : "");
    // Empty text would be found at every position without moving `pos` on, and the loop would not
    // end.
    if (from.empty())
        return 0;
    int count = 0;
    // Built aside, so `from` and `to` may point into this text and stay valid throughout the loop.
    std::string result;
    std::size_t pos = 0;
    for (;;)
    {
        const std::size_t hit = m_text.find(from, pos);
        if (hit == std::string::npos)
            break;
        result.append(m_text, pos, hit - pos);
        result.append(to);
        // The search goes on in the old text after the hit, so inserted text is not searched
        // again: replacing "a" by "aa" in "aba" gives "aabaa" and returns 2.
        pos = hit + from.size();
        ++count;
    }
    if (count)
    {
        result.append(m_text, pos);
        m_text = std::move(result);
    }
    return count;
}

int CString::Remove(char ch)
{
    const auto before = m_text.size();
    std::erase(m_text, ch);
    return static_cast<int>(before - m_text.size());
}

int CString::Insert(int index, char ch)
{
    // A negative index inserts at the front, one past the end appends.
    m_text.insert(static_cast<std::size_t>(Clamp(index)), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* text)
{
    m_text.insert(static_cast<std::size_t>(Clamp(index)), text ? text : "");
    return GetLength();
}

int CString::Delete(int index, int count)
{
    index = Clamp(index);
    // Too large a count deletes to the end; a negative one deletes nothing.
    count = std::clamp(count, 0, GetLength() - index);
    m_text.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
    return GetLength();
}

void CString::Truncate(int length)
{
    // Only ever shortens; resize alone would pad a greater length with zero bytes.
    if (length >= 0 && length < GetLength())
        m_text.resize(static_cast<std::size_t>(length));
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

// The arguments may point into this text (a line formatted from itself), so
// the result is built aside and only then replaces or extends the text.
namespace
{
std::string FormatToString(const char* format, va_list args)
{
    zyn::ScopedCLocale cLocale;
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and `args` stays fresh
    // for a second pass.
    va_copy(copy, args);
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return {};
    // `needed` leaves out the terminator: 255 characters still fit the 256 bytes, 256 take the
    // second pass.
    if (static_cast<std::size_t>(needed) < sizeof small)
        return std::string(small, static_cast<std::size_t>(needed));
    // One byte more for the terminator vsnprintf writes; the resize afterwards drops it from the
    // length.
    std::string big(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<std::size_t>(needed));
    return big;
}
} // namespace

void CString::FormatV(const char* format, va_list args)
{
    m_text = FormatToString(format, args);
}

void CString::AppendFormatV(const char* format, va_list args)
{
    // A failed format comes back empty, so nothing is appended here, whereas FormatV leaves the
    // text empty.
    m_text += FormatToString(format, args);
}

CString CString::Formatted(const char* format, ...)
{
    CString result;
    va_list args;
    va_start(args, format);
    result.FormatV(format, args);
    va_end(args);
    return result;
}
