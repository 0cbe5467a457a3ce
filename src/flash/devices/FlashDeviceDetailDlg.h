#pragma once

// moc cannot parse the standard library's concepts.
#ifndef Q_MOC_RUN
#include "flash/devices/FlashDeviceRecord.h"
#endif

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "Flash Device Details": one flash part, read-only. Long ids show only for
// tables of version 2 and later; the erase row only when asked for (the
// flash loader never asks).
class FlashDeviceDetailDlg : public QDialog
{
    Q_OBJECT

public:
    FlashDeviceDetailDlg(const FlashDeviceRecord& record, int tableVersion, QWidget* parent, bool showErase);

    // "0" for 0; else the value in the first unit when at least 1 MiB, in
    // the second otherwise, "%.4g <unit>". Units are "M,K" pairs such as
    // "MB,KB".
    static QString FormatByteSize(std::uint64_t value, const char* units);
    // One line of the sector list.
    static QString SectorLine(const FlashDeviceRecord& record, std::size_t index);

    QLineEdit* Field(const char* name) const;
    QListWidget* Sectors() const { return m_sectors; }

private:
    FlashDeviceRecord m_record;
    QListWidget* m_sectors = nullptr;
};
