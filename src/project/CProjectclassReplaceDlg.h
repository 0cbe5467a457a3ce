#pragma once

#include "platform/CString.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

// "Replace Projectclass Text": what to find, what to put in its place, which
// columns and which rows. The fields are kept in the "PcvReplace" settings.
class CProjectclassReplaceDlg : public QDialog
{
public:
    static constexpr const char* kSection = "PcvReplace";
    static constexpr int kSelectButtonId = 3;

    explicit CProjectclassReplaceDlg(bool hasSelection, QWidget* parent = nullptr);
    ~CProjectclassReplaceDlg() override;

    const CString& GetFindText() const { return m_findText; }
    const CString& GetReplacementText() const { return m_replacementText; }
    // CProjectclassList's replace flags, set when the dialog closes with
    // Replace or Select.
    int GetFlags() const { return m_flags; }

    QLineEdit* FindEdit() const { return m_findEdit; }
    QLineEdit* ReplacementEdit() const { return m_replacementEdit; }
    QCheckBox* NamesBox() const { return m_names; }
    QCheckBox* ValuesBox() const { return m_values; }
    QCheckBox* CommentsBox() const { return m_comments; }
    QRadioButton* SelectionOnlyButton() const { return m_selectionOnly; }
    QRadioButton* AllButton() const { return m_all; }

    // The Replace and Select buttons.
    void OnReplace() { Finish(false); }
    void OnSelect() { Finish(true); }

private:
    void Finish(bool selectOnly);

    CString m_findText;
    CString m_replacementText;
    int m_flags = 0;
    QLineEdit* m_findEdit = nullptr;
    QLineEdit* m_replacementEdit = nullptr;
    QCheckBox* m_names = nullptr;
    QCheckBox* m_values = nullptr;
    QCheckBox* m_comments = nullptr;
    QRadioButton* m_selectionOnly = nullptr;
    QRadioButton* m_all = nullptr;
};
