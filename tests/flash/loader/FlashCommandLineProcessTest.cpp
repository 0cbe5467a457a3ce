// The program itself, run as a batch job with "-flashloader:" and no display,
// downloading over the serial bridge to the simulated controller on a
// pseudo-terminal; its exit code tells how the download went.
#include "links/serial/SerialPortPath.h"
#include "platform/settings/Profile.h"
#include "sim/CMessageResponder.h"
#include "sim/FlashSim.h"
#include "sim/PtyPeer.h"
#include "support/EventWait.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct ProcessCase
{
    const char* name;
    bool corrupt; // the device garbles a byte: the checksum does not match
    int exitCode;
};

TEST(FlashCommandLineProcess, DownloadsAndEndsWithTheExitCode)
{
    for (const ProcessCase& c : {ProcessCase{"verified", false, 0}, ProcessCase{"checksum mismatch", true, 4}})
    {
        SCOPED_TRACE(c.name);
        zyn::sim::ProjectorModel model;
        zyn::sim::Journal journal;
        zyn::sim::FaultPlan faults;
        zyn::sim::CMessageResponder responder(model, journal, faults);
        zyn::sim::PtyPeer peer(&responder);
        zyn::sim::FlashSim::Config config;
        config.flashSize = 0x10000;
        config.sectorStarts = {0, 0x4000, 0x6000, 0x8000};
        config.expectedAlgorithm = 0;
        config.offlineAfterEnterMs = 100;
        config.eraseBusyMs = 100;
        config.checksumBusyMs = 100;
        zyn::sim::FlashSim device(config);
        if (c.corrupt)
            device.CorruptAfterProgram(0x5000);
        model.AttachBusDevice(0x34, &device);
        peer.Start();

        // The program's own settings, in a folder of the test's: the serial
        // bridge on COM3, which is the simulator's line; short waits.
        zyn::test::TempDir home;
        const fs::path config_dir = home / "config";
        {
            zyn::Profile settings(config_dir / zyn::kProfileOrganisation / (std::string(zyn::kProfileApplication) + ".ini"));
            settings.WriteProfileInt("Settings", "I2CInterface", 4);
            settings.WriteProfileInt("Serial", "Port", 3);
            settings.WriteProfileString(zyn::kSerialPortsSection, zyn::SerialPortEntry(3).c_str(), peer.SlavePath().c_str());
            settings.WriteProfileInt("FlashLoader", "EnterPMDelay", 300);
            settings.WriteProfileInt("FlashLoader", "AutorestartTimer", 0);
        }
        // The part table in the program's folder is the built-in one; this
        // board's part comes from the working folder (the empty project's
        // library folder).
        std::ofstream(home / "FlashDeviceParameters.txt")
            << "\"Sim\", 0x0001, \"Sim64\", 0x22BA, 0, 0, 0x10000, 4, 0, 0x4000, 0x6000, 0x8000\n";
        std::vector<char> image(0x7000);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(i * 7 + (i >> 8));
        const fs::path imagePath = home / "board.img";
        std::ofstream(imagePath, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZYN_KEEP_WINDOWS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config_dir.string()));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(home.path().string()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ZYNPLEN_PATH),
                      {QString::fromStdString("-flashloader:" + imagePath.string() + ",noskip")});
        ASSERT_TRUE(process.waitForStarted(zyn::test::kOtherProgramWaitMs));
        const bool finished = process.waitForFinished(120000);
        if (!finished)
            process.kill();
        peer.Stop();
        model.AttachBusDevice(0x34, nullptr);
        const std::string output = process.readAll().toStdString();
        ASSERT_TRUE(finished) << output;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(process.exitCode(), c.exitCode) << output;

        EXPECT_TRUE(device.Errors().empty()) << device.Errors().front();
        EXPECT_EQ(device.Erased(), (std::vector<std::uint32_t>{0, 0x4000, 0x6000}));
        if (c.exitCode == 0)
        {
            EXPECT_TRUE(std::equal(image.begin(), image.end(), device.Flash().begin(),
                                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
            EXPECT_FALSE(device.InProgrammingMode());
            EXPECT_TRUE(fs::exists(home / "FlashLoaderCache"));
        }
        else
        {
            // Left in programming mode, and the image is not the cache.
            EXPECT_TRUE(device.InProgrammingMode());
            EXPECT_FALSE(fs::exists(home / "FlashLoaderCache"));
        }
    }
}
} // namespace
