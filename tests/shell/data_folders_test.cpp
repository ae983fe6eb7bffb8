#include "shell/data_folders.h"

#include "platform/exception.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace qmx {
namespace {

TEST(DataFoldersTest, BuildsAndCreatesEveryFolder)
{
    const QString roaming = test::testHome() + QStringLiteral("/roaming");
    QDir().mkpath(roaming);
    DataFolders folders;
    folders.BuildDataDirs(QStringLiteral("/opt/qmx"), roaming);

    EXPECT_EQ(folders.InstallDir, QStringLiteral("/opt/qmx/"));
    EXPECT_EQ(folders.SettingsDir, roaming + QStringLiteral("/Quillmart/"));
    EXPECT_EQ(folders.GlobalSettingsDir, roaming + QStringLiteral("/Quillmart/Qmx Sync/"));
    EXPECT_EQ(folders.QmxMailTemplateDir, roaming + QStringLiteral("/Quillmart/Qmx Sync/MailTemplates/"));
    EXPECT_EQ(folders.LogfileDir, roaming + QStringLiteral("/Quillmart/Logs/"));
    EXPECT_EQ(folders.GetDataDir(), QStringLiteral("/opt/qmx/Data/"));
    for (const QString& f : {folders.SettingsDir, folders.GlobalSettingsDir, folders.QmxMailTemplateDir,
                             folders.LogfileDir})
        EXPECT_TRUE(QFileInfo(f).isDir()) << f.toStdString();

    // A second start finds them all in place.
    EXPECT_NO_THROW(folders.BuildDataDirs(QStringLiteral("/opt/qmx"), roaming));
}

TEST(DataFoldersTest, FolderThatCannotBeCreatedRaisesWithItsName)
{
    const QString blocker = test::writeFile(test::testHome(), QStringLiteral("not-a-folder"), "x");
    DataFolders folders;
    try {
        folders.BuildDataDirs(QStringLiteral("/opt/qmx"), blocker);
        FAIL() << "no exception";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("not-a-folder"))) << e.what();
    }
    // No path of a folder that is not there, so nothing is saved into one at exit.
    EXPECT_TRUE(folders.LogfileDir.isEmpty());
    EXPECT_TRUE(folders.GlobalSettingsDir.isEmpty());
}

TEST(DataFoldersTest, CreateDirMakesOneLevelEnsureMakesAll)
{
    const QString deep = test::testHome() + QStringLiteral("/a/b/c");
    EXPECT_THROW(CreateDirIfNotExists(deep), EInOutError);
    EXPECT_NO_THROW(EnsureDirectoryExists(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
}

}  // namespace
}  // namespace qmx
