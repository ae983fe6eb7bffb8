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
// The keys themselves are read only for store keys that more than one key has: the cache table's
// keys and the pass's are otherwise kept as hashes, so that a table of keys that are not their own
// store form (a padded CHAR column) costs no memory per key beyond them. Two keys that are their
// own store form cannot share one: until a key is met that is not (in the cache table or in the
// pass), the hashes are only kept, in a list, and compared from then on.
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
    // In the add/update pass, for every record the POS has, its key the dataset's column: whether
    // another key has its store key (or may: a hash of it matches), so that a new record of it
    // goes after the DELETE of its key. An empty key shares none.
    bool shares(const db::Dataset& dataset, int keyColumn);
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
    // Whether a key may share its store key with another: false, and the key kept, while every
    // key so far is its own store form.
    bool mayShare(std::vector<size_t>& ownForms, QStringView form, QStringView key);
    // The keys kept so far compared from now on.
    void startComparing();
    // Every key of the cache table, with its store key, read forward once.
    void forEachCachedKey(db::Connection& connection, const TQuillSyncDAOBase& dao, const QString& cacheTable,
                          const std::function<void(QStringView key, QStringView form)>& visit) const;
    // The cache table's keys of the shared store keys, by store key, in order.
    QHash<QString, QStringList> cachedKeysOfSharedForms(db::Connection& connection, const TQuillSyncDAOBase& dao,
                                                        const QString& cacheTable) const;
    // The keys of the list that the remove pass's statement gives back.
    static QSet<QString> goneAmong(SqlSession& session, const QStringList& keys, const QString& removed);

    StoreKey m_storeKey;
    // The hashes of keys that are their own store form, while every key so far is.
    bool m_comparing = false;
    std::vector<size_t> m_ownCached;
    std::vector<size_t> m_ownMet;
    FormHashes m_cached;  // the cache table's keys as the pass began, once compared
    FormHashes m_met;     // the pass's keys so far, once compared
    QString m_keyText;    // the room of the key being read
    QSet<QString> m_sharedForms;
    // The POS keys of each shared store key, once read after the pass.
    QHash<QString, QStringList> m_present;
};

}  // namespace qmx
