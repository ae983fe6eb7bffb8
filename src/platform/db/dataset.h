#pragma once

#include "platform/db/batch_update.h"
#include "platform/db/cursor.h"
#include "platform/db/field.h"
#include "platform/db/record_buffer.h"
#include "platform/db/statement.h"

#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace qmx::db {

class Connection;

// Client: every record is read at open and kept, so the record count is known and records
// can be edited and written back in one batch. Server: records are read one at a time as the
// dataset moves forward; the count is -1 and nothing can be edited. On MySQL and MariaDB a
// server read without parameters goes through a server-side cursor, so the client holds a
// page of records, not the result. Stream: as Server, but on MySQL and MariaDB the records
// come as the server finds them, without the copy of the result a cursor makes first; the
// connection runs nothing else until the dataset is closed, so it is one of its own
// (openStreamingReader).
enum class CursorLocation { Client, Server, Stream };

// The records of a query, walked forward from the first:
//
//     dataset.open();
//     while (!dataset.eof()) { use(dataset.field("Name").asString()); dataset.next(); }
//
// Field kinds come from the columns' declared types and hold for the whole dataset.
// Every failure raises EDatabaseError.
class Dataset {
public:
    explicit Dataset(Connection& connection);
    ~Dataset();

    void setCommandText(const QString& sql) { m_commandText = sql; }
    const QString& commandText() const { return m_commandText; }
    void setParameter(const QString& name, const QVariant& value) { m_parameters.set(name, value); }
    // The value of the next '?' place of the text.
    void addParameter(const QVariant& value) { m_parameters.add(value); }
    void clearParameters() { m_parameters.clear(); }
    // For the next open.
    void setCursorLocation(CursorLocation location) { m_location = location; }
    CursorLocation cursorLocation() const { return m_location; }

    // Runs the query and stands on the first record (at the end when there is none).
    void open();
    // Drops the records and any change not written yet.
    void close();
    bool isOpen() const { return m_open; }

    // The number of records (deleted ones left out), -1 with a server cursor.
    int recordCount() const;
    bool eof() const;
    // A server cursor cannot go back once it has left its first record.
    void first();
    void next();

    int fieldCount() const { return int(m_fields.size()); }
    const FieldInfo& fieldInfo(int index) const;
    // Field names are matched without regard to case; the first column of a name wins.
    bool hasField(const QString& name) const;
    // The position of the first column of that name; raises when there is none.
    int fieldIndex(const QString& name) const;
    Field field(int index) const;
    Field field(const QString& name) const;
    // The field of the current record read where the dataset keeps it, without a copy: valid
    // until the dataset moves.
    FieldRef fieldRef(int index) const;
    // The field of the current record as the back end keeps it (Cell), for a reader that makes
    // text of its own; Other where only the readers of fieldRef can read it (a client dataset).
    Cell cell(int index) const;
    // The text of a text column whose cell holds ASCII bytes, which every reader takes as they
    // are; nothing otherwise (NULL included).
    std::optional<QLatin1StringView> asciiText(int index) const;

    // Changes of a client dataset, kept until updateBatch() writes them. setValue changes the
    // current record (a value equal to the stored one changes nothing); append adds an empty
    // record and stands on it; remove deletes the current record and moves to the next.
    void setValue(const QString& name, const QVariant& value);
    void append();
    void remove();
    // Stands on the first record whose field has the value, compared as text (exact);
    // false, and no move, when there is none. Repeated lookups use an index.
    bool locate(const QString& name, const QVariant& value);
    RecordState recordState() const;
    // Why the last batch update could not write the current record; empty when it could.
    QString recordError() const;

    void setUpdateTarget(UpdateTarget target) { m_target = std::move(target); }
    // Writes every pending change (deletions first, then updates, then insertions), inside
    // one transaction unless the connection is already in one. Written records become
    // unchanged; a record that fails keeps its change and its error, the others are written
    // all the same, and EBatchUpdateError lists the failures.
    void updateBatch();

private:
    bool forwardOnly() const { return m_location != CursorLocation::Client; }
    // Read past QtSql: a forward read without parameters of the back end, and any read with '?'
    // values.
    bool readsPastQt(Backend backend) const;
    void describeColumns();
    void describeSqliteColumns(const QStringList& names, const QStringList& declared);
    void indexColumns();
    void readAllRecords();
    void requireOpen() const;
    void requireClient(const char* operation) const;
    // Raises where the dataset stands on no record.
    void requireCurrent() const;
    // The value of the current record, read from a cursor on first use.
    const QVariant& storedValue(int index) const;
    void fetchServerRecord();
    bool nextQueryRecord();

    Connection& m_connection;
    QString m_commandText;
    Parameters m_parameters;
    CursorLocation m_location = CursorLocation::Client;
    std::optional<UpdateTarget> m_target;

    bool m_open = false;
    QList<FieldInfo> m_fields;
    QHash<QString, int> m_fieldIndex;  // lower-case name -> first column
    RecordBuffer m_buffer;

    // Server cursor: the query, or the MySQL, SQLite or ODBC cursor.
    std::unique_ptr<Cursor> m_cursor;
    QSqlQuery m_query;
    QList<int> m_undeclared;
    QList<int> m_qtBits;  // the BIT(1) columns of a MySQL query read through Qt
    // The current record of a forward read; with a cursor, the values read so far.
    mutable QVariantList m_serverRecord;
    mutable QList<bool> m_serverRead;
    bool m_serverEof = true;
    qint64 m_serverPosition = 0;
};

}  // namespace qmx::db
