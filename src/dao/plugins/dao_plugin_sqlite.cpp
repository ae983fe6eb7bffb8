// The SQLite dialect, the column catalogue, cache tables and the order statements of the
// Retail Pro mirror plugins.
#include "dao/plugins/dao_plugin_sqlite.h"

#include "dao/sql_session.h"
#include "dao/sql_text.h"
#include "platform/db/database_error.h"

#include <algorithm>

namespace qmx {
namespace {

// One INSERT of the catalogue refresh is one compound SELECT, and SQLite refuses one of more
// than 500 terms (SQLITE_MAX_COMPOUND_SELECT): a wider table is written in several.
constexpr qsizetype kCatalogueRowsPerInsert = 250;

// The whole name is taken as one identifier, so a name with a dot in it becomes a single bracketed
// name and not a schema and a table.
QString quoteIdentifier(const QString& name)
{
    // SQLite's brackets have no escape for "]"; its double quotes double the quote.
    return name.contains(QLatin1Char(']')) ? quoteDoubleQuoted(name) : QLatin1Char('[') + name + QLatin1Char(']');
}

}  // namespace

// Tests the lower-cased type for substrings, and the first match wins, so the order of the tests
// is part of the result. The codes must stay in step with the CASE in getTablesColumnsSQL, which
// turns them into type names. The lengths are fixed per kind and are not read from the
// declaration: "varchar(20)" falls through to {175, 250}, and so does an empty type.
TQuillSyncDAOPluginSQLiteReproV8::ColumnType
TQuillSyncDAOPluginSQLiteReproV8::detectColumnTypeAndLength(const QString& declaredType)
{
    const QString type = declaredType.toLower();
    const auto has = [&type](const char* word) { return type.contains(QLatin1String(word)); };
    if (has("text"))
        return {99, 200000};
    if (has("date"))
        return {61, 19};
    if (has("bit") || has("bool"))
        return {104, 1};
    if (has("float") || has("decimal") || has("double") || has("real"))
        return {62, 250};
    // Must stand before the "int" test, because "bigint" contains "int" and would otherwise get
    // code 56 instead of 127.
    if (has("bigint"))
        return {127, 250};
    if (has("int") || has("num"))
        return {56, 250};
    return {175, 250};
}

// Only builds the text. The statement inserts one mail row for each template whose file name
// starts with "thankyou", so two such templates give two mails for the order. The order's Exchange
// row has to exist when the statement runs: without it, or without a matching template, the SELECT
// is empty and nothing is inserted, with no error.
QString TQuillSyncDAOPluginSQLiteReproV8::generateQmxMailOrderInsertionSQL(const TQuillmartWebOrder& order) const
{
    // The inbox row is found by its order number (unique in Exchange), not by a last identity.
    const QDateTime current = now();
    // The SELECT below fills these nine columns by position, so a column added here needs its
    // value at the same place there. The last three, handler, status and retries, start at 0, and
    // the last retry is set one day before the creation time.
    return QStringLiteral("INSERT INTO quillbay_mailer  (mailto, mailweborder, mailtemplate, mailcreated,maillastretry, "
                          "mailvariables,maillasthandler,maillaststatus,mailretries)  SELECT ")
        + escapeString(QString()) + QStringLiteral(", Exchange.ID, templatefile, ") + formatDate(current)
        + QStringLiteral(",") + formatDate(current.addDays(-1)) + QStringLiteral(",") + escapeString(QString())
        + QStringLiteral(",0,0,0 ") + QStringLiteral(" FROM ")
        + escapeTableName(getTableName(QStringLiteral("quillbay_mailertemplates")))
        + QStringLiteral(" CROSS JOIN Exchange ON Comment=") + escapeString(order.Number)
        + QStringLiteral(" WHERE templatefile LIKE ") + escapeString(QStringLiteral("thankyou%"));
}

QString TQuillSyncDAOPluginSQLiteReproV8::myName() const
{
    return QStringLiteral("SQLiteREPROv8");
}

QString TQuillSyncDAOPluginSQLiteReproV8::databaseType() const
{
    return QStringLiteral("SQLITE");
}

// The statements in UpdateUnprocessedQuantityCount and getPackingListItemsSQLByExchangeID spell
// this name out, so a change here has to be made there too.
QString TQuillSyncDAOPluginSQLiteReproV8::KexTableName() const
{
    return QStringLiteral("qmxKex");
}

// With no checksum field the Checksum column holds text; with one it is a datetime. IF NOT EXISTS
// leaves a table that is already there as it is, so calling this again with another checksumField
// does not change the type of its column. The varchar key is what cacheKeyColumn later reads back
// as Text.
bool TQuillSyncDAOPluginSQLiteReproV8::CreateCacheTable(const QString& tableName, const QString& checksumField,
                                                        const QString& tableType, const QString&, const std::optional<CacheKeyColumn>&)
{
    const QString table = escapeTableName(tableName);
    const QString checksumType = checksumField.isEmpty() ? QStringLiteral("varchar(240)") : QStringLiteral("datetime");
    // The facade records the table as present on true, so a refused CREATE must say so.
    if (!tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table + QStringLiteral(" (")
                        + QStringLiteral("[CheckSumID] varchar(250) NOT NULL, [Checksum] ") + checksumType
                        + QStringLiteral(" NOT NULL, PRIMARY KEY(CheckSumID))"),
                    true))
        return false;
    // The column is added in a second step, so that an image cache table created earlier without
    // it gets it too. SQLite accepts a NOT NULL column in ALTER TABLE only with a default that is
    // not NULL, hence the DEFAULT ''.
    if (tableType == QLatin1String("IMAGE"))
        return addColumnWhenMissing(tableName, QStringLiteral("PictureStates"),
                                    QStringLiteral("ALTER TABLE ") + table
                                        + QStringLiteral(" ADD PictureStates varchar(200) NOT NULL DEFAULT '' "));
    return true;
}

