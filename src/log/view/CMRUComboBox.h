#pragma once

#include "platform/CString.h"

#include <QComboBox>

// A combo box that remembers its most recently used texts in the settings:
// the list under "<name>0", "<name>1", ... and the current text under
// "<name>" itself, in the section given to LoadFromRegistry.
class CMRUComboBox : public QComboBox
{
public:
    explicit CMRUComboBox(QWidget* parent = nullptr);
    // Saves (adding the current text) when save-on-destroy is set.
    ~CMRUComboBox() override;
    CMRUComboBox(const CMRUComboBox&) = delete;
    CMRUComboBox& operator=(const CMRUComboBox&) = delete;

    // Appends the stored list (up to the first empty entry, at most the
    // maximum) and selects or shows the stored current text, which it
    // answers. With an empty section or name it answers "" and does nothing.
    CString LoadFromRegistry(const char* section, const char* name);
    // Puts the trimmed text at the top, drops an older equal entry and what
    // lies beyond the maximum, selects it and answers its index. Before
    // LoadFromRegistry it only appends.
    int AddToList(const CString& text);
    // The edit text; a non-empty one is moved to the top of the list and the
    // list is stored at once.
    CString GetTextAndRemember();
    // Writes the list and the current text (adding the trimmed current text
    // to the list first when asked); stale numbered values left from a
    // longer list are deleted.
    void SaveToRegistry(bool addCurrentText);

    int GetMaxEntries() const { return m_maxEntries; }
    void SetMaxEntries(int maxEntries) { m_maxEntries = maxEntries; }
    bool GetSaveOnDestroy() const { return m_saveOnDestroy; }
    void SetSaveOnDestroy(bool save) { m_saveOnDestroy = save; }

private:
    CString EditText() const;
    CString ItemText(int index) const;

    CString m_section;
    CString m_name;
    int m_maxEntries = 10;
    bool m_saveOnDestroy = true;
};
