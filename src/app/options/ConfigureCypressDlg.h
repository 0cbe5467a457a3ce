#pragma once

#include "platform/CString.h"

#include <QDialog>

class QLineEdit;

// Which of several attached Cypress bridges a Cypress link opens: vendor and
// product id (0: any), serial number (empty: any) and the instance among the
// matching devices. Edits the section it is given ("CyUSBI2C" or
// "CyUSBSPI") and writes it on its own OK.
class ConfigureCypressDlg : public QDialog
{
public:
    static constexpr int kDialogId = 248; // the help index knows the dialog by it
    static constexpr int kVendor = 432;
    static constexpr int kProduct = 435;
    static constexpr int kSerial = 1070;
    static constexpr int kInstance = 1071;
    static constexpr int kReset = 1072;
    static constexpr int kMaxSerial = 32;
    static constexpr int kMaxInstance = 16;

    ConfigureCypressDlg(QWidget* parent, CString section);

    void InitDialog();
    int DoModal();
    // Checks the fields (serial text at most 32 characters, instance 1 to 16),
    // then writes "USBVID", "USBPID", "Instance" and "Serial" and closes.
    void OnOK();
    // "&Reset to default": any device.
    void OnReset();

    const CString& GetSection() const { return m_section; }

private:
    CString m_section;
    QLineEdit* m_vendor = nullptr;
    QLineEdit* m_product = nullptr;
    QLineEdit* m_serial = nullptr;
    QLineEdit* m_instance = nullptr;
    bool m_initialised = false;
};
