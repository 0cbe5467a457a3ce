#pragma once

#include "log/core/OutputSettings.h"
#include "log/view/PreferencePage.h"

#include <QFont>

#include <array>

class LogColorCombo;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

// "Output - Font / Speed": the output window's font, the four text styles
// with their colours, and the redraw delay. Works on a copy of those values
// taken from OutputSettings when initialised; OnApply copies them back.
class COutputFontPage : public PreferencePage
{
public:
    // The rows of the page, top to bottom, and the style each edits.
    static constexpr std::array<OutputSettings::Style, 4> kRows = {
        OutputSettings::PlainStyle, OutputSettings::WarningStyle, OutputSettings::ErrorStyle,
        OutputSettings::DebugStyle};

    static constexpr int kTemplateId = 9005; // the help index knows the page by it

    explicit COutputFontPage(QWidget* parent = nullptr);

    void OnInitDialog() override;
    // False (with "Please choose a font") while no font is chosen.
    bool OnApply() override;

    // The description of the update-speed slider for a redraw delay.
    static const char* SpeedText(int delayMs);

    const OutputSettings::TextStyle& Style(OutputSettings::Style style) const
    {
        return m_styles[static_cast<std::size_t>(style)];
    }
    const CString& FontName() const { return m_fontName; }
    int FontSize() const { return m_fontSize; }
    int RedrawDelay() const { return m_redrawDelay; }
    // The colours a style's sample paints with (defaults resolved), as words.
    std::uint32_t SampleText(OutputSettings::Style style) const;
    std::uint32_t SampleBack(OutputSettings::Style style) const;
    // The font a style's sample draws with: the one the panes will use.
    QFont SampleFont(OutputSettings::Style style) const;

    void FillFontList();
    void FillColorCombos();

private:
    void OnSizeText(const QString& text);
    void OnColor(int row, bool background);
    void OnSpeed(int position);
    void RepaintSamples();

    CString m_fontName;
    int m_fontSize = 0;
    std::array<OutputSettings::TextStyle, OutputSettings::StyleCount> m_styles{};
    std::array<std::uint32_t, OutputSettings::kUserColorCount> m_userColors{};
    int m_redrawDelay = 0;
    bool m_fixedOnly = false;

    QComboBox* m_fonts = nullptr;
    QCheckBox* m_fixed = nullptr;
    QComboBox* m_size = nullptr;
    std::array<LogColorCombo*, 4> m_textCombos{};
    std::array<LogColorCombo*, 4> m_backCombos{};
    std::array<std::array<QCheckBox*, 3>, 4> m_flags{};
    std::array<QWidget*, 4> m_samples{};
    QSlider* m_speed = nullptr;
    QLabel* m_speedText = nullptr;
};
