#pragma once

#include "platform/db/backend.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/db/record_buffer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace qmx::db {

class Connection;

// Where a batch update writes a dataset's changes: the table, the fields that identify a
// record in it, and the table columns of the fields whose names differ (a field selected
// "AS" another name).
struct UpdateTarget {
    QString table;
    QStringList keyFields;
    QHash<QString, QString> columnOf;
};

// A record that a batch update could not write.
struct RecordFailure {
    RecordState change = RecordState::Unchanged;
    QVariantList key;  // the key fields' values as read (as set, for an inserted record)
    QString message;
};

// Some records of a batch update could not be written; the others were.
class EBatchUpdateError : public EDatabaseError {
public:
    EBatchUpdateError(const QString& table, int pending, QList<RecordFailure> failures,
                      std::source_location where = std::source_location::current());

    const QList<RecordFailure>& failures() const { return m_failures; }

private:
    QList<RecordFailure> m_failures;
};

// The identifier quoted for the back end (backticks on MySQL, double quotes elsewhere), its
// closing quote doubled inside. A table name is quoted part by part ("PUB.Item").
QString quoteIdentifier(Backend backend, const QString& name);
QString quoteTableName(Backend backend, const QString& name);

// Writes the pending change of one record at a time: DELETE and UPDATE find the record by
// the key fields' values as read, INSERT and UPDATE write the fields that were set.
class BatchWriter {
public:
    // Raises EDatabaseError when the target names no table or a key field the dataset lacks.
    BatchWriter(const Connection& connection, UpdateTarget target, const QList<FieldInfo>& fields);

    // Empty on success, else why the record could not be written.
    QString write(const Record& record) const;
    QVariantList keyOf(const Record& record) const;

private:
    QString column(int field) const;
    QString whereClause(const Record& record, QVariantList* values) const;
    QString run(const QString& sql, const QVariantList& values, bool mustFindRecord) const;

    const Connection& m_connection;
    UpdateTarget m_target;
    QList<FieldInfo> m_fields;
    QList<int> m_keyColumns;
};

}  // namespace qmx::db
