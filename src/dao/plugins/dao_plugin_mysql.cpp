// The MySQL dialect, catalogue, settings row and order header of the MySQL plugins.
#include "dao/plugins/dao_plugin_mysql.h"

#include "dao/sql_session.h"
#include "dao/sql_text.h"
#include "dao/web_order_header.h"
#include "platform/db/database_error.h"

namespace qmx {
namespace {

// A text key column of a character set and collation of its own.
bool hasOwnCollation(const std::optional<CacheKeyColumn>& column)
{
    // The empty optional is tested first, because the tests after it dereference the column. Both
    // names must be present: cacheKeyType writes them as a pair, and half a pair would give a
    // broken column definition.
    return column && column->type == CacheKeyType::Text && !column->characterSet.isEmpty()
        && !column->collation.isEmpty();
}

// The cache key column's type: text, in the POS key column's character set and collation where
// it has them, else in the table's default.
QString cacheKeyType(const std::optional<CacheKeyColumn>& posKey)
{
    // The 250 characters match the CHAR(250) that castToCacheKeySQL falls back to; change both
    // together, or a cast key could be cut at another length than the stored one.
    const QString type = QStringLiteral("varchar(250)");
    if (!hasOwnCollation(posKey))
        return type;
    // For a POS key in utf8mb4 with utf8mb4_bin this gives "varchar(250) CHARACTER SET utf8mb4
    // COLLATE utf8mb4_bin". The names go in unquoted, as the column description holds them.
    return type + QStringLiteral(" CHARACTER SET %1 COLLATE %2").arg(posKey->characterSet, posKey->collation);
}

}  // namespace

QString TQuillSyncDAOPluginBaseMYSQL::myName() const
{
    return QStringLiteral("MYSQLBase");
}

QString TQuillSyncDAOPluginOrdorite::myName() const
{
    return QStringLiteral("Ordorite");
}

QString TQuillSyncDAOPluginBaseMYSQL::databaseType() const
{
    return QStringLiteral("MYSQL");
}

bool TQuillSyncDAOPluginBaseMYSQL::updateSyncProperty(const QString& key, const QString& value)
{
    // Escaped once and used twice, so the inserted value and the one written over an existing row
    // are the same literal. The update branch runs only where a unique key of the table covers the
    // row; `key` needs its backticks because KEY is a reserved word in MySQL.
    const QString v = escapeString(value);
    // A row the database refuses raises: the facade says which property was not stored.
    return execute(QStringLiteral("INSERT INTO quillbay_applicationsettings (app, `key`, value) values ('sync',")
                       + escapeString(key) + QStringLiteral(",") + v
                       + QStringLiteral(") ON DUPLICATE KEY UPDATE value=") + v,
                   {}, true);
}

bool TQuillSyncDAOPluginBaseMYSQL::CreateCacheTable(const QString& tableName, const QString& checksumField,
                                                    const QString& tableType, const QString&, const std::optional<CacheKeyColumn>& posKey)
{
    const QString table = escapeTableName(tableName);
    // Only whether checksumField is empty matters here; the name itself does not reach the table,
    // whose column is called Checksum in both cases.
    const QString checksumType = checksumField.isEmpty() ? QStringLiteral("varchar(240)") : QStringLiteral("datetime");
    // The facade records the table as present on true, so a refused CREATE must say so.
    if (!tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table
                        + QStringLiteral(" (CheckSumID ") + cacheKeyType(posKey)
                        + QStringLiteral(" NOT NULL PRIMARY KEY, Checksum ") + checksumType
                        + QStringLiteral(" NOT NULL )"),
                    true))
        return false;
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so the extra column is a step
    // of its own and also reaches image tables that were created without it. The default fills the
    // rows already there, and the method's result is then that of this step.
    if (tableType == QLatin1String("IMAGE"))
        return addColumnWhenMissing(tableName, QStringLiteral("PictureStates"),
                                    QStringLiteral("ALTER TABLE ") + table
                                        + QStringLiteral(" ADD PictureStates varchar(200) not null default '' "));
    return true;
}

