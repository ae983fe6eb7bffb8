/*
 * Settles which back-end plugin serves a database, and gives the class name that messages show for
 * it. The choice is a chain of tests in which the first match wins: SQL Server strings are dealt
 * with first, then MySQL strings, then the rest by the words they hold. Tables are probed through
 * the caller's callback only where the words leave the answer open. The order of the tests is part
 * of the rule, since one string can satisfy several of them.
 */
#include "dao/dao_plugin_kind.h"

#include "platform/db/connection_target.h"

namespace qmx {

QString pluginClassName(DAOPluginKind kind)
{
    // With no default label here, a compiler can warn about an enumerator that lacks a case; only
    // a value outside the enumeration reaches the return below the switch.
    switch (kind) {
    case DAOPluginKind::MSSQL: return QStringLiteral("TQuillSyncDAOPluginMSSQL");
    case DAOPluginKind::MSSQLQBPOS: return QStringLiteral("TQuillSyncDAOPluginMSSQLQBPOS");
    case DAOPluginKind::MSSQLReproV9: return QStringLiteral("TQuillSyncDAOPluginMSSQLReproV9");
    case DAOPluginKind::NAVISION: return QStringLiteral("TQuillSyncDAOPluginNAVISION");
    case DAOPluginKind::PACRE: return QStringLiteral("TQuillSyncDAOPluginPACRE");
    case DAOPluginKind::LSONE: return QStringLiteral("TQuillSyncDAOPluginLSONE");
    case DAOPluginKind::OpenProgress: return QStringLiteral("TQuillSyncDAOPluginOpenProgress");
    case DAOPluginKind::SQLiteReproV9: return QStringLiteral("TQuillSyncDAOPluginSQLiteReproV9");
    case DAOPluginKind::SQLiteReproV8: return QStringLiteral("TQuillSyncDAOPluginSQLiteReproV8");
    case DAOPluginKind::MYSQL: return QStringLiteral("TQuillSyncDAOPluginBaseMYSQL");
    case DAOPluginKind::Ordorite: return QStringLiteral("TQuillSyncDAOPluginOrdorite");
    case DAOPluginKind::WindWardS5Pervasive: return QStringLiteral("TQuillSyncDAOPluginWindWardS5Pervasive");
    case DAOPluginKind::TGSPervasive: return QStringLiteral("TQuillSyncDAOPluginTGSPervasive");
    }
    return QStringLiteral("TQuillSyncDAOPlugin?");
}

DAOPluginKind choosePluginKind(const QString& connectionString, const TQuillSyncDAOFuncExists& tableExists)
{
    const auto has = [&connectionString](const char* word) {
        return connectionString.contains(QLatin1String(word), Qt::CaseInsensitive);
    };
    // Stops at the first absent table, so the names after it cost no probe.
    const auto allExist = [&tableExists](std::initializer_list<const char*> tables) {
        for (const char* table : tables) {
            if (!tableExists(QString::fromLatin1(table)))
                return false;
        }
        return true;
    };

    if (db::isSqlServerConnectionString(connectionString)) {
        if (has("QuillmartREPRO"))
            return DAOPluginKind::MSSQLReproV9;
        if (has("QuickBooks") || has("QBPOS"))
            return DAOPluginKind::MSSQLQBPOS;
        if (allExist({"NAV App Tenant App"}))
            return DAOPluginKind::NAVISION;
        if (allExist({"Inventory_Reference", "Inventory_Image"}))
            return DAOPluginKind::PACRE;
        if (allExist({"LSHFLOORLAYOUT", "KITCHENDISPLAYLOG"}))
            return DAOPluginKind::LSONE;
        return DAOPluginKind::MSSQL;
    }
    // A MySQL driver decides the dialect, whatever words the database names hold.
    if (db::isMySqlConnectionString(connectionString))
        return has("ordorite") ? DAOPluginKind::Ordorite : DAOPluginKind::MYSQL;
    if (has("UnifyPOS"))
        return DAOPluginKind::OpenProgress;
    // Has to stay ahead of the next test: a string with "QuillmartREPROv9" also contains
    // "QuillmartREPRO" and would otherwise come out as SQLiteReproV8.
    if (has("SQLite") || has("QuillmartREPROv9"))
        return DAOPluginKind::SQLiteReproV9;
    if (has("QuillmartREPRO"))
        return DAOPluginKind::SQLiteReproV8;
    if (has("ordorite"))
        return DAOPluginKind::Ordorite;
    // One missing table of the three is enough to fall through to TGSPervasive.
    if (allExist({"RemitPayDate", "InvPrice", "InventoryReplenish"}))
        return DAOPluginKind::WindWardS5Pervasive;
    return DAOPluginKind::TGSPervasive;
}

}  // namespace qmx
