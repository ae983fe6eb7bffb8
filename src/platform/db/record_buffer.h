#pragma once

#include "platform/db/field.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace qmx::db {

// What a buffered record waits to have written by the next batch update.
enum class RecordState { Unchanged, Modified, Inserted, Deleted };

struct Record {
    QVariantList values;
    QVariantList original;  // as read; empty for an inserted record
    QList<bool> changed;    // per field: set since the last read or batch update
    RecordState state = RecordState::Unchanged;
    bool gone = false;      // deleted and written, or inserted and deleted again
    QString error;          // why the last batch update could not write it
};

// The records of a client-side dataset, with a current position, the pending changes and a
// keyed lookup. Deleted records stay in place (hidden) until a batch update writes them, so
// record numbers stay fixed.
class RecordBuffer {
public:
    void reset(QList<FieldInfo> fields);
    void append(const QVariantList& values);

    const QList<FieldInfo>& fields() const { return m_fields; }
    int visibleCount() const;

    void first();
    void next();
    bool eof() const { return m_current >= m_records.size(); }
    const Record& current() const;
    QList<Record>& records() { return m_records; }

    // Stores the value in the current record when it differs from the one there; raises
    // EDatabaseError when the value does not suit the field.
    void setValue(int column, const QVariant& value);
    void insert();
    void removeCurrent();
    // Moves to the first visible record whose field has the value (NULL finds NULL).
    bool locate(int column, const QVariant& value);
    // After a batch update removed or re-keyed records.
    void forgetIndexes() { m_indexes.clear(); }

private:
    bool isVisible(qsizetype row) const;
    void skipHidden();
    QString keyText(int column, const QVariant& value) const;
    void indexChanged(int column, qsizetype row, const QVariant& before);

    QList<FieldInfo> m_fields;
    QList<Record> m_records;
    qsizetype m_current = 0;
    // Per column: key text -> first visible record with it.
    QHash<int, QHash<QString, qsizetype>> m_indexes;
};

}  // namespace qmx::db
