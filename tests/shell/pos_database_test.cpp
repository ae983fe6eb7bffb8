/*
 * Runs a PosDatabase against real SQLite files in a temporary folder and checks what a connect
 * leaves behind: the stored connection string, the installed tables, the connection's Tag, the
 * plug-in kind and the user's log lines. The fixture joins one PosDatabase to a real DAO, a
 * scripted configuration UI and log recorders. A test first stores a connection string, through
 * UseEmbeddedDefaultWhenUnset or the wizard's SaveConnectionString, then calls Connect. Failures
 * come from real files that are locked, garbage, read-only, moved or missing.
 */
#include "platform/exception.h"
#include "shell/pos_database.h"

#include "common/keys.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "platform/db/connection.h"
#include "dao_test_support.h"
#include "wizard/wizard_test_support.h"
#include "support/file_moves.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// Each test keeps its connection string under an application name of its own.
QString uniqueAppName()
{
    // Counts up for the life of the process: the first fixture gets "Pos Test 1", the next "Pos
    // Test 2", so tests of one run do not find each other's strings.
    static int n = 0;
    return QStringLiteral("Pos Test %1").arg(++n);
}

class PosDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so nothing works on paths in
        // a folder that was not made.
        ASSERT_TRUE(folder.isValid());
        // Must come before a string is read or saved, since storedValue looks under this same
        // name.
        pos.QuillDBWizard().SetAppName(appName);
    }

    // Reads the setting itself instead of asking the wizard. A missing key gives an empty string,
    // which the tests take as nothing stored.
    QString storedValue() const
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmart Limited"), appName)
            .value(QStringLiteral("Database"))
            .toString();
    }
    // A new temporary folder has no data subfolder, and SQLite creates files but not folders, so
    // opening the mirror also shows that its folder was made.
    QString mirrorPath() const { return folder.filePath(QStringLiteral("data/PosMirror.sqlite")); }

    // The declaration order matters: members are built from top to bottom, so the folder, logs,
    // dao, ui and keys exist before pos is built from them, and pos, declared last, is destroyed
    // first.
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
    // Tag 1 marks a connect that opened the connection itself; it is 0 where the connection was
    // open already or could not be opened.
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
    // The string names a file other than mirrorPath, so the file that exists after the connect
    // tells which string was used.
    ASSERT_TRUE(pos.QuillDBWizard().SaveConnectionString(PosDatabase::embeddedConnectionString(other)));
    EXPECT_FALSE(pos.UseEmbeddedDefaultWhenUnset(mirrorPath()));

    ASSERT_TRUE(pos.Connect(false));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_FALSE(QFileInfo::exists(mirrorPath()));

    // Open with the same string: the after-connect set-up does not run, the installer does.
    dao.DropTable(QStringLiteral("Cartwire"));
    // With the table known to be gone, finding it after the next connect proves that the installer
    // ran again.
    ASSERT_FALSE(dao.tableExists(QStringLiteral("Cartwire")));
    ASSERT_TRUE(pos.Connect(false));
    EXPECT_EQ(pos.DBConnection().Tag, 0);
    EXPECT_TRUE(dao.tableExists(QStringLiteral("Cartwire")));
}

// A tolerant installer step that the database refuses at every connect (a prescribed step, say)
// is a debug line: the connect goes on and shows nothing red.
TEST_F(PosDatabaseTest, AnInstallerStepTheDatabaseRefusesLeavesADebugLineAndTheConnectGoesOn)
{
    // A view in place of a program table: the file is usable, but the installer cannot add the
    // table's missing columns to it.
    const QString file = folder.filePath(QStringLiteral("view.sqlite"));
    {
        // The writer lives in a block of its own so that it is gone before pos opens the same
        // file.
        db::Connection writer;
        writer.setConnectionString(PosDatabase::embeddedConnectionString(file));
        writer.open();
        ConnectionSession(writer).execute(QStringLiteral("CREATE VIEW quillmart_weborderdetail AS SELECT 1 AS id"), {});
    }
    ASSERT_TRUE(pos.QuillDBWizard().SaveConnectionString(PosDatabase::embeddedConnectionString(file)));

    // The first pass opens the file, the second finds it open; the installer runs in both, so the
    // refused step must be tolerated both times.
    for (int connect = 0; connect < 2; ++connect) {
        SCOPED_TRACE(connect);
        EXPECT_TRUE(pos.Connect(false));
        EXPECT_TRUE(pos.DBConnection().isOpen());
        EXPECT_TRUE(userLog.messages(LogColor::Red).isEmpty()) << userLog.text().toStdString();
    }
    EXPECT_TRUE(dao.tableExists(QStringLiteral("Cartwire")));
    EXPECT_FALSE(debugLog.messages().filter(QStringLiteral("tryExecute FAILED but continuing anyway")).isEmpty());
}

