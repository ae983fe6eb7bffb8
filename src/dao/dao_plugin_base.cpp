/*
 * Gives a back-end plugin its default behaviour, so that a dialect replaces just the answers in
 * which it differs. The defaults fall into three groups: fragments of SQL text, operations that
 * report "not done" or do nothing, and helpers built on other methods of the class, which follow
 * along when one of those is replaced. Statements run through the execute and tryExecute helpers
 * meet in runStatement, which logs them and hands them to the session. Reads go straight to the
 * session's open. The execute forms let a database error through to the caller, while the
 * tryExecute forms log it and return false.
 */
#include "dao/dao_plugin_base.h"

#include "dao/sql_session.h"
#include "dao/sql_text.h"
#include "foundation/app_debugger.h"
#include "platform/db/connection_string.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"

#include <QRegularExpression>
#include <algorithm>
#include <zlib.h>

namespace qmx {

// The plugin works on the caller's session, which must outlive it. The table check and the keys
// are moved in, and the clock starts as the machine's local time. No logger is taken here, so
// LogNew stays silent until one is set.
TQuillSyncDAOPluginBase::TQuillSyncDAOPluginBase(SqlSession& session, TqmAppDebugger& debugger,
                                                 TQuillSyncDAOFuncExists tableExists, Keys keys)
    : TableExists(std::move(tableExists)), m_session(session), m_debugger(debugger), m_keys(std::move(keys)),
      m_clock([] { return QDateTime::currentDateTime(); })
{
}

TQuillSyncDAOPluginBase::~TQuillSyncDAOPluginBase() = default;

QString TQuillSyncDAOPluginBase::getInternalTablePrefix() const
{
    return QStringLiteral("Quillmart_");
}

QString TQuillSyncDAOPluginBase::databaseType() const
{
    return QStringLiteral("UNKNOWN");
}

QString TQuillSyncDAOPluginBase::KexTableName() const
{
    return QStringLiteral("quillbay_kextable");
}

void TQuillSyncDAOPluginBase::initialize() {}

bool TQuillSyncDAOPluginBase::updateSyncProperty(const QString&, const QString&)
{
    return false;
}

// A refused drop comes back as false with a debug line, because it runs through tryExecute;
// dropColumn, by contrast, raises.
bool TQuillSyncDAOPluginBase::DropTable(const QString& tableName)
{
    return tryExecute(QStringLiteral("DROP TABLE %s"), {escapeTableName(tableName)}, true);
}

QString TQuillSyncDAOPluginBase::GetQmxMailStoreSQL() const
{
    return {};
}

// False means that no query was built, and the caller's SQL text is left as it was.
bool TQuillSyncDAOPluginBase::loadSelectQuery(const QString&, const QString&, QString&, TQuillSelectQueryType)
{
    return false;
}

// Having nothing to remove counts as success, unlike most of the other defaults for operations,
// which answer false for "not done".
bool TQuillSyncDAOPluginBase::ExecuteDatabaseUninstall()
{
    return true;
}

QString TQuillSyncDAOPluginBase::insertQmxMailSQL(const QString&, int, const QString&, const QString&) const
{
    return {};
}

QString TQuillSyncDAOPluginBase::columnLengthSQL(const QString& columnName) const
{
    return QStringLiteral("LEN(") + convertToTextSQL(columnName) + QStringLiteral(")");
}

// False means the plugin has no list of its own, and the caller's list is left untouched; the
// table names must then come from the connection.
bool TQuillSyncDAOPluginBase::GetTableNames(QStringList&)
{
    return false;
}

bool TQuillSyncDAOPluginBase::supportsRightOuterJoin() const
{
    return true;
}

bool TQuillSyncDAOPluginBase::supportsLimit() const
{
    return false;
}

int TQuillSyncDAOPluginBase::cacheRowsPerStatement() const
{
    return 1;
}

// Follows cacheRowsPerStatement, so a plugin that raises that number also raises this one unless
// it answers here separately.
int TQuillSyncDAOPluginBase::cacheRowsPerUpdate() const
{
    return cacheRowsPerStatement();
}

QString TQuillSyncDAOPluginBase::cacheUpdateFromRowsSQL(const QString&, const QStringList&, int) const
{
    return {};
}

int TQuillSyncDAOPluginBase::getDefaultCommandTimeout() const
{
    return 30;
}

// A plugin that changes getInternalTablePrefix moves these names too. With the default prefix,
// "Items" becomes "Quillmart_Items".
QString TQuillSyncDAOPluginBase::prefixNavTable(const QString& name) const
{
    return getInternalTablePrefix() + name;
}

int TQuillSyncDAOPluginBase::GetTGSVersion()
{
    return 0;
}

bool TQuillSyncDAOPluginBase::migrateSyncChecksumIDToInteger(const QString&)
{
    return false;
}

QString TQuillSyncDAOPluginBase::withNoLock(const QString& escapedTableName) const
{
    return escapedTableName;
}

void TQuillSyncDAOPluginBase::configureDataset(db::Dataset& dataset, TQMAppType)
{
    dataset.setCursorLocation(db::CursorLocation::Client);
}

bool TQuillSyncDAOPluginBase::RenameTable(const QString&, const QString&)
{
    return false;
}

void TQuillSyncDAOPluginBase::afterKexDatasetOpens(db::Dataset&) {}

bool TQuillSyncDAOPluginBase::hasPrimaryKey(const QString&)
{
    return false;
}

bool TQuillSyncDAOPluginBase::CreateProductNavigationTables(const QString&)
{
    return false;
}

// Both names are reduced to lower-case ASCII letters and digits first, so the result needs no
// quoting: profile "My Shop" and table "Order_Items" give "Qmxmyshop_orderitems". Names that
// differ only in case, spaces or punctuation end up as the same table.
QString TQuillSyncDAOPluginBase::formatInternalTableName(const QString& tableName, const QString& profileName) const
{
    return formatSql(QStringLiteral("Qmx%s_%s"), {normalize(profileName), normalize(tableName)});
}

// The plugin's column query must return one row per column with the column's name in a field
// called "name". The comparison is exact, case included, and no rows means false. A failed read
// raises instead of answering false, which addColumnWhenMissing relies on to tell "missing" from
// "unreadable".
bool TQuillSyncDAOPluginBase::fieldIsInTable(const QString& fieldName, const QString& tableName)
{
    const SqlRows rows = m_session.open(getTableColumnsSQL(tableName), {});
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (rows.field(row, QStringLiteral("name")).asString() == fieldName)
            return true;
    }
    return false;
}

