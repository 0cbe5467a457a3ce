#pragma once

#include <QComboBox>

#include <array>
#include <cstdint>

// A combo box of colour entries drawn as a swatch and a name. Colour words:
// the low 24 bits are red, green, blue (red lowest); 0x2000000 is the default
// text colour, 0x2ffffff the default background colour, and a top byte of 3
// marks the custom entry, whose colour the user picks in the colour dialog.
class CColorCombo : public QComboBox
{
public:
    static constexpr std::uint32_t kDefaultText = 0x2000000;
    static constexpr std::uint32_t kDefaultBack = 0x2ffffff;

    struct Item
    {
        std::uint32_t color;
        const char* text;
    };
    // The standard colours, in list order.
    static const std::array<Item, 8>& StandardColors();

    static bool IsCustom(std::uint32_t color) { return (color >> 24) == 3; }

    explicit CColorCombo(QWidget* parent = nullptr);

    // Selects the first entry of that colour; else, for a custom colour, the
    // first custom entry (its colour unchanged). False when neither.
    virtual bool SelectColor(std::uint32_t color);
    virtual std::uint32_t GetDefaultTextColor() const;
    virtual std::uint32_t GetDefaultBackColor() const;

    std::uint32_t GetColor() const { return m_color; }
    // The colour of entry index, as stored.
    std::uint32_t ItemColor(int index) const;
    void SetItemColor(int index, std::uint32_t color);
    // The colour an entry paints with (defaults resolved), as a Qt colour.
    QColor PaintColor(std::uint32_t color) const;
    void SetCustomColors(std::array<std::uint32_t, 16>* colors) { m_customColors = colors; }

    void AddItem(const Item& item);

protected:
    // A selection ended with OK: the custom entry asks for its colour first.
    void OnSelEndOk(int index);
    // Asks the user for a colour; false when cancelled.
    virtual bool PickColor(std::uint32_t& color);

private:
    std::uint32_t m_color = 0xFFFFFF;
    std::array<std::uint32_t, 16>* m_customColors = nullptr;
};

// Colour words to and from Qt colours (red in the low byte).
QColor ColorFromWord(std::uint32_t word);
std::uint32_t WordFromColor(const QColor& color);
