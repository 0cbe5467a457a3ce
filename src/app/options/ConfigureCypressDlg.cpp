/*
 * Edits the USB ids, serial number and instance kept in one profile section. InitDialog loads the
 * fields once, and only OnOK writes them back, after its checks have passed. Ids are shown in
 * hexadecimal, and the instance is stored counting from 0 but shown counting from 1, so loading
 * and saving must shift it in opposite directions.
 */
#include "app/options/ConfigureCypressDlg.h"

#include "app/widgets/DialogData.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "platform/settings/Profile.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// Pads to at least four hexadecimal digits: 0 becomes "0x0000" and 255 becomes "0x00ff". IdOf
// reads this form back through its "0x" prefix.
QString IdText(int id)
{
    return CString::Formatted("0x%04x", static_cast<unsigned>(id)).ToQString();
}

// "0x" hexadecimal, a leading 0 octal, else decimal, as typed.
int IdOf(const QLineEdit& edit)
{
    // The bytes are held in a local so that the pointer passed on stays valid during the
    // conversion.
    const QByteArray text = edit.text().toUtf8();
    return static_cast<int>(zyn::StrToUL(text.constData(), nullptr, 0));
}
} // namespace

ConfigureCypressDlg::ConfigureCypressDlg(QWidget* parent, CString section)
    : QDialog(parent), m_section(std::move(section))
{
    using dialogdata::Make;
    setWindowTitle(QStringLiteral("Cypress Configuration"));
    zyn::SetControlId(*this, kDialogId);
    setMinimumWidth(340);
    m_vendor = Make<QLineEdit>(this, kVendor);
    m_product = Make<QLineEdit>(this, kProduct);
    m_serial = Make<QLineEdit>(this, kSerial);
    m_serial->setMaxLength(kMaxSerial);
    m_instance = Make<QLineEdit>(this, kInstance);
    auto* reset = Make<QPushButton>(this, kReset, "&Reset to default");
    // Push buttons in a QDialog are auto-default; turning this off keeps Enter from resetting the
    // fields.
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, [this] { OnReset(); });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Vendor ID:"), m_vendor);
    form->addRow(QStringLiteral("&Product ID:"), m_product);
    form->addRow(QStringLiteral("&Serial number:"), m_serial);
    form->addRow(QStringLiteral("&Instance:"), m_instance);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(reset, QDialogButtonBox::ResetRole);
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

void ConfigureCypressDlg::InitDialog()
{
    // A second call must not reload the profile over what has been typed, for instance when
    // DoModal follows a direct InitDialog.
    if (m_initialised)
        return;
    m_initialised = true;
    const zyn::Profile& profile = zyn::GetProfile();
    const char* section = m_section.GetString();
    // A missing entry reads as 0 and shows as "0x0000", the same text OnReset puts in.
    m_vendor->setText(IdText(static_cast<int>(profile.GetProfileInt(section, "USBVID", 0))));
    m_product->setText(IdText(static_cast<int>(profile.GetProfileInt(section, "USBPID", 0))));
    m_serial->setText(profile.GetProfileString(section, "Serial", "").ToQString());
    // A stored 0 is shown as 1; OnOK subtracts the 1 again, so a typed 3 is stored as 2.
    m_instance->setText(QString::number(static_cast<int>(profile.GetProfileInt(section, "Instance", 0)) + 1));
}

int ConfigureCypressDlg::DoModal()
{
    InitDialog();
    return exec();
}

// Changes only the fields. The profile keeps its old values until OK, so Cancel still undoes a
// reset.
void ConfigureCypressDlg::OnReset()
{
    m_vendor->setText(IdText(0));
    m_product->setText(IdText(0));
    m_serial->clear();
    m_instance->setText(QStringLiteral("1"));
}

void ConfigureCypressDlg::OnOK()
{
    CString serial;
    int instance = 0;
    // Both checks come before the first write, so a rejected field leaves the section untouched
    // and the dialog open.
    if (!dialogdata::ReadText(*m_serial, kMaxSerial, serial) ||
        !dialogdata::ReadInt(*m_instance, 1, kMaxInstance, instance))
        return;
    zyn::Profile& profile = zyn::GetProfile();
    const char* section = m_section.GetString();
    profile.WriteProfileInt(section, "USBVID", IdOf(*m_vendor));
    profile.WriteProfileInt(section, "USBPID", IdOf(*m_product));
    profile.WriteProfileInt(section, "Instance", instance - 1);
    profile.WriteProfileString(section, "Serial", serial.GetString());
    accept();
}
