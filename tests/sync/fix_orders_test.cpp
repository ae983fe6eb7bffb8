// Repairing waiting web orders: the inbox rows the POS has not taken, their stored XML laid
// out for editing, and the export file that never leaves its folder.
#include "pos_world.h"

#include "foundation/log_types.h"
#include "platform/exception.h"
#include "platform/xml_document.h"
#include "support/mariadb_server.h"
#include "sync/fixorders/fix_orders_inbox.h"
#include "sync/fixorders/order_xml_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace qmx {
namespace {

// The two back ends differ in how they spell the automatic key. In both, a later insert gets a
// higher ID, which the newest-first check relies on.
QString inboxSchema(test::PosBackend backend)
{
    return backend == test::PosBackend::SQLite
               ? QStringLiteral("CREATE TABLE Exchange (ID INTEGER PRIMARY KEY AUTOINCREMENT, Comment varchar(100), "
                                "Data text, ProcessorCode varchar(20), DateCreated datetime, LastUpdated datetime, "
                                "Status int)")
               : QStringLiteral("CREATE TABLE Exchange (ID INT AUTO_INCREMENT PRIMARY KEY, Comment varchar(100), "
                                "Data text, ProcessorCode varchar(20), DateCreated datetime, LastUpdated datetime, "
                                "Status int) DEFAULT CHARSET=utf8mb4");
}

class FixOrdersInboxTest : public ::testing::TestWithParam<test::PosBackend> {
protected:
    void SetUp() override
    {
        // Asked for only by the MariaDB parameter, so the SQLite cases need no server. It comes
        // before the world is built, which is why pos is a pointer filled here.
        if (GetParam() == test::PosBackend::MariaDB)
            QMX_REQUIRE_MARIADB();
        pos = std::make_unique<test::PosWorld>(GetParam());
        pos->exec(inboxSchema(GetParam()));
        // The Exchange table was created by plain SQL after the world was built, so the data layer
        // has to read its tables again before it inserts an order.
        pos->world->dao.reloadTables();
    }

    // Through the back end's own inbox insertion, as the web-order import writes it.
    void importOrder(const QString& number, const QString& xml)
    {
        TQuillmartWebOrder order;
        order.Number = number;
        order.Date = QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9));
        order.UTCDate = order.Date;
        order.Data = xml;
        // On failure the red lines of the world's log are printed, since the insertion itself only
        // returns false.
        ASSERT_TRUE(pos->world->dao.insertWebOrder(order)) << pos->world->lines(LogColor::Red).join(u'\n').toStdString();
    }

    QString storedXml(qint64 id)
    {
        // Reads the row whatever its Status. The inbox cannot serve here, because it refuses an
        // order that is no longer waiting.
        return pos->session.open(QStringLiteral("SELECT Data FROM Exchange WHERE ID = %1").arg(id), {})
            .field(0, QStringLiteral("Data"))
            .asString();
    }

    std::unique_ptr<test::PosWorld> pos;
};

TEST_P(FixOrdersInboxTest, ListsOnlyWaitingOrdersNewestFirstAndSavesTheirXml)
{
    importOrder(QStringLiteral("W-1"), QStringLiteral("<Order>1</Order>"));
    importOrder(QStringLiteral("W-2"), QStringLiteral("<Order>2</Order>"));
    importOrder(QStringLiteral("W-3"), QStringLiteral("<Order>3</Order>"));
    // Plays the POS taking an order. The order number is stored in Comment, and a Status of 1
    // takes the row off the waiting list.
    pos->exec(QStringLiteral("UPDATE Exchange SET Status = 1 WHERE Comment = 'W-2'"));

    FixOrdersInbox inbox(pos->session);
    const QList<WaitingOrder> waiting = inbox.waitingOrders();
    ASSERT_EQ(waiting.size(), 2);
    EXPECT_EQ(waiting[0].comment, QStringLiteral("W-3"));
    EXPECT_EQ(waiting[1].comment, QStringLiteral("W-1"));
    // The imported orders share one creation date, so the higher ID is what puts W-3 before W-1.
    EXPECT_GT(waiting[0].id, waiting[1].id);
    EXPECT_EQ(waiting[0].dateCreated.date(), QDate(2024, 3, 1));

    // The repaired order stays waiting, so the POS takes it up again.
    inbox.saveOrderXml(waiting[1].id, QStringLiteral("<Order>fixed</Order>"));
    EXPECT_EQ(inbox.orderXml(waiting[1].id), QStringLiteral("<Order>fixed</Order>"));
    EXPECT_EQ(inbox.waitingOrders().size(), 2);
}

TEST_P(FixOrdersInboxTest, AnOrderThePosTookMeanwhileIsNeverChanged)
{
    importOrder(QStringLiteral("W-1"), QStringLiteral("<Order>1</Order>"));
    FixOrdersInbox inbox(pos->session);
    // The ID is fetched while the order still waits, as an editor would hold it; the POS takes the
    // order only afterwards.
    const qint64 id = inbox.waitingOrders().at(0).id;
    pos->exec(QStringLiteral("UPDATE Exchange SET Status = 1"));

    // Both saving and reading must check the status at the time of the call and throw. A save that
    // silently matched no row would let the user believe that the repair was stored.
    EXPECT_THROW(inbox.saveOrderXml(id, QStringLiteral("<Order>late</Order>")), QmxException);
    EXPECT_THROW(inbox.orderXml(id), QmxException);
    EXPECT_EQ(storedXml(id), QStringLiteral("<Order>1</Order>"));
}

