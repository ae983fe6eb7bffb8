// What the SQL Server mirror and POS plugins share and where they differ only in names: the
// facade's choice, their names, cache-table names and the uninstall.
#include "dao/dao_base.h"
#include "dao/plugins/dao_plugin_lsone.h"
#include "dao/plugins/dao_plugin_mssql_mirror.h"
#include "dao/plugins/dao_plugin_navision.h"
#include "dao/plugins/dao_plugin_pacre.h"
#include "mssql_family_fixture.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace qmx
{
namespace
{

using test::RecordingSession;

// One row per plugin, used by several tests. The kind is what identifies a row: Navision and LsOne
// both report the name "MSSQL", so pluginName alone could not tell them apart.
struct FamilyCase {
    const char* name;
    DAOPluginKind kind;
    const char* connection;   // how the facade recognises the database: a word of the connection string
    // Empty where the connection string is enough, as for QBPOS_Shop and QuillmartREPRO in the
    // catalog name.
    QStringList tables;       // or tables of its schema
    const char* pluginName;   // myName
    const char* kexTable;     // KexTableName
    const char* webCategory;  // prefixNavTable("WebCategory")
    bool uninstalls;          // removes the trigger and the POS buttons
};

void PrintTo(const FamilyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Navision's tables are Pacre's two plus "NAV App Tenant App", so the pair of rows fixes a
// precedence: with that extra table present the facade must choose NAVISION, although the Pacre
// tables are there as well.
const FamilyCase kFamily[] = {
    {"QuickBooks",
     DAOPluginKind::MSSQLQBPOS,
     "Provider=SQLOLEDB.1;Password=Hunter2;User ID=sa;Initial Catalog=QBPOS_Shop;Data Source=shop",
     {},
     "QuickBooks",
     "quillbay_kextable",
     "Quillmart_WebCategory",
     false},
    {"RetailPro9",
     DAOPluginKind::MSSQLReproV9,
     "Provider=SQLNCLI11;Password=Hunter2;User ID=sa;Initial Catalog=QuillmartREPRO;Data Source=shop",
     {},
     "MSSQLREPROv9",
     "qmxKex",
     "qmxWebCategory",
     false},
    {"Navision",
     DAOPluginKind::NAVISION,
     "Provider=SQLOLEDB.1;Password=Hunter2;Initial Catalog=Nav;Data Source=shop",
     {"NAV App Tenant App", "Inventory_Reference", "Inventory_Image"},
     "MSSQL",
     "quillbay_kextable",
     "Quillmart_WebCategory",
     true},
    {"Pacre",
     DAOPluginKind::PACRE,
     "Provider=SQLOLEDB.1;Password=Hunter2;Initial Catalog=Pacre;Data Source=shop",
     {"Inventory_Reference", "Inventory_Image"},
     "PACRE:MSSQL",
     "quillbay_kextable",
     "Quillmart_WebCategory",
     true},
    {"LsOne",
     DAOPluginKind::LSONE,
     "Provider=MSOLEDBSQL;Password=Hunter2;Initial Catalog=LSOne;Data Source=shop",
     {"LSHFLOORLAYOUT", "KITCHENDISPLAYLOG"},
     "MSSQL",
     "quillbay_kextable",
     "Quillmart_WebCategory",
     true},
};

// GoogleTest builds a new fixture for each test, so both logs start empty. Tests that need the
// facade's choice go through reconfigure; the others take the plugin straight from the registry
// with makePlugin.
class MSSQLFamilyTest : public ::testing::TestWithParam<FamilyCase>
{
protected:
    // The plugin of the case, made the way the facade makes it.
    std::unique_ptr<TQuillSyncDAOPluginBase> makePlugin(RecordingSession& session)
    {
        const DAOPluginFactory* factory = builtInDAOPlugins().find(GetParam().kind);
        // A fatal assertion can't be used in a function that returns a value. An unknown kind is
        // therefore noted here and returned as null, and the caller's ASSERT_TRUE(plugin) ends the
        // test.
        EXPECT_NE(factory, nullptr);
        // The plugin goes on using the session after this call, as the uninstall test shows by
        // finding its statements there. Callers declare the session before the plugin so that it
        // is destroyed after it.
        return factory ? (*factory)(session, log.debugger(), session.tableExistsTest(), Keys()) : nullptr;
    }

    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
};

TEST_P(MSSQLFamilyTest, TheFacadeChoosesThePluginOfItsDatabase)
{
    const FamilyCase& c = GetParam();
    RecordingSession session(QString::fromLatin1(c.connection));
    // Must come before reconfigure, since three of the rows are recognised by these tables.
    session.setTables(c.tables);
    TQuillSyncDAOBase dao(userLog.sink(), log.debugger());
    dao.reconfigure(session);
    ASSERT_EQ(dao.pluginKind(), c.kind) << userLog.text().toStdString();
    EXPECT_EQ(dao.myName(), QString::fromLatin1(c.pluginName));
    EXPECT_EQ(dao.databaseType(), QStringLiteral("MSSQL"));
    // Asked through the facade, so this also shows that the call reaches the chosen plugin:
    // RetailPro9 answers qmxKex where the other rows answer quillbay_kextable.
    EXPECT_EQ(dao.KexTableName(), QString::fromLatin1(c.kexTable));
    EXPECT_TRUE(userLog.messages(LogColor::Red).isEmpty()) << userLog.text().toStdString();
}

TEST_P(MSSQLFamilyTest, NamesAndTheSqlServerDialect)
{
    // The same connection serves every row, because makePlugin selects by kind and the facade's
    // recognition plays no part here.
    RecordingSession session(test::kMssqlConnection);
    const auto plugin = makePlugin(session);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->prefixNavTable(QStringLiteral("WebCategory")), QString::fromLatin1(GetParam().webCategory));
    // The dialect every SQL Server plugin shares.
    EXPECT_EQ(plugin->escapeTableName(QStringLiteral("a]b")), QStringLiteral("[a]]b]"));
    // The result already carries its outer quotes, so a caller must not add its own. Quotes inside
    // are doubled, as the closing bracket is in a table name.
    EXPECT_EQ(plugin->escapeString(QStringLiteral("O'Brien")), QStringLiteral("'O''Brien'"));
    EXPECT_EQ(plugin->withNoLock(QStringLiteral("[Item]")), QStringLiteral("[Item] WITH (NOLOCK) "));
}

TEST_P(MSSQLFamilyTest, DatesReadTheSameUnderEveryLoginLanguage)
{
    // Under a day-month-year login language datetime reads '2024-02-23 17:05:09' as month 23;
    // ISO 8601 with its "T" does not depend on the language or DATEFORMAT.
    RecordingSession session(test::kMssqlConnection);
    const auto plugin = makePlugin(session);
    ASSERT_TRUE(plugin);
    const QDateTime now(QDate(2024, 2, 23), QTime(17, 5, 9));
    // The clock has to be fixed before the cases below are set up, because their initialisers
    // generate the SQL at once. The expected dates count back from it: 23 February less seven days
    // is the 16th for the mail queue, less one day the 22nd for the thank-you mail.
    plugin->setClock([now] { return now; });
    EXPECT_EQ(plugin->formatDate(now), QStringLiteral("'2024-02-23T17:05:09'"));
    const struct {
        const char* name;
        QString statement;
        QStringList dates;
    } cases[] = {
        {"mail queue", plugin->getMailerQuerySQL(), {"< '2024-02-23T17:05:09'", "> '2024-02-16T17:05:09'"}},
        {"thank-you mail", plugin->generateQmxMailOrderInsertionSQL({}), {", '2024-02-23T17:05:09',", ",'2024-02-22T17:05:09',"}},
    };
    // Matches a quoted date whatever follows the day, so a literal with a space in place of the
    // "T" is counted too.
    static const QRegularExpression anyDate(QStringLiteral("'\\d{4}-\\d\\d-\\d\\d[^']*'"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& date : c.dates)
            EXPECT_TRUE(c.statement.contains(date)) << c.statement.toStdString();
        // Together with the checks above this leaves no room for a stray date: a third literal in
        // another format would make the count 3 instead of 2.
        EXPECT_EQ(c.statement.count(anyDate), c.dates.size()) << c.statement.toStdString();
    }
}

TEST_P(MSSQLFamilyTest, UninstallRemovesOnlyWhatTheProgramAddedToAPos)
{
    RecordingSession session(test::kMssqlConnection);
    const auto plugin = makePlugin(session);
    ASSERT_TRUE(plugin);
    // Success is expected from the mirrors as well, where there is nothing to remove and no
    // statement is sent.
    EXPECT_TRUE(plugin->ExecuteDatabaseUninstall());
    // A mirror belongs to its mirroring process; a POS keeps its tables but loses the
    // program's trigger and buttons.
    const QStringList texts = session.texts();
    if (GetParam().uninstalls) {
        // Fatal because at(1) needs a second entry. The order is checked too, trigger first and
        // buttons second, and contains() compares case, so the trigger's odd capitals matter.
        ASSERT_EQ(texts.size(), 2);
        EXPECT_TRUE(texts.at(0).contains(QLatin1String("drop trigger tr_QuillmartWeboRderCommitted")));
        EXPECT_TRUE(texts.at(1).contains(QLatin1String("DELETE FROM CustomButtons")));
    } else {
        EXPECT_TRUE(texts.isEmpty()) << texts.join(QLatin1Char('\n')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(SqlServerPlugins, MSSQLFamilyTest, ::testing::ValuesIn(kFamily),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

// Holds a maker instead of a kind, so the plugin is built directly from its class without the
// registry or the facade.
struct CacheNameCase {
    const char* name;
    std::function<std::unique_ptr<TQuillSyncDAOPluginBase>(RecordingSession&, TqmAppDebugger&)> make;
    const char* profile;
    const char* expected;
};

void PrintTo(const CacheNameCase& c, std::ostream* os)
{
    *os << c.name;
}

// Plugin appears in no parameter and can't be deduced, so the tables name it, as in
// make<TQuillSyncDAOPluginPACRE>. The class must derive from the plugin base and be constructible
// from these three arguments.
template <class Plugin>
std::unique_ptr<TQuillSyncDAOPluginBase> make(RecordingSession& session, TqmAppDebugger& debugger)
{
    return std::make_unique<Plugin>(session, debugger, session.tableExistsTest());
}

class MSSQLFamilyCacheNameTest : public ::testing::TestWithParam<CacheNameCase>
{
};

TEST_P(MSSQLFamilyCacheNameTest, CacheTablesAreNamedAfterProfileAndTable)
{
    RecordingSession session(test::kMssqlConnection);
    test::DebugLogCapture log;
    const auto plugin = GetParam().make(session, log.debugger());
    // The profile is read as UTF-8 so that an accented letter arrives as one character. Both parts
    // are reduced to lower-case letters and digits: "Item Master" gives itemmaster, "Shop 1" gives
    // shop1, and the last letter and hyphen of the LsOne profile vanish, leaving caf2.
    const QString name
        = plugin->formatInternalTableName(QStringLiteral("Item Master"), QString::fromUtf8(GetParam().profile));
    EXPECT_EQ(name, QString::fromLatin1(GetParam().expected));
    // The data-source designer leaves every such name out of its list.
    EXPECT_TRUE(TQuillSyncDAOBase::isInternalTableName(name));
}

// Two schemes are covered. RetailPro9 puts the profile in whatever it is, so an empty one leaves a
// double underscore. The others use Cartlane_ for an empty profile or exactly "Default", and
// QmxSync_ plus the profile otherwise; lower-case "default" counts as a named profile.
INSTANTIATE_TEST_SUITE_P(
    Profiles, MSSQLFamilyCacheNameTest,
    ::testing::Values(
        CacheNameCase{"RetailPro9Default", make<TQuillSyncDAOPluginMSSQLReproV9>, "Default", "qmx_default_itemmaster"},
        CacheNameCase{"RetailPro9NoProfile", make<TQuillSyncDAOPluginMSSQLReproV9>, "", "qmx__itemmaster"},
        CacheNameCase{"RetailPro9Named", make<TQuillSyncDAOPluginMSSQLReproV9>, "Shop 1", "qmx_shop1_itemmaster"},
        CacheNameCase{"QuickBooksDefault", make<TQuillSyncDAOPluginMSSQLQBPOS>, "Default", "Cartlane_itemmaster"},
        CacheNameCase{"QuickBooksLowerCaseDefault", make<TQuillSyncDAOPluginMSSQLQBPOS>, "default",
                      "QmxSync_default_itemmaster"},
        CacheNameCase{"PacreNoProfile", make<TQuillSyncDAOPluginPACRE>, "", "Cartlane_itemmaster"},
        CacheNameCase{"LsOneNamed", make<TQuillSyncDAOPluginLSONE>, "Caf\xC3\xA9-2", "QmxSync_caf2_itemmaster"},
        CacheNameCase{"NavisionDefault", make<TQuillSyncDAOPluginNAVISION>, "Default", "Cartlane_itemmaster"}),
    [](const ::testing::TestParamInfo<CacheNameCase>& info) { return std::string(info.param.name); });

// The ids are text because the method takes text. An empty orderBy means the statement must end
// after its WHERE clause, without ORDER BY.
struct PackingListCase {
    const char* name;
    std::function<std::unique_ptr<TQuillSyncDAOPluginBase>(RecordingSession&, TqmAppDebugger&)> make;
    const char* exchangeId;
    const char* orderBy;
    const char* expected;
};

void PrintTo(const PackingListCase& c, std::ostream* os)
{
    *os << c.name;
}

class MSSQLFamilyPackingListTest : public ::testing::TestWithParam<PackingListCase>
{
};

TEST_P(MSSQLFamilyPackingListTest, PackingListsSelectTheLinesOfOneOrder)
{
    RecordingSession session(test::kMssqlConnection);
    test::DebugLogCapture log;
    const auto plugin = GetParam().make(session, log.debugger());
    // Compares the whole statement character by character, double spaces included, so a change of
    // layout in a plugin's SQL needs the same change here.
    EXPECT_EQ(plugin->getPackingListItemsSQLByExchangeID(QString::fromLatin1(GetParam().exchangeId),
                                                         QString::fromLatin1(GetParam().orderBy)),
              QString::fromLatin1(GetParam().expected));
}

// The id counts only if the whole text is a number, with blanks around it ignored: " 7 " gives 7,
// while "42 OR 1=1" gives 0 and not 42. Adjacent literals are joined without a separator, so the
// space at the end of a piece is part of the SQL.
INSTANTIATE_TEST_SUITE_P(
    Plugins, MSSQLFamilyPackingListTest,
    ::testing::Values(
        PackingListCase{
            "Pacre", make<TQuillSyncDAOPluginPACRE>, "42", "d.num",
            "SELECT COALESCE(barcode, ItemNum) as ItemLookupCode,  d.ItemID as OrderItemID, d.quantity as "
            "OrderItemQuantity, (d.description + CASE WHEN LEN(CONVERT(nvarchar,d.itemcomment)) > 0 THEN "
            "':'+d.itemcomment ELSE '' END) as OrderItemDescription,  d.price as OrderItemPrice,   '' as "
            "BinLocation  FROM quillmart_weborderdetail d LEFT JOIN quillbay_kextable p ON p.ItemID=d.itemid "
            "LEFT JOIN Inventory_Reference r ON p.ItemID=r.ID  WHERE weborderid=42 ORDER BY d.num"},
        // Only the number reaches the statement.
        PackingListCase{
            "PacreNotANumber", make<TQuillSyncDAOPluginPACRE>, "42 OR 1=1", "",
            "SELECT COALESCE(barcode, ItemNum) as ItemLookupCode,  d.ItemID as OrderItemID, d.quantity as "
            "OrderItemQuantity, (d.description + CASE WHEN LEN(CONVERT(nvarchar,d.itemcomment)) > 0 THEN "
            "':'+d.itemcomment ELSE '' END) as OrderItemDescription,  d.price as OrderItemPrice,   '' as "
            "BinLocation  FROM quillmart_weborderdetail d LEFT JOIN quillbay_kextable p ON p.ItemID=d.itemid "
            "LEFT JOIN Inventory_Reference r ON p.ItemID=r.ID  WHERE weborderid=0"},
        PackingListCase{
            "RetailPro9", make<TQuillSyncDAOPluginMSSQLReproV9>, " 7 ", "",
            "SELECT UPC as ItemLookupCode,  '' as BinLocation,  quillmart_weborderdetail.ItemID as "
            "OrderItemID, quillmart_weborderdetail.quantity as OrderItemQuantity, "
            "quillmart_weborderdetail.description as OrderItemDescription,  quillmart_weborderdetail.price as "
            "OrderItemPrice,   Item.*, qmxKex.*  FROM quillmart_weborderdetail    LEFT JOIN qmxKex ON "
            "quillmart_weborderdetail.ItemID=qmxKex.ItemID   LEFT JOIN Item ON qmxKex.ItemID=Item.itemNum    "
            "WHERE weborderid=7"},
        PackingListCase{
            "RetailPro9NotANumber", make<TQuillSyncDAOPluginMSSQLReproV9>, "7; DROP TABLE Item", "Item.UPC",
            "SELECT UPC as ItemLookupCode,  '' as BinLocation,  quillmart_weborderdetail.ItemID as "
            "OrderItemID, quillmart_weborderdetail.quantity as OrderItemQuantity, "
            "quillmart_weborderdetail.description as OrderItemDescription,  quillmart_weborderdetail.price as "
            "OrderItemPrice,   Item.*, qmxKex.*  FROM quillmart_weborderdetail    LEFT JOIN qmxKex ON "
            "quillmart_weborderdetail.ItemID=qmxKex.ItemID   LEFT JOIN Item ON qmxKex.ItemID=Item.itemNum    "
            "WHERE weborderid=0 ORDER BY Item.UPC"}),
    [](const ::testing::TestParamInfo<PackingListCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx
