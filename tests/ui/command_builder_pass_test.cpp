// Commands saved by the command builder, run by a real table pass: POS rows on SQLite go to the
// reference web store, and the table's PRE commands run (or are skipped) as the builder saved
// their conditions, with either spelling of the suppress-errors attribute honoured.
#include "ui/command_builder.h"

#include "pos_world.h"
#include "webstore_client_world.h"

#include "common/xml_helpers.h"
#include "support/mariadb_server.h"
#include "support/recording_prompts.h"
#include "sync/sync_sql.h"
#include "sync/sync_sql_fragments.h"
#include "sync/table_sync.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// Qt registers connections by name for the whole process, so TearDown has to remove this one
// before the next case opens it again.
const QString kStoreConnection = QStringLiteral("command_builder_pass_store");

// Item with one command the test's builder does not touch: a failing one that only the
// misspelled attribute tells the run to disregard.
const QString kItemTable = QStringLiteral(
    "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
    "<REMOTETABLE>item</REMOTETABLE><COMMAND TYPE=\"PRE\" SUPRESSERRORS=\"TRUE\">INSERT INTO Missing VALUES (1)</COMMAND>"
    "</DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING><MAPPING TARGET=\"name\">Item.Name</MAPPING>"
    "</MAPPINGS></TABLE>");

// One condition saved with a command, and the values that command should leave in the Ran table;
// an empty list means it was skipped.
struct PassCase {
    const char* name;
    CommandExistence existence;
    QString tableName;
    QStringList ran;
};

void PrintTo(const PassCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandBuilderPassTest : public ::testing::TestWithParam<PassCase> {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        QString error;
        // A fatal failure in SetUp keeps the test body from running, but TearDown still runs and
        // so has to cope with a null pos and an unopened storeDb.
        ASSERT_TRUE(client.start(&error, std::chrono::seconds(5))) << error.toStdString();
        storeDb = test::MariaDbServer::shared().open(store.databaseName(), kStoreConnection);
        ASSERT_TRUE(storeDb.isOpen()) << storeDb.lastError().text().toStdString();
        QSqlQuery create(storeDb);
        // The name matches REMOTETABLE in kItemTable. The primary key rules out duplicate rows, so
        // the count must still be 2 after the second run.
        ASSERT_TRUE(create.exec(QStringLiteral("CREATE TABLE item (id INT PRIMARY KEY, name VARCHAR(100))")))
            << create.lastError().text().toStdString();

        pos = std::make_unique<test::PosWorld>(test::PosBackend::SQLite);
        pos->exec(QStringLiteral("CREATE TABLE Item (ID integer, Name varchar(100))"));
        pos->exec(QStringLiteral("INSERT INTO Item (ID, Name) VALUES (1, 'Lamp'), (2, 'Desk')"));
        // The commands under test write here, which makes a run of them visible. A table called
        // Missing is deliberately never created.
        pos->exec(QStringLiteral("CREATE TABLE Ran (v varchar(50))"));
        pos->world->loadTables(kItemTable);
        pos->world->setting.BlockSizeASCII = 100;
    }

    // Qt wants no QSqlDatabase object left on a connection when it is removed, so the member is
    // replaced by an empty one first.
    void TearDown() override
    {
        pos.reset();
        storeDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(kStoreConnection);
    }

    // One run of the Item table; the run's error count.
    qint64 runOnce()
    {
        // A new engine and run for each call, so the error count returned belongs to this run
        // alone.
        SyncRunEngine engine;
        // The SQL builder, its fragments and the table sync refer to each other and live on this
        // call's stack, so the table has to be finished before the lambda returns.
        engine.DoSyncroniseTable = [this](SyncRun& run, const QString& table) {
            test::CacheWorld& world = *pos->world;
            const SyncSqlFragments fragments(world.dao);
            SyncSqlBuilder sql(world.dao, fragments, world.setting, world.cache, {}, world.userLog.sink(),
                               world.debugLog.debugger());
            TableSync sync(run, run.remote(), pos->tableSyncContext(sql, [] { return false; }));
            return sync.DoSyncroniseTable(table);
        };
        SyncRun run(client.view, std::move(engine), client.connection(runWorld), runWorld.log(), [] {});
        // Asks for "item" while the table is named "Item"; the rows still arrive, so the lookup
        // ignores case.
        run.BeginSync(TSyncCommands::syncTables, {QStringLiteral("item")}, 0);
        for (int ticks = 0; run.tick(); ++ticks) {
            // tick() returns false when the run is over. If the 102nd call still returns true, the
            // test fails here instead of hanging.
            if (ticks > 100) {
                ADD_FAILURE() << "the run does not end";
                break;
            }
        }
        return run.intErrors();
    }

    // The query must return a column named v, since the values are fetched by that name.
    QStringList column(const QString& sql)
    {
        const SqlRows rows = pos->session.open(sql, {});
        QStringList values;
        for (qsizetype i = 0; i < rows.size(); ++i)
            values.append(rows.field(i, QStringLiteral("v")).asString());
        return values;
    }

    int storeRows()
    {
        QSqlQuery query(storeDb);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM item")));
        // -1 tells a query without a result apart from an empty table.
        return query.next() ? query.value(0).toInt() : -1;
    }

    test::WebStoreClientWorld client;
    // Refers into client, which must therefore be declared first.
    test::ReferenceWebStore& store = client.store;
    QSqlDatabase storeDb;
    test::SyncRunWorld runWorld;
    std::unique_ptr<test::PosWorld> pos;
    test::RecordingPrompts prompts;
};

