/*
 * Checks how a profile is configured: a chosen navigation is merged into the table definitions,
 * and entered property values are stored and passed on to the POS. The fixture writes a real
 * Tables.XML into a temporary profile folder and loads it, and each test then runs
 * configureProfile() on it. Results are checked in the loaded document, in the saved file and by
 * counting backups. A separate test runs lookup queries against a SQLite database.
 */
#include "ui/profile_configuration.h"

#include "common/xml_helpers.h"
#include "config/profile_document_store.h"
#include "config/table_document.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// The starting point for every fixture test. StoreID has its value as plain text, while PriceLevel
// has only a LOOKUP and no value yet. MTIME is an old time, so a later save shows as a larger
// number.
const QByteArray kTables =
    "<TABLES VERSION=\"11\" MTIME=\"1700000000\" EDITIONCODE=\"RMSSO\">"
    "<TABLE NAME=\"Item\" ENABLED=\"1\"><MAPPINGS><MAPPING TARGET=\"category_link\">CategoryID</MAPPING>"
    "<MAPPING TARGET=\"product_departmentid\">DepartmentID</MAPPING></MAPPINGS></TABLE>"
    "<TABLE NAME=\"Department\" ENABLED=\"1\"><DEFINITION>pos</DEFINITION></TABLE>"
    "<PROPERTIES><PROPERTY NAME=\"StoreID\">1</PROPERTY>"
    "<PROPERTY NAME=\"PriceLevel\"><LOOKUP>SELECT 1</LOOKUP></PROPERTY></PROPERTIES></TABLES>";

// Lists the tables directly under the root, with order and letter case kept, so a replaced or
// appended table shows in the comparison.
QStringList tableNames(const QDomDocument& document)
{
    QStringList names;
    for (QDomElement t = document.documentElement().firstChildElement(QStringLiteral("TABLE")); !t.isNull();
         t = t.nextSiblingElement(QStringLiteral("TABLE")))
        names.append(t.attribute(QStringLiteral("NAME")));
    return names;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A profile folder with real table definitions and a navigation document in its factory
// defaults; the POS properties written are recorded.
class ProfileConfigurationTest : public ::testing::Test {
protected:
    // The order matters: the settings folder decides where Tables.XML goes, and the file must be
    // there before LoadTableXML() reads it. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_store.setSettingsDir(m_store.GetProfileSettingDir(QStringLiteral("Shop")));
        test::writeFile(m_store.SettingsDir(), QStringLiteral("Tables.XML"), kTables);
        m_tables.LoadTableXML();
        ASSERT_FALSE(m_tables.TableXML().isNull());
    }

    // A test that does not call this has no navigation document, and navigationConfigurable() is
    // then false.
    void writeNavigation(const QByteArray& content)
    {
        test::writeFile(QFileInfo(m_navigation).path(), QFileInfo(m_navigation).fileName(), content);
    }

    // The callback stands in for the POS and adds each property to written as NAME=value. It
    // captures the fixture, so the result must not outlive the test.
    ProfileConfiguration configuration()
    {
        return ProfileConfiguration(m_tables, m_store, m_navigation, [this](const QString& name, const QString& value) {
            written.append(name + QLatin1Char('=') + value);
        });
    }
    QDomElement table(const QString& name) const { return getTableDefinition(m_tables.TableXML(), name); }
    // Gives an empty string when the item table or the mapping is absent, which the
    // ItemTableRemoved case relies on.
    QString mapping(const QString& target) const
    {
        return GetElementContent(getFieldMapping(table(QStringLiteral("Item")), target), QString());
    }
    QByteArray savedTables() const { return readBytes(m_store.SettingsDir() + QStringLiteral("Tables.XML")); }
    int backups() const
    {
        return int(QDir(m_store.SettingsDir()).entryList({QStringLiteral("Tables.BAK-*")}, QDir::Files).size());
    }

    // Initialised in declaration order: the store and the navigation path need m_dir, and the
    // table definitions need the store. Reordering these members would use one before it is built.
    QTemporaryDir m_dir;
    ProfileDocumentStore m_store{m_dir.path(), {}, {}};
    TableDefinitions m_tables{m_store, {}};
    QString m_navigation = m_dir.filePath(QStringLiteral("Shop/FactoryDefaults/RMSSO-navigation.xml"));
    QStringList written;
};

