#pragma once

#include "dao/dao_plugin_base.h"

namespace qmx {

// Serves the facade while no back-end plugin can: before the first connect, and when the
// plugin chosen for a database is not built in. Names and literals are quoted in the SQL
// Server way; everything that needs a back end logs why it cannot run and fails.
class TQuillSyncDAOPluginUnavailable : public TQuillSyncDAOPluginBase {
public:
    // reason: why no back-end plugin serves, for the log lines.
    TQuillSyncDAOPluginUnavailable(SqlSession& session, TqmAppDebugger& debugger,
                                   TQuillSyncDAOFuncExists tableExists, QString reason);

    const QString& reason() const { return m_reason; }

    QString myName() const override;
    bool CreateKexTable() override;
    bool ExecuteDatabaseUninstall() override;
    bool CreateSyncDatabaseTables(const QString& imageDetailTable, const QString& departmentTableName, bool verbose,
                                  bool debugLogging) override;
    bool CreateCacheTable(const QString& tableName, const QString& checksumField, const QString& tableType,
                          const QString& realTableName, const std::optional<CacheKeyColumn>& posKey) override;
    QString escapeTableName(const QString& tableName) const override;
    QString escapeColumnName(const QString& columnName) const override;
    bool addPrimaryKey(const QString& tableName, const QString& keyName) override;
    bool addIndex(const QString& tableName, const QString& indexName, const QString& keys, bool uniqueIndex) override;
    // Raises EDatabaseError: there is no catalogue to ask.
    QString getTablesColumnsSQL(const QStringList& tableNames) override;
    QString escapeString(const QString& text) const override;
    bool dropColumn(const QString& tableName, const QString& columnName) override;
    TQuillDAOAttributeTypes getAttributeTypes() const override;
    bool addColumn(const QString& tableName, const QString& columnName, const QString& columnType,
                   bool nullable) override;

private:
    // Logs (red) that the step cannot run; false.
    bool refuse(const QString& step);

    QString m_reason;
};

}  // namespace qmx
