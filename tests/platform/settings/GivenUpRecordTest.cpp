// The record of writers a settings save gave up on: it names each by pid,
// start and boot, so that no other process, now or after a reboot, is taken
// for one given up on; it belongs with the settings file, whoever writes it;
// and it goes once nothing it names is there any more.
#include "platform/settings/GivenUpRecord.h"
#include "platform/settings/Profile.h"
#include "support/AsAnotherUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
using zyn::GivenUpRecord;
using zyn::WritersGivenUp;

std::string Bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A process that has ended and been reaped: its pid names nobody now.
pid_t EndedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(GivenUpRecord, NamesOnlyTheSameProcessesOnThisBoot)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file) << "[A]\nB=1\n";
    const GivenUpRecord record(file);
    EXPECT_EQ(record.Name(), dir / "profile.ini.writers-given-up");
    const WritersGivenUp us{{::getpid()}, "a stamp"};
    record.Remember(us);
    EXPECT_EQ(record.Recall(), us);

    const std::string written = Bytes(record.Name());
    struct Changed
    {
        const char* name;
        std::string from;
        std::string to;
    };
    const std::string boot = GivenUpRecord::BootLine();
    ASSERT_FALSE(boot.empty()) << "the kernel tells no boot apart here";
    const std::string writer = GivenUpRecord::WriterLine(::getpid());
    for (const Changed& c :
         {Changed{"written on another boot", boot, "boot 00000000-0000-0000-0000-000000000000"},
          Changed{"written before boots were told", boot + "\n", ""},
          Changed{"naming a process that ended", writer, "writer " + std::to_string(EndedProcess()) + " 1"},
          Changed{"naming the pid of another start", writer, "writer " + std::to_string(::getpid()) + " 1"}})
    {
        SCOPED_TRACE(c.name);
        std::string text = written;
        ASSERT_NE(text.find(c.from), std::string::npos) << text;
        text.replace(text.find(c.from), c.from.size(), c.to);
        std::ofstream(record.Name(), std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(record.Recall(), std::nullopt) << text;
    }

    // A writer that ended before its give-up was kept leaves nothing.
    record.Remember(us);
    record.Remember({{EndedProcess()}, "a stamp"});
    EXPECT_FALSE(std::filesystem::exists(record.Name()));
}

// Root's save beside a user's file of their own leaves a record that is the
// user's, as private as the file, so their own starts read and replace it.
TEST(GivenUpRecord, BelongsToTheSettingsFilesOwnerWithItsMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to write beside another user's file";
    zyn::test::TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), zyn::test::kNobody, zyn::test::kNobody), 0);
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file) << "[A]\nB=1\n";
    ASSERT_EQ(::chown(file.c_str(), zyn::test::kNobody, zyn::test::kNobody), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const GivenUpRecord record(file);
    record.Remember({{::getpid()}, "a stamp"});
    struct stat st
    {
    };
    ASSERT_EQ(::stat(record.Name().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, zyn::test::kNobody);
    EXPECT_EQ(st.st_gid, zyn::test::kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A record this user cannot read (another user's, a start under sudo) is no
// reason to keep it: a save that lands removes it, as any.
TEST(GivenUpRecord, ARecordThisUserCannotReadGoesWithTheNextSaveThatLands)
{
    zyn::test::TempDir dir;
    const uid_t user = ::geteuid() == 0 ? zyn::test::kNobody : ::geteuid();
    ASSERT_EQ(::chown(dir.path().c_str(), user, user), 0);
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file) << "[A]\nB=1\n";
    ASSERT_EQ(::chown(file.c_str(), user, user), 0);
    const GivenUpRecord record(file);
    std::ofstream(record.Name()) << GivenUpRecord::BootLine() << "\nstamp something\n";
    // Root's, for the user; the user's own made unreadable where this is the user.
    ASSERT_EQ(::chmod(record.Name().c_str(), ::geteuid() == 0 ? 0600 : 0), 0);
    const std::optional<std::string> answer = zyn::test::AnswerAsUser(
        user,
        [&]
        {
            zyn::Profile p(file, 1000);
            return std::string(p.WriteProfileString("A", "B", "2") ? "landed" : "failed");
        });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "landed");
    EXPECT_FALSE(std::filesystem::exists(record.Name()));
}
} // namespace
