#include "log/core/ChannelEcho.h"

#include "log/LogTestSupport.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace zyn::test
{
namespace
{
struct EchoFileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string EchoedText(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int ch; (ch = std::fgetc(file)) != EOF;)
        text += static_cast<char>(ch);
    return text;
}

using ChannelEchoTest = LogTest;

TEST_F(ChannelEchoTest, EchoesEachLineOfItsChannelOnceWhileItLives)
{
    const std::unique_ptr<std::FILE, EchoFileCloser> file(std::tmpfile());
    ASSERT_NE(file, nullptr);
    LogChannel& errors = Channel(".errors");
    LogChannel& other = Channel(".other");
    std::optional<ChannelEcho> echo;
    echo.emplace(errors.GetName(), file.get(), "zynplen: ");
    WriteChars(errors, "Can't write to log file /x (is the disk full?).\n");
    WriteChars(other, "not this one\n");
    WriteChars(errors, "half ");
    EXPECT_EQ(EchoedText(file.get()), "zynplen: Can't write to log file /x (is the disk full?).\n")
        << "complete lines only, as they complete";
    WriteChars(errors, "a line\n");
    echo.reset();
    WriteChars(errors, "after the echo went\n");
    EXPECT_EQ(EchoedText(file.get()), "zynplen: Can't write to log file /x (is the disk full?).\n"
                                      "zynplen: half a line\n");
}
} // namespace
} // namespace zyn::test
