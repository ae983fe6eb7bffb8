#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <functional>
#include <vector>

namespace qmx {

namespace db {
class Connection;
class Dataset;
}
class SqlSession;
class TQuillSyncDAOBase;

// POS keys that the web store cannot tell apart: keys that the store's value rule makes one key,
// such as "dup" and "dup " where the POS column and its cache table tell them apart. The store
// holds one row for such a key, with the values of a POS record of that key:
// - a new record whose store key another record has (cached, or met earlier in the pass) goes as
//   the DELETE of its key followed by its INSERT, so that the store never holds the key twice;
// - when a cached record of a shared key is gone from the POS while another of its key remains,
//   the one that remains is marked in doubt before the pass, so that the pass sends it the same
//   way, and the remove pass sends no DELETE for the one that went: its cache row goes alone.
// The keys themselves are read only for store keys that more than one key has. Two keys that are
// their own store form cannot share one, so only keys that are not (a padded CHAR column's) are
// kept as hashes; the others go into a filter of fixed size, whose hits are checked against the
// cache table, and the pass keeps only the hashes of its new records, so that a table whose keys
// are their own store form costs no memory per key.
class SharedStoreKeys {
public:
    // The key as the store holds it.
    using StoreKey = std::function<QStringView(QStringView key)>;
    // With no rule every key is its own store form (an integer key), and none is shared.
    explicit SharedStoreKeys(StoreKey storeKey = {});

    // Before the add/update pass: the cached keys that share a store key, read from the cache
    // table, and, among them, those whose records are gone (the rows of removedKeys, which gives
    // the remove pass's statement; empty for none). For every shared key with a record gone, one
    // record that remains is marked in doubt (doubtChecksum, without a resend time where the
    // cache table keeps them).
    void readCache(db::Connection& connection, SqlSession& session, const TQuillSyncDAOBase& dao,
                   const QString& cacheTable, const std::function<QString()>& removedKeys,
                   const QVariant& doubtChecksum, bool resendTimes);
    // In the add/update pass, for every record the POS has, its key the dataset's column (isNew
    // where the cache table has no row of it): whether another key has its store key (or may: a
    // hash of it matches), so that a new record of it goes after the DELETE of its key. An empty
    // key shares none.
    bool shares(const db::Dataset& dataset, int keyColumn, bool isNew);
    // After the add/update pass: which POS records, as the cache table now holds them, share the
    // store keys met as shared.
    void readPresentKeys(db::Connection& connection, SqlSession& session, const TQuillSyncDAOBase& dao,
                         const QString& cacheTable, const std::function<QString()>& removedKeys);
    // Then: each store key that records of more than one POS key have, with those keys.
    QList<std::pair<QString, QStringList>> sharedKeys() const;
    // In the remove pass: whether the store row of a removed key belongs to a record the POS
    // still has, so that no DELETE may go for it.
    bool heldByAnother(const QString& removedKey) const;

    // The statements, on a back end's names.
    static QString cachedKeysSQL(const TQuillSyncDAOBase& dao, const QString& cacheTable);
    static QString markInDoubtSQL(const TQuillSyncDAOBase& dao, const QString& cacheTable, bool resendTimes);
    // The cache row of a removed key whose store row another record holds, by its place :Key.
    static QString cacheRowOnlySQL(const TQuillSyncDAOBase& dao, const QString& cacheTable);

private:
    // A hash of a store key, and of the one key seen with it (kSeveral for more than one).
    using FormHashes = QHash<size_t, size_t>;
    static constexpr size_t kSeveral = 0;

    size_t hashOf(QStringView text) const;
    // Whether a key other than the one of keyHash was seen with the store key of formHash, which
    // it now is seen with.
    static bool seenWithAnother(FormHashes& seen, size_t formHash, size_t keyHash);
    // Whether a cached key that is its own store form may be the store key of formHash.
    bool mayBeCached(size_t formHash) const;
    void addCached(size_t keyHash);
    // Whether the pass met a new record of the key of keyHash that is its own store form.
    bool newMet(size_t keyHash);
    // Every key of the cache table, with its store key, read forward once.
    void forEachCachedKey(db::Connection& connection, const TQuillSyncDAOBase& dao, const QString& cacheTable,
                          const std::function<void(QStringView key, QStringView form)>& visit) const;
    // The cache table's keys of the shared store keys, by store key, in order.
    QHash<QString, QStringList> cachedKeysOfSharedForms(db::Connection& connection, const TQuillSyncDAOBase& dao,
                                                        const QString& cacheTable) const;
    // The keys of the list that the remove pass's statement gives back.
    static QSet<QString> goneAmong(SqlSession& session, const QStringList& keys, const QString& removed);

    StoreKey m_storeKey;
    // The hashes of the cached keys that are their own store form, in a filter of fixed size.
    std::vector<quint64> m_cachedFilter;
    // Whether the cache table holds the key, exactly.
    std::function<bool(const QString& key)> m_cacheHolds;
    // The store keys of keys that are not their own, cached and met in the pass.
    FormHashes m_otherForms;
    // The hashes of the pass's new records whose keys are their own store form, sorted up to
    // m_newSorted and in the order met after it.
    std::vector<size_t> m_newKeys;
    size_t m_newSorted = 0;
    QString m_keyText;    // the room of the key being read
    QSet<QString> m_sharedForms;
    // The POS keys of each shared store key, once read after the pass.
    QHash<QString, QStringList> m_present;
};

}  // namespace qmx
