#include "app/options/ConfigureSerialDlg.h"

#include "links/serial/CGenericSerial.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <iterator>

namespace
{
using dialogdata::Make;

// A group box holding one radio group, its buttons in `columns` columns.
QGroupBox* RadioBox(QWidget* parent, const char* title, dialogdata::RadioGroup& group, int firstId,
                    std::initializer_list<const char*> texts, int columns = 1)
{
    auto* box = new QGroupBox(QString::fromUtf8(title), parent);
    auto* grid = new QGridLayout(box);
    const int rows = (static_cast<int>(texts.size()) + columns - 1) / columns;
    int i = 0;
    for (const char* text : texts)
    {
        grid->addWidget(group.Add(box, firstId + i, text), i % rows, i / rows);
        ++i;
    }
    grid->setRowStretch(rows, 1);
    return box;
}

// Check box states as stored: 0 clear, 1 checked, 2 undetermined.
Qt::CheckState StateOf(int stored)
{
    switch (stored)
    {
    case 1:
        return Qt::Checked;
    case 2:
        return Qt::PartiallyChecked;
    default:
        return Qt::Unchecked;
    }
}

int StoredOf(Qt::CheckState state)
{
    switch (state)
    {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}
} // namespace

ConfigureSerialDlg::ConfigureSerialDlg(QWidget* parent, Kind kind)
    : QDialog(parent), m_kind(kind), m_baud(this), m_dataBits(this), m_stopBits(this), m_parity(this), m_rts(this),
      m_cts(this)
{
    setWindowTitle(QString::fromUtf8(CaptionOf(kind)));
    zyn::SetControlId(*this, kDialogId);

    auto* baud = RadioBox(this, "Baud Rate", m_baud, kBaudFirst,
                          {"300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600",
                           "115200"},
                          2);
    auto* dataBits = RadioBox(this, "Data Bits", m_dataBits, kDataBitsFirst, {"7", "8"});
    auto* stopBits = RadioBox(this, "Stop Bits", m_stopBits, kStopBitsFirst, {"1", "2"});
    auto* parity = RadioBox(this, "Parity", m_parity, kParityFirst, {"None", "Odd", "Even", "Mark", "Space"});
    auto* rts = RadioBox(this, "RTS", m_rts, kRtsFirst, {"Disable", "Enable", "Handshake", "Toggle"});
    auto* cts = RadioBox(this, "CTS", m_cts, kCtsFirst, {"Disable", "Enable"});

    m_debug = Make<QCheckBox>(this, kDebug, "Enable Debug Logging");
    m_debug->setTristate(true);
    m_readTimeout = Make<QLineEdit>(this, kReadTimeout);
    m_writeTimeout = Make<QLineEdit>(this, kWriteTimeout);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(baud);
    auto* bits = new QHBoxLayout;
    bits->addWidget(dataBits);
    bits->addWidget(stopBits);
    left->addLayout(bits);
    auto* right = new QGridLayout;
    right->addWidget(parity, 0, 0);
    right->addWidget(rts, 0, 1);
    right->addWidget(cts, 1, 1);
    columns->addLayout(left);
    columns->addLayout(right);

    auto* timeouts = new QGridLayout;
    timeouts->addWidget(new QLabel(QStringLiteral("Read timeout (ms):"), this), 0, 0);
    timeouts->addWidget(m_readTimeout, 0, 1);
    timeouts->addWidget(new QLabel(QStringLiteral("Write timeout (ms):"), this), 1, 0);
    timeouts->addWidget(m_writeTimeout, 1, 1);
    timeouts->addWidget(m_debug, 0, 2);
    timeouts->setColumnStretch(2, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    zyn::SetControlId(*ok, zyn::IDOK);
    zyn::SetControlId(*cancel, zyn::IDCANCEL);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(timeouts);
    layout->addWidget(buttons);
}

const char* ConfigureSerialDlg::SectionOf(Kind kind)
{
    switch (kind)
    {
    case Kind::GenericSerial:
        return CGenericSerial::kSection;
    case Kind::TumboSerial:
        return "Serial - TumboBoard";
    case Kind::OrvaneSerial:
        return "OrvaneSerial";
    case Kind::SerialPort:
        break;
    }
    return "Serial";
}

const char* ConfigureSerialDlg::CaptionOf(Kind kind)
{
    switch (kind)
    {
    case Kind::GenericSerial:
        return "Generic Serial Port Configuration";
    case Kind::TumboSerial:
        return "TumboBoard Serial Port Configuration";
    case Kind::OrvaneSerial:
        return "Orvane Serial Port Configuration";
    case Kind::SerialPort:
        break;
    }
    return "Serial Port Configuration";
}

void ConfigureSerialDlg::InitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    const zyn::Profile& profile = zyn::GetProfile();
    const char* section = SectionOf(m_kind);
    auto read = [&](const char* entry, int fallback)
    { return static_cast<int>(profile.GetProfileInt(section, entry, fallback)); };

    // The generic link runs slower and without handshake unless told
    // otherwise; showing the others' defaults would store them on OK.
    const bool generic = m_kind == Kind::GenericSerial;
    const int speed = read("Speed", generic ? CGenericSerial::kDefaultSpeed : 115200);
    int rateIndex = kFallbackRateIndex;
    for (int i = 0; i < static_cast<int>(std::size(kRates)); ++i)
        if (kRates[i] == speed)
            rateIndex = i;
    m_storedDataBits = read("DataBits", 8);
    m_storedStopBits = read("StopBits", 0);
    m_storedParity = read("Parity", 0);
    m_storedRts = read("RTS", generic ? CGenericSerial::kDefaultRts : 1);
    m_storedCts = read("CTS", generic ? CGenericSerial::kDefaultCts : 1);

    m_baud.Set(rateIndex);
    m_dataBits.Set(m_storedDataBits - 7);
    // One stop bit is stored as 0 (one and a half, 1, shows as one); two as 2.
    m_stopBits.Set(m_storedStopBits == 2 ? 1 : (m_storedStopBits == 0 || m_storedStopBits == 1 ? 0 : -1));
    m_parity.Set(m_storedParity);
    m_rts.Set(m_storedRts);
    m_cts.Set(m_storedCts);
    m_debug->setCheckState(StateOf(read("Debug", 0)));
    m_readTimeout->setText(QString::number(read("ReadTimeout", 2000)));
    m_writeTimeout->setText(QString::number(read("WriteTimeout", 2000)));
}

int ConfigureSerialDlg::DoModal()
{
    InitDialog();
    return exec();
}

void ConfigureSerialDlg::OnOK()
{
    int readTimeout = 0;
    int writeTimeout = 0;
    if (!dialogdata::ReadInt(*m_readTimeout, readTimeout) || !dialogdata::ReadInt(*m_writeTimeout, writeTimeout))
        return;

    const int rateIndex = m_baud.Get();
    const int speed = rateIndex >= 0 ? kRates[rateIndex] : kRates[kFallbackRateIndex];
    const int dataBits = m_dataBits.Get() >= 0 ? m_dataBits.Get() + 7 : m_storedDataBits;
    int stopBits = m_storedStopBits;
    if (m_stopBits.Get() >= 0)
        stopBits = m_stopBits.Get() == 1 ? 2 : 0;
    const int parity = m_parity.Get() >= 0 ? m_parity.Get() : m_storedParity;
    const int rts = m_rts.Get() >= 0 ? m_rts.Get() : m_storedRts;
    const int cts = m_cts.Get() >= 0 ? m_cts.Get() : m_storedCts;

    zyn::Profile& profile = zyn::GetProfile();
    const char* section = SectionOf(m_kind);
    profile.WriteProfileInt(section, "Speed", speed);
    profile.WriteProfileInt(section, "DataBits", dataBits);
    profile.WriteProfileInt(section, "StopBits", stopBits);
    profile.WriteProfileInt(section, "Parity", parity);
    profile.WriteProfileInt(section, "RTS", rts);
    profile.WriteProfileInt(section, "CTS", cts);
    profile.WriteProfileInt(section, "Debug", StoredOf(m_debug->checkState()));
    profile.WriteProfileInt(section, "ReadTimeout", readTimeout);
    profile.WriteProfileInt(section, "WriteTimeout", writeTimeout);
    accept();
}
