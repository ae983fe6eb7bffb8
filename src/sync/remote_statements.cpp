#include "sync/remote_statements.h"

#include "common/qmx_consts.h"
#include "foundation/bcrypt_hash.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/exception.h"
#include "common/xml_helpers.h"
#include "sync/cell_text.h"
#include "sync/statement_block.h"
#include "sync/sync_sql_fragments.h"

#include <QDate>

#include <algorithm>
#include <charconv>
#include <iterator>

namespace qmx {
namespace {

const QString kDateFormat = QStringLiteral("yyyyMMdd");
// The date a NULL date column stands for: day 0 of the POS's date type.
const QDate kZeroDate(1899, 12, 30);

const QString kPasswordField = QStringLiteral("customer_password");
const QString kImageDataField = QStringLiteral("productimage_data");
const QString kImageName = QStringLiteral("productimage_name");

// The remote fields that hold a file name, by remote table.
struct FileNameField {
    QLatin1StringView table;
    QLatin1StringView field;
};
constexpr FileNameField kFileNameFields[] = {
    {QLatin1StringView("productimageview"), QLatin1StringView("productimageview_filename")},
    {QLatin1StringView("productimage"), QLatin1StringView("productimage_name")},
    {QLatin1StringView("product"), QLatin1StringView("product_image")},
};

bool isFileNameField(const QString& table, const QString& field)
{
    for (const FileNameField& entry : kFileNameFields) {
        if (table == entry.table && field == entry.field)
            return true;
    }
    return false;
}

// The part after the last "\" or ":" (a Windows path's file name).
QStringView lastPathPart(QStringView value)
{
    const qsizetype delimiter = std::max(value.lastIndexOf(QLatin1Char('\\')), value.lastIndexOf(QLatin1Char(':')));
    return value.sliced(delimiter + 1);
}

// The value as the store holds it: a file name cut to its last part, any other value trimmed.
QStringView storeForm(bool fileName, QStringView value)
{
    return fileName ? lastPathPart(value) : trimBlanks(value);
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void appendInteger(QString& out, qint64 value)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), value);
    out += QLatin1StringView(digits, end.ptr);
}

// The value in `width` decimal digits, zeros in front.
void appendDigits(QString& out, int value, int width)
{
    char digits[4];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[i] = char('0' + value % 10);
    out += QLatin1StringView(digits, width);
}

// "yyyyMMdd", as QDate::toString gives it; nothing for an invalid date.
void appendDate(QString& out, const QDate& date)
{
    if (!date.isValid())
        return;
    if (date.year() < 1 || date.year() > 9999) {
        out += date.toString(kDateFormat);
        return;
    }
    appendDigits(out, date.year(), 4);
    appendDigits(out, date.month(), 2);
    appendDigits(out, date.day(), 2);
}

}  // namespace

QStringView storeValueText(const QString& remoteTable, const QString& remoteFieldName, QStringView value)
{
    return storeForm(isFileNameField(remoteTable, remoteFieldName), value);
}

void appendFieldText(QString& out, const db::FieldRef& field)
{
    switch (field.kind()) {
    case db::FieldKind::Int16:
    case db::FieldKind::Int32:
    case db::FieldKind::Int64:
        appendInteger(out, field.asInt64());
        return;
    case db::FieldKind::Boolean:
        out += field.asBool() ? QLatin1Char('1') : QLatin1Char('0');
        return;
    // Qt's own formatting: std::to_chars rounds a tie at the 15th digit to even, Qt away
    // from zero, and a checksum must not change with the formatter.
    case db::FieldKind::Float:
    case db::FieldKind::Bcd:
        out += QString::number(field.asDouble(), 'g', 15);
        return;
    case db::FieldKind::Currency:
        out += QString::number(field.asCurrency(), 'g', 15);
        return;
    case db::FieldKind::Date:
    case db::FieldKind::DateTime:
        appendDate(out, field.isNull() ? kZeroDate : field.asDate());
        return;
    case db::FieldKind::Time:
        // A time of day carries the zero date.
        appendDate(out, kZeroDate);
        return;
    case db::FieldKind::Text:
    case db::FieldKind::Blob:
        break;
    }
    out += field.asString();
}

QString FieldToString(const db::FieldRef& field)
{
    QString text;
    appendFieldText(text, field);
    return text;
}

RemoteStatementBuilder::RemoteStatementBuilder(ItemLookups lookups, bool hashedPasswords,
                                               std::function<void(const QString&)> debugStatus)
    : m_lookups(std::move(lookups)),
      m_hashedPasswords(hashedPasswords),
      m_debugStatus(std::move(debugStatus))
{
}

