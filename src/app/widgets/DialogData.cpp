#include "app/widgets/DialogData.h"

#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>

namespace dialogdata
{
namespace
{
bool Refuse(QLineEdit& edit, const CString& message)
{
    zyn::AfxMessageBox(message.GetString(), zyn::MB_ICONEXCLAMATION);
    edit.setFocus();
    edit.selectAll();
    return false;
}

// A decimal integer and nothing else but blanks around it.
bool ParseWhole(const QLineEdit& edit, int& value)
{
    const QByteArray text = edit.text().trimmed().toUtf8();
    const zyn::ParsedInteger parsed = zyn::ParseSigned(text.constData(), 10);
    if (text.isEmpty() || parsed.end == text.constData() || *parsed.end != '\0' || parsed.overflow)
        return false;
    value = static_cast<std::int32_t>(parsed.bits);
    return true;
}
} // namespace

bool ReadInt(QLineEdit& edit, int& value)
{
    if (!ParseWhole(edit, value))
        return Refuse(edit, "Please enter an integer.");
    return true;
}

bool ReadInt(QLineEdit& edit, int min, int max, int& value)
{
    int read = 0;
    if (!ParseWhole(edit, read) || read < min || read > max)
        return Refuse(edit, CString::Formatted("Please enter an integer between %d and %d.", min, max));
    value = read;
    return true;
}

bool ReadText(QLineEdit& edit, int maxChars, CString& value)
{
    const QString text = edit.text();
    if (text.size() > maxChars)
        return Refuse(edit, CString::Formatted("Please enter no more than %d characters.", maxChars));
    value = CString::FromQString(text);
    return true;
}

RadioGroup::RadioGroup(QWidget* owner) : m_group(new QButtonGroup(owner))
{
    m_group->setExclusive(true);
}

QRadioButton* RadioGroup::Add(QWidget* parent, int id, const char* text)
{
    auto* button = Make<QRadioButton>(parent, id, text);
    m_group->addButton(button, m_group->buttons().size());
    return button;
}

void RadioGroup::Set(int index)
{
    if (QAbstractButton* button = m_group->button(index))
    {
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; none is wanted here.
    m_group->setExclusive(false);
    for (QAbstractButton* button : m_group->buttons())
        button->setChecked(false);
    m_group->setExclusive(true);
}

int RadioGroup::Get() const
{
    return m_group->checkedId();
}

QAbstractButton* RadioGroup::Button(int index) const
{
    return m_group->button(index);
}

int RadioGroup::Count() const
{
    return static_cast<int>(m_group->buttons().size());
}
} // namespace dialogdata
