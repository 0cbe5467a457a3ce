#pragma once

#include "platform/CString.h"
#include "platform/gui/ControlIds.h"

#include <QString>

#include <type_traits>

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QRadioButton;
class QWidget;

// Small pieces of the data exchange of dialogs built in code: controls made
// with their numeric id, numbers and texts read from edit fields with the
// class library's checks and messages (a failed read shows its message, puts
// the focus on the field and answers false, so the dialog stays open), and
// radio groups exchanged as the index of the checked button.
namespace dialogdata
{
template <typename W>
W* Make(QWidget* parent, int id, const char* text = nullptr)
{
    W* widget = nullptr;
    if constexpr (std::is_constructible_v<W, QString, QWidget*>)
        widget = text ? new W(QString::fromUtf8(text), parent) : new W(parent);
    else
        widget = new W(parent);
    zyn::SetControlId(*widget, id);
    return widget;
}

// A whole decimal integer (surrounding blanks allowed).
bool ReadInt(QLineEdit& edit, int& value);
// The same, accepted from `min` to `max`.
bool ReadInt(QLineEdit& edit, int min, int max, int& value);
// A text of at most `maxChars` characters.
bool ReadText(QLineEdit& edit, int maxChars, CString& value);

// Radio buttons numbered in the order they were added, from 0.
class RadioGroup
{
public:
    explicit RadioGroup(QWidget* owner);

    QRadioButton* Add(QWidget* parent, int id, const char* text);
    // Checks button `index`; an index without a button checks none.
    void Set(int index);
    // The checked button's index, -1 when none is checked.
    int Get() const;
    QAbstractButton* Button(int index) const;
    int Count() const;

private:
    QButtonGroup* m_group;
};
} // namespace dialogdata
