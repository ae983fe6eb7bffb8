// Blocks of remote statements built from POS rows with awkward values, sent to the reference web
// store, which runs them on its MariaDB database; the cache settles by its answers.
#include "pos_world.h"
#include "webstore_client_world.h"

#include "platform/qt_printers.h"
#include "platform/soap/soap_http_transport.h"
#include "support/mariadb_server.h"
#include "sync/cartwire_service.h"
#include "sync/remote_statements.h"
#include "sync/statement_block.h"
#include "webstore/reference_web_store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace qmx {
namespace {

const QString kConnection = QStringLiteral("statement_upload_test");

class StatementUploadWebStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        QString error;
        client.typedStoreAddress = QStringLiteral("http://shop.example/store");
        ASSERT_TRUE(client.start(&error)) << error.toStdString();
        run = std::make_unique<SyncRun>(client.view, runWorld.engine(), client.connection(runWorld), runWorld.log(),
                                        [] {});

        storeDb = test::MariaDbServer::shared().open(store.databaseName(), kConnection);
        ASSERT_TRUE(storeDb.isOpen()) << storeDb.lastError().text().toStdString();
        QSqlQuery create(storeDb);
        ASSERT_TRUE(create.exec(QStringLiteral(
            "CREATE TABLE product (product_id INT PRIMARY KEY, product_name VARCHAR(100), product_note TEXT, "
            "product_image VARCHAR(100), product_added DATE, product_price DECIMAL(10,2)) DEFAULT CHARSET=utf8mb4")))
            << create.lastError().text().toStdString();

        pos.exec(QStringLiteral("CREATE TABLE Product (ID integer, Name varchar(100), Note text, Image varchar(100), "
                                "Added datetime, Price float)"));
        pos.world->loadTables(QStringLiteral("<TABLE NAME=\"Product\"><DEFINITION><PRIMARYTABLE>Product"
                                             "</PRIMARYTABLE><PRIMARYKEY>product_id</PRIMARYKEY></DEFINITION></TABLE>"));
        ASSERT_TRUE(pos.world->cache.CreateCacheTable(pos.world->table(QStringLiteral("Product")), false, false));
        table = {QStringLiteral("Product"), pos.world->cacheName(QStringLiteral("Product")), false};
    }
    void TearDown() override
    {
        storeDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
    }

    void insertPosRow(int id, const QVariant& name, const QVariant& note, const QVariant& image,
                      const QVariant& added, const QVariant& price)
    {
        db::Parameters parameters;
        parameters.set(QStringLiteral("ID"), id);
        parameters.set(QStringLiteral("Name"), name);
        parameters.set(QStringLiteral("Note"), note);
        parameters.set(QStringLiteral("Image"), image);
        parameters.set(QStringLiteral("Added"), added);
        parameters.set(QStringLiteral("Price"), price);
        pos.session.execute(
            QStringLiteral("INSERT INTO Product VALUES (:ID, :Name, :Note, :Image, :Added, :Price)"), parameters);
    }
    // Adds the statements of the POS row with the id as the next entry of the block.
    void addRecord(TSyncRecordUpdateType type, int id, const QString& checksum)
    {
        const auto dataset = pos.query(
            QStringLiteral("SELECT ID AS product_id, Name AS product_name, Note AS product_note, Image AS "
                           "product_image, Added AS product_added, Price AS product_price, NULL AS Checksum FROM "
                           "Product WHERE ID = %1")
                .arg(id));
        RemoteStatementBuilder builder({}, false, {});
        CacheChange cache;
        QString remote;
        QString guard;
        ASSERT_TRUE(builder.BuildQueries(type, *dataset, {}, TsyncCallbackType::tableSyncAddUpdate, 2, checksum,
                                         QStringLiteral("product_id"), NewRecordGuard::None, QStringLiteral("product"), cache,
                                         remote, guard));
        const int position = block.ExecuteQueryArray.Count() + 1;
        block.PopulateSOAPBlock(position, remote, cache);
        block.DoPopulateSOAPBlock(position, QString::number(id));
    }
    bool upload()
    {
        BlockUploader uploader(*run, service.get(), pos.world->dao, pos.connection, pos.session, block, {});
        const bool sent = uploader.UploadData(table, 2, blockNumber);
        block.Clear();
        return sent;
    }
    QList<QStringList> storeRows()
    {
        QSqlQuery query(storeDb);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT product_id, product_name, product_note, product_image, "
                                              "product_added, CAST(product_price AS CHAR) FROM product "
                                              "ORDER BY product_id")))
            << query.lastError().text().toStdString();
        QList<QStringList> rows;
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < 6; ++i)
                row.append(query.isNull(i) ? QStringLiteral("<null>") : query.value(i).toString());
            rows.append(row);
        }
        return rows;
    }
    QStringList cacheRows()
    {
        const SqlRows rows = pos.session.open(
            QStringLiteral("SELECT CheckSumID, Checksum FROM %1 ORDER BY CheckSumID").arg(table.cacheTable), {});
        QStringList out;
        for (qsizetype i = 0; i < rows.size(); ++i)
            out.append(rows.field(i, QStringLiteral("CheckSumID")).asString() + QLatin1Char('=')
                       + rows.field(i, QStringLiteral("Checksum")).asString());
        return out;
    }

    test::WebStoreClientWorld client;
    test::ReferenceWebStore& store = client.store;
    std::unique_ptr<CartwireService>& service = client.service;
    test::SyncRunWorld runWorld;
    std::unique_ptr<SyncRun> run;
    QSqlDatabase storeDb;
    test::PosWorld pos;
    StatementBlock block;
    BlockTable table;
    int blockNumber = 0;
};

