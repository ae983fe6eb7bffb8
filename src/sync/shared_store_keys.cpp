#include "sync/shared_store_keys.h"

#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "sync/remove_statement.h"
#include "sync/cache_markers.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace qmx {
namespace {

// Keys per statement of a list: far below every back end's limit of places.
constexpr qsizetype kKeysPerStatement = 200;

// The filter of cached keys: 4 MB, so that at ten million keys it still turns away four in five
// keys the cache table does not hold; each it lets through costs one lookup in the cache table.
constexpr quint64 kFilterBits = quint64(1) << 25;
constexpr int kFilterProbes = 3;
// New keys looked up by a scan before they are sorted in.
constexpr size_t kUnsortedNewKeys = 1024;

// The bits of a hash spread over all 64 (a string's hash may leave some alike).
quint64 mixedHash(quint64 hash)
{
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    return hash ^ (hash >> 33);
}

quint64 filterBit(quint64 mixed, int probe)
{
    return (mixed + quint64(probe) * ((mixed >> 32) | 1)) % kFilterBits;
}

// The key of the dataset's column, in room: ASCII text and integers straight from the cursor's
// cell (room keeps its memory from key to key), any other as the field's readers give it.
QStringView keyText(const db::Dataset& dataset, int column, QString& room)
{
    if (const std::optional<QLatin1StringView> ascii = dataset.asciiText(column)) {
        room = *ascii;
        return room;
    }
    const db::Cell cell = dataset.cell(column);
    // An integer reads as its decimal digits in an integer column as in a text column.
    switch (dataset.fieldInfo(column).kind) {
    case db::FieldKind::Int16:
    case db::FieldKind::Int32:
    case db::FieldKind::Int64:
    case db::FieldKind::Text:
        if (cell.type == db::Cell::Type::Integer) {
            char digits[24];
            const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), cell.integer);
            room = QLatin1StringView(digits, end.ptr);
            return room;
        }
        break;
    default:
        break;
    }
    room = dataset.fieldRef(column).asString();
    return room;
}

}  // namespace

SharedStoreKeys::SharedStoreKeys(StoreKey storeKey) : m_storeKey(std::move(storeKey)) {}

QString SharedStoreKeys::cachedKeysSQL(const TQuillSyncDAOBase& dao, const QString& cacheTable)
{
    return QStringLiteral("SELECT CheckSumID FROM ") + dao.escapeTableName(cacheTable);
}

QString SharedStoreKeys::markInDoubtSQL(const TQuillSyncDAOBase& dao, const QString& cacheTable, bool resendTimes)
{
    // A resend time of the row's last send, long past, must not hold it back.
    return QStringLiteral("UPDATE ") + dao.escapeTableName(cacheTable) + QStringLiteral(" SET Checksum = :Doubt")
        + (resendTimes ? QStringLiteral(", ") + dao.escapeColumnName(kDoubtUntilColumn) + QStringLiteral(" = NULL")
                       : QString())
        + QStringLiteral(" WHERE CheckSumID = :Key");
}

QString SharedStoreKeys::cacheRowOnlySQL(const TQuillSyncDAOBase& dao, const QString& cacheTable)
{
    return QStringLiteral("DELETE FROM ") + dao.escapeTableName(cacheTable) + QStringLiteral(" WHERE CheckSumID = :Key");
}

size_t SharedStoreKeys::hashOf(QStringView text) const
{
    const size_t hash = qHash(text);
    return hash == kSeveral ? 1 : hash;
}

bool SharedStoreKeys::seenWithAnother(FormHashes& seen, size_t formHash, size_t keyHash)
{
    const auto entry = seen.find(formHash);
    if (entry == seen.end()) {
        seen.insert(formHash, keyHash);
        return false;
    }
    if (*entry == keyHash)
        return false;
    *entry = kSeveral;
    return true;
}

bool SharedStoreKeys::mayBeCached(size_t formHash) const
{
    if (m_cachedFilter.empty())
        return false;
    const quint64 mixed = mixedHash(formHash);
    for (int probe = 0; probe < kFilterProbes; ++probe) {
        const quint64 bit = filterBit(mixed, probe);
        if ((m_cachedFilter[bit / 64] & (quint64(1) << (bit % 64))) == 0)
            return false;
    }
    return true;
}

