#pragma once

#include "sync/remote_statements.h"
#include "sync/sync_record_update_type.h"
#include "sync/sync_sql.h"

#include <QDateTime>
#include <QDomElement>
#include <QString>
#include <functional>

namespace qmx {

namespace db {
class Connection;
class Dataset;
class Field;
}  // namespace db
class CacheTables;
class ICartwireService;
struct ImagePassServices;
class SqlSession;
class SyncRun;
class TableCommands;
class TableDefinitions;
class TQuillSyncDAOBase;
struct TQmxWebstoreSetting;

// Tabs go; CR and LF become the two characters "\r" and "\n", so a row's text is one line.
QString StripTab(const QString& text);
// A column's share of the row text: empty for NULL, numbers in the C locale (up to 15
// significant digits), Booleans "1"/"0", dates "yyyyMMdd" without the time of day.
QString rowValueText(const db::Field& field);
// The MD5 of the text's UTF-8 bytes as 32 upper-case hexadecimal digits.
QString md5Checksum(const QString& text);

// Writes an outcome into a STATISTICS element. Messages that name an unreachable or unknown
// server count as soft whatever the caller says.
void recordTableError(QDomElement statistics, bool bHadError, const QString& sErrorDetail, bool bSoftError,
                      const QDateTime& now);
// Writes the counts of an add/update pass (nothing removed) into a STATISTICS element.
void recordPassCounts(QDomElement statistics, int rows, int added, int updated);
// Marks the STATISTICS element as synchronised at that time.
void recordSynchronizedAt(QDomElement statistics, const QDateTime& now);

// What the table pass works with besides the run and the web store.
struct TableSyncContext {
    TQuillSyncDAOBase& dao;
    // The POS connection the rows are read from, and the facade's session on it.
    db::Connection& connection;
    SqlSession& session;
    CacheTables& cacheTables;
    TableDefinitions& tables;
    SyncSqlBuilder& sql;
    TableCommands& commands;
    const TQmxWebstoreSetting& setting;
    // The account's HashedPasswords and its integer options.
    std::function<bool()> hashedPasswords;
    std::function<qint64(const QString& name, qint64 defaultValue)> accountOption;
    ItemLookups lookups;
    // Development mode: saves a statement in a file of that name on the desktop.
    std::function<void(const QString& fileName, const QString& text)> debugFile;
    std::function<QDateTime()> now;
    // The pictures, folders and account limits of image tables; without them an image table
    // fails with a message saying so.
    ImagePassServices* images = nullptr;
};

// The table command of a run ("200 <table>"): the cache table, the PRE commands, the refresh
// of the cache from the web store, the add/update pass and the remove pass, the POST commands,
// and the outcome in the table's STATISTICS element. Rows are read once, forward only, so
// memory does not grow with the table.
class TableSync {
public:
    TableSync(SyncRun& run, ICartwireService& remote, TableSyncContext context);

    // False when the run must stop.
    bool DoSyncroniseTable(const QString& tableName);
    // False, with the error text, when the table failed.
    bool SyncroniseTable(const QString& tableName, QString& error);
    // One pass over the rows of the dataset's statement; true when it ran to its end.
    bool SyncDataset(QDomElement TableElement, const QString& sRemoteTable, const QString& LocalPrimaryKey,
                     const QString& PrimaryKey, db::Dataset& SQLDataset, int SkipTrailingFields,
                     const QString& strChecksumField, TsyncCallbackType CallbackType);

    // The row text: the columns but the trailing ones and "checksum", tab-separated, and for
    // the customer table whether passwords are hashed.
    QString rowText(const db::Dataset& dataset, const QString& tableName, int skipTrailingFields) const;
    QString GenerateChecksum(const db::Dataset& dataset, const QString& rowText, const QString& strChecksumField) const;
    // A row whose cached checksum says its last INSERT is in doubt is new.
    static TSyncRecordUpdateType GetRecordUpdateType(TsyncCallbackType callbackType, const db::Dataset& dataset,
                                                     const QString& localPrimaryKey, const QString& newChecksum);
    // A new record whose last INSERT is in doubt: the store may hold it already.
    static bool sendInDoubt(TSyncRecordUpdateType type, const db::Dataset& dataset);

private:
    void tableCommand(QDomElement table);
    void recordOutcome(const QString& tableName, bool bHadError, const QString& sErrorDetail, bool bSoftError);
    QDomElement statisticsOf(const QString& tableName) const;
    void showScanning(const QString& name, TsyncCallbackType type);

    SyncRun& m_run;
    ICartwireService& m_remote;
    TableSyncContext m_context;
};

}  // namespace qmx
