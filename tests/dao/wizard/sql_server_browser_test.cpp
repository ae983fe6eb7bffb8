/*
 * Checks how the wizard turns a SQL Server login into a connection string and how it lists the
 * databases that such a string reaches. The string tests compare whole texts for ordinary values,
 * and parse the result back where a value needs quoting. The listing tests work on files in a
 * temporary folder and keep three outcomes apart: a list, a connection without a list, and no
 * connection at all.
 */
#include "dao/wizard/sql_server_browser.h"
#include "dao/wizard/sql_server_connection_string.h"

#include "platform/db/command.h"
#include "platform/db/connection_string.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

TEST(WizardConnectionString, IsBuiltForEachAuthenticationWithAndWithoutDatabase)
{
    SqlServerLogin windows;
    windows.host = QStringLiteral("srv\\SQLEXPRESS");
    // The copy keeps the host, so the two logins differ only in how they authenticate. The first
    // relies on the default of windowsAuthentication, which the expected texts show to be true.
    SqlServerLogin sql = windows;
    sql.windowsAuthentication = false;
    sql.userName = QStringLiteral("pos");
    sql.password = QStringLiteral("pw");
    const struct {
        QString provider;
        SqlServerLogin login;
        QString database;
        QString expected;
    } cases[] = {
        {QStringLiteral("SQLOLEDB.1"), windows, {},
         QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Data Source=srv\\SQLEXPRESS")},
        {QStringLiteral("SQLOLEDB.1"), windows, QStringLiteral("Shop"),
         QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=Shop;Integrated Security=SSPI;Persist Security Info=False;"
                        "Data Source=srv\\SQLEXPRESS")},
        {QStringLiteral("SQLNCLI11"), sql, {},
         QStringLiteral("Provider=SQLNCLI11;Password=pw;Persist Security Info=True;User ID=pos;Data Source=srv\\SQLEXPRESS")},
        {QStringLiteral("SQLOLEDB.1"), sql, QStringLiteral("Shop"),
         QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=Shop;Password=pw;Persist Security Info=True;User ID=pos;"
                        "Data Source=srv\\SQLEXPRESS")},
    };
    // Each case is copied because the table is const and the database still has to be put into the
    // login.
    for (auto c : cases) {
        c.login.database = c.database;
        EXPECT_EQ(GetDBConnectionString(c.provider, c.login), c.expected);
    }
}

// Whatever the user types stays inside its own item.
TEST(WizardConnectionString, ValuesThatWouldEndTheirItemAreQuoted)
{
    SqlServerLogin login;
    login.windowsAuthentication = false;
    login.host = QStringLiteral("srv");
    login.userName = QStringLiteral(" sa ");
    // Unquoted, the semicolon would end the password at p"w and the rest would be read as a
    // separate Integrated Security item.
    login.password = QStringLiteral("p\"w;Integrated Security=SSPI");
    login.database = QStringLiteral("{Shop}");
    const QString text = GetDBConnectionString(QStringLiteral("SQLOLEDB.1"), login);
    const db::ConnectionString parsed = db::ConnectionString::parse(text);
    ASSERT_TRUE(parsed.isComplete()) << text.toStdString();
    // The six are Provider, Initial Catalog, Password, Persist Security Info, User ID and Data
    // Source. A value that broke out of its item would raise the count.
    EXPECT_EQ(parsed.items().size(), 6) << text.toStdString();
    EXPECT_FALSE(parsed.contains(QStringLiteral("Integrated Security")));
    EXPECT_EQ(parsed.value(QStringLiteral("Password")), login.password);
    // The spaces around sa must survive, since a parser may trim a value that is not quoted.
    EXPECT_EQ(parsed.value(QStringLiteral("User ID")), login.userName);
    EXPECT_EQ(parsed.value(QStringLiteral("Initial Catalog")), login.database);
    EXPECT_EQ(parsed.value(QStringLiteral("Data Source")), login.host);
}

TEST(WizardConnectionString, KeepsANativeClientProviderOnly)
{
    EXPECT_EQ(wizardProvider(QStringLiteral("SQLNCLI11")), QStringLiteral("SQLNCLI11"));
    // A name without the version suffix gets it, and an unrelated or empty provider falls back to
    // the same SQLOLEDB.1.
    EXPECT_EQ(wizardProvider(QStringLiteral("SQLOLEDB")), QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(wizardProvider(QStringLiteral("SQLite")), QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(wizardProvider(QString()), QStringLiteral("SQLOLEDB.1"));
}

// The database list query runs on whatever the string reaches; a SQLite file with a
// "sysdatabases" table stands in for a server.
class DatabaseServerBrowserTest : public ::testing::Test {
protected:
    QString databaseString(const QString& name) const
    {
        return QStringLiteral("Provider=SQLite;Data Source=") + folder.filePath(name);
    }

    // GoogleTest builds a new fixture for each test, so each starts with an empty folder, which is
    // deleted with the fixture.
    QTemporaryDir folder;
    DatabaseServerBrowser browser;
};

TEST_F(DatabaseServerBrowserTest, ListsTheUserDatabases)
{
    {
        // The inner block ends this connection's life before the browser opens the same file.
        db::Connection connection;
        connection.setConnectionString(databaseString(QStringLiteral("server.db")));
        connection.open();
        db::Command command(connection);
        command.setText(QStringLiteral("CREATE TABLE sysdatabases (name TEXT, dbid INTEGER)"));
        command.execute();
        command.setText(QStringLiteral("INSERT INTO sysdatabases VALUES ('master', 1), ('tempdb', 2), ('model', 3), "
                                       "('msdb', 4), ('Shop', 5), ('Archive', 6)"));
        command.execute();
    }
    const DatabaseListing listing = browser.ListDatabases(databaseString(QStringLiteral("server.db")));
    EXPECT_TRUE(listing.connectError.isEmpty()) << listing.connectError.toStdString();
    // Asserted rather than expected, because the next line dereferences the optional.
    ASSERT_TRUE(listing.databases.has_value());
    // Of the six rows the four system databases drop out, and the rest keep their inserted order,
    // which is not alphabetical.
    EXPECT_EQ(*listing.databases, QStringList({QStringLiteral("Shop"), QStringLiteral("Archive")}));
}

TEST_F(DatabaseServerBrowserTest, TellsAFailedListFromAFailedConnection)
{
    // SQLite creates a missing file on opening, so the connection succeeds, but the query finds no
    // sysdatabases table. The result is no list, as distinct from an empty one.
    const DatabaseListing unlisted = browser.ListDatabases(databaseString(QStringLiteral("empty.db")));
    EXPECT_TRUE(unlisted.connectError.isEmpty());
    EXPECT_FALSE(unlisted.databases.has_value());

    // SQLite does not create folders, so here the opening itself fails. The added password shows
    // that the error text does not repeat it.
    const DatabaseListing unreachable =
        browser.ListDatabases(databaseString(QStringLiteral("missing-folder/x.db")) + QStringLiteral(";Password=pw123"));
    EXPECT_FALSE(unreachable.connectError.isEmpty());
    EXPECT_FALSE(unreachable.connectError.contains(QLatin1String("pw123")));
    EXPECT_FALSE(unreachable.databases.has_value());
}

}  // namespace
}  // namespace qmx
