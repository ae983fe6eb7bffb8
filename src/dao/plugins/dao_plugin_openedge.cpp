// The OpenEdge dialect: quoting, Unix-second dates, the sysprogress catalogue and cache tables.
#include "dao/plugins/dao_plugin_openedge.h"

#include "dao/sql_session.h"
#include "dao/sql_text.h"
#include "platform/db/dataset.h"
#include "platform/exception.h"

namespace qmx {
namespace {

// The type code and type name of the catalogue select, by COLTYPE (an integer of subtype 5
// is a 64-bit one).
struct ColumnType {
    // SQL text that goes unchanged behind WHEN, so it must be a complete condition on the columns
    // of the catalogue table.
    const char* condition;
    // Written into the statement as a bare number. Several entries may share one, as the 64-bit
    // integer and numeric share 59.
    int xtype;
    // Written between single quotes, so it must not contain one.
    const char* type;
};
// The order of the entries counts, because CASE takes the first condition that holds. With the
// plain integer entry ahead of the one for subtype 5, a 64-bit column would be reported as 52
// instead of 59.
constexpr ColumnType kColumnTypes[] = {
    {"COLTYPE = 'integer' AND COL_SUBTYPE = 5", 59, "Integer"},
    {"COLTYPE = 'integer'", 52, "Integer"},
    {"COLTYPE = 'numeric'", 59, "Integer"},
    {"COLTYPE = 'float'", 62, "Float"},
    {"COLTYPE = 'varchar'", 231, "String"},
    {"COLTYPE = 'bigint'", 127, "Integer"},
    {"COLTYPE = 'lvarchar'", 99, "Text"},
    {"COLTYPE = 'date'", 61, "DateTime"},
    {"COLTYPE = 'bit'", 104, "Boolean"},
};

// A name OpenEdge SQL reads unquoted: letters, digits, "_", "$" and "#", not starting with a
// digit; dots separate an owner ("PUB.Item").
bool isPlainName(const QString& name)
{
    // The emptiness test has to stand first, since an empty string has no front character to look
    // at.
    if (name.isEmpty() || name.front().isDigit())
        return false;
    for (const QChar c : name) {
        // isLetterOrNumber also accepts letters such as "é", so the ASCII test is needed beside
        // it. "PUB.Item" passes, while "Order-Line" and "2ndItem" do not and are quoted by
        // escapeTableName.
        const bool ascii = c.unicode() < 128;
        if (!(ascii && (c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#' || c == u'.')))
            return false;
    }
    return true;
}
}  // namespace

QString TQuillSyncDAOPluginOpenProgress::myName() const
{
    return QStringLiteral("OpenEdge");
}

QString TQuillSyncDAOPluginOpenProgress::databaseType() const
{
    return QStringLiteral("OPENPROGRESS");
}

QString TQuillSyncDAOPluginOpenProgress::KexTableName() const
{
    return QStringLiteral("Quillbay_KexTable");
}

bool TQuillSyncDAOPluginOpenProgress::CreateCacheTable(const QString& tableName, const QString& checksumField,
                                                       const QString& tableType, const QString&, const std::optional<CacheKeyColumn>&)
{
    // Picture caches are keyed by text and carry the picture states; every other cache is keyed by
    // a 64-bit number. The POS key's own type is ignored, which castToCacheKeySQL takes into
    // account.
    const QString key =
        tableType == QLatin1String("IMAGE")
            ? QStringLiteral("CheckSumID varchar(255) NOT NULL PRIMARY KEY, PictureStates varchar(150) NOT NULL, ")
            : QStringLiteral("CheckSumID BIGINT NOT NULL PRIMARY KEY, ");
    // Chosen apart from the key: without a checksum field the column is text, with one it is an
    // integer. An IMAGE table with an empty field thus gets CheckSumID and PictureStates followed
    // by Checksum varchar(250).
    const QString checksum = checksumField.isEmpty() ? QStringLiteral("Checksum varchar(250) NOT NULL")
                                                     : QStringLiteral("Checksum INTEGER NOT NULL");
    try {
        execute(QStringLiteral("CREATE TABLE ") + quoteDoubleQuoted(tableName) + QStringLiteral(" (") + key + checksum
                + QStringLiteral(")"));
        // Changes nothing in this dialect, where addPrimaryKey is empty; the key already stands in
        // the CREATE TABLE.
        addPrimaryKey(tableName, QStringLiteral("CheckSumID"));
        return true;
    } catch (const QmxException& e) {
        Debug(QStringLiteral("Could not create the cache table %s: %s"), {tableName, e.message()}, 1);
        return false;
    }
}

QString TQuillSyncDAOPluginOpenProgress::columnLengthSQL(const QString& columnName) const
{
    return QStringLiteral("LENGTH(") + columnName + QStringLiteral(")");
}

QString TQuillSyncDAOPluginOpenProgress::escapeTableName(const QString& tableName) const
{
    // Bare names keep OpenEdge's case-blind lookup; only names it cannot read bare are quoted.
    return isPlainName(tableName) ? tableName : quoteDoubleQuoted(tableName);
}

// The whole text is quoted as one name. Pass a single column, because "Item.Name" would become one
// name with a dot in it and not a column of a table.
QString TQuillSyncDAOPluginOpenProgress::escapeColumnName(const QString& columnName) const
{
    return quoteDoubleQuoted(columnName);
}

// The list is emptied only after the query has returned, so an exception from it leaves the
// caller's list as it was. The names come without their owner.
bool TQuillSyncDAOPluginOpenProgress::GetTableNames(QStringList& tableList)
{
    const SqlRows rows = session().open(QStringLiteral("SELECT TBL FROM sysprogress.systables WHERE owner='Pub'"), {});
    tableList.clear();
    for (qsizetype row = 0; row < rows.size(); ++row)
        tableList.append(rows.field(row, QStringLiteral("TBL")).asString());
    return true;
}

bool TQuillSyncDAOPluginOpenProgress::supportsRightOuterJoin() const
{
    return false;
}

// With a server-side cursor the rows are fetched from the server as they are read instead of being
// copied to the client first. The application type makes no difference.
void TQuillSyncDAOPluginOpenProgress::configureDataset(db::Dataset& dataset, TQMAppType)
{
    dataset.setCursorLocation(db::CursorLocation::Server);
}

// Adds nothing and reports success, so a table here must declare its key when it is created, as
// CreateCacheTable does.
bool TQuillSyncDAOPluginOpenProgress::addPrimaryKey(const QString&, const QString&)
{
    return true;
}

bool TQuillSyncDAOPluginOpenProgress::addIndex(const QString& tableName, const QString& indexName, const QString& keys,
                                               bool)
{
    // Table "Item" and index "Name" give "PK_item_name": the prefix stays in capitals and the rest
    // is lowered.
    const QString index =
        escapeColumnName(QStringLiteral("PK_") + (tableName + QStringLiteral("_") + indexName).toLower());
    // No test for an existing index is made here. A refusal that execute raises ends as a debug
    // line and false, so callers can carry on.
    try {
        return execute(QStringLiteral("CREATE INDEX %s ON %s(%s)"),
                       {index, escapeTableName(tableName), escapeColumnName(keys)}, true);
    } catch (const QmxException& e) {
        Debug(QStringLiteral("Could not create the index %s: %s"), {index, e.message()}, 1);
        return false;
    }
}

// The profile name enters only as its checksum, so neither its length nor its special characters
// reach the table name. The name is worked out anew at each call: a change to the format, the
// checksum or the normalising would make tables already created impossible to find.
QString TQuillSyncDAOPluginOpenProgress::formatInternalTableName(const QString& tableName,
                                                                 const QString& profileName) const
{
    return formatSql(QStringLiteral("Qmx_%s_%s"), {StrCRC32(normalize(profileName)), normalize(tableName)});
}

QString TQuillSyncDAOPluginOpenProgress::getTablesColumnsSQL(const QStringList& tableNames)
{
    const QString list = nameListSQL(tableNames);
    QString xtype = QStringLiteral("CASE");
    QString type = QStringLiteral("CASE");
    // Both CASE expressions grow from the same entry, which keeps code and name in step. The entry
    // for bit adds "WHEN COLTYPE = 'bit' THEN 104" to one and the same condition with 'Boolean' to
    // the other.
    for (const ColumnType& entry : kColumnTypes) {
        const QLatin1String condition(entry.condition);
        xtype += QStringLiteral(" WHEN %1 THEN %2").arg(condition).arg(entry.xtype);
        type += QStringLiteral(" WHEN %1 THEN '%2'").arg(condition, QLatin1String(entry.type));
    }
    // Without an ELSE a column of an unlisted type would get NULL for both; this way it is still
    // returned, with 0 and 'Unknown'.
    xtype += QStringLiteral(" ELSE 0 END");
    type += QStringLiteral(" ELSE 'Unknown' END");
    return QStringLiteral("SELECT COL as \"name\", WIDTH as \"Length\", TBL as \"table_name\", ") + xtype
           + QStringLiteral(" as \"xtype\", ") + type
           + QStringLiteral(" as \"type\" FROM sysprogress.SYSCOLUMNS_FULL WHERE TBL IN (") + list
           + QStringLiteral(")");
}

QString TQuillSyncDAOPluginOpenProgress::escapeString(const QString& text) const
{
    return quoteStringLiteral(text);
}

// Counts from the date and time as they stand in the value, with no time zone conversion, so
// values to be compared must be on the same clock.
qint64 TQuillSyncDAOPluginOpenProgress::unixSeconds(const QDateTime& date)
{
    constexpr qint64 kJulianDayOf1970 = 2440588;
    // Days since 1970 in milliseconds plus the time of day. 1970-01-02 00:00:01.500 gives 86400000
    // + 1500, which rounds to 86402. Half a second before 1970 gives -500 and rounds to -1; the
    // sign is handled apart because integer division cuts towards zero.
    const qint64 ms = (date.date().toJulianDay() - kJulianDayOf1970) * 86400000 + date.time().msecsSinceStartOfDay();
    // To the nearest second, halves away from zero.
    return ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
}

// The result is a bare number without quotes. An invalid date becomes NULL, and a comparison with
// NULL matches no row.
QString TQuillSyncDAOPluginOpenProgress::formatDate(const QDateTime& date) const
{
    // A missing date must not turn into a plausible number (1970) in a comparison.
    return date.isValid() ? QString::number(unixSeconds(date)) : QStringLiteral("NULL");
}

QString TQuillSyncDAOPluginOpenProgress::connectionPresentSQL() const
{
    // Reads at most one row, to keep the check cheap. The connection must be able to see the table
    // Item; when that table is empty the query succeeds without a row.
    return QStringLiteral("SELECT TOP 1 ItemNum FROM Item");
}

TQuillDAOAttributeTypes TQuillSyncDAOPluginOpenProgress::getAttributeTypes() const
{
    return {QStringLiteral("bit"), QStringLiteral("varchar(255)"), QStringLiteral("integer"), QStringLiteral("date"),
            QStringLiteral("float")};
}

// The fourth placeholder is either empty or " NOT NULL" with its leading space, so the type and
// the constraint do not run together.
bool TQuillSyncDAOPluginOpenProgress::addColumn(const QString& tableName, const QString& columnName,
                                                const QString& columnType, bool nullable)
{
    // OpenEdge SQL has no NULL constraint: a column without NOT NULL takes NULL.
    return execute(QStringLiteral("ALTER TABLE %s ADD %s %s%s"),
                   {escapeTableName(tableName), escapeColumnName(columnName), columnType,
                    nullable ? QString() : QStringLiteral(" NOT NULL")},
                   true);
}

QString TQuillSyncDAOPluginOpenProgress::isNullSQL(const QString& expression, const QString& replacement) const
{
    return QStringLiteral("IFNULL(%1, %2)").arg(expression, replacement);
}

QString TQuillSyncDAOPluginOpenProgress::convertToTextSQL(const QString& expression) const
{
    // Without a length OpenEdge casts to one character.
    return QStringLiteral("CAST(") + expression + QStringLiteral(" AS VARCHAR(255))");
}

// Dates are written by formatDate as Unix seconds, so the expression is left as a number and must
// already be one to be compared with them.
QString TQuillSyncDAOPluginOpenProgress::convertToDateTimeSQL(const QString& expression) const
{
    return expression;
}

// The time is fixed when the text is built, not when the server runs it; a statement kept for
// later would carry the old time.
QString TQuillSyncDAOPluginOpenProgress::currentDateTimeSQL() const
{
    return formatDate(now());
}

QString TQuillSyncDAOPluginOpenProgress::debugLogDateSQL() const
{
    // The log table keeps its date as varchar(50), and OpenEdge turns no number into text by
    // itself: the Unix seconds go as a text.
    return escapeString(formatDate(now()));
}

int TQuillSyncDAOPluginOpenProgress::debugLogTextWidth() const
{
    return 0;
}

db::SqlSyntax TQuillSyncDAOPluginOpenProgress::sqlSyntax() const
{
    db::SqlSyntax syntax;
    syntax.bracketedNames = false;
    syntax.nestedBlockComments = false;
    return syntax;
}

// Joins the parts with "||". A NULL part makes the whole result NULL, so a part that may be
// missing needs isNullSQL around it.
QString TQuillSyncDAOPluginOpenProgress::concatenationSQL(const QStringList& parts) const
{
    return infixConcatenation(parts, QStringLiteral("||"));
}

QString TQuillSyncDAOPluginOpenProgress::castToCacheKeySQL(const QString& posKeyExpression, const CacheKeyColumn&) const
{
    // The cache key is BIGINT, or varchar for image tables, whatever key type the table
    // definition names; a cast by that type could contradict the column.
    return posKeyExpression;
}

}  // namespace qmx
