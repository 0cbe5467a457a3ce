/*
 * Feeds argument lists through zyn::ParseCommandLine into a new record and checks what comes out:
 * the option fields, the raw argument list, the flags nobody knows and the files named. Args
 * builds the argument vector from literals, and Raw turns the record's list back into standard
 * strings for comparison. Several tests walk a table, with one record for each row, so no row sees
 * what an earlier one set. Records also share one process-wide pointer, so they must stay local:
 * one that outlived its test would break the later checks that GetInstance is null.
 */
#include "app/shell/QVCommandLineInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The list carries no program name: its first element is already an argument, which is why the raw
// lists compared below begin with the first literal given.
std::vector<CString> Args(std::initializer_list<const char*> list)
{
    std::vector<CString> args;
    for (const char* a : list)
        args.emplace_back(a);
    return args;
}

// Keeps the record's order, so back() or an index on the result stands for an argument's position
// on the command line.
std::vector<std::string> Raw(const QVCommandLineInfo& info)
{
    std::vector<std::string> raw;
    for (const CString& a : info.GetRawArguments())
        raw.push_back(a.str());
    return raw;
}

TEST(QVCommandLineInfo, EveryOptionSetsItsFields)
{
    QVCommandLineInfo info;
    // The capitals in -IMPORTTO check that an option's name is matched whatever its case.
    zyn::ParseCommandLine(info, Args({"-noclose", "-export:/out/x.bin", "-helpindex:other.hix", "-helpassist",
                                      "-dumptestdata", "-openguis", "-lindo", "-config:/etc/q.xml",
                                      "-IMPORTTO:/tmp/imp", "-speed:fastest", "-runbatch:/b/run.bf"}));
    EXPECT_TRUE(info.m_bNoClose);
    EXPECT_TRUE(info.m_bExport);
    EXPECT_EQ(info.m_strExportPath, "/out/x.bin");
    EXPECT_EQ(info.m_strHelpIndex, "other.hix");
    EXPECT_TRUE(info.m_bHelpAssist);
    EXPECT_TRUE(info.m_bDumpTestData);
    EXPECT_TRUE(info.m_bOpenGuis);
    // A record starts with the internal log on, so false here is the work of -lindo, which
    // switches it off as it sets its own flag.
    EXPECT_FALSE(info.m_bInternalLog);
    EXPECT_TRUE(info.m_bLindo);
    EXPECT_EQ(info.m_strConfigPath, "/etc/q.xml");
    EXPECT_EQ(info.m_strImportTo, "/tmp/imp");
    EXPECT_EQ(info.m_nSpeed, QVCommandLineInfo::fastest);
    // Unknown to the host, kept for the tools; the class library ignores it
    // and, as the last argument, leaves the splash on.
    EXPECT_TRUE(info.m_bShowSplash);
    EXPECT_EQ(Raw(info).back(), "-runbatch:/b/run.bf");
    // Options that were recognised and stored in fields stay in the raw list too: eleven arguments
    // in, eleven kept.
    EXPECT_EQ(info.GetRawArguments().size(), 11u);
}

TEST(QVCommandLineInfo, ModeOptionsSetTheirFlagGroups)
{
    struct Case
    {
        std::vector<const char*> args;
        // The rows below fill these by position, so a flag added or moved here shifts the meaning
        // of each row.
        bool play, batch, autoDismiss, close, buildFlash, splash;
        const char* playFile;
        // Rows that leave these two out expect the internal log on and Lindo off, the state a
        // record starts in. That is why the pair "-lindo", "-ILOG" is needed: only there does
        // -ilog have something to switch back.
        bool internalLog = true, lindo = false;
    };
    // A later mode replaces the earlier mode's own flag but not all it left behind. With
    // "-buildall", "-play:x.bf" the batch flag goes off while auto-dismiss stays on; in the
    // opposite order play goes off but the play file is still "x.bf".
    const Case cases[] = {
        {{"-play:/b/a.bf"}, true, false, false, false, false, false, "/b/a.bf"},
        {{"-buildall"}, false, true, true, false, false, false, ""},
        {{"-close"}, false, false, true, true, false, false, ""},
        {{"-buildfb"}, false, false, true, false, true, false, ""},
        // The later option wins.
        {{"-buildall", "-play:x.bf"}, true, false, true, false, false, false, "x.bf"},
        {{"-play:x.bf", "-buildall"}, false, true, true, false, false, false, "x.bf"},
        {{"-buildall", "-buildfb"}, false, false, true, false, true, false, ""},
        {{"-ilog"}, false, false, false, false, false, true, ""},
        {{"-lindo"}, false, false, false, false, false, true, "", false, true},
        {{"-lindo", "-ILOG"}, false, false, false, false, false, true, "", true, false},
        {{"-ilog", "-Lindo"}, false, false, false, false, false, true, "", false, true},
    };
    for (const Case& c : cases)
    {
        QVCommandLineInfo info;
        std::vector<CString> args(c.args.begin(), c.args.end());
        zyn::ParseCommandLine(info, args);
        // Two rows print as "-buildall ...", so for a failure with that label look at the values
        // to tell which one it was.
        const std::string name = c.args[0] + std::string(c.args.size() > 1 ? " ..." : "");
        EXPECT_EQ(info.m_bPlay, c.play) << name;
        EXPECT_EQ(info.m_bBatch, c.batch) << name;
        EXPECT_EQ(info.m_bAutoDismiss, c.autoDismiss) << name;
        EXPECT_EQ(info.m_bClose, c.close) << name;
        EXPECT_EQ(info.m_bBuildFlashImage, c.buildFlash) << name;
        EXPECT_EQ(info.m_bShowSplash, c.splash) << name;
        EXPECT_EQ(info.m_strPlayFile, c.playFile) << name;
        EXPECT_EQ(info.m_bInternalLog, c.internalLog) << name;
        EXPECT_EQ(info.m_bLindo, c.lindo) << name;
    }
}

