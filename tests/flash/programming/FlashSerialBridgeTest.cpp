#include "flash/programming/FlashProgrammer.h"

#include "LinkTestSupport.h"
#include "links/serial/CSerI2C.h"
#include "sim/FlashSim.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
class NullSink final : public FlashProgressSink
{
public:
    void SetStatus(const CString& text) override { status = text.str(); }
    void SetSecondStatus(const CString&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void EnableControls(bool) override {}
    void Pump() override {}
    void Log(const CString& line, LogStyle) override { log.push_back(line.str()); }

    std::string status;
    std::vector<std::string> log;
};

// The whole download through the serial bridge: frames over a
// pseudo-terminal, decoded on the far side into the simulated controller.
TEST(FlashSerialBridge, CompleteDownloadOverTheWire)
{
    zyn::test::SimulatedSerialProjector projector{3};
    projector.profile.profile().WriteProfileInt("Serial", "Port", 3);
    zyn::test::PumpingClock clock{projector.peer};
    zyn::test::RecordedLog linkLog;

    zyn::sim::FlashSim::Config config;
    config.flashSize = 0x10000;
    config.sectorStarts = {0, 0x4000, 0x6000, 0x8000};
    config.expectedAlgorithm = 0;
    zyn::sim::FlashSim device(config);
    projector.model.AttachBusDevice(0x34, &device);

    zyn::test::TempDir dir;
    std::ofstream(dir / "FlashDeviceParameters.txt")
        << "\"Sim\", 0x0001, \"Sim64\", 0x22BA, 0, 0, 0x10000, 4, 0, 0x4000, 0x6000, 0x8000\n";
    std::vector<std::uint8_t> image(0x7000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    std::ofstream(dir / "image.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    CSerI2C link(&linkLog.stream);
    NullSink sink;
    FlashProgrammer programmer(link, sink, projector.profile.profile());
    programmer.Table().SetProgramFolder((dir.path().string() + "/none/").c_str());
    FlashDownloadOptions options;
    options.imagePath = (dir / "image.img").string().c_str();
    options.libraryPath = (dir.path().string() + "/").c_str();
    options.fromCommandLine = true;
    zyn::test::ScriptedMessageBox boxes;

    EXPECT_EQ(programmer.Start(options), 0) << sink.status;
    EXPECT_EQ(sink.status, "Download complete.");
    EXPECT_TRUE(device.Errors().empty()) << device.Errors().front();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), device.Flash().begin()));
    EXPECT_EQ(device.Erased(), (std::vector<std::uint32_t>{0, 0x4000, 0x6000}));
    EXPECT_EQ(device.Restarts(), 1);
    EXPECT_FALSE(device.InProgrammingMode());
    // The serial bridge takes the default block of 512 bytes.
    EXPECT_EQ(device.DataWriteLengths(), std::vector<int>(0x7000 / 512, 512));
    EXPECT_NE(std::find(sink.log.begin(), sink.log.end(), "Waiting to enter programming mode: 5000(ms)"),
              sink.log.end());
    EXPECT_TRUE(linkLog.buffer.Lines().empty());
    projector.model.AttachBusDevice(0x34, nullptr);
}
} // namespace