struct NavigationCase {
    const char* label;
    const char* document;
    // Selects the navigation type: WEB when true, POS when false.
    bool web;
    // The result of configureProfile(). It is false when no navigation matches, but also when one
    // was applied and left no item table; saved tells the two apart.
    bool applied;
    const char* categoryMap;  // the item table's category_link afterwards
    const char* departmentMap;
    std::vector<const char*> tables;  // the table names afterwards, in order
    // Empty when the Department table is gone.
    const char* departmentDefinition;
    bool saved = true;  // Tables.XML was saved, the old one kept as a backup
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class NavigationTest : public ProfileConfigurationTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(NavigationTest, TheChosenNavigationIsAppliedToTheTableDefinitions)
{
    const NavigationCase& c = GetParam();
    writeNavigation(c.document);
    ProfileConfiguration config = configuration();
    ASSERT_TRUE(config.navigationConfigurable());
    QString problem;
    // Without property values (nullopt), only the navigation part runs.
    EXPECT_EQ(config.configureProfile(c.web, std::nullopt, &problem), c.applied);
    // Even a false result leaves the text empty here: finding no navigation of the wanted type is
    // not a problem to report.
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();

    EXPECT_EQ(mapping(QStringLiteral("category_link")), QString::fromUtf8(c.categoryMap));
    EXPECT_EQ(mapping(QStringLiteral("product_departmentid")), QString::fromUtf8(c.departmentMap));
    QStringList expected;
    for (const char* name : c.tables)
        expected.append(QString::fromUtf8(name));
    EXPECT_EQ(tableNames(m_tables.TableXML()), expected);
    // Table lookup ignores letter case: after PosNavigation the table is called "department" and
    // is still found as "Department".
    EXPECT_EQ(GetElementContent(table(QStringLiteral("Department")).firstChildElement(QStringLiteral("DEFINITION")),
                                QString()),
              QString::fromUtf8(c.departmentDefinition));
    // What was applied is on disk, the old definitions kept as a backup.
    EXPECT_EQ(tableNames(parseXmlBytes(savedTables(), QStringLiteral("saved"))), expected);
    EXPECT_EQ(backups(), c.saved ? 1 : 0);
}

// TYPE is written in mixed case to show that matching ignores it. The first web navigation has no
// CATEGORYMAP, so the default applies. The second would set the category map to "Second" and add a
// table of that name if it were applied as well.
const char* const kBoth =
    "<NAVIGATIONS><NAVIGATION TYPE=\"pos\"><TABLES><TABLE NAME=\"department\"><DEFINITION>pos again</DEFINITION>"
    "</TABLE></TABLES></NAVIGATION>"
    "<NAVIGATION TYPE=\"Web\" DEPARTMENTMAP=\"StoreDepartment\"><TABLES>"
    "<TABLE NAME=\"Department\"><DEFINITION>web</DEFINITION></TABLE>"
    "<TABLE NAME=\"Quillmart_WebDepartment\" ENABLED=\"1\"/><TABLE NAME=\"Customer\" ENABLED=\"remove\"/>"
    "</TABLES></NAVIGATION>"
    "<NAVIGATION TYPE=\"WEB\" CATEGORYMAP=\"Second\"><TABLE NAME=\"Second\"/></NAVIGATION></NAVIGATIONS>";

// A table replaces the one of the same name in its place, takes over the new spelling and
// otherwise goes to the end. For WebNavigation, Department keeps its second position with the
// definition "web", and Quillmart_WebDepartment follows it. A missing map attribute gives
// WebCategoryID or WebDepartmentID, for a POS navigation too. ENABLED="remove" works in any letter
// case and deletes the table.
INSTANTIATE_TEST_SUITE_P(
    ProfileConfiguration, NavigationTest,
    ::testing::Values(
        // The first web navigation only; its default category map; a removal of a table the
        // definitions do not have changes nothing.
        NavigationCase{"WebNavigation", kBoth, true, true, "WebCategoryID", "StoreDepartment",
                       {"Item", "Department", "Quillmart_WebDepartment"}, "web"},
        NavigationCase{"PosNavigation", kBoth, false, true, "WebCategoryID", "WebDepartmentID",
                       {"Item", "department"}, "pos again"},
        // Tables straight under the navigation; a removal of a table the definitions have.
        NavigationCase{"TablesWithoutHolder",
                       "<NAVIGATIONS><NAVIGATION TYPE=\"WEB\" CATEGORYMAP=\"WebCat\">"
                       "<TABLE NAME=\"DEPARTMENT\" ENABLED=\"Remove\"/></NAVIGATION></NAVIGATIONS>",
                       true, true, "WebCat", "WebDepartmentID", {"Item"}, ""},
        // Without the wanted type nothing changes.
        NavigationCase{"NoNavigationOfTheType",
                       "<NAVIGATIONS><NAVIGATION TYPE=\"POS\"><TABLE NAME=\"Item\"/></NAVIGATION></NAVIGATIONS>",
                       true, false, "CategoryID", "DepartmentID", {"Item", "Department"}, "pos", false},
        // Applied, but without an item table the result is false.
        NavigationCase{"ItemTableRemoved",
                       "<NAVIGATIONS><NAVIGATION TYPE=\"WEB\"><TABLE NAME=\"item\" ENABLED=\"REMOVE\"/>"
                       "</NAVIGATION></NAVIGATIONS>",
                       true, false, "", "", {"Department"}, "pos"}),
    [](const ::testing::TestParamInfo<NavigationCase>& info) { return std::string(info.param.label); });

TEST_F(ProfileConfigurationTest, ANavigationDocumentThatDoesNotParseChangesNoTableAndSaysWhy)
{
    // Both elements are left open, so the parser rejects the document.
    writeNavigation("<NAVIGATIONS><NAVIGATION TYPE=\"WEB\">");
    const QByteArray before = savedTables();
    QString problem;
    EXPECT_FALSE(configuration().configureProfile(true, std::nullopt, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("could not be read"))) << problem.toStdString();
    EXPECT_TRUE(problem.contains(QStringLiteral("RMSSO-navigation.xml")));
    // Comparing bytes also rules out a save that would only renew MTIME.
    EXPECT_EQ(savedTables(), before);
    EXPECT_EQ(backups(), 0);
    EXPECT_EQ(mapping(QStringLiteral("category_link")), QStringLiteral("CategoryID"));
}

TEST_F(ProfileConfigurationTest, WithoutANavigationDocumentOnlyThePropertyValuesAreWritten)
{
    ProfileConfiguration config = configuration();
    EXPECT_FALSE(config.navigationConfigurable());
    // The properties come in document order: StoreID first, then PriceLevel.
    QList<TableProperty> entered = m_tables.TableProperties();
    ASSERT_EQ(entered.size(), 2);
    entered[0].value = QStringLiteral("1");  // unchanged
    entered[1].value = QStringLiteral("3");  // the lookup's key, into a VALUE element made for it
    // False because no navigation was applied, although the values are saved; the result does not
    // tell whether properties were stored.
    EXPECT_FALSE(config.configureProfile(true, entered));

    // One changed value causes all entered values to be written, including the unchanged StoreID,
    // with the names in upper case.
    EXPECT_EQ(written, (QStringList{QStringLiteral("STOREID=1"), QStringLiteral("PRICELEVEL=3")}));
    EXPECT_EQ(m_tables.TablePropertyLines(), written);
    const QDomDocument saved = parseXmlBytes(savedTables(), QStringLiteral("saved"));
    const QDomElement priceLevel =
        saved.documentElement().firstChildElement(QStringLiteral("PROPERTIES")).lastChildElement(QStringLiteral("PROPERTY"));
    EXPECT_EQ(GetElementContent(priceLevel.firstChildElement(QStringLiteral("VALUE")), QString()), QStringLiteral("3"));
    // The new VALUE stands beside the LOOKUP, so the query is still there for the next time.
    EXPECT_EQ(GetElementContent(priceLevel.firstChildElement(QStringLiteral("LOOKUP")), QString()),
              QStringLiteral("SELECT 1"));
    EXPECT_GT(saved.documentElement().attribute(QStringLiteral("MTIME")).toLongLong(), 1700000000);
    EXPECT_EQ(backups(), 1);

    // The same values again change nothing: no save, no write.
    written.clear();
    EXPECT_FALSE(config.configureProfile(true, m_tables.TableProperties()));
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(backups(), 1);
}

// Each row becomes key=value from the columns so named, and a value may contain "=" itself. In the
// second query, CASE passes only the name in row 3 to json(), where "Broken" is not valid JSON and
// raises an error. The two rows already read are still returned.
TEST(PropertyLookupItemsTest, TheLinesReadBeforeAFailureAreKept)
{
    db::Connection connection;
    connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") +
                                   QDir(test::testHome()).filePath(QStringLiteral("lookup.sqlite")));
    connection.open();
    db::Command command(connection);
    command.setText(QStringLiteral("CREATE TABLE Levels (id INTEGER, name TEXT)"));
    command.execute();
    command.setText(QStringLiteral("INSERT INTO Levels VALUES (1, 'Retail'), (2, 'Trade=Wholesale'), (3, 'Broken')"));
    command.execute();

    EXPECT_EQ(PropertyLookupItems(connection, QStringLiteral("SELECT id AS key, name AS value FROM Levels ORDER BY id")),
              (QStringList{"1=Retail", "2=Trade=Wholesale", "3=Broken"}));
    // The third row raises inside the query (unsorted, so rows come as they are read).
    EXPECT_EQ(PropertyLookupItems(connection, QStringLiteral("SELECT id AS key, CASE WHEN id < 3 THEN name ELSE "
                                                             "json(name) END AS value FROM Levels")),
              (QStringList{"1=Retail", "2=Trade=Wholesale"}));
    // A query that fails before its first row gives an empty list and no exception.
    EXPECT_EQ(PropertyLookupItems(connection, QStringLiteral("SELECT * FROM Missing")), QStringList());
}

}  // namespace
}  // namespace qmx