QString TQuillSyncDAOPluginBaseMYSQL::columnLengthSQL(const QString& columnName) const
{
    // CHAR_LENGTH counts characters, where MySQL's LENGTH counts bytes: "é" in utf8mb4 is 1 here
    // and would be 2 there.
    return QStringLiteral("CHAR_LENGTH(") + columnName + QStringLiteral(")");
}

QString TQuillSyncDAOPluginBaseMYSQL::escapeTableName(const QString& tableName) const
{
    return quoteBacktick(tableName);
}

QString TQuillSyncDAOPluginBaseMYSQL::escapeColumnName(const QString& columnName) const
{
    return quoteBacktick(columnName);
}

bool TQuillSyncDAOPluginBaseMYSQL::supportsLimit() const
{
    return true;
}

int TQuillSyncDAOPluginBaseMYSQL::cacheRowsPerStatement() const
{
    return 1000;
}

int TQuillSyncDAOPluginBaseMYSQL::cacheRowsPerUpdate() const
{
    return 100;
}

bool TQuillSyncDAOPluginBaseMYSQL::migrateSyncChecksumIDToInteger(const QString&)
{
    // Reports that nothing was migrated and leaves the table alone; CreateCacheTable makes
    // CheckSumID a text column here.
    return false;
}

bool TQuillSyncDAOPluginBaseMYSQL::RenameTable(const QString& oldName, const QString& newName)
{
    return tryExecute(QStringLiteral("RENAME TABLE ") + escapeTableName(oldName) + QStringLiteral(" TO ")
                          + escapeTableName(newName),
                      true);
}

bool TQuillSyncDAOPluginBaseMYSQL::catalogueHasRow(const QString& sql)
{
    // One row of any content means yes. A query that fails raises EDatabaseError, which
    // addPrimaryKey and addIndex catch, while fieldIsInTable lets it through to its caller.
    return !session().open(sql, {}).isEmpty();
}

bool TQuillSyncDAOPluginBaseMYSQL::hasPrimaryKey(const QString& tableName)
{
    // DATABASE() limits the search to the connection's current database, so a table of the same
    // name elsewhere on the server does not count. The table name is compared as a value here and
    // is therefore quoted as a string, not as an identifier.
    return catalogueHasRow(QStringLiteral("SELECT 1 FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE "
                                          "table_schema=DATABASE() AND table_name=")
                           + escapeString(tableName) + QStringLiteral(" AND constraint_type='PRIMARY KEY'"));
}

bool TQuillSyncDAOPluginBaseMYSQL::addPrimaryKey(const QString& tableName, const QString& keyName)
{
    // A primary key on whatever columns counts as done; keyName is not compared with it. When the
    // catalogue cannot be read, the method logs and gives up instead of trying an ALTER on a table
    // of unknown state.
    try {
        if (hasPrimaryKey(tableName))
            return true;
    } catch (const db::EDatabaseError& e) {
        Debug(QStringLiteral("The keys of %s cannot be read: %s"), {tableName, e.message()}, 1);
        return false;
    }
    // keyName goes in unquoted, so it may be a comma-separated column list, and the caller must
    // quote names that need it. MySQL calls a primary key PRIMARY whatever constraint name is
    // given, which is why hasPrimaryKey looks for the constraint type and not for this name.
    return tryExecute(QStringLiteral("ALTER TABLE ") + escapeTableName(tableName) + QStringLiteral(" ADD CONSTRAINT ")
                          + escapeTableName(QStringLiteral("PK_") + tableName) + QStringLiteral(" PRIMARY KEY (")
                          + keyName + QStringLiteral(")"),
                      true);
}

