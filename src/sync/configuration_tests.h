#pragma once

#include "sync/table_sample_sql.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>

namespace qmx {

class CacheTables;
class SqlSession;
class TQuillSyncDAOBase;
class TableDefinitions;

// The one-row test queries with which the configuration dialogs check a table definition, a
// single field mapping or a source expression against the POS database.
class ConfigurationTests {
public:
    ConfigurationTests(TQuillSyncDAOBase& dao, SqlSession& session, const TableDefinitions& tables,
                       CacheTables& cacheTables);

    // Runs a one-row sample of the select list and WHERE clause over the named table's
    // related tables; true when it ran. Failures raise (the caller shows the database's
    // words), as does a name without a table definition.
    bool ValidateTableConfiguration(const QString& sTable, const QString& sSelectList, const QString& sWhereClause);
    // The same over the TABLE element given, of whichever document (a dialog's copy).
    bool ValidateTableConfiguration(const QDomElement& eleTable, const QString& sSelectList,
                                    const QString& sWhereClause);
    // True when a one-row query over the table's visible mappings (or the one mapping given)
    // and its joins runs; false, silently, when the table has no DEFINITION or the query fails.
    bool testTableConfiguration(const QDomElement& eleTable, const QDomElement& eleMapping = QDomElement());
    // testTableConfiguration of the mapping in its enclosing TABLE; false when it has none.
    bool TestFieldMapping(const QDomElement& eleMapping);
    // The field-type ordinal of a product-attribute column from the attribute table's
    // catalogue: 3 (integer), 9 (date), 5 (Boolean) or 1 (string); 0 when no such column is
    // listed. Database errors propagate.
    int GetKexFieldType(const QString& columnName);

private:
    // Builds and runs the table test; errors raise.
    bool runTableTest(const QDomElement& eleTable, const QDomElement& definition, const QDomElement& eleMapping);

    TQuillSyncDAOBase& m_dao;
    SqlSession& m_session;
    const TableDefinitions& m_tables;
    TableSampleSql m_sampleSql;
};

}  // namespace qmx
