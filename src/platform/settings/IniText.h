#pragma once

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
// written back with the same meaning, whatever it holds. A file cut short
// (by a crash, a full disk) may end within a value, inside quotes or on a
// backslash that escapes nothing: that value is written as it reads, so the
// keys written after it stay keys of their own. A line that is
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
//
// And in one known case more, not by choice: a UTF-8 byte-order mark
// followed by blanks before a key outside any section ("\xEF\xBB\xBF  A=1")
// reads as the key "A"; QSettings keeps the blanks in that one key ("  A").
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
    QString KeyAt(std::size_t number) const;
    // The same into `key`, whose room is used again.
    void KeyAt(std::size_t number, QString& key) const;

private:
    static constexpr std::uint32_t kNoOwn = 0xFFFFFFFFu;
    // A key and its value, in the order read (new ones last). Most keys of
    // a large file are a section's name and a plain name (ASCII, nothing to
    // unescape) with a plain value (written as it stands): those are kept as
    // where they stand in the text read, so that a large file costs little
    // memory; anything else has a text of its own (`own`).
    struct Entry
    {
        enum class Kind : std::uint8_t
        {
            Text,  // one text (own)
            List,  // the parts of a list: an unquoted comma (own)
            Plain, // at plainAt in the text read, until it is set
            // Quoted or escaped, on one line and ending with it (its quotes
            // closed, no lone backslash last): at plainAt in the text read as
            // it stands there, read when asked for and written as it stands
            // until it is set (a large file's texts with commas, quotes or
            // letters beyond ASCII, and its bytes, cost no memory of their own).
            Written,
        };
        std::uint32_t section = 0; // the section it was read in (m_sections): its key begins so
        std::uint32_t nameAt = 0;  // its plain name, in the text read
        std::uint32_t nameSize = 0;
        std::uint32_t plainAt = 0;
        std::uint32_t plainSize = 0;
        std::uint32_t own = kNoOwn; // its texts of its own (m_own)
        Kind kind = Kind::Text;
        bool ownKey = false; // the key is own.key, not the section's name and the plain name
    };
    struct Own
    {
        QString key;
        QStringList texts; // the text, or the list's parts
    };
    // A key as the parts it is kept in: a text, then plain bytes after it.
    struct KeyView
    {
        QStringView head;
        std::string_view tail;
        qsizetype size() const { return head.size() + static_cast<qsizetype>(tail.size()); }
        char16_t at(qsizetype i) const
        {
            return i < head.size() ? head[i].unicode()
                                   : static_cast<unsigned char>(tail[static_cast<std::size_t>(i - head.size())]);
        }
    };
    KeyView ViewOf(const Entry& entry) const;
    static std::uint64_t HashOf(KeyView key, std::uint64_t hash);
    // The number of the entry of `key`; Count() when there is none.
    std::size_t Find(KeyView key, std::uint64_t hash) const;
    std::size_t Find(const QString& key) const;
    // Puts entry `number` (whose key hashes to `hash`) in the index.
    void Index(std::size_t number, std::uint64_t hash);
    void IndexAll();
    Own& OwnOf(Entry& entry);
    void Set(const QString& key, const QString& stored);
    QString TextOf(const Entry& entry) const;
    // The text a Written entry stands for, parsed.
    struct Parsed;
    Parsed ParsedOf(const Entry& entry) const;

    // In the order they were read, new ones last.
    std::vector<Entry> m_entries;
    std::vector<Own> m_own;
    // The sections read (their names with '/', empty for "[General]") and
    // the hash of each, which a plain name goes on with.
    std::vector<QString> m_sections;
    std::vector<std::uint64_t> m_sectionHashes;
    // The index: open addressing over a power of two of slots, at most half
    // of them taken (0: none; see SlotValue).
    std::vector<std::uint64_t> m_slots;
    std::shared_ptr<const std::string> m_source; // the text read
    bool m_utf8Mark = false;
    std::uint64_t m_changes = 0;
};
} // namespace zyn