TEST_F(PosDatabaseTest, TheRestOfTheSetUpAndTheConnectNoticeFollowOnlyASetUpThatSucceeded)
{
    int setUps = 0;
    int notices = 0;
    bool failSetUp = false;
    // Runs inside Connect, before the connected handler; the flag is captured by reference, so the
    // test can turn the failure on between two connects.
    pos.setAfterSetUp([&] {
        ++setUps;
        if (failSetUp)
            throw EInOutError(QStringLiteral("properties not written"));
    });
    pos.setConnectedHandler([&] { ++notices; });
    ASSERT_TRUE(pos.UseEmbeddedDefaultWhenUnset(mirrorPath()));

    ASSERT_TRUE(pos.Connect(false));
    EXPECT_EQ(setUps, 1);
    EXPECT_EQ(notices, 1);
    // The mirror has no Retail Management System tables.
    EXPECT_EQ(pos.DBType(), TQuillDBType::dbUnknown);

    // A set-up step that raises fails the connect, and nobody is told of it; the line says why.
    pos.DBConnection().close();
    // The connection was closed just above, so the next Connect opens it anew and runs the set-up
    // again: setUps goes from 1 to 2 while notices stays at 1.
    failSetUp = true;
    EXPECT_FALSE(pos.Connect(false));
    EXPECT_EQ(setUps, 2);
    EXPECT_EQ(notices, 1);
    // The count compares whole lines, so the exception's text has to follow the fixed sentence
    // exactly, and only one such line may appear.
    EXPECT_EQ(userLog.messages(LogColor::Red).count(QStringLiteral(
                  "One or more errors were encountered during the database initialization phase : properties not written")),
              1);
}

TEST_F(PosDatabaseTest, AFolderThatCannotBeMadeStoresNothingAndSaysWhy)
{
    // An ordinary file stands where the folder would have to be, so creating the folder fails
    // whatever rights the user has.
    const QString blocker = test::writeFile(folder.path(), QStringLiteral("blocked"), "a file");
    EXPECT_FALSE(pos.UseEmbeddedDefaultWhenUnset(blocker + QStringLiteral("/PosMirror.sqlite")));
    EXPECT_TRUE(storedValue().isEmpty());
    ASSERT_EQ(userLog.messages(LogColor::Red).size(), 1);
    EXPECT_TRUE(userLog.messages(LogColor::Red)[0].contains(QStringLiteral("blocked")));
}

TEST_F(PosDatabaseTest, AFailedConnectOffersTheConfigurationOnlyWhenAsked)
{
    // SQLite would create a missing file but not its missing parent folders, so this path cannot
    // be opened.
    const QString unreachable = folder.filePath(QStringLiteral("missing/folder/shop.sqlite"));
    ASSERT_TRUE(pos.QuillDBWizard().SaveConnectionString(PosDatabase::embeddedConnectionString(unreachable)));

    EXPECT_FALSE(pos.Connect(false));
    EXPECT_EQ(ui.dataLinkShown.size(), 1);  // the configuration runs once, without a question
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(pos.DBConnection().Tag, 0);
    EXPECT_FALSE(dao.pluginKind().has_value());

    // Connect(true) asks a question after the failure; the scripted refusal ends it after that one
    // question.
    ui.confirmAnswers = {false};
    EXPECT_FALSE(pos.Connect(true));
    EXPECT_EQ(ui.questions.size(), 1);
}

