#include "log/view/LogColorCombo.h"

#include <QAbstractItemView>

namespace
{
constexpr std::uint32_t kCustomInitial = 0x3808080;
} // namespace

LogColorCombo::LogColorCombo(QWidget* parent) : CColorCombo(parent)
{
    m_autoText = WordFromColor(palette().color(QPalette::WindowText));
    m_autoBack = WordFromColor(palette().color(QPalette::Base));
    Fill(m_autoText, m_autoBack);
}

void LogColorCombo::Fill(std::uint32_t autoText, std::uint32_t autoBack)
{
    m_autoText = autoText;
    m_autoBack = autoBack;
    // The custom entry keeps the colour picked so far across refills.
    std::uint32_t custom = kCustomInitial;
    for (int i = 0; i < count(); ++i)
        if (IsCustom(ItemColor(i)))
            custom = ItemColor(i);
    const QSignalBlocker block(this);
    clear();
    view()->setMinimumWidth(100);
    AddItem({m_background ? kDefaultBack : kDefaultText, "Automatic"});
    AddItem({custom, "Pick a color"});
    for (const Item& item : StandardColors())
        AddItem(item);
}

bool LogColorCombo::SelectColor(std::uint32_t color)
{
    if (IsCustom(color))
    {
        for (int i = 0; i < count(); ++i)
            if (IsCustom(ItemColor(i)))
            {
                SetItemColor(i, color);
                break;
            }
    }
    return CColorCombo::SelectColor(color);
}
