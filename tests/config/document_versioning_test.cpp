/*
 * Checks the step by step upgrade of the table definitions document and the detection of the point
 * of sale database generation that one step depends on. Each upgrade case gives a starting
 * document and a database state, and the fixture writes the shipped migration files that the
 * upgrade may ask for. The result is compared as canonical text, together with the return value,
 * the red log lines and the files asked for. The generation tests run against real SQLite
 * databases.
 */
#include "config/document_versioning.h"

#include "common/xml_helpers.h"
#include "config/table_definitions.h"
#include "config_test_support.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "support/test_env.h"

#include <string>
#include <vector>

namespace qmx::test {
namespace {

// The "old" mapping is in neither shipped table, so it shows whether the table was replaced as a
// whole. Expected texts must have their attributes in alphabetical order, because they are
// compared with the output of canonicalXml.
const QString kOldQuantityDiscount = QStringLiteral(
    "<TABLE ENABLED=\"0\" NAME=\"QuantityDiscount\"><MAPPINGS><MAPPING TARGET=\"checksum\">Checksum</MAPPING>"
    "<MAPPING TARGET=\"old\">QuantityDiscount.Old</MAPPING></MAPPINGS></TABLE>");

// The shipped table of the given generation, with the ENABLED state given.
QString shippedQuantityDiscount(int generation, const QString& enabled)
{
    // The mapped column differs by generation, so a table taken from the wrong file shows up in
    // the comparison.
    const QString column = generation == 2 ? QStringLiteral("PercentOffPrice1") : QStringLiteral("Quantity1");
    return QStringLiteral("<TABLE ENABLED=\"%1\" NAME=\"QuantityDiscount\"><MAPPINGS>"
                          "<MAPPING TARGET=\"checksum\">Checksum</MAPPING>"
                          "<MAPPING TARGET=\"qty1\">QuantityDiscount.%2</MAPPING></MAPPINGS></TABLE>")
        .arg(enabled, column);
}

QString tables(const QString& version, const QString& content)
{
    return QStringLiteral("<TABLES VERSION=\"%1\">%2</TABLES>").arg(version, content);
}

// Already has its checksum mapping, so the checksum step leaves it alone and a case shows only the
// change it is about.
const QString kCustomerWithChecksum = QStringLiteral(
    "<TABLE NAME=\"Customer\"><MAPPINGS><MAPPING TARGET=\"checksum\">Checksum</MAPPING></MAPPINGS></TABLE>");

// A starting document with the state of the database and the shipped files, and what the upgrade
// must make of them.
struct VersionCase {
    std::string name;
    QString document;
    bool connected;
    int generation;  // what the database reports
    bool corruptShipped;
    QString expected;
    // True in the cases that start at version 7 and in those where QuantityDiscount is replaced.
    // Moving only the number from 10 to 11, or adding a checksum mapping, gives false.
    bool expectedResult;
    bool expectedWarning;
};

std::vector<VersionCase> versionCases()
{
    const QString customerWithTitle = QStringLiteral(
        "<TABLE NAME=\"Customer\"><MAPPINGS><MAPPING TARGET=\"checksum\">Checksum</MAPPING>"
        "<MAPPING TARGET=\"customer_title\">Customer.Title</MAPPING></MAPPINGS></TABLE>");
    // Only Item lacks a checksum and can take one: Totals is a view, Bare has no MAPPINGS element,
    // and Lower already has the mapping in capitals. A table without TYPE is treated as a table.
    const QString checksumTables = QStringLiteral(
        "<TABLE NAME=\"Item\"><MAPPINGS><MAPPING TARGET=\"sku\">Item.ItemLookupCode</MAPPING></MAPPINGS></TABLE>"
        "<TABLE NAME=\"Totals\" TYPE=\"VIEW\"><MAPPINGS><MAPPING TARGET=\"sum\">x</MAPPING></MAPPINGS></TABLE>"
        "<TABLE NAME=\"Bare\"/>"
        "<TABLE NAME=\"Lower\" TYPE=\"table\"><MAPPINGS><MAPPING TARGET=\"CHECKSUM\">c</MAPPING></MAPPINGS></TABLE>");
    const QString checksumAdded = QStringLiteral(
        "<TABLE NAME=\"Item\"><MAPPINGS><MAPPING TARGET=\"sku\">Item.ItemLookupCode</MAPPING>"
        "<MAPPING HIDDEN=\"TRUE\" TARGET=\"checksum\">Checksum</MAPPING></MAPPINGS></TABLE>"
        "<TABLE NAME=\"Totals\" TYPE=\"VIEW\"><MAPPINGS><MAPPING TARGET=\"sum\">x</MAPPING></MAPPINGS></TABLE>"
        "<TABLE NAME=\"Bare\"/>"
        "<TABLE NAME=\"Lower\" TYPE=\"table\"><MAPPINGS><MAPPING TARGET=\"CHECKSUM\">c</MAPPING></MAPPINGS></TABLE>");
    const QString customerNoMappings = QStringLiteral("<TABLE NAME=\"Customer\"/>");
    // Step 8 needs the database. Without a connection a document at 7 gains its title and stops at
    // 8, and one at 8 stays there. With a connection the document reaches 11 even if the
    // generation is 0 or the shipped file is corrupt, but then it keeps its old QuantityDiscount
    // table.
    return {
        {"Version7GainsTheCustomerTitle", tables("7", kCustomerWithChecksum), false, 0, false,
         tables("11", customerWithTitle), true, false},
        {"Version7KeepsAnExistingTitle", tables("7", customerWithTitle), false, 0, false,
         tables("11", customerWithTitle), true, false},
        {"Version7CustomerWithoutMappingsOnlyMovesOn", tables("7", customerNoMappings), false, 0, false,
         tables("11", customerNoMappings), true, false},
        {"Version10EndsAt11Unsaved", tables("10", kCustomerWithChecksum), true, 2, false,
         tables("11", kCustomerWithChecksum), false, false},
        {"Version12IsLeftWithAWarning", tables("12", kCustomerWithChecksum), false, 0, false,
         tables("12", kCustomerWithChecksum), false, true},
        {"EverySynchronisedTableGainsAChecksum", tables("11", checksumTables), false, 0, false,
         tables("11", checksumAdded), false, false},
        {"RMS1QuantityDiscountIsReverted", tables("8", kOldQuantityDiscount), true, 1, false,
         tables("11", shippedQuantityDiscount(1, QStringLiteral("0"))), true, false},
        {"RMS2QuantityDiscountIsReverted", tables("8", kOldQuantityDiscount), true, 2, false,
         tables("11", shippedQuantityDiscount(2, QStringLiteral("0"))), true, false},
        {"NonRMSDatabaseKeepsQuantityDiscount", tables("8", kOldQuantityDiscount), true, 0, false,
         tables("11", kOldQuantityDiscount), false, false},
        {"WithoutDatabaseQuantityDiscountWaits", tables("8", kOldQuantityDiscount), false, 1, false,
         tables("8", kOldQuantityDiscount), false, false},
        {"Version7WithoutDatabaseStopsAt8", tables("7", kOldQuantityDiscount), false, 1, false,
         tables("8", kOldQuantityDiscount), true, false},
        {"CorruptShippedFileKeepsTheTable", tables("8", kOldQuantityDiscount), true, 1, true,
         tables("11", kOldQuantityDiscount), false, false},
        {"Version7CorruptShippedFileStillSavesTheTitle", tables("7", kCustomerWithChecksum + kOldQuantityDiscount),
         true, 1, true, tables("11", customerWithTitle + kOldQuantityDiscount), true, false},
    };
}

class CheckTableVersionTest : public ProfileFolderTest, public ::testing::WithParamInterface<VersionCase> {
protected:
    void SetUp() override
    {
        // Must run, since it creates the store that the test dereferences.
        ProfileFolderTest::SetUp();
        m_init = m_dir.filePath(QStringLiteral("install/Init")) + QLatin1Char('/');
        for (int generation : {1, 2}) {
            // The shipped tables are enabled while the expected ones have ENABLED="0", so the
            // replacement has to carry over the state of the user's table. The corrupt variant
            // ends with its elements still open and cannot be parsed.
            const QByteArray content = GetParam().corruptShipped
                                           ? QByteArray("<TABLES><TABLE NAME=\"QuantityDiscount\">")
                                           : tables(QStringLiteral("11"), shippedQuantityDiscount(generation, "1")).toUtf8();
            writeFile(m_init, QStringLiteral("Migration_QtyDiscount_RMS%1.xml").arg(generation), content);
        }
    }

