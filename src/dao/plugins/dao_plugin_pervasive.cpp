// The Pervasive.SQL dialect: quoting, index tests, the fSQLColumns catalogue and cache tables.
#include "dao/plugins/dao_plugin_pervasive.h"

#include "dao/sql_session.h"
#include "dao/sql_text.h"
#include "platform/exception.h"

namespace qmx {
namespace {

// The type code and type name of the catalogue select, by the ODBC type number DATA_TYPE.
struct ColumnType {
    const char* dataTypes;
    int xtype;
    const char* type;  // an SQL expression
};
constexpr ColumnType kColumnTypes[] = {
    {"5", 52, "'Integer'"},
    {"4", 56, "'Integer'"},
    {"2", 59, "'Integer'"},
    {"8", 60, "'Double'"},
    {"9, 10, 11", 61, "'Date'"},
    {"-1", 99, "'Text'"},
    {"12", 231, "'Text'"},
    {"-7", 104, "'Boolean'"},
    {"1", 175, "CASE WHEN Precision = 1 THEN 'Checkbox' ELSE 'String' END"},
};

// Whether a row of psp_indexes names one of the indexes.
bool listsIndex(const SqlRows& indexes, const QStringList& names)
{
    for (qsizetype row = 0; row < indexes.size(); ++row) {
        if (names.contains(indexes.field(row, QStringLiteral("INDEX_NAME")).asString().trimmed(), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
}  // namespace

QString TQuillSyncDAOPluginBasePervasive::getInternalTablePrefix() const
{
    return QStringLiteral("Qmx_");
}

QString TQuillSyncDAOPluginBasePervasive::databaseType() const
{
    return QStringLiteral("PERVASIVE");
}

QString TQuillSyncDAOPluginBasePervasive::KexTableName() const
{
    return QStringLiteral("qmxAttributes");
}

bool TQuillSyncDAOPluginBasePervasive::loadSelectQuery(const QString& qualifiedChecksumField, const QString& cacheTable,
                                                       QString& sql, TQuillSelectQueryType queryType)
{
    if (queryType != TQuillSelectQueryType::sqlSelectImages)
        return false;
    // The placeholders are those of the generator's own image select; the cache checksum is
    // selected as it is and closes the group-by list.
    const QString& c = cacheTable;
    sql = QStringLiteral("SELECT %s as %s, ") + c + QStringLiteral(".Checksum as Checksum FROM ") + c
          + QStringLiteral(" RIGHT JOIN %s ON ") + qualifiedChecksumField + QStringLiteral("=%s %s %s %s %s, ") + c
          + QStringLiteral(".Checksum");
    return true;
}

bool TQuillSyncDAOPluginBasePervasive::CreateCacheTable(const QString& tableName, const QString& checksumField,
                                                        const QString& tableType, const QString& realTableName, const std::optional<CacheKeyColumn>&)
{
    const bool textKey =
        realTableName == QLatin1String("PRODUCTIMAGES") || realTableName == QLatin1String("PRODUCTNAVIGATION");
    QString sql = QStringLiteral("CREATE TABLE ") + escapeTableName(tableName) + QStringLiteral(" (\nCheckSumID ")
                  + (textKey ? QStringLiteral("varchar(250)") : QStringLiteral("integer"))
                  + QStringLiteral(" NOT NULL");
    if (tableType == QLatin1String("IMAGE"))
        sql += QStringLiteral(", PictureStates varchar(150) NOT NULL");
    sql += QStringLiteral(", Checksum ")
           + (checksumField.isEmpty() ? QStringLiteral("varchar(250)") : QStringLiteral("TIMESTAMP"))
           + QStringLiteral(" NOT NULL") + QStringLiteral(", PRIMARY KEY (CheckSumID) ") + QStringLiteral(" )");
    return tryExecute(sql, true);
}

QString TQuillSyncDAOPluginBasePervasive::columnLengthSQL(const QString& columnName) const
{
    return QStringLiteral("LENGTH(") + isNullSQL(convertToTextSQL(columnName), QStringLiteral("''"))
           + QStringLiteral(")");
}

QString TQuillSyncDAOPluginBasePervasive::escapeTableName(const QString& tableName) const
{
    return quoteDoubleQuoted(tableName);
}

QString TQuillSyncDAOPluginBasePervasive::escapeColumnName(const QString& columnName) const
{
    return quoteDoubleQuoted(columnName);
}

int TQuillSyncDAOPluginBasePervasive::getDefaultCommandTimeout() const
{
    return 50;
}

void TQuillSyncDAOPluginBasePervasive::configureDataset(db::Dataset&, TQMAppType) {}

bool TQuillSyncDAOPluginBasePervasive::hasPrimaryKey(const QString& tableName)
{
    return !session()
                .open(QStringLiteral("  CALL psp_indexes(,") + escapeString(tableName) + QStringLiteral(");"), {})
                .isEmpty();
}

bool TQuillSyncDAOPluginBasePervasive::addPrimaryKey(const QString& tableName, const QString& keyName)
{
    try {
        if (hasPrimaryKey(tableName))
            return true;
    } catch (const QmxException& e) {
        Debug(QStringLiteral("Could not read the indexes of %s: %s"), {tableName, e.message()}, 1);
        return false;
    }
    return tryExecute(QStringLiteral("CREATE UNIQUE INDEX %s ON %s(%s)"),
                      {escapeColumnName(QStringLiteral("PK_") + normalize(tableName)), escapeTableName(tableName),
                       escapeColumnName(keyName)},
                      true);
}

bool TQuillSyncDAOPluginBasePervasive::addIndex(const QString& tableName, const QString& indexName, const QString& keys,
                                                bool uniqueIndex)
{
    try {
        const SqlRows indexes =
            session().open(QStringLiteral("CALL psp_indexes( , ") + escapeString(tableName) + QStringLiteral(")"), {});
        // Older installations named the index "I" + table + index.
        if (listsIndex(indexes, {indexName, QStringLiteral("I") + (tableName + indexName).toLower()}))
            return true;
    } catch (const QmxException& e) {
        Debug(QStringLiteral("Could not read the indexes of %s: %s"), {tableName, e.message()}, 1);
        return false;
    }
    return tryExecute(QStringLiteral("CREATE %s INDEX %s ON %s (%s)"),
                      {uniqueIndex ? QStringLiteral("UNIQUE") : QString(), escapeColumnName(indexName),
                       escapeTableName(tableName), keys},
                      true);
}

QString TQuillSyncDAOPluginBasePervasive::formatInternalTableName(const QString& tableName,
                                                                  const QString& profileName) const
{
    // Pervasive keeps table names short: the CRC stands for both parts.
    return getInternalTablePrefix() + StrCRC32(normalize(profileName) + QStringLiteral("_") + normalize(tableName));
}

QString TQuillSyncDAOPluginBasePervasive::getTableColumnSQL(const QString& tableName) const
{
    // Without a catalogue name the function reads the database of the connection.
    const QString catalogue = GetConnectionStringValue(QStringLiteral("Initial Catalog"));
    const QString database = catalogue.isEmpty() ? QStringLiteral("null") : escapeString(catalogue);
    QString xtype = QStringLiteral("CASE");
    QString type = QStringLiteral("CASE");
    for (const ColumnType& entry : kColumnTypes) {
        const QString condition = QStringLiteral(" WHEN DATA_TYPE IN (%1) THEN ").arg(QLatin1String(entry.dataTypes));
        xtype += condition + QString::number(entry.xtype);
        type += condition + QLatin1String(entry.type);
    }
    xtype += QStringLiteral(" ELSE 0 END");
    type += QStringLiteral(" ELSE 'String' END");
    return QStringLiteral("SELECT COLUMN_NAME as \"name\", ") + escapeString(tableName)
           + QStringLiteral(" as \"table_name\", Precision as length, ") + xtype + QStringLiteral(" as \"xtype\", ")
           + type + QStringLiteral(" as \"type\", DATA_TYPE  from dbo.fSQLColumns(") + database + QStringLiteral(",")
           + escapeString(tableName) + QStringLiteral(",null)");
}

QString TQuillSyncDAOPluginBasePervasive::getTableColumnsSQL(const QString& tableName)
{
    return getTableColumnSQL(tableName) + QStringLiteral(" ORDER BY ") + escapeColumnName(QStringLiteral("Name"))
           + QStringLiteral(" ");
}

QString TQuillSyncDAOPluginBasePervasive::getTablesColumnsSQL(const QStringList& tableNames)
{
    // An empty list still has to be valid SQL that lists nothing.
    if (tableNames.isEmpty())
        return getTableColumnSQL(QString()) + QStringLiteral(" WHERE 0 = 1");
    QStringList selects;
    for (const QString& name : tableNames)
        selects.append(getTableColumnSQL(name));
    return selects.join(QStringLiteral("\n UNION ALL \n")) + QStringLiteral("\n ORDER BY Name");
}

QString TQuillSyncDAOPluginBasePervasive::escapeString(const QString& text) const
{
    return quoteStringLiteral(text);
}

QString TQuillSyncDAOPluginBasePervasive::getTableName(const QString& tableName) const
{
    if (tableName == QLatin1String("quillbay_mailertemplates"))
        return getInternalTablePrefix() + QStringLiteral("MailTemplates");
    return tableName;
}

QString TQuillSyncDAOPluginBasePervasive::checksumToString(const QString& checksum, db::FieldKind dataType) const
{
    switch (dataType) {
    case db::FieldKind::Int16:
    case db::FieldKind::Int32:
    case db::FieldKind::Int64:
        return checksum;
    default:
        break;
    }
    if (usingNativeDriver())
        return checksum;
    return QStringLiteral("CONVERT(") + checksum + QStringLiteral(", SQL_LONGVARCHAR)");
}

QString TQuillSyncDAOPluginBasePervasive::caseInsensitiveColumn(const QString& value) const
{
    return QStringLiteral("UPPER(") + value + QStringLiteral(")");
}

bool TQuillSyncDAOPluginBasePervasive::dropColumn(const QString& tableName, const QString& columnName)
{
    return tryExecute(QStringLiteral("ALTER TABLE %s DROP COLUMN %s"),
                      {escapeTableName(tableName), escapeColumnName(columnName)}, true);
}

TQuillDAOAttributeTypes TQuillSyncDAOPluginBasePervasive::getAttributeTypes() const
{
    return {QStringLiteral("bit"), QStringLiteral("varchar(255)"), QStringLiteral("integer"),
            QStringLiteral("datetime"), QStringLiteral("float")};
}

bool TQuillSyncDAOPluginBasePervasive::addColumn(const QString& tableName, const QString& columnName,
                                                 const QString& columnType, bool nullable)
{
    // A column without NOT NULL takes NULL, so rows that were there before it, and rows
    // inserted without it, are valid.
    return tryExecute(QStringLiteral("ALTER TABLE %s ADD COLUMN %s %s%s"),
                      {escapeTableName(tableName), escapeColumnName(columnName), columnType,
                       nullable ? QString() : QStringLiteral(" NOT NULL")},
                      true);
}

bool TQuillSyncDAOPluginBasePervasive::RefreshDatasetAfterBatchCommit()
{
    return false;
}

QString TQuillSyncDAOPluginBasePervasive::isNullSQL(const QString& expression, const QString& replacement) const
{
    return QStringLiteral("COALESCE(%1, %2)").arg(expression, replacement);
}

QString TQuillSyncDAOPluginBasePervasive::convertToTextSQL(const QString& expression) const
{
    return QStringLiteral("CONVERT(") + expression + QStringLiteral(", SQL_CHAR)");
}

QString TQuillSyncDAOPluginBasePervasive::convertToDateTimeSQL(const QString& expression) const
{
    return QStringLiteral("CONVERT(") + expression + QStringLiteral(", SQL_TIMESTAMP)");
}

QString TQuillSyncDAOPluginBasePervasive::currentDateTimeSQL() const
{
    return QStringLiteral("NOW()");
}

db::SqlSyntax TQuillSyncDAOPluginBasePervasive::sqlSyntax() const
{
    db::SqlSyntax syntax;
    syntax.bracketedNames = false;
    syntax.nestedBlockComments = false;
    return syntax;
}

QString TQuillSyncDAOPluginBasePervasive::castToCacheKeySQL(const QString& posKeyExpression, const CacheKeyColumn&) const
{
    // The cache key is an integer, or varchar for the picture and navigation tables, whatever
    // key type the table definition names; a cast by that type could contradict the column.
    return posKeyExpression;
}

bool TQuillSyncDAOPluginBasePervasive::usingNativeDriver() const
{
    return session().connectionString().toUpper().contains(QLatin1String("PERVASIVEOLEDB"));
}

}  // namespace qmx
