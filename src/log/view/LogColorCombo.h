#pragma once

#include "log/view/CColorCombo.h"

// The colour picker of the output styles: an "Automatic" entry (the default
// text colour, or for a background combo the default background colour), a
// "Pick a color" custom entry, then the standard colours.
class LogColorCombo : public CColorCombo
{
public:
    explicit LogColorCombo(QWidget* parent = nullptr);

    void SetBackground(bool background) { m_background = background; }
    bool IsBackground() const { return m_background; }
    // Fills the list; the automatic entry paints in the colour given for it.
    void Fill(std::uint32_t autoText, std::uint32_t autoBack);
    // A custom colour first becomes the custom entry's colour.
    bool SelectColor(std::uint32_t color) override;
    std::uint32_t GetDefaultTextColor() const override { return m_autoText; }
    std::uint32_t GetDefaultBackColor() const override { return m_autoBack; }

private:
    bool m_background = false;
    std::uint32_t m_autoText;
    std::uint32_t m_autoBack;
};
