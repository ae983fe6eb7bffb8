#pragma once

#include "sync/sync_run.h"

#include <QDateTime>
#include <QDomElement>
#include <QString>
#include <functional>

namespace qmx {

namespace db {
class Connection;
}
class CacheTables;
class ICartwireService;
class TQuillSyncDAOBase;
class TableDefinitions;

// Where a refresh shows what it does: the run window's sub line and current bar.
class ChecksumRefreshProgress {
public:
    virtual ~ChecksumRefreshProgress() = default;
    virtual void CurrentStatus(const QString& text) = 0;
    // Restarts the current bar at 0 with the maximum.
    virtual void ProgressSetCurrent(qint64 maximum) = 0;
    virtual void IncrementCurrent(qint64 step) = 0;
};

// The progress of a refresh inside a run.
class SyncRunRefreshProgress : public ChecksumRefreshProgress {
public:
    explicit SyncRunRefreshProgress(SyncRun& run) : m_run(run) {}
    void CurrentStatus(const QString& text) override { m_run.CurrentStatus(text); }
    void ProgressSetCurrent(qint64 maximum) override { m_run.ProgressSetCurrent(maximum); }
    void IncrementCurrent(qint64 step) override { m_run.IncrementCurrent(step); }

private:
    SyncRun& m_run;
};

// Replaces a table's checksum cache with the checksums the web store holds, at most once per
// CHECKSUMTABLETIMEOUT seconds, for tables that keep their checksums in a remote "checksum"
// field. The cache then tells the next pass to send every record the web store lacks or holds
// with another checksum. The web store's list comes in pages of GetTableChecksums; the cache
// is changed in one transaction at the end, and only when the list differs from it.
class ChecksumCacheRefresh {
public:
    // An integer account option: its value, or the default when it is absent.
    using AccountOptionInteger = std::function<qint64(const QString& name, qint64 defaultValue)>;
    // The local date and time.
    using Clock = std::function<QDateTime()>;

    // The cache table lives on the connection (the POS connection the facade serves); the
    // refreshed table's LASTCHECKSUM reaches Tables.XML through the table definitions. The
    // clock gives the current time when none is given.
    ChecksumCacheRefresh(ICartwireService& remote, db::Connection& connection, TQuillSyncDAOBase& dao,
                         const CacheTables& cacheTables, TableDefinitions& tables, ChecksumRefreshProgress& progress,
                         AccountOptionInteger accountOption, Clock clock = {});

    // True when the table (a TABLE element) needed no refresh or was refreshed; raises
    // QmxException (or the service's or database's error) when the refresh failed, and then
    // leaves the cache table as it was. LASTCHECKSUM is stamped at every page received, so a
    // refresh that failed on a later page is not due again before the timeout.
    bool refreshCacheTable(QDomElement tableElement);

private:
    bool refreshDue(const QDomElement& tableElement) const;
    qint64 now() const;

    ICartwireService& m_remote;
    db::Connection& m_connection;
    TQuillSyncDAOBase& m_dao;
    const CacheTables& m_cacheTables;
    TableDefinitions& m_tables;
    ChecksumRefreshProgress& m_progress;
    AccountOptionInteger m_accountOption;
    Clock m_clock;
};

}  // namespace qmx