TEST(QVCommandLineInfo, NoSplashWithSlashDashOrCapitalsAndHowTheRawListKeepsIt)
{
    const char* forms[] = {"/nosplash", "-nosplash", "-NOSPLASH", "/NoSplash"};
    for (const char* form : forms)
    {
        QVCommandLineInfo info;
        zyn::ParseCommandLine(info, Args({form}));
        EXPECT_FALSE(info.m_bShowSplash) << form;
        // Skipping the first character drops the slash or dash, and a dash is put in its place:
        // "/NoSplash" is expected as "-NoSplash", with the capitals as typed.
        EXPECT_EQ(Raw(info), std::vector<std::string>{"-" + std::string(form + 1)}) << form;
    }
}

TEST(QVCommandLineInfo, SlashStartsAFlagOnlyBeforeAKnownOption)
{
    QVCommandLineInfo info;
    // The tools' own options are known words as well: they reach the raw list
    // in the dash form the tools look for.
    zyn::ParseCommandLine(info, Args({"/home/u/a.bf", "/buildall", "/RunBatch:/b/run.bf",
                                      "/flashloader:/img/main.bin,skip", "/p"}));
    // Only the leading slash of a known option is rewritten. The slashes in its value stay, as in
    // "-RunBatch:/b/run.bf", and "/home/u/a.bf" is left whole because no option has that name.
    EXPECT_EQ(Raw(info), (std::vector<std::string>{"/home/u/a.bf", "-buildall", "-RunBatch:/b/run.bf",
                                                   "-flashloader:/img/main.bin,skip", "-p"}));
    EXPECT_EQ(info.m_strFileName, "/home/u/a.bf");
    EXPECT_TRUE(info.m_bBatch);
    // This comes from "/p", so a slash is also accepted before the class library's own flags.
    EXPECT_EQ(info.m_nShellCommand, zyn::CommandLineInfo::FilePrint);
}

TEST(QVCommandLineInfo, LibraryPathEndsWithASeparator)
{
    struct Case
    {
        const char* arg;
        const char* path;
    };
    // A slash is added only when the value ends in neither kind of separator, so the path ending
    // in a backslash is left alone. An empty value stays empty instead of turning into "/", the
    // root directory, yet the option still counts as given.
    const Case cases[] = {{"-lib:/opt/zyn/lib", "/opt/zyn/lib/"},
                          {"-lib:/opt/zyn/lib/", "/opt/zyn/lib/"},
                          {"-LIB:C:\\zyn\\lib\\", "C:\\zyn\\lib\\"},
                          {"-lib:", ""}};
    for (const Case& c : cases)
    {
        QVCommandLineInfo info;
        zyn::ParseCommandLine(info, Args({c.arg}));
        EXPECT_TRUE(info.m_bLibPath) << c.arg;
        EXPECT_EQ(info.m_strLibPath, c.path) << c.arg;
    }
}

