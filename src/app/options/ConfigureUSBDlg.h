#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

// The native USB links' settings section "USB": debug logging and the read
// and write time-outs. Writes the section on its own OK.
class ConfigureUSBDlg : public QDialog
{
public:
    static constexpr const char* kSection = "USB";
    static constexpr int kDialogId = 265; // the help index knows the dialog by it
    static constexpr int kDebug = 438;
    static constexpr int kReadTimeout = 439;
    static constexpr int kWriteTimeout = 440;

    explicit ConfigureUSBDlg(QWidget* parent);

    void InitDialog();
    int DoModal();
    // Writes "Debug", "ReadTimeout", "WriteTimeout" and closes; a time-out
    // that does not read keeps the dialog open and writes nothing.
    void OnOK();

private:
    QCheckBox* m_debug = nullptr;
    QLineEdit* m_readTimeout = nullptr;
    QLineEdit* m_writeTimeout = nullptr;
    bool m_initialised = false;
};
