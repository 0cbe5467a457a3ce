#include "log/view/COutputFontPage.h"

#include "log/view/LogColorCombo.h"
#include "log/view/LogViewCtrl.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "platform/gui/ControlIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>

#include <functional>

namespace
{
constexpr std::uint32_t kDefaultText = CColorCombo::kDefaultText;
constexpr std::uint32_t kDefaultBack = CColorCombo::kDefaultBack;

// A box that paints one style's "Sample Text".
class SampleBox : public QWidget
{
public:
    SampleBox(QWidget* parent, std::function<void(QPainter&, const QRect&)> paint)
        : QWidget(parent), m_paint(std::move(paint))
    {
        setMinimumSize(110, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_paint(painter, rect());
    }

private:
    std::function<void(QPainter&, const QRect&)> m_paint;
};

struct RowIds
{
    const char* label;
    int text, back, bold, italic, underline, sample;
};
constexpr RowIds kRowIds[4] = {
    {"Normal Text Style:", 9036, 9037, 9038, 9039, 9040, 9057},
    {"Warning Text Style:", 9041, 9042, 9043, 9044, 9045, 9058},
    {"Error Text Style:", 9046, 9047, 9048, 9049, 9050, 9059},
    {"Debug Text Style:", 9051, 9052, 9053, 9054, 9055, 9060},
};
constexpr const char* kSizes[] = {"8", "9", "10", "11", "12", "14", "16", "18",
                                  "20", "22", "24", "26", "28", "30", "32"};
} // namespace

const char* COutputFontPage::SpeedText(int delayMs)
{
    static const char* const texts[] = {
        "As fast as possible (no delay)", "A small delay between updates (0.2 sec)",
        "A medium delay between updates (0.4 sec)", "A larger delay between updates (0.6 sec)"};
    int step = delayMs / 200;
    step = step < 0 ? 0 : (step > 3 ? 3 : step);
    return texts[step];
}

COutputFontPage::COutputFontPage(QWidget* parent) : PreferencePage(QStringLiteral("Output - Font / Speed"), parent)
{
    zyn::SetControlId(*this, kTemplateId);
    for (auto& style : m_styles)
        style = {false, false, false, kDefaultText, kDefaultBack};

    auto* grid = new QGridLayout(this);
    auto* fontLabel = new QLabel(QStringLiteral("Font:"), this);
    m_fonts = new QComboBox(this);
    zyn::SetControlId(*m_fonts, 9034);
    m_size = new QComboBox(this);
    zyn::SetControlId(*m_size, 9035);
    m_size->setEditable(true);
    for (const char* size : kSizes)
        m_size->addItem(QString::fromLatin1(size));
    m_fixed = new QCheckBox(QStringLiteral("Show fixed-width fonts"), this);
    zyn::SetControlId(*m_fixed, 9056);
    grid->addWidget(fontLabel, 0, 0);
    grid->addWidget(m_fonts, 0, 1, 1, 3);
    grid->addWidget(m_size, 0, 4, 1, 2);
    grid->addWidget(m_fixed, 1, 1, 1, 4);

    for (int row = 0; row < 4; ++row)
    {
        const RowIds& ids = kRowIds[row];
        const int gridRow = 2 + 2 * row;
        grid->addWidget(new QLabel(QString::fromLatin1(ids.label), this), gridRow, 0, 1, 6);
        auto* text = new LogColorCombo(this);
        auto* back = new LogColorCombo(this);
        back->SetBackground(true);
        zyn::SetControlId(*text, ids.text);
        zyn::SetControlId(*back, ids.back);
        text->setMinimumWidth(110);
        back->setMinimumWidth(110);
        text->SetCustomColors(&m_userColors);
        back->SetCustomColors(&m_userColors);
        m_textCombos[static_cast<std::size_t>(row)] = text;
        m_backCombos[static_cast<std::size_t>(row)] = back;
        grid->addWidget(text, gridRow + 1, 0);
        grid->addWidget(back, gridRow + 1, 1);
        const char* flagTexts[3] = {"B", "I", "U"};
        const int flagIds[3] = {ids.bold, ids.italic, ids.underline};
        for (int f = 0; f < 3; ++f)
        {
            auto* box = new QCheckBox(QString::fromLatin1(flagTexts[f]), this);
            zyn::SetControlId(*box, flagIds[f]);
            m_flags[static_cast<std::size_t>(row)][static_cast<std::size_t>(f)] = box;
            grid->addWidget(box, gridRow + 1, 2 + f);
            connect(box, &QCheckBox::clicked, this,
                    [this, row, f]
                    {
                        auto& style = m_styles[static_cast<std::size_t>(kRows[static_cast<std::size_t>(row)])];
                        bool& flag = f == 0 ? style.bold : (f == 1 ? style.italic : style.underline);
                        flag = !flag;
                        m_flags[static_cast<std::size_t>(row)][static_cast<std::size_t>(f)]->setChecked(flag);
                        m_samples[static_cast<std::size_t>(row)]->update();
                    });
        }
        const OutputSettings::Style style = kRows[static_cast<std::size_t>(row)];
        auto* sample = new SampleBox(this,
                                     [this, style](QPainter& painter, const QRect& r)
                                     {
                                         painter.fillRect(r, ColorFromWord(SampleBack(style)));
                                         // What the panes will draw with.
                                         painter.setFont(SampleFont(style));
                                         painter.setPen(ColorFromWord(SampleText(style)));
                                         painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine,
                                                          QStringLiteral("Sample Text"));
                                     });
        zyn::SetControlId(*sample, ids.sample);
        m_samples[static_cast<std::size_t>(row)] = sample;
        grid->addWidget(sample, gridRow + 1, 5);
        connect(text, &QComboBox::activated, this, [this, row] { OnColor(row, false); });
        connect(back, &QComboBox::activated, this, [this, row] { OnColor(row, true); });
    }