INSTANTIATE_TEST_SUITE_P(Backends, FixOrdersInboxTest,
                         ::testing::Values(test::PosBackend::SQLite, test::PosBackend::MariaDB),
                         [](const auto& info) {
                             return std::string(info.param == test::PosBackend::SQLite ? "SQLite" : "MariaDB");
                         });

TEST(OrderXmlLayout, IndentsXmlThatParsesAndSaysWhereXmlThatDoesNotIsBroken)
{
    QString problem;
    const std::optional<QString> indented =
        indentedOrderXml(QStringLiteral("<Order><Item><Code>B-1</Code></Item></Order>"), &problem);
    ASSERT_TRUE(indented);
    // Two spaces a level, with text kept on the line of its element, and a line break at the end.
    EXPECT_EQ(*indented, QStringLiteral("<Order>\n  <Item>\n    <Code>B-1</Code>\n  </Item>\n</Order>\n"));

    EXPECT_FALSE(indentedOrderXml(QStringLiteral("<Order><Item></Order>"), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("line 1"))) << problem.toStdString();
}

// An order number as the store sent it, and the file name it must become.
struct ExportNameCase {
    const char* number;
    const char* fileName;
};

class OrderExportName : public ::testing::TestWithParam<ExportNameCase> {};

TEST_P(OrderExportName, StaysABareNameInsideTheFolder)
{
    QTemporaryDir root;
    // The export folder lies one level below root, so a name such as ../up that got through
    // unchanged would put its file in root, where the last check would find it.
    const QString folder = root.filePath(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString number = QString::fromUtf8(GetParam().number);

    const QString written = exportOrderXml(folder, number, QStringLiteral("<Order/>"));

    EXPECT_EQ(QFileInfo(written).fileName(), QString::fromUtf8(GetParam().fileName));
    EXPECT_EQ(QFileInfo(written).absolutePath(), QFileInfo(folder).absoluteFilePath());
    // Hidden is needed because a name like .._up.xml starts with a dot and would not be listed on
    // Unix otherwise.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(written).fileName()});
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// Separators, characters reserved in Windows file names and the line break each become one
// underscore: ../up turns into .._up and then .._up.xml. Two dots alone may stay, as the ending
// makes them the ordinary name ...xml.
INSTANTIATE_TEST_SUITE_P(Numbers, OrderExportName,
                         ::testing::Values(ExportNameCase{"W-1001", "W-1001.xml"},
                                           ExportNameCase{"../up", ".._up.xml"},
                                           ExportNameCase{"..", "...xml"},
                                           ExportNameCase{"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.xml"},
                                           ExportNameCase{"line\nbreak", "line_break.xml"}));

TEST(OrderExport, WritesTheStoredXmlAsItIsAndReportsAFolderItCannotWriteTo)
{
    QTemporaryDir folder;
    const QString xml = QStringLiteral("<Order>T\u00e9e</Order>");
    QFile file(exportOrderXml(folder.path(), QStringLiteral("W-1"), xml));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), xml);

    // A missing folder is reported, not created. A number of blanks is refused too, as it leaves
    // nothing to name the file by.
    EXPECT_THROW(exportOrderXml(folder.filePath(QStringLiteral("missing")), QStringLiteral("W-1"), xml), QmxException);
    EXPECT_THROW(exportOrderXml(folder.path(), QStringLiteral("  "), xml), QmxException);
}

// Order texts may declare an encoding that is not UTF-8; the export is in that encoding, so
// that it reads as what it is.
TEST(OrderExport, TextDeclaringAnEncodingIsWrittenInItAndReadsBack)
{
    QTemporaryDir folder;
    // Each round overwrites the same W-1.xml. The last one leaves an ISO-8859-1 file, which the
    // second half of the test uses as the earlier export.
    for (const char* encoding : {"utf-16", "UTF-8", "ISO-8859-1"}) {
        SCOPED_TRACE(encoding);
        const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><Order>T\u00e9e</Order>")
                                .arg(QLatin1String(encoding));
        QFile file(exportOrderXml(folder.path(), QStringLiteral("W-1"), xml));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Parsed from the raw bytes, so the parser has to follow the declaration. Bytes in another
        // encoding would fail or give a different letter.
        const XmlParseResult reread = parseXmlDocument(file.readAll());
        ASSERT_TRUE(reread.ok()) << reread.error.toStdString();
        EXPECT_EQ(reread.document.documentElement().text(), QStringLiteral("T\u00e9e"));
    }

    // ISO-8859-1 has no euro sign, so this text cannot be written in the encoding it declares.
    const QString euro = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Order>\u20ac</Order>");
    QFile file(folder.filePath(QStringLiteral("W-1.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    try {
        exportOrderXml(folder.path(), QStringLiteral("W-1"), euro);
        ADD_FAILURE() << "a character the declared encoding cannot hold was exported";
    } catch (const QmxException& e) {
        // The message must name both the file and the encoding, or the user could not tell what to
        // correct.
        EXPECT_TRUE(e.message().contains(QStringLiteral("W-1.xml"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("ISO-8859-1"))) << e.message().toStdString();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The failed export leaves the earlier file byte for byte as it was, and the listing below
    // shows no temporary file beside it.
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("W-1.xml")});
}

}  // namespace
}  // namespace qmx
