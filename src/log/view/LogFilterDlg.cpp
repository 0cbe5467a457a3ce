#include "log/view/LogFilterDlg.h"

#include "log/core/LogLevel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
constexpr const char* kNoTags = "(no tagged output found)";
}

LogFilterDlg::LogFilterDlg(const std::deque<std::string>& tagNames, const LogViewFilter& filter, QWidget* parent)
    : QDialog(parent), m_tagNames(tagNames), m_filter(filter)
{
    setWindowTitle(QStringLiteral("Filter Settings"));
    setObjectName(QStringLiteral("LogFilterDlg"));
    auto* layout = new QVBoxLayout(this); // children are owned by the dialog

    auto* tagGroup = new QGroupBox(this);
    auto* tagLayout = new QVBoxLayout(tagGroup);
    m_tagCheck = new QCheckBox(QStringLiteral("Filter output by tag"), tagGroup);
    m_tagLabel = new QLabel(QStringLiteral("Only output for the following checked tags will be shown:"), tagGroup);
    m_tagList = new QListWidget(tagGroup);
    m_tagList->setSortingEnabled(true);
    m_tagList->setFlow(QListView::TopToBottom);
    m_tagList->setWrapping(true);
    m_tagList->setResizeMode(QListView::Adjust);
    tagLayout->addWidget(m_tagCheck);
    tagLayout->addWidget(m_tagLabel);
    tagLayout->addWidget(m_tagList);
    layout->addWidget(tagGroup);

    m_levelGroup = new QGroupBox(QStringLiteral("Show output:"), this);
    auto* levelLayout = new QHBoxLayout(m_levelGroup);
    m_levelCheck = new QCheckBox(QStringLiteral("Filter output by log-level"), m_levelGroup);
    m_comparison = new QComboBox(m_levelGroup);
    for (const char* text : {"lower than", "lower than or equal to", "equal to", "not equal to",
                             "higher than or equal to", "higher than"})
        m_comparison->addItem(QString::fromLatin1(text));
    m_level = new QComboBox(m_levelGroup);
    for (int level = 0; level <= 5; ++level)
        m_level->addItem(QString::fromLatin1(LogLevelName(level)));
    levelLayout->addWidget(m_levelCheck);
    levelLayout->addWidget(new QLabel(QStringLiteral("Show output when log-level is:"), m_levelGroup));
    levelLayout->addWidget(m_comparison);
    levelLayout->addWidget(m_level);
    layout->addWidget(m_levelGroup);
    // This edition filters by tag only.
    m_levelGroup->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_tagCheck->setChecked(m_filter.tagFilter);
    for (const std::string& name : m_tagNames)
    {
        auto* item = new QListWidgetItem(QString::fromStdString(name), m_tagList); // owned by the list
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState((TagBitOf(name) & m_filter.tagMask) ? Qt::Checked : Qt::Unchecked);
    }
    if (m_tagList->count() == 0)
    {
        m_tagCheck->setChecked(false);
        m_tagCheck->setEnabled(false);
        m_tagList->addItem(QString::fromLatin1(kNoTags));
    }
    int widest = 0;
    const QFontMetrics metrics(m_tagList->font());
    for (int i = 0; i < m_tagList->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_tagList->item(i)->text()));
    m_tagList->setGridSize(QSize(widest + 20 + 20, metrics.height() + 4)); // + the check box
    EnableTagPart();

    connect(m_tagCheck, &QCheckBox::toggled, this, [this] { EnableTagPart(); });
    connect(m_tagList, &QListWidget::itemDoubleClicked, this,
            [](QListWidgetItem* item)
            {
                if (item->flags() & Qt::ItemIsUserCheckable)
                    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            });
}

std::uint64_t LogFilterDlg::TagBitOf(const std::string& name) const
{
    for (std::size_t i = 0; i < m_tagNames.size() && i < 64; ++i)
        if (m_tagNames[i] == name)
            return std::uint64_t{1} << i;
    return 0;
}

void LogFilterDlg::EnableTagPart()
{
    const bool on = m_tagCheck->isChecked();
    m_tagLabel->setEnabled(on);
    m_tagList->setEnabled(on);
}

void LogFilterDlg::accept()
{
    m_filter.tagFilter = m_tagCheck->isChecked();
    std::uint64_t mask = 0;
    for (int i = 0; i < m_tagList->count(); ++i)
    {
        const QListWidgetItem* item = m_tagList->item(i);
        if (item->checkState() == Qt::Checked)
            mask |= TagBitOf(item->text().toStdString());
    }
    m_filter.tagMask = mask;
    m_filter.levelFilter = false;
    QDialog::accept();
}
