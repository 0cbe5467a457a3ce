#pragma once

#include "app/widgets/DialogData.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

// The line settings of one serial link's settings section: baud rate, data
// bits, stop bits, parity, RTS and CTS handling, debug logging and the two
// time-outs. Writes the section on its own OK, whatever the dialog that
// opened it does afterwards.
class ConfigureSerialDlg : public QDialog
{
public:
    enum class Kind
    {
        SerialPort,
        GenericSerial,
        TumboSerial,
        OrvaneSerial,
    };

    static constexpr int kDialogId = 264; // the help index knows the dialog by it
    static constexpr int kBaudFirst = 410; // "14400" is 416
    static constexpr int kDataBitsFirst = 422;
    static constexpr int kStopBitsFirst = 424;
    static constexpr int kParityFirst = 426;
    static constexpr int kRtsFirst = 441;
    static constexpr int kCtsFirst = 445;
    static constexpr int kDebug = 438;
    static constexpr int kReadTimeout = 439;
    static constexpr int kWriteTimeout = 440;

    // The rates of the baud-rate buttons, in button order.
    static constexpr int kRates[] = {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
    // What a stored rate outside the list shows as.
    static constexpr int kFallbackRateIndex = 8;

    ConfigureSerialDlg(QWidget* parent, Kind kind);

    static const char* SectionOf(Kind kind);
    static const char* CaptionOf(Kind kind);

    // Reads the section and fills the controls.
    void InitDialog();
    int DoModal();
    // Writes the section from the controls and closes; a field that does not
    // read keeps the dialog open and writes nothing.
    void OnOK();

private:
    Kind m_kind;
    dialogdata::RadioGroup m_baud;
    dialogdata::RadioGroup m_dataBits;
    dialogdata::RadioGroup m_stopBits;
    dialogdata::RadioGroup m_parity;
    dialogdata::RadioGroup m_rts;
    dialogdata::RadioGroup m_cts;
    QCheckBox* m_debug = nullptr;
    QLineEdit* m_readTimeout = nullptr;
    QLineEdit* m_writeTimeout = nullptr;
    bool m_initialised = false;

    // Values read at opening that no button shows; written back unchanged
    // when the user picks no button of their group.
    int m_storedDataBits = 8;
    int m_storedStopBits = 0;
    int m_storedParity = 0;
    int m_storedRts = 1;
    int m_storedCts = 1;
};
