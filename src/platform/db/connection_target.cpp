#include "platform/db/connection_target.h"

#include "platform/db/connection_string.h"
#include "platform/db/database_error.h"

#include <QStringList>

namespace qmx::db {
namespace {

bool startsWithAny(const QString& text, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes) {
        if (text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The first of the keys that the string holds, empty when none.
QString firstValue(const ConnectionString& items, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString k = QLatin1String(key);
        if (items.contains(k))
            return items.value(k);
    }
    return {};
}

bool isSqlServerProvider(const QString& provider)
{
    return startsWithAny(provider.trimmed(), {"SQLOLEDB", "SQLNCLI", "MSOLEDBSQL"});
}

bool isMySqlDriver(const QString& odbcDriver)
{
    return odbcDriver.contains(QLatin1String("MySQL"), Qt::CaseInsensitive)
        || odbcDriver.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
}

[[noreturn]] void raiseBadString(const QString& reason, const QString& connectionString)
{
    throw EDatabaseError(QStringLiteral("%1: %2").arg(reason, maskConnectionString(connectionString)));
}

// One ODBC "key=value" item; a value that would end early or lose its blanks is put in
// braces, and so is the driver's name, as ODBC writes it.
QString odbcItem(const QString& key, const QString& value)
{
    const bool brace = key.compare(QLatin1String("DRIVER"), Qt::CaseInsensitive) == 0 || value != value.trimmed()
        || value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) || value.contains(QLatin1Char('}'));
    if (!brace)
        return key + QLatin1Char('=') + value;
    QString inner = value;
    inner.replace(QLatin1Char('}'), QLatin1String("}}"));
    return key + QLatin1String("={") + inner + QLatin1Char('}');
}

// An ODBC connection string being put together; keys keep their first spelling and place.
class OdbcItems {
public:
    bool contains(const QString& key) const { return indexOf(key) >= 0; }
    QString value(const QString& key) const
    {
        const qsizetype i = indexOf(key);
        return i < 0 ? QString() : m_items.at(i).second;
    }
    void set(const QString& key, const QString& value)
    {
        const qsizetype i = indexOf(key);
        if (i < 0)
            m_items.append({key, value});
        else
            m_items[i].second = value;
    }
    void setIfMissing(const QString& key, const QString& value)
    {
        if (!value.isEmpty() && !contains(key))
            set(key, value);
    }
    // The data-source item (DRIVER, DSN or FILEDSN) first, as drivers and Qt expect it.
    QString text() const
    {
        QStringList head;
        QStringList rest;
        for (const auto& [key, value] : m_items) {
            const bool source = key.compare(QLatin1String("DRIVER"), Qt::CaseInsensitive) == 0
                || key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0
                || key.compare(QLatin1String("FILEDSN"), Qt::CaseInsensitive) == 0;
            (source && head.isEmpty() ? head : rest).append(odbcItem(key, value));
        }
        return (head + rest).join(QLatin1Char(';'));
    }

private:
    qsizetype indexOf(const QString& key) const
    {
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (m_items.at(i).first.compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    QList<std::pair<QString, QString>> m_items;
};

bool isOleDbOnlyKey(const QString& key)
{
    static const QStringList keys = {
        QStringLiteral("Provider"),        QStringLiteral("Extended Properties"),
        QStringLiteral("Persist Security Info"), QStringLiteral("Mode"),
        QStringLiteral("Prompt"),          QStringLiteral("Connect Timeout"),
        QStringLiteral("General Timeout"), QStringLiteral("OLE DB Services"),
        QStringLiteral("Location"),        QStringLiteral("Locale Identifier"),
    };
    return keys.contains(key, Qt::CaseInsensitive);
}

// The ODBC items an MSDASQL string (or a string without provider) hands to the driver
// manager: the Extended Properties, then the OLE DB properties that MSDASQL translates, then
// every other item of the string (such as the appended defaultSchema).
OdbcItems msdasqlItems(const ConnectionString& outer)
{
    OdbcItems odbc;
    const ConnectionString extended = ConnectionString::parse(outer.value(QStringLiteral("Extended Properties")));
    for (const ConnectionStringItem& item : extended.items())
        odbc.set(item.key, item.value);
    if (!odbc.contains(QStringLiteral("DSN")) && !odbc.contains(QStringLiteral("DRIVER"))
        && !odbc.contains(QStringLiteral("FILEDSN")))
        odbc.setIfMissing(QStringLiteral("DSN"), outer.value(QStringLiteral("Data Source")));
    odbc.setIfMissing(QStringLiteral("UID"), outer.value(QStringLiteral("User ID")));
    odbc.setIfMissing(QStringLiteral("PWD"), outer.value(QStringLiteral("Password")));
    odbc.setIfMissing(QStringLiteral("DATABASE"), outer.value(QStringLiteral("Initial Catalog")));
    static const QStringList translated = {QStringLiteral("Data Source"), QStringLiteral("User ID"),
                                           QStringLiteral("Password"), QStringLiteral("Initial Catalog")};
    for (const ConnectionStringItem& item : outer.items()) {
        if (!isOleDbOnlyKey(item.key) && !translated.contains(item.key, Qt::CaseInsensitive)
            && !odbc.contains(item.key))
            odbc.set(item.key, item.value);
    }
    return odbc;
}

bool isTrue(const QString& value)
{
    const QString v = value.trimmed();
    return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || v.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
}

ConnectionTarget sqliteTarget(const QString& file, bool readOnly, const QString& connectionString)
{
    if (file.isEmpty())
        raiseBadString(QStringLiteral("The SQLite connection string names no database file"), connectionString);
    ConnectionTarget target;
    target.driver = QStringLiteral("QSQLITE");
    target.databaseName = file;
    if (readOnly)
        target.options = QStringLiteral("QSQLITE_OPEN_READONLY");
    return target;
}

ConnectionTarget mysqlTarget(const OdbcItems& odbc, const QString& connectionString)
{
    ConnectionTarget target;
    target.driver = QStringLiteral("QMYSQL");
    target.hostName = odbc.contains(QStringLiteral("SERVER")) ? odbc.value(QStringLiteral("SERVER"))
                                                             : odbc.value(QStringLiteral("HOST"));
    target.databaseName = odbc.contains(QStringLiteral("DATABASE")) ? odbc.value(QStringLiteral("DATABASE"))
                                                                   : odbc.value(QStringLiteral("DB"));
    target.userName = odbc.contains(QStringLiteral("UID")) ? odbc.value(QStringLiteral("UID"))
                                                          : odbc.value(QStringLiteral("USER"));
    target.password = odbc.contains(QStringLiteral("PWD")) ? odbc.value(QStringLiteral("PWD"))
                                                          : odbc.value(QStringLiteral("PASSWORD"));
    const QString port = odbc.value(QStringLiteral("PORT")).trimmed();
    if (!port.isEmpty()) {
        bool ok = false;
        target.port = port.toInt(&ok);
        if (!ok || target.port <= 0 || target.port > 65535)
            raiseBadString(QStringLiteral("The MySQL port \"%1\" is not a port number").arg(port), connectionString);
    }
    const QString socket = odbc.value(QStringLiteral("SOCKET"));
    if (!socket.isEmpty()) {
        // Qt splits its connect options at ';', so such a path cannot be handed over.
        if (socket.contains(QLatin1Char(';')))
            raiseBadString(QStringLiteral("The MySQL socket path contains ';'"), connectionString);
        target.options = QStringLiteral("UNIX_SOCKET=") + socket;
    }
    return target;
}

ConnectionTarget odbcTarget(const QString& odbcString)
{
    ConnectionTarget target;
    target.driver = QStringLiteral("QODBC");
    target.databaseName = odbcString;
    return target;
}

ConnectionTarget sqlServerTarget(const ConnectionString& items, const QString& driver,
                                 const QString& connectionString)
{
    const QString server = firstValue(items, {"Data Source", "Server", "Address", "Addr", "Network Address"});
    if (server.isEmpty())
        raiseBadString(QStringLiteral("The SQL Server connection string names no server (Data Source)"),
                       connectionString);
    OdbcItems odbc;
    odbc.set(QStringLiteral("DRIVER"), driver);
    odbc.set(QStringLiteral("SERVER"), server);
    odbc.setIfMissing(QStringLiteral("DATABASE"), firstValue(items, {"Initial Catalog", "Database"}));
    const QString integrated = firstValue(items, {"Integrated Security", "Trusted_Connection"}).trimmed();
    const bool trusted = integrated.compare(QLatin1String("SSPI"), Qt::CaseInsensitive) == 0 || isTrue(integrated);
    if (trusted) {
        odbc.set(QStringLiteral("Trusted_Connection"), QStringLiteral("Yes"));
    } else {
        odbc.setIfMissing(QStringLiteral("UID"), firstValue(items, {"User ID", "UID", "User"}));
        odbc.setIfMissing(QStringLiteral("PWD"), firstValue(items, {"Password", "PWD"}));
    }
    return odbcTarget(odbc.text());
}

}  // namespace

ConnectionTarget mapConnectionString(const QString& connectionString, const QString& sqlServerOdbcDriver)
{
    const ConnectionString items = ConnectionString::parse(connectionString);
    if (!items.isComplete())
        raiseBadString(QStringLiteral("The connection string has a quoted value without its closing quote"),
                       connectionString);
    const QString provider = items.value(QStringLiteral("Provider")).trimmed();

    if (isSqlServerProvider(provider))
        return sqlServerTarget(items, sqlServerOdbcDriver, connectionString);
    if (startsWithAny(provider, {"SQLite"}))
        return sqliteTarget(items.value(QStringLiteral("Data Source")),
                            isTrue(items.value(QStringLiteral("Read Only"))), connectionString);
    if (!provider.isEmpty() && !startsWithAny(provider, {"MSDASQL"}))
        raiseBadString(QStringLiteral("The connection string names the provider \"%1\", which no database "
                                      "driver of this program serves").arg(provider),
                       connectionString);

    OdbcItems odbc = msdasqlItems(items);
    const QString driver = odbc.value(QStringLiteral("DRIVER"));
    if (driver.contains(QLatin1String("SQLite"), Qt::CaseInsensitive))
        return sqliteTarget(odbc.value(QStringLiteral("Database")), false, connectionString);
    if (isMySqlDriver(driver))
        return mysqlTarget(odbc, connectionString);
    if (driver.isEmpty() && !odbc.contains(QStringLiteral("DSN")) && !odbc.contains(QStringLiteral("FILEDSN")))
        raiseBadString(QStringLiteral("The connection string names no database back end (no provider, "
                                      "ODBC driver or data source)"),
                       connectionString);
    // UnifyPOS tables live in the OpenEdge schema "pub", which the ODBC session must default to.
    if (connectionString.contains(QLatin1String("UnifyPOS"), Qt::CaseInsensitive))
        odbc.setIfMissing(QStringLiteral("defaultSchema"), QStringLiteral("pub"));
    return odbcTarget(odbc.text());
}

bool isSqlServerConnectionString(const QString& connectionString)
{
    return isSqlServerProvider(ConnectionString::parse(connectionString).value(QStringLiteral("Provider")));
}

bool isMySqlConnectionString(const QString& connectionString)
{
    const ConnectionString items = ConnectionString::parse(connectionString);
    const QString provider = items.value(QStringLiteral("Provider")).trimmed();
    if (!provider.isEmpty() && !startsWithAny(provider, {"MSDASQL"}))
        return false;
    return isMySqlDriver(msdasqlItems(items).value(QStringLiteral("DRIVER")));
}

QString qtOdbcDatabaseName(const QString& odbcConnectionString)
{
    const QString& s = odbcConnectionString;
    const auto has = [&s](const char* word) { return s.contains(QLatin1String(word), Qt::CaseInsensitive); };
    const auto startsWith = [&s](const char* word) { return s.startsWith(QLatin1String(word), Qt::CaseInsensitive); };
    if (has(".dsn")) {
        if (startsWith("FILEDSN="))
            return s.mid(8);
    } else if (has("DRIVER=") || has("SERVER=")) {
        return s;
    } else if (startsWith("DSN=")) {
        return s.mid(4);
    }
    throw EDatabaseError(QStringLiteral("This ODBC connection string cannot be handed to Qt's ODBC driver "
                                        "unchanged: %1").arg(maskConnectionString(s)));
}

}  // namespace qmx::db