    QString m_init;
    QStringList m_askedFiles;
};

TEST_P(CheckTableVersionTest, UpgradesStepByStep)
{
    const VersionCase& c = GetParam();
    // The generation callback answers with the case's number even without a connection, so the
    // cases at generation 1 that stay at version 8 depend on the connected flag alone.
    DocumentVersioning versioning(
        *m_store,
        [this](const QString& name) {
            m_askedFiles.append(name);
            return m_init + name;
        },
        [&c] { return c.generation; }, [this](const QString& text, quint32 color) { m_log.append({text, color}); });
    QDomDocument document = parseWideStringXML(c.document, QStringLiteral("tables"));
    ASSERT_FALSE(document.isNull());

    // The starting version is read from the document before the call changes it.
    const bool result =
        versioning.CheckTableVersion(document, c.connected, TableDefinitions::documentVersion(document));

    EXPECT_EQ(canonicalXml(document.documentElement()), c.expected);
    EXPECT_EQ(result, c.expectedResult);
    const QStringList expectedRed =
        c.expectedWarning ? QStringList{QStringLiteral(
                                "WARNING: Table definitions may be incompatible with this version of Qmx Sync!")}
                          : QStringList{};
    EXPECT_EQ(redLines(), expectedRed);
    // The shipped file is asked for exactly once, and only when there is a QuantityDiscount table
    // to replace and the database has a known generation.
    if (c.connected && (c.generation == 1 || c.generation == 2) && c.document.contains(u"QuantityDiscount"))
        EXPECT_EQ(m_askedFiles, QStringList{QStringLiteral("Migration_QtyDiscount_RMS%1.xml").arg(c.generation)});
    else
        EXPECT_TRUE(m_askedFiles.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Steps, CheckTableVersionTest, ::testing::ValuesIn(versionCases()),
                         [](const auto& info) { return info.param.name; });

struct GenerationCase {
    const char* name;
    const char* schema;  // empty: no QuantityDiscount table
    int expected;
};

class GetRMSVersionTest : public ::testing::TestWithParam<GenerationCase> {};

// The second generation has both Quantity1 and the percent column, so the percent column must
// decide. It is created in lower case, so the name has to be compared without case.
TEST_P(GetRMSVersionTest, TellsTheGenerationByTheColumns)
{
    QTemporaryDir dir;
    db::Connection connection;
    connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath("pos.sqlite"));
    connection.open();
    // The Item table is always created, so a result of 0 comes from the missing QuantityDiscount
    // table and not from an empty database.
    db::Command create(connection);
    create.setText(QStringLiteral("CREATE TABLE Item (ID INTEGER PRIMARY KEY)"));
    create.execute();
    if (*GetParam().schema) {
        create.setText(QString::fromUtf8(GetParam().schema));
        create.execute();
    }
    EXPECT_EQ(getRMSVersion(connection), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Schemas, GetRMSVersionTest,
    ::testing::Values(GenerationCase{"NoTable", "", 0},
                      GenerationCase{"Generation1",
                                     "CREATE TABLE QuantityDiscount (ID INTEGER PRIMARY KEY, Quantity1 INTEGER)", 1},
                      GenerationCase{"Generation2",
                                     "CREATE TABLE QuantityDiscount (ID INTEGER PRIMARY KEY, Quantity1 INTEGER, "
                                     "percentoffprice1 DOUBLE)",
                                     2}),
    [](const auto& info) { return std::string(info.param.name); });

// A connection that was never opened gives 0 without an exception, the same answer as a database
// without the table.
TEST(GetRMSVersion, AClosedConnectionGivesNoGeneration)
{
    db::Connection connection;
    EXPECT_EQ(getRMSVersion(connection), 0);
}

}  // namespace
}  // namespace qmx::test
