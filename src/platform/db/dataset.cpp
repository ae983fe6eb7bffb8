#include "platform/db/dataset.h"

#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/field_kind.h"
#include "platform/db/mysql_cursor.h"
#include "platform/db/odbc_cursor.h"
#include "platform/db/sqlite_cursor.h"
#include "platform/db/sqlite_declared_types.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <algorithm>

namespace qmx::db {
namespace {
constexpr int kMySqlBitType = 16;  // MYSQL_TYPE_BIT

// The query's current record into values, reusing their room. Qt's MySQL driver hands the
// value of a BIT column over as the text of its bytes (a newer one as a number): the
// columns in bits are BIT(1) and read as the Boolean the cursors give.
void readRecord(const QSqlQuery& query, int count, const QList<int>& bits, QVariantList& values)
{
    values.resize(count);
    for (int i = 0; i < count; ++i)
        values[i] = query.value(i);
    for (const int column : bits) {
        QVariant& value = values[column];
        if (value.metaType().id() == QMetaType::QString && !value.isNull())
            value = mySqlBitValue(value.toString().toLatin1(), 1);
        else if (!value.isNull())
            value = value.toULongLong() != 0;
    }
}
}  // namespace

Dataset::Dataset(Connection& connection) : m_connection(connection) {}

Dataset::~Dataset() = default;

bool Dataset::readsPastQt(Backend backend) const
{
    if (!m_connection.isOpen() || m_connection.backend() != backend)
        return false;
    // Qt falls short with '?' values: its own scan of the text takes a ":name" or ":30" in a
    // comment for a place of SQLite's, and its MySQL driver sizes each column's buffer when it
    // prepares the statement, before a column computed from a value (CONCAT('x', ?)) is known.
    if (m_parameters.arePositional())
        return true;
    return forwardOnly() && m_parameters.isEmpty();
}

void Dataset::open()
{
    if (m_open)
        return;
    const auto noRecords = [this] {
        return EDatabaseError(QStringLiteral("The statement returned no records (statement: %1)")
                                  .arg(statementExcerpt(m_commandText)));
    };
    if (m_connection.isOpen() && m_connection.backend() == Backend::Odbc) {
        // Every read: Qt's driver cannot give its statement the command time-out.
        auto cursor = std::make_unique<OdbcCursor>(m_connection, m_commandText, m_parameters);
        if (cursor->columns().isEmpty())
            throw noRecords();
        m_fields = cursor->columns();
        m_undeclared.clear();
        indexColumns();
        m_cursor = std::move(cursor);
    } else if (readsPastQt(Backend::MySQL)) {
        // A client dataset reads every record at once, so nothing waits on the connection.
        auto cursor = std::make_unique<MySqlCursor>(
            m_connection, m_commandText,
            m_location == CursorLocation::Server ? MySqlRead::ServerCursor : MySqlRead::Stream, m_parameters.values());
        m_fields = cursor->columns();
        m_undeclared.clear();
        indexColumns();
        m_cursor = std::move(cursor);
    } else if (readsPastQt(Backend::SQLite)) {
        auto cursor = std::make_unique<SqliteCursor>(m_connection, m_commandText, m_parameters.values());
        if (cursor->columnNames().isEmpty())
            throw noRecords();
        describeSqliteColumns(cursor->columnNames(), cursor->declaredTypes());
        m_cursor = std::move(cursor);
    } else {
        m_query = runStatement(m_connection, m_commandText, m_parameters);
        if (!m_query.isSelect()) {
            m_query = QSqlQuery();
            throw noRecords();
        }
        describeColumns();
    }
    try {
        if (forwardOnly()) {
            m_serverPosition = -1;
            fetchServerRecord();
        } else {
            readAllRecords();
        }
    } catch (const EDatabaseError&) {
        close();
        throw;
    }
    m_open = true;
}

void Dataset::describeColumns()
{
    const QSqlRecord columns = m_query.record();
    const Backend backend = m_connection.backend();
    if (backend == Backend::SQLite) {
        QStringList names;
        for (int i = 0; i < columns.count(); ++i)
            names.append(columns.fieldName(i));
        describeSqliteColumns(names, sqliteDeclaredTypes(m_query));
        return;
    }
    m_fields.clear();
    m_undeclared.clear();
    m_qtBits.clear();
    for (int i = 0; i < columns.count(); ++i) {
        FieldInfo info;
        info.name = columns.fieldName(i);
        const QSqlField field = columns.field(i);
        info.kind = kindOfDriverField(backend, field);
        info.size = field.length() > 0 ? field.length() : -1;
        if (backend == Backend::MySQL && field.typeID() == kMySqlBitType && field.length() == 1)
            m_qtBits.append(i);
        m_fields.append(info);
    }
    indexColumns();
}

void Dataset::describeSqliteColumns(const QStringList& names, const QStringList& declared)
{
    m_fields.clear();
    m_undeclared.clear();
    for (qsizetype i = 0; i < names.size(); ++i) {
        FieldInfo info;
        info.name = names.at(i);
        const QString type = declared.value(i);
        if (const std::optional<FieldKind> kind = kindFromDeclaredType(type))
            info.kind = *kind;
        else
            m_undeclared.append(int(i));
        info.size = sizeFromDeclaredType(type);
        m_fields.append(info);
    }
    indexColumns();
}

void Dataset::indexColumns()
{
    m_fieldIndex.clear();
    // From the back, so that the first column of a name is the one found.
    for (int i = int(m_fields.size()) - 1; i >= 0; --i)
        m_fieldIndex.insert(m_fields.at(i).name.toLower(), i);
}

void Dataset::readAllRecords()
{
    QList<QVariantList> records;
    if (m_cursor) {
        while (m_cursor->fetch()) {
            QVariantList values;
            values.reserve(m_fields.size());
            for (int i = 0; i < m_fields.size(); ++i)
                values.append(m_cursor->value(i));
            records.append(values);
        }
        m_cursor.reset();
    } else {
        while (m_query.next()) {
            records.append(QVariantList());
            readRecord(m_query, int(m_fields.size()), m_qtBits, records.last());
        }
        const QSqlError error = m_query.lastError();
        if (error.type() != QSqlError::NoError)
            throw EDatabaseError(statementErrorText(error, m_commandText));
        m_query = QSqlQuery();
    }
    // A column without a declared type takes the kind of its first value that is not NULL.
    for (int column : std::as_const(m_undeclared)) {
        m_fields[column].kind = FieldKind::Text;
        for (const QVariantList& record : std::as_const(records)) {
            if (!record.at(column).isNull()) {
                m_fields[column].kind = kindOfValue(record.at(column));
                break;
            }
        }
    }
    m_buffer.reset(m_fields);
    for (const QVariantList& record : std::as_const(records))
        m_buffer.append(record);
    m_buffer.first();
}

void Dataset::fetchServerRecord()
{
    bool found = false;
    try {
        found = m_cursor ? m_cursor->fetch() : nextQueryRecord();
    } catch (const EDatabaseError&) {
        m_serverEof = true;
        m_serverRecord.clear();
        throw;
    }
    if (!found) {
        m_serverEof = true;
        m_serverRecord.clear();
        return;
    }
    m_serverEof = false;
    // A cursor's values are read as they are asked for.
    if (m_cursor) {
        m_serverRecord.resize(m_fields.size());
        m_serverRead.fill(false, m_fields.size());
    }
    if (++m_serverPosition == 0) {
        // Only the first record can tell the kind of a column without a declared type.
        for (int column : std::as_const(m_undeclared))
            m_fields[column].kind = kindOfValue(storedValue(column));
    }
}

bool Dataset::nextQueryRecord()
{
    if (!m_query.next()) {
        const QSqlError error = m_query.lastError();
        if (error.type() != QSqlError::NoError)
            throw EDatabaseError(statementErrorText(error, m_commandText));
        return false;
    }
    readRecord(m_query, int(m_fields.size()), m_qtBits, m_serverRecord);
    return true;
}

void Dataset::close()
{
    m_open = false;
    m_cursor.reset();
    m_query = QSqlQuery();
    m_qtBits.clear();
    m_serverRecord.clear();
    m_serverRead.clear();
    m_serverEof = true;
    m_buffer.reset({});
    m_fields.clear();
    m_fieldIndex.clear();
}

void Dataset::requireOpen() const
{
    if (!m_open)
        throw EDatabaseError(QStringLiteral("The dataset is not open (statement: %1)")
                                 .arg(statementExcerpt(m_commandText)));
}

void Dataset::requireClient(const char* operation) const
{
    requireOpen();
    if (forwardOnly())
        throw EDatabaseError(QStringLiteral("A dataset with a server cursor cannot %1").arg(QLatin1String(operation)));
}

int Dataset::recordCount() const
{
    requireOpen();
    return forwardOnly() ? -1 : m_buffer.visibleCount();
}

bool Dataset::eof() const
{
    if (!m_open)
        return true;
    return forwardOnly() ? m_serverEof : m_buffer.eof();
}

void Dataset::first()
{
    requireOpen();
    if (m_location == CursorLocation::Client) {
        m_buffer.first();
        return;
    }
    if (m_serverPosition > 0)
        throw EDatabaseError(QStringLiteral("A dataset with a server cursor cannot move back to its first record"));
}

void Dataset::next()
{
    requireOpen();
    if (m_location == CursorLocation::Client)
        m_buffer.next();
    else if (!m_serverEof)
        fetchServerRecord();
}

const FieldInfo& Dataset::fieldInfo(int index) const
{
    requireOpen();
    if (index < 0 || index >= m_fields.size())
        throw EDatabaseError(QStringLiteral("The dataset has no field %1 (it has %2)").arg(index).arg(m_fields.size()));
    return m_fields.at(index);
}

bool Dataset::hasField(const QString& name) const
{
    return m_fieldIndex.contains(name.toLower());
}

int Dataset::fieldIndex(const QString& name) const
{
    requireOpen();
    const auto found = m_fieldIndex.constFind(name.toLower());
    if (found == m_fieldIndex.constEnd())
        throw EDatabaseError(QStringLiteral("Field \"%1\" not found (statement: %2)")
                                 .arg(name, statementExcerpt(m_commandText)));
    return *found;
}

void Dataset::requireCurrent() const
{
    requireOpen();
    if (m_location == CursorLocation::Client)
        m_buffer.current();  // raises at the end
    else if (m_serverEof)
        throw EDatabaseError(QStringLiteral("The dataset has no current record (it is at its end)"));
}

const QVariant& Dataset::storedValue(int index) const
{
    if (m_location == CursorLocation::Client)
        return m_buffer.current().values.at(index);
    if (m_cursor && !m_serverRead.at(index)) {
        m_serverRecord[index] = m_cursor->value(index);
        m_serverRead[index] = true;
    }
    return m_serverRecord.at(index);
}

Field Dataset::field(int index) const
{
    const FieldInfo& info = fieldInfo(index);
    requireCurrent();
    return Field(info, storedValue(index));
}

FieldRef Dataset::fieldRef(int index) const
{
    const FieldInfo& info = fieldInfo(index);
    requireCurrent();
    return FieldRef(info, storedValue(index));
}

Cell Dataset::cell(int index) const
{
    // The checks of fieldInfo and requireCurrent, which raise, in the order they make them.
    const bool onServerRecord = m_open && m_location != CursorLocation::Client && !m_serverEof;
    if (!onServerRecord || index < 0 || index >= m_fields.size()) {
        fieldInfo(index);
        requireCurrent();
    }
    if (m_location == CursorLocation::Client || !m_cursor)
        return {};
    return m_cursor->cell(index);
}

std::optional<QLatin1StringView> Dataset::asciiText(int index) const
{
    if (fieldInfo(index).kind != FieldKind::Text)
        return std::nullopt;
    const Cell text = cell(index);
    if (text.type != Cell::Type::Utf8 && text.type != Cell::Type::Bytes)
        return std::nullopt;
    if (!std::all_of(text.bytes.begin(), text.bytes.end(), [](char c) { return uchar(c) < 0x80; }))
        return std::nullopt;
    return QLatin1StringView(text.bytes.data(), text.bytes.size());
}

Field Dataset::field(const QString& name) const
{
    return field(fieldIndex(name));
}

void Dataset::setValue(const QString& name, const QVariant& value)
{
    requireClient("change records");
    m_buffer.setValue(fieldIndex(name), value);
}

void Dataset::append()
{
    requireClient("add records");
    m_buffer.insert();
}

void Dataset::remove()
{
    requireClient("delete records");
    m_buffer.removeCurrent();
}

bool Dataset::locate(const QString& name, const QVariant& value)
{
    requireClient("look records up");
    return m_buffer.locate(fieldIndex(name), value);
}

RecordState Dataset::recordState() const
{
    if (forwardOnly()) {
        requireCurrent();
        return RecordState::Unchanged;
    }
    requireOpen();
    return m_buffer.current().state;
}

QString Dataset::recordError() const
{
    if (forwardOnly()) {
        requireCurrent();
        return {};
    }
    requireOpen();
    return m_buffer.current().error;
}

void Dataset::updateBatch()
{
    requireClient("write changes");
    if (!m_target)
        throw EDatabaseError(QStringLiteral("The dataset has no update target (statement: %1)")
                                 .arg(statementExcerpt(m_commandText)));
    const BatchWriter writer(m_connection, *m_target, m_fields);

    QList<Record>& records = m_buffer.records();
    QList<qsizetype> pending;
    for (RecordState state : {RecordState::Deleted, RecordState::Modified, RecordState::Inserted}) {
        for (qsizetype row = 0; row < records.size(); ++row) {
            if (!records.at(row).gone && records.at(row).state == state)
                pending.append(row);
        }
    }
    if (pending.isEmpty())
        return;

    const bool ownTransaction = !m_connection.inTransaction();
    if (ownTransaction)
        m_connection.beginTransaction();
    QStringList errors;
    for (qsizetype row : std::as_const(pending))
        errors.append(writer.write(records.at(row)));
    if (ownTransaction) {
        try {
            m_connection.commitTransaction();
        } catch (const EDatabaseError&) {
            // Nothing was written: every record keeps its change.
            m_connection.rollbackTransaction();
            throw;
        }
    }

    QList<RecordFailure> failures;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        Record& record = records[pending.at(i)];
        if (!errors.at(i).isEmpty()) {
            record.error = errors.at(i);
            failures.append({record.state, writer.keyOf(record), errors.at(i)});
            continue;
        }
        record.gone = record.state == RecordState::Deleted;
        record.state = RecordState::Unchanged;
        record.original = record.values;
        record.changed.fill(false);
        record.error.clear();
    }
    m_buffer.forgetIndexes();
    if (!failures.isEmpty())
        throw EBatchUpdateError(m_target->table, int(pending.size()), failures);
}

}  // namespace qmx::db