bool TQuillSyncDAOPluginBaseMYSQL::addIndex(const QString& tableName, const QString& indexName, const QString& keys,
                                            bool uniqueIndex)
{
    // Table "Exchange" with index "Status" gives "PK_Exchange_Status", for unique and plain
    // indexes alike. The lookup and the CREATE must use this same name, or a second call would not
    // find the index it made.
    const QString index = QStringLiteral("PK_") + tableName + QLatin1Char('_') + indexName;
    try {
        // STATISTICS has a row for each column of an index, and one is enough. An index of this
        // name is accepted as it stands, even if its columns or its uniqueness differ from the
        // arguments.
        if (catalogueHasRow(QStringLiteral("SELECT 1 FROM INFORMATION_SCHEMA.STATISTICS WHERE table_schema=DATABASE() "
                                           "AND table_name=")
                            + escapeString(tableName) + QStringLiteral(" AND index_name=") + escapeString(index)))
            return true;
    } catch (const db::EDatabaseError& e) {
        Debug(QStringLiteral("The indexes of %s cannot be read: %s"), {tableName, e.message()}, 1);
        return false;
    }
    return tryExecute(QStringLiteral("CREATE ") + (uniqueIndex ? QStringLiteral("UNIQUE ") : QString())
                          + QStringLiteral("INDEX ") + escapeTableName(index) + QStringLiteral(" ON ")
                          + escapeTableName(tableName) + QStringLiteral(" (") + keys + QStringLiteral(")"),
                      true);
}

QString TQuillSyncDAOPluginBaseMYSQL::formatInternalTableName(const QString& tableName,
                                                              const QString& profileName) const
{
    // Tables without a profile have a prefix of their own, so they stay apart from profile tables.
    // These names are how existing tables are found again; changing either pattern would leave the
    // present ones behind.
    if (profileName.isEmpty())
        return formatSql(QStringLiteral("Cartlane_%s"), {normalize(tableName)});
    return formatSql(QStringLiteral("QmxSync_%s_%s"), {normalize(profileName), normalize(tableName)});
}

bool TQuillSyncDAOPluginBaseMYSQL::fieldIsInTable(const QString& fieldName, const QString& tableName)
{
    return catalogueHasRow(QStringLiteral("SELECT * FROM INFORMATION_SCHEMA.COLUMNS WHERE table_schema=DATABASE() "
                                          "AND table_name=")
                           + escapeString(tableName) + QStringLiteral(" AND column_name=") + escapeString(fieldName));
}

QString TQuillSyncDAOPluginBaseMYSQL::getTablesColumnsSQL(const QStringList& tableNames)
{
    // The names are compared with catalogue values, so they become string literals. The list must
    // hold at least one name, since MySQL does not accept an empty IN list. The two CASE columns
    // are mapped separately: a bigint column gets xtype 56 but keeps "bigint" as its type, and a
    // varchar falls through to 175 while its type is "String".
    QStringList quoted;
    for (const QString& name : tableNames)
        quoted.append(escapeString(name));
    // ORDINAL_POSITION keeps each table's columns in their declared order.
    return QStringLiteral("select COLUMN_NAME as name, "
                          "CASE WHEN DATA_TYPE IN ('smallint', 'mediumint', 'bigint', 'int') THEN 56 "
                          "WHEN DATA_TYPE IN ('datetime', 'date') THEN 61 "
                          "WHEN DATA_TYPE IN ('tinyint', 'bit') THEN 104 "
                          "WHEN DATA_TYPE IN ('decimal', 'double', 'float') THEN 62 "
                          "WHEN DATA_TYPE IN ('text', 'blob', 'longblob', 'mediumtext', 'longtext', 'enum') THEN 99 "
                          "ELSE 175 END as xtype, "
                          "TABLE_NAME as table_name, "
                          "CASE WHEN DATA_TYPE = 'int' THEN 'Integer' "
                          "WHEN DATA_TYPE = 'datetime' THEN 'DateTime' "
                          "WHEN DATA_TYPE IN ('tinyint', 'bit') THEN 'Boolean' "
                          "WHEN DATA_TYPE IN ('text', 'blob', 'mediumblob') THEN 'Text' "
                          "WHEN DATA_TYPE = 'varchar' THEN 'String' "
                          "ELSE DATA_TYPE END as type, "
                          "CHARACTER_MAXIMUM_LENGTH as length "
                          " FROM  INFORMATION_SCHEMA.COLUMNS WHERE table_schema=DATABASE() AND table_name IN (")
        + quoted.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY TABLE_NAME, ORDINAL_POSITION");
}

