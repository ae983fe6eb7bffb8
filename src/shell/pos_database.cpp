#include "shell/pos_database.h"

#include "dao/dao_base.h"
#include "platform/exception.h"
#include "shell/sqlite_file_probe.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {
namespace {
const QString kDatabaseValue = QStringLiteral("Database");
// How long the probe of an SQLite file waits for a lock held elsewhere.
constexpr int kProbeLockWaitMs = 500;
const QString kInstallFailed = QStringLiteral("One or more errors were encountered during the database initialization phase");
}

PosDatabase::PosDatabase(TQuillSyncDAOBase& dao, const TQmxWebstoreSetting& setting, DatabaseConfigurationUi& ui,
                         const Keys& keys, TDBLogMessage debugLog, TQuillLogFunction log, CommandLine commandLine)
    : m_dao(dao), m_setting(setting), m_log(std::move(log)), m_wizard(m_connection, ui, keys, std::move(commandLine))
{
    m_wizard.setOnLogMessage(std::move(debugLog));
    m_connection.setAfterConnect([this] { DBConnectionAfterConnect(); });
}

QString PosDatabase::embeddedConnectionString(const QString& databasePath)
{
    return QStringLiteral("Provider=SQLite;Data Source=") + QDir::toNativeSeparators(databasePath);
}

bool PosDatabase::UseEmbeddedDefaultWhenUnset(const QString& databasePath)
{
    if (!m_wizard.Storage_ReadString(kDatabaseValue).isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(databasePath).absolutePath())) {
        m_log(QStringLiteral("Cannot create the folder of the embedded database ") + databasePath, LogColor::Red);
        return false;
    }
    m_wizard.LogMessage(QStringLiteral("No database configured - using the embedded database ") + databasePath);
    return m_wizard.SaveConnectionString(embeddedConnectionString(databasePath));
}

bool PosDatabase::Connect(bool configureOnFail)
{
    m_connection.Tag = 0;
    if (!m_wizard.AttemptConnection(configureOnFail) || !m_connection.isOpen())
        return false;
    // Connected before this call: the after-connect set-up did not run.
    if (m_connection.Tag == 0)
        return keepUsableConnection() && installProgramTables();
    return m_installed;
}

bool PosDatabase::keepUsableConnection()
{
    if (m_connection.backend() != db::Backend::SQLite)
        return true;
    const std::optional<QString> problem = sqliteFileProblem(m_connection.database(), kProbeLockWaitMs);
    if (!problem)
        return true;
    m_log(*problem, LogColor::Red);
    m_connection.close();
    return false;
}

void PosDatabase::DBConnectionAfterConnect()
{
    m_installed = false;
    m_dbType = TQuillDBType::dbUnknown;
    if (!keepUsableConnection())
        return;
    m_connection.Tag = 1;
    try {
        m_dao.reconfigure(m_connection);
        m_dbType = m_dao.getDatabaseType();
        if (!installProgramTables())
            return;
        if (m_afterSetUp)
            m_afterSetUp();
        m_installed = true;
    } catch (const std::exception& e) {
        m_log(kInstallFailed + QStringLiteral(" : ") + exceptionMessage(e), LogColor::Red);
        return;
    }
    if (m_connected)
        m_connected();
}

bool PosDatabase::installProgramTables()
{
    // Each failed step has logged its cause; this line says the database is not ready.
    const bool installed = m_dao.CreateSyncDatabaseTables(
        m_dao.formatInternalTableName(QStringLiteral("quillmart_picturedetails"), {}), m_setting.DepartmentTableName,
        false, m_setting.EnableDebugLogging);
    if (!installed)
        m_log(kInstallFailed, LogColor::Red);
    return installed;
}

}  // namespace qmx
