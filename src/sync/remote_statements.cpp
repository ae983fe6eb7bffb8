#include "sync/remote_statements.h"

#include "common/qmx_consts.h"
#include "common/xml_helpers.h"
#include "dao/dao_base.h"
#include "foundation/bcrypt_hash.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/exception.h"
#include "sync/statement_block.h"
#include "sync/sync_sql_fragments.h"

#include <QDate>

#include <algorithm>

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
QString lastPathPart(const QString& value)
{
    const qsizetype delimiter = std::max(value.lastIndexOf(QLatin1Char('\\')), value.lastIndexOf(QLatin1Char(':')));
    return value.mid(delimiter + 1);
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString FieldToString(const db::Field& field)
{
    switch (field.kind()) {
    case db::FieldKind::Int16:
    case db::FieldKind::Int32:
    case db::FieldKind::Int64:
        return QString::number(field.asInt64());
    case db::FieldKind::Boolean:
        return field.asBool() ? QStringLiteral("1") : QStringLiteral("0");
    case db::FieldKind::Float:
    case db::FieldKind::Bcd:
        return QString::number(field.asDouble(), 'g', 15);
    case db::FieldKind::Currency:
        return QString::number(field.asCurrency(), 'g', 15);
    case db::FieldKind::Date:
    case db::FieldKind::DateTime:
        return field.isNull() ? kZeroDate.toString(kDateFormat) : field.asDate().toString(kDateFormat);
    case db::FieldKind::Time:
        // A time of day carries the zero date.
        return kZeroDate.toString(kDateFormat);
    case db::FieldKind::Text:
    case db::FieldKind::Blob:
        break;
    }
    return field.asString();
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
    QString result = trimBlanks(sFieldValue);
    if (isFileNameField(sRemoteTable, sRemoteFieldName))
        result = lastPathPart(sFieldValue);
    if (sRemoteTable == QLatin1String("product") && sRemoteFieldName == QLatin1String("product_keywords"))
        result = keywordsWithLookups(SQLDataset, result);
    if (m_hashedPasswords && sRemoteTable == QLatin1String("customer") && sRemoteFieldName == kPasswordField) {
        // The bare column name keeps the store's stored password on UPDATE and takes the
        // column's default on INSERT.
        if (looksLikeBcryptHash(result)) {
            if (result.size() < 59)
                return kPasswordField;
        } else if (result.isEmpty()) {
            return kPasswordField;
        } else {
            result = bcryptHash(result);
        }
    }
    return DBEscape(result);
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

bool RemoteStatementBuilder::BuildQueries(TSyncRecordUpdateType UpdateType, const db::Dataset& SQLDataset,
                                          const QString& sPictureStates, TsyncCallbackType CallbackType,
                                          int SkipTrailingFields, const QString& sNewChecksum,
                                          const QString& PrimaryKey, bool sendInDoubt, const QString& sRemoteTable,
                                          CacheChange& SuccessQuery, QString& ExecuteQuery, QString& DoubtGuard) const
{
    QString column = PrimaryKey;
    try {
        const bool images = CallbackType == TsyncCallbackType::tableSyncImages;
        ExecuteQuery = images ? imageStatement(UpdateType, SQLDataset, sPictureStates, PrimaryKey, sRemoteTable)
                              : ordinaryStatement(UpdateType, SQLDataset, SkipTrailingFields, sNewChecksum,
                                                  PrimaryKey, sRemoteTable, column);
        DoubtGuard.clear();
        switch (UpdateType) {
        case TSyncRecordUpdateType::syncNew:
            SuccessQuery = {sendInDoubt ? CacheChange::Kind::Update : CacheChange::Kind::Insert, sNewChecksum,
                            sPictureStates};
            if (sendInDoubt)
                DoubtGuard = QStringLiteral("DELETE FROM %1 WHERE %2=%3")
                                 .arg(sRemoteTable,
                                      images ? kImageName : SanitizeRemoteFieldName(PrimaryKey),
                                      DBEscape(images ? SQLDataset.field(PrimaryKey).asString()
                                                      : FieldToString(SQLDataset.field(PrimaryKey))));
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

QString RemoteStatementBuilder::ordinaryStatement(TSyncRecordUpdateType type, const db::Dataset& dataset,
                                                  int skipTrailingFields, const QString& newChecksum,
                                                  const QString& primaryKey, const QString& remoteTable,
                                                  QString& column) const
{
    const QString keyColumn = SanitizeRemoteFieldName(primaryKey);
    const QString remoteKey = DBEscape(FieldToString(dataset.field(primaryKey)));
    switch (type) {
    case TSyncRecordUpdateType::syncRemoved:
        return QStringLiteral("DELETE FROM %1 WHERE %2=%3").arg(remoteTable, keyColumn, remoteKey);
    case TSyncRecordUpdateType::syncNew:
    case TSyncRecordUpdateType::syncModified:
        break;
    case TSyncRecordUpdateType::syncNochange:
        throw QmxException(QStringLiteral("an unchanged record has no statements"));
    }
    QStringList names;
    QStringList values;
    QStringList assignments;
    for (int i = 0; i <= dataset.fieldCount() - skipTrailingFields; ++i) {
        const db::Field field = dataset.field(i);
        column = field.name();
        const QString name = SanitizeRemoteFieldName(field.name());
        // A "checksum" mapping keeps the checksums on the web store.
        const QString value = sameName(field.name(), QStringLiteral("checksum"))
            ? DBEscape(newChecksum)
            : ParseFieldData(dataset, remoteTable, FieldToString(field), name);
        names.append(name);
        values.append(value);
        if (!sameName(name, keyColumn) && !sameName(name, kImageDataField))
            assignments.append(name + QLatin1Char('=') + value);
    }
    if (type == TSyncRecordUpdateType::syncNew)
        return QStringLiteral("INSERT INTO ") + remoteTable + QStringLiteral(" (") + names.join(QLatin1Char(','))
               + QStringLiteral(") VALUES (") + values.join(QLatin1Char(',')) + QLatin1Char(')');
    return QStringLiteral("UPDATE ") + remoteTable + QStringLiteral(" SET ") + assignments.join(QLatin1Char(','))
           + QStringLiteral(" WHERE ") + keyColumn + QLatin1Char('=') + remoteKey;
}

QString RemoteStatementBuilder::imageStatement(TSyncRecordUpdateType type, const db::Dataset& dataset,
                                               const QString& pictureStates, const QString& primaryKey,
                                               const QString& remoteTable) const
{
    const QString imageName = DBEscape(dataset.field(primaryKey).asString());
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