    auto* speedLabel = new QLabel(QStringLiteral("Update speed:"), this);
    m_speed = new QSlider(Qt::Horizontal, this);
    zyn::SetControlId(*m_speed, 9082);
    m_speed->setRange(0, 3);
    m_speed->setTickInterval(1);
    m_speed->setPageStep(1);
    m_speed->setSingleStep(1);
    m_speed->setTickPosition(QSlider::TicksBelow);
    m_speedText = new QLabel(this);
    zyn::SetControlId(*m_speedText, 9093);
    grid->addWidget(speedLabel, 10, 0, 1, 2);
    grid->addWidget(m_speed, 10, 2, 1, 4);
    grid->addWidget(m_speedText, 11, 0, 1, 6);
    grid->setColumnStretch(5, 1);
    grid->setRowStretch(12, 1);

    connect(m_fixed, &QCheckBox::clicked, this,
            [this]
            {
                m_fixedOnly = !m_fixedOnly;
                FillFontList();
            });
    connect(m_fonts, &QComboBox::currentTextChanged, this,
            [this](const QString& family)
            {
                if (family.isEmpty())
                    return;
                m_fontName = CString::FromQString(family);
                RepaintSamples();
            });
    connect(m_size, &QComboBox::currentTextChanged, this, [this](const QString& text) { OnSizeText(text); });
    connect(m_speed, &QSlider::valueChanged, this, [this](int position) { OnSpeed(position); });
}

std::uint32_t COutputFontPage::SampleText(OutputSettings::Style style) const
{
    std::uint32_t color = Style(style).textColor;
    if (color == kDefaultText)
        color = Style(OutputSettings::PlainStyle).textColor;
    if (color == kDefaultText) // the plain row's default: the window text colour
        color = m_textCombos[0]->GetDefaultTextColor();
    return color & 0xffffff;
}

std::uint32_t COutputFontPage::SampleBack(OutputSettings::Style style) const
{
    std::uint32_t color = Style(style).backColor;
    if (color == kDefaultBack)
        color = Style(OutputSettings::PlainStyle).backColor;
    if (color == kDefaultBack)
        color = m_backCombos[0]->GetDefaultBackColor();
    return color & 0xffffff;
}

void COutputFontPage::OnInitDialog()
{
    const OutputSettings& settings = OutputSettings::GetInstance();
    m_fontName = settings.fontName;
    m_fontSize = settings.fontSize;
    m_styles = settings.styles;
    m_userColors = settings.userColors;
    m_redrawDelay = settings.redrawDelay;

    FillFontList();
    const QSignalBlocker block(m_size);
    int match = -1;
    for (int i = 0; i < m_size->count(); ++i)
        if (m_size->itemText(i).toInt() * 10 == m_fontSize && m_fontSize % 10 == 0)
            match = i;
    if (match >= 0)
        m_size->setCurrentIndex(match);
    else
        m_size->setEditText(QString::fromStdString(zyn::FormatGeneral(m_fontSize / 10.0)));
    FillColorCombos();
    for (std::size_t row = 0; row < 4; ++row)
    {
        const auto& style = m_styles[static_cast<std::size_t>(kRows[row])];
        m_flags[row][0]->setChecked(style.bold);
        m_flags[row][1]->setChecked(style.italic);
        m_flags[row][2]->setChecked(style.underline);
    }
    {
        const QSignalBlocker blockSpeed(m_speed);
        m_speed->setValue(m_redrawDelay / 200);
    }
    m_speedText->setText(QString::fromLatin1(SpeedText(m_redrawDelay)));
}

