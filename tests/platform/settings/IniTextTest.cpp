// The settings file's text is read and written by our own code, and must
// stay what QSettings reads and writes: every case here is checked against
// QSettings itself.
#include "platform/settings/IniText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
using zyn::IniText;

// Makes file bytes legible in failure messages. Bytes outside 0x20 to 0x7E come out as two hex
// digits, so 0xC3 prints as "\xc3", and a line feed prints as "\n" followed by a real line break,
// which keeps the message laid out in lines like the file.
std::string Printable(const std::string& bytes)
{
    std::string out;
    // The bytes are taken as unsigned because plain char may be signed: 0xC3 would then be
    // negative, and shifting it right by four would index before the start of kHex.
    for (const unsigned char c : bytes)
    {
        if (c == '\n')
            out += "\\n\n";
        else if (c < 0x20 || c >= 0x7F)
        {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            // For 0xC3 the high half is 12, giving 'c', and the low half is 3, giving '3'.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        else
            out += static_cast<char>(c);
    }
    return out;
}

// QSettings reads files through a cache keyed by their name: each text
// gets a name of its own.
class Files
{
public:
    // Hands back the path of a file that is already complete: the stream is a temporary, so it is
    // flushed and closed at the end of its statement, before the path is returned. Binary mode
    // keeps "\r\n" and lone "\r" exactly as given.
    std::filesystem::path Write(const std::string& bytes)
    {
        const std::filesystem::path path = m_dir / ("f" + std::to_string(m_next++) + ".ini");
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Only reserves a name and creates no file, for a test that lets QSettings write the file
    // itself. It draws on the same counter as Write, so the two never hand out the same name.
    std::filesystem::path Fresh() { return m_dir / ("f" + std::to_string(m_next++) + ".ini"); }

private:
    zyn::test::TempDir m_dir;
    // Only ever goes up, also across Write and Fresh; reusing a number could let QSettings answer
    // from its cache with an earlier text.
    int m_next = 0;
};

// Reads the whole file without translating line ends. A file that cannot be opened gives an empty
// string, not an error, so a missing file shows up as a mismatch in the caller's comparison.
std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QString Name(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// A key QSettings can look up by the name it lists: its look-up refuses an
// empty name and drops doubled, leading and trailing slashes. The settings store never makes
// such names (it escapes '/' in its own).
bool LooksUpAsListed(const QString& key)
{
    // "a/b" passes, while "", "/x", "S/" and "a//b" do not. Such keys are still compared in the
    // key lists; only the look-up of their values is skipped.
    return !key.isEmpty() && !key.startsWith(u'/') && !key.endsWith(u'/') && !key.contains(u"//");
}

// Reads `bytes` with QSettings and with IniText; every key and value must
// agree. Then a key is added and the text written again: QSettings reads
// every key of it as it read the file before.
void ExpectSameReading(Files& files, const std::string& bytes)
{
    // This QSettings stays the reference for both halves of the check. The rewritten text goes to
    // another file further down, so the values it read here are never replaced by ours.
    QSettings settings(Name(files.Write(bytes)), QSettings::IniFormat);
    IniText ini = IniText::Parse(bytes);
    QStringList theirs = settings.allKeys();
    // Only the QSettings list is sorted, so Keys() must itself return its keys in QString order,
    // with each key once. An unsorted or doubled list fails here even when every value is right.
    theirs.sort();
    const QStringList ours = ini.Keys();
    EXPECT_EQ(ours, theirs) << "keys of:\n" << Printable(bytes);
    for (const QString& key : theirs)
    {
        // Asking QSettings for such a name would look up a different one or none, and the answer
        // would say nothing about IniText.
        if (!LooksUpAsListed(key))
            continue;
        EXPECT_EQ(ini.Value(key), settings.value(key))
            << "key " << key.toStdString() << " of:\n"
            << Printable(bytes) << "\nours: " << ini.Value(key).toString().toStdString()
            << "\ntheirs: " << settings.value(key).toString().toStdString();
    }

    // None of the texts in these tests can give this key. If one did, appending it below would
    // list it twice and the comparison of keys would fail for no real reason.
    const QString added = QStringLiteral("Added by the test/k");
    ini.SetText(added, QStringLiteral("v"));
    const std::string written = ini.Bytes();
    // The rewritten text is judged by QSettings and not by IniText, so a mistake that IniText made
    // alike in reading and in writing cannot cancel itself out.
    QSettings rewritten(Name(files.Write(written)), QSettings::IniFormat);
    QStringList keys = rewritten.allKeys();
    keys.sort();
    theirs.append(added);
    theirs.sort();
    EXPECT_EQ(keys, theirs) << "keys of:\n" << Printable(bytes) << "\nwritten as:\n" << Printable(written);
    for (const QString& key : theirs)
    {
        // The added key is skipped because the first file never had it: the reference would answer
        // with an invalid value where the rewritten file gives "v".
        if (!LooksUpAsListed(key) || key == added)
            continue;
        EXPECT_EQ(rewritten.value(key), settings.value(key))
            << "key " << key.toStdString() << " of:\n"
            << Printable(bytes) << "\nwritten as:\n"
            << Printable(written) << "\nreads: " << rewritten.value(key).toString().toStdString()
            << "\nwas: " << settings.value(key).toString().toStdString();
    }
}

// Each text goes through ExpectSameReading, so it is checked both as read and as written back with
// one more key. A new form needs only a new entry, with no expected result beside it, since
// QSettings supplies that.
TEST(IniText, ReadsEveryFormQSettingsReads)
{
    // These are C strings, so each text ends at its first NUL byte. A NUL is therefore given only
    // in its escaped form, as in "\\0", which the reader under test has to decode.
    const char* const texts[] = {
        "",
        "[Settings]\nLogToFile=1\nLogFile=/tmp/a b.txt\n",
        "[Settings]\r\nLogToFile=1\r\n",
        "\xEF\xBB\xBF[Settings]\nA=1\n", // a UTF-8 mark first
        "top=1\n[General]\ng=2\n[%General]\nreal=3\n[%gEnEral]\nmixed=4\n[general]\nlower=5\n",
        "[Serial%20Ports]\nCOM1=/dev/ttyUSB0\n[a\\b]\nc\\d=1\n[100%2525]\n%2525=x\n",
        "[S]\n%U00e9%UD83D=1\ncaf\xC3\xA9=2\nbad%ZZ=3\nshort%U12=4\nend%=5\nplus%+1=6\n",
        "[S]\n  spaced key  =  spaced value  \n\ttabbed\t=\tvalue\t\n",
        "[S]\nq=\"  quoted, with comma; and semicolon = too  \"\nr=\"a\"b\"c\"\n",
        "[S]\nlist=a, b ,  c\none=x,\nquotes=\"a, b\", c\nempty=,\n",
        "[S]\nk=value ; a comment\n; a whole comment\nnext=1 ;\n;\n",
        "[S]\nesc=\\a\\b\\f\\n\\r\\t\\v\\\"\\?\\'\\\\\\q\nhex=\\x41\\x4a4b\\x\nocta=\\101\\0\\7777\n",
        "[S]\nwide=\\x263a\\x1F600\nend=abc\\\n",
        "[S]\njoined=first\\\nsecond\ncrlf=a\\\r\nb\nlfcr=a\\\n\rb\n",
        "[S]\nmulti=\"line one\nline two\"\nafter=1\n",
        "[S]\nopen=\"never closed\nall=of this\n[T]\nt=1\n",
        "[S]\nbytes=@ByteArray(\\0\\x1\\xff abc)\nat=@@literal\nat2=@x\nlist=@@a, @@b\n",
        "[S]\nrect=@Rect(1 2 3 4)\nsize=@Size(5 6)\npoint=@Point(7 8)\nbadrect=@Rect(1 2)\ninvalid=@Invalid()\n",
        "[S]\nvar=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\nstr=@String(text)\nmixed=@Size(1 2), plain\n",
        "[S]\ndup=1\n[T]\nt=1\n[S]\ndup=2\nmore=3\n",
        "[S]\n=no key\nno equals at all\n[unclosed\nk=1\n[ spaced ]\nj=2\n[]\nempty=3\n",
        "[S]\nraw=\xFF\xFE not UTF-8\nsplit=\xC3\\n\xA9\n",
        "[Sec;tion]\nk=1\n[Sec=tion]\nk=2\n",
        "[S]\nk=\"a\" , \"b\"  ,c \\ \n",
        "[S]\r\nform=feed\f\nvtab=\v1\n\f[T]\nt=1\n",
        // One key given in several places.
        "[b]\nx=1\n[General]\nb\\x=2\n",
        "[General]\nb\\x=2\n[b]\nx=1\n",
        "[a]\nb\\x=1\n[a\\b]\nx=2\n[a]\nb\\x=3\n",
        "[%General]\nk=2\n[General]\nGeneral\\k=1\n",
        "[b]\nx=1\n[ b ]\nx=2\n[%62]\nx=3\n[b]\ny=1\n",
        "[S]\nx=1\n[S]\nx=2\n[s]\nx=3\n[T]\nS\\x=4\n",
        "[\xC3\xA9]\nx=1\n[%U00e9]\nx=2\n[%U00C9]\nx=3\n",
        "x=1\n[General]\nx=2\n[general]\nx=3\n[x]\n=4\n",
        "[b]\nx=a, b\n[General]\nb\\x=c\n",
        // Halves of surrogate pairs, after a typed form too.
        "[S]\na=@Rect(1 2 3 4)\\xd800\nb=\\xdc00@Size(1 2)\nc=x\\xd83d\\xde00\\xd83d\nd=@Size(1 2)\\xdfff\n",
        "[%UD800]\nk=1\n[%UDC00x]\n%UD83D%UDE00=2\n",
        // Cut short: the last line without its line end, inside quotes or
        // on a backslash that escapes nothing.
        "[S]\nA=1\nB=\"open, never closed",
        "[S]\nA=1\nB=abc\\",
        "[S]\nA=1\nB=C:\\\\dir\\\\\\",
        "[S]\nA=1\nB=\"say \\\"hi\\\"",
        "[S]\nA=1\nB=a, \"b",
        "[S]\nA=1\nB=@ByteArray(\\x1\\",
        "[S]\nA=1\nB=\"Caf\xC3\xA9",
        "[S]\nA=1\nB=\"a\"\\",
    };
    Files files;
    for (const char* text : texts)
        ExpectSameReading(files, text);
}

// Puts texts together from small pieces and has QSettings judge each one, twice: whole, and with
// its end cut off. The rounds stop at the first text that fails.
TEST(IniText, ReadsRandomTextsAsQSettingsDoes)
{
    // Pieces that meet the reader's states: quotes, escapes, commas,
    // comments, line ends inside values, typed forms, broken UTF-8.
    const std::vector<std::string> namePieces = {"a", "B", "Z9", "%20", "%2F", "%U00E9", "%", "%G", " ", "\t",
                                                 "general", "%general", "\xC3\xA9", "_.-", ";", "\"", "x"};
    // Some pieces hold raw line ends, or a backslash before one, so a single generated line may
    // spread over several lines of the file or join up with the next.
    const std::vector<std::string> valuePieces = {
        "a", "Z", "09", "f", " ", "\t", "\"", "\\", ",", ";", "=", "\\x", "\\x4", "\\0", "\\7", "\\n", "\\\n",
        "\\\r\n", "\n", "\r", "@", "@@", "@ByteArray(", "@Rect(1 2 3 4)", "@Size(", "@Invalid()", ")", "(",
        "\xC3\xA9", "\xC3", "\xFF", "\xE2\x82\xAC", "x", "\\q", "\\\""};
    // The fixed seed makes a given build draw the same texts on every run, so a failure can be
    // repeated. Adding a piece or another draw changes every text that comes after it.
    std::mt19937 random(20261215);
    const auto pick = [&](const std::vector<std::string>& pieces, int most)
    {
        std::string out;
        // Zero pieces is a possible draw, which yields forms such as "[]", "=value" and "key="
        // with no pieces of their own.
        const int n = std::uniform_int_distribution<int>(0, most)(random);
        for (int i = 0; i < n; ++i)
            out += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        return out;
    };
    Files files;
    for (int round = 0; round < 300; ++round)
    {
        std::string text;
        const int lines = std::uniform_int_distribution<int>(1, 8)(random);
        for (int line = 0; line < lines; ++line)
        {
            // Draws 3 to 9 fall to the default, so about seven lines in ten are keys with values,
            // and one in ten each is a section, a comment or loose pieces.
            switch (std::uniform_int_distribution<int>(0, 9)(random))
            {
            case 0:
                text += "[" + pick(namePieces, 3) + "]";
                break;
            case 1:
                text += ";" + pick(valuePieces, 4);
                break;
            case 2:
                text += pick(valuePieces, 4); // neither section nor key
                break;
            default:
                text += pick(namePieces, 3) + "=" + pick(valuePieces, 8);
            }
            // About one line in six ends in "\r\n", so both line ends meet within one text.
            text += std::uniform_int_distribution<int>(0, 5)(random) == 0 ? "\r\n" : "\n";
        }
        // The cut takes off the whole run of line ends at the end, so "a=1\n\n" becomes "a=1". For
        // a text of nothing but line ends the search gives npos, and adding 1 wraps it to 0, which
        // leaves an empty text to check.
        ExpectSameReading(files, text);
        // And cut short just before its last line end, as a crash leaves a file.
        ExpectSameReading(files, text.substr(0, text.find_last_not_of("\r\n") + 1));
        if (testing::Test::HasFailure())
            break; // one failing text says enough
    }
}

// Here the forms are simple and the names collide: "%62" decodes to "b" and "%78" to "x", so
// different spellings lead to one key. What is checked is which of several values wins and that
// the key is listed once, before and after rewriting.
TEST(IniText, ReadsKeysGivenInSeveralPlacesAsQSettingsDoes)
{
    // Few names, so that keys meet: the same section given twice, in
    // another case or escaped, "[General]" and "[%General]", a key named
    // with a '\' in a section above its own.
    const std::vector<std::string> sections = {"General", "general", "%General", "b",   "B",
                                               "%62",     " b ",     "b\\x",     "b/x", "a",
                                               "a\\b",    "%U00e9",  "\xC3\xA9"};
    const std::vector<std::string> keys = {"x", "X", "b\\x", "a\\b\\x", "General\\x", "%78", "b\\x\\x"};
    const std::vector<std::string> values = {"1", "2", "a, b", "@Size(1 2)", "\"q\"", "@@3", ""};
    std::mt19937 random(20261216);
    const auto pick = [&](const std::vector<std::string>& from)
    { return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)]; };
    Files files;
    for (int round = 0; round < 400; ++round)
    {
        std::string text;
        // Counts keys only; section lines come on top of it.
        const int lines = std::uniform_int_distribution<int>(2, 12)(random);
        for (int line = 0; line < lines; ++line)
        {
            // A section line comes before about one key in three. The others stay in the section
            // above them, and keys at the very start of a text may have no section at all.
            if (std::uniform_int_distribution<int>(0, 2)(random) == 0)
                text += "[" + pick(sections) + "]\n";
            text += pick(keys) + "=" + pick(values) + "\n";
        }
        ExpectSameReading(files, text);
        if (testing::Test::HasFailure())
            break;
    }
}

// Texts whose escaping matters: quotes, blanks at the ends, control
// characters, digits after numeric escapes, non-ASCII, typed look-alikes.
const std::vector<QString>& AwkwardTexts()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for every caller.
    static const std::vector<QString> texts = {
        QStringLiteral(""),
        QStringLiteral("plain"),
        QStringLiteral("a, b, c"),
        QStringLiteral("semi;colon"),
        QStringLiteral("key=value"),
        QStringLiteral("  leading and trailing  "),
        QStringLiteral("\"quoted\""),
        QStringLiteral("C:\\Projects\\lamp.project"),
        QStringLiteral("@ByteArray(not binary)"),
        QStringLiteral("@at"),
        QStringLiteral("@@twice"),
        QStringLiteral("@Rect(1 2 3 4)"),
        QStringLiteral("#not a comment"),
        QStringLiteral("[not a section]"),
        QStringLiteral("line one\nline two\r\n"),
        QStringLiteral("tab\there"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("1f and ") + QChar(1) + QStringLiteral("ab") + QChar(0x7F) +
            QStringLiteral("9"),
        QStringLiteral("Gr\u00fc\u00dfe \u20ac \u2122 \U0001F600"),
        QStringLiteral("trailing backslash\\"),
    };
    return texts;
}

// QSettings and IniText each write the same single key to an empty file, and the bytes must match
// exactly. QSettings then reads our bytes back, which must give the value that went in.
TEST(IniText, WritesEachValueAsQSettingsWritesIt)
{
    Files files;
    // The length 7 is given because the data starts with a NUL, where the one-argument constructor
    // would stop. The literal is split before "9f", since "\xff9f" would be taken as one overlong
    // hex escape: five bytes, then two.
    std::vector<QByteArray> binaries = {QByteArray(), QByteArray("abc"), QByteArray("\0\x01\x7f\x80\xff" "9f", 7)};
    QByteArray all;
    // The counter is an int because it has to reach 256 for the loop to end, which an 8-bit type
    // cannot hold.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    binaries.push_back(all);
    const QString names[] = {QStringLiteral("k"), QStringLiteral("Serial Ports"), QStringLiteral("100%25"), QStringLiteral("caf\u00e9"), QStringLiteral("a/b"), QStringLiteral("\u20ac")};

    const auto compare = [&](const QString& key, const QVariant& value)
    {
        // The file must not exist yet, so that QSettings writes nothing but this one key.
        const std::filesystem::path theirs = files.Fresh();
        {
            // The inner block matters: QSettings writes its changes out when it is destroyed, and
            // the bytes are read from the file right after this.
            QSettings settings(Name(theirs), QSettings::IniFormat);
            settings.setValue(key, value);
        }
        IniText ini;
        // Byte arrays need SetBytes to be stored as "@ByteArray(...)"; passed as text they would
        // lose their type and read back as a string.
        if (value.typeId() == QMetaType::QByteArray)
            ini.SetBytes(key, value.toByteArray());
        else
            ini.SetText(key, value.toString());
        EXPECT_EQ(Printable(ini.Bytes()), Printable(ReadBytes(theirs))) << key.toStdString();
        // And it reads back the same.
        QSettings ours(Name(files.Write(ini.Bytes())), QSettings::IniFormat);
        EXPECT_EQ(ours.value(key), value) << key.toStdString();
    };
    for (const QString& text : AwkwardTexts())
        compare(QStringLiteral("Section/k"), text);
    for (const QByteArray& bytes : binaries)
        compare(QStringLiteral("Section/bin"), bytes);
    // The empty section gives the bare name as the key. For "a/b" that still means a key below
    // "a", while the other names then have no section.
    for (const QString& name : names)
        for (const QString& section : {QStringLiteral("S"), QStringLiteral("Serial - Generic"), QString()})
            compare(section.isEmpty() ? name : section + u'/' + name, QStringLiteral("v"));
}

TEST(IniText, TextsWithHalfASurrogatePairReadBackWhole)
{
    // QSettings' writer drops such a half: "@Rect(1 2 3 4)" would be left,
    // a typed value. Escaped, the text reads back as it was.
    const QChar high(char16_t(0xD800));
    const QChar low(char16_t(0xDC00));
    // Each text puts the lone half where a slip would show: next to a typed look-alike, before
    // "1f", whose characters could be read as more hex digits of an escape, and before or after a
    // proper pair, which must stay together. In high, high, low only the first is alone.
    const QString texts[] = {QStringLiteral("@Rect(1 2 3 4)") + high, low + QStringLiteral("@Size(1 2)"),
                             QStringLiteral("a") + high + QStringLiteral("1f"), QString(high) + high + low,
                             QStringLiteral("pair \U0001F600 kept") + low};
    Files files;
    for (const QString& text : texts)
    {
        IniText ini;
        ini.SetText(QStringLiteral("S/k"), text);
        const std::string bytes = ini.Bytes();
        // These three bytes are U+FFFD in UTF-8, the character an encoder puts in place of a half
        // it cannot encode. Finding them would mean the half was lost in writing.
        EXPECT_TRUE(bytes.find("\xEF\xBF\xBD") == std::string::npos) << Printable(bytes);
        QSettings settings(Name(files.Write(bytes)), QSettings::IniFormat);
        // Comparing with a QVariant holding the text also catches a value that came back as a rect
        // or a size.
        EXPECT_EQ(settings.value(QStringLiteral("S/k")), QVariant(text)) << Printable(bytes);
        EXPECT_EQ(IniText::Parse(bytes).Value(QStringLiteral("S/k")), QVariant(text)) << Printable(bytes);
    }
}

TEST(IniText, AByteOrderMarkCharacterInATextReadsBackWhole)
{
    // Both readers decode a value with one UTF-8 decoder, which takes U+FEFF
    // opening what it decodes for a byte-order mark and drops it.
    const QChar mark(char16_t(0xFEFF));
    // The mark stands at the start, after characters written as escapes, in the middle, doubled,
    // and before "cafe", which is all hex digits and could be swallowed by an escape before it. In
    // the last text, losing the mark would leave a typed value.
    const QString texts[] = {QString(mark),
                             mark + QStringLiteral("first"),
                             QStringLiteral("\t") + mark + QStringLiteral("after an escape"),
                             QStringLiteral("\n\r") + mark,
                             QStringLiteral("middle ") + mark + QStringLiteral(" of it"),
                             QString(mark) + mark,
                             QStringLiteral("\u00e9") + mark + QStringLiteral("cafe"),
                             mark + QStringLiteral("@Rect(1 2 3 4)")};
    Files files;
    for (const QString& text : texts)
    {
        IniText ini;
        ini.SetText(QStringLiteral("S/k"), text);
        const std::string bytes = ini.Bytes();
        QSettings settings(Name(files.Write(bytes)), QSettings::IniFormat);
        EXPECT_EQ(settings.value(QStringLiteral("S/k")), QVariant(text)) << Printable(bytes);
        EXPECT_EQ(IniText::Parse(bytes).Value(QStringLiteral("S/k")), QVariant(text)) << Printable(bytes);
    }
}

// A mark that opens the file is no part of the first section's name and is written back in front,
// and a file without one does not gain one. The new key joins the section already there.
TEST(IniText, AByteOrderMarkStays)
{
    const std::string mark = "\xEF\xBB\xBF";
    IniText marked = IniText::Parse(mark + "[S]\nA=1\n");
    marked.SetText(QStringLiteral("S/B"), QStringLiteral("2"));
    EXPECT_EQ(marked.Bytes(), mark + "[S]\nA=1\nB=2\n");
    IniText plain = IniText::Parse("[S]\nA=1\n");
    plain.SetText(QStringLiteral("S/B"), QStringLiteral("2"));
    EXPECT_EQ(plain.Bytes(), "[S]\nA=1\nB=2\n");
}

TEST(IniText, KeysItNeverTouchedKeepTheirValues)
{
    // A file QSettings wrote with every kind of value it stores.
    Files files;
    // QSettings creates this file, so its typed values are in the form QSettings gives them and
    // not in one made up by hand.
    const std::filesystem::path path = files.Fresh();
    const std::map<QString, QVariant> values = {
        {QStringLiteral("Kinds/rect"), QRect(1, 2, 3, 4)},
        {QStringLiteral("Kinds/size"), QSize(5, 6)},
        {QStringLiteral("Kinds/point"), QPoint(-7, 8)},
        {QStringLiteral("Kinds/list"), QStringList{QStringLiteral("a"), QStringLiteral(" b, c "), QStringLiteral("@d")}},
        {QStringLiteral("Kinds/emptyList"), QStringList{}},
        {QStringLiteral("Kinds/number"), 42},
        {QStringLiteral("Kinds/real"), 2.5},
        {QStringLiteral("Kinds/flag"), true},
        {QStringLiteral("Kinds/when"), QDateTime(QDate(2026, 12, 15), QTime(19, 0), Qt::UTC)},
        {QStringLiteral("Kinds/variants"), QVariantList{1, QStringLiteral("two"), QSize(3, 4)}},
        {QStringLiteral("Kinds/bytes"), QByteArray("\0\xff", 2)},
        {QStringLiteral("Kinds/at"), QStringLiteral("@text")},
        {QStringLiteral("Other/text"), QStringLiteral("  spaced, \"quoted\"  ")},
        {QStringLiteral("top"), QStringLiteral("general")},
    };
    {
        // Closed before the file is read below, since destroying the QSettings is what makes sure
        // the values have reached the disk.
        QSettings settings(Name(path), QSettings::IniFormat);
        for (const auto& [key, value] : values)
            settings.setValue(key, value);
    }
    IniText ini = IniText::Parse(ReadBytes(path));
    // The new key goes into the same section as the typed values, so that section has to be
    // written out again with all of them in it.
    ini.SetText(QStringLiteral("Kinds/added"), QStringLiteral("new"));
    QSettings reread(Name(files.Write(ini.Bytes())), QSettings::IniFormat);
    for (const auto& [key, value] : values)
    {
        QVariant expected = value;
        if (key == QStringLiteral("Kinds/emptyList"))
            expected = QVariant(); // QSettings itself reads an empty list back as nothing
        EXPECT_EQ(reread.value(key), expected) << key.toStdString();
    }
    EXPECT_EQ(reread.value(QStringLiteral("Kinds/added")), QStringLiteral("new"));
}

// The names are read back with IniText alone, because QSettings could not be asked for several of
// them. "general/k" and "General/k" must stay two keys, and neither may be confused with the keys
// that have no section, which are written under "[General]".
TEST(IniText, EveryKeyReadsBackUnderItsOwnName)
{
    // Names QSettings itself could not look up, read from hand-made files:
    // written back, they still read as they were.
    const QString keys[] = {QStringLiteral("S/ends in a slash/"), QStringLiteral("S//"), QStringLiteral("//lead"),
                            QStringLiteral("/x"), QStringLiteral("S/"), QStringLiteral("a/b/c"),
                            QStringLiteral("top") + QChar(0), QStringLiteral("S/back\\slash"),
                            QStringLiteral("general/k"), QStringLiteral("General/k"), QString()};
    IniText ini;
    for (const QString& key : keys)
        ini.SetText(key, QStringLiteral("v"));
    const IniText reread = IniText::Parse(ini.Bytes());
    QStringList expected(std::begin(keys), std::end(keys));
    // Sorted because Keys() answers in QString order and not in the order the keys were set.
    expected.sort();
    EXPECT_EQ(reread.Keys(), expected) << Printable(ini.Bytes());
    for (const QString& key : keys)
        EXPECT_EQ(reread.Value(key), QStringLiteral("v")) << key.toStdString();
}

TEST(IniText, SectionsStayTogetherAndKeepTheirOrder)
{
    // "[B]" is given twice and "b1" has two values. The two parts become one section at the place
    // of the first, and "b1" keeps its place before "b2" but takes the later value, 3. The comment
    // is not written back.
    IniText ini = IniText::Parse("; kept nowhere\n[B]\nb1=1\n[A]\na1=1\n[B]\nb2=2\nb1=3\n");
    // A new key goes to the end of its section, a new section to the end of the file, and a
    // changed key stays where it was. "top" has no section, so it lands in "[General]", which
    // comes last here only because it is made last.
    ini.SetText(QStringLiteral("A/a2"), QStringLiteral("2"));
    ini.SetText(QStringLiteral("C/c1"), QStringLiteral("1"));
    ini.SetText(QStringLiteral("B/b2"), QStringLiteral("changed"));
    ini.SetBytes(QStringLiteral("top"), QByteArray("x"));
    // The exact bytes are compared, so the blank line between sections, and none after the last,
    // is part of what is checked.
    EXPECT_EQ(ini.Bytes(), "[B]\nb1=3\nb2=changed\n\n"
                           "[A]\na1=1\na2=2\n\n"
                           "[C]\nc1=1\n\n"
                           "[General]\ntop=@ByteArray(x)\n");

    // A section goes with every key below it; a missing one is nothing to remove.
    ini.SetText(QStringLiteral("A/deeper/key"), QStringLiteral("1"));
    // The order of these calls matters: the first removal takes "a1", "a2" and "deeper/key"
    // together and says true, and the second finds nothing left and says false.
    EXPECT_TRUE(ini.Remove(QStringLiteral("A")));
    EXPECT_FALSE(ini.Remove(QStringLiteral("A")));
    EXPECT_TRUE(ini.Remove(QStringLiteral("B/b1")));
    EXPECT_FALSE(ini.Contains(QStringLiteral("A/deeper/key")));
    // "[B]" has lost one key but keeps its place, and nothing of "[A]" is left, not even its
    // header.
    EXPECT_EQ(ini.Bytes(), "[B]\nb2=changed\n\n[C]\nc1=1\n\n[General]\ntop=@ByteArray(x)\n");
    EXPECT_EQ(IniText().Bytes(), "");
}
} // namespace