QString RemoteStatementBuilder::ParseFieldData(const db::Dataset& SQLDataset, const QString& sRemoteTable,
                                               const QString& sFieldValue, const QString& sRemoteFieldName) const
{
    QString sql;
    appendFieldData(sql, SQLDataset, valueRule(sRemoteTable, sRemoteFieldName), sFieldValue);
    return sql;
}

RemoteStatementBuilder::ValueRule RemoteStatementBuilder::valueRule(const QString& remoteTable,
                                                                    const QString& remoteFieldName) const
{
    if (isFileNameField(remoteTable, remoteFieldName))
        return ValueRule::FileName;
    if (remoteTable == QLatin1String("product") && remoteFieldName == QLatin1String("product_keywords"))
        return ValueRule::Keywords;
    if (m_hashedPasswords && remoteTable == QLatin1String("customer") && remoteFieldName == kPasswordField)
        return ValueRule::Password;
    return ValueRule::Trimmed;
}

void RemoteStatementBuilder::appendFieldData(QString& out, const db::Dataset& dataset, ValueRule rule,
                                             QStringView value) const
{
    const QStringView text = storeForm(rule == ValueRule::FileName, value);
    switch (rule) {
    case ValueRule::Trimmed:
    case ValueRule::FileName:
        appendDBEscaped(out, text);
        return;
    case ValueRule::Keywords:
        appendDBEscaped(out, keywordsWithLookups(dataset, text.toString()));
        return;
    case ValueRule::Password:
        break;
    }
    // The bare column name keeps the store's stored password on UPDATE and takes the column's
    // default on INSERT.
    const QString password = text.toString();
    const bool hashed = looksLikeBcryptHash(password);
    if (hashed ? password.size() < 59 : password.isEmpty())
        out += kPasswordField;
    else
        appendDBEscaped(out, hashed ? password : bcryptHash(password));
}

QString RemoteStatementBuilder::keywordsWithLookups(const db::Dataset& dataset, QString keywords) const
{
    const auto appendName = [&](const std::function<std::optional<QString>(qint64)>& lookup, const QString& column) {
        if (!lookup || !dataset.hasField(column))
            return;
        const qint64 id = dataset.field(column).asInt64();
        if (id <= 0)
            return;
        if (const std::optional<QString> name = lookup(id))
            keywords += QLatin1Char(',') + *name;
    };
    appendName(m_lookups.departmentName, QStringLiteral("product_departmentid"));
    appendName(m_lookups.categoryName, QStringLiteral("category_link"));
    return keywords;
}

const RemoteStatementBuilder::RecordPlan& RemoteStatementBuilder::planFor(
    const db::Dataset& dataset, int skipTrailingFields, const QString& primaryKey, const QString& remoteTable) const
{
    const auto fits = [&](const RecordPlan& plan) {
        if (plan.skipTrailingFields != skipTrailingFields || plan.primaryKey != primaryKey
            || plan.remoteTable != remoteTable || plan.columns.size() != dataset.fieldCount())
            return false;
        for (int i = 0; i < dataset.fieldCount(); ++i) {
            if (plan.columns.at(i).name != dataset.fieldInfo(i).name)
                return false;
        }
        return true;
    };
    if (m_plan && fits(*m_plan))
        return *m_plan;
    RecordPlan plan;
    plan.skipTrailingFields = skipTrailingFields;
    plan.primaryKey = primaryKey;
    plan.remoteTable = remoteTable;
    plan.keyName = SanitizeRemoteFieldName(primaryKey);
    plan.keyIndex = dataset.fieldIndex(primaryKey);
    QStringList names;
    for (int i = 0; i < dataset.fieldCount(); ++i) {
        ColumnPlan column;
        column.name = dataset.fieldInfo(i).name;
        column.remoteName = SanitizeRemoteFieldName(column.name);
        column.checksum = sameName(column.name, QStringLiteral("checksum"));
        column.assigned = !sameName(column.remoteName, plan.keyName) && !sameName(column.remoteName, kImageDataField);
        column.kind = dataset.fieldInfo(i).kind;
        column.rule = valueRule(remoteTable, column.remoteName);
        if (i <= dataset.fieldCount() - skipTrailingFields)
            names.append(column.remoteName);
        plan.columns.append(column);
    }
    plan.insertHead = QStringLiteral("INSERT INTO ") + remoteTable + QStringLiteral(" (") + names.join(QLatin1Char(','))
                      + QStringLiteral(") VALUES (");
    m_plan = std::move(plan);
    return *m_plan;
}

