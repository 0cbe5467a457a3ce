#include "log/view/CColorCombo.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QPainter>
#include <QStyledItemDelegate>

namespace
{
constexpr int kColorRole = Qt::UserRole + 1;
constexpr int kSwatchWidth = 32;

// Paints each entry as a swatch and its name.
class ColorDelegate : public QStyledItemDelegate
{
public:
    explicit ColorDelegate(CColorCombo& combo) : QStyledItemDelegate(&combo), m_combo(combo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        const auto word = index.data(kColorRole).toUInt();
        painter->fillRect(QRect(r.left(), r.top(), kSwatchWidth, r.height()), m_combo.PaintColor(word));
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const QRect rest(r.left() + kSwatchWidth, r.top(), r.width() - kSwatchWidth, r.height());
        painter->fillRect(rest, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(rest.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        if (option.state & QStyle::State_HasFocus)
        {
            painter->setPen(Qt::DotLine);
            painter->drawRect(r.adjusted(1, 1, -2, -2));
        }
    }

private:
    CColorCombo& m_combo;
};
} // namespace

QColor ColorFromWord(std::uint32_t word)
{
    return QColor(static_cast<int>(word & 0xff), static_cast<int>((word >> 8) & 0xff),
                  static_cast<int>((word >> 16) & 0xff));
}

std::uint32_t WordFromColor(const QColor& color)
{
    return static_cast<std::uint32_t>(color.red()) | (static_cast<std::uint32_t>(color.green()) << 8) |
           (static_cast<std::uint32_t>(color.blue()) << 16);
}

const std::array<CColorCombo::Item, 8>& CColorCombo::StandardColors()
{
    static const std::array<Item, 8> colors = {{
        {0x000000, "Black"},
        {0xffffff, "White"},
        {0x0000ff, "Red"},
        {0x0000c0, "Dark Red"},
        {0x00ff00, "Green"},
        {0x008000, "Dark Green"},
        {0xff0000, "Blue"},
        {0xc00000, "Dark Blue"},
    }};
    return colors;
}

CColorCombo::CColorCombo(QWidget* parent) : QComboBox(parent)
{
    setItemDelegate(new ColorDelegate(*this));
    view()->setItemDelegate(itemDelegate());
    connect(this, &QComboBox::activated, this, [this](int index) { OnSelEndOk(index); });
}

void CColorCombo::AddItem(const Item& item)
{
    addItem(QString::fromUtf8(item.text));
    setItemData(count() - 1, QVariant::fromValue(item.color), kColorRole);
}

std::uint32_t CColorCombo::ItemColor(int index) const
{
    return itemData(index, kColorRole).toUInt();
}

void CColorCombo::SetItemColor(int index, std::uint32_t color)
{
    setItemData(index, QVariant::fromValue(color), kColorRole);
}

std::uint32_t CColorCombo::GetDefaultTextColor() const
{
    return WordFromColor(palette().color(QPalette::WindowText));
}

std::uint32_t CColorCombo::GetDefaultBackColor() const
{
    return WordFromColor(palette().color(QPalette::Base));
}

QColor CColorCombo::PaintColor(std::uint32_t color) const
{
    if (color == kDefaultText)
        color = GetDefaultTextColor();
    else if (color == kDefaultBack)
        color = GetDefaultBackColor();
    return ColorFromWord(color & 0xffffff);
}

bool CColorCombo::SelectColor(std::uint32_t color)
{
    for (int i = 0; i < count(); ++i)
    {
        if (ItemColor(i) == color)
        {
            setCurrentIndex(i);
            m_color = color;
            return true;
        }
    }
    if (IsCustom(color))
    {
        for (int i = 0; i < count(); ++i)
        {
            if (IsCustom(ItemColor(i)))
            {
                setCurrentIndex(i);
                m_color = ItemColor(i);
                return true;
            }
        }
    }
    return false;
}

bool CColorCombo::PickColor(std::uint32_t& color)
{
    if (m_customColors)
        for (int i = 0; i < 16; ++i)
            QColorDialog::setCustomColor(i, ColorFromWord((*m_customColors)[static_cast<std::size_t>(i)]));
    const QColor chosen = QColorDialog::getColor(ColorFromWord(color), this);
    if (m_customColors)
        for (int i = 0; i < 16; ++i)
            (*m_customColors)[static_cast<std::size_t>(i)] = WordFromColor(QColorDialog::customColor(i));
    if (!chosen.isValid())
        return false;
    color = WordFromColor(chosen);
    return true;
}

void CColorCombo::OnSelEndOk(int index)
{
    if (index < 0 || index >= count())
        return;
    std::uint32_t color = ItemColor(index);
    if (IsCustom(color))
    {
        std::uint32_t picked = color & 0xffffff;
        if (PickColor(picked))
        {
            color = 0x3000000 | picked;
            SetItemColor(index, color);
            update();
        }
    }
    m_color = color;
}
