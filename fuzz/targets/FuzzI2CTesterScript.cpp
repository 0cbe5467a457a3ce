#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "links/core/I2CTester.h"
#include "log/streams/SilentStreamBuf.h"
#include "log/streams/tostream.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// Longest read the harness asks for; a script line may promise any count.
constexpr int kMaxRead = 4096;

// In the scratch folder, which goes with the process.
const std::filesystem::path& ScriptPath()
{
    static const std::filesystem::path path = zyn::fuzz::Scratch() / "fuzz.i2c";
    return path;
}

// The number after `skip` others on the line, as the script writes numbers.
std::uint32_t NumberOf(const std::string& line, int skip)
{
    std::istringstream words(line);
    std::string word;
    words >> word;
    for (int i = 0; words >> word; ++i)
        if (i == skip)
            return static_cast<std::uint32_t>(std::strtoul(word.c_str(), nullptr, 16));
    return 0;
}
} // namespace

// The script is the input; the calls follow its lines, so a line can match
// the read it answers (a ReadStr line's count is the length asked for) and
// one read more than the script holds finds it used up.
ZYN_FUZZ_TARGET(i2c_tester_script)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(ScriptPath(), std::ios::binary | std::ios::trunc) << text;

    SilentStreamBuf buffer;
    tostream log(&buffer);
    I2CTester::ChooserOverride chooser([] { return CString(ScriptPath().string().c_str()); });
    I2CTester tester(&log);

    std::array<std::uint8_t, kMaxRead> answer{};
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty() || line[0] == ';')
            continue;
        const auto addr = static_cast<std::uint8_t>(NumberOf(line, 0));
        if (line.starts_with("ReadByte"))
            tester.ReadByte(addr);
        else
            tester.ReadStr(addr, answer.data(), static_cast<int>(NumberOf(line, 2) % (kMaxRead + 1)));
    }
    tester.ReadByte(0);
    tester.ReadStr(0, answer.data(), 1);
}