void SharedStoreKeys::addCached(size_t keyHash)
{
    if (m_cachedFilter.empty())
        m_cachedFilter.assign(kFilterBits / 64, 0);
    const quint64 mixed = mixedHash(keyHash);
    for (int probe = 0; probe < kFilterProbes; ++probe) {
        const quint64 bit = filterBit(mixed, probe);
        m_cachedFilter[bit / 64] |= quint64(1) << (bit % 64);
    }
}

bool SharedStoreKeys::newMet(size_t keyHash)
{
    if (m_newKeys.size() - m_newSorted > kUnsortedNewKeys) {
        const auto sorted = m_newKeys.begin() + qsizetype(m_newSorted);
        std::sort(sorted, m_newKeys.end());
        std::inplace_merge(m_newKeys.begin(), sorted, m_newKeys.end());
        m_newSorted = m_newKeys.size();
    }
    const auto sortedEnd = m_newKeys.begin() + qsizetype(m_newSorted);
    return std::binary_search(m_newKeys.begin(), sortedEnd, keyHash)
        || std::find(sortedEnd, m_newKeys.end(), keyHash) != m_newKeys.end();
}

void SharedStoreKeys::forEachCachedKey(db::Connection& connection, const TQuillSyncDAOBase& dao,
                                       const QString& cacheTable,
                                       const std::function<void(QStringView key, QStringView form)>& visit) const
{
    db::Dataset cached(connection);
    cached.setCursorLocation(db::CursorLocation::Server);
    cached.setCommandText(cachedKeysSQL(dao, cacheTable));
    cached.open();
    QString room;
    for (; !cached.eof(); cached.next()) {
        const QStringView key = keyText(cached, 0, room);
        visit(key, m_storeKey(key));
    }
}

QHash<QString, QStringList> SharedStoreKeys::cachedKeysOfSharedForms(db::Connection& connection,
                                                                     const TQuillSyncDAOBase& dao,
                                                                     const QString& cacheTable) const
{
    QHash<QString, QStringList> keys;
    forEachCachedKey(connection, dao, cacheTable, [&](QStringView key, QStringView form) {
        const QString text = form.toString();
        if (m_sharedForms.contains(text))
            keys[text].append(key.toString());
    });
    for (QStringList& members : keys)
        members.sort();
    return keys;
}

QSet<QString> SharedStoreKeys::goneAmong(SqlSession& session, const QStringList& keys, const QString& removed)
{
    QSet<QString> gone;
    if (removed.isEmpty())
        return gone;
    for (qsizetype first = 0; first < keys.size(); first += kKeysPerStatement) {
        const QStringList chunk = keys.mid(first, kKeysPerStatement);
        db::Parameters values;
        for (qsizetype place = 0; place < chunk.size(); ++place)
            values.set(QStringLiteral("Key%1").arg(place), chunk[place]);
        const SqlRows rows = session.open(RemoveStatement::amongKeys(removed, chunk.size()), values);
        // The database may compare in a collation that makes other keys equal to these.
        for (qsizetype row = 0; row < rows.size(); ++row) {
            const QString key = rows.field(row, rows.columns().constFirst().name).asString();
            if (chunk.contains(key))
                gone.insert(key);
        }
    }
    return gone;
}

