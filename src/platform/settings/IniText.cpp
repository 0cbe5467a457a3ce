#include "platform/settings/IniText.h"

#include "platform/Numbers.h"
#include "platform/TextEncoding.h"
#include "platform/settings/LargePages.h"

#include <QByteArray>
#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringView>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <optional>

namespace zyn
{
namespace
{
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool IsLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What trimming a name removes: the C locale's white space.
bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view TrimWhite(std::string_view text)
{
    while (!text.empty() && IsWhite(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsWhite(text.back()))
        text.remove_suffix(1);
    return text;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y)
                                              {
                                                  const auto lower = [](char c)
                                                  { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
                                                  return lower(x) == lower(y);
                                              });
}

int OctalValue(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

bool IsHexDigit(char16_t c)
{
    return c < 0x80 && zyn::HexDigitValue(static_cast<char>(c)) >= 0;
}

// One logical line of the file: a value may run on over line ends inside
// quotes or after a backslash, and an unquoted ';' ends the line (what
// follows is a comment up to the line end).
struct Line
{
    std::string_view text;
    std::size_t equals = std::string_view::npos; // the first '=' outside quotes, within `text`
};

class LineReader
{
public:
    explicit LineReader(std::string_view data) : m_data(data) {}

    std::optional<Line> Next()
    {
        const std::size_t size = m_data.size();
        std::size_t start = m_pos;
        while (start < size && IsLineSpace(m_data[start]))
            ++start;
        std::size_t equals = std::string_view::npos;
        bool quoted = false;
        std::size_t i = start;
        while (i < size)
        {
            const char c = m_data[i++];
            if (c == '=')
            {
                if (!quoted && equals == std::string_view::npos)
                    equals = i - 1;
            }
            else if (c == '\n' || c == '\r')
            {
                if (i == start + 1)
                    ++start;
                else if (!quoted)
                {
                    --i;
                    break;
                }
            }
            else if (c == '\\')
            {
                // The next character is taken as it is; an escaped CR LF or
                // LF CR counts as one.
                if (i < size)
                {
                    const char escaped = m_data[i++];
                    if (i < size && ((escaped == '\n' && m_data[i] == '\r') || (escaped == '\r' && m_data[i] == '\n')))
                        ++i;
                }
            }
            else if (c == '"')
                quoted = !quoted;
            else if (c == ';')
            {
                if (i == start + 1)
                {
                    // A comment line: skipped, and the line after it is read.
                    while (i < size && m_data[i] != '\n' && m_data[i] != '\r')
                        ++i;
                    while (i < size && IsLineSpace(m_data[i]))
                        ++i;
                    start = i;
                }
                else if (!quoted)
                {
                    --i;
                    break;
                }
            }
        }
        m_pos = i;
        if (i <= start)
            return std::nullopt;
        Line line;
        line.text = m_data.substr(start, i - start);
        if (equals != std::string_view::npos)
            line.equals = equals - start;
        return line;
    }

private:
    std::string_view m_data;
    std::size_t m_pos = 0;
};

bool IsAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

// A name that reads as it stands: no escapes, nothing but ASCII.
bool IsPlainName(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return IsAscii(c) && c != '\\' && c != '%'; });
}

// A value that reads as it stands but for the blanks around it.
bool IsPlainValue(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c)
                       { return IsAscii(c) && c != '\\' && c != '"' && c != ',' && c != '\n' && c != '\r'; });
}

// Printable ASCII that a value is written in as it stands: no escape, no
// quotes (no ';', ',' or '=', no blank at either end).
bool IsWrittenAsItStands(char16_t c)
{
    return c >= 0x20 && c <= 0x7E && c != u'"' && c != u'\\' && c != u';' && c != u',' && c != u'=';
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A section or key name, appended to `name`: UTF-8, with '\' standing for
// '/' and %XX or %UXXXX for any other character.
void AppendName(std::string_view bytes, QString& name)
{
    if (IsPlainName(bytes))
    {
        name += QLatin1StringView(bytes.data(), static_cast<qsizetype>(bytes.size()));
        return;
    }
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size)
    {
        const QChar c = text[i];
        if (c == u'\\')
        {
            name += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == size - 1)
        {
            name += c;
            ++i;
            continue;
        }
        qsizetype digitsAt = i + 1;
        qsizetype digits = 2;
        if (text[i + 1] == u'U')
        {
            ++digitsAt;
            digits = 4;
        }
        bool ok = digitsAt + digits <= size;
        const ushort code = ok ? QStringView(text).sliced(digitsAt, digits).toUShort(&ok, 16) : 0;
        if (!ok)
        {
            name += u'%';
            ++i;
            continue;
        }
        name += QChar(code);
        i = digitsAt + digits;
    }
}

