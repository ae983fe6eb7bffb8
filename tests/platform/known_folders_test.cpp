#include "platform/known_folders.h"

#include "qt_printers.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

struct FolderCase {
    const char* name;
    KnownFolder folder;
    QString (*expected)();
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class KnownFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(KnownFolders, NamesThePlatformFolderWithoutTrailingSeparator)
{
    const QString path = knownFolderPath(GetParam().folder);
    EXPECT_EQ(path, GetParam().expected());
    EXPECT_FALSE(path.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QDir(path).isAbsolute());
}

QString dataHome()
{
    return test::testHome() + QStringLiteral("/.local/share");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, KnownFolders,
    ::testing::Values(FolderCase{"RoamingAppData", KnownFolder::RoamingAppData, &dataHome},
                      FolderCase{"LocalAppData", KnownFolder::LocalAppData, &dataHome},
                      FolderCase{"Desktop", KnownFolder::Desktop,
                                 [] { return test::testHome() + QStringLiteral("/Desktop"); }},
                      FolderCase{"Temp", KnownFolder::Temp, [] { return QDir::cleanPath(QDir::tempPath()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram)
{
    EXPECT_EQ(programFolder(), QCoreApplication::applicationDirPath());
    EXPECT_TRUE(QDir(programFolder()).exists(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
}

}  // namespace
}  // namespace qmx