void SharedStoreKeys::readCache(db::Connection& connection, SqlSession& session, const TQuillSyncDAOBase& dao,
                                const QString& cacheTable, const std::function<QString()>& removedKeys,
                                const QVariant& doubtChecksum, bool resendTimes)
{
    forEachCachedKey(connection, dao, cacheTable, [this](QStringView key, QStringView form) {
        const size_t formHash = hashOf(form);
        // A key that is its own store form shares it only with keys that are not.
        const bool shared = form == key ? m_otherForms.contains(formHash)
                                        : seenWithAnother(m_otherForms, formHash, hashOf(key)) || mayBeCached(formHash);
        if (form == key)
            addCached(formHash);
        if (shared)
            m_sharedForms.insert(form.toString());
    });
    const QString heldSQL = cachedKeysSQL(dao, cacheTable) + QStringLiteral(" WHERE CheckSumID = :Key");
    m_cacheHolds = [&session, heldSQL](const QString& key) {
        db::Parameters values;
        values.set(QStringLiteral("Key"), key);
        const SqlRows rows = session.open(heldSQL, values);
        // The database may compare in a collation that makes other keys equal to this one.
        for (qsizetype row = 0; row < rows.size(); ++row)
            if (rows.field(row, rows.columns().constFirst().name).asString() == key)
                return true;
        return false;
    };
    if (m_sharedForms.isEmpty())
        return;
    QHash<QString, QStringList> groups = cachedKeysOfSharedForms(connection, dao, cacheTable);
    QStringList members;
    for (auto group = groups.begin(); group != groups.end();) {
        // Two store keys of one hash are no shared key.
        if (group->size() < 2) {
            m_sharedForms.remove(group.key());
            group = groups.erase(group);
            continue;
        }
        members += *group;
        ++group;
    }
    const QSet<QString> gone = members.isEmpty() ? QSet<QString>() : goneAmong(session, members, removedKeys());
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        QStringList remaining;
        for (const QString& key : *group)
            if (!gone.contains(key))
                remaining.append(key);
        if (remaining.size() == group->size() || remaining.isEmpty())
            continue;
        // The store may hold the values of a record that went: one that remains goes again, the
        // store key itself where the POS has it.
        const QString& resent = remaining.contains(group.key()) ? group.key() : remaining.constFirst();
        db::Parameters values;
        values.set(QStringLiteral("Doubt"), doubtChecksum);
        values.set(QStringLiteral("Key"), resent);
        session.execute(markInDoubtSQL(dao, cacheTable, resendTimes), values);
    }
}

bool SharedStoreKeys::shares(const db::Dataset& dataset, int keyColumn, bool isNew)
{
    if (!m_storeKey)
        return false;
    const QStringView key = keyText(dataset, keyColumn, m_keyText);
    if (key.isEmpty())
        return false;
    const QStringView form = m_storeKey(key);
    const size_t formHash = hashOf(form);
    bool shared = false;
    if (form == key) {
        // A record the cache table has is in its filter.
        if (isNew)
            m_newKeys.push_back(formHash);
        shared = m_otherForms.contains(formHash);
    } else {
        shared = seenWithAnother(m_otherForms, formHash, hashOf(key)) || newMet(formHash)
            || (mayBeCached(formHash) && m_cacheHolds && m_cacheHolds(form.toString()));
    }
    if (shared)
        m_sharedForms.insert(form.toString());
    return shared;
}

void SharedStoreKeys::readPresentKeys(db::Connection& connection, SqlSession& session, const TQuillSyncDAOBase& dao,
                                      const QString& cacheTable, const std::function<QString()>& removedKeys)
{
    m_present.clear();
    if (m_sharedForms.isEmpty())
        return;
    const QHash<QString, QStringList> groups = cachedKeysOfSharedForms(connection, dao, cacheTable);
    QStringList members;
    for (const QStringList& group : groups)
        members += group;
    const QSet<QString> gone = goneAmong(session, members, removedKeys());
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        QStringList& present = m_present[group.key()];
        for (const QString& key : *group)
            if (!gone.contains(key))
                present.append(key);
    }
}

QList<std::pair<QString, QStringList>> SharedStoreKeys::sharedKeys() const
{
    QList<std::pair<QString, QStringList>> keys;
    for (auto group = m_present.cbegin(); group != m_present.cend(); ++group)
        if (group->size() > 1)
            keys.append({group.key(), *group});
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool SharedStoreKeys::heldByAnother(const QString& removedKey) const
{
    if (m_present.isEmpty())
        return false;
    const auto group = m_present.constFind(m_storeKey(removedKey).toString());
    if (group == m_present.cend())
        return false;
    return std::any_of(group->cbegin(), group->cend(), [&](const QString& key) { return key != removedKey; });
}

}  // namespace qmx
