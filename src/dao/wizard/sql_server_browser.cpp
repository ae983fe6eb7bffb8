/*
 * Reads the names of a server's user databases over a connection that lives for one call. The
 * result keeps two failures apart: a server that cannot be reached fills connectError, one that
 * answers but gives no list leaves databases unset.
 */
#include "dao/wizard/sql_server_browser.h"

#include "platform/db/database_error.h"
#include "platform/db/dataset.h"

namespace qmx {

QStringList DatabaseServerBrowser::ListAvailableSQLServers()
{
    return {};
}

DatabaseListing DatabaseServerBrowser::ListDatabases(const QString& connectionString)
{
    DatabaseListing listing;
    db::Connection connection(m_settings);
    try {
        connection.setConnectionString(connectionString);
        connection.open();
    } catch (const db::EDatabaseError& e) {
        listing.connectError = e.message();
        return listing;
    }
    try {
        db::Dataset dataset(connection);
        dataset.setCommandText(QStringLiteral("SELECT * FROM sysdatabases WHERE (name != 'master' AND name != "
                                              "'tempdb' AND name != 'model' AND name != 'msdb')"));
        dataset.open();
        // The names are gathered aside and handed over after the last row, so an error midway
        // leaves databases unset rather than half filled.
        QStringList names;
        for (; !dataset.eof(); dataset.next())
            names.append(dataset.field(0).asString());
        listing.databases = names;
    } catch (const db::EDatabaseError&) {
        // The server answers but will not list its databases: the name is typed instead.
    }
    return listing;
}

}  // namespace qmx