QString TQuillSyncDAOPluginBaseMYSQL::escapeString(const QString& text) const
{
    // The connection leaves NO_BACKSLASH_ESCAPES at connect (db::Connection), so escaped
    // backslashes arrive single; a doubled quote holds in either mode, so a quote in the text
    // can never end the literal.
    QString inner = text;
    inner.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    inner.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

bool TQuillSyncDAOPluginBaseMYSQL::UpdateUnprocessedQuantityCount()
{
    // Items without open order lines get 0; only rows whose value changes are written.
    const QString kex = escapeTableName(KexTableName());
    // An item with open lines of 2 and 3 and a closed line of 4 sums to 2 + 3 + 0 = 5. An item
    // with no order lines has no row in agg, and the LEFT JOIN keeps it with a NULL sum that
    // COALESCE turns into 0. The WHERE must repeat the SET expression exactly, or rows would be
    // skipped or rewritten wrongly.
    return execute(QStringLiteral("UPDATE ") + kex
                          + QStringLiteral(" k LEFT JOIN (SELECT d.itemid, SUM(CASE WHEN Status=0 THEN quantity ELSE 0 "
                                           "END) AS NewUnprocessedQuantity FROM Exchange INNER JOIN "
                                           "quillmart_weborderdetail d ON Exchange.ID=d.weborderid GROUP BY d.itemid) "
                                           "agg ON agg.itemid=k.ItemID "
                                           "SET k.UnprocessedQuantity=COALESCE(agg.NewUnprocessedQuantity,0) "
                                           "WHERE k.UnprocessedQuantity <> COALESCE(agg.NewUnprocessedQuantity,0)"),
                   {}, true);
}

TQuillDAOAttributeTypes TQuillSyncDAOPluginBaseMYSQL::getAttributeTypes() const
{
    // The values are assigned by position, so their order must follow the fields of
    // TQuillDAOAttributeTypes.
    return {QStringLiteral("bit"), QStringLiteral("nvarchar(255)"), QStringLiteral("int"), QStringLiteral("datetime"),
            QStringLiteral("float")};
}

bool TQuillSyncDAOPluginBaseMYSQL::parseWebOrder(const TQuillmartWebOrder& insertedWebOrder)
{
    // The header table of this back end has no ship-state column.
    return updateWebOrderDetails(
        parseWebOrderHeader(insertedWebOrder, [this](const QString& line) { Debug(line, 1); }));
}

bool TQuillSyncDAOPluginBaseMYSQL::updateWebOrderDetails(const TQuillmartWebOrderDetails& details)
{
    // Without the header table the method returns false before any statement is sent. The values
    // then travel as named parameters and need no escaping, but each placeholder below must have
    // its counterpart in webOrderHeaderParameters.
    if (!TableExists(QStringLiteral("quillmart_weborder")))
        return false;
    // A refused header fails the order it belongs to: the caller undoes the order's transaction.
    return runStatement(QStringLiteral("INSERT INTO quillmart_weborder  (weborderid, weborderfullname, "
                                       "webordersource, webordershipping, webordercompany,weborderreference, "
                                       "marketplaceordernumber)  VALUES  (:orderid, :fullname, :domain, "
                                       ":shipping, :companyname, :reference, :marketplaceordernumber)"),
                        webOrderHeaderParameters(details), true)
        != 0;
}

QString TQuillSyncDAOPluginBaseMYSQL::isNullSQL(const QString& expression, const QString& replacement) const
{
    // Both arguments are filled in by one arg call; chained calls would also replace a "%1" or
    // "%2" that is part of the first expression, such as a LIKE pattern.
    return QStringLiteral("IFNULL(%1, %2)").arg(expression, replacement);
}

QString TQuillSyncDAOPluginBaseMYSQL::convertToTextSQL(const QString& expression) const
{
    // MySQL's CAST takes CHAR as its text type and does not accept VARCHAR.
    return QStringLiteral("CAST(") + expression + QStringLiteral(" AS CHAR)");
}

QString TQuillSyncDAOPluginBaseMYSQL::convertToDateTimeSQL(const QString& expression) const
{
    return QStringLiteral("CAST(") + expression + QStringLiteral(" AS DATETIME)");
}

QString TQuillSyncDAOPluginBaseMYSQL::currentDateTimeSQL() const
{
    // NOW() is fixed when the statement starts, so all rows written by one statement get the same
    // time, in the session's time zone.
    return QStringLiteral("NOW()");
}

db::SqlSyntax TQuillSyncDAOPluginBaseMYSQL::sqlSyntax() const
{
    // The connection leaves NO_BACKSLASH_ESCAPES and ANSI_QUOTES (db::Connection).
    db::SqlSyntax syntax;
    syntax.doubleQuotedLiterals = true;
    // Must agree with escapeString, which doubles backslashes; otherwise a literal built there
    // would be read as ending in another place.
    syntax.backslashEscapes = true;
    syntax.bracketedNames = false;
    syntax.backtickNames = true;
    syntax.hashComments = true;
    // MySQL takes two dashes as a comment only when a blank or control character follows, so 5--1
    // is a subtraction with the result 6.
    syntax.dashCommentNeedsBlank = true;
    syntax.nestedBlockComments = false;
    // MySQL runs the text of a block comment that opens with an exclamation mark, so such a
    // comment counts as part of the statement.
    syntax.executableComments = true;
    return syntax;
}

QString TQuillSyncDAOPluginBaseMYSQL::concatenationSQL(const QStringList& parts) const
{
    // In MySQL's default mode the || operator is a logical OR, hence the function. CONCAT yields
    // NULL as soon as one part is NULL, so parts that may be NULL need isNullSQL around them, and
    // the list must not be empty.
    return QStringLiteral("CONCAT(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

CacheKeyColumn TQuillSyncDAOPluginBaseMYSQL::cacheKeyColumn(const QString& cacheTableName, CacheKeyType declared)
{
    // The condition is appended to a WHERE clause, hence its leading AND; it keeps tables of the
    // same name in other databases out of the answer.
    return informationSchemaKeyColumn(cacheTableName, declared, QStringLiteral(" AND TABLE_SCHEMA = DATABASE()"));
}

std::optional<CacheKeyColumn> TQuillSyncDAOPluginBaseMYSQL::posKeyColumn(const QString& tableName,
                                                                         const QString& columnName)
{
    return informationSchemaColumn(tableName, columnName, QStringLiteral(" AND TABLE_SCHEMA = DATABASE()"));
}

std::optional<CacheKeyColumn> TQuillSyncDAOPluginBaseMYSQL::cacheKeyToMatch(const QString& cacheTableName,
                                                                            const CacheKeyColumn& posKey)
{
    // A POS key that is not text, or has no character set and collation, gives the cache key
    // nothing to follow.
    if (!hasOwnCollation(posKey))
        return std::nullopt;
    // The result describes the cache key as it is now, not as it should become. With the cache in
    // utf8mb4_general_ci and the POS key in utf8mb4_bin the cache column is returned; where both
    // agree the answer is nullopt and no change is needed.
    const CacheKeyColumn key = cacheKeyColumn(cacheTableName, CacheKeyType::Text);
    if (key.type != CacheKeyType::Text || key.dataType.isEmpty()
        || (key.characterSet == posKey.characterSet && key.collation == posKey.collation))
        return std::nullopt;
    return key;
}

QString TQuillSyncDAOPluginBaseMYSQL::keysMadeOneSQL(const QString& tableName, const QString& columnName,
                                                     const CacheKeyColumn& collation, const QString& keyAlias) const
{
    const QString table = escapeTableName(tableName);
    // The grouping and the join must compare keys in exactly the same form, so both use this
    // expression. A character that the target set lacks is converted to a question mark, which can
    // also make two different keys equal.
    const auto collated = [&collation](const QString& key) {
        return QStringLiteral("CONVERT(%1 USING %2) COLLATE %3").arg(key, collation.characterSet, collation.collation);
    };
    // Lists the keys that are distinct now but equal in the given collation. "abc" and "ABC" under
    // a case-sensitive collation fall into one group under utf8mb4_general_ci; the count of 2
    // passes HAVING, and the join returns both in their stored spelling. A key that stays alone is
    // not listed. columnName and keyAlias go in unquoted.
    return QStringLiteral("SELECT c.") + columnName + QStringLiteral(" AS ") + keyAlias + QStringLiteral(" FROM ") + table
        + QStringLiteral(" c JOIN (SELECT ") + collated(columnName) + QStringLiteral(" AS OneKey FROM ") + table
        + QStringLiteral(" GROUP BY OneKey HAVING COUNT(*) > 1) m ON ") + collated(QStringLiteral("c.") + columnName)
        + QStringLiteral(" = m.OneKey");
}

void TQuillSyncDAOPluginBaseMYSQL::matchCacheKeyToPosKey(const QString& cacheTableName, const CacheKeyColumn& posKey)
{
    // MODIFY replaces the whole column definition, so NOT NULL has to be stated again, while the
    // primary key stays in place. That key also makes MySQL refuse the change if two stored keys
    // become equal in the new collation; keysMadeOneSQL finds those rows beforehand.
    runStatement(QStringLiteral("ALTER TABLE ") + escapeTableName(cacheTableName) + QStringLiteral(" MODIFY CheckSumID ")
                     + cacheKeyType(posKey) + QStringLiteral(" NOT NULL"),
                 {}, true);
}

AntiJoinForm TQuillSyncDAOPluginBaseMYSQL::antiJoinForm() const
{
    return AntiJoinForm::IndexedJoin;
}

std::optional<QString> TQuillSyncDAOPluginBaseMYSQL::cacheKeyForPosIndex(const QString& tableName,
                                                                         const QString& columnName,
                                                                         const QString& cacheKeyExpression)
{
    // SEQ_IN_INDEX = 1 asks for an index that starts with the column: an index on (a, b) can look
    // up a alone, but not b alone. The subquery refers to the outer table as COLUMNS, so
    // informationSchemaColumn must select from it under that name.
    const std::optional<CacheKeyColumn> column = informationSchemaColumn(
        tableName, columnName,
        QStringLiteral(" AND TABLE_SCHEMA = DATABASE() AND EXISTS (SELECT 1 FROM INFORMATION_SCHEMA.STATISTICS s "
                       "WHERE s.TABLE_SCHEMA = COLUMNS.TABLE_SCHEMA AND s.TABLE_NAME = COLUMNS.TABLE_NAME AND "
                       "s.COLUMN_NAME = COLUMNS.COLUMN_NAME AND s.SEQ_IN_INDEX = 1)"));
    if (!column)
        return std::nullopt;
    // The cast goes on the cache side, which leaves the POS column bare in the comparison; wrapped
    // in a function, it could not use its index.
    return castToCacheKeySQL(cacheKeyExpression, *column);
}

QString TQuillSyncDAOPluginBaseMYSQL::castToCacheKeySQL(const QString& posKeyExpression,
                                                        const CacheKeyColumn& keyColumn) const
{
    // Tested first, because an integer column has no character set and would otherwise end in the
    // text cast below. Despite the parameter names the cast works in both directions:
    // cacheKeyForPosIndex passes a cache key and the POS column's type.
    if (keyColumn.type == CacheKeyType::Integer)
        return QStringLiteral("CAST(%1 AS SIGNED)").arg(posKeyExpression);
    if (keyColumn.characterSet.isEmpty() || keyColumn.collation.isEmpty())
        return QStringLiteral("CAST(%1 AS CHAR(250))").arg(posKeyExpression);
    // An explicit COLLATE takes precedence over the other side's column collation, so MySQL
    // compares in keyColumn's collation instead of refusing an illegal mix. Converting first is
    // needed because a collation belongs to one character set.
    return QStringLiteral("CONVERT(%1 USING %2) COLLATE %3")
        .arg(posKeyExpression, keyColumn.characterSet, keyColumn.collation);
}

}  // namespace qmx
