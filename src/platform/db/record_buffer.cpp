#include "platform/db/record_buffer.h"

#include "platform/db/database_error.h"

namespace qmx::db {

void RecordBuffer::reset(QList<FieldInfo> fields)
{
    m_fields = std::move(fields);
    m_records.clear();
    m_indexes.clear();
    m_current = 0;
}

void RecordBuffer::append(const QVariantList& values)
{
    Record record;
    record.values = values;
    record.original = values;
    record.changed = QList<bool>(values.size(), false);
    m_records.append(std::move(record));
}

bool RecordBuffer::isVisible(qsizetype row) const
{
    const Record& record = m_records.at(row);
    return !record.gone && record.state != RecordState::Deleted;
}

int RecordBuffer::visibleCount() const
{
    int count = 0;
    for (qsizetype row = 0; row < m_records.size(); ++row) {
        if (isVisible(row))
            ++count;
    }
    return count;
}

void RecordBuffer::skipHidden()
{
    while (m_current < m_records.size() && !isVisible(m_current))
        ++m_current;
}

void RecordBuffer::first()
{
    m_current = 0;
    skipHidden();
}

void RecordBuffer::next()
{
    if (eof())
        return;
    ++m_current;
    skipHidden();
}

const Record& RecordBuffer::current() const
{
    if (eof())
        throw EDatabaseError(QStringLiteral("The dataset has no current record (it is at its end)"));
    return m_records.at(m_current);
}

QString RecordBuffer::keyText(int column, const QVariant& value) const
{
    return Field(m_fields.at(column), value).asString();
}

void RecordBuffer::indexChanged(int column, qsizetype row, const QVariant& before)
{
    auto index = m_indexes.find(column);
    if (index == m_indexes.end())
        return;
    // The record may have been the first with its old key; finding the next one needs a scan.
    if (!before.isNull() && index->value(keyText(column, before), -1) == row) {
        m_indexes.erase(index);
        return;
    }
    const QVariant& now = m_records.at(row).values.at(column);
    if (now.isNull() || !isVisible(row))
        return;
    const QString key = keyText(column, now);
    const auto found = index->constFind(key);
    if (found == index->constEnd() || *found > row)
        index->insert(key, row);
}

void RecordBuffer::setValue(int column, const QVariant& value)
{
    const FieldInfo& info = m_fields.at(column);
    current();  // raises at the end
    Record& record = m_records[m_current];
    // Stored as the field's kind, so that a value that does not suit it fails here.
    const QVariant converted = Field(info, value).value();
    const QVariant before = record.values.at(column);
    const std::optional<QVariant> old = Field(info, before).readValue();
    if (old && old->isNull() == converted.isNull() && (converted.isNull() || *old == converted))
        return;
    record.values[column] = converted;
    record.changed[column] = true;
    if (record.state == RecordState::Unchanged)
        record.state = RecordState::Modified;
    indexChanged(column, m_current, before);
}

void RecordBuffer::insert()
{
    Record record;
    for (const FieldInfo& info : std::as_const(m_fields))
        record.values.append(Field(info, QVariant()).value());
    record.changed = QList<bool>(m_fields.size(), false);
    record.state = RecordState::Inserted;
    m_records.append(std::move(record));
    m_current = m_records.size() - 1;
}

void RecordBuffer::removeCurrent()
{
    current();
    Record& record = m_records[m_current];
    if (record.state == RecordState::Inserted)
        record.gone = true;
    else
        record.state = RecordState::Deleted;
    // A hidden record must not be found again.
    m_indexes.clear();
    next();
}

bool RecordBuffer::locate(int column, const QVariant& value)
{
    if (value.isNull()) {
        for (qsizetype row = 0; row < m_records.size(); ++row) {
            if (isVisible(row) && m_records.at(row).values.at(column).isNull()) {
                m_current = row;
                return true;
            }
        }
        return false;
    }
    auto index = m_indexes.find(column);
    if (index == m_indexes.end()) {
        QHash<QString, qsizetype> built;
        // From the back, so that the first record with a key is the one kept.
        for (qsizetype row = m_records.size() - 1; row >= 0; --row) {
            const QVariant& v = m_records.at(row).values.at(column);
            if (isVisible(row) && !v.isNull())
                built.insert(keyText(column, v), row);
        }
        index = m_indexes.insert(column, built);
    }
    const auto found = index->constFind(keyText(column, value));
    if (found == index->constEnd())
        return false;
    m_current = *found;
    return true;
}

}  // namespace qmx::db
