/*
 * Tests table and field definitions by turning their XML into a SELECT and letting the database
 * run it. The test methods judge by whether the statement runs, not by the rows it returns.
 * Validation of a select list or where clause goes through the sample SQL builder and the DAO,
 * while mapping tests assemble their own statement in runTableTest and open it on the session. A
 * separate lookup translates a column's database type into a field type ordinal.
 */
#include "sync/configuration_tests.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/table_definitions.h"
#include "config/table_document.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "platform/exception.h"
#include "sync/field_type_ordinal.h"
#include "sync/sync_sql_fragments.h"

#include <QStringList>

namespace qmx {

ConfigurationTests::ConfigurationTests(TQuillSyncDAOBase& dao, SqlSession& session, const TableDefinitions& tables,
                                       CacheTables& cacheTables)
    : m_dao(dao), m_session(session), m_tables(tables), m_sampleSql(dao, cacheTables)
{
}

bool ConfigurationTests::ValidateTableConfiguration(const QString& sTable, const QString& sSelectList,
                                                    const QString& sWhereClause)
{
    // An unknown name raises instead of returning false, so it cannot be mistaken for an
    // expression that failed.
    const QDomElement table = getTableDefinition(m_tables.TableXML(), sTable);
    if (table.isNull())
        throw QmxException(QStringLiteral("There is no table definition named \"%1\" to validate").arg(sTable));
    return ValidateTableConfiguration(table, sSelectList, sWhereClause);
}

bool ConfigurationTests::ValidateTableConfiguration(const QDomElement& eleTable, const QString& sSelectList,
                                                    const QString& sWhereClause)
{
    // The expression alone is checked: the cache table plays no part, so none is created.
    return m_dao.execute(
        m_sampleSql.buildTableValidationSampleTestSQL(eleTable, sSelectList, false, 1, sWhereClause));
}

bool ConfigurationTests::testTableConfiguration(const QDomElement& eleTable, const QDomElement& eleMapping)
{
    const QDomElement definition = definitionOf(eleTable);
    if (definition.isNull())
        return false;
    // A QmxException from building or running the statement becomes a plain false here;
    // ValidateTableConfiguration lets it through to its caller.
    try {
        return runTableTest(eleTable, definition, eleMapping);
    } catch (const QmxException&) {
        return false;
    }
}

bool ConfigurationTests::runTableTest(const QDomElement& eleTable, const QDomElement& definition,
                                      const QDomElement& eleMapping)
{
    // The mapping's text enters the statement as an SQL expression and only the alias is escaped:
    // the text "qty * 2" with TARGET "total" selects qty * 2 under the name total.
    const auto column = [this](const QDomElement& mapping) {
        return mapping.text() + QStringLiteral(" as ")
            + m_dao.escapeColumnName(XMLAttribAsStringLiteral(mapping, QStringLiteral("TARGET"), QString()));
    };
    QStringList lines{QStringLiteral("SELECT  ")};
    // The dialect's row limit, on a line of its own where it has one.
    const auto appendLimit = [&lines](const QString& fragment) {
        if (!fragment.isEmpty())
            lines.append(fragment.trimmed());
    };
    // The row limit has two possible places, here after SELECT or at the end of the statement; a
    // fragment that is empty adds no line.
    appendLimit(m_dao.topSQL(1));
    if (!eleMapping.isNull()) {
        lines.append(column(eleMapping));
    } else {
        // Two visible mappings give "a as x," and "b as y," followed by the constant column. With
        // no visible mapping, or no MAPPINGS element, the constant alone still makes a valid list.
        const QDomElement mappings = eleTable.firstChildElement(QStringLiteral("MAPPINGS"));
        for (QDomElement mapping = mappings.firstChildElement(QStringLiteral("MAPPING")); !mapping.isNull();
             mapping = mapping.nextSiblingElement(QStringLiteral("MAPPING"))) {
            // Hidden mappings are left out of a whole-table test, but one passed in as eleMapping
            // is selected regardless.
            if (!XMLAttribAsBool(mapping, QStringLiteral("HIDDEN"), false))
                lines.append(column(mapping) + QLatin1Char(','));
        }
        // Closes the list after the last comma.
        lines.append(QStringLiteral("1 as ") + m_dao.escapeString(QStringLiteral("nothing")));
    }
    const SyncSqlFragments fragments(m_dao);
    // A join that cannot be written would make the test pass on the wrong rows.
    const std::optional<QString> joins = fragments.GetJoinedTables(eleTable);
    // Only an absent value fails the test; an empty string passes and adds just a blank line.
    if (!joins)
        return false;
    // The table name comes from the definition, whereas the columns and joins come from eleTable.
    lines.append(QStringLiteral(" FROM %1 ").arg(m_dao.escapeTableName(
        GetElementContent(definition.firstChildElement(QStringLiteral("PRIMARYTABLE")), QString()))));
    lines.append(*joins);
    appendLimit(m_dao.limitSQL(1));
    // Tokens are expanded in the joined statement, so those in mapping expressions and joins are
    // covered too. The rows are dropped: getting past this call without an exception is the test's
    // success.
    m_session.open(expandFilterTokens(lines.join(QLatin1Char('\n')), eleTable.ownerDocument().documentElement()), {});
    return true;
}

bool ConfigurationTests::TestFieldMapping(const QDomElement& eleMapping)
{
    // The mapping must still sit inside its table element, which supplies the FROM clause and the
    // joins.
    const QDomElement table = enclosingTable(eleMapping);
    if (table.isNull())
        return false;
    return testTableConfiguration(table, eleMapping);
}

int ConfigurationTests::GetKexFieldType(const QString& columnName)
{
    const SqlRows rows = m_session.open(m_dao.getTableColumnsSQL(m_dao.KexTableName()), {});
    for (qsizetype row = 0; row < rows.size(); ++row) {
        // The comparison is exact and case-sensitive, so "Price" does not find "price".
        if (rows.field(row, QStringLiteral("name")).asString() != columnName)
            continue;
        // SQL Server's system type codes of int, datetime and bit.
        switch (rows.field(row, QStringLiteral("xtype")).asInt32()) {
        case 56:
            return FieldTypeOrdinal::Integer;
        case 61:
            return FieldTypeOrdinal::Date;
        case 104:
            return FieldTypeOrdinal::Boolean;
        default:
            return FieldTypeOrdinal::String;
        }
    }
    // Reached only when no column has the name; a column found with another type code gives String
    // instead.
    return 0;
}

}  // namespace qmx
