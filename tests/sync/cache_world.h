#pragma once

#include "config/profile_document_store.h"
#include "config/table_definitions.h"
#include "config/webstore_setting.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "dao_test_support.h"
#include "platform/qt_printers.h"
#include "sync/cache_tables.h"
#include "sync/configuration_tests.h"
#include "sync/table_commands.h"

#include <QDateTime>
#include <QDomDocument>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace qmx::db {
class Connection;
}

namespace qmx::test {

enum class PosBackend { SQLite, MariaDB };

// Opens a new, empty POS database of its own for the running test on the connection: a SQLite
// file, or a database on the shared MariaDB server that the Ordorite plugin serves (call
// QMX_REQUIRE_MARIADB first).
void openPosDatabase(db::Connection& connection, PosBackend backend);

// The query's rows as "a|b|..." lines in ascending order, NULL for a null field.
QStringList sortedRows(SqlSession& session, const QString& sql);

// Answers a purge's choice as the test set it up and keeps the entries it was offered.
struct PurgeAnswer {
    bool confirm = false;       // OK (else Cancel)
    QStringList tick;           // ticked before the choice
    QStringList offered;        // what the purge listed
    int shown = 0;              // how often the choice was shown
};

// Everything the cache tables, table commands and configuration tests work with, on a session
// the caller opened: the facade bound to it, a profile folder with Tables.XML, the profile
// "Shop", a log and a clock fixed at 2024-03-01 17:05:09 local time.
class CacheWorld {
public:
    explicit CacheWorld(SqlSession& session);

    // Takes a TABLES document made of the TABLE elements (and saves it as Tables.XML).
    void loadTables(const QString& tableElements);
    QDomElement table(const QString& name) const;
    // The TABLES document as saved in the profile folder.
    QDomDocument savedTables() const;
    QString tablesPath() const;

    // The cache-table name of a table for the profile.
    QString cacheName(const QString& table) const { return cache.GetCacheTableName(table); }
    QStringList lines(quint32 color) const { return userLog.messages(color); }

    SqlSession& session;
    DebugLogCapture debugLog;
    UserLogRecorder userLog;
    TQuillSyncDAOBase dao;
    QTemporaryDir dir;
    ProfileDocumentStore store;
    TableDefinitions tables;
    TQmxWebstoreSetting setting;
    bool debugging = false;
    QStringList debugLines;
    QDateTime now;
    QList<std::pair<QString, int>> imageChecksumResets;
    PurgeAnswer purgeAnswer;
    // Makes the purge's chooser; a scripted one answering purgeAnswer unless replaced.
    CachePurgeChooserFactory chooserFactory;
    CacheTables cache;
    TableCommands commands;
    ConfigurationTests configurationTests;

private:
    EngineLog engineLog();
};

}  // namespace qmx::test
