/*
 * Builds an OLE DB connection string from a wizard login, passing each value through one quoting
 * helper before it is placed in its item.
 */
#include "dao/wizard/sql_server_connection_string.h"

namespace qmx {
namespace {

QString itemValue(const QString& value)
{
    const bool plain = !value.contains(QLatin1Char(';')) && value.trimmed() == value
        && !value.startsWith(QLatin1Char('"')) && !value.startsWith(QLatin1Char('\''))
        && !value.startsWith(QLatin1Char('{'));
    if (plain)
        return value;
    // Inner quotes are doubled before the outer pair is added: a;b"c becomes "a;b""c". A value
    // such as ab"c does not get here, since only a quote at the start counts.
    QString text = value;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

QString wizardProvider(const QString& connectionProvider)
{
    return connectionProvider.contains(QLatin1String("SQLNCLI"), Qt::CaseInsensitive) ? connectionProvider
                                                                                       : QStringLiteral("SQLOLEDB.1");
}

QString GetDBConnectionString(const QString& provider, const SqlServerLogin& login)
{
    const QString catalog = login.database.isEmpty()
        ? QString()
        : QStringLiteral("Initial Catalog=%1;").arg(itemValue(login.database));
    if (login.windowsAuthentication)
        return QStringLiteral("Provider=%1;%2Integrated Security=SSPI;Persist Security Info=False;Data Source=%3")
            .arg(itemValue(provider), catalog, itemValue(login.host));
    // One arg call fills all places in a single pass, so a password like x%4 stays as typed;
    // chained calls would put the user name into it.
    return QStringLiteral("Provider=%1;%2Password=%3;Persist Security Info=True;User ID=%4;Data Source=%5")
        .arg(itemValue(provider), catalog, itemValue(login.password), itemValue(login.userName),
             itemValue(login.host));
}

}  // namespace qmx
