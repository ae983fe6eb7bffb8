#include "sync/cached_checksums.h"

#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/db/statement.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <optional>

namespace qmx {
namespace {

// A value as the field's kind holds it; a stored value the kind cannot read stays text, so
// that it differs from every value the web store sends.
QVariant storedValue(const db::Field& field)
{
    return field.readValue().value_or(QVariant(field.asString()));
}

QDateTime parseDateTime(const QString& text)
{
    QDateTime value = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!value.isValid())
        value = QDateTime::fromString(text, Qt::ISODateWithMs);
    return value;
}

// The text the web store sent, as a value of a column of the kind; nothing when the column
// cannot hold it.
std::optional<QVariant> columnValue(db::FieldKind kind, const QString& text)
{
    bool ok = false;
    QVariant value;
    switch (kind) {
    case db::FieldKind::Int16:
    case db::FieldKind::Int32:
    case db::FieldKind::Int64:
        value = text.toLongLong(&ok);
        break;
    case db::FieldKind::Float:
    case db::FieldKind::Currency:
    case db::FieldKind::Bcd:
        value = text.toDouble(&ok);
        break;
    case db::FieldKind::Date: {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        ok = date.isValid();
        value = date;
        break;
    }
    case db::FieldKind::Time: {
        const QTime time = QTime::fromString(text, Qt::ISODate);
        ok = time.isValid();
        value = time;
        break;
    }
    case db::FieldKind::DateTime: {
        const QDateTime dateTime = parseDateTime(text);
        ok = dateTime.isValid();
        value = dateTime;
        break;
    }
    case db::FieldKind::Boolean:
    case db::FieldKind::Text:
    case db::FieldKind::Blob:
        // An empty part of a pair is an empty text: a null QString would bind as NULL.
        return QVariant(text.isNull() ? QStringLiteral("") : text);
    }
    if (!ok)
        return std::nullopt;
    return value;
}

// One statement prepared once and run for many rows, its '?' places bound in order.
class PreparedStatement {
public:
    PreparedStatement(const db::Connection& connection, const QString& sql) : m_statement(connection, sql) {}

    void run(const QString& key, const QVariantList& values)
    {
        QString error;
        if (!m_statement.tryExecute(values, &error))
            throw db::EDatabaseError(QStringLiteral("Cannot write the cached checksum of %1: %2").arg(key, error));
    }

private:
    db::PreparedStatement m_statement;
};

}  // namespace

CachedChecksums::CachedChecksums(db::Connection& connection, const QString& escapedTableName)
    : m_connection(connection), m_table(escapedTableName)
{
    // Read forward only: a large cache is held once, in the hash.
    db::Dataset dataset(connection);
    dataset.setCursorLocation(db::CursorLocation::Server);
    dataset.setCommandText(QStringLiteral("SELECT CheckSumID,Checksum FROM ") + m_table);
    dataset.open();
    m_keyKind = dataset.fieldInfo(0).kind;
    m_checksumKind = dataset.fieldInfo(1).kind;
    for (; !dataset.eof(); dataset.next()) {
        const QVariant key = storedValue(dataset.field(0));
        const QVariant checksum = storedValue(dataset.field(1));
        m_rows.insert(key.toString(), Row{key, checksum, checksum});
    }
}

void CachedChecksums::take(const QString& key, const QString& checksum)
{
    // A key the key column cannot hold names no local record.
    const std::optional<QVariant> keyValue = columnValue(m_keyKind, key);
    if (!keyValue)
        return;
    const std::optional<QVariant> value = columnValue(m_checksumKind, checksum);
    const QString keyText = keyValue->toString();
    const auto row = m_rows.find(keyText);
    if (!value) {
        // Without its row the record counts as new on the next pass.
        if (row != m_rows.end() && row->added)
            m_rows.erase(row);
        else if (row != m_rows.end())
            row->named = false;
        return;
    }
    if (row == m_rows.end()) {
        m_rows.insert(keyText, Row{*keyValue, QVariant(), *value, true, true});
        m_changed = true;
        return;
    }
    if (row->checksum != *value)
        m_changed = true;
    row->checksum = *value;
    row->named = true;
}

void CachedChecksums::dropUnnamed()
{
    for (Row& row : m_rows) {
        if (!row.named && !row.added) {
            row.dropped = true;
            m_changed = true;
        }
    }
}

void CachedChecksums::write()
{
    db::Transaction transaction(m_connection);
    {
        // Deletions first: on a back end whose keys ignore case, a key the web store spells
        // differently replaces the old row instead of colliding with it.
        PreparedStatement remove(m_connection, QStringLiteral("DELETE FROM ") + m_table
                                                   + QStringLiteral(" WHERE CheckSumID=?"));
        PreparedStatement update(m_connection, QStringLiteral("UPDATE ") + m_table
                                                   + QStringLiteral(" SET Checksum=? WHERE CheckSumID=?"));
        PreparedStatement insert(m_connection, QStringLiteral("INSERT INTO ") + m_table
                                                   + QStringLiteral(" (CheckSumID,Checksum) VALUES (?,?)"));
        for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row) {
            if (row->dropped)
                remove.run(row.key(), {row->key});
        }
        for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row) {
            if (!row->added && !row->dropped && row->checksum != row->stored)
                update.run(row.key(), {row->checksum, row->key});
        }
        for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row) {
            if (row->added)
                insert.run(row.key(), {row->key, row->checksum});
        }
    }
    transaction.commit();
}

}  // namespace qmx