// A database file the program cannot work on: prepared by the case, reached through the
// connection string it gives.
struct UnusableFile {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ between cases.
    const char* name;
    const char* cause;  // what the message says about the file
    // Puts the file at the path and returns the connection string for it. It runs inside the test
    // body, once the fixture's folder exists.
    std::function<QString(const QString& path)> prepare;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const UnusableFile& c, std::ostream* os)
{
    *os << c.name;
}

// Creates a table because SQLite leaves a newly opened file empty until something is written. The
// function returns void, as ASSERT_TRUE requires, and clears its handle before removeDatabase,
// since Qt warns about a connection that is removed while a handle to it remains.
void createDatabase(const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery(db).exec(QStringLiteral("CREATE TABLE Shop (id INTEGER)"));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
}

// Releases the lock that the two lock cases leave in the connection named "holder"; other cases
// never add it. The inner block ends the handle's life before removeDatabase, and the file is
// closed before the fixture deletes its folder.
class PosDatabaseUnusableFile : public PosDatabaseTest, public ::testing::WithParamInterface<UnusableFile> {
protected:
    void TearDown() override
    {
        if (QSqlDatabase::contains(QStringLiteral("holder"))) {
            {
                QSqlDatabase holder = QSqlDatabase::database(QStringLiteral("holder"));
                QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
                holder.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        }
    }
};

// One red line naming the file and the cause, the connection closed and no installer run,
// so no statement waits out the lock or fails once per row.
TEST_P(PosDatabaseUnusableFile, IsReportedOnceAndLeftClosed)
{
    const QString path = folder.filePath(QStringLiteral("shop.sqlite"));
    ASSERT_TRUE(pos.QuillDBWizard().SaveConnectionString(GetParam().prepare(path)));

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(pos.Connect(false));
    EXPECT_LT(clock.elapsed(), 10000);  // hang detection only

    const QStringList red = userLog.messages(LogColor::Red);
    ASSERT_EQ(red.size(), 1) << userLog.text().toStdString();
    EXPECT_TRUE(red[0].contains(path)) << red[0].toStdString();
    EXPECT_TRUE(red[0].contains(QString::fromUtf8(GetParam().cause))) << red[0].toStdString();
    // Counts lines of every colour, so a second message in another colour would fail here although
    // the red count is right.
    EXPECT_EQ(userLog.lines.size(), 1) << userLog.text().toStdString();
    EXPECT_FALSE(pos.DBConnection().isOpen());
    EXPECT_EQ(pos.DBConnection().Tag, 0);
    EXPECT_FALSE(dao.pluginKind().has_value());
    EXPECT_TRUE(ui.dataLinkShown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, PosDatabaseUnusableFile,
    ::testing::Values(
        UnusableFile{"Locked", "locked by another program",
                     [](const QString& path) {
                         // An exclusive transaction keeps other connections from reading as well
                         // as writing. The local handle ends with the lambda, but Qt keeps the
                         // named connection registered, so the lock holds until TearDown rolls it
                         // back.
                         createDatabase(path);
                         QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
                         holder.setDatabaseName(path);
                         EXPECT_TRUE(holder.open());
                         EXPECT_TRUE(QSqlQuery(holder).exec(QStringLiteral("BEGIN EXCLUSIVE")));
                         return PosDatabase::embeddedConnectionString(path);
                     }},
        UnusableFile{"WriterLocked", "locked by another program",
                     [](const QString& path) {
                         // An immediate transaction reserves the write lock but still lets others
                         // read, so a check that only read the file would find nothing wrong with
                         // it.
                         createDatabase(path);
                         QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
                         holder.setDatabaseName(path);
                         EXPECT_TRUE(holder.open());
                         EXPECT_TRUE(QSqlQuery(holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
                         return PosDatabase::embeddedConnectionString(path);
                     }},
        UnusableFile{"Garbage", "not an SQLite database",
                     [](const QString& path) {
                         QByteArray garbage;
                         // Gives a fixed pattern of values from 0 to 250, starting 11, 48, 85,
                         // which does not match the header an SQLite file begins with.
                         for (int i = 0; i < 4096; ++i)
                             garbage.append(char((i * 37 + 11) % 251));
                         test::writeFile(QFileInfo(path).absolutePath(), QFileInfo(path).fileName(), garbage);
                         return PosDatabase::embeddedConnectionString(path);
                     }},
        // Opened read-only through the driver: file permissions do not stop root.
        UnusableFile{"ReadOnly", "read-only",
                     [](const QString& path) {
                         // The database must exist first, because mode=ro never creates a file.
                         createDatabase(path);
                         return QStringLiteral("Provider=SQLite;Data Source=file:%1?mode=ro").arg(path);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosDatabaseTest, AFileFreedOfItsLockIsUsedAtTheNextConnect)
{
    const QString path = folder.filePath(QStringLiteral("shop.sqlite"));
    createDatabase(path);
    ASSERT_TRUE(pos.QuillDBWizard().SaveConnectionString(PosDatabase::embeddedConnectionString(path)));
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(path);
        ASSERT_TRUE(holder.open());
        ASSERT_TRUE(QSqlQuery(holder).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // Tried while the holder still has its exclusive transaction, so this connect fails and
        // writes the one red line counted at the end.
        EXPECT_FALSE(pos.Connect(false));
        QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));

    ASSERT_TRUE(pos.Connect(false));
    EXPECT_EQ(pos.DBConnection().Tag, 1);
    EXPECT_TRUE(dao.tableExists(QStringLiteral("Cartwire")));
    // Still the line from the locked attempt; the successful connect adds none.
    EXPECT_EQ(userLog.messages(LogColor::Red).size(), 1);
}

// A file moved away while the program has it open (the next profile load connects again): the
// red line says so rather than calling the file read-only, also under a write-ahead log, which
// still takes writes. The connect after it opens what the path holds now and makes no new,
// empty database where it holds nothing.
class PosDatabaseMovedFile : public PosDatabaseTest, public ::testing::WithParamInterface<test::JournalMove> {};

TEST_P(PosDatabaseMovedFile, IsReportedAndNotMadeAnewAtTheNextConnect)
{
    const QString path = folder.filePath(QStringLiteral("shop.sqlite"));
    ASSERT_TRUE(pos.QuillDBWizard().SaveConnectionString(PosDatabase::embeddedConnectionString(path)));
    ASSERT_TRUE(pos.Connect(false));
    // Runs on the program's own open connection, so the journal mode is in force when the file is
    // moved under it.
    ASSERT_TRUE(QSqlQuery(pos.DBConnection().database())
                    .exec(QStringLiteral("PRAGMA journal_mode = %1").arg(QLatin1String(GetParam().journalMode))));
    ASSERT_TRUE(GetParam().move.move(path));

    EXPECT_FALSE(pos.Connect(false));
    QStringList red = userLog.messages(LogColor::Red);
    ASSERT_EQ(red.size(), 1) << userLog.text().toStdString();
    EXPECT_TRUE(red[0].contains(path)) << red[0].toStdString();
    EXPECT_TRUE(red[0].contains(QStringLiteral("it was deleted or moved while it was open"))) << red[0].toStdString();
    EXPECT_FALSE(red[0].contains(QStringLiteral("read-only"))) << red[0].toStdString();
    EXPECT_FALSE(pos.DBConnection().isOpen());

    // Some moves leave a file at the path and others leave nothing. The answer is taken before the
    // connect, so it serves as the expected result and also shows that the connect itself created
    // no file.
    const bool pathHoldsAFile = QFileInfo::exists(path);
    EXPECT_EQ(pos.Connect(false), pathHoldsAFile);
    EXPECT_EQ(QFileInfo::exists(path), pathHoldsAFile);
    red = userLog.messages(LogColor::Red);
    if (pathHoldsAFile) {
        EXPECT_EQ(red.size(), 1) << userLog.text().toStdString();
        EXPECT_TRUE(dao.tableExists(QStringLiteral("Cartwire")));
    } else {
        ASSERT_EQ(red.size(), 2) << userLog.text().toStdString();
        EXPECT_TRUE(red[1].startsWith(QStringLiteral("The POS database file %1 is missing").arg(path)))
            << red[1].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, PosDatabaseMovedFile, ::testing::ValuesIn(test::journalMoves()),
                         [](const auto& info) { return info.param.name; });

// A start with the POS file gone since the last run of the program says so and makes no empty
// database in its place, nor offers the configuration; the file put back is used, and choosing
// the database in the configuration is how a new, empty one is made.
TEST_F(PosDatabaseTest, AStartWithTheFileGoneSaysSoAndMakesNoNewDatabase)
{
    ASSERT_TRUE(pos.UseEmbeddedDefaultWhenUnset(mirrorPath()));
    ASSERT_TRUE(pos.Connect(false));
    EXPECT_TRUE(userLog.messages(LogColor::Red).isEmpty()) << "the first start makes the mirror without a word";
    ConnectionSession(pos.DBConnection()).execute(QStringLiteral("CREATE TABLE Shop (id INTEGER)"), {});
    // Closing first makes this a file lost between two runs instead of one moved while open, which
    // is reported in other words.
    pos.DBConnection().close();
    const QString away = folder.filePath(QStringLiteral("elsewhere.sqlite"));
    ASSERT_TRUE(QFile::rename(mirrorPath(), away));

    // Plays the next run of the program: a new PosDatabase that finds the stored string under the
    // same application name.
    PosDatabase restarted{dao, setting, ui, keys, [](const QString&) {}, userLog.sink(), CommandLine(QStringList())};
    restarted.QuillDBWizard().SetAppName(appName);
    EXPECT_FALSE(restarted.UseEmbeddedDefaultWhenUnset(mirrorPath()));
    EXPECT_FALSE(restarted.Connect(true));
    EXPECT_FALSE(QFileInfo::exists(mirrorPath()));
    EXPECT_FALSE(restarted.DBConnection().isOpen());
    QStringList red = userLog.messages(LogColor::Red);
    ASSERT_EQ(red.size(), 1) << userLog.text().toStdString();
    EXPECT_TRUE(red[0].startsWith(QStringLiteral("The POS database file %1 is missing").arg(mirrorPath())))
        << red[0].toStdString();
    EXPECT_TRUE(ui.dataLinkShown.isEmpty());
    EXPECT_TRUE(ui.questions.isEmpty());

    ASSERT_TRUE(QFile::rename(away, mirrorPath()));
    ASSERT_TRUE(restarted.Connect(false));
    // The Shop table exists only in the original file, so it tells the file put back from a newly
    // made one.
    EXPECT_TRUE(dao.tableExists(QStringLiteral("Shop")));

    restarted.DBConnection().close();
    ASSERT_TRUE(QFile::remove(mirrorPath()));
    EXPECT_FALSE(restarted.Connect(false));
    // The scripted answer picks the same path again; this deliberate choice is what allows a new
    // file to be created there.
    ui.dataLinkAnswers = {PosDatabase::embeddedConnectionString(mirrorPath())};
    ASSERT_TRUE(restarted.QuillDBWizard().ConfigureDatabase());
    EXPECT_EQ(ui.dataLinkShown, QStringList{PosDatabase::embeddedConnectionString(mirrorPath())});
    EXPECT_TRUE(QFileInfo::exists(mirrorPath()));
    EXPECT_TRUE(dao.tableExists(QStringLiteral("Cartwire")));
    EXPECT_FALSE(dao.tableExists(QStringLiteral("Shop")));
    // One line from each of the two connects that found the file missing; the configuration adds
    // none.
    EXPECT_EQ(userLog.messages(LogColor::Red).size(), 2) << userLog.text().toStdString();
}

}  // namespace
}  // namespace qmx
