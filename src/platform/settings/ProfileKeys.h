#pragma once

#include "platform/settings/IniText.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace zyn
{
// The keys of a settings file as the settings store looks them up: its text,
// with an index of its section and key names.
//
// The store's names are its callers' names with '%', '/' and '\' escaped
// (%25, %2F, %5C), so a name never splits into groups. A name is found
// regardless of case (by Unicode simple case folding, as QString compares
// without regard to case): the stored name spelled exactly as asked wins, then
// the first one in sorted order. A look-up takes the same time however many
// keys the file holds; the names of a section's keys are indexed when the
// section is first looked into (a start reads few of a large file's
// sections). Not safe for use from several threads at once, reads included.
class ProfileKeys
{
public:
    ProfileKeys() = default;
    explicit ProfileKeys(IniText text);

    const IniText& Text() const { return m_text; }

    // The stored name of the section `name`; empty when there is none.
    QString Section(const QString& name) const;
    // The stored name of the key `name` directly in the stored section
    // `section`; empty when there is none.
    QString Key(const QString& section, const QString& name) const;
    // The stored names of the keys directly in the stored section `section`, sorted.
    QStringList Keys(const QString& section) const;

    // As IniText's, keeping the index up to date; `key` is "section/key" of stored names.
    void SetText(const QString& key, const QString& text);
    void SetBytes(const QString& key, const QByteArray& bytes);
    bool Remove(const QString& key);

    // A caller's name as it is stored, and back.
    static QString Encoded(const QString& name);
    static QString Decoded(const QString& stored);

private:
    // Stored names, exactly and folded (each folded name to its first stored name).
    struct Names
    {
        QSet<QString> exact;
        QHash<QString, QString> folded;
        void Add(const QString& stored);
        QString Find(const QString& name) const;
    };
    struct SectionKeys
    {
        // The numbers (IniText::KeyAt) of the keys directly in it.
        std::vector<std::uint32_t> keys;
        // Made from `keys` on the first look-up (copies may share it: it
        // only ever holds what `keys` holds).
        mutable std::optional<Names> names;
    };
    const Names& NamesIn(const QString& section, const SectionKeys& keys) const;
    // Adds the key numbered `number` to the index. `lastName` and `last` are
    // the section the key before went to (keys mostly come section by
    // section), kept up to date.
    void Index(std::size_t number, QString& lastName, SectionKeys*& last);
    void IndexAdded();
    void IndexAll();

    IniText m_text;
    QString m_key; // room for a key being indexed
    Names m_sectionNames;
    QHash<QString, SectionKeys> m_sections; // by stored name
};
} // namespace zyn
