/*
 * Brings a table's cached checksums in line with the web store's list once its stamp is older than
 * the configured timeout. refreshDue compares the stamp with the clock, then refreshCacheTable
 * asks for one page after another and hands the pairs to a CachedChecksums object. Nothing is
 * written to the cache table until a page marked as the last has come, so an exception in between
 * leaves it alone. The table definitions are saved at the very end, after the cache.
 */
#include "sync/checksum_cache_refresh.h"

#include "common/sync_funcs.h"
#include "config/account_data.h"
#include "config/table_definitions.h"
#include "config/table_document.h"
#include "dao/dao_base.h"
#include "platform/exception.h"
#include "sync/cache_tables.h"
#include "sync/cached_checksums.h"
#include "sync/cartwire_service.h"

#include <QTimeZone>
#include <cmath>
#include <utility>

namespace qmx {
namespace {

// Read by refreshDue and stamped by refreshCacheTable, so both sides must keep to the whole
// seconds that now() gives.
const QString kLastChecksum = QStringLiteral("LASTCHECKSUM");
// A web store with more pages makes every due refresh of the table fail, which bounds a refresh.
constexpr int kMaxPages = 11;

// Seconds from 1 January 1970 to the local date and time, both read as wall-clock times.
qint64 localUnixSeconds(const QDateTime& local)
{
    // Labelling the local time as UTC leaves the zone's offset out: 01:00 on 1 January 1970 gives
    // 3600 whatever the zone. The result compares only with stamps made the same way, not with
    // true Unix times.
    const QDateTime wallClock(local.date(), local.time(), QTimeZone::utc());
    return std::llround(static_cast<double>(wallClock.toMSecsSinceEpoch()) / 1000.0);
}

// A reply element split at its first "="; without one, all of it is the first part.
std::pair<QString, QString> splitPair(const QString& element)
{
    // Only the first "=" splits, so the second part may hold more of them: "A1=x=y" gives "A1" and
    // "x=y".
    const qsizetype equals = element.indexOf(QLatin1Char('='));
    if (equals < 0)
        return {element, QString()};
    return {element.left(equals), element.mid(equals + 1)};
}

}  // namespace

ChecksumCacheRefresh::ChecksumCacheRefresh(ICartwireService& remote, db::Connection& connection,
                                           TQuillSyncDAOBase& dao, const CacheTables& cacheTables,
                                           TableDefinitions& tables, ChecksumRefreshProgress& progress,
                                           AccountOptionInteger accountOption, Clock clock)
    : m_remote(remote),
      m_connection(connection),
      m_dao(dao),
      m_cacheTables(cacheTables),
      m_tables(tables),
      m_progress(progress),
      m_accountOption(std::move(accountOption)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

qint64 ChecksumCacheRefresh::now() const
{
    return localUnixSeconds(m_clock());
}

bool ChecksumCacheRefresh::refreshDue(const QDomElement& tableElement) const
{
    // A table without a checksum mapping is never due, which refreshCacheTable reports as success.
    if (getFieldMapping(tableElement, QStringLiteral("checksum")).isNull())
        return false;
    const qint64 current = now();
    bool readable = false;
    // A missing or non-numeric stamp counts as the current time, giving an elapsed time of 0
    // rather than one of decades.
    qint64 lastChecksum = tableElement.attribute(kLastChecksum).toLongLong(&readable);
    if (!readable)
        lastChecksum = current;
    // A stamp ahead of the clock, as after the clock is set back, also counts as 0 seconds.
    const qint64 elapsed = qMax<qint64>(0, current - lastChecksum);
    const auto& timeout = AccountOptions::ChecksumTableTimeout;
    // The timeout itself is not yet due: with 3600, a refresh starts at 3601 seconds.
    return elapsed > m_accountOption(QString::fromLatin1(timeout.name), timeout.defaultValue);
}

bool ChecksumCacheRefresh::refreshCacheTable(QDomElement tableElement)
{
    if (!refreshDue(tableElement))
        return true;

    const QString name = tableElement.attribute(QStringLiteral("NAME"));
    CachedChecksums cache(m_connection, m_dao.escapeTableName(m_cacheTables.formatInternalTableName(name)));
    m_progress.CurrentStatus(QStringLiteral("Synchronizing table checksums, please wait..."));
    // The third item is a slot for the page number, filled in anew before each request.
    ItemAryElement request(QStringList{GetTableDefinitionItem(tableElement, QStringLiteral("REMOTETABLE"), QString()),
                                       GetTableDefinitionItem(tableElement, QStringLiteral("PRIMARYKEY"), QString()),
                                       QString()});

    QString message;  // of the previous page
    for (int page = 1;; ++page) {
        if (page > kMaxPages)
            throw QmxException(QStringLiteral("SOAP:GetTableChecksums(%1) : too many iterations!").arg(name));
        request.setItems(2, QString::number(page));
        m_progress.CurrentStatus(QStringLiteral("Fetching table checksums, please wait..."));
        const ItemAryElement reply = m_remote.GetTableChecksums(request);
        // An empty reply has no status element, so the error can only quote the previous page's
        // message, which is blank on page 1.
        if (reply.Count() == 0)
            throw QmxException(QStringLiteral("GetTableChecksums(%1): %2").arg(name, message));

        m_progress.CurrentStatus(QStringLiteral("Processing table checksums, please wait..."));
        // Copies of a QDomElement share one node, so the stamp lands in the caller's document. It
        // is set before the status is checked, so a page with a refused code still restarts the
        // timeout, while an empty reply does not.
        tableElement.setAttribute(kLastChecksum, QString::number(now()));
        QString code;
        // The first element is the page's status, code before the "=" and message after it: "1"
        // goes on to another page, "2" ends the list.
        std::tie(code, message) = splitPair(reply.Items(0));
        if (code != QLatin1String("1") && code != QLatin1String("2"))
            throw QmxException(
                QStringLiteral("SOAP:GetTableChecksums(%1): Unexpected element count in response!").arg(name));

        m_progress.ProgressSetCurrent(reply.Count());
        // From the last pair backwards: of a key named twice on a page, its first pair wins.
        for (int i = reply.Count() - 1; i > 0; --i) {
            const auto [key, checksum] = splitPair(reply.Items(i));
            cache.take(key, checksum);
            m_progress.IncrementCurrent(1);
        }
        if (code == QLatin1String("2"))
            break;
    }

    m_progress.CurrentStatus(QStringLiteral("Cleaning up Checksum Batch"));
    m_progress.ProgressSetCurrent(cache.rowCount());
    // Must wait for the last page, since a key absent from one page can still be named by a later
    // one.
    cache.dropUnnamed();
    if (cache.changed()) {
        m_progress.CurrentStatus(QStringLiteral("Updating Checksum Batch"));
        cache.write();
    }
    // Saved even when the cache did not change, because the new stamp has to be kept.
    m_tables.SaveTableFile(false, true);
    return true;
}

}  // namespace qmx
