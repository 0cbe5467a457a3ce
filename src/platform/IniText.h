#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <string>
#include <string_view>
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
class IniText
{
public:
    IniText() = default;
    static IniText Parse(std::string_view bytes);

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

    // Every key, sorted.
    QStringList Keys() const;
    // The sections: the first part of every key that has a '/', sorted.
    QStringList ChildGroups() const;
    // The keys directly in `group` (no further '/'), sorted.
    QStringList ChildKeys(const QString& group) const;

private:
    struct Entry
    {
        QString key;
        // As read: one text, or the parts of a list (an unquoted comma).
        QStringList texts;
        bool isList = false;
    };
    Entry* Find(const QString& key);
    const Entry* Find(const QString& key) const;
    void Set(const QString& key, const QString& stored);

    std::vector<Entry> m_entries;
    bool m_utf8Mark = false;
};
} // namespace zyn