TEST_P(CommandBuilderPassTest, ThePassRunsTheCommandsAsTheBuilderSavedThem)
{
    const PassCase& c = GetParam();
    test::CacheWorld& world = *pos->world;
    // As stored, before the builder rewrites it, the misspelled attribute is honoured too.
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(storeRows(), 2);
    // The stored command fails against the absent table, so the lack of red lines shows that its
    // error was disregarded and not logged.
    EXPECT_TRUE(world.lines(LogColor::Red).isEmpty()) << world.lines(LogColor::Red).join('\n').toStdString();

    CommandBuilder builder(world.table(QStringLiteral("Item")),
                           CommandBuilderEnvironment{.dao = world.dao,
                                                     .session = pos->session,
                                                     .prompts = prompts,
                                                     .elapsedMs = [] { return qint64(0); }});
    ASSERT_TRUE(builder.FormShow());
    int index = builder.btnAddCommandClick();
    // The pass replaces %s with the table's name, which is why the expected value is "Item" even
    // when the condition names "Nope" or "item".
    builder.setText(index, QStringLiteral("INSERT INTO Ran (v) VALUES ('%s')"));
    builder.setExistence(index, c.existence);
    builder.setTableName(index, c.tableName);
    // index now belongs to the second command. It fails on each run and has its own flag to ignore
    // errors, which tests the spelling the builder writes.
    index = builder.btnAddCommandClick();
    builder.setText(index, QStringLiteral("INSERT INTO Missing VALUES (2)"));
    builder.setIgnoreErrors(index, true);
    builder.btnSaveClick();
    // Save in the builder changes the table's element in the open document; this step carries it
    // into the saved tables that are examined below.
    world.tables.SaveTableFile(false, false);

    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    // The first run came before the INSERT was added, so whatever is found here was written by the
    // second run.
    EXPECT_EQ(column(QStringLiteral("SELECT v FROM Ran ORDER BY rowid")), c.ran);
    EXPECT_EQ(storeRows(), 2);
    EXPECT_TRUE(world.lines(LogColor::Red).isEmpty()) << world.lines(LogColor::Red).join('\n').toStdString();
    // The builder kept the misspelled command's meaning under the spelling it writes.
    const QDomElement first = world.savedTables().documentElement().firstChildElement(QStringLiteral("TABLE"))
                                  .firstChildElement(QStringLiteral("DEFINITION")).firstChildElement(QStringLiteral("COMMAND"));
    // New commands are added at the bottom, so the first COMMAND is still the one that was stored
    // with the misspelled attribute.
    EXPECT_EQ(first.attribute(QStringLiteral("SUPPRESSERRORS")), QStringLiteral("TRUE"));
    EXPECT_FALSE(first.hasAttribute(QStringLiteral("SUPRESSERRORS")));
}

// Both conditions are tried with a present and an absent table. The second row writes "item" for
// the table Item, so the existence check must ignore case.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandBuilderPassTest,
    ::testing::Values(PassCase{"IfExistsOfAMissingTableIsSkipped", CommandExistence::IfTableExists, "Nope", {}},
                      PassCase{"IfExistsOfAPresentTableRuns", CommandExistence::IfTableExists, "item", {"Item"}},
                      PassCase{"IfNotExistsOfAPresentTableIsSkipped", CommandExistence::IfTableMissing, "Item", {}},
                      PassCase{"IfNotExistsOfAMissingTableRuns", CommandExistence::IfTableMissing, "Nope", {"Item"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx
