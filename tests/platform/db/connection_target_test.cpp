/*
 * Table-driven checks of how a stored connection string becomes a Qt driver name and its settings,
 * which strings are refused, and which back end a string is judged to name. Small builders make
 * the expected ConnectionTarget values, the parameterised tests feed each row to
 * mapConnectionString, and two plain tests cover the back-end predicates and qtOdbcDatabaseName.
 * The table rows are the specification: a new form of string is covered by adding a row, not a
 * test. Nothing here opens a database.
 */
#include "platform/db/connection_target.h"

#include "platform/db/database_error.h"
#include "platform/qt_printers.h"

#include <gtest/gtest.h>
#include <ostream>

namespace qmx::db {

// GoogleTest finds this printer through the namespace of its argument, so it has to stand beside
// ConnectionTarget and not in the unnamed namespace below. The password member is left out, so two
// targets that differ only there print alike in a failure.
void PrintTo(const ConnectionTarget& t, std::ostream* os)
{
    *os << t.driver.toStdString() << " db=" << t.databaseName.toStdString() << " host=" << t.hostName.toStdString()
        << " port=" << t.port << " user=" << t.userName.toStdString() << " options=" << t.options.toStdString();
}

namespace {

// The last member has a default, so a row that wants the default SQL Server driver simply ends
// after its expected target.
struct MappingCase {
    const char* name;
    const char* connectionString;
    ConnectionTarget expected;
    const char* sqlServerDriver = nullptr;
};

// The members not set here keep their defaults, which is what a row expects when the mapping
// should yield a driver and a database name alone.
ConnectionTarget target(const char* driver, const char* databaseName)
{
    ConnectionTarget t;
    t.driver = QString::fromUtf8(driver);
    t.databaseName = QString::fromUtf8(databaseName);
    return t;
}

// For ODBC the whole connection string travels in the database name, so server, user and password
// are expected inside that text and not in the separate members.
ConnectionTarget odbc(const char* odbcString)
{
    return target("QODBC", odbcString);
}

ConnectionTarget sqlite(const char* file)
{
    return target("QSQLITE", file);
}

// MySQL is the one back end here whose settings are spread over the separate members. A port of -1
// is what a row expects when its string gives no PORT, as in the socket row without one.
ConnectionTarget mysql(const char* host, int port, const char* db, const char* user, const char* password,
                       const char* options = "")
{
    ConnectionTarget t = target("QMYSQL", db);
    t.hostName = QString::fromUtf8(host);
    t.port = port;
    t.userName = QString::fromUtf8(user);
    t.password = QString::fromUtf8(password);
    t.options = QString::fromUtf8(options);
    return t;
}

void PrintTo(const MappingCase& c, std::ostream* os)
{
    *os << c.connectionString;
}

class DbMapConnectionString : public ::testing::TestWithParam<MappingCase> {};

TEST_P(DbMapConnectionString, GivesTheQtDriverAndItsSettings)
{
    const MappingCase& c = GetParam();
    // A null driver in the row means the default, so only the row that names a driver shows that
    // the configured one reaches the DRIVER item.
    const QString driver = c.sqlServerDriver ? QString::fromUtf8(c.sqlServerDriver) : kDefaultSqlServerOdbcDriver;
    EXPECT_EQ(mapConnectionString(QString::fromUtf8(c.connectionString), driver), c.expected);
}

// The SQL Server rows expect a fixed order of items whatever the order given: Data Source comes
// last in the first row, yet SERVER leads after DRIVER. Quoting is undone and redone on the way:
// the quoted password a;b}c becomes {a;b}}c}, braced because of the semicolon and with its closing
// brace doubled. In the MySQL row the doubled quote in p""w'd stands for one quote inside the
// quoted Extended Properties, giving p"w'd.
const MappingCase kMappings[] = {
    {"SqlServerLogin",
     R"(Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;User ID=sa;Initial Catalog=StoreDB;Data Source=POS01\SQLEXPRESS)",
     odbc(R"(DRIVER={FreeTDS};SERVER=POS01\SQLEXPRESS;DATABASE=StoreDB;UID=sa;PWD=secret)")},
    {"SqlServerWindowsAuthentication",
     R"(Provider=SQLNCLI11;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=RMS;Data Source=.\RMS)",
     odbc(R"(DRIVER={FreeTDS};SERVER=.\RMS;DATABASE=RMS;Trusted_Connection=Yes)")},
    {"SqlServerKeysInAnyCase", "provider=sqloledb;data source=srv,1433;initial catalog=db;user id=u;password=p",
     odbc("DRIVER={FreeTDS};SERVER=srv,1433;DATABASE=db;UID=u;PWD=p")},
    {"SqlServerConfiguredDriverAndQuotedPassword",
     R"(Provider=MSOLEDBSQL19;Data Source=db.example;User ID=shop;Password="a;b}c")",
     odbc("DRIVER={ODBC Driver 18 for SQL Server};SERVER=db.example;UID=shop;PWD={a;b}}c}"),
     "ODBC Driver 18 for SQL Server"},
    {"SqliteProvider", "Provider=SQLite;Data Source=/data/mirror.db", sqlite("/data/mirror.db")},
    {"SqliteReadOnly", "Provider=SQLite;Data Source=/data/mirror.db;Read Only=True",
     [] {
         // A lambda called on the spot lets this row add the option to the builder's result within
         // the table's initialiser. The next row shows that Read Only=False leaves the options
         // empty.
         ConnectionTarget t = sqlite("/data/mirror.db");
         t.options = QStringLiteral("QSQLITE_OPEN_READONLY");
         return t;
     }()},
    {"SqliteReadOnlyOff", "Provider=SQLite;Data Source=/data/mirror.db;Read Only=False", sqlite("/data/mirror.db")},
    {"SqliteThroughOdbc",
     R"(Provider=MSDASQL.1;Persist Security Info=False;Extended Properties="DRIVER=SQLite3 ODBC Driver;Database=C:\QuillmartREPROv9\mirror.db;")",
     sqlite(R"(C:\QuillmartREPROv9\mirror.db)")},
    {"SqliteThroughOdbcWithoutClosingSemicolon",
     R"(Provider=MSDASQL.1;Persist Security Info=False;Extended Properties="DRIVER=SQLite3 ODBC Driver;Database=/srv/pos data/mirror.db")",
     sqlite("/srv/pos data/mirror.db")},
    {"MySqlThroughOdbc",
     R"(Provider=MSDASQL.1;Extended Properties="DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=db.local;PORT=3307;DATABASE=ordorite;UID=shop;PWD=p""w'd")",
     mysql("db.local", 3307, "ordorite", "shop", "p\"w'd")},
    {"MySqlOnASocket",
     R"(Provider=MSDASQL.1;Extended Properties="DRIVER={MariaDB ODBC 3.1 Driver};SERVER=localhost;SOCKET=/run/mysqld/mysqld.sock;DATABASE=shop;UID=u;PWD={a;b}")",
     mysql("localhost", -1, "shop", "u", "a;b", "UNIX_SOCKET=/run/mysqld/mysqld.sock")},
    {"MySqlUnicodeDriverOnASocket",
     R"(Provider=MSDASQL.1;Extended Properties="DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=localhost;PORT=3306;DATABASE=ordorite;UID=shop;PWD=pw;SOCKET=/run/mysqld/mysqld.sock")",
     mysql("localhost", 3306, "ordorite", "shop", "pw", "UNIX_SOCKET=/run/mysqld/mysqld.sock")},
    {"DsnThroughMsdasql", "Provider=MSDASQL.1;Persist Security Info=True;User ID=admin;Password=pw;Data Source=TGS",
     odbc("DSN=TGS;UID=admin;PWD=pw")},
    {"DsnWithoutProvider", "DSN=WindWard;UID=x;PWD={y;z}", odbc("DSN=WindWard;UID=x;PWD={y;z}")},
    {"OdbcItemsInExtendedProperties", R"(Provider=MSDASQL.1;Extended Properties="DSN=Pervasive;ServerName=host.1583")",
     odbc("DSN=Pervasive;ServerName=host.1583")},
    {"UnifyPosGetsItsSchema", "Provider=MSDASQL.1;Persist Security Info=True;User ID=sysprogress;Password=pw;Data Source=UnifyPOS",
     odbc("DSN=UnifyPOS;UID=sysprogress;PWD=pw;defaultSchema=pub")},
    {"UnifyPosSchemaAppendedOnSave", "Provider=MSDASQL.1;User ID=u;Data Source=unifypos;defaultSchema=pub",
     odbc("DSN=unifypos;UID=u;defaultSchema=pub")},
    {"UnifyPosKeepsItsOwnSchema", R"(Provider=MSDASQL.1;Extended Properties="DSN=UnifyPOS;DefaultSchema=shop")",
     odbc("DSN=UnifyPOS;DefaultSchema=shop")},
};

// The row's name becomes the end of the test's name, so names must be unique within a table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DbMapConnectionString, ::testing::ValuesIn(kMappings),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected text is a fragment of the message, so the wording around it may change without
// touching the table.
struct RefusedCase {
    const char* name;
    const char* connectionString;
    const char* expectedText;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.connectionString;
}

class DbRefusedConnectionString : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DbRefusedConnectionString, RaisesAClearErrorWithoutThePassword)
{
    const RefusedCase& c = GetParam();
    // An exception of another type is not caught here and fails the test through GoogleTest, so
    // the type of the error is checked as well as its text.
    try {
        mapConnectionString(QString::fromUtf8(c.connectionString));
        FAIL() << "no error for " << c.connectionString;
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expectedText))) << e.message().toStdString();
        // The rows that hold a password all use this word; a row with a different one would pass
        // here without proving anything.
        EXPECT_FALSE(e.message().contains(QLatin1String("secret"))) << e.message().toStdString();
    }
}