TEST(QVCommandLineInfo, SpeedWords)
{
    struct Case
    {
        const char* arg;
        QVCommandLineInfo::PlaybackSpeed speed;
    };
    // A word that is no speed, such as "warp", and an empty value both end up as normal, with no
    // error raised.
    const Case cases[] = {{"-speed:fastest", QVCommandLineInfo::fastest},
                          {"-speed:faster", QVCommandLineInfo::faster},
                          {"-speed:slower", QVCommandLineInfo::slower},
                          {"-speed:normal", QVCommandLineInfo::normal},
                          {"-speed:warp", QVCommandLineInfo::normal},
                          {"-speed:", QVCommandLineInfo::normal}};
    for (const Case& c : cases)
    {
        QVCommandLineInfo info;
        zyn::ParseCommandLine(info, Args({c.arg}));
        EXPECT_EQ(info.m_nSpeed, c.speed) << c.arg;
    }
}

TEST(QVCommandLineInfo, ProjectFilesExportedProjectsAndBareWords)
{
    {
        QVCommandLineInfo info;
        zyn::ParseCommandLine(info, Args({"/work/demo.project", "-nosplash"}));
        EXPECT_EQ(info.m_strFileName, "/work/demo.project");
        EXPECT_EQ(info.m_nShellCommand, zyn::CommandLineInfo::FileOpen);
    }
    {
        // Upper case is not a project file: the class library takes it as a
        // plain file name.
        QVCommandLineInfo info;
        zyn::ParseCommandLine(info, Args({"DEMO.PROJECT", "-nosplash"}));
        EXPECT_EQ(info.m_strFileName, "DEMO.PROJECT");
        // The same arguments with a lower-case project name give FileOpen above; here the name is
        // stored but the command stays FileNew.
        EXPECT_EQ(info.m_nShellCommand, zyn::CommandLineInfo::FileNew);
        EXPECT_FALSE(info.m_bExportedProject);
    }
    {
        QVCommandLineInfo info;
        zyn::ParseCommandLine(info, Args({"out.exportedproject", "HelpAssist"}));
        EXPECT_TRUE(info.m_bExportedProject);
        EXPECT_EQ(info.m_strExportPath, "out.exportedproject");
        EXPECT_TRUE(info.m_bHelpAssist);
        // An exported project goes to the export path and not to the file name, and the bare word
        // "HelpAssist" is taken as the option, so neither fills this field.
        EXPECT_TRUE(info.m_strFileName.IsEmpty());
        EXPECT_EQ(Raw(info), (std::vector<std::string>{"out.exportedproject", "HelpAssist"}));
    }
}

TEST(QVCommandLineInfo, ClassLibraryFlagsAndTheSplashAtTheLastArgument)
{
    struct Case
    {
        std::vector<const char*> args;
        bool splash, embedded, automated;
    };
    // The two class library flags turn the splash off by themselves, while an unknown flag or a
    // plain file in last place leaves it as it was: on by default, off after -nosplash.
    const Case cases[] = {
        {{"-Embedding"}, false, true, false},
        {{"-automation"}, false, false, true},
        {{"-nosplash", "-unknown"}, false, false, false}, // the last-argument rule keeps it off
        {{"-unknown"}, true, false, false},
        {{"plain.txt"}, true, false, false},
    };
    for (const Case& c : cases)
    {
        QVCommandLineInfo info;
        std::vector<CString> args(c.args.begin(), c.args.end());
        zyn::ParseCommandLine(info, args);
        EXPECT_EQ(info.m_bShowSplash, c.splash) << c.args.back();
        EXPECT_EQ(info.m_bRunEmbedded, c.embedded) << c.args.back();
        EXPECT_EQ(info.m_bRunAutomated, c.automated) << c.args.back();
    }
}