QString UnescapeName(std::string_view bytes)
{
    QString name;
    AppendName(bytes, name);
    return name;
}

char16_t CodeUnit(QChar c)
{
    return c.unicode();
}

char16_t CodeUnit(char c)
{
    return static_cast<unsigned char>(c);
}

// A name as the file holds it, from its UTF-16 text or its plain bytes
// (ASCII, the same code units).
template <typename Name> void EscapeName(const Name& name, std::string& out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto size = static_cast<qsizetype>(name.size());
    for (qsizetype i = 0; i < size; ++i)
    {
        const char16_t c = CodeUnit(name[static_cast<std::size_t>(i)]);
        // A trailing '/' is written %2F: a backslash just before the '='
        // would escape it.
        if (c == u'/' && i + 1 < size)
            out += '\\';
        else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                 c == u'-' || c == u'.')
            out += static_cast<char>(c);
        else if (c <= 0xFF)
        {
            out += '%';
            out += kHex[c / 16];
            out += kHex[c % 16];
        }
        else
        {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(c >> shift) & 0xF];
        }
    }
}

// Drops the blanks and tabs at the end of `text`, but none before `keep`
// (an escaped blank stays).
void ChopBlanks(QString& text, qsizetype keep)
{
    qsizetype n = text.size();
    while (n > keep && (text[n - 1] == u' ' || text[n - 1] == u'\t'))
        --n;
    text.truncate(n);
}

struct ParsedValue
{
    QString text;
    QStringList parts;
    bool isList = false;
};

// The text after '=': blanks around it and around each list part go, unless
// quoted; backslash escapes as in C (\xHH.. and \ooo of any length, a line
// end after a backslash joins the lines, an unknown escape drops its
// character); an unquoted comma makes the value a list.
ParsedValue UnescapeValue(std::string_view bytes)
{
    if (IsPlainValue(bytes))
    {
        // Most values: nothing but blanks around the text to drop.
        bytes = TrimBlanks(bytes);
        return {QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())), {}, false};
    }
    static constexpr struct
    {
        char code;
        char16_t character;
    } kEscapes[] = {{'a', u'\a'}, {'b', u'\b'}, {'f', u'\f'}, {'n', u'\n'}, {'r', u'\r'},  {'t', u'\t'},
                    {'v', u'\v'}, {'"', u'"'},  {'?', u'?'},  {'\'', u'\''}, {'\\', u'\\'}};
    ParsedValue value;
    QString& text = value.text;
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    bool inQuotes = false;
    bool partQuoted = false;
    qsizetype keep = 0;

    const auto skipBlanks = [&]
    {
        while (i < size && (bytes[i] == ' ' || bytes[i] == '\t'))
            ++i;
    };
    // A numeric escape runs as long as digits follow; its value wraps at 16 bits.
    const auto numericEscape = [&](char16_t start, int base) -> bool
    {
        char16_t code = start;
        for (;;)
        {
            if (i >= size)
            {
                text += QChar(code);
                return false; // the value ends here, blanks and all
            }
            const int digit = base == 16 ? zyn::HexDigitValue(bytes[i]) : OctalValue(bytes[i]);
            if (digit < 0)
            {
                text += QChar(code);
                keep = text.size();
                return true;
            }
            code = static_cast<char16_t>(code * base + digit);
            ++i;
        }
    };

    skipBlanks();
    keep = text.size();
    bool chop = true;
    while (i < size)
    {
        const char c = bytes[i];
        if (c == '\\')
        {
            ++i;
            if (i >= size)
            {
                chop = false;
                break;
            }
            const char code = bytes[i++];
            bool named = false;
            for (const auto& escape : kEscapes)
                if (code == escape.code)
                {
                    text += QChar(escape.character);
                    named = true;
                    break;
                }
            if (named)
            {
                keep = text.size();
                continue;
            }
            if (code == 'x')
            {
                if (i >= size)
                {
                    chop = false;
                    break;
                }
                if (zyn::HexDigitValue(bytes[i]) >= 0)
                {
                    if (!numericEscape(0, 16))
                    {
                        chop = false;
                        break;
                    }
                    continue;
                }
            }
            else if (OctalValue(code) >= 0)
            {
                if (!numericEscape(static_cast<char16_t>(OctalValue(code)), 8))
                {
                    chop = false;
                    break;
                }
                continue;
            }
            else if (code == '\n' || code == '\r')
            {
                if (i < size && (bytes[i] == '\n' || bytes[i] == '\r') && bytes[i] != code)
                    ++i;
            }
            keep = text.size();
        }
        else if (c == '"')
        {
            ++i;
            partQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
            {
                skipBlanks();
                keep = text.size();
            }
        }
        else if (c == ',' && !inQuotes)
        {
            if (!partQuoted)
                ChopBlanks(text, keep);
            if (!value.isList)
            {
                value.isList = true;
                value.parts.clear();
            }
            value.parts.append(text);
            text.clear();
            partQuoted = false;
            ++i;
            skipBlanks();
            keep = 0;
        }
        else
        {
            std::size_t j = i + 1;
            while (j < size && bytes[j] != '\\' && bytes[j] != '"' && bytes[j] != ',')
                ++j;
            text += fromUtf8(QByteArrayView(bytes.data() + i, static_cast<qsizetype>(j - i)));
            i = j;
        }
    }
    if (chop && !partQuoted)
        ChopBlanks(text, keep);
    if (value.isList)
        value.parts.append(text);
    return value;
}

