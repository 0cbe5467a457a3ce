// The small projector's loader on the zynsim board: its ASIC at 0x3A answers
// through the serial bridge, so a download identifies the ASIC and its serial
// flash, erases and programs the region page by page.
#include "SimulatorProcess.h"

#include "LinkTestSupport.h"
#include "flash/devices/FlashDeviceTable.h"
#include "flash/vesk/VeskChipAccess.h"
#include "flash/vesk/VeskLoader.h"
#include "links/serial/CSerI2C.h"
#include "projector/ProjectorShell.h"

#include <gmock/gmock.h>

#include <fstream>

namespace
{
class CountingProgress final : public VeskLoaderProgress
{
public:
    void SetStatus(const CString& text) override { statuses.push_back(text.str()); }
    void SetProgressRange(int high) override { range = high; }
    void SetProgressPos(int pos) override { last = pos; }

    std::vector<std::string> statuses;
    int range = 0;
    int last = 0;
};

TEST(VeskOnTheSimulator, DownloadReachesTheAsicsSerialFlashThroughTheBridge)
{
    zyn::test::TempDir dir;
    zyn::test::TempProfile profile;
    zyn::test::SimulatorProcess simulator(dir.path(), {"--bus-khz", "0"});
    ASSERT_FALSE(simulator.Pty().empty()) << simulator.Output();
    const std::string command = "'" + zyn::test::SourceFile("scripts/demo-sim-settings") + "' '" +
                                profile.path().string() + "' '" + simulator.Pty() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The demo settings name the ASIC's address for the loader.
    ASSERT_EQ(profile.profile().GetProfileInt("VeskLoader", "I2CSlaveAddr", 0), 0x3Au);

    std::vector<char> image(0x2000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 13 + (i >> 8));
    const std::filesystem::path path = dir / "vesk.img";
    std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));

    zyn::test::RecordedLog linkLog;
    zyn::test::RecordedLog loaderLog;
    FlashDeviceTable table;
    table.LoadBuiltIn(true);
    CountingProgress progress;
    {
        CSerI2C link(&linkLog.stream);
        VeskChipAccess chip(link, 0x3A, loaderLog.stream);
        VeskLoader loader(chip, loaderLog.stream, progress, table);
        EXPECT_TRUE(loader.Run(path.string().c_str(), 0, 0x2000, 0)) << loader.GetErrorText().str();
        EXPECT_EQ(loader.GetSectorSize(), 4096u);
    }
    EXPECT_EQ(progress.last, progress.range);
    EXPECT_TRUE(linkLog.buffer.Lines().empty()) << testing::PrintToString(linkLog.buffer.Lines());

    // Every image byte went into the FIFO register, four to a write, in
    // 32 pages; the two sectors were erased with write enable before each.
    const std::vector<std::string> traffic = simulator.Traffic();
    const auto writesTo = [&](const std::string& prefix)
    {
        return std::count_if(traffic.begin(), traffic.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(writesTo("W 3a 7b "), 0x2000 / 4);
    EXPECT_GT(writesTo("W 3a 15 "), 0) << "registers were read through the selector";
    EXPECT_THAT(simulator.Output(), testing::Not(testing::HasSubstr("zynsim: ASIC")))
        << "nothing the ASIC or its flash refused";
}
} // namespace