// The argument goes into the SQL as it stands, so a name that needs quoting must come already
// escaped. For a NULL value LENGTH gives NULL, not 0.
QString TQuillSyncDAOPluginSQLiteReproV8::columnLengthSQL(const QString& columnName) const
{
    return QStringLiteral("LENGTH(") + columnName + QStringLiteral(")");
}

QString TQuillSyncDAOPluginSQLiteReproV8::escapeTableName(const QString& tableName) const
{
    return quoteIdentifier(tableName);
}

QString TQuillSyncDAOPluginSQLiteReproV8::escapeColumnName(const QString& columnName) const
{
    return quoteIdentifier(columnName);
}

bool TQuillSyncDAOPluginSQLiteReproV8::supportsRightOuterJoin() const
{
    return false;
}

bool TQuillSyncDAOPluginSQLiteReproV8::supportsLimit() const
{
    return true;
}

int TQuillSyncDAOPluginSQLiteReproV8::cacheRowsPerStatement() const
{
    return 1000;
}

// The table name comes already escaped, the column names raw. For columns Checksum and
// PictureStates and two rows, the values part is (?,?,?),(?,?,?) and the assignments are
// [Checksum]=v.column2,[PictureStates]=v.column3. The values must be bound row by row, the key
// first and then the columns in list order. Each row takes columns + 1 bound values, so the number
// of rows is also bounded by SQLite's limit on variables in one statement.
QString TQuillSyncDAOPluginSQLiteReproV8::cacheUpdateFromRowsSQL(const QString& escapedCacheTable,
                                                                 const QStringList& columns, int rows) const
{
    QStringList assignments;
    // SQLite names the columns of a VALUES list column1, column2 and so on. column1 is the key, so
    // the column at index 0 reads column2.
    for (qsizetype i = 0; i < columns.size(); ++i)
        assignments.append(QStringLiteral("%1=v.column%2").arg(escapeColumnName(columns.at(i))).arg(i + 2));
    const QString row = QLatin1Char('(') + QStringList(columns.size() + 1, QStringLiteral("?")).join(u',') + u')';
    return QStringLiteral("UPDATE %1 SET %2 FROM (VALUES %3) AS v WHERE %1.CheckSumID=v.column1")
        .arg(escapedCacheTable, assignments.join(u','), QStringList(rows, row).join(u','));
}

