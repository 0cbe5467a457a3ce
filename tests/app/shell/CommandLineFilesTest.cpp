// What a start says of the files its command line names: true of each one
// (missing, out of reach, an empty argument), and readable whatever bytes
// the name is made of.
#include "app/shell/CommandLineFiles.h"

#include "support/AsAnotherUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace zyn::commandline;

// Each kind of name, as a start with a window tells it in the "Error Log"
// and as a start without one refuses it. A folder that may not be entered
// hides its files from the user, not from root: as root the texts are made
// by the user nobody, whose folders these are.
TEST(CommandLineFiles, EachNameIsToldAsWhatItIs)
{
    zyn::test::TempDir dir;
    const std::filesystem::path locked = dir / "locked";
    std::filesystem::create_directory(locked);
    std::ofstream(locked / "hidden.bf") << "echo hello\n";
    std::ofstream(dir / "there.bf") << "echo hello\n";
    std::ofstream(dir / "j\xfcrgen.bf") << "echo hello\n";
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? zyn::test::kNobody : ::geteuid();
    if (root)
    {
        for (const std::filesystem::path& path : {dir.path(), locked})
            ASSERT_EQ(::chown(path.c_str(), user, user), 0);
    }
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const std::string d = dir.path().string();
    const std::string onlyWithAWindow = " Files are opened only with a window.";
    const struct
    {
        const char* what;
        std::string name;
        std::string withAWindow; // empty: nothing to tell
        std::string withoutAWindow;
    } cases[] = {
        {"there", d + "/there.bf", "",
         d + "/there.bf is not opened: files named on the command line are opened only with a window."},
        {"missing", d + "/missing.bf",
         "The file " + d + "/missing.bf named on the command line is missing: No such file or directory.",
         "The file " + d + "/missing.bf named on the command line is missing: No such file or directory." +
             onlyWithAWindow},
        {"behind a file", d + "/there.bf/x.bf",
         "The file " + d + "/there.bf/x.bf named on the command line is missing: Not a directory.",
         "The file " + d + "/there.bf/x.bf named on the command line is missing: Not a directory." + onlyWithAWindow},
        {"in a folder that may not be entered", d + "/locked/hidden.bf",
         "The file " + d + "/locked/hidden.bf named on the command line cannot be reached: Permission denied.",
         "The file " + d + "/locked/hidden.bf named on the command line cannot be reached: Permission denied." +
             onlyWithAWindow},
        {"an empty argument", "", "An empty argument on the command line names no file.",
         "An empty argument on the command line names no file." + onlyWithAWindow},
        {"there, no UTF-8", d + "/j\xfcrgen.bf", "",
         d + "/j\\xfcrgen.bf is not opened: files named on the command line are opened only with a window."},
        {"missing, no UTF-8", d + "/x\xfcy.bf",
         "The file " + d + "/x\\xfcy.bf named on the command line is missing: No such file or directory.",
         "The file " + d + "/x\\xfcy.bf named on the command line is missing: No such file or directory." +
             onlyWithAWindow},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> told = zyn::test::AnswerAsUser(
            user,
            [&]
            {
                const CString name(c.name);
                return NotThereWithAWindow(name).str() + "|" + RefusedWithoutAWindow(name).str();
            });
        ASSERT_TRUE(told.has_value()) << "could not run as user " << user;
        EXPECT_EQ(*told, c.withAWindow + "|" + c.withoutAWindow);
    }
    ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
}
} // namespace