// "@Rect(1 2 3 4)" and its kin: the parts between '(' and ')' split at blanks.
QStringList TypedArguments(const QString& text, qsizetype open)
{
    QStringList parts;
    QString part;
    for (qsizetype i = open + 1; i < text.size(); ++i)
    {
        const QChar c = text[i];
        if (c == u')')
            parts.append(part);
        else if (c == u' ')
        {
            parts.append(part);
            part.clear();
        }
        else
            part += c;
    }
    return parts;
}

QVariant Streamed(const QString& text, qsizetype offset, QDataStream::Version version)
{
    QByteArray bytes = QStringView(text).sliced(offset).toLatin1();
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setVersion(version);
    QVariant value;
    stream >> value;
    return value;
}

// What a value's text stands for: "@ByteArray(...)" bytes, "@@" a text that
// begins with '@', and the typed forms QSettings writes for other values.
QVariant Typed(const QString& text)
{
    if (!text.startsWith(u'@'))
        return text;
    if (text.endsWith(u')'))
    {
        if (text.startsWith(u"@ByteArray("))
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        if (text.startsWith(u"@String("))
            return QStringView(text).sliced(8).chopped(1).toString();
        if (text.startsWith(u"@Variant("))
            return Streamed(text, 9, QDataStream::Qt_4_0);
        if (text.startsWith(u"@DateTime("))
            return Streamed(text, 10, QDataStream::Qt_5_6);
        if (text.startsWith(u"@Rect("))
        {
            const QStringList a = TypedArguments(text, 5);
            if (a.size() == 4)
                return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        }
        else if (text.startsWith(u"@Size("))
        {
            const QStringList a = TypedArguments(text, 5);
            if (a.size() == 2)
                return QSize(a[0].toInt(), a[1].toInt());
        }
        else if (text.startsWith(u"@Point("))
        {
            const QStringList a = TypedArguments(text, 6);
            if (a.size() == 2)
                return QPoint(a[0].toInt(), a[1].toInt());
        }
        else if (text == u"@Invalid()")
            return {};
    }
    if (text.startsWith(u"@@"))
        return text.sliced(1);
    return text;
}

QVariant TypedList(const QStringList& parts)
{
    const bool typed = std::any_of(parts.begin(), parts.end(), [](const QString& part)
                                   { return part.startsWith(u'@') && !part.startsWith(u"@@"); });
    if (typed)
    {
        QVariantList values;
        for (const QString& part : parts)
            values.append(Typed(part));
        return values;
    }
    QStringList texts = parts;
    for (QString& text : texts)
        if (text.startsWith(u"@@"))
            text.remove(0, 1);
    return texts;
}

void AppendHexEscape(char16_t c, std::string& out)
{
    out += "\\x";
    out += FormatHex(c, 0, false);
}

