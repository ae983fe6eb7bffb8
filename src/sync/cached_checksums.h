#pragma once

#include "platform/db/field_kind.h"

#include <QHash>
#include <QString>
#include <QVariant>

namespace qmx {

namespace db {
class Connection;
}

// A checksum cache table held in memory while the web store's list of checksums replaces it:
// the rows are read once into a hash by key, the pairs the web store names are applied to it,
// the rows it did not name are dropped, and the changes are written back in one transaction.
// Keys compare exactly, as the key column's text.
class CachedChecksums {
public:
    // Reads CheckSumID and Checksum of every row of the table (its name as the back end
    // quotes it). Raises EDatabaseError.
    CachedChecksums(db::Connection& connection, const QString& escapedTableName);

    qsizetype rowCount() const { return m_rows.size(); }

    // The web store holds the checksum for the key: the row is kept (its checksum replaced) or
    // added. A key or checksum that the cache's columns cannot hold (a text in an integer key
    // column, a text that is no date in a date column) names nothing, so the record is sent
    // again.
    void take(const QString& key, const QString& checksum);
    // Drops every row that take() did not name.
    void dropUnnamed();
    // A row was added, dropped or given another checksum.
    bool changed() const { return m_changed; }

    // Writes every change (deletions, updates, then insertions) in one transaction, with one
    // prepared statement each. Raises EDatabaseError naming the key that could not be written;
    // nothing is written then.
    void write();

private:
    struct Row {
        QVariant key;       // as the key column holds it
        QVariant stored;    // the checksum as read; null for an added row
        QVariant checksum;  // the checksum to keep
        bool named = false;
        bool added = false;
        bool dropped = false;
    };

    db::Connection& m_connection;
    QString m_table;
    db::FieldKind m_keyKind = db::FieldKind::Text;
    db::FieldKind m_checksumKind = db::FieldKind::Text;
    QHash<QString, Row> m_rows;
    bool m_changed = false;
};

}  // namespace qmx
