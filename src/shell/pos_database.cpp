#include "shell/pos_database.h"

#include "dao/dao_base.h"
#include "platform/db/connection_target.h"
#include "platform/exception.h"
#include "shell/sqlite_file_probe.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {
namespace {
const QString kDatabaseValue = QStringLiteral("Database");
// Beside the connection string: the SQLite file of the last connect, which the program has
// worked on since, so that its absence is a loss rather than a first start.
const QString kWorkedFileValue = QStringLiteral("DatabaseFile");
// How long the probe of an SQLite file waits for a lock held elsewhere.
constexpr int kProbeLockWaitMs = 500;
const QString kInstallFailed = QStringLiteral("One or more errors were encountered during the database initialization phase");

// The file an SQLite connection string names, as an absolute path; nullopt for other back ends,
// an in-memory database and a URI (whose file the program does not make).
std::optional<QString> sqliteFileOf(const QString& connectionString)
{
    db::ConnectionTarget target;
    try {
        target = db::mapConnectionString(connectionString);
    } catch (const QmxException&) {
        return std::nullopt;
    }
    const QString& name = target.databaseName;
    if (target.driver != QLatin1String("QSQLITE") || name.isEmpty() || name == QLatin1String(":memory:")
        || name.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return std::nullopt;
    return QFileInfo(name).absoluteFilePath();
}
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
    if (refuseVanishedFile())
        return false;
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

bool PosDatabase::refuseVanishedFile()
{
    // An open connection holds its file; one moved away is the probe's to tell.
    if (m_connection.isOpen())
        return false;
    QString stored;
    QString worked;
    try {
        stored = m_wizard.Storage_ReadString(kDatabaseValue);
        worked = m_wizard.Storage_ReadString(kWorkedFileValue);
    } catch (const QmxException&) {
        // The connect says why the stored string cannot be read.
        return false;
    }
    const std::optional<QString> file = sqliteFileOf(stored);
    if (!file || worked != *file || QFileInfo::exists(*file))
        return false;
    // The configuration shows this string, so that choosing it there makes the new file.
    m_connection.setConnectionString(stored);
    const QString path = QDir::toNativeSeparators(*file);
    m_log(QStringLiteral("The POS database file %1 is missing: Qmx Sync worked on it before, and opening it now "
                         "would make a new, empty POS database in its place, so it is not opened. Put the file "
                         "back at %1 (or restore it from a backup) and load the profile again; to start with a "
                         "new, empty POS database there, choose it in the database configuration of the options.")
              .arg(path),
          LogColor::Red);
    return true;
}

void PosDatabase::DBConnectionAfterConnect()
{
    m_installed = false;
    m_dbType = TQuillDBType::dbUnknown;
    if (!keepUsableConnection())
        return;
    if (const std::optional<QString> file = sqliteFileOf(m_connection.connectionString()))
        m_wizard.Storage_WriteString(kWorkedFileValue, *file, false);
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