// The text of a value as the file holds it: C escapes for control
// characters, quotes around a value with ';', ',' or '=' or with a blank at
// either end. Binary and streamed forms are written in 8-bit characters, \x
// escapes above 0x7E; any other text as UTF-8.
void EscapeValue(const QString& text, std::string& out)
{
    // Most texts are printable ASCII that needs neither escapes nor quotes.
    if (!text.isEmpty() && text.front() != u' ' && text.back() != u' ' &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return IsWrittenAsItStands(c.unicode()); }))
    {
        for (const QChar c : text)
            out += static_cast<char>(c.unicode());
        return;
    }
    const bool asUtf8 =
        !(text.startsWith(u"@ByteArray(") || text.startsWith(u"@Variant(") || text.startsWith(u"@DateTime("));
    const std::size_t start = out.size();
    bool quote = false;
    bool digitWouldJoin = false; // a hex digit after a numeric escape would join it
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i].unicode();
        if (c == u';' || c == u',' || c == u'=')
            quote = true;
        if (digitWouldJoin && IsHexDigit(c))
        {
            AppendHexEscape(c, out);
            continue;
        }
        digitWouldJoin = false;
        switch (c)
        {
        case u'\0':
            out += "\\0";
            digitWouldJoin = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += static_cast<char>(c);
            break;
        default:
        {
            // A surrogate without its partner has no UTF-8 form: written as
            // it is, it would be dropped or replaced (and what is left of a
            // text could read as a typed form), so it is escaped instead.
            // So is U+FEFF: the reader's UTF-8 decoder takes it for a
            // byte-order mark and drops it where it opens what the decoder
            // is given (a value's start, or after escapes only).
            const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                              QChar::isLowSurrogate(text[i + 1].unicode());
            if (c <= 0x1F || (c >= 0x7F && !asUtf8) || (QChar::isSurrogate(c) && !pair) || c == 0xFEFF)
            {
                AppendHexEscape(c, out);
                digitWouldJoin = true;
            }
            else if (asUtf8 && c >= 0x80)
            {
                AppendUtf8(out, pair ? QChar::surrogateToUcs4(c, text[i + 1].unicode()) : c);
                if (pair)
                    ++i;
            }
            else
                out += static_cast<char>(c);
        }
        }
    }
    if (quote || (out.size() > start && (out[start] == ' ' || out.back() == ' ')))
    {
        out.insert(start, 1, '"');
        out += '"';
    }
}

// FNV-1a over a key's UTF-16 code units, which a plain name's bytes are
// the same as: a key kept as a section's name and the bytes of a name
// hashes as the whole key does.
constexpr std::uint64_t kHashStart = 14695981039346656037ull;

std::uint64_t HashOn(std::uint64_t hash, char16_t c)
{
    return (hash ^ c) * 1099511628211ull;
}

// The section a key is written in (empty for "[General]") and its name
// there, as views of the key.
std::pair<QStringView, QStringView> SplitKey(const QString& key)
{
    // A key that begins with '/' stays whole in "[General]" (as "\\name"),
    // so it reads back under its own name.
    const qsizetype slash = key.indexOf(u'/');
    if (slash <= 0)
        return {QStringView(), key};
    return {QStringView(key).first(slash), QStringView(key).sliced(slash + 1)};
}
// The text after '=' but for the blanks before it, which the reader drops
// whatever follows (a blank after it may be escaped, so those stay).
std::string_view TrimLeadingBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// A value the file may hold again as it stands, meaning what it meant: on
// one line, without a comment, in UTF-8 without a NUL or a byte-order mark
// (which the writer escapes, see EscapeValue), and ending where the line end
// written after it ends it. The last line of a file cut short (by a crash, a
// full disk) may end inside quotes or on a backslash that escapes nothing:
// both readers take such a value as it is there, but written back with a
// line end and keys after it, it would run on and take those keys in.
bool IsWrittenOnOneLine(std::string_view value)
{
    bool ascii = true;
    bool quoted = false;
    bool escaping = false; // the character before was a backslash, which takes this one as it is
    for (const char c : value)
    {
        if (c == '\n' || c == '\r' || c == ';' || c == '\0')
            return false;
        ascii = ascii && IsAscii(c);
        if (escaping)
            escaping = false;
        else if (c == '\\')
            escaping = true;
        else if (c == '"')
            quoted = !quoted;
    }
    if (quoted || escaping)
        return false;
    return ascii || (IsValidUtf8(value) && value.find("\xEF\xBB\xBF") == std::string_view::npos);
}
} // namespace

struct IniText::Parsed : ParsedValue
{
};

IniText::Parsed IniText::ParsedOf(const Entry& entry) const
{
    return {UnescapeValue(std::string_view(*m_source).substr(entry.plainAt, entry.plainSize))};
}

IniText IniText::Parse(std::string_view bytes)
{
    return Parse(std::make_shared<const std::string>(bytes));
}

