#include "flash/devices/FlashDeviceDetailDlg.h"

#include "platform/CString.h"
#include "platform/Numbers.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace
{
constexpr int kWidth = 520;
constexpr int kRow = 30;

QString Text(const CString& text)
{
    return QString::fromUtf8(text.GetString());
}

QString Hex32(std::uint32_t value)
{
    return Text(CString::Formatted("0x%08x", value));
}

QString Hex64(std::uint64_t value)
{
    return Text(CString::Formatted("0x%016llx", static_cast<unsigned long long>(value)));
}
} // namespace

QString FlashDeviceDetailDlg::FormatByteSize(std::uint64_t value, const char* units)
{
    if (value == 0)
        return QStringLiteral("0");
    const QStringList names = QString::fromLatin1(units).split(QLatin1Char(','));
    const bool mega = value >= 1048576;
    const double scaled = static_cast<double>(value) / (mega ? 1048576.0 : 1024.0);
    const QString unit = names.value(mega ? 0 : 1);
    return QString::fromStdString(zyn::FormatGeneral(scaled, 4)) + QLatin1Char(' ') + unit;
}

QString FlashDeviceDetailDlg::SectorLine(const FlashDeviceRecord& record, std::size_t index)
{
    const std::uint32_t start = record.sectorStarts[index];
    // The last start of a table row may be the size itself: a sector of
    // no length, shown ending at its start instead of wrapping below it.
    const std::uint32_t end = record.SectorEnd(index);
    const QString size = FormatByteSize(record.SectorLength(index), "MB,KB");
    return Text(CString::Formatted("%d)\t%#010x\t-  %#010x\t(%s)", static_cast<int>(index), start, end,
                                   size.toUtf8().constData()));
}

FlashDeviceDetailDlg::FlashDeviceDetailDlg(const FlashDeviceRecord& record, int tableVersion, QWidget* parent,
                                           bool showErase)
    : QDialog(parent), m_record(record)
{
    setWindowTitle(tr("Flash Device Details"));
    const bool longIds = tableVersion >= 2;
    // Rows below a hidden part move up by its height, as the fixed layout
    // of the dialog has it.
    const int deviceShift = longIds ? 0 : 40;
    const int lowerShift = longIds ? 0 : 60;
    const int eraseShift = showErase ? 0 : 40;

    const auto label = [&](const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y + 3, w, 20);
        return l;
    };
    const auto field = [&](const char* name, const QString& text, int x, int y, int w) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        e->setGeometry(x, y, w, 24);
        e->setCursorPosition(0);
        return e;
    };

    int y = 10;
    label(tr("Manufacturer:"), 10, y, 90);
    field("manufacturerName", Text(m_record.manufacturerName), 100, y, 190);
    label(tr("ID:"), 300, y, 30);
    field("manufacturerId", Hex32(m_record.manufacturerId), 330, y, 180);
    auto* mLongLabel = label(tr("Long ID:"), 250, y + kRow, 75);
    auto* mLong = field("manufacturerLongId", Hex64(m_record.manufacturerLongId), 330, y + kRow, 180);

    y = 80 - deviceShift;
    label(tr("Device:"), 10, y, 90);
    field("deviceName", Text(m_record.deviceName), 100, y, 190);
    label(tr("ID:"), 300, y, 30);
    field("deviceId", Hex32(m_record.deviceId), 330, y, 180);
    auto* dLongLabel = label(tr("Long ID:"), 250, y + kRow, 75);
    auto* dLong = field("deviceLongId", Hex64(m_record.deviceLongId), 330, y + kRow, 180);
    for (QWidget* w : {static_cast<QWidget*>(mLongLabel), static_cast<QWidget*>(mLong),
                       static_cast<QWidget*>(dLongLabel), static_cast<QWidget*>(dLong)})
        w->setVisible(longIds);

    y = 150 - lowerShift;
    label(tr("Type:"), 10, y, 90);
    field("type", m_record.serial ? tr("Serial") : tr("Parallel"), 100, y, 190);
    y += kRow;
    label(tr("Size:"), 10, y, 90);
    field("sizeBits", FormatByteSize(std::uint64_t{m_record.sizeInMegabits} << 20, "Mb,Kb"), 100, y, 190);
    field("sizeBytes", FormatByteSize(m_record.sizeInBytes, "MB,KB"), 330, y, 180);
    y += kRow;
    label(tr("Programming Algorithm:"), 10, y, 160);
    field("algorithm", QString::number(m_record.algorithm), 170, y, 120);
    y += kRow;
    QWidget* eraseWidgets[] = {
        label(tr("Erase:"), 10, y, 90),
        label(tr("Opcode"), 100, y, 60),
        field("eraseOpcode", Text(CString::Formatted("0x%02x", m_record.eraseOpcode)), 160, y, 130),
        label(tr("Size"), 300, y, 30),
        field("eraseSize", FormatByteSize(m_record.eraseBytes, "MB,KB"), 330, y, 180),
    };
    for (QWidget* w : eraseWidgets)
        w->setVisible(showErase);

    y = 280 - lowerShift - eraseShift;
    label(tr("Sectors:"), 10, y, 90);
    m_sectors = new QListWidget(this);
    m_sectors->setObjectName(QStringLiteral("sectors"));
    m_sectors->setGeometry(10, y + 24, kWidth - 20, 200);
    m_sectors->setSelectionMode(QAbstractItemView::NoSelection);
    for (std::size_t i = 0; i < m_record.sectorStarts.size(); ++i)
        m_sectors->addItem(SectorLine(m_record, i));

    auto* close = new QPushButton(tr("Close"), this);
    close->setGeometry(kWidth - 100, y + 234, 90, 28);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(kWidth, 550 - lowerShift - eraseShift);
}

QLineEdit* FlashDeviceDetailDlg::Field(const char* name) const
{
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}
