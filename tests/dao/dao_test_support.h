#pragma once

#include "dao/dao_plugin_base.h"
#include "foundation/app_debugger.h"
#include "foundation/log_types.h"
#include "support/recording_prompts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace qmx::test {

// A debug log at level 199 in a file of its own; messages() reads back what was written.
class DebugLogCapture {
public:
    DebugLogCapture();
    ~DebugLogCapture();

    TqmAppDebugger& debugger() { return *m_debugger; }
    // What the debug log showed in message boxes.
    const RecordingPrompts& prompts() const { return m_prompts; }
    // The message part of every line written since the capture began (the header left out).
    QStringList messages() const;
    // The whole file as written.
    QString text() const;

private:
    QString m_path;
    RecordingPrompts m_prompts;
    std::unique_ptr<TqmAppDebugger> m_debugger;
    qsizetype m_headerLines = 0;
};

// Keeps every user-log line with its colour.
struct UserLogRecorder {
    struct Line {
        QString message;
        quint32 color;
    };
    TQuillLogFunction sink()
    {
        return [this](const QString& message, quint32 color) { lines.append({message, color}); };
    }
    QStringList messages(quint32 color) const;
    QString text() const;
    QList<Line> lines;
};

// The smallest complete plugin: SQL Server quoting, and statements that name what was asked.
// A debug-log line longer than logdata's 2000 characters (a refused statement quoted in an
// exception, a SOAP fault): two- and three-byte characters in UTF-8, and one of two UTF-16
// units where the cut falls.
QString longDebugLogLine();
// What a logdata column of 2000 characters keeps of it: whole characters, and "..." for the rest.
QString storedLongDebugLogLine();

class TestPlugin : public TQuillSyncDAOPluginBase {
public:
    using TQuillSyncDAOPluginBase::TQuillSyncDAOPluginBase;

    QString myName() const override { return QStringLiteral("Test"); }
    bool CreateKexTable() override { return execute(QStringLiteral("CREATE KEX")); }
    bool ExecuteDatabaseUninstall() override { return true; }
    bool CreateSyncDatabaseTables(const QString&, const QString&, bool, bool) override
    {
        return tryExecute(QStringLiteral("INSTALL"), true);
    }
    bool CreateCacheTable(const QString& tableName, const QString&, const QString&, const QString&,
                          const std::optional<CacheKeyColumn>&) override
    {
        return execute(QStringLiteral("CREATE TABLE %s (CheckSumID varchar(250), Checksum varchar(240))"),
                       {escapeTableName(tableName)}, true);
    }
    QString escapeTableName(const QString& tableName) const override;
    QString escapeColumnName(const QString& columnName) const override;
    bool addPrimaryKey(const QString&, const QString&) override { return true; }
    bool addIndex(const QString&, const QString&, const QString&, bool) override { return true; }
    QString getTableColumnsSQL(const QString& tableName) override { return getTablesColumnsSQL({tableName}); }
    QString getTablesColumnsSQL(const QStringList& tableNames) override;
    QString escapeString(const QString& text) const override;
    bool dropColumn(const QString&, const QString&) override { return true; }
    TQuillDAOAttributeTypes getAttributeTypes() const override { return {QStringLiteral("int")}; }
    bool addColumn(const QString&, const QString&, const QString&, bool) override { return true; }
};

// The tables an installer makes for the order import, and whether the install succeeds when the
// database refuses the one: an order imports without its header, never without its lines.
struct OrderTableCase {
    const char* table;
    bool installed;
};
inline constexpr OrderTableCase kOrderTableCases[] = {{"quillmart_weborder", true}, {"quillmart_weborderdetail", false}};

}  // namespace qmx::test
