// The SQL Server dialect: quoting, catalogue queries, cache tables and the small statements.
#include "dao/plugins/dao_plugin_mssql_base.h"

#include "dao/sql_session.h"
#include "dao/sql_text.h"
#include "foundation/app_debugger.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"

namespace qmx {
namespace {

const QString kLF = QStringLiteral("\n");
const QString kTab = QStringLiteral("\t");

// A transaction opened by statement, as SQL Server keeps it for the connection across
// batches. Rolled back when it is left without commit().
class StatementTransaction {
public:
    explicit StatementTransaction(TQuillSyncDAOPluginBase& plugin) : m_plugin(plugin) {}
    ~StatementTransaction()
    {
        // m_open is false before the transaction begins, after a refused begin and after a good
        // commit. SQL Server reports an error for a ROLLBACK without an open transaction, so none
        // is sent then.
        if (!m_open)
            return;
        try {
            m_plugin.tryExecute(QStringLiteral("ROLLBACK TRANSACTION"), true);
        } catch (...) {
            // Nothing may leave a destructor; the failure that ends the work is reported.
        }
    }
    StatementTransaction(const StatementTransaction&) = delete;
    StatementTransaction& operator=(const StatementTransaction&) = delete;

    // Raise what the database raises.
    void begin()
    {
        m_plugin.execute(QStringLiteral("BEGIN TRANSACTION"));
        m_open = true;
    }
    void commit()
    {
        m_plugin.execute(QStringLiteral("COMMIT TRANSACTION"));
        // Not reached when the commit raises: m_open then stays true and the destructor rolls the
        // work back as the exception passes.
        m_open = false;
    }
    // False, with the failure logged, instead of raising.
    bool tryBegin()
    {
        m_open = m_plugin.tryExecute(QStringLiteral("BEGIN TRANSACTION"), true);
        return m_open;
    }
    bool tryCommit()
    {
        // A failed commit returns with m_open still true, so the caller need only return and the
        // destructor sends the rollback.
        if (!m_plugin.tryExecute(QStringLiteral("COMMIT TRANSACTION"), true))
            return false;
        m_open = false;
        return true;
    }

private:
    TQuillSyncDAOPluginBase& m_plugin;
    bool m_open = false;
};

// The kind names of the catalogue query's [type] column, by the column's xtype.
struct XtypeName {
    const char* xtypes;
    // An SQL expression, not plain text: a fixed name carries its own single quotes, while the
    // char entry is computed by the server for each column.
    const char* type;
};
constexpr XtypeName kXtypeNames[] = {
    {"56,127,59,52", "'Integer'"}, {"231,167", "'String'"}, {"61,40,189", "'DateTime'"}, {"60,106", "'Price'"},
    {"104", "'Boolean'"},          {"62", "'Float'"},       {"99,35", "'Text'"},
    {"175", "'char(' + CONVERT(varchar(10), syscolumns.length) + ')'"},
};
}  // namespace

QString TQuillSyncDAOPluginBaseMSSQL::myName() const
{
    return QStringLiteral("MSSQLBase");
}

QString TQuillSyncDAOPluginBaseMSSQL::databaseType() const
{
    return QStringLiteral("MSSQL");
}

QString TQuillSyncDAOPluginBaseMSSQL::escapeTableName(const QString& tableName) const
{
    return quoteBracketed(tableName);
}

QString TQuillSyncDAOPluginBaseMSSQL::escapeColumnName(const QString& columnName) const
{
    return quoteBracketed(columnName);
}

QString TQuillSyncDAOPluginBaseMSSQL::escapeString(const QString& text) const
{
    return quoteStringLiteral(text);
}

QString TQuillSyncDAOPluginBaseMSSQL::formatDate(const QDateTime& date) const
{
    return escapeString(date.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
}

QString TQuillSyncDAOPluginBaseMSSQL::withNoLock(const QString& escapedTableName) const
{
    return formatSql(QStringLiteral("%s WITH (NOLOCK) "), {escapedTableName});
}

void TQuillSyncDAOPluginBaseMSSQL::configureDataset(db::Dataset& dataset, TQMAppType)
{
    dataset.setCursorLocation(debugger().FindSwitch(QStringLiteral("useservercursor")) ? db::CursorLocation::Server
                                                                                       : db::CursorLocation::Client);
}

QString TQuillSyncDAOPluginBaseMSSQL::formatInternalTableName(const QString& tableName,
                                                              const QString& profileName) const
{
    // The test compares case: a profile named "default" keeps its own tables.
    if (!profileName.isEmpty() && profileName != QLatin1String("Default"))
        return formatSql(QStringLiteral("QmxSync_%s_%s"), {normalize(profileName), normalize(tableName)});
    return QStringLiteral("Cartlane_") + normalize(tableName);
}

QString TQuillSyncDAOPluginBaseMSSQL::getTablesColumnsSQL(const QStringList& tableNames)
{
    const QString list = nameListSQL(tableNames);
    QString type = QStringLiteral("CASE");
    for (const XtypeName& entry : kXtypeNames) {
        // Each entry adds one branch, for example WHEN syscolumns.xtype IN (231,167) THEN
        // 'String'. The last entry builds its name from the column length, so a char column of
        // length 10 is reported as char(10).
        type += QStringLiteral(" WHEN syscolumns.xtype IN (%1) THEN %2")
                    .arg(QLatin1String(entry.xtypes), QLatin1String(entry.type));
    }
    // An xtype outside the table comes back as its number in text. The CONVERT keeps every branch
    // a string: with a bare number in one branch, SQL Server would try to turn names such as
    // 'String' into numbers and fail.
    type += QStringLiteral(" ELSE CONVERT(varchar(10), syscolumns.xtype) END");
    return QStringLiteral("SELECT syscolumns.name, syscolumns.xtype as [xtype], sysobjects.name as [table_name], ")
        + type
        + QStringLiteral(" as [type], syscolumns.length FROM syscolumns INNER JOIN sysobjects ON "
                         "sysobjects.id=syscolumns.id WHERE sysobjects.name IN (")
        + list + QStringLiteral(")");
}

bool TQuillSyncDAOPluginBaseMSSQL::fieldIsInTable(const QString& fieldName, const QString& tableName)
{
    const SqlRows rows = session().open(
        QStringLiteral("SELECT name FROM syscolumns WHERE (id IN (SELECT id FROM sysobjects WHERE name = ")
            + escapeString(tableName) + QStringLiteral(")) and name = ") + escapeString(fieldName),
        {});
    return !rows.isEmpty();
}

CacheKeyColumn TQuillSyncDAOPluginBaseMSSQL::cacheKeyColumn(const QString& cacheTableName, CacheKeyType declared)
{
    // The key migration turns a text key into BIGINT a day before CACHETYPE follows.
    return informationSchemaKeyColumn(cacheTableName, declared, QString());
}

// Non-text columns have a NULL COLLATION_NAME, and a comparison with NULL is not true, so the
// added condition drops them along with the columns that share the database's collation.
std::optional<CacheKeyColumn> TQuillSyncDAOPluginBaseMSSQL::posKeyColumn(const QString& tableName,
                                                                          const QString& columnName)
{
    // Only a collation other than the database's: the others are the cache table's already.
    return informationSchemaColumn(
        tableName, columnName,
        QStringLiteral(" AND COLLATION_NAME <> CONVERT(sysname, DATABASEPROPERTYEX(DB_NAME(), 'Collation'))"));
}

std::optional<CacheKeyColumn> TQuillSyncDAOPluginBaseMSSQL::cacheKeyToMatch(const QString& cacheTableName,
                                                                            const CacheKeyColumn& posKey)
{
    if (posKey.type != CacheKeyType::Text || posKey.collation.isEmpty())
        return std::nullopt;
    const CacheKeyColumn key = cacheKeyColumn(cacheTableName, CacheKeyType::Text);
    // An equal collation needs no work, and a key that is no longer text, such as one that
    // migrateSyncChecksumIDToInteger made BIGINT, has no collation to change.
    if (key.type != CacheKeyType::Text || key.dataType.isEmpty() || key.collation == posKey.collation)
        return std::nullopt;
    return key;
}

// Lists the keys that are distinct now but equal under the given collation, and so could not share
// a primary key in it. The inner query groups the keys by their collated form and keeps groups of
// more than one; the join brings back each original key. With 'AB1' and 'ab1' and a collation that
// ignores case, the group counts 2 and both rows are returned, while a lone 'CD2' is not.
QString TQuillSyncDAOPluginBaseMSSQL::keysMadeOneSQL(const QString& tableName, const QString& columnName,
                                                     const CacheKeyColumn& collation, const QString& keyAlias) const
{
    const QString e = escapeTableName(tableName);
    // The column name, the alias and the collation go into the statement unquoted, so they must
    // already be valid SQL names.
    const auto collated = [&collation](const QString& key) { return key + QStringLiteral(" COLLATE ") + collation.collation; };
    return QStringLiteral("SELECT c.") + columnName + QStringLiteral(" AS ") + keyAlias + QStringLiteral(" FROM ") + e
        + QStringLiteral(" c JOIN (SELECT ") + collated(columnName) + QStringLiteral(" AS OneKey FROM ") + e
        + QStringLiteral(" GROUP BY ") + collated(columnName) + QStringLiteral(" HAVING COUNT(*) > 1) m ON ")
        + collated(QStringLiteral("c.") + columnName) + QStringLiteral(" = m.OneKey");
}

void TQuillSyncDAOPluginBaseMSSQL::matchCacheKeyToPosKey(const QString& cacheTableName, const CacheKeyColumn& posKey)
{
    const QString e = escapeTableName(cacheTableName);
    const QString& n = cacheTableName;
    // All or nothing: the key column changes only with its key back.
    StatementTransaction transaction(*this);
    transaction.begin();
    // SQL Server refuses to change the collation of a column that a primary key uses, so the key
    // goes first.
    execute(QStringLiteral("ALTER TABLE ") + e + QStringLiteral(" DROP CONSTRAINT PK_") + n);
    // NOT NULL is repeated because ALTER COLUMN without it can make the column nullable, and a
    // primary key cannot stand on a nullable column.
    execute(QStringLiteral("ALTER TABLE ") + e + QStringLiteral(" ALTER COLUMN CheckSumID [nvarchar] (250) COLLATE ")
            + posKey.collation + QStringLiteral(" NOT NULL"));
    // Refused when two keys become equal under the new collation. The exception then destroys the
    // transaction object, which rolls back to the old collation and key. keysMadeOneSQL can find
    // such keys beforehand.
    execute(QStringLiteral("ALTER TABLE ") + e + QStringLiteral(" ADD CONSTRAINT PK_") + n
            + QStringLiteral(" PRIMARY KEY CLUSTERED (CheckSumID)"));
    transaction.commit();
}

AntiJoinForm TQuillSyncDAOPluginBaseMSSQL::antiJoinForm() const
{
    return AntiJoinForm::NotExists;
}

QString TQuillSyncDAOPluginBaseMSSQL::noPrimaryKeyTest(const QString& objectName) const
{
    // The name goes into a string that object_id parses as an identifier, so it may be bracketed
    // or carry a schema. A missing table passes the test too, so the table must exist before the
    // ALTER that follows.
    return QStringLiteral("IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE  id = object_id(N")
        + escapeString(objectName) + QStringLiteral(") AND OBJECTPROPERTY(id, N'TableHasPrimaryKey') = 1)");
}

QString TQuillSyncDAOPluginBaseMSSQL::columnMissingTest(const QString& tableName, const QString& columnName) const
{
    // COLUMNPROPERTY gives 0 or 1 for an existing column and NULL for an unknown one, so IS NULL
    // means missing. An unknown table gives NULL as well.
    return QStringLiteral("IF (SELECT  COLUMNPROPERTY(OBJECT_ID(") + escapeString(tableName) + QStringLiteral("), ")
        + escapeString(columnName) + QStringLiteral(", 'AllowsNull')) IS NULL");
}

// Only the guard brackets the table name; the ALTER and the constraint name take it as it stands,
// so it must be a plain identifier. keyName may list several columns separated by commas.
bool TQuillSyncDAOPluginBaseMSSQL::addPrimaryKey(const QString& tableName, const QString& keyName)
{
    // Tolerant, so that a key that cannot be added is logged and the caller goes on.
    return tryExecute(noPrimaryKeyTest(escapeTableName(tableName)) + QStringLiteral(" ALTER TABLE ") + tableName
                          + QStringLiteral(" ADD CONSTRAINT") + kTab + QStringLiteral("PK_") + tableName
                          + QStringLiteral(" PRIMARY KEY CLUSTERED") + kTab + QStringLiteral("(") + keyName
                          + QStringLiteral(")"),
                      true);
}

bool TQuillSyncDAOPluginBaseMSSQL::addIndex(const QString& tableName, const QString& indexName, const QString& keys,
                                            bool uniqueIndex)
{
    // For example, quillmart_weborderdetail with idx gives PK_quillmart_weborderdetail_idx. The
    // prefix does not make the index a primary key.
    const QString index = QStringLiteral("PK_") + tableName + QStringLiteral("_") + indexName;
    return tryExecute(QStringLiteral("IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name=") + escapeString(index)
                          + QStringLiteral(" AND object_id = OBJECT_ID(") + escapeString(tableName)
                          + QStringLiteral(")) CREATE ") + (uniqueIndex ? QStringLiteral("UNIQUE") : QString())
                          + QStringLiteral(" INDEX ") + index + QStringLiteral(" ON ") + escapeTableName(tableName)
                          + QStringLiteral(" (") + keys + QStringLiteral(")"),
                      true);
}

bool TQuillSyncDAOPluginBaseMSSQL::addColumn(const QString& tableName, const QString& columnName,
                                             const QString& columnType, bool)
{
    const QString table = escapeTableName(tableName);
    // COL_LENGTH is NULL when the column is missing. It takes the table as text, so the bracketed
    // name is quoted once more as a string, while the column name goes in without brackets.
    return tryExecute(QStringLiteral("IF COL_LENGTH(") + escapeString(table) + QStringLiteral(", ")
                          + escapeString(columnName) + QStringLiteral(") IS NULL  ") + kLF
                          + formatSql(QStringLiteral("  ALTER TABLE %s ADD %s %s %s "),
                                      {table, escapeColumnName(columnName), columnType, QStringLiteral("NULL")}),
                      true);
}

bool TQuillSyncDAOPluginBaseMSSQL::dropColumn(const QString& tableName, const QString& columnName)
{
    return tryExecute(QStringLiteral("ALTER TABLE %s DROP COLUMN %s"),
                      {escapeTableName(tableName), escapeColumnName(columnName)}, true);
}

bool TQuillSyncDAOPluginBaseMSSQL::RenameTable(const QString& oldName, const QString& newName)
{
    // The new name must not be bracketed, since sp_rename takes it literally and the brackets
    // would become part of the table's name.
    return tryExecute(QStringLiteral("EXECUTE sp_rename N%s, N%s"), {escapeString(oldName), escapeString(newName)},
                      true);
}

TQuillDAOAttributeTypes TQuillSyncDAOPluginBaseMSSQL::getAttributeTypes() const
{
    return {QStringLiteral("bit"), QStringLiteral("nvarchar(255)"), QStringLiteral("int"), QStringLiteral("datetime"),
            QStringLiteral("float")};
}

QString TQuillSyncDAOPluginBaseMSSQL::insertQmxMailSQL(const QString& mailTemplateName, int webOrderId,
                                                       const QString& toEmail, const QString& engineVars) const
{
    // The values come from a SELECT, so the mail is queued only when a template exists, and once
    // for each template whose file begins with the given name: "shipped" would match both
    // shipped.txt and shipped_de.txt and add two rows. Without a match nothing is inserted and no
    // error is raised. The three zeros fill maillasthandler, maillaststatus and mailretries.
    return QStringLiteral("INSERT INTO quillbay_mailer  (mailto, mailweborder, mailtemplate,  mailcreated,"
                          "mailvariables,maillasthandler,maillaststatus,mailretries)  SELECT ")
        + escapeString(toEmail) + QStringLiteral(",") + QString::number(webOrderId)
        + QStringLiteral(", templatefile, GETDATE(),") + escapeString(engineVars) + QStringLiteral(",0,0,0 ")
        + QStringLiteral(" FROM quillbay_mailertemplates WHERE templatefile LIKE ")
        + escapeString(mailTemplateName + QStringLiteral("%"));
}

bool TQuillSyncDAOPluginBaseMSSQL::updateSyncProperty(const QString& key, const QString& value)
{
    const QString k = escapeString(key);
    const QString v = escapeString(value);
    // A row the database refuses raises: the facade says which property was not stored.
    return execute(QStringLiteral("IF EXISTS(SELECT [value] FROM quillbay_applicationsettings WHERE app='sync' AND "
                                  "[key]=")
                       + k + QStringLiteral(") ") + QStringLiteral(" UPDATE quillbay_applicationsettings SET value=")
                       + v + QStringLiteral(" WHERE app='sync' AND [key]=") + k + QStringLiteral(" ELSE ")
                       + QStringLiteral("INSERT INTO quillbay_applicationsettings (app, [key], value) values "
                                        "('sync',")
                       + k + QStringLiteral(",") + v + QStringLiteral(")"),
                   {}, true);
}

bool TQuillSyncDAOPluginBaseMSSQL::UpdateUnprocessedQuantityCount()
{
    const QString kex = KexTableName();
    // The sum runs over all order lines of an item but counts only those with Status 0. Lines of 2
    // and 3 with Status 0 and one of 5 with Status 1 give 5. When no order has Status 0 the sum is
    // 0 and clears the old count, which filtering on Status in a WHERE would miss. Items without
    // an order line do not join and keep their value. The last condition skips rows whose count is
    // already right, so their DBTimestamp does not move.
    return execute(
        QStringLiteral("UPDATE %s  SET UnprocessedQuantity = ISNULL(NewUnprocessedQuantity,0)  FROM %s INNER JOIN   "
                       "(SELECT SUM(CASE WHEN Status=0 THEN quantity ELSE 0 END) AS NewUnprocessedQuantity, itemid "
                       "FROM Exchange INNER JOIN quillmart_weborderdetail d ON Exchange.ID=weborderid GROUP BY "
                       "d.itemid) agg  on agg.itemid=%s.ItemID  WHERE ISNULL(agg.NewUnprocessedQuantity,0) != "
                       "UnprocessedQuantity"),
        {kex, kex, kex}, true);
}

bool TQuillSyncDAOPluginBaseMSSQL::CreateCacheTable(const QString& tableName, const QString& checksumField,
                                                    const QString& tableType, const QString&, const std::optional<CacheKeyColumn>& posKey)
{
    const QString& name = tableName;
    // Without a checksum field the column holds up to 240 characters of text; with one it holds a
    // date.
    const QString checksumType = checksumField.isEmpty() ? QStringLiteral("[nvarchar] (240)")
                                                         : QStringLiteral("[smalldatetime]");
    // A POS key column of a collation of its own gives it to the cache key, so that the two compare
    // alike (and can be compared at all).
    const QString keyCollation = posKey && posKey->type == CacheKeyType::Text && !posKey->collation.isEmpty()
        ? QStringLiteral("COLLATE ") + posKey->collation + QLatin1Char(' ')
        : QString();
    StatementTransaction transaction(*this);
    transaction.begin();
    // 250 nvarchar characters take 500 bytes, which fits the 900-byte limit of a clustered key.
    // Past 450 characters the column could outgrow that limit.
    execute(QStringLiteral("CREATE TABLE ") + escapeTableName(name) + QStringLiteral(" (") + kLF + kTab
            + QStringLiteral("[CheckSumID] [nvarchar] (250) ") + keyCollation + QStringLiteral("NOT NULL ,") + kLF + kTab + QStringLiteral("[Checksum] ")
            + checksumType + QStringLiteral(" NOT NULL") + kLF + QStringLiteral(")"));
    execute(noPrimaryKeyTest(escapeTableName(name)) + QStringLiteral(" ") + QStringLiteral(" ALTER TABLE ") + name
            + QStringLiteral(" ADD CONSTRAINT PK_") + name + QStringLiteral(" PRIMARY KEY CLUSTERED (CheckSumID)"));
    // The comparison is exact, so only "IMAGE" in capitals gets the column. Its default lets rows
    // be inserted without naming it.
    if (tableType == QLatin1String("IMAGE")) {
        execute(columnMissingTest(name, QStringLiteral("PictureStates")) + QStringLiteral(" ALTER TABLE ") + name
                + QStringLiteral(" ADD PictureStates nvarchar(200) not null default '' "));
    }
    transaction.commit();
    return true;
}

bool TQuillSyncDAOPluginBaseMSSQL::migrateSyncChecksumIDToInteger(const QString& tableName)
{
    const QString e = escapeTableName(tableName);
    const QString& n = tableName;
    // What an interrupted migration of an older version left; its failure does not matter,
    // and it stays outside the transaction so that it cannot spoil it.
    tryExecute(QStringLiteral("IF COL_LENGTH(") + escapeString(e) + QStringLiteral(", 'CheckSumIDNEW') IS NOT NULL  ") + kLF + QStringLiteral("   BEGIN ") + kLF
                   + QStringLiteral("     ALTER TABLE ") + e + QStringLiteral(" DROP COLUMN CheckSumIDNEW ") + kLF
                   + QStringLiteral("   END"),
               true);
    // The order matters. The values are copied while the text column still exists, and the renames
    // put the BIGINT column under the old name. The primary key stays attached to the renamed
    // CheckSumIDOLD, so it must be dropped before that column can go, and the new column must be
    // NOT NULL before it can carry the key. A key that is not a number fails the copy; '7' beside
    // '07' fails the new primary key, as both become 7.
    const QStringList steps = {
        QStringLiteral("ALTER TABLE ") + e + QStringLiteral(" ADD CheckSumIDNEW BIGINT"),
        QStringLiteral("UPDATE ") + e + QStringLiteral(" SET CheckSumIDNEW=CheckSumID"),
        QStringLiteral("EXEC sp_rename  ") + escapeString(e + QStringLiteral(".CheckSumID"))
            + QStringLiteral(",'CheckSumIDOLD','COLUMN'"),
        QStringLiteral("EXEC sp_rename  ") + escapeString(e + QStringLiteral(".CheckSumIDNEW"))
            + QStringLiteral(",'CheckSumID','COLUMN'"),
        QStringLiteral("ALTER TABLE ") + e + QStringLiteral(" ALTER COLUMN CheckSumID BIGINT NOT NULL"),
        QStringLiteral("ALTER TABLE ") + e + QStringLiteral(" DROP CONSTRAINT PK_") + n,
        QStringLiteral("ALTER TABLE ") + e + QStringLiteral(" ADD CONSTRAINT PK_") + n
            + QStringLiteral(" PRIMARY KEY CLUSTERED (CheckSumID)"),
        QStringLiteral("ALTER TABLE ") + e + QStringLiteral(" DROP COLUMN CheckSumIDOLD"),
    };
    // A half-done migration would leave the table without its key column: all or nothing.
    StatementTransaction transaction(*this);
    if (!transaction.tryBegin())
        return false;
    // Each step is a batch of its own: SQL Server compiles a batch before running it, so an UPDATE
    // naming CheckSumIDNEW would be rejected in the batch that adds the column.
    for (const QString& step : steps) {
        // The early return is enough to undo the earlier steps, since the transaction object rolls
        // back as it goes out of scope.
        if (!tryExecute(step, false))
            return false;
    }
    return transaction.tryCommit();
}

}  // namespace qmx
