/*
 * Builds a two-level index over the text of a settings file, from section to keys, so that a
 * caller's name leads to its stored spelling without a scan. Construction walks the keys once,
 * gathering section names and each section's key numbers; a section's key names are read from the
 * text on its first look-up. A look-up escapes the name and tries it exactly, then falls back to
 * its folded form. Writes go to the text first, and the index follows: a new key is added to it,
 * while a removal rebuilds it.
 */
#include "platform/settings/ProfileKeys.h"

#include <QChar>
#include <QStringView>

#include <utility>

namespace zyn
{
namespace
{
// Each code point folded as QString's comparison without regard to case
// folds it: two names are equal so compared when their folded forms are equal.
QString Folded(const QString& name)
{
    QString out;
    out.reserve(name.size());
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i)
    {
        char32_t c = name[i].unicode();
        // Folding works on whole code points, so a surrogate pair is joined first; a surrogate
        // without its partner is folded as it stands.
        if (QChar::isHighSurrogate(c) && i + 1 < size && name[i + 1].isLowSurrogate())
        {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        }
        const char32_t folded = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(folded))
        {
            out += QChar(QChar::highSurrogate(folded));
            out += QChar(QChar::lowSurrogate(folded));
        }
        else
            out += QChar(static_cast<char16_t>(folded));
    }
    return out;
}
} // namespace

ProfileKeys::ProfileKeys(IniText text) : m_text(std::move(text))
{
    IndexAll();
}

void ProfileKeys::Names::Add(const QString& stored)
{
    exact.insert(stored);
    // Folded after decoding, because Find folds the caller's unescaped name: "A%2FB" is filed
    // under "a/b".
    const QString key = Folded(Decoded(stored));
    const auto at = folded.find(key);
    // The smallest spelling wins in whatever order names are added: with "volume" and "Volume"
    // stored, "VOLUME" finds "Volume", as 'V' sorts before 'v'.
    if (at == folded.end())
        folded.insert(key, stored);
    else if (stored < *at)
        *at = stored;
}

QString ProfileKeys::Names::Find(const QString& name) const
{
    QString stored = Encoded(name);
    if (exact.contains(stored))
        return stored;
    return folded.value(Folded(name));
}

const ProfileKeys::Names& ProfileKeys::NamesIn(const QString& section, const SectionKeys& keys) const
{
    if (!keys.names)
    {
        keys.names.emplace();
        // The section and its slash are cut off: for "audio/volume", sliced(5 + 1) leaves
        // "volume".
        for (const std::uint32_t number : keys.keys)
            keys.names->Add(m_text.KeyAt(number).sliced(section.size() + 1));
    }
    return *keys.names;
}

void ProfileKeys::Index(std::size_t number, QString& lastName, SectionKeys*& last)
{
    // A key of "[General]" belongs to no section, and a section without a
    // name is never looked up.
    QString& key = m_key;
    m_text.KeyAt(number, key);
    const qsizetype slash = key.indexOf(u'/');
    // Covers both no slash (-1) and a slash in front (0).
    if (slash <= 0)
        return;
    const QStringView section = QStringView(key).first(slash);
    if (!last || section != lastName)
    {
        // A copy, since `section` only views m_key, which the next call overwrites.
        lastName = section.toString();
        auto at = m_sections.find(lastName);
        if (at == m_sections.end())
        {
            at = m_sections.insert(lastName, SectionKeys{});
            m_sectionNames.Add(lastName);
        }
        // An insertion into the hash may move its values, but one happens only just above, before
        // `last` is set anew, so the pointer stays good between calls.
        last = &*at;
    }
    // A key further down ("section/group/name") only makes the section.
    if (QStringView(key).sliced(slash + 1).contains(u'/'))
        return;
    last->keys.push_back(static_cast<std::uint32_t>(number));
    // NamesIn never rebuilds names once made, so a key added later has to be put in here or
    // look-ups would miss it.
    if (last->names)
        last->names->Add(key.sliced(slash + 1));
}

void ProfileKeys::IndexAdded()
{
    QString lastName;
    SectionKeys* last = nullptr;
    // Relies on a new key taking the highest number in the text.
    Index(m_text.Count() - 1, lastName, last);
}

void ProfileKeys::IndexAll()
{
    m_sectionNames = {};
    m_sections.clear();
    QString lastName;
    SectionKeys* last = nullptr;
    for (std::size_t number = 0; number < m_text.Count(); ++number)
        Index(number, lastName, last);
}

QString ProfileKeys::Section(const QString& name) const
{
    return m_sectionNames.Find(name);
}

QString ProfileKeys::Key(const QString& section, const QString& name) const
{
    const auto at = m_sections.constFind(section);
    return at == m_sections.constEnd() ? QString() : NamesIn(section, *at).Find(name);
}

QStringList ProfileKeys::Keys(const QString& section) const
{
    const auto at = m_sections.constFind(section);
    if (at == m_sections.constEnd())
        return {};
    const QSet<QString>& exact = NamesIn(section, *at).exact;
    // The set has no order of its own, hence the sort.
    QStringList keys(exact.begin(), exact.end());
    keys.sort();
    return keys;
}

void ProfileKeys::SetText(const QString& key, const QString& text)
{
    // An unchanged count means an existing key was overwritten, which leaves the index valid.
    const std::size_t count = m_text.Count();
    m_text.SetText(key, text);
    if (m_text.Count() != count)
        IndexAdded();
}

void ProfileKeys::SetBytes(const QString& key, const QByteArray& bytes)
{
    const std::size_t count = m_text.Count();
    m_text.SetBytes(key, bytes);
    if (m_text.Count() != count)
        IndexAdded();
}

bool ProfileKeys::Remove(const QString& key)
{
    if (!m_text.Remove(key))
        return false;
    // Rare (a key or section deleted): the index is made anew.
    IndexAll();
    return true;
}

// The INI layer reads '/' and '\' in a key as group separators; '%' is our own
// escape so that it can tell an escaped separator from a literal one.
QString ProfileKeys::Encoded(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar ch : name)
    {
        if (ch == u'%')
            out += u"%25";
        else if (ch == u'/')
            out += u"%2F";
        else if (ch == u'\\')
            out += u"%5C";
        else
            out += ch;
    }
    return out;
}

QString ProfileKeys::Decoded(const QString& stored)
{
    QString out;
    out.reserve(stored.size());
    // One pass, left to right, stepping over each escape, so that a '%' just decoded is not read
    // again: "%252F" gives "%2F", not "/". Other sequences, such as "%2f" or a '%' at the end,
    // stay as they are.
    for (qsizetype i = 0; i < stored.size(); ++i)
    {
        const QStringView rest = QStringView(stored).mid(i, 3);
        QChar decoded = stored[i];
        bool escaped = true;
        if (rest == u"%25")
            decoded = u'%';
        else if (rest == u"%2F")
            decoded = u'/';
        else if (rest == u"%5C")
            decoded = u'\\';
        else
            escaped = false;
        if (escaped)
            i += 2;
        out += decoded;
    }
    return out;
}
} // namespace zyn