// Every flag the suite, its tools or the class library knows is taken as
// before; any other is kept aside as typed, whether the record parses it or
// the start only asks. A word after '/' that is no flag is a path.
TEST(QVCommandLineInfo, FlagsNobodyKnowsAreKeptAsideAsTyped)
{
    // Near misses of known options: a doubled dash, a missing colon or an equals sign, swapped
    // letters, extra letters at the end. "-PT" is here because that flag, unlike "-UNREGISTER", is
    // known only in lower case, and "-i2ctester" because it lacks its colon.
    const char* const unknown[] = {"--flashloader:fw.img,skip",
                                   "-flashloaderfw.img",
                                   "--runbatch:x.bf",
                                   "-runbatch=x.bf",
                                   "-rnubatch:x.bf",
                                   "-nosuchoption",
                                   "-",
                                   "-PT",
                                   "-nosplashes",
                                   "-i2ctester"};
    // A known option with a bad or empty value is still known: "-speed:warp" and "-RunBatch:" must
    // not be reported.
    const char* const known[] = {"-nosplash", "/NoSplash", "-play:a.bf", "-speed:warp", "-buildall",
                                 "-noclose", "-close", "-lib:/l", "-export:/e", "-helpindex:h.hix",
                                 "-helpassist", "-dumptestdata", "-openguis", "-ilog", "-lindo",
                                 "-config:c.xml", "-IMPORTTO:/i", "-buildfb", "-runbatch:x.bf",
                                 "-RunBatch:", "/FLASHLOADER:a.img,skip", "-flashloader:a.img",
                                 "-i2ctester:s.i2c", "-I2CTester:s.i2c", "-pt", "-p", "-dde", "-Register",
                                 "-regserver", "-UNREGISTER", "-Unregserver", "-embedding", "-Automation",
                                 // Not flags at all: paths and plain words.
                                 "/home/u/nosuch.bf", "plain.txt", "helpassist", "demo.project"};
    for (const char* flag : unknown)
    {
        QVCommandLineInfo info;
        // The flag stands between two known options, so the check shows that neither neighbour is
        // swept up with it, and its place in the raw list is index 1.
        zyn::ParseCommandLine(info, Args({"-nosplash", flag, "-runbatch:a.bf"}));
        EXPECT_EQ(info.GetUnknownFlags(), std::vector<CString>{CString(flag)}) << flag;
        EXPECT_EQ(QVCommandLineInfo::UnknownFlags(Args({"-nosplash", flag, "-runbatch:a.bf"})),
                  std::vector<CString>{CString(flag)})
            << flag;
        EXPECT_EQ(Raw(info)[1], flag) << "kept in the raw list too";
    }
    std::vector<CString> all;
    for (const char* argument : known)
        all.emplace_back(argument);
    QVCommandLineInfo info;
    zyn::ParseCommandLine(info, all);
    // gtest evaluates the streamed message only when the check fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(info.GetUnknownFlags().empty()) << info.GetUnknownFlags().front().str();
    EXPECT_TRUE(QVCommandLineInfo::UnknownFlags(all).empty());
}

// The files a command line names: every argument that is no option, a slash
// word no option knows among them; never the printer after "-pt" and its file.
// Looking at a command line without a record leaves the process-wide one alone.
TEST(QVCommandLineInfo, FilesTheCommandLineNamesAreKeptInOrder)
{
    const struct
    {
        std::vector<const char*> args;
        std::vector<const char*> files;
    } cases[] = {
        {{"a.bf"}, {"a.bf"}},
        {{"/rnubatch:a.bf"}, {"/rnubatch:a.bf"}},
        {{"/nosuchoption", "-nosplash"}, {"/nosuchoption"}},
        {{"missing.project", "x.exportedproject", "fw.img"}, {"missing.project", "x.exportedproject", "fw.img"}},
        {{"-runbatch:a.bf", "/runbatch:b.bf", "/FlashLoader:fw.img,skip", "-i2ctester:s.i2c"}, {}},
        {{"helpassist", "HelpAssist", "-lib:/l", "-rnubatch:a.bf"}, {}},
        {{"-pt", "doc.txt", "printer", "driver", "port"}, {"doc.txt"}},
        {{"one.bf", "two.bf"}, {"one.bf", "two.bf"}},
    };
    for (const auto& c : cases)
    {
        std::vector<CString> args;
        for (const char* a : c.args)
            args.emplace_back(a);
        std::vector<CString> files;
        for (const char* f : c.files)
            files.emplace_back(f);
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(QVCommandLineInfo::NamedFiles(args), files);
        // Has to come before the record below is built, since that record becomes the process-wide
        // one. It also relies on the previous row's record having been destroyed at the end of its
        // pass.
        EXPECT_EQ(QVCommandLineInfo::GetInstance(), nullptr);
        QVCommandLineInfo info;
        zyn::ParseCommandLine(info, args);
        EXPECT_EQ(info.GetNamedFiles(), files);
    }
}

TEST(QVCommandLineInfo, FirstRecordIsTheProcessWideOneUntilDestroyed)
{
    EXPECT_EQ(QVCommandLineInfo::GetInstance(), nullptr);
    {
        QVCommandLineInfo first;
        QVCommandLineInfo second;
        // A second record made while the first is alive does not take its place.
        EXPECT_EQ(QVCommandLineInfo::GetInstance(), &first);
    }
    // Locals are destroyed in reverse order, so the second record goes before the first, and after
    // both the pointer must be null again and not left on a dead object.
    EXPECT_EQ(QVCommandLineInfo::GetInstance(), nullptr);
}
} // namespace