IniText IniText::Parse(std::shared_ptr<const std::string> source)
{
    IniText ini;
    ini.m_source = std::move(source);
    std::string_view bytes = *ini.m_source;
    if (bytes.starts_with(kUtf8Mark))
    {
        bytes.remove_prefix(kUtf8Mark.size());
        ini.m_utf8Mark = true;
    }
    // Where a plain name or value stands is kept in 32 bits.
    const bool keepsPlain = ini.m_source->size() <= std::numeric_limits<std::uint32_t>::max();
    const char* const start = ini.m_source->data();
    // Each section read, with its trailing '/' (empty in "[General]"); for
    // each entry the one whose line gave its value.
    ini.m_sections.emplace_back();
    ini.m_sectionHashes.push_back(kHashStart);
    std::vector<std::uint32_t> givenIn;
    // Room for a key a line, so that nothing grows while a large file is read.
    const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    ini.m_entries.reserve(lines);
    AdviseLargePages(ini.m_entries.data(), lines * sizeof(Entry));
    givenIn.reserve(lines);
    const std::size_t slotCount = std::bit_ceil(2 * lines);
    ini.m_slots.reserve(slotCount);
    AdviseLargePages(ini.m_slots.data(), slotCount * sizeof(std::uint64_t));
    ini.m_slots.assign(slotCount, 0);
    LineReader reader(bytes);
    while (const std::optional<Line> line = reader.Next())
    {
        const std::string_view text = line->text;
        if (text.front() == '[')
        {
            const std::size_t close = text.find(']');
            const std::string_view name =
                TrimWhite(close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1));
            QString section;
            if (!EqualsIgnoringAsciiCase(name, "general"))
            {
                // "[%General]" is a section named General, not the keys without one.
                section = EqualsIgnoringAsciiCase(name, "%general")
                              ? QString::fromLatin1(name.data() + 1, static_cast<qsizetype>(name.size() - 1))
                              : UnescapeName(name);
                section += u'/';
            }
            ini.m_sectionHashes.push_back(HashOf({section, {}}, kHashStart));
            ini.m_sections.push_back(std::move(section));
            continue;
        }
        if (line->equals == std::string_view::npos)
            continue; // a comment, or a line that holds nothing
        const auto sectionNumber = static_cast<std::uint32_t>(ini.m_sections.size() - 1);
        const QString& section = ini.m_sections.back();
        const std::string_view name = TrimWhite(text.substr(0, line->equals));
        const bool plainName = keepsPlain && IsPlainName(name);
        QString key;
        if (!plainName)
        {
            key.reserve(section.size() + static_cast<qsizetype>(name.size()));
            key += section;
            AppendName(name, key);
        }
        const KeyView view = plainName ? KeyView{section, name} : KeyView{key, {}};
        const std::uint64_t hash = plainName ? HashOf({{}, name}, ini.m_sectionHashes.back()) : HashOf(view, kHashStart);
        std::size_t at = ini.Find(view, hash);
        if (at == ini.m_entries.size())
        {
            Entry& added = ini.m_entries.emplace_back();
            added.section = sectionNumber;
            if (plainName)
            {
                added.nameAt = static_cast<std::uint32_t>(name.data() - start);
                added.nameSize = static_cast<std::uint32_t>(name.size());
            }
            else
            {
                added.ownKey = true;
                added.own = static_cast<std::uint32_t>(ini.m_own.size());
                ini.m_own.push_back({std::move(key), {}});
            }
            givenIn.push_back(sectionNumber);
            ini.Index(at, hash);
        }
        // QSettings gathers the lines of each section (a section given twice
        // is one) and applies the sections in the order of their names: a
        // key given in two sections ("[b]" x and "[General]" b\x) keeps the
        // value of the section whose name sorts last, and within one section
        // the last line's.
        else if (section < ini.m_sections[givenIn[at]])
            continue;
        else
            givenIn[at] = sectionNumber;
        Entry& entry = ini.m_entries[at];
        const std::string_view value = TrimBlanks(text.substr(line->equals + 1));
        if (keepsPlain && !value.empty() &&
            std::all_of(value.begin(), value.end(),
                        [](char c) { return IsWrittenAsItStands(static_cast<unsigned char>(c)); }))
        {
            entry.kind = Entry::Kind::Plain;
            entry.plainAt = static_cast<std::uint32_t>(value.data() - start);
            entry.plainSize = static_cast<std::uint32_t>(value.size());
            if (entry.own != kNoOwn)
                ini.m_own[entry.own].texts.clear();
            continue;
        }
        // Where the reader joined lines, the line is a text of its own.
        if (const std::string_view written = TrimLeadingBlanks(text.substr(line->equals + 1));
            keepsPlain && IsWrittenOnOneLine(written) && std::less_equal<>()(start, written.data()) &&
            std::less_equal<>()(written.data() + written.size(), start + ini.m_source->size()))
        {
            entry.kind = Entry::Kind::Written;
            entry.plainAt = static_cast<std::uint32_t>(written.data() - start);
            entry.plainSize = static_cast<std::uint32_t>(written.size());
            if (entry.own != kNoOwn)
                ini.m_own[entry.own].texts.clear();
            continue;
        }
        ParsedValue parsed = UnescapeValue(text.substr(line->equals + 1));
        entry.kind = parsed.isList ? Entry::Kind::List : Entry::Kind::Text;
        entry.plainSize = 0;
        ini.OwnOf(entry).texts = parsed.isList ? std::move(parsed.parts) : QStringList{std::move(parsed.text)};
    }
    return ini;
}