// Asks the list form for one table, so a plugin has to write the catalogue query only once.
QString TQuillSyncDAOPluginBase::getTableColumnsSQL(const QString& tableName)
{
    return getTablesColumnsSQL({tableName});
}

void TQuillSyncDAOPluginBase::createQmxMailTables() {}

QString TQuillSyncDAOPluginBase::getTableName(const QString& tableName) const
{
    return tableName;
}

bool TQuillSyncDAOPluginBase::UpdateUnprocessedQuantityCount()
{
    return false;
}

// The result is a complete SQL literal and must not be quoted again. It has whole seconds and no
// time zone: milliseconds are dropped and the time is written as the value holds it.
QString TQuillSyncDAOPluginBase::formatDate(const QDateTime& date) const
{
    return escapeString(date.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

QString TQuillSyncDAOPluginBase::checksumToString(const QString& checksum, db::FieldKind) const
{
    return checksum;
}

QString TQuillSyncDAOPluginBase::connectionPresentSQL() const
{
    return QStringLiteral("SELECT 0");
}

QString TQuillSyncDAOPluginBase::caseInsensitiveColumn(const QString& value) const
{
    return value;
}

bool TQuillSyncDAOPluginBase::dropColumn(const QString& tableName, const QString& columnName)
{
    return execute(QStringLiteral("ALTER TABLE %s DROP COLUMN %s"),
                   {escapeTableName(tableName), escapeColumnName(columnName)}, true);
}

// A column that is already there counts as success and is not compared with the wanted type. The
// new column always allows NULL, whatever the last argument says, so a table that already holds
// rows can take it without a default. The type goes into the statement as written.
bool TQuillSyncDAOPluginBase::addColumn(const QString& tableName, const QString& columnName,
                                        const QString& columnType, bool)
{
    if (fieldIsInTable(columnName, tableName))
        return true;
    return execute(QStringLiteral("ALTER TABLE %s ADD %s %s %s"),
                   {escapeTableName(tableName), escapeColumnName(columnName), columnType, QStringLiteral("NULL")},
                   true);
}

void TQuillSyncDAOPluginBase::DoPostCommitKexTransaction() {}

void TQuillSyncDAOPluginBase::DoKexBeforeLoadItems() {}

bool TQuillSyncDAOPluginBase::RefreshDatasetAfterBatchCommit()
{
    return true;
}

QString TQuillSyncDAOPluginBase::isNullSQL(const QString& expression, const QString& replacement) const
{
    // Both values go in with one arg call. Chained calls would search the inserted expression
    // again and replace a "%2" that belongs to it.
    return QStringLiteral("ISNULL(%1, %2)").arg(expression, replacement);
}

QString TQuillSyncDAOPluginBase::convertToTextSQL(const QString& expression) const
{
    return QStringLiteral("CONVERT(nvarchar,") + expression + QStringLiteral(")");
}

QString TQuillSyncDAOPluginBase::convertToDateTimeSQL(const QString& expression) const
{
    return QStringLiteral("CONVERT(smalldatetime, ") + expression + QStringLiteral(")");
}

QString TQuillSyncDAOPluginBase::currentDateTimeSQL() const
{
    return QStringLiteral("GETDATE()");
}

QString TQuillSyncDAOPluginBase::debugLogDateSQL() const
{
    return currentDateTimeSQL();
}

int TQuillSyncDAOPluginBase::debugLogTextWidth() const
{
    return 2000;
}

db::SqlSyntax TQuillSyncDAOPluginBase::sqlSyntax() const
{
    return {};
}

QString TQuillSyncDAOPluginBase::concatenationSQL(const QStringList& parts) const
{
    return infixConcatenation(parts, QStringLiteral("+"));
}

// The brackets keep the joined parts together when the result lands inside a larger expression:
// parts a, b and c with "+" give "(a + b + c)". At least one part is needed, since an empty list
// gives "()".
QString TQuillSyncDAOPluginBase::infixConcatenation(const QStringList& parts, const QString& infixOperator)
{
    return QLatin1Char('(') + parts.join(QLatin1Char(' ') + infixOperator + QLatin1Char(' ')) + QLatin1Char(')');
}

QString TQuillSyncDAOPluginBase::nameListSQL(const QStringList& names) const
{
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(escapeString(name));
    // An empty list becomes NULL because "IN ()" is a syntax error in many dialects. "IN (NULL)"
    // matches no row, but "NOT IN (NULL)" matches none either, so a caller that excludes names has
    // to handle the empty list itself.
    return quoted.isEmpty() ? QStringLiteral("NULL") : quoted.join(QLatin1Char(','));
}

// Partner of limitSQL: for a given plugin exactly one of the two returns text, so a shared query
// can carry both. For 10 rows that is "TOP 10 " after SELECT or " LIMIT 10" at the end. The spaces
// are part of the fragments, so the query adds none around them.
QString TQuillSyncDAOPluginBase::topSQL(int rows) const
{
    return supportsLimit() ? QString() : QStringLiteral("TOP %1 ").arg(rows);
}

QString TQuillSyncDAOPluginBase::limitSQL(int rows) const
{
    return supportsLimit() ? QStringLiteral(" LIMIT %1").arg(rows) : QString();
}

// True means the column is there afterwards, whether found or just added. Database errors do not
// leave this method: a failed read and a failed ALTER both end as a debug line and false.
bool TQuillSyncDAOPluginBase::addColumnWhenMissing(const QString& tableName, const QString& columnName,
                                                   const QString& alterStatement)
{
    try {
        if (fieldIsInTable(columnName, tableName))
            return true;
    } catch (const db::EDatabaseError& e) {
        // An ALTER now would fail with misleading words ("duplicate column name" on a locked file).
        Debug(QStringLiteral("The columns of %s cannot be read: %s"), {tableName, e.message()}, 1);
        return false;
    }
    return tryExecute(alterStatement, true);
}

// True when the table was there or has just been made. The statement runs without arguments, so it
// is sent as written and percent signs in it are not placeholders. A failure is reported to the
// user in red and returned as false, so the import can go on.
bool TQuillSyncDAOPluginBase::createOrderTableWhenMissing(const QString& tableName, const QString& createStatement)
{
    if (TableExists(tableName))
        return true;
    try {
        execute(createStatement, {}, true);
        return true;
    } catch (const QmxException& e) {
        LogNew(QStringLiteral("The table %1 of the web orders could not be created, so the orders would be imported "
                              "without what it holds: %2")
                   .arg(tableName, e.message()),
               LogColor::Red);
        return false;
    }
}

// Only the declared kind is filled in; with no database type known, castToCacheKeySQL falls back
// to its general types.
CacheKeyColumn TQuillSyncDAOPluginBase::cacheKeyColumn(const QString&, CacheKeyType declared)
{
    return CacheKeyColumn{declared};
}

// Casts a POS key to the type of the cache's key column, so that both sides compare alike. Without
// a known type it uses BIGINT or nvarchar(250). An integer type is used as named. A text type gets
// its length, so varchar with 50 gives "CAST(x AS varchar(50))", and length 0 stands for no limit
// and gives "varchar(max)".
QString TQuillSyncDAOPluginBase::castToCacheKeySQL(const QString& posKeyExpression,
                                                   const CacheKeyColumn& keyColumn) const
{
    QString type;
    if (keyColumn.dataType.isEmpty())
        type = keyColumn.type == CacheKeyType::Integer ? QStringLiteral("BIGINT") : QStringLiteral("nvarchar(250)");
    else if (keyColumn.type == CacheKeyType::Integer)
        type = keyColumn.dataType;
    else
        type = QStringLiteral("%1(%2)").arg(keyColumn.dataType, keyColumn.length > 0 ? QString::number(keyColumn.length)
                                                                                    : QStringLiteral("max"));
    return QStringLiteral("CAST(%1 AS %2)").arg(posKeyExpression, type);
}

AntiJoinForm TQuillSyncDAOPluginBase::antiJoinForm() const
{
    return AntiJoinForm::KeyList;
}

std::optional<CacheKeyColumn> TQuillSyncDAOPluginBase::posKeyColumn(const QString&, const QString&)
{
    return std::nullopt;
}

std::optional<CacheKeyColumn> TQuillSyncDAOPluginBase::cacheKeyToMatch(const QString&, const CacheKeyColumn&)
{
    return std::nullopt;
}

QString TQuillSyncDAOPluginBase::keysMadeOneSQL(const QString&, const QString&, const CacheKeyColumn&,
                                               const QString&) const
{
    return {};
}

void TQuillSyncDAOPluginBase::matchCacheKeyToPosKey(const QString&, const CacheKeyColumn&) {}

std::optional<QString> TQuillSyncDAOPluginBase::cacheKeyForPosIndex(const QString&, const QString&, const QString&)
{
    return std::nullopt;
}

// A key column that is absent, or of a type informationSchemaColumn does not accept, falls back to
// the declared kind instead of failing.
CacheKeyColumn TQuillSyncDAOPluginBase::informationSchemaKeyColumn(const QString& cacheTableName,
                                                                   CacheKeyType declared,
                                                                   const QString& schemaCondition)
{
    std::optional<CacheKeyColumn> column =
        informationSchemaColumn(cacheTableName, QStringLiteral("CheckSumID"), schemaCondition);
    if (!column)
        return CacheKeyColumn{declared};
    return *column;
}

// Describes a column from the standard catalogue, or returns nothing when it is not found or its
// type cannot be used as a key. The condition is appended as it stands, so it must bring its own
// leading " AND ". Only the first row is read, so the condition must narrow the schema where the
// same table name can occur in several.
std::optional<CacheKeyColumn> TQuillSyncDAOPluginBase::informationSchemaColumn(const QString& tableName,
                                                                               const QString& columnName,
                                                                               const QString& condition)
{
    const SqlRows rows = session().open(
        QStringLiteral("SELECT DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, CHARACTER_SET_NAME, COLLATION_NAME FROM "
                       "INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = ")
            + escapeString(tableName) + QStringLiteral(" AND COLUMN_NAME = ") + escapeString(columnName) + condition,
        {});
    if (rows.isEmpty())
        return std::nullopt;
    // The names go into SQL as written: only plain catalogue names are taken.
    static const QRegularExpression plainName(QStringLiteral("^[a-z][a-z0-9_]*$"));
    // Lower-casing lets the checks below work on one spelling, whichever way the database writes
    // its type names. NULL becomes empty text, which is accepted for character set and collation
    // but not for the data type.
    const auto name = [&rows](const char* column) {
        const db::Field& field = rows.field(0, QLatin1String(column));
        return field.isNull() ? QString() : field.asString().toLower();
    };
    CacheKeyColumn column{CacheKeyType::Text, name("DATA_TYPE")};
    const QString characterSet = name("CHARACTER_SET_NAME");
    const QString collation = name("COLLATION_NAME");
    if (!plainName.match(column.dataType).hasMatch() || (!characterSet.isEmpty() && !plainName.match(characterSet).hasMatch())
        || (!collation.isEmpty() && !plainName.match(collation).hasMatch()))
        return std::nullopt;
    // Whole names are compared here, while text types are recognised by a part of the name, which
    // covers varchar, nvarchar and longtext alike. Others, such as decimal or datetime, fall
    // through to "nothing".
    static const QStringList integerTypes{QStringLiteral("tinyint"), QStringLiteral("smallint"),
                                          QStringLiteral("mediumint"), QStringLiteral("int"),
                                          QStringLiteral("integer"), QStringLiteral("bigint")};
    if (integerTypes.contains(column.dataType)) {
        column.type = CacheKeyType::Integer;
    } else if (column.dataType.contains(QLatin1String("char")) || column.dataType.contains(QLatin1String("text"))) {
        column.type = CacheKeyType::Text;
        const db::Field& length = rows.field(0, QStringLiteral("CHARACTER_MAXIMUM_LENGTH"));
        // SQL Server reports -1 for a column declared with max. That and NULL both become 0, which
        // castToCacheKeySQL writes as "max".
        column.length = length.isNull() ? 0 : int(std::max<qint64>(0, length.asInt64()));
        column.characterSet = characterSet;
        column.collation = collation;
    } else {
        // A key of a kind no cast here reproduces.
        return std::nullopt;
    }
    return column;
}

// The statement is logged before it runs, so one that fails leaves "Executing" without "Executed
// OK" after it. Bound values are not written to the log here, only the statement text. Errors from
// the session pass through, and the return value is the session's row count.
int TQuillSyncDAOPluginBase::runStatement(const QString& sql, const db::Parameters& parameters, bool logging)
{
    if (logging)
        Debug(QStringLiteral("Executing %s"), {sql}, 1);
    const int rows = m_session.execute(sql, parameters);
    if (logging)
        Debug(QStringLiteral("Executed OK"), 1);
    return rows;
}

bool TQuillSyncDAOPluginBase::execute(const QString& query)
{
    return execute(query, {}, true);
}

bool TQuillSyncDAOPluginBase::execute(const QString& query, const QVariantList& args, bool logging)
{
    // The text is formatted only when there are arguments. Without them it goes out untouched, so
    // a pattern such as LIKE '%s' keeps its percent sign. The result is always true, since failure
    // shows up as an exception.
    runStatement(args.isEmpty() ? query : formatSql(query, args), {}, logging);
    return true;
}

bool TQuillSyncDAOPluginBase::tryExecute(const QString& query, bool logging)
{
    return tryExecute(query, QVariantList(), logging);
}

// Only database errors are turned into false; any other exception still reaches the caller.
bool TQuillSyncDAOPluginBase::tryExecute(const QString& query, const QVariantList& args, bool logging)
{
    try {
        return execute(query, args, logging);
    } catch (const db::EDatabaseError& e) {
        Debug(QStringLiteral("tryExecute FAILED but continuing anyway, error was: %s"), {e.message()}, 1);
        return false;
    }
}

// For values bound by the database layer: the SQL is not run through formatSql, so percent signs
// in it stay as they are.
bool TQuillSyncDAOPluginBase::tryExecute(const QString& sql, const db::Parameters& parameters, bool logging)
{
    try {
        runStatement(sql, parameters, logging);
        return true;
    } catch (const db::EDatabaseError& e) {
        Debug(QStringLiteral("tryExecute FAILED but continuing anyway, error was: %s"), {e.message()}, 1);
        return false;
    }
}

void TQuillSyncDAOPluginBase::Debug(const QString& message, const QVariantList& args, int level)
{
    m_debugger.debug(QStringLiteral("[%1]: %2").arg(myName(), formatSql(message, args)), level);
}

// Unlike the overload with arguments, this one adds no plugin name and does no formatting.
void TQuillSyncDAOPluginBase::Debug(const QString& message, int level)
{
    m_debugger.debug(message, level);
}

// Secrets are masked after the whole line is put together, so text that came in with a database
// error is covered as well. Without a logger the line is dropped.
void TQuillSyncDAOPluginBase::LogNew(const QString& message, quint32 color)
{
    if (m_logger)
        m_logger(maskSecrets(QStringLiteral("%1 Plugin: %2").arg(myName(), message)), color);
}

// Keeps only ASCII letters and digits, in lower case: "My Shop_2" gives "myshop2". Text with none
// of them gives an empty string.
QString TQuillSyncDAOPluginBase::normalize(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // ASCII is tested before lowering: some non-ASCII letters lower to ASCII ones.
        if (c.unicode() < 128 && c.isLetterOrNumber())
            out += c.toLower();
    }
    return out;
}

// Standard CRC-32 of the UTF-8 bytes as eight upper-case hex digits, padded with zeros so the
// length is constant: "123456789" gives "CBF43926" and empty text gives "00000000". Hashing UTF-8
// keeps the result independent of the machine's own character set.
QString TQuillSyncDAOPluginBase::StrCRC32(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    return QStringLiteral("%1").arg(quint32(crc), 8, 16, QLatin1Char('0')).toUpper();
}

// Reads the session's connection string on each call, so nothing is remembered from an earlier
// connection.
QString TQuillSyncDAOPluginBase::GetConnectionStringValue(const QString& key) const
{
    return db::connectionStringValue(m_session.connectionString(), key);
}

}  // namespace qmx