bool RemoteStatementBuilder::BuildQueries(TSyncRecordUpdateType UpdateType, const db::Dataset& SQLDataset,
                                          const QString& sPictureStates, TsyncCallbackType CallbackType,
                                          int SkipTrailingFields, const QString& sNewChecksum,
                                          const QString& PrimaryKey, NewRecordGuard guard, const QString& sRemoteTable,
                                          CacheChange& SuccessQuery, QString& ExecuteQuery, QString& DoubtGuard) const
{
    QString column = PrimaryKey;
    try {
        const bool images = CallbackType == TsyncCallbackType::tableSyncImages;
        const RecordPlan* plan = images ? nullptr : &planFor(SQLDataset, SkipTrailingFields, PrimaryKey, sRemoteTable);
        ExecuteQuery = images ? imageStatement(UpdateType, SQLDataset, sPictureStates, PrimaryKey, sRemoteTable)
                              : ordinaryStatement(UpdateType, SQLDataset, *plan, sNewChecksum, column);
        DoubtGuard.clear();
        switch (UpdateType) {
        case TSyncRecordUpdateType::syncNew:
            SuccessQuery = {guard == NewRecordGuard::InDoubt ? CacheChange::Kind::Update : CacheChange::Kind::Insert,
                            sNewChecksum, sPictureStates};
            if (guard != NewRecordGuard::None)
                DoubtGuard = QStringLiteral("DELETE FROM %1 WHERE %2=%3")
                                 .arg(sRemoteTable, images ? kImageName : plan->keyName,
                                      images ? imageKey(SQLDataset, PrimaryKey, sRemoteTable)
                                             : recordKey(SQLDataset, *plan));
            break;
        case TSyncRecordUpdateType::syncModified:
            SuccessQuery = {CacheChange::Kind::Update, sNewChecksum, sPictureStates};
            break;
        case TSyncRecordUpdateType::syncRemoved:
        case TSyncRecordUpdateType::syncNochange:
            SuccessQuery = {CacheChange::Kind::Remove, {}, {}};
            break;
        }
        return true;
    } catch (const std::exception& e) {
        if (m_debugStatus)
            m_debugStatus(QStringLiteral("Error building queries %1: %2").arg(column, QString::fromUtf8(e.what())));
        return false;
    }
}

void RemoteStatementBuilder::appendColumnValue(const db::Dataset& dataset, const RecordPlan& plan, int index,
                                               const QString& newChecksum, QString& column) const
{
    const ColumnPlan& columnPlan = plan.columns.at(index);
    column = columnPlan.name;
    // A "checksum" mapping keeps the checksums on the web store.
    if (columnPlan.checksum) {
        m_statement.append(DBEscape(newChecksum));
        return;
    }
    m_value.truncate(0);
    const std::optional<QLatin1StringView> ascii = columnText(m_value, dataset, index, columnPlan.kind);
    // Most values are ASCII and only trimmed: they are quoted from the cell's bytes, without a
    // copy in UTF-16 first.
    if (ascii && columnPlan.rule == ValueRule::Trimmed) {
        const QLatin1StringView trimmed = trimBlanks(*ascii);
        m_statement.written(writeDBEscaped(m_statement.room(2 * trimmed.size() + 2), trimmed));
        return;
    }
    if (ascii)
        m_value += *ascii;
    m_literal.truncate(0);
    appendFieldData(m_literal, dataset, columnPlan.rule, m_value);
    m_statement.append(m_literal);
}

void RemoteStatementBuilder::appendColumnText(QString& out, const db::Dataset& dataset, int index,
                                              db::FieldKind kind) const
{
    if (const std::optional<QLatin1StringView> ascii = columnText(out, dataset, index, kind))
        out += *ascii;
}

std::optional<QLatin1StringView> RemoteStatementBuilder::columnText(QString& out, const db::Dataset& dataset,
                                                                    int index, db::FieldKind kind) const
{
    m_cellText.clear();
    if (!appendCellText(m_cellText, kind, dataset.cell(index), m_toUtf8, CellTextForm::Statement)) {
        appendFieldText(out, dataset.fieldRef(index));
        return std::nullopt;
    }
    // Numbers and dates are ASCII, as most texts are: they need no decoder.
    if (std::all_of(m_cellText.cbegin(), m_cellText.cend(), [](char c) { return uchar(c) < 0x80; }))
        return QLatin1StringView(m_cellText.data(), qsizetype(m_cellText.size()));
    // Valid UTF-8 (the cell's reader made sure of it) never takes more UTF-16 units than bytes.
    const qsizetype start = out.size();
    out.resize(start + qsizetype(m_cellText.size()));
    const QChar* const end = m_fromUtf8.appendToBuffer(out.data() + start, QByteArrayView(m_cellText));
    out.truncate(end - out.constData());
    return std::nullopt;
}