bool IniText::HasMalformedLine(std::string_view bytes)
{
    if (bytes.starts_with(kUtf8Mark))
        bytes.remove_prefix(kUtf8Mark.size());
    LineReader reader(bytes);
    while (const std::optional<Line> line = reader.Next())
    {
        const std::string_view text = line->text;
        if (text.front() == '[' ? text.find(']') == std::string_view::npos
                                : line->equals == std::string_view::npos && text.front() != '#')
            return true;
    }
    return false;
}

std::string IniText::Bytes() const
{
    std::string out;
    Bytes(out);
    return out;
}

void IniText::Bytes(std::string& out) const
{
    // Each key's section, numbered in the order of their first keys. Most
    // keys are a plain name in a section read whose name holds no '/': that
    // section is the one they are written in, under that plain name, and
    // neither needs to be made a text again.
    std::vector<QString> sections;
    QHash<QString, std::uint32_t> numbers;
    const auto numberOf = [&](const QString& name)
    {
        auto at = numbers.constFind(name);
        if (at == numbers.constEnd())
        {
            at = numbers.insert(name, static_cast<std::uint32_t>(sections.size()));
            sections.push_back(name);
        }
        return *at;
    };
    constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
    std::vector<std::uint32_t> numberRead(m_sections.size(), kUnknown); // of each section read, once known
    const auto plainlyIn = [&](const Entry& entry)
    {
        if (entry.ownKey)
            return false;
        const QString& prefix = m_sections[entry.section];
        // "S/": not "[General]"'s "", nor "/" of "[]" (kept whole as "/name")
        return prefix.size() > 1 && prefix.indexOf(u'/') == prefix.size() - 1;
    };
    std::vector<std::uint32_t> sectionOf;
    sectionOf.reserve(m_entries.size());
    std::vector<bool> plain(m_entries.size()); // written as the plain name in its section read
    std::size_t size = m_utf8Mark ? kUtf8Mark.size() : 0;
    QString key; // each other key in turn, in the same room
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        const Entry& entry = m_entries[i];
        std::uint32_t number = kUnknown;
        if (plainlyIn(entry))
        {
            plain[i] = true;
            number = numberRead[entry.section];
            if (number == kUnknown)
                number = numberRead[entry.section] = numberOf(m_sections[entry.section].chopped(1));
            size += static_cast<std::size_t>(m_sections[entry.section].size()) + entry.nameSize;
        }
        else
        {
            KeyAt(i, key);
            const QStringView section = SplitKey(key).first;
            number = !sectionOf.empty() && sections[sectionOf.back()] == section ? sectionOf.back()
                                                                                  : numberOf(section.toString());
            size += static_cast<std::size_t>(key.size());
        }
        sectionOf.push_back(number);
        size += entry.plainSize + 4;
        if (entry.kind == Entry::Kind::Text || entry.kind == Entry::Kind::List)
            for (const QString& text : m_own[entry.own].texts)
                size += static_cast<std::size_t>(text.size()) + 2;
    }
    // The keys in the order of their sections (a counting sort), unless each
    // section's keys come one after the other already.
    bool together = true;
    {
        std::vector<bool> seen(sections.size());
        for (std::size_t i = 0; i < sectionOf.size() && together; ++i)
        {
            if (i > 0 && sectionOf[i] == sectionOf[i - 1])
                continue;
            together = !seen[sectionOf[i]];
            seen[sectionOf[i]] = true;
        }
    }
    std::vector<std::uint32_t> order;
    if (!together)
    {
        std::vector<std::uint32_t> start(sections.size() + 1, 0);
        for (const std::uint32_t section : sectionOf)
            ++start[section + 1];
        for (std::size_t s = 1; s < start.size(); ++s)
            start[s] += start[s - 1];
        order.resize(m_entries.size());
        for (std::uint32_t i = 0; i < m_entries.size(); ++i)
            order[start[sectionOf[i]]++] = i;
    }

    out.clear();
    // Room for escapes and headers too; room there is already (the text
    // of a save before) is used as it is.
    if (out.capacity() < size)
    {
        out.reserve(size + size / 8 + 16 * sections.size());
        AdviseLargePages(out.data(), out.capacity());
    }
    if (m_utf8Mark)
        out += kUtf8Mark;
    std::size_t current = sections.size();
    for (std::size_t n = 0; n < m_entries.size(); ++n)
    {
        const std::size_t i = together ? n : order[n];
        const Entry& entry = m_entries[i];
        if (sectionOf[i] != current)
        {
            if (current != sections.size())
                out += '\n';
            current = sectionOf[i];
            const std::size_t headerAt = out.size() + 1;
            out += '[';
            EscapeName(QStringView(sections[current]), out);
            const std::string_view header = std::string_view(out).substr(headerAt);
            if (header.empty())
                out += "General";
            else if (EqualsIgnoringAsciiCase(header, "general"))
                out.insert(headerAt, 1, '%'); // read back as a section of that name, in that case
            out += "]\n";
        }
        if (plain[i])
            EscapeName(ViewOf(entry).tail, out);
        else
        {
            KeyAt(i, key);
            EscapeName(SplitKey(key).second, out);
        }
        out += '=';
        switch (entry.kind)
        {
        case Entry::Kind::Plain:
        case Entry::Kind::Written:
            out.append(*m_source, entry.plainAt, entry.plainSize);
            break;
        case Entry::Kind::Text:
            EscapeValue(m_own[entry.own].texts.value(0), out);
            break;
        case Entry::Kind::List:
        {
            const QStringList& parts = m_own[entry.own].texts;
            for (qsizetype p = 0; p < parts.size(); ++p)
            {
                if (p > 0)
                    out += ", ";
                EscapeValue(parts[p], out);
            }
        }
        }
        out += '\n';
    }
}

