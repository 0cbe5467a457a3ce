#include "app/options/ConfigureUSBDlg.h"

#include "app/widgets/DialogData.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

ConfigureUSBDlg::ConfigureUSBDlg(QWidget* parent) : QDialog(parent)
{
    using dialogdata::Make;
    setWindowTitle(QStringLiteral("USB Configuration"));
    zyn::SetControlId(*this, kDialogId);
    setMinimumWidth(340);
    m_debug = Make<QCheckBox>(this, kDebug, "Enable Debug Logging");
    m_readTimeout = Make<QLineEdit>(this, kReadTimeout);
    m_writeTimeout = Make<QLineEdit>(this, kWriteTimeout);
    for (QLineEdit* edit : {m_readTimeout, m_writeTimeout})
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Read timeout (ms):"), m_readTimeout);
    form->addRow(QStringLiteral("Write timeout (ms):"), m_writeTimeout);
    form->addRow(m_debug);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    zyn::SetControlId(*ok, zyn::IDOK);
    zyn::SetControlId(*cancel, zyn::IDCANCEL);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void ConfigureUSBDlg::InitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    const zyn::Profile& profile = zyn::GetProfile();
    m_debug->setChecked(profile.GetProfileInt(kSection, "Debug", 0) != 0);
    m_readTimeout->setText(QString::number(static_cast<int>(profile.GetProfileInt(kSection, "ReadTimeout", 10000))));
    m_writeTimeout->setText(
        QString::number(static_cast<int>(profile.GetProfileInt(kSection, "WriteTimeout", 10000))));
}

int ConfigureUSBDlg::DoModal()
{
    InitDialog();
    return exec();
}

void ConfigureUSBDlg::OnOK()
{
    int readTimeout = 0;
    int writeTimeout = 0;
    if (!dialogdata::ReadInt(*m_readTimeout, readTimeout) || !dialogdata::ReadInt(*m_writeTimeout, writeTimeout))
        return;
    zyn::Profile& profile = zyn::GetProfile();
    profile.WriteProfileInt(kSection, "Debug", m_debug->isChecked() ? 1 : 0);
    profile.WriteProfileInt(kSection, "ReadTimeout", readTimeout);
    profile.WriteProfileInt(kSection, "WriteTimeout", writeTimeout);
    accept();
}
