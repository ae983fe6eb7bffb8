#include "shell/pos_database.h"

#include "common/keys.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "platform/db/connection.h"
#include "dao_test_support.h"
#include "wizard/wizard_test_support.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// Each test keeps its connection string under an application name of its own.
QString uniqueAppName()
{
    static int n = 0;
    return QStringLiteral("Pos Test %1").arg(++n);
}

class PosDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        pos.QuillDBWizard().SetAppName(appName);
    }

    QString storedValue() const
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmart Limited"), appName)
            .value(QStringLiteral("Database"))
            .toString();
    }
    QString mirrorPath() const { return folder.filePath(QStringLiteral("data/PosMirror.sqlite")); }

    QTemporaryDir folder;
    QString appName = uniqueAppName();
    test::DebugLogCapture debugLog;
    test::UserLogRecorder userLog;
    QStringList wizardLines;
    TQuillSyncDAOBase dao{userLog.sink(), debugLog.debugger()};
    TQmxWebstoreSetting setting;
    test::StubConfigurationUi ui;
    Keys keys{{{Keys::WizardKeyText, QStringLiteral("a key text for the tests of the pos database")}}};
    PosDatabase pos{dao,
                    setting,
                    ui,
                    keys,
                    [this](const QString& line) { wizardLines.append(line); },
                    userLog.sink(),
                    CommandLine(QStringList())};
};

TEST_F(PosDatabaseTest, WithoutAStoredStringTheEmbeddedMirrorIsCreatedAndInstalled)
{
    ASSERT_TRUE(pos.UseEmbeddedDefaultWhenUnset(mirrorPath()));
    EXPECT_TRUE(storedValue().startsWith(QStringLiteral("ENCRYPTED:")));

    ASSERT_TRUE(pos.Connect(false));
    EXPECT_TRUE(QFileInfo::exists(mirrorPath()));
    EXPECT_EQ(pos.DBConnection().Tag, 1);
    EXPECT_EQ(dao.pluginKind(), DAOPluginKind::SQLiteReproV9);
    for (const char* table : {"Cartwire", "quillmart_weborder", "Item", "qmx__quillmartpicturedetails"})
        EXPECT_TRUE(dao.tableExists(QString::fromLatin1(table))) << table;
    EXPECT_EQ(userLog.messages(LogColor::Red), QStringList());
    EXPECT_TRUE(ui.dataLinkShown.isEmpty());
    EXPECT_TRUE(wizardLines.contains(QStringLiteral("ConnectWithString SUCCESS!!")));
}

TEST_F(PosDatabaseTest, AStoredStringIsKeptAndAConnectWhileOpenStillInstalls)
{
    const QString other = folder.filePath(QStringLiteral("shop.sqlite"));
    ASSERT_TRUE(pos.QuillDBWizard().SaveConnectionString(PosDatabase::embeddedConnectionString(other)));
    EXPECT_FALSE(pos.UseEmbeddedDefaultWhenUnset(mirrorPath()));

    ASSERT_TRUE(pos.Connect(false));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_FALSE(QFileInfo::exists(mirrorPath()));

    // Open with the same string: the after-connect set-up does not run, the installer does.
    dao.DropTable(QStringLiteral("Cartwire"));
    ASSERT_FALSE(dao.tableExists(QStringLiteral("Cartwire")));
    ASSERT_TRUE(pos.Connect(false));
    EXPECT_EQ(pos.DBConnection().Tag, 0);
    EXPECT_TRUE(dao.tableExists(QStringLiteral("Cartwire")));
}

TEST_F(PosDatabaseTest, AnInstallerWithFailedStepsIsNotReportedAsInstalled)
{
    // A mirror that may only be read: the connect succeeds, every step of the installer fails.
    const QString file = folder.filePath(QStringLiteral("read-only.sqlite"));
    {
        db::Connection writer;
        writer.setConnectionString(PosDatabase::embeddedConnectionString(file));
        writer.open();
        ConnectionSession(writer).execute(QStringLiteral("CREATE TABLE Item (ID int)"), {});
    }
    ASSERT_TRUE(pos.QuillDBWizard().SaveConnectionString(PosDatabase::embeddedConnectionString(file)
                                                         + QStringLiteral(";Read Only=True")));
    const QString notReady = QStringLiteral("One or more errors were encountered during the database initialization phase");

    EXPECT_FALSE(pos.Connect(false));
    EXPECT_TRUE(pos.DBConnection().isOpen());
    EXPECT_EQ(pos.DBConnection().Tag, 1);
    EXPECT_EQ(userLog.messages(LogColor::Red).count(notReady), 1);
    EXPECT_FALSE(dao.tableExists(QStringLiteral("Cartwire")));

    // Open already: the installer runs again and fails again.
    EXPECT_FALSE(pos.Connect(false));
    EXPECT_EQ(pos.DBConnection().Tag, 0);
    EXPECT_EQ(userLog.messages(LogColor::Red).count(notReady), 2);
}

TEST_F(PosDatabaseTest, AFolderThatCannotBeMadeStoresNothingAndSaysWhy)
{
    const QString blocker = test::writeFile(folder.path(), QStringLiteral("blocked"), "a file");
    EXPECT_FALSE(pos.UseEmbeddedDefaultWhenUnset(blocker + QStringLiteral("/PosMirror.sqlite")));
    EXPECT_TRUE(storedValue().isEmpty());
    ASSERT_EQ(userLog.messages(LogColor::Red).size(), 1);
    EXPECT_TRUE(userLog.messages(LogColor::Red)[0].contains(QStringLiteral("blocked")));
}

TEST_F(PosDatabaseTest, AFailedConnectOffersTheConfigurationOnlyWhenAsked)
{
    const QString unreachable = folder.filePath(QStringLiteral("missing/folder/shop.sqlite"));
    ASSERT_TRUE(pos.QuillDBWizard().SaveConnectionString(PosDatabase::embeddedConnectionString(unreachable)));

    EXPECT_FALSE(pos.Connect(false));
    EXPECT_EQ(ui.dataLinkShown.size(), 1);  // the configuration runs once, without a question
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(pos.DBConnection().Tag, 0);
    EXPECT_FALSE(dao.pluginKind().has_value());

    ui.confirmAnswers = {false};
    EXPECT_FALSE(pos.Connect(true));
    EXPECT_EQ(ui.questions.size(), 1);
}

}  // namespace
}  // namespace qmx
