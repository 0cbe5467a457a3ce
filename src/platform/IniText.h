#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zyn
{
// The text of a settings file in Qt's INI format: read into its keys and
// values and written back, so the settings store can read the file's bytes
// itself and hand the whole new text to a checked writer.
//
// Keys are named as QSettings names them: "section/key", a key of the
// "[General]" section without a section. Reading follows QSettings' reader
// line for line (quotes, escapes, comments after ';', lists split at unquoted
// commas, "@ByteArray(...)" and the other typed forms), so a file written by
// QSettings, by an older suite or by hand reads as it always did, and the text
// written here reads back the same with QSettings. A value is kept as the
// text that was read, never re-typed: a key this store never touches is
// written back with the same meaning, whatever it holds. A line that is
// neither a section, a key nor a comment is skipped, as QSettings skips it.
// Bytes that are no UTF-8 read as QSettings reads them (U+FFFD, or nothing
// for a sequence cut short at the end of a value).
//
// Key names compare exactly. A key given more than once (twice in a section,
// or as "x" in "[b]" and "b\x" in "[General]") keeps its first place and the
// value QSettings reads: QSettings applies the sections in the order of their
// names ("[General]" first; a section given twice counts as one, its lines in
// the file's order), the last line it applies wins.
//
// Where it deliberately differs from QSettings:
// - A UTF-8 byte-order mark at the start stays when the text is written
//   again (QSettings drops it).
// - A text holding half of a UTF-16 surrogate pair is written with the half
//   escaped ("\xd800"), so it reads back whole; QSettings' writer drops it,
//   and what is left can read as a typed form ("@Rect(1 2 3 4)").
// - A text holding U+FEFF is written with it escaped ("\xfeff"): both
//   readers decode a value with one UTF-8 decoder, which drops U+FEFF as a
//   byte-order mark where it opens the value or follows escapes only, so
//   QSettings' own file loses it from such a text.
// - Keys stay in the order they were read, new ones after their section's;
//   QSettings sorts the keys of each section when it writes. Comments go, as
//   with QSettings.
// - The whole text is read at once. A QSettings that was asked for nothing
//   else yet reads only the section a key's name points to: "[General]"
//   "b\x" is not found under "b/x" until its keys are listed.
class IniText
{
public:
    IniText() = default;
    static IniText Parse(std::string_view bytes);
    // The same, keeping `bytes` (no copy) for the values it reads as they
    // stand: most values of a large file need no text of their own.
    static IniText Parse(std::shared_ptr<const std::string> bytes);

    // True when `bytes` hold a line QSettings' reader finds malformed, as a
    // file cut short or overwritten with something else does: a section
    // without its ']', or a line that is neither a key ('=' outside quotes)
    // nor a comment. Both readers skip such a line (or take the rest of it
    // as the section's name). A line beginning with '#' counts as a comment
    // here: other tools write them, and skipping one loses nothing.
    static bool HasMalformedLine(std::string_view bytes);

    // The whole file: sections in the order they were first met (new ones
    // last), each key once, "\n" line ends; the byte-order mark when the
    // text read had one.
    std::string Bytes() const;
    // The same into `out`, whose room is used again.
    void Bytes(std::string& out) const;

    bool Contains(const QString& key) const;
    // What QSettings::value answers: a QString, a QByteArray, a QStringList,
    // or a typed value; invalid when the key is missing.
    QVariant Value(const QString& key) const;
    // A text or binary value (the two kinds the store writes); a new key
    // goes after the last key of its section.
    void SetText(const QString& key, const QString& text);
    void SetBytes(const QString& key, const QByteArray& bytes);
    // Removes the key and every key below it ("key/..."); false when there was none.
    bool Remove(const QString& key);

    // How many changes SetText, SetBytes and Remove made (setting the value
    // a key holds already makes none): whoever knows that the file holds
    // Bytes() of these keys need not write it again while this stays.
    std::uint64_t Changes() const { return m_changes; }

    // Every key, sorted.
    QStringList Keys() const;
    // The keys by number, 0 to Count() - 1: a key keeps its number until
    // one is removed, a new key takes the next.
    std::size_t Count() const { return m_entries.size(); }
    const QString& KeyAt(std::size_t number) const { return m_entries[number].key; }

private:
    struct Entry
    {
        explicit Entry(QString name) : key(std::move(name)) {}
        QString key;
        // As read: one text, or the parts of a list (an unquoted comma); or
        // a text that is written as it stands (printable ASCII, nothing to
        // escape or quote) at plainAt in the text read, until it is set.
        enum class Kind : std::uint8_t
        {
            Text,
            List,
            Plain
        };
        Kind kind = Kind::Text;
        std::uint32_t plainAt = 0;
        std::uint32_t plainSize = 0;
        QStringList texts; // the text, or the list's parts
    };
    Entry* Find(const QString& key);
    const Entry* Find(const QString& key) const;
    void Set(const QString& key, const QString& stored);
    QString TextOf(const Entry& entry) const;

    // In the order they were read, new ones last; a key's place in
    // m_entries by its name.
    std::vector<Entry> m_entries;
    QHash<QString, std::size_t> m_index;
    std::shared_ptr<const std::string> m_source; // the text read
    bool m_utf8Mark = false;
    std::uint64_t m_changes = 0;
};
} // namespace zyn
