#include "project/CProjectclassReplaceDlg.h"

#include "platform/settings/Profile.h"
#include "project/CProjectclassList.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
QString ToQ(const CString& text)
{
    return QString::fromUtf8(text.str().c_str(), static_cast<qsizetype>(text.str().size()));
}
} // namespace

CProjectclassReplaceDlg::CProjectclassReplaceDlg(bool hasSelection, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Replace Projectclass Text"));
    auto* layout = new QVBoxLayout(this);
    auto* fields = new QFormLayout;
    m_findEdit = new QLineEdit(this);
    m_replacementEdit = new QLineEdit(this);
    fields->addRow(QStringLiteral("&Find text:"), m_findEdit);
    fields->addRow(QStringLiteral("&Replace with:"), m_replacementEdit);
    layout->addLayout(fields);

    auto* groups = new QHBoxLayout;
    auto* in = new QGroupBox(QStringLiteral("Replace In"), this);
    auto* inLayout = new QVBoxLayout(in);
    m_names = new QCheckBox(QStringLiteral("&Names"), in);
    m_values = new QCheckBox(QStringLiteral("&Values"), in);
    m_comments = new QCheckBox(QStringLiteral("&Comments"), in);
    inLayout->addWidget(m_names);
    inLayout->addWidget(m_values);
    inLayout->addWidget(m_comments);
    auto* range = new QGroupBox(QStringLiteral("Range"), this);
    auto* rangeLayout = new QVBoxLayout(range);
    m_selectionOnly = new QRadioButton(QStringLiteral("&Selection Only"), range);
    m_all = new QRadioButton(QStringLiteral("&All"), range);
    rangeLayout->addWidget(m_selectionOnly);
    rangeLayout->addWidget(m_all);
    groups->addWidget(in);
    groups->addWidget(range);
    layout->addLayout(groups);
    layout->addWidget(new QLabel(
        QStringLiteral("(Note: only visible items are searched and replaced, filtered items are ignored)"),
        this));

    auto* buttons = new QHBoxLayout;
    auto* replace = new QPushButton(QStringLiteral("Replace"), this);
    replace->setDefault(true);
    auto* select = new QPushButton(QStringLiteral("Select"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addStretch();
    buttons->addWidget(replace);
    buttons->addWidget(select);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(replace, &QPushButton::clicked, this, [this] { OnReplace(); });
    connect(select, &QPushButton::clicked, this, [this] { OnSelect(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    zyn::Profile& profile = zyn::GetProfile();
    m_findEdit->setText(ToQ(profile.GetProfileString(kSection, "FindText", "")));
    m_replacementEdit->setText(ToQ(profile.GetProfileString(kSection, "ReplacementText", "")));
    m_names->setChecked(profile.GetProfileInt(kSection, "Names", 0) != 0);
    m_values->setChecked(profile.GetProfileInt(kSection, "Values", 0) != 0);
    m_comments->setChecked(profile.GetProfileInt(kSection, "Comments", 0) != 0);
    (hasSelection ? m_selectionOnly : m_all)->setChecked(true);
    m_selectionOnly->setEnabled(hasSelection);
}

CProjectclassReplaceDlg::~CProjectclassReplaceDlg() = default;

void CProjectclassReplaceDlg::Finish(bool selectOnly)
{
    m_findText = CString(m_findEdit->text().toUtf8().toStdString());
    m_replacementText = CString(m_replacementEdit->text().toUtf8().toStdString());
    zyn::Profile& profile = zyn::GetProfile();
    profile.WriteProfileString(kSection, "FindText", m_findText);
    profile.WriteProfileString(kSection, "ReplacementText", m_replacementText);
    profile.WriteProfileInt(kSection, "Names", m_names->isChecked() ? 1 : 0);
    profile.WriteProfileInt(kSection, "Values", m_values->isChecked() ? 1 : 0);
    profile.WriteProfileInt(kSection, "Comments", m_comments->isChecked() ? 1 : 0);
    m_flags = (selectOnly ? CProjectclassList::kReplaceSelectOnly : 0) |
              (m_names->isChecked() ? CProjectclassList::kReplaceNames : 0) |
              (m_values->isChecked() ? CProjectclassList::kReplaceValues : 0) |
              (m_comments->isChecked() ? CProjectclassList::kReplaceComments : 0) |
              (m_selectionOnly->isChecked() ? CProjectclassList::kReplaceSelectionOnly : 0);
    accept();
}
