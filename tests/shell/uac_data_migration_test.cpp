#include "shell/uac_data_migration.h"

#include "support/recording_prompts.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace qmx {
namespace {

class UacDataMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installDir = test::testHome() + QStringLiteral("/install");
        QDir().mkpath(installDir);
    }

    void leaveOldData() { test::writeFile(installDir, QStringLiteral("Data/Profiles.XML"), "<PROFILES/>"); }

    // A stand-in for the data-move helper: a script run with the three folders.
    void installHelper(const QByteArray& body)
    {
        const QString path = test::writeFile(installDir, QStringLiteral("Hoistwell"), "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    UacDataMigration::Result run()
    {
        UacDataMigration migration(installDir, QStringLiteral("/roaming"), QStringLiteral("/local"), prompts);
        return migration.MigrateUACData();
    }

    void expectFailureBox()
    {
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Migration failed"));
        EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Data Migration Failed - contact Quillmart for assistance"));
    }

    QString installDir;
    test::RecordingPrompts prompts;
};

TEST_F(UacDataMigrationTest, NothingToDoWithoutOldData)
{
    EXPECT_EQ(run(), UacDataMigration::Result::NotNeeded);
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(UacDataMigrationTest, HelperGetsTheThreeFoldersAndMovesTheData)
{
    leaveOldData();
    installHelper("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                  "rm \"$(dirname \"$0\")/Data/Profiles.XML\"\nexit 0\n");
    EXPECT_EQ(run(), UacDataMigration::Result::Migrated);
    EXPECT_TRUE(prompts.shown.isEmpty());
    QFile args(installDir + QStringLiteral("/args.txt"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()), installDir + QStringLiteral("/\n/roaming\n/local\n"));
}

struct HelperCase {
    const char* name;
    const char* body;  // null: no helper installed
};

class UacDataMigrationFailureTest : public UacDataMigrationTest,
                                    public ::testing::WithParamInterface<HelperCase> {};

TEST_P(UacDataMigrationFailureTest, EndsWithTheFailureBox)
{
    leaveOldData();
    if (GetParam().body)
        installHelper(GetParam().body);
    EXPECT_EQ(run(), UacDataMigration::Result::Failed);
    expectFailureBox();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UacDataMigrationFailureTest,
    ::testing::Values(HelperCase{"MissingHelper", nullptr},
                      HelperCase{"LeavesTheFileBehind", "exit 0\n"},
                      HelperCase{"OtherExitCode", "rm \"$(dirname \"$0\")/Data/Profiles.XML\"\nexit 2\n"},
                      HelperCase{"Crashes", "kill -9 $$\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UacDataMigrationTest, WaitCutShortCountsAsFailure)
{
    leaveOldData();
    installHelper("sleep 3\n");
    UacDataMigration migration(installDir, QStringLiteral("/roaming"), QStringLiteral("/local"), prompts);
    int polls = 0;
    EXPECT_EQ(migration.MigrateUACData([&polls] { return ++polls < 3; }), UacDataMigration::Result::Failed);
    expectFailureBox();
}

}  // namespace
}  // namespace qmx