bool TQuillSyncDAOPluginSQLiteReproV8::addPrimaryKey(const QString& tableName, const QString& keyName)
{
    Debug(QStringLiteral("addPrimaryKey(%s, %s) skipped: SQLite declares primary keys only when a table is created"),
          {tableName, keyName}, 1);
    return false;
}

// Index names share one namespace across a SQLite database, so the table name is part of the index
// name: index UPC on table Item becomes PK_Item_UPC. Despite that prefix it is an ordinary index,
// not a primary key. The keys go into the statement unescaped, as a ready column list. An index
// that already has this name is kept, even when its keys differ.
bool TQuillSyncDAOPluginSQLiteReproV8::addIndex(const QString& tableName, const QString& indexName,
                                                const QString& keys, bool)
{
    const QString index = escapeTableName(QStringLiteral("PK_") + tableName + QLatin1Char('_') + indexName);
    return tryExecute(QStringLiteral("CREATE INDEX IF NOT EXISTS\t") + index + QStringLiteral(" ON \t")
                          + escapeTableName(tableName) + QStringLiteral(" (") + keys + QStringLiteral(") "),
                      true);
}

QString TQuillSyncDAOPluginSQLiteReproV8::formatInternalTableName(const QString& tableName,
                                                                  const QString& profileName) const
{
    return formatSql(QStringLiteral("qmx_%s_%s"), {normalize(profileName), normalize(tableName)});
}