TEST_F(StatementUploadWebStoreTest, AwkwardValuesLandOnTheStoreAsTheyAreAndTheCacheSettles)
{
    const QString note1 = QStringLiteral("back\\slash and a literal \\n, 100% 'quoted' \"too\"");
    const QString name2 = QStringLiteral("Grüße ✓ 日本");
    const QString note2 = QStringLiteral("line1\nline2\r\nend\ttab");
    insertPosRow(1, QStringLiteral("O'Neil"), note1, QStringLiteral("C:\\Shop\\Pics\\boot.jpg"),
                 QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)), 2.5);
    insertPosRow(2, name2, note2, QVariant(), QDate(1999, 12, 31), 1234567.25);
    insertPosRow(3, QVariant(), QStringLiteral("\x01" "bell"), QStringLiteral("D:\\x\\y z.png"), QVariant(), QVariant());
    for (int id = 1; id <= 3; ++id)
        addRecord(TSyncRecordUpdateType::syncNew, id, QStringLiteral("sum'%1").arg(id));

    ASSERT_TRUE(upload()) << runWorld.errorLines().join('\n').toStdString();

    EXPECT_EQ(storeRows(), (QList<QStringList>{
                               {"1", "O'Neil", note1, "boot.jpg", "2024-03-01", "2.50"},
                               {"2", name2, note2, "", "1999-12-31", "1234567.25"},
                               {"3", "", "bell", "y z.png", "1899-12-30", "0.00"},
                           }));
    EXPECT_EQ(cacheRows(), (QStringList{"1=sum'1", "2=sum'2", "3=sum'3"}));
    EXPECT_EQ(run->intErrors(), 0) << runWorld.errorLines().join('\n').toStdString();

    // The next block: record 1 is sent as new once more (its cache row lost), record 2 changed,
    // record 3 removed.
    pos.exec(QStringLiteral("DELETE FROM %1 WHERE CheckSumID = '1'").arg(table.cacheTable));
    pos.exec(QStringLiteral("UPDATE Product SET Name = 'Tab\there' WHERE ID = 2"));
    addRecord(TSyncRecordUpdateType::syncNew, 1, QStringLiteral("sum1b"));
    addRecord(TSyncRecordUpdateType::syncModified, 2, QStringLiteral("sum2b"));
    addRecord(TSyncRecordUpdateType::syncRemoved, 3, QStringLiteral("sum3b"));

    ASSERT_TRUE(upload()) << runWorld.errorLines().join('\n').toStdString();

    const QList<QStringList> rows = storeRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].value(1), QStringLiteral("Tab\there"));
    // The store already had record 1: its cache row is marked so that it is sent again.
    EXPECT_EQ(cacheRows(), (QStringList{"1=-", "2=sum2b"}));
    EXPECT_EQ(blockNumber, 2);
}

TEST_F(StatementUploadWebStoreTest, ABlockWhoseAnswerIsLostLeavesItsNewRecordsInDoubt)
{
    insertPosRow(1, QStringLiteral("first"), QString(), QString(), QVariant(), 1.0);
    addRecord(TSyncRecordUpdateType::syncNew, 1, QStringLiteral("sum1"));
    // The store runs the statement, then drops the connection before it answers.
    store.dropNext(test::CartwireOperation::QueryDatabase);

    EXPECT_FALSE(upload());

    EXPECT_EQ(storeRows().size(), 1);
    EXPECT_EQ(cacheRows(), QStringList{QStringLiteral("1=?")});
    EXPECT_EQ(run->intErrors(), 1);
}

}  // namespace
}  // namespace qmx