IniText::KeyView IniText::ViewOf(const Entry& entry) const
{
    if (entry.ownKey)
        return {m_own[entry.own].key, {}};
    return {m_sections[entry.section], std::string_view(*m_source).substr(entry.nameAt, entry.nameSize)};
}

std::uint64_t IniText::HashOf(KeyView key, std::uint64_t hash)
{
    for (const QChar c : key.head)
        hash = HashOn(hash, c.unicode());
    for (const char c : key.tail)
        hash = HashOn(hash, static_cast<unsigned char>(c));
    return hash;
}

namespace
{
// A slot of an index of `count` slots (a power of two) for a hash: its
// top bits after a multiplication, which mixes the low bits FNV leaves poor.
std::size_t SlotOf(std::uint64_t hash, std::size_t count)
{
    const int bits = std::countr_zero(static_cast<std::uint64_t>(count));
    return bits == 0 ? 0 : static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
} // namespace

namespace
{
// What a slot of the index holds: the entry's number + 1, and the top half of
// its key's hash, so that a look-up passes other keys without looking at them.
std::uint64_t SlotValue(std::size_t number, std::uint64_t hash)
{
    return (hash & 0xFFFFFFFF00000000ull) | (number + 1);
}
} // namespace

std::size_t IniText::Find(KeyView key, std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    const std::uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    for (std::size_t slot = SlotOf(hash, m_slots.size());; slot = (slot + 1) & mask)
    {
        const std::uint64_t taken = m_slots[slot];
        if (taken == 0)
            return m_entries.size();
        if ((taken & 0xFFFFFFFF00000000ull) != tag)
            continue;
        const std::size_t number = (taken & 0xFFFFFFFFu) - 1;
        const KeyView held = ViewOf(m_entries[number]);
        if (held.size() != key.size())
            continue;
        bool same = true;
        if (held.head.data() == key.head.data() && held.head.size() == key.head.size())
            same = held.tail == key.tail; // the same section's plain names
        else
            for (qsizetype i = 0; same && i < key.size(); ++i)
                same = held.at(i) == key.at(i);
        if (same)
            return number;
    }
}

std::size_t IniText::Find(const QString& key) const
{
    if (m_slots.empty())
        return m_entries.size();
    return Find(KeyView{key, {}}, HashOf({key, {}}, kHashStart));
}

void IniText::Index(std::size_t number, std::uint64_t hash)
{
    if (2 * (m_entries.size() + 1) > m_slots.size())
    {
        // Grown: every key is put in again.
        m_slots.assign(std::bit_ceil(std::max<std::size_t>(4 * m_entries.size(), 16)), 0);
        IndexAll();
        return;
    }
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = SlotOf(hash, m_slots.size());
    while (m_slots[slot] != 0)
        slot = (slot + 1) & mask;
    m_slots[slot] = SlotValue(number, hash);
}

void IniText::IndexAll()
{
    std::fill(m_slots.begin(), m_slots.end(), 0);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t number = 0; number < m_entries.size(); ++number)
    {
        const Entry& entry = m_entries[number];
        const std::uint64_t hash = entry.ownKey
                                       ? HashOf(ViewOf(entry), kHashStart)
                                       : HashOf({{}, ViewOf(entry).tail}, m_sectionHashes[entry.section]);
        std::size_t slot = SlotOf(hash, m_slots.size());
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = SlotValue(number, hash);
    }
}