bool TQuillSyncDAOPluginSQLiteReproV8::fieldIsInTable(const QString& fieldName, const QString& tableName)
{
    const SqlRows columns =
        session().open(QStringLiteral("PRAGMA table_info(") + escapeTableName(tableName) + QStringLiteral(")"), {});
    for (qsizetype row = 0; row < columns.size(); ++row) {
        if (columns.field(row, QStringLiteral("name")).asString().compare(fieldName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The table has to remain an ordinary rowid table, because getTablesColumnsSQL sorts by rowid. The
// key serves look-ups by table, the reversed UNIQUE those by column name. The result of the CREATE
// is not passed on; if it was refused and the table is missing, the DELETE in getTablesColumnsSQL
// is the statement that fails.
void TQuillSyncDAOPluginSQLiteReproV8::createTableColumnsTable()
{
    tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS [_TableColumns] ([table_name] varchar, [name] varchar, "
                              "[xtype] integer, [length] integer, PRIMARY KEY (table_name, name), "
                              "UNIQUE(name, table_name))"),
               true);
}

// Does more than build text: it reads each table's columns, replaces their rows in _TableColumns
// and only then returns the query. The query therefore shows the columns as they were at this
// call, and a later schema change needs a new call. An empty list of names writes no rows and
// gives a query without results, as SQLite accepts an empty IN list.
QString TQuillSyncDAOPluginSQLiteReproV8::getTablesColumnsSQL(const QStringList& tableNames)
{
    createTableColumnsTable();

    QStringList tables;
    // SQLite table names ignore case, so "Item" and "item" are one table and would list its
    // columns twice; the same spelling twice would break the primary key of _TableColumns. The
    // first spelling given is the one stored.
    for (const QString& name : tableNames) {
        if (!tables.contains(name, Qt::CaseInsensitive))
            tables.append(name);
    }
    // Settles the order in which the tables are read and written. The returned query sorts by
    // table_name itself.
    std::sort(tables.begin(), tables.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });

    QStringList rows;
    QStringList quotedTables;
    for (const QString& table : tables) {
        // A table that does not exist has no rows; a read that fails raises, before its rows go.
        const SqlRows columns =
            session().open(QStringLiteral("PRAGMA table_info(") + escapeTableName(table) + QStringLiteral(")"), {});
        // Each column becomes the four values of one SELECT term: a column UPC of table Item
        // declared varchar(20) gives the two names as literals, then 175 and 250.
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const ColumnType type = detectColumnTypeAndLength(columns.field(i, QStringLiteral("type")).asString());
            rows.append(formatSql(QStringLiteral("%s,%s, %d, %d"),
                                  {escapeString(table), escapeString(columns.field(i, QStringLiteral("name")).asString()),
                                   type.code, type.length}));
        }
        // Added also for a table without columns, so that the DELETE clears what an earlier
        // refresh stored for a table since dropped.
        quotedTables.append(escapeString(table));
    }
    const QString inList = quotedTables.join(QLatin1Char(','));

    // A refresh the database refuses raises: the query below would read the tables without
    // the columns it did not write.
    execute(QStringLiteral("DELETE FROM _TableColumns WHERE table_name IN (%s)"), {inList}, true);
    // 600 columns go out as three statements of 250, 250 and 100 rows. With no rows the loop does
    // not run, so no INSERT without a SELECT is sent.
    for (qsizetype first = 0; first < rows.size(); first += kCatalogueRowsPerInsert) {
        QString insert = QStringLiteral("INSERT INTO _TableColumns ([table_name], [name], [xtype], [length]) ");
        const qsizetype end = std::min(rows.size(), first + kCatalogueRowsPerInsert);
        // The first term opens the SELECT and the others are attached with UNION ALL, which passes
        // rows on without the duplicate removal of a plain UNION. That removal could reorder them,
        // and the rowids would no longer follow the declared column order.
        for (qsizetype i = first; i < end; ++i)
            insert += (i == first ? QStringLiteral("\n SELECT ") : QStringLiteral("\n UNION ALL  SELECT ")) + rows.at(i);
        execute(insert, {}, true);
    }

    // rowid keeps each table's columns in their declared order.
    return QStringLiteral("SELECT name, xtype, table_name, CASE "
                          "WHEN xtype IN (56, 127, 59, 52) THEN 'Integer' "
                          "WHEN xtype IN (231, 175) THEN 'String' "
                          "WHEN xtype IN (61, 189) THEN 'DateTime' "
                          "WHEN xtype = 60 THEN 'Price' "
                          "WHEN xtype = 104 THEN 'Boolean' "
                          "WHEN xtype = 62 THEN 'Float' "
                          "WHEN xtype IN (99, 35) THEN 'Text' "
                          "ELSE xtype END as [type], length FROM _TableColumns WHERE table_name IN (")
        + inList + QStringLiteral(") ORDER BY table_name, rowid");
}

QString TQuillSyncDAOPluginSQLiteReproV8::escapeString(const QString& text) const
{
    return quoteStringLiteral(text);
}

// Recomputes the count for every row of qmxKex from the order lines, so it can be repeated without
// adding up. Lines of 2 and 3 with Status 0 and one of 4 with Status 1 give 5. An item with no
// order lines gets no row from the subquery, and COALESCE turns that NULL into 0.
bool TQuillSyncDAOPluginSQLiteReproV8::UpdateUnprocessedQuantityCount()
{
    return execute(QStringLiteral("UPDATE qmxKex SET UnprocessedQuantity=COALESCE(( SELECT SUM(CASE WHEN Status=0 "
                                     "THEN quantity ELSE 0 END) AS NewUnprocessedQuantity  FROM Exchange INNER JOIN "
                                     "quillmart_weborderdetail d ON Exchange.ID=weborderid  WHERE "
                                     "d.itemid=qmxKex.ItemID  GROUP BY d.itemid ),0)"),
                   {}, true);
}

// The LEFT JOINs keep every line of the order. Item is reached through qmxKex, so a line without a
// qmxKex row has NULL in the columns of both. The column list from GetWebOrderDetailColumnSQL has
// to bring its own trailing comma, since Item.* follows it directly. An id that is not a number
// converts to 0, and the query then looks for weborderid=0.
QString TQuillSyncDAOPluginSQLiteReproV8::getPackingListItemsSQLByExchangeID(const QString& exchangeId,
                                                                             const QString& orderByClause) const
{
    // The id is written as a number, so no text can reach the statement through it.
    QString sql = QStringLiteral("SELECT UPC as ItemLookupCode,  '' as BinLocation, ")
        + GetWebOrderDetailColumnSQL(QStringLiteral("quillmart_weborderdetail")) + QStringLiteral("  Item.*, qmxKex.* ")
        + QStringLiteral(" FROM quillmart_weborderdetail ")
        + QStringLiteral("   LEFT JOIN qmxKex ON quillmart_weborderdetail.ItemID=qmxKex.ItemID ")
        + QStringLiteral("  LEFT JOIN Item ON qmxKex.ItemID=Item.itemNum ") + QStringLiteral("   WHERE weborderid=")
        + QString::number(exchangeId.trimmed().toLongLong());
    // The clause is SQL text appended unchanged, without the words ORDER BY.
    if (!orderByClause.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderByClause;
    return sql;
}

// The types are matched by position. detectColumnTypeAndLength maps them to the codes 104, 175,
// 56, 61 and 62, so columns declared with them appear in the catalogue as Boolean, String,
// Integer, DateTime and Float.
TQuillDAOAttributeTypes TQuillSyncDAOPluginSQLiteReproV8::getAttributeTypes() const
{
    return {QStringLiteral("bit"), QStringLiteral("VARCHAR(255)"), QStringLiteral("INTEGER"),
            QStringLiteral("DATETIME"), QStringLiteral("DOUBLE")};
}

QString TQuillSyncDAOPluginSQLiteReproV8::isNullSQL(const QString& expression, const QString& replacement) const
{
    // The two-argument arg() replaces both places in one pass, so a "%2" inside the expression
    // itself is left alone.
    return QStringLiteral("IFNULL(%1, %2)").arg(expression, replacement);
}

QString TQuillSyncDAOPluginSQLiteReproV8::convertToTextSQL(const QString& expression) const
{
    return QStringLiteral("CAST(") + expression + QStringLiteral(" AS TEXT)");
}

// datetime() gives text in the "yyyy-MM-dd hh:mm:ss" form, which sorts and compares in time order.
// It gives NULL for a value SQLite cannot read as a date.
QString TQuillSyncDAOPluginSQLiteReproV8::convertToDateTimeSQL(const QString& expression) const
{
    return QStringLiteral("datetime(") + expression + QStringLiteral(")");
}

QString TQuillSyncDAOPluginSQLiteReproV8::currentDateTimeSQL() const
{
    // Dates are stored as local "yyyy-MM-dd hh:mm:ss" text.
    return QStringLiteral("datetime('now', 'localtime')");
}

db::SqlSyntax TQuillSyncDAOPluginSQLiteReproV8::sqlSyntax() const
{
    db::SqlSyntax syntax;
    // Has to agree with quoteIdentifier: a bracketed name ends at its first "]", and "]]" is not
    // an escape.
    syntax.doubledBracketEscapes = false;
    syntax.backtickNames = true;
    syntax.nestedBlockComments = false;
    syntax.sigilPlaces = true;
    return syntax;
}

// In SQLite one NULL operand makes the whole || result NULL, so a part that may be NULL needs
// isNullSQL around it first.
QString TQuillSyncDAOPluginSQLiteReproV8::concatenationSQL(const QStringList& parts) const
{
    return infixConcatenation(parts, QStringLiteral("||"));
}

// The result is meant for castToCacheKeySQL. A key declared varchar(250), as CreateCacheTable
// declares it, gives Text, and bigint gives Integer. The declared type passed in is the answer
// when the table or the column is missing, or when its type matches neither group. "int" is tested
// first because SQLite gives a type holding both "int" and "char" integer affinity.
CacheKeyColumn TQuillSyncDAOPluginSQLiteReproV8::cacheKeyColumn(const QString& cacheTableName,
                                                                CacheKeyType declared)
{
    const SqlRows columns =
        session().open(QStringLiteral("PRAGMA table_info(") + escapeTableName(cacheTableName) + QStringLiteral(")"), {});
    for (qsizetype row = 0; row < columns.size(); ++row) {
        if (columns.field(row, QStringLiteral("name")).asString().compare(QLatin1String("CheckSumID"),
                                                                           Qt::CaseInsensitive) != 0)
            continue;
        // The affinity rules of SQLite's column types, in their order.
        const QString type = columns.field(row, QStringLiteral("type")).asString().toLower();
        if (type.contains(QLatin1String("int")))
            return CacheKeyColumn{CacheKeyType::Integer, type};
        if (type.contains(QLatin1String("char")) || type.contains(QLatin1String("clob"))
            || type.contains(QLatin1String("text")))
            return CacheKeyColumn{CacheKeyType::Text, type};
        break;
    }
    return CacheKeyColumn{declared};
}

AntiJoinForm TQuillSyncDAOPluginSQLiteReproV8::antiJoinForm() const
{
    return AntiJoinForm::IndexedNotExists;
}

std::optional<QString> TQuillSyncDAOPluginSQLiteReproV8::cacheKeyForPosIndex(const QString& tableName,
                                                                             const QString& columnName,
                                                                             const QString& cacheKeyExpression)
{
    const auto named = [&columnName](const SqlRows& rows, qsizetype row) {
        return rows.field(row, QStringLiteral("name")).asString().compare(columnName, Qt::CaseInsensitive) == 0;
    };
    const QString table = escapeTableName(tableName);
    const SqlRows columns = session().open(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(")"), {});
    qsizetype keyColumns = 0;
    bool integerKey = false;
    for (qsizetype row = 0; row < columns.size(); ++row) {
        // pk is 0 for a column outside the primary key, otherwise its position in the key counted
        // from 1.
        if (columns.field(row, QStringLiteral("pk")).asInt64() == 0)
            continue;
        ++keyColumns;
        // Only the exact type INTEGER makes a primary key the rowid; "INT PRIMARY KEY" does not.
        // In a key of several columns this keeps the last one's answer, which does no harm as the
        // test below also asks for exactly one key column.
        integerKey = named(columns, row)
            && columns.field(row, QStringLiteral("type")).asString().compare(QLatin1String("INTEGER"),
                                                                             Qt::CaseInsensitive) == 0;
    }
    if (keyColumns == 1 && integerKey)
        return cacheKeyExpression;
    // The list includes the indexes SQLite creates by itself for UNIQUE and for primary keys that
    // are not the rowid, so a text primary key is found here.
    const SqlRows indexes = session().open(QStringLiteral("PRAGMA index_list(") + table + QStringLiteral(")"), {});
    for (qsizetype index = 0; index < indexes.size(); ++index) {
        const SqlRows indexColumns = session().open(
            QStringLiteral("PRAGMA index_info(") + escapeTableName(indexes.field(index, QStringLiteral("name")).asString())
                + QStringLiteral(")"),
            {});
        for (qsizetype row = 0; row < indexColumns.size(); ++row) {
            // seqno 0 is the leading column. An index on (a, b) can seek a value of a, but not a
            // value of b alone.
            if (indexColumns.field(row, QStringLiteral("seqno")).asInt64() == 0 && named(indexColumns, row))
                return cacheKeyExpression;
        }
    }
    return std::nullopt;
}

// The cast goes on the POS side, so the cache table's key column stays bare and its index usable.
// Every key type other than Integer is cast to TEXT. SQLite's cast to INTEGER does not fail on
// text: "12ab" becomes 12 and "abc" becomes 0.
QString TQuillSyncDAOPluginSQLiteReproV8::castToCacheKeySQL(const QString& posKeyExpression,
                                                            const CacheKeyColumn& keyColumn) const
{
    const QLatin1String type =
        keyColumn.type == CacheKeyType::Integer ? QLatin1String("INTEGER") : QLatin1String("TEXT");
    return QStringLiteral("CAST(%1 AS %2)").arg(posKeyExpression, type);
}

// Gives the type alone, so the column is neither unique nor the rowid by this definition, and
// cacheKeyForPosIndex needs a separate index on it.
QString TQuillSyncDAOPluginSQLiteReproV8::GetPrimaryKeyDefinition() const
{
    return QStringLiteral("INTEGER");
}

QString TQuillSyncDAOPluginSQLiteReproV9::myName() const
{
    return QStringLiteral("SQLiteREPROv9");
}

// Makes the column the table's rowid: duplicate numbers are refused, and cacheKeyForPosIndex
// accepts it without reading the index list.
QString TQuillSyncDAOPluginSQLiteReproV9::GetPrimaryKeyDefinition() const
{
    return QStringLiteral("INTEGER PRIMARY KEY");
}

}  // namespace qmx
