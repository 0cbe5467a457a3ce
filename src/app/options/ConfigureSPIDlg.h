#pragma once

#include "platform/CString.h"

#include <QDialog>

class QCheckBox;
class QComboBox;

// The SPI frame format of the Cypress SPI link: word width, protocol, clock
// phase and polarity, select toggling, bit order and select precede. The
// Corvant and National protocols fix some of these; their controls are then
// disabled. Writes its section on its own OK.
class ConfigureSPIDlg : public QDialog
{
public:
    static constexpr int kDialogId = 249; // the help index knows the dialog by it
    static constexpr int kReset = 1072;
    static constexpr int kDataWidth = 1073;
    static constexpr int kProtocol = 1074;
    static constexpr int kClockPhase = 1075;
    static constexpr int kClockPolarity = 1076;
    static constexpr int kContinuous = 1077;
    static constexpr int kMsbFirst = 1078;
    static constexpr int kSelectPrecede = 1079;

    enum Protocol
    {
        kMotorola = 0,
        kCorvant = 1,
        kNational = 2,
    };

    ConfigureSPIDlg(QWidget* parent, CString section);

    void InitDialog();
    int DoModal();
    // Writes "DataWidth", "Protocol", "ContinuousMode", "MsbFirst",
    // "SelectPrecede", "ClockPhase", "ClockPolarity" and closes.
    void OnOK();
    // "&Reset all to default".
    void OnReset();
    // A protocol chosen: its fixed values, then the enabling rules.
    void OnProtocolChanged();

    const CString& GetSection() const { return m_section; }

private:
    struct Values
    {
        int dataWidth = 8;
        int protocol = kMotorola;
        int clockPhase = 0;
        int clockPolarity = 0;
        int continuous = 1;
        int msbFirst = 1;
        bool selectPrecede = false;
    };

    void ToControls();
    void FromControls();
    void ApplyProtocolRules();
    void ApplyEnabling();

    CString m_section;
    Values m_values;
    QComboBox* m_dataWidth = nullptr;
    QComboBox* m_protocol = nullptr;
    QComboBox* m_clockPhase = nullptr;
    QComboBox* m_clockPolarity = nullptr;
    QComboBox* m_continuous = nullptr;
    QComboBox* m_msbFirst = nullptr;
    QCheckBox* m_selectPrecede = nullptr;
    bool m_initialised = false;
};
