#pragma once

#include "dao/dao_types.h"

#include <QString>

namespace qmx {

// The back-end plugins the facade chooses among.
enum class DAOPluginKind {
    MSSQL,                // Retail Management System, every SQL Server database no other rule claims
    MSSQLQBPOS,           // QuickBooks POS mirror on SQL Server
    MSSQLReproV9,         // Retail Pro 9 mirror on SQL Server
    NAVISION,
    PACRE,
    LSONE,
    OpenProgress,         // UnifyPOS on OpenEdge
    SQLiteReproV9,
    SQLiteReproV8,
    MYSQL,                // every MySQL or MariaDB database no other rule claims
    Ordorite,             // Ordorite on MySQL
    WindWardS5Pervasive,
    TGSPervasive,         // The General Store, and every connection no other rule places
};

// The plugin's class name, for messages ("TQuillSyncDAOPluginMSSQL").
QString pluginClassName(DAOPluginKind kind);

// The plugin for a database, from its connection string (words compared without regard to
// case) and, where the words do not decide, from the tables present. tableExists is asked
// only when a rule needs it.
DAOPluginKind choosePluginKind(const QString& connectionString, const TQuillSyncDAOFuncExists& tableExists);

}  // namespace qmx