// Where a value itself is at fault the row expects that value in the message, as with the provider
// name or the port 33o6, which has a letter in place of a digit. The other rows expect the phrase
// that tells what is lacking.
const RefusedCase kRefused[] = {
    {"Empty", "", "names no database back end"},
    {"NoBackEnd", "Initial Catalog=Shop;Password=secret", "names no database back end"},
    {"UnknownProvider", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=shop.mdb;Jet OLEDB:Database Password=secret",
     "Microsoft.Jet.OLEDB.4.0"},
    {"SqlServerWithoutServer", "Provider=SQLOLEDB.1;User ID=sa;Password=secret", "names no server"},
    {"SqliteWithoutFile", "Provider=SQLite;Password=secret", "names no database file"},
    {"UnterminatedQuote", R"(Provider=MSDASQL.1;Extended Properties="DSN=x;PWD=secret)", "closing quote"},
    {"BadMySqlPort",
     R"(Provider=MSDASQL.1;Extended Properties="DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=h;PORT=33o6;PWD=secret")",
     "33o6"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DbRefusedConnectionString, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Both answers are stated for each string, so a row also shows that naming one back end does not
// make the other predicate true.
struct BackEndCase {
    const char* connectionString;
    bool sqlServer;
    bool mySql;
};

// The tests the plugin choice, the wizard and the facade share with the mapping above.
TEST(DbConnectionStringBackEnd, NamesSqlServerByItsProviderAndMySqlByItsDriver)
{
    // SQL Server is recognised only by the value of the Provider key, in any case and with spaces
    // around the equals sign; the same word in OldProvider, in a DSN or within Extended Properties
    // does not count. MySQL is recognised by the Driver item, at the top level or nested, so a
    // file called mysql.db or a DSN called mysql_shop is not enough. When a SQL Server provider
    // comes with a MySQL driver, the provider decides.
    const BackEndCase cases[] = {
        {"Provider=SQLOLEDB.1;Data Source=s", true, false},
        {"provider = sqlncli10;Server=s", true, false},
        {"Provider=SQLNCLI11;Data Source=s", true, false},
        {"Provider=MSOLEDBSQL19;Data Source=s", true, false},
        {"Provider=MSDASQL;Extended Properties=\"x=SQLOLEDB\"", false, false},
        {"OldProvider=SQLOLEDB;DSN=x", false, false},
        {"DSN=SQLOLEDB", false, false},
        {"", false, false},
        {R"(Provider=MSDASQL.1;Extended Properties="DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=h;DATABASE=db")",
         false, true},
        {"Provider=MSDASQL;Extended Properties=\"Driver={MariaDB ODBC 3.1 Driver};Server=h\"", false, true},
        {"Driver={MariaDB ODBC 3.1 Driver};Server=h", false, true},
        {"Provider=SQLOLEDB;Extended Properties=\"Driver={MySQL ODBC 8.0 ANSI Driver}\"", true, false},
        {"Provider=SQLite;Data Source=mysql.db", false, false},
        {"DSN=mysql_shop", false, false},
    };
    for (const BackEndCase& c : cases) {
        const QString s = QString::fromUtf8(c.connectionString);
        EXPECT_EQ(isSqlServerConnectionString(s), c.sqlServer) << c.connectionString;
        EXPECT_EQ(isMySqlConnectionString(s), c.mySql) << c.connectionString;
    }
}

TEST(DbQtOdbcDatabaseName, LeavesTheStringThatQtsDriverRebuildsUnchanged)
{
    // Qt's driver connects with "DSN=" + name unless the name holds DRIVER= or SERVER=.
    EXPECT_EQ(qtOdbcDatabaseName(QStringLiteral("DRIVER={FreeTDS};SERVER=x;PWD=p")),
              QStringLiteral("DRIVER={FreeTDS};SERVER=x;PWD=p"));
    // The DSN= prefix is taken off because Qt puts it back; left in place, it would appear twice.
    EXPECT_EQ(qtOdbcDatabaseName(QStringLiteral("DSN=TGS;UID=a;PWD=b")), QStringLiteral("TGS;UID=a;PWD=b"));
    // Server= in any case stops Qt from adding a prefix, so here DSN= has to stay.
    EXPECT_EQ(qtOdbcDatabaseName(QStringLiteral("DSN=TGS;Server=h")), QStringLiteral("DSN=TGS;Server=h"));
    // A name that holds .dsn gets FILEDSN= from Qt instead, so that prefix is the one to remove.
    EXPECT_EQ(qtOdbcDatabaseName(QStringLiteral("FILEDSN=/etc/shop.dsn;PWD=b")), QStringLiteral("/etc/shop.dsn;PWD=b"));
    // This DSN merely contains .dsn, yet Qt would treat it as a file. No name makes Qt rebuild the
    // string as given, so an error is expected.
    EXPECT_THROW(qtOdbcDatabaseName(QStringLiteral("DSN=my.dsnfile;PWD=b")), EDatabaseError);
}

}  // namespace
}  // namespace qmx::db
