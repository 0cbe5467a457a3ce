#include "log/view/CMRUComboBox.h"

#include "platform/settings/Profile.h"

namespace
{
CString Numbered(const CString& name, int index)
{
    return CString::Formatted("%s%d", name.GetString(), index);
}

// Values beyond this number are never looked at when stale ones are deleted.
constexpr int kLastNumberedValue = 999;
} // namespace

CMRUComboBox::CMRUComboBox(QWidget* parent) : QComboBox(parent) {}

CMRUComboBox::~CMRUComboBox()
{
    if (m_saveOnDestroy)
        SaveToRegistry(true);
}

CString CMRUComboBox::EditText() const
{
    return CString::FromQString(currentText());
}

CString CMRUComboBox::ItemText(int index) const
{
    return CString::FromQString(itemText(index));
}

CString CMRUComboBox::LoadFromRegistry(const char* section, const char* name)
{
    if (!section || !*section || !name || !*name)
        return CString();
    m_section = section;
    m_name = name;
    const zyn::Profile& profile = zyn::GetProfile();
    for (int n = 0; n < m_maxEntries; ++n)
    {
        const CString entry = profile.GetProfileString(m_section, Numbered(m_name, n), "");
        if (entry.IsEmpty())
            break;
        addItem(entry.ToQString());
    }
    // Filling a Qt combo selects its first item; the stored current text
    // decides what is selected, and none is until then.
    setCurrentIndex(-1);
    const CString current = profile.GetProfileString(m_section, m_name, "");
    if (!current.IsEmpty())
    {
        const int found = findText(current.ToQString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0)
            setCurrentIndex(found);
        else if (isEditable())
            setEditText(current.ToQString());
    }
    return EditText();
}

int CMRUComboBox::AddToList(const CString& text)
{
    if (m_section.IsEmpty() || m_name.IsEmpty())
    {
        addItem(text.ToQString());
        return count() - 1;
    }
    CString trimmed = text;
    trimmed.Trim();
    insertItem(0, trimmed.ToQString());
    for (int i = 1; i < count(); ++i)
    {
        if (ItemText(i) == trimmed)
        {
            removeItem(i);
            break;
        }
    }
    while (count() > m_maxEntries)
        removeItem(count() - 1);
    setCurrentIndex(0);
    return 0;
}

CString CMRUComboBox::GetTextAndRemember()
{
    const CString text = EditText();
    if (!text.IsEmpty())
    {
        AddToList(text);
        SaveToRegistry(false);
    }
    return text;
}

void CMRUComboBox::SaveToRegistry(bool addCurrentText)
{
    if (m_section.IsEmpty() || m_name.IsEmpty())
        return;
    if (addCurrentText)
    {
        CString current = EditText();
        current.Trim();
        if (!current.IsEmpty())
            AddToList(current);
    }
    zyn::Profile& profile = zyn::GetProfile();
    const int written = std::min(count(), m_maxEntries + 1);
    for (int n = 0; n < written; ++n)
        profile.WriteProfileString(m_section, Numbered(m_name, n), ItemText(n));
    for (int n = written; n <= kLastNumberedValue; ++n)
    {
        const CString stale = Numbered(m_name, n);
        if (profile.GetProfileString(m_section, stale, "").IsEmpty())
            break;
        profile.DeleteKey(m_section, stale);
    }
    profile.WriteProfileString(m_section, m_name, EditText());
}
