#include "sync/sync_sql.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/table_document.h"
#include "config/webstore_setting.h"
#include "dao/dao_base.h"
#include "dao/sql_text.h"
#include "foundation/app_debugger.h"
#include "platform/exception.h"
#include "sync/cache_table_creator.h"
#include "sync/sync_sql_fragments.h"

#include <QRegularExpression>
#include <utility>

namespace qmx {

namespace {

// A table definition that cannot give sound SQL; the reason names what is wrong.
struct RefusedDefinition {
    QString reason;
};

// Stands in for the picture key until the tokens are expanded, so that a key holding
// "%QMX:" text is never read as a token (its quoting could not survive the expansion).
const QString kPictureKeyMarker = QStringLiteral("\uE000sID\uE000");

const QString kTable = QStringLiteral("TABLE");
const QString kUnions = QStringLiteral("UNIONS");

}  // namespace

std::optional<QString> plainPosKeyColumn(const QString& localKey, const QString& posTable, bool joined)
{
    static const QRegularExpression plain(
        QStringLiteral("^\\s*(?:[\\[`\"]?(\\w+)[\\]`\"]?\\.)?[\\[`\"]?(\\w+)[\\]`\"]?\\s*$"));
    const QRegularExpressionMatch match = plain.match(localKey);
    if (posTable.isEmpty() || !match.hasMatch())
        return std::nullopt;
    const QString qualifier = match.captured(1);
    // An unqualified column could be one of a joined table.
    if (qualifier.isEmpty() ? joined : qualifier.compare(posTable, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return match.captured(2);
}

// What the templates are filled with, computed once per element.
struct SyncSqlBuilder::Parts {
    QDomElement table;  // the element itself or its enclosing TABLE
    bool isUnion = false;
    bool isImage = false;
    QString name;           // the table's NAME, escaped
    QString cacheTable;     // unescaped: the facade reduces it to letters, digits and "_"
    QString cacheKey;       // the cache table's CheckSumID, qualified
    QString cacheKeyText;   // CheckSumID as text, for the removed keys
    CacheKeyType declaredKeyType = CacheKeyType::Text;  // CACHETYPE's
    QString primaryTable;   // escaped
    QString posTable;       // the primary table's own name; empty for a table of the profile
    QString remoteKey;      // escaped
    QString localKey;       // an expression
    QString joins;
    QString where;
    QString filterConditions;  // the where clause without " WHERE "
    QString group;             // the GROUP list
    QString groupBy;
    QString checksumField;  // the table's, as stored
};

SyncSqlBuilder::SyncSqlBuilder(TQuillSyncDAOBase& dao, const SyncSqlFragments& fragments,
                               const TQmxWebstoreSetting& setting, CacheTableCreator& cacheTables,
                               SyncStatusSink status, TQuillLogFunction log, TqmAppDebugger& debugger)
    : m_dao(dao),
      m_fragments(fragments),
      m_setting(setting),
      m_cacheTables(cacheTables),
      m_status(std::move(status)),
      m_log(std::move(log)),
      m_debugger(debugger)
{
}

bool SyncSqlBuilder::getTableSyncSQL(const QDomElement& tableElement, TsyncCallbackType syncType, QString& sqlSync,
                                     const QString& sID)
{
    sqlSync.clear();
    QString error;
    if (tableElement.isNull()) {
        error = QStringLiteral("Could not locate table definition for: ");
    } else {
        try {
            std::optional<QString> statement = build(tableElement, syncType, sID, std::nullopt, SelectList::Mapped);
            if (!statement)
                return false;
            // The key is a POS value: quoted by the back end's own rules, after the expansion.
            statement->replace(kPictureKeyMarker, m_dao.escapeString(sID));
            debug(QStringLiteral("getTableSyncSQL(): SUCCESS, SQL: ") + *statement);
            sqlSync = *statement;
            return true;
        } catch (const RefusedDefinition& e) {
            error = QStringLiteral("Error generating Sync SQL: ") + e.reason;
        } catch (const QmxException& e) {
            error = QStringLiteral("Error generating Sync SQL: ") + e.message();
        } catch (const std::exception& e) {
            error = QStringLiteral("Error generating Sync SQL: ") + QString::fromLocal8Bit(e.what());
        }
    }
    if (m_log)
        m_log(error, LogColor::Red);
    return false;
}

bool SyncSqlBuilder::getTableCountSQL(const QDomElement& tableElement, TsyncCallbackType syncType, QString& sqlCount)
{
    sqlCount.clear();
    if (tableElement.isNull())
        return false;
    try {
        const std::optional<QString> rows = build(tableElement, syncType, QString(), std::nullopt, SelectList::KeyOnly);
        if (!rows)
            return false;
        sqlCount = rowCountSQL(*rows);
        return true;
    } catch (const RefusedDefinition&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

QString SyncSqlBuilder::rowCountSQL(const QString& statement)
{
    return QStringLiteral("SELECT COUNT(*) AS RowsToSend FROM (") + statement + QStringLiteral(") QmxRows");
}

SyncSqlBuilder::Parts SyncSqlBuilder::partsOf(const QDomElement& element) const
{
    Parts parts;
    parts.isUnion = element.tagName() != kTable;
    parts.table = enclosingTable(element);
    if (parts.table.isNull())
        throw RefusedDefinition{QStringLiteral("a %1 element lies outside any TABLE").arg(element.tagName())};
    const QString name = XMLAttribAsStringLiteral(parts.table, QStringLiteral("NAME"), QString());
    if (name.isEmpty())
        throw RefusedDefinition{QStringLiteral("a TABLE has no NAME")};
    const auto refuse = [&name](const QString& reason) {
        return RefusedDefinition{QStringLiteral("table %1: %2").arg(name, reason)};
    };
    if (parts.isUnion && !element.firstChildElement(kUnions).isNull())
        throw refuse(QStringLiteral("a UNION has UNIONS of its own, which are not supported"));
    const QDomElement definition = definitionOf(element);
    if (definition.isNull())
        throw refuse(QStringLiteral("no DEFINITION"));
    const QDomElement primaryElement = definition.firstChildElement(QStringLiteral("PRIMARYTABLE"));
    const QString primaryTable = GetElementContent(primaryElement, QString());
    if (primaryTable.isEmpty())
        throw refuse(QStringLiteral("no PRIMARYTABLE"));
    const QString remoteKey = GetTableDefinitionItem(parts.table, QStringLiteral("PRIMARYKEY"), QString());
    if (remoteKey.isEmpty())
        throw refuse(QStringLiteral("no PRIMARYKEY"));
    const QDomElement keyMapping = getFieldMapping(element, remoteKey);
    parts.localKey = keyMapping.isNull() ? GetTableDefinitionItem(element, QStringLiteral("LOCALKEY"), QString())
                                         : GetElementContent(keyMapping, QString());
    if (parts.localKey.isEmpty())
        throw refuse(QStringLiteral("no local key (no MAPPING targets %1 and there is no LOCALKEY)").arg(remoteKey));
    SyncSqlFragments::JoinedTables joined = m_fragments.joinedTables(element);
    if (!joined.error.isEmpty())
        throw refuse(joined.error);
    parts.joins = std::move(joined.clauses);

    parts.isImage = XMLAttribAsString(parts.table, QStringLiteral("TYPE"), QString()) == u"IMAGE";
    parts.name = m_dao.escapeTableName(name);
    parts.cacheTable = m_fragments.GetCacheTableName(parts.name, m_setting.ProfileName);
    parts.cacheKey = parts.cacheTable + QStringLiteral(".CheckSumID");
    const int cacheType = GetTableChecksumDataType(parts.table);
    parts.cacheKeyText = m_dao.checksumToString(QStringLiteral("CheckSumID"), fieldKindOfFieldType(cacheType));
    parts.primaryTable = m_dao.escapeTableName(primaryTable);
    parts.posTable = primaryTable;
    if (XMLAttribAsBool(primaryElement, QStringLiteral("PERPROFILE"), false)) {
        parts.primaryTable = m_fragments.prefixTableName(parts.primaryTable);
        parts.posTable.clear();
    }
    parts.remoteKey = m_dao.escapeColumnName(remoteKey);
    parts.declaredKeyType = cacheKeyTypeOfFieldType(cacheType);
    parts.filterConditions = m_fragments.getTableFilterConditions(element);
    if (!parts.filterConditions.isEmpty())
        parts.where = QStringLiteral(" WHERE ") + parts.filterConditions;
    parts.group = GetTableDefinitionItem(parts.table, QStringLiteral("GROUP"), QString());
    if (!parts.group.isEmpty())
        parts.groupBy = QStringLiteral(" GROUP BY ") + parts.group;
    parts.checksumField = XMLAttribAsStringLiteral(parts.table, QStringLiteral("CHECKSUMFIELD"), QString());
    return parts;
}

std::optional<QString> SyncSqlBuilder::build(const QDomElement& element, TsyncCallbackType syncType,
                                             const QString& sID, const std::optional<CacheKeyColumn>& knownKeyColumn,
                                             SelectList selectList)
{
    const Parts p = partsOf(element);
    const bool keyOnly = selectList == SelectList::KeyOnly;
    if (m_status.OverallStatus && !keyOnly)
        m_status.OverallStatus(QStringLiteral("Scanning %1 table").arg(p.name));
    if (m_status.CurrentStatus && !keyOnly)
        m_status.CurrentStatus(QStringLiteral("Search for modified %1 entries").arg(p.name));
    debug(QStringLiteral("Checking cache table.."));
    m_cacheTables.CreateCacheTable(p.table, false, true);
    // The key column as the cache table has it now; the unions share their table's.
    const CacheKeyColumn keyColumn =
        knownKeyColumn ? *knownKeyColumn : m_dao.cacheKeyColumn(p.cacheTable, p.declaredKeyType);
    // The local key in the cache key's own type, for every comparison with it.
    const QString joinKey = m_dao.castToCacheKeySQL(p.localKey, keyColumn);

    const QString& c = p.cacheTable;
    const QString& q = p.cacheKey;
    QString entriesTemplate;
    QString imagesTemplate;
    if (m_dao.supportsRightOuterJoin()) {
        entriesTemplate = QStringLiteral("SELECT %s") + c + QStringLiteral(".Checksum FROM ") + c
            + QStringLiteral(" RIGHT OUTER JOIN %s  ON ") + q + QStringLiteral("=%s %s %s %s %s");
        imagesTemplate = QStringLiteral("SELECT %s as %s,MAX(") + c + QStringLiteral(".Checksum) as Checksum FROM ")
            + c + QStringLiteral(" RIGHT JOIN %s ON ") + q + QStringLiteral("=%s %s %s %s %s");
    } else {
        entriesTemplate = QStringLiteral("SELECT %s") + c + QStringLiteral(".Checksum FROM %s LEFT OUTER JOIN ") + c
            + QStringLiteral(" ON %s=") + q + QStringLiteral(" %s %s %s %s");
        imagesTemplate = QStringLiteral("SELECT %s as %s,MAX(") + c
            + QStringLiteral(".Checksum) as Checksum FROM %s LEFT OUTER JOIN ") + c + QStringLiteral(" ON %s=") + q
            + QStringLiteral(" %s %s %s %s");
    }
    m_dao.loadSelectQuery(q, c, imagesTemplate, TQuillSelectQueryType::sqlSelectImages);

    debug(QStringLiteral("Preparing to build entire query ..."));
    debug(QStringLiteral("Select Entry SQL : ") + entriesTemplate);
    debug(QStringLiteral("Cache Table      : ") + c);
    debug(QStringLiteral("XML Table Name   : ") + p.name);
    debug(QStringLiteral("Primary Table    : ") + p.primaryTable);
    debug(QStringLiteral("Key Name         : ") + p.remoteKey);
    debug(QStringLiteral("Join Query       : ") + p.joins);
    debug(QStringLiteral("Where Query      : ") + p.where);
    debug(QStringLiteral("Group By         : ") + p.groupBy);

    // A count names the key alone: the mappings may name two columns alike, or "checksum" as the
    // cache's own column is named.
    const QString keyAlias = QStringLiteral("QmxKey");
    const auto entries = [&](const QString& fields, const QString& table, const QString& where) {
        return formatSql(entriesTemplate, {keyOnly ? p.localKey + QStringLiteral(" AS ") + keyAlias + QLatin1Char(',')
                                                   : fields,
                                           table, joinKey, p.joins, where, p.groupBy, QString()});
    };
    const auto remove = [&](const RemoveOptions& options) { return removedKeys(element, p, options, keyColumn); };
    // The WHERE clause of the picture forms: rows whose date differs from the cached one, and
    // only the asked picture.
    const auto pictureWhere = [&] {
        QString where = p.where;
        const auto connector = [&where] {
            return where.size() <= 4 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        };
        if (p.checksumField.size() > 5)
            where += connector() + QLatin1Char(' ')
                + m_dao.convertToDateTimeSQL(m_dao.isNullSQL(QStringLiteral("Checksum"), QStringLiteral("0")))
                + QStringLiteral(" != ") + m_dao.convertToDateTimeSQL(p.checksumField);
        if (!sID.isEmpty())
            where += connector() + p.localKey + QLatin1Char('=') + kPictureKeyMarker;
        return where;
    };

    QString statement;
    const QDomElement pictureMapping =
        p.isImage ? getFieldMapping(element, QStringLiteral("productimage_data")) : QDomElement();
    const bool addUpdate = syncType == TsyncCallbackType::tableSyncAddUpdate;
    const bool removal = syncType == TsyncCallbackType::tableSyncRemove;
    if (!p.isImage) {
        if (addUpdate)
            statement = entries(m_fragments.GetTableFieldsXML(element, false, QString()),
                                m_dao.withNoLock(p.primaryTable), p.where)
                + unions(element, syncType, QString(), keyColumn, selectList);
        else if (removal)
            statement = remove({.lockPosTables = true, .lockCache = true, .grouped = true, .withUnions = true});
    } else if (!pictureMapping.isNull()) {
        if (syncType == TsyncCallbackType::tableSyncImageBlob) {
            statement = entries(m_fragments.GetTableFieldsXML(element, false, QString()), p.primaryTable,
                                pictureWhere());
        } else if (addUpdate) {
            // Without a SUBQUERY the picture is read afterwards, one by one, by the blob form.
            const QString excluded =
                XMLAttribAsStringLiteral(pictureMapping, QStringLiteral("SUBQUERY"), QString()).isEmpty()
                ? XMLAttribAsStringLiteral(pictureMapping, QStringLiteral("TARGET"), QString())
                : QString();
            statement = entries(m_fragments.GetTableFieldsXML(element, false, excluded), p.primaryTable,
                                pictureWhere())
                + unions(element, syncType, sID, keyColumn, selectList);
        } else if (removal) {
            statement = remove({.lockPosTables = false, .lockCache = false, .grouped = true, .withUnions = true});
        }
    } else if (addUpdate) {
        statement = formatSql(imagesTemplate, {p.localKey, keyOnly ? keyAlias : p.remoteKey, m_dao.withNoLock(p.primaryTable), joinKey,
                                               p.joins, p.where, QStringLiteral(" GROUP BY ") + p.localKey, QString()});
    } else if (removal) {
        // Grouped by the key as its add/update statement is, which makes the table's GROUP moot.
        statement = remove({.lockPosTables = false, .lockCache = true, .grouped = false, .withUnions = false});
    }
    if (statement.isEmpty())
        return std::nullopt;
    return expandFilterTokens(statement, element.ownerDocument().documentElement());
}

QString SyncSqlBuilder::removeTemplate(const Parts& p) const
{
    if (m_dao.supportsRightOuterJoin())
        return QStringLiteral("SELECT %s FROM ") + p.cacheTable + QStringLiteral(" RIGHT OUTER JOIN %s ON ") + p.cacheKey
            + QStringLiteral("=%s %s %s %s %s");
    return QStringLiteral("SELECT %s FROM %s LEFT OUTER JOIN ") + p.cacheTable + QStringLiteral(" ON %s=") + p.cacheKey
        + QStringLiteral(" %s %s %s %s");
}

// The cached keys whose rows are gone from the table and each of its unions (RemoveStatement); a
// UNION asked for on its own gives only its own clause.
QString SyncSqlBuilder::removedKeys(const QDomElement& element, const Parts& p, const RemoveOptions& options,
                                    const CacheKeyColumn& keyColumn)
{
    if (p.isUnion)
        return RemoveStatement::sourceClause(keySource(p, options, keyColumn));
    const QString cache = p.cacheTable + QStringLiteral(" QmxCache");
    RemoveStatement statement(p.remoteKey, options.lockCache ? m_dao.withNoLock(cache) : cache);
    statement.add(keySource(p, options, keyColumn));
    if (options.withUnions) {
        const QString unionTag = QStringLiteral("UNION");
        for (QDomElement part = element.firstChildElement(kUnions).firstChildElement(unionTag); !part.isNull();
             part = part.nextSiblingElement(unionTag))
            statement.add(keySource(partsOf(part), options, keyColumn));
    }
    return statement.text();
}

PosKeySource SyncSqlBuilder::keySource(const Parts& p, const RemoveOptions& options, const CacheKeyColumn& keyColumn)
{
    const QString table = options.lockPosTables ? m_dao.withNoLock(p.primaryTable) : p.primaryTable;
    const QString castKey = m_dao.castToCacheKeySQL(p.localKey, keyColumn);
    return {.select = [pattern = removeTemplate(p), table, castKey,
                       joins = p.joins](const QString& selected, const QString& where, const QString& groupBy) {
                return formatSql(pattern, {selected, table, castKey, joins, where, groupBy, QString()});
            },
            .filterConditions = p.filterConditions,
            .groupList = options.grouped ? p.group : QString(),
            .antiJoin = antiJoinOf(p, castKey)};
}

RemovedKeysAntiJoin SyncSqlBuilder::antiJoinOf(const Parts& p, const QString& castKey)
{
    const QString cacheKey = QStringLiteral("QmxCache.CheckSumID");
    switch (m_dao.antiJoinForm()) {
    case AntiJoinForm::NotExists:
        return NotExistsAntiJoin{.posKey = castKey, .cacheKey = cacheKey};
    case AntiJoinForm::IndexedNotExists:
        if (const std::optional<QString> indexed = cacheKeyOnPosIndex(p, cacheKey))
            return NotExistsAntiJoin{.posKey = p.localKey, .cacheKey = *indexed};
        break;
    case AntiJoinForm::IndexedJoin:
        if (const std::optional<QString> indexed = cacheKeyOnPosIndex(p, cacheKey))
            return IndexedKeysJoin{.posKey = p.localKey, .cacheKey = *indexed};
        break;
    case AntiJoinForm::KeyList:
        break;
    }
    // Without an index to probe, the POS keys are read once.
    return KeyListJoin{.posKey = castKey, .cacheKeyText = p.cacheKeyText};
}

std::optional<QString> SyncSqlBuilder::cacheKeyOnPosIndex(const Parts& p, const QString& cacheKey)
{
    // A joined table's column or an expression has no index of the primary table.
    const std::optional<QString> column = plainPosKeyColumn(p.localKey, p.posTable, !p.joins.trimmed().isEmpty());
    if (!column)
        return std::nullopt;
    return m_dao.cacheKeyForPosIndex(p.posTable, *column, cacheKey);
}

QString SyncSqlBuilder::unions(const QDomElement& element, TsyncCallbackType syncType, const QString& sID,
                              const CacheKeyColumn& keyColumn, SelectList selectList)
{
    QString statements;
    const QString unionTag = QStringLiteral("UNION");
    for (QDomElement source = element.firstChildElement(kUnions).firstChildElement(unionTag); !source.isNull();
         source = source.nextSiblingElement(unionTag)) {
        // Every UNION of these kinds has a statement; one that is refused fails the whole
        // statement, as leaving its rows out would make the remove pass drop them remotely.
        statements += QStringLiteral("\nUNION\n") + build(source, syncType, sID, keyColumn, selectList).value();
    }
    return statements;
}

void SyncSqlBuilder::debug(const QString& message) const
{
    m_debugger.debug(message, 1);
}

}  // namespace qmx
