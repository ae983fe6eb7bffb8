/*
 * Turns one buffered record into a single parameterised DELETE, UPDATE or INSERT and runs it. The
 * constructor resolves the key fields to column indexes once, and write builds the SQL from the
 * record's state, its changed flags and those indexes. Values are bound to "?" places, so they
 * must be collected in the order the places appear in the text. Database failures come back from
 * write as text.
 */
#include "platform/db/batch_update.h"

#include "platform/db/connection.h"
#include "platform/db/statement.h"

#include <QSqlQuery>

namespace qmx::db {

// The base class is built before m_failures, so the message can still read the list that is moved
// afterwards. Two failures among five records start the message with "2 of 5".
EBatchUpdateError::EBatchUpdateError(const QString& table, int pending, QList<RecordFailure> failures,
                                     std::source_location where)
    : EDatabaseError(QStringLiteral("EBatchUpdateError"),
                     QStringLiteral("%1 of %2 changed records could not be written to table %3; the first: %4")
                         .arg(failures.size())
                         .arg(pending)
                         .arg(table, failures.isEmpty() ? QString() : failures.first().message),
                     where),
      m_failures(std::move(failures))
{
}

// On MySQL the name a`b becomes `a``b`, so a quote inside the name cannot end it early.
QString quoteIdentifier(Backend backend, const QString& name)
{
    const QChar quote = backend == Backend::MySQL ? QLatin1Char('`') : QLatin1Char('"');
    QString inner = name;
    inner.replace(quote, QString(2, quote));
    return quote + inner + quote;
}

QString quoteTableName(Backend backend, const QString& name)
{
    QStringList parts = name.split(QLatin1Char('.'));
    for (QString& part : parts)
        part = quoteIdentifier(backend, part);
    return parts.join(QLatin1Char('.'));
}

// Key names match field names without regard to case, and the first match counts. The connection
// is held by reference and must outlive the writer.
BatchWriter::BatchWriter(const Connection& connection, UpdateTarget target, const QList<FieldInfo>& fields)
    : m_connection(connection), m_target(std::move(target)), m_fields(fields)
{
    if (m_target.table.isEmpty() || m_target.keyFields.isEmpty())
        throw EDatabaseError(QStringLiteral("A batch update needs a table and its key fields"));
    for (const QString& key : std::as_const(m_target.keyFields)) {
        int found = -1;
        for (int i = 0; i < m_fields.size() && found < 0; ++i) {
            if (m_fields.at(i).name.compare(key, Qt::CaseInsensitive) == 0)
                found = i;
        }
        if (found < 0)
            throw EDatabaseError(QStringLiteral("The key field \"%1\" of table %2 is not in the dataset")
                                     .arg(key, m_target.table));
        m_keyColumns.append(found);
    }
}

QString BatchWriter::column(int field) const
{
    const QString& name = m_fields.at(field).name;
    // A field without an entry in columnOf is taken to have the column's own name.
    return quoteIdentifier(m_connection.backend(), m_target.columnOf.value(name, name));
}

QVariantList BatchWriter::keyOf(const Record& record) const
{
    // An inserted record was not read from the table, so its key comes from the values set.
    const QVariantList& source = record.state == RecordState::Inserted ? record.values : record.original;
    QVariantList key;
    for (int column : m_keyColumns)
        key.append(source.at(column));
    return key;
}

// Uses the values as read, so a record whose key field was edited is still found under its old
// key.
QString BatchWriter::whereClause(const Record& record, QVariantList* values) const
{
    QStringList conditions;
    for (int keyColumn : m_keyColumns) {
        const QVariant& value = record.original.at(keyColumn);
        // In SQL "= NULL" matches no row, so a null key needs IS NULL and binds no value.
        if (value.isNull()) {
            conditions.append(column(keyColumn) + QStringLiteral(" IS NULL"));
        } else {
            conditions.append(column(keyColumn) + QStringLiteral(" = ?"));
            values->append(value);
        }
    }
    return QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

QString BatchWriter::run(const QString& sql, const QVariantList& values, bool mustFindRecord) const
{
    int rowsAffected = -1;
    QString error;
    if (!tryExecuteStatement(m_connection, sql, values, &rowsAffected, &error))
        return error;
    // Only a count of 0 means the record is gone; -1, a count the driver cannot tell, passes as
    // success.
    if (mustFindRecord && rowsAffected == 0)
        return QStringLiteral("The record is no longer in table %1 as it was read (changed or removed meanwhile)")
            .arg(m_target.table);
    return {};
}

QString BatchWriter::write(const Record& record) const
{
    const Backend backend = m_connection.backend();
    const QString table = quoteTableName(backend, m_target.table);
    QVariantList values;
    switch (record.state) {
    case RecordState::Unchanged:
        return {};
    case RecordState::Deleted: {
        const QString where = whereClause(record, &values);
        return run(QStringLiteral("DELETE FROM ") + table + where, values, true);
    }
    case RecordState::Modified: {
        QStringList assignments;
        for (int i = 0; i < m_fields.size(); ++i) {
            if (record.changed.at(i)) {
                assignments.append(column(i) + QStringLiteral(" = ?"));
                values.append(record.values.at(i));
            }
        }
        // Must follow the loop, because whereClause appends to the same list: setting a price to 9
        // where the key is 7 binds 9, then 7.
        const QString where = whereClause(record, &values);
        return run(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "))
                       + where,
                   values, true);
    }
    // Fields that were not set are left out, so the table's own defaults apply to them.
    case RecordState::Inserted: {
        QStringList columns;
        QStringList places;
        for (int i = 0; i < m_fields.size(); ++i) {
            if (record.changed.at(i)) {
                columns.append(column(i));
                places.append(QStringLiteral("?"));
                values.append(record.values.at(i));
            }
        }
        // With no field set there is no column list to write, and MySQL takes a different form for
        // a row of defaults.
        if (columns.isEmpty())
            return run(QStringLiteral("INSERT INTO ") + table
                           + (backend == Backend::MySQL ? QStringLiteral(" () VALUES ()") : QStringLiteral(" DEFAULT VALUES")),
                       values, false);
        return run(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(QStringLiteral(", "))
                       + QStringLiteral(") VALUES (") + places.join(QStringLiteral(", ")) + QLatin1Char(')'),
                   values, false);
    }
    }
    return {};
}

}  // namespace qmx::db
