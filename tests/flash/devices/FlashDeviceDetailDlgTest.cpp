#include "flash/devices/FlashDeviceDetailDlg.h"

#include "flash/devices/FlashDeviceTable.h"
#include "support/GuiApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>

#include <cstdio>

namespace
{
TEST(FlashDeviceDetailDlg, ByteSizesUseTheLargerUnitFromOneMegabyte)
{
    const struct
    {
        std::uint64_t value;
        const char* text;
    } cases[] = {{0, "0"},
                 {512, "0.5 KB"},
                 {0x4000, "16 KB"},
                 {0xFFFFF, "1024 KB"},
                 {0x100000, "1 MB"},
                 {0x180000, "1.5 MB"},
                 {std::uint64_t{4096} << 20, "4096 MB"},
                 {std::uint64_t{1} << 33, "8192 MB"}};
    for (const auto& c : cases)
        EXPECT_EQ(FlashDeviceDetailDlg::FormatByteSize(c.value, "MB,KB").toStdString(), c.text) << c.value;
    EXPECT_EQ(FlashDeviceDetailDlg::FormatByteSize(std::uint64_t{16} << 20, "Mb,Kb").toStdString(), "16 Mb");
}

const FlashDeviceRecord& BuiltIn(const FlashDeviceTable& table, const char* device)
{
    for (const FlashDeviceRecord& r : table.Records())
        if (r.deviceName == device)
            return r;
    throw std::runtime_error(device);
}

void Shoot(QWidget& dialog, const char* name)
{
    const QPixmap shot = dialog.grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QString::fromLatin1(name));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}

TEST(FlashDeviceDetailDlg, ShowsOnePartReadOnly)
{
    zyn::test::GuiApp();
    FlashDeviceTable table;
    ASSERT_EQ(table.LoadBuiltIn(false), 0);
    const FlashDeviceRecord& micron = BuiltIn(table, "MT28F160A3");

    FlashDeviceDetailDlg dialog(micron, 1, nullptr, false);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Flash Device Details");
    EXPECT_EQ(dialog.Field("manufacturerName")->text().toStdString(), "Micron");
    EXPECT_EQ(dialog.Field("manufacturerId")->text().toStdString(), "0x0000002c");
    EXPECT_EQ(dialog.Field("deviceId")->text().toStdString(), "0x00004491");
    EXPECT_EQ(dialog.Field("type")->text().toStdString(), "Parallel");
    EXPECT_EQ(dialog.Field("sizeBits")->text().toStdString(), "16 Mb");
    EXPECT_EQ(dialog.Field("sizeBytes")->text().toStdString(), "2 MB");
    EXPECT_EQ(dialog.Field("algorithm")->text().toStdString(), "1");
    EXPECT_TRUE(dialog.Field("deviceId")->isReadOnly());
    ASSERT_EQ(dialog.Sectors()->count(), 40);
    EXPECT_EQ(dialog.Sectors()->item(0)->text().toStdString(), "0)\t0000000000\t-  0x00001fff\t(8 KB)");
    EXPECT_EQ(dialog.Sectors()->item(8)->text().toStdString(), "8)\t0x00010000\t-  0x0001ffff\t(64 KB)");
    EXPECT_EQ(dialog.Sectors()->item(38)->text().toStdString(), "38)\t0x001f0000\t-  0x001fffff\t(64 KB)");
    // The row's last start is the size: a sector of no length, not one
    // ending below its start.
    EXPECT_EQ(dialog.Sectors()->item(39)->text().toStdString(), "39)\t0x00200000\t-  0x00200000\t(0)");
    EXPECT_TRUE(dialog.Sectors()->selectedItems().isEmpty());

    // Version 1 and no erase row: long ids and erase hidden, 100 pixels shorter.
    dialog.show();
    EXPECT_FALSE(dialog.Field("manufacturerLongId")->isVisible());
    EXPECT_FALSE(dialog.Field("eraseOpcode")->isVisible());
    EXPECT_EQ(dialog.height(), 450);
    EXPECT_EQ(dialog.Field("deviceName")->y(), 40);
    Shoot(dialog, "flash-device-details-v1.png");

    FlashDeviceTable xml;
    ASSERT_EQ(xml.LoadBuiltIn(true), 0);
    FlashDeviceRecord serial = BuiltIn(xml, "M25P32");
    serial.manufacturerLongId = 0x1122334455667788ull;
    FlashDeviceDetailDlg full(serial, 2, nullptr, true);
    full.show();
    EXPECT_EQ(full.height(), 550);
    EXPECT_TRUE(full.Field("deviceLongId")->isVisible());
    EXPECT_EQ(full.Field("manufacturerLongId")->text().toStdString(), "0x1122334455667788");
    EXPECT_EQ(full.Field("type")->text().toStdString(), "Serial");
    EXPECT_EQ(full.Field("eraseOpcode")->text().toStdString(), "0xd8");
    EXPECT_EQ(full.Field("eraseSize")->text().toStdString(), "64 KB");
    EXPECT_EQ(full.Sectors()->count(), 64);
    Shoot(full, "flash-device-details-v2-erase.png");
}
} // namespace