IniText::Own& IniText::OwnOf(Entry& entry)
{
    if (entry.own == kNoOwn)
    {
        entry.own = static_cast<std::uint32_t>(m_own.size());
        m_own.emplace_back();
    }
    return m_own[entry.own];
}

QString IniText::KeyAt(std::size_t number) const
{
    QString key;
    KeyAt(number, key);
    return key;
}

void IniText::KeyAt(std::size_t number, QString& key) const
{
    const KeyView view = ViewOf(m_entries[number]);
    key.resize(0); // keeps its room
    key.reserve(view.size());
    key += view.head;
    key += QLatin1StringView(view.tail.data(), static_cast<qsizetype>(view.tail.size()));
}

bool IniText::Contains(const QString& key) const
{
    return Find(key) != m_entries.size();
}

QVariant IniText::Value(const QString& key) const
{
    const std::size_t at = Find(key);
    if (at == m_entries.size())
        return {};
    const Entry& entry = m_entries[at];
    if (entry.kind == Entry::Kind::Written)
    {
        const Parsed parsed = ParsedOf(entry);
        return parsed.isList ? TypedList(parsed.parts) : Typed(parsed.text);
    }
    return entry.kind == Entry::Kind::List ? TypedList(m_own[entry.own].texts) : Typed(TextOf(entry));
}

void IniText::Set(const QString& key, const QString& stored)
{
    std::size_t at = Find(key);
    if (at == m_entries.size())
    {
        // Last: Bytes() writes it after the other keys of its section.
        Entry& added = m_entries.emplace_back();
        added.ownKey = true;
        added.own = static_cast<std::uint32_t>(m_own.size());
        m_own.push_back({key, {}});
        Index(at, HashOf({key, {}}, kHashStart));
    }
    else if (const Entry& held = m_entries[at]; held.kind == Entry::Kind::Written)
    {
        const Parsed parsed = ParsedOf(held);
        if (!parsed.isList && parsed.text == stored)
            return;
    }
    else if (held.kind != Entry::Kind::List && TextOf(held) == stored)
        return;
    ++m_changes;
    Entry& entry = m_entries[at];
    entry.kind = Entry::Kind::Text;
    entry.plainSize = 0;
    OwnOf(entry).texts = QStringList{stored};
}

QString IniText::TextOf(const Entry& entry) const
{
    if (entry.kind == Entry::Kind::Written)
    {
        Parsed parsed = ParsedOf(entry);
        return parsed.isList ? parsed.parts.value(0) : std::move(parsed.text);
    }
    if (entry.kind != Entry::Kind::Plain)
        return m_own[entry.own].texts.value(0);
    return QString::fromLatin1(m_source->data() + entry.plainAt, entry.plainSize);
}

void IniText::SetText(const QString& key, const QString& text)
{
    // A text that begins with '@' would read as a typed form; one with a
    // zero character is written as one, so it reads back whole.
    if (text.contains(QChar::Null))
        Set(key, QStringLiteral("@String(") + text + u')');
    else
        Set(key, text.startsWith(u'@') ? u'@' + text : text);
}

void IniText::SetBytes(const QString& key, const QByteArray& bytes)
{
    Set(key, QStringLiteral("@ByteArray(") + QString::fromLatin1(bytes) + u')');
}

bool IniText::Remove(const QString& key)
{
    const QString below = key + u'/';
    QString held;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        KeyAt(i, held);
        if (held != key && !held.startsWith(below))
            m_entries[kept++] = m_entries[i];
    }
    if (kept == m_entries.size())
        return false;
    ++m_changes;
    // The texts of the keys removed stay unused in m_own: removing is rare.
    m_entries.resize(kept);
    IndexAll();
    return true;
}

QStringList IniText::Keys() const
{
    QStringList keys;
    keys.reserve(static_cast<qsizetype>(m_entries.size()));
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        keys.append(KeyAt(i));
    keys.sort();
    return keys;
}
} // namespace zyn
