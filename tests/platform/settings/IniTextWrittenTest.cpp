// Values that are quoted or escaped on one line are kept as the file holds
// them until they are set: they must read as QSettings reads them, and be
// written back meaning the same, next to a key that changed.
#include "platform/settings/IniText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <fstream>
#include <memory>
#include <string>

// Named, so that a unity batch with the other tests of the store keeps
// their helpers apart.
namespace ini_text_written_test
{
namespace
{
using zyn::IniText;

TEST(IniTextWritten, QuotedAndEscapedValuesReadAsQSettingsReadsThemAndAreWrittenBackMeaningTheSame)
{
    const std::string text = "[Panel]\n"
                             "Caption=\"Gr\xc3\xb6\xc3\x9f" "e, \\\"Zoom\\\" 3, \xc3\x9c" "bersicht\"\n"
                             "Raw=@ByteArray(\\x1\\x2\\x80\\xff\\0zz\\x7f\\t)\n"
                             "List=a, \"b, c\", d\n"
                             "Escaped=tab\\there\\ \n"
                             "Blank=  \"  kept  \"  \n"
                             "Path=/home/user/My Projects/first light.projector\n"
                             "Latin=gr\xf6\xdf" "e\n"
                             "Count=7\n";
    zyn::test::TempDir dir;
    const std::filesystem::path before = dir / "before.ini";
    std::ofstream(before, std::ios::binary) << text;
    const QSettings qt(QString::fromStdString(before.string()), QSettings::IniFormat);

    IniText ini = IniText::Parse(std::make_shared<const std::string>(text));
    const char* const keys[] = {"Panel/Caption", "Panel/Raw",  "Panel/List",  "Panel/Escaped",
                                "Panel/Blank",   "Panel/Path", "Panel/Latin", "Panel/Count"};
    for (const char* key : keys)
        EXPECT_EQ(ini.Value(QString::fromLatin1(key)), qt.value(QString::fromLatin1(key))) << key;

    // Setting a value it holds already changes nothing; another key changes.
    const std::uint64_t changes = ini.Changes();
    ini.SetText(QStringLiteral("Panel/Caption"), qt.value(QStringLiteral("Panel/Caption")).toString());
    ini.SetBytes(QStringLiteral("Panel/Raw"), qt.value(QStringLiteral("Panel/Raw")).toByteArray());
    EXPECT_EQ(ini.Changes(), changes);
    ini.SetText(QStringLiteral("Panel/Count"), QStringLiteral("8"));
    EXPECT_EQ(ini.Changes(), changes + 1);

    const std::string written = ini.Bytes();
    const std::filesystem::path after = dir / "after.ini";
    std::ofstream(after, std::ios::binary) << written;
    const QSettings reread(QString::fromStdString(after.string()), QSettings::IniFormat);
    const IniText again = IniText::Parse(std::make_shared<const std::string>(written));
    for (const char* key : keys)
    {
        const QString name = QString::fromLatin1(key);
        const QVariant expected = name == u"Panel/Count" ? QVariant(QStringLiteral("8")) : qt.value(name);
        EXPECT_EQ(reread.value(name), expected) << key << "\n" << written;
        EXPECT_EQ(again.Value(name), expected) << key;
    }
    // Set, a value is written anew.
    ini.SetText(QStringLiteral("Panel/Caption"), QStringLiteral("plain"));
    EXPECT_NE(ini.Bytes().find("Caption=plain\n"), std::string::npos) << ini.Bytes();
}
} // namespace
} // namespace ini_text_written_test