QString RemoteStatementBuilder::ordinaryStatement(TSyncRecordUpdateType type, const db::Dataset& dataset,
                                                  const RecordPlan& plan, const QString& newChecksum,
                                                  QString& column) const
{
    m_statement.clear();
    switch (type) {
    case TSyncRecordUpdateType::syncRemoved:
        return QStringLiteral("DELETE FROM %1 WHERE %2=%3").arg(plan.remoteTable, plan.keyName, recordKey(dataset, plan));
    case TSyncRecordUpdateType::syncNew: {
        // The key goes in with the other columns: its WHERE form is wanted only before an INSERT in doubt.
        m_statement.append(plan.insertHead);
        for (int i = 0; i <= dataset.fieldCount() - plan.skipTrailingFields; ++i) {
            if (i > 0)
                m_statement.append(u",");
            appendColumnValue(dataset, plan, i, newChecksum, column);
        }
        m_statement.append(u")");
        return m_statement.text();
    }
    case TSyncRecordUpdateType::syncModified: {
        const QString remoteKey = recordKey(dataset, plan);
        m_statement.append(u"UPDATE ");
        m_statement.append(plan.remoteTable);
        m_statement.append(u" SET ");
        bool first = true;
        for (int i = 0; i <= dataset.fieldCount() - plan.skipTrailingFields; ++i) {
            if (!plan.columns.at(i).assigned)
                continue;
            if (!first)
                m_statement.append(u",");
            first = false;
            m_statement.append(plan.columns.at(i).remoteName);
            m_statement.append(u"=");
            appendColumnValue(dataset, plan, i, newChecksum, column);
        }
        m_statement.append(u" WHERE ");
        m_statement.append(plan.keyName);
        m_statement.append(u"=");
        m_statement.append(remoteKey);
        return m_statement.text();
    }
    case TSyncRecordUpdateType::syncNochange:
        break;
    }
    throw QmxException(QStringLiteral("an unchanged record has no statements"));
}

QString RemoteStatementBuilder::storeKey(const db::Dataset& dataset, ValueRule rule, QStringView key) const
{
    QString sql;
    appendFieldData(sql, dataset, rule, key);
    return sql;
}

QString RemoteStatementBuilder::recordKey(const db::Dataset& dataset, const RecordPlan& plan) const
{
    const int index = plan.keyIndex;
    QString key;
    appendColumnText(key, dataset, index, plan.columns.at(index).kind);
    return storeKey(dataset, plan.columns.at(index).rule, key);
}

QString RemoteStatementBuilder::imageKey(const db::Dataset& dataset, const QString& primaryKey,
                                         const QString& remoteTable) const
{
    return storeKey(dataset, valueRule(remoteTable, kImageName), dataset.field(primaryKey).asString());
}

void RemoteStatementBuilder::StatementText::append(QStringView text)
{
    std::copy(text.begin(), text.end(), room(text.size()));
    m_size += text.size();
}

QChar* RemoteStatementBuilder::StatementText::room(qsizetype units)
{
    if (m_size + units > m_text.size())
        m_text.resize(std::max(m_size + units, 2 * m_text.size()));
    return m_text.data() + m_size;
}

QString RemoteStatementBuilder::imageStatement(TSyncRecordUpdateType type, const db::Dataset& dataset,
                                               const QString& pictureStates, const QString& primaryKey,
                                               const QString& remoteTable) const
{
    const QString imageName = imageKey(dataset, primaryKey, remoteTable);
    const QString states = DBEscape(pictureStates);
    switch (type) {
    case TSyncRecordUpdateType::syncNew:
        return QStringLiteral("INSERT INTO ") + remoteTable + QStringLiteral(" (") + kImageName
               + QStringLiteral(",productimage_states) VALUES (") + imageName + QLatin1Char(',') + states
               + QLatin1Char(')');
    case TSyncRecordUpdateType::syncModified:
        return QStringLiteral("UPDATE ") + remoteTable
               + QStringLiteral(" SET productimage_name=%1,productimage_states=%2 WHERE productimage_name=%1")
                     .arg(imageName, states);
    case TSyncRecordUpdateType::syncRemoved:
    case TSyncRecordUpdateType::syncNochange:
        break;
    }
    throw QmxException(QStringLiteral("an image pass sends only new and changed pictures"));
}

}  // namespace qmx