QFont COutputFontPage::SampleFont(OutputSettings::Style style) const
{
    const OutputSettings::TextStyle& s = Style(style);
    return logview::MakeLogFont(m_fontName, m_fontSize,
                                (s.bold ? 1 : 0) | (s.italic ? 2 : 0) | (s.underline ? 4 : 0));
}

void COutputFontPage::FillFontList()
{
    const QSignalBlocker block(m_fonts);
    m_fonts->clear();
    QStringList families = QFontDatabase::families(QFontDatabase::Latin);
    families.sort(Qt::CaseInsensitive);
    // A family this system lacks (the default "Courier New" on most) is drawn
    // in the one put in its place: the box shows the font in use. The name
    // stays as stored until the user picks another.
    QString inUse = m_fontName.ToQString();
    if (!m_fontName.IsEmpty() && !families.contains(inUse))
        inUse = QFontInfo(logview::MakeLogFont(m_fontName)).family();
    for (const QString& family : families)
        // The font in use stays listed among the fixed-width ones even where
        // it is not one of them: the box never goes blank under the user.
        if (!m_fixedOnly || QFontDatabase::isFixedPitch(family) || family == inUse)
            m_fonts->addItem(family);
    m_fonts->setCurrentIndex(m_fontName.IsEmpty() ? -1 : m_fonts->findText(inUse));
}

void COutputFontPage::FillColorCombos()
{
    for (std::size_t row = 0; row < 4; ++row)
    {
        LogColorCombo* text = m_textCombos[row];
        LogColorCombo* back = m_backCombos[row];
        if (row == 0)
        {
            // The plain row's automatic entries are the window's own colours.
            const std::uint32_t windowText = WordFromColor(palette().color(QPalette::WindowText));
            const std::uint32_t windowBack = WordFromColor(palette().color(QPalette::Base));
            text->Fill(windowText, windowBack);
            back->Fill(windowText, windowBack);
        }
        else
        {
            // The other rows' automatic entries follow the plain style.
            text->Fill(SampleText(OutputSettings::PlainStyle), SampleBack(OutputSettings::PlainStyle));
            back->Fill(SampleText(OutputSettings::PlainStyle), SampleBack(OutputSettings::PlainStyle));
        }
        const auto& style = m_styles[static_cast<std::size_t>(kRows[row])];
        text->SelectColor(style.textColor);
        back->SelectColor(style.backColor);
    }
}

void COutputFontPage::OnColor(int row, bool background)
{
    const std::size_t r = static_cast<std::size_t>(row);
    auto& style = m_styles[static_cast<std::size_t>(kRows[r])];
    LogColorCombo* combo = background ? m_backCombos[r] : m_textCombos[r];
    (background ? style.backColor : style.textColor) = combo->GetColor();
    if (row == 0)
    {
        FillColorCombos();
        RepaintSamples();
    }
    else
    {
        m_samples[r]->update();
    }
}

void COutputFontPage::OnSizeText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    m_fontSize = static_cast<int>(zyn::AtoF(bytes.constData()) * 10);
    RepaintSamples();
}

void COutputFontPage::OnSpeed(int position)
{
    m_redrawDelay = position * 200;
    m_speedText->setText(QString::fromLatin1(SpeedText(m_redrawDelay)));
}

void COutputFontPage::RepaintSamples()
{
    for (QWidget* sample : m_samples)
        if (sample)
            sample->update();
}

bool COutputFontPage::OnApply()
{
    if (m_fontName.IsEmpty())
    {
        zyn::AfxMessageBox("Please choose a font", zyn::MB_ICONINFORMATION);
        return false;
    }
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.fontName = m_fontName;
    settings.fontSize = m_fontSize;
    settings.styles = m_styles;
    settings.userColors = m_userColors;
    settings.redrawDelay = m_redrawDelay;
    return true;
}
