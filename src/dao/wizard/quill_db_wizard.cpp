#include "dao/wizard/quill_db_wizard.h"

#include "platform/db/connection_string.h"
#include "platform/db/connection_target.h"
#include "platform/exception.h"
#include "platform/registry.h"

namespace qmx {
namespace {
const QString kUndefined = QStringLiteral("undefined");
const QString kDatabaseValue = QStringLiteral("Database");

QString masked(const QString& connectionString)
{
    return db::maskConnectionString(connectionString);
}

// Connection strings of the SQL Server providers, and the empty start, go to the wizard;
// any other provider to the advanced configuration.
bool suitsWizard(const QString& connectionString)
{
    return connectionString.size() < 5 || db::isSqlServerConnectionString(connectionString);
}

// The data-link dialog leaves a trailing "key=" (next-to-last character "=") on a string it
// did not complete.
bool isCompleteDataLinkString(const QString& text)
{
    return !text.isEmpty() && !(text.size() >= 2 && text.at(text.size() - 2) == QLatin1Char('='));
}
}  // namespace

TQuillDBWizard::TQuillDBWizard(TQuillDBConnection& connection, DatabaseConfigurationUi& ui, const Keys& keys,
                               CommandLine commandLine)
    : m_connection(connection),
      m_ui(ui),
      m_crypto(keys.value(Keys::WizardKeyText)),
      m_commandLine(std::move(commandLine))
{
}

void TQuillDBWizard::SetAppName(const QString& value)
{
    m_appname = value;
    m_cachedConnectionString.clear();
    if (m_appname != kUndefined)
        m_cachedConnectionString = readStoredConnectionString();
}

void TQuillDBWizard::Loaded()
{
    if (m_autoConfigure)
        AttemptConnection(true);
}

bool TQuillDBWizard::AttemptConnection(bool bConfigureOnFail)
{
    if (m_cachedConnectionString.isEmpty())
        m_cachedConnectionString = readStoredConnectionString();
    const QString stored = m_cachedConnectionString;
    LogMessage(QStringLiteral("AttemptConnection() Called - Stored Connection String is: ") + masked(stored));

    bool connected = !stored.isEmpty() && ConnectWithString(stored);
    if (!connected) {
        LogMessage(QStringLiteral("Connect FAILED"));
        for (;;) {
            LogMessage(QStringLiteral("No connection - attempting to launch configuration"));
            connected = ConfigureDatabase();
            if (connected || !bConfigureOnFail
                || !m_ui.confirm(PromptKind::Warning, QStringLiteral("Warning"),
                                 QStringLiteral("Failed to connect to database server! Try Again?"), nullptr))
                break;
        }
    }
    if (m_commandLine.findSwitch(QStringLiteral("configuredb"), QStringLiteral("-/")))
        return DoCHeckDatabaseCOnnection();
    return connected;
}

bool TQuillDBWizard::ConfigureDatabase(QWidget* formOwner)
{
    LogMessage(QStringLiteral("ConfigureDatabase() Called"));
    if (!suitsWizard(m_connection.connectionString()))
        return ShowAdvancedConfiguration(formOwner);

    WizardRequest request;
    request.hostName = GetConnectionStringValue(QStringLiteral("Data Source"));
    request.databaseName = GetConnectionStringValue(QStringLiteral("Initial Catalog"));
    request.provider = wizardProvider(GetConnectionStringValue(QStringLiteral("Provider")));
    request.forceSqlAuthOnly = m_forceSqlAuthOnly;
    request.showAdvancedConfiguration = [this](QWidget* owner) { return ShowAdvancedConfiguration(owner); };

    const WizardResult result = m_ui.runWizard(request, formOwner);
    switch (result.outcome) {
    case WizardOutcome::AdvancedConnected:
        return true;
    case WizardOutcome::Finished: {
        const QString connectionString = GetDBConnectionString(request.provider, result.login);
        SaveConnectionString(connectionString);
        return ConnectWithString(m_cachedConnectionString);
    }
    case WizardOutcome::Cancelled:
        break;
    }
    return false;
}

bool TQuillDBWizard::ConnectWithString(const QString& strConnectionString)
{
    LogMessage(QStringLiteral("ConnectWithString: ") + masked(strConnectionString));
    if (m_connection.isOpen() && m_currentConnectionString == strConnectionString) {
        LogMessage(QStringLiteral("It appears the database is connected and already configured like this."));
        return true;
    }
    LogMessage(QStringLiteral("RECONFIGURATION - disconnecting"));
    try {
        m_connection.close();
        m_connection.setConnectionString(strConnectionString);
        LogMessage(QStringLiteral("SetConnectionString: ") + masked(strConnectionString));
        m_currentConnectionString = strConnectionString;
        m_connection.open();
    } catch (const QmxException& e) {
        LogMessage(QStringLiteral("ConnectWithString FAILED: ") + e.message());
        return false;
    }
    LogMessage(QStringLiteral("ConnectWithString SUCCESS!!"));
    return true;
}

bool TQuillDBWizard::SaveConnectionString(const QString& sConn)
{
    QString connectionString = sConn;
    // UnifyPOS tables live in the schema "pub", which the session must default to.
    if (connectionString.contains(QLatin1String("unifypos"), Qt::CaseInsensitive)
        && !connectionString.contains(QLatin1String("defaultschema="), Qt::CaseInsensitive))
        connectionString += QStringLiteral(";defaultSchema=pub");
    m_cachedConnectionString = connectionString;
    try {
        if (Storage_WriteString(kDatabaseValue, connectionString, true))
            return true;
        LogMessage(QStringLiteral("SaveConnectionString FAILED: the value \"%1\" of %2 could not be written")
                       .arg(kDatabaseValue, registryPath()));
    } catch (const QmxException& e) {
        LogMessage(QStringLiteral("SaveConnectionString FAILED: ") + e.message());
    }
    return false;
}

QString TQuillDBWizard::GetConnectionStringValue(const QString& strValue) const
{
    return m_connection.GetConnectionStringValue(strValue);
}

bool TQuillDBWizard::DoCHeckDatabaseCOnnection(QWidget* formOwner)
{
    m_ui.runSetup(*this, formOwner);
    return m_connection.isOpen();
}

bool TQuillDBWizard::ShowAdvancedConfiguration(QWidget* owner)
{
    LogMessage(QStringLiteral("ShowAdvancedConfiguration() Called"));
    const std::optional<QString> edited = m_ui.runDataLink(m_connection.connectionString(), owner);
    if (!edited || !isCompleteDataLinkString(*edited))
        return false;
    SaveConnectionString(*edited);
    return ConnectWithString(m_cachedConnectionString);
}

QString TQuillDBWizard::Storage_ReadString(const QString& name, const QString& defaultValue)
{
    const RegistryKey key(RegistryRoot::CurrentUser, registryPath());
    if (!key.hasValue(name))
        return defaultValue;
    return m_crypto.DecryptString(key.readString(name));
}

bool TQuillDBWizard::Storage_WriteString(const QString& name, const QString& value, bool encrypt)
{
    RegistryKey key(RegistryRoot::CurrentUser, registryPath());
    return key.writeString(name, encrypt ? m_crypto.EncryptString(value) : value);
}

bool TQuillDBWizard::Storage_ReadBool(const QString& name, bool defaultValue) const
{
    return Storage_ReadInteger(name, defaultValue ? 1 : 0) != 0;
}

bool TQuillDBWizard::Storage_WriteBool(const QString& name, bool value)
{
    return Storage_WriteInteger(name, value ? 1 : 0);
}

qint64 TQuillDBWizard::Storage_ReadInteger(const QString& name, qint64 defaultValue) const
{
    const RegistryKey key(RegistryRoot::CurrentUser, registryPath());
    return key.readInteger(name).value_or(defaultValue);
}

bool TQuillDBWizard::Storage_WriteInteger(const QString& name, qint64 value)
{
    RegistryKey key(RegistryRoot::CurrentUser, registryPath());
    return key.writeInteger(name, value);
}

void TQuillDBWizard::LogMessage(const QString& sMessage) const
{
    if (m_onLogMessage)
        m_onLogMessage(sMessage);
}

QString TQuillDBWizard::registryPath() const
{
    return QStringLiteral("Software\\Quillmart Limited\\") + m_appname;
}

QString TQuillDBWizard::readStoredConnectionString()
{
    try {
        return Storage_ReadString(kDatabaseValue);
    } catch (const QmxException& e) {
        LogMessage(QStringLiteral("The stored connection string of \"%1\" cannot be read: %2").arg(m_appname, e.message()));
        return {};
    }
}

}  // namespace qmx
