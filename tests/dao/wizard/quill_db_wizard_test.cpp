#include "dao/wizard/quill_db_wizard.h"

#include "platform/db/connection_string.h"
#include "platform/registry.h"
#include "support/test_env.h"
#include "wizard_test_support.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace qmx {
namespace {

const QString kApp = QStringLiteral("Wizard Test");
const QString kPassword = QStringLiteral("S3cr3t!pw");
const QString kKeyText = QStringLiteral("a key text of the tests, not the program");

// Each test gets its own user registry below the test home, a connection and a wizard whose
// log lines are kept; no line may ever show the test password.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::make_unique<QTemporaryDir>(test::testHome() + QStringLiteral("/wizard-XXXXXX"));
        ASSERT_TRUE(folder->isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, registryFolder());
        wizard = makeWizard();
    }

    void TearDown() override
    {
        for (const QString& line : log)
            EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
    }

    QString registryFolder() const { return folder->filePath(QStringLiteral("user")); }

    std::unique_ptr<TQuillDBWizard> makeWizard(const QStringList& parameters = {})
    {
        auto made = std::make_unique<TQuillDBWizard>(connection, ui, Keys({{Keys::WizardKeyText, kKeyText}}),
                                                     CommandLine(parameters));
        made->setOnLogMessage([this](const QString& line) { log.append(line); });
        return made;
    }

    // A SQLite database; the password item means nothing to SQLite but must never be logged.
    QString sqliteString(const QString& name) const
    {
        return QStringLiteral("Provider=SQLite;Data Source=%1;Password=%2").arg(folder->filePath(name), kPassword);
    }

    static QString appKeyPath(const QString& app = kApp) { return QStringLiteral("Software\\Quillmart Limited\\") + app; }
    static QString storedValue(const QString& app = kApp)
    {
        return RegistryKey(RegistryRoot::CurrentUser, appKeyPath(app)).readString(QStringLiteral("Database"));
    }
    static bool storeValue(const QString& value, const QString& app = kApp)
    {
        return RegistryKey(RegistryRoot::CurrentUser, appKeyPath(app)).writeString(QStringLiteral("Database"), value);
    }
    static QString decrypted(const QString& stored) { return TQuillmartCrypto(kKeyText).DecryptString(stored); }

    bool logged(const QString& line) const { return log.contains(line); }
    bool loggedStartingWith(const QString& start) const
    {
        return std::any_of(log.cbegin(), log.cend(), [&](const QString& line) { return line.startsWith(start); });
    }

    std::unique_ptr<QTemporaryDir> folder;
    // The SQL Server driver named here does not exist, so SQL Server strings fail at once
    // on this machine without reaching any network.
    TQuillDBConnection connection{db::ConnectionSettings{QStringLiteral("Qmx Test Missing Driver"), 5}};
    test::StubConfigurationUi ui;
    QStringList log;
    std::unique_ptr<TQuillDBWizard> wizard;
};

TEST_F(WizardTest, TheStoredStringIsEncryptedInTheRegistryAndReadBack)
{
    const QString connectionString = sqliteString(QStringLiteral("pos.db"));
    wizard->SetAppName(kApp);
    ASSERT_TRUE(wizard->SaveConnectionString(connectionString));

    EXPECT_TRUE(QFile::exists(registryFolder() + QStringLiteral("/Quillmart Limited/") + kApp + QStringLiteral(".ini")));
    const QString stored = storedValue();
    EXPECT_TRUE(stored.startsWith(QLatin1String("ENCRYPTED:"))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(kPassword));
    EXPECT_FALSE(stored.contains(QLatin1String("SQLite")));
    EXPECT_EQ(decrypted(stored), connectionString);

    // Another component of the same application (the Fix Orders window) reads the same string.
    auto other = makeWizard();
    other->SetAppName(kApp);
    EXPECT_TRUE(other->AttemptConnection(false));
    EXPECT_EQ(connection.connectionString(), connectionString);
    EXPECT_TRUE(ui.wizardRequests.isEmpty());
    EXPECT_TRUE(ui.dataLinkShown.isEmpty());
}

TEST_F(WizardTest, APlainStoredValueIsUsedAndEncryptedOnTheNextSave)
{
    const QString plain = sqliteString(QStringLiteral("plain.db"));
    ASSERT_TRUE(storeValue(plain));
    wizard->SetAppName(kApp);
    EXPECT_TRUE(wizard->AttemptConnection(false));
    EXPECT_EQ(connection.connectionString(), plain);
    EXPECT_EQ(storedValue(), plain);

    ASSERT_TRUE(wizard->SaveConnectionString(connection.connectionString()));
    EXPECT_TRUE(storedValue().startsWith(QLatin1String("ENCRYPTED:")));
    EXPECT_EQ(decrypted(storedValue()), plain);
}

TEST_F(WizardTest, SetAppNameReloadsTheStringOfThatApplication)
{
    const QString first = sqliteString(QStringLiteral("first.db"));
    const QString second = sqliteString(QStringLiteral("second.db"));
    wizard->SetAppName(QStringLiteral("First"));
    ASSERT_TRUE(wizard->SaveConnectionString(first));
    wizard->SetAppName(QStringLiteral("Second"));
    ASSERT_TRUE(wizard->SaveConnectionString(second));

    auto reader = makeWizard();
    EXPECT_EQ(reader->Appname(), QStringLiteral("undefined"));
    reader->SetAppName(QStringLiteral("First"));
    ASSERT_TRUE(reader->AttemptConnection(false));
    EXPECT_EQ(connection.connectionString(), first);
    reader->SetAppName(QStringLiteral("Second"));
    ASSERT_TRUE(reader->AttemptConnection(false));
    EXPECT_EQ(connection.connectionString(), second);
    EXPECT_TRUE(connection.isOpen());
}

TEST_F(WizardTest, ADamagedStoredValueIsReportedAndLeadsToTheConfiguration)
{
    ASSERT_TRUE(storeValue(QStringLiteral("ENCRYPTED:not base64 at all!")));
    wizard->SetAppName(kApp);
    EXPECT_TRUE(loggedStartingWith(QStringLiteral("The stored connection string of \"Wizard Test\" cannot be read: ")));
    EXPECT_FALSE(wizard->AttemptConnection(false));
    EXPECT_EQ(ui.wizardRequests.size(), 1);
}

TEST_F(WizardTest, AUnifyPosStringGetsItsDefaultSchemaOnce)
{
    const struct {
        QString given;
        QString saved;
    } cases[] = {
        {QStringLiteral("DSN=UnifyPOS;UID=u"), QStringLiteral("DSN=UnifyPOS;UID=u;defaultSchema=pub")},
        {QStringLiteral("DSN=unifypos"), QStringLiteral("DSN=unifypos;defaultSchema=pub")},
        {QStringLiteral("DSN=UnifyPOS;DefaultSchema=shop"), QStringLiteral("DSN=UnifyPOS;DefaultSchema=shop")},
        {QStringLiteral("DSN=OtherPOS"), QStringLiteral("DSN=OtherPOS")},
    };
    wizard->SetAppName(kApp);
    for (const auto& c : cases) {
        ASSERT_TRUE(wizard->SaveConnectionString(c.given));
        EXPECT_EQ(decrypted(storedValue()), c.saved) << c.given.toStdString();
    }
}

TEST_F(WizardTest, ASaveTheRegistryRefusesIsReportedAsFailed)
{
    // A file where the registry folder should be: nothing can be written below it.
    const QString blocked = test::writeFile(folder->path(), QStringLiteral("blocked"), "a file");
    ASSERT_FALSE(blocked.isEmpty());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocked + QStringLiteral("/user"));
    wizard->SetAppName(kApp);
    EXPECT_FALSE(wizard->SaveConnectionString(sqliteString(QStringLiteral("pos.db"))));
    EXPECT_TRUE(loggedStartingWith(QStringLiteral("SaveConnectionString FAILED: ")));
}

TEST_F(WizardTest, StorageValuesLiveUnderTheApplicationKey)
{
    wizard->SetAppName(kApp);
    EXPECT_TRUE(wizard->Storage_WriteString(QStringLiteral("Secret"), kPassword, true));
    EXPECT_TRUE(wizard->Storage_WriteString(QStringLiteral("Name"), QStringLiteral("plain"), false));
    EXPECT_TRUE(wizard->Storage_WriteBool(QStringLiteral("Flag"), true));
    EXPECT_TRUE(wizard->Storage_WriteInteger(QStringLiteral("Count"), 42));

    const RegistryKey key(RegistryRoot::CurrentUser, appKeyPath());
    EXPECT_TRUE(key.readString(QStringLiteral("Secret")).startsWith(QLatin1String("ENCRYPTED:")));
    EXPECT_EQ(key.readString(QStringLiteral("Name")), QStringLiteral("plain"));

    EXPECT_EQ(wizard->Storage_ReadString(QStringLiteral("Secret")), kPassword);
    EXPECT_EQ(wizard->Storage_ReadString(QStringLiteral("Name")), QStringLiteral("plain"));
    EXPECT_EQ(wizard->Storage_ReadString(QStringLiteral("Missing"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_TRUE(wizard->Storage_ReadBool(QStringLiteral("Flag"), false));
    EXPECT_TRUE(wizard->Storage_ReadBool(QStringLiteral("Missing"), true));
    EXPECT_EQ(wizard->Storage_ReadInteger(QStringLiteral("Count"), 0), 42);
    EXPECT_EQ(wizard->Storage_ReadInteger(QStringLiteral("Name"), -1), -1);
}

TEST_F(WizardTest, AttemptConnectionConnectsWithAWorkingStoredString)
{
    const QString connectionString = sqliteString(QStringLiteral("pos.db"));
    ASSERT_TRUE(storeValue(connectionString));
    wizard->SetAppName(kApp);
    ASSERT_TRUE(wizard->AttemptConnection(true));
    EXPECT_TRUE(connection.isOpen());
    const QString safe = db::maskConnectionString(connectionString);
    EXPECT_EQ(log, QStringList({QStringLiteral("AttemptConnection() Called - Stored Connection String is: ") + safe,
                                QStringLiteral("ConnectWithString: ") + safe,
                                QStringLiteral("RECONFIGURATION - disconnecting"),
                                QStringLiteral("SetConnectionString: ") + safe,
                                QStringLiteral("ConnectWithString SUCCESS!!")}));

    log.clear();
    EXPECT_TRUE(wizard->ConnectWithString(connectionString));
    EXPECT_TRUE(logged(QStringLiteral("It appears the database is connected and already configured like this.")));
    EXPECT_FALSE(logged(QStringLiteral("RECONFIGURATION - disconnecting")));
}

TEST_F(WizardTest, AutoConfigureConnectsOnceTheOwnerIsLoaded)
{
    ASSERT_TRUE(storeValue(sqliteString(QStringLiteral("pos.db"))));
    wizard->SetAppName(kApp);
    wizard->Loaded();
    EXPECT_FALSE(connection.isOpen());
    wizard->setAutoConfigure(true);
    wizard->Loaded();
    EXPECT_TRUE(connection.isOpen());
}

TEST_F(WizardTest, ABrokenStringFailsWithAClearLineAndConfiguresOnceWithoutAsking)
{
    ASSERT_TRUE(storeValue(sqliteString(QStringLiteral("missing-folder/pos.db"))));
    wizard->SetAppName(kApp);
    EXPECT_FALSE(wizard->AttemptConnection(false));
    EXPECT_FALSE(connection.isOpen());
    const auto failure = std::find_if(log.cbegin(), log.cend(), [](const QString& line) {
        return line.startsWith(QLatin1String("ConnectWithString FAILED: "));
    });
    ASSERT_NE(failure, log.cend());
    EXPECT_TRUE(failure->contains(QLatin1String("pos.db"))) << failure->toStdString();
    EXPECT_TRUE(logged(QStringLiteral("Connect FAILED")));
    // Not a SQL Server string: the advanced configuration, shown once, without a question.
    EXPECT_EQ(ui.dataLinkShown.size(), 1);
    EXPECT_TRUE(ui.questions.isEmpty());
}

TEST_F(WizardTest, AFailingConfigurationIsRepeatedWhileTheUserWantsToTryAgain)
{
    wizard->SetAppName(kApp);
    ui.confirmAnswers = {true, false};
    EXPECT_FALSE(wizard->AttemptConnection(true));
    // An empty stored string goes straight to the configuration.
    EXPECT_FALSE(loggedStartingWith(QStringLiteral("ConnectWithString")));
    EXPECT_EQ(ui.wizardRequests.size(), 2);
    EXPECT_EQ(ui.questions, QStringList(2, QStringLiteral("Warning | Failed to connect to database server! Try Again?")));
    EXPECT_EQ(log.count(QStringLiteral("No connection - attempting to launch configuration")), 2);
}

TEST_F(WizardTest, TheWizardIsPrefilledAndItsChoicesSavedAndConnected)
{
    ASSERT_TRUE(storeValue(QStringLiteral("Provider=SQLNCLI11;Data Source=pos-server;Initial Catalog=Shop;"
                                          "User ID=sa;Password=") + kPassword));
    wizard->SetAppName(kApp);
    wizard->setForceSQLAuthOnly(true);
    SqlServerLogin chosen;
    chosen.host = QStringLiteral("127.0.0.1");
    chosen.windowsAuthentication = false;
    chosen.userName = QStringLiteral("pos");
    chosen.password = kPassword + QStringLiteral(";Trusted_Connection=Yes");
    chosen.database = QStringLiteral("Store 2");
    ui.onWizard = [&](const WizardRequest&) { return WizardResult{WizardOutcome::Finished, chosen}; };

    // The stored string fails here (no such ODBC driver), so the wizard runs once.
    EXPECT_FALSE(wizard->AttemptConnection(false));
    ASSERT_EQ(ui.wizardRequests.size(), 1);
    const WizardRequest& request = ui.wizardRequests.front();
    EXPECT_EQ(request.hostName, QStringLiteral("pos-server"));
    EXPECT_EQ(request.databaseName, QStringLiteral("Shop"));
    EXPECT_EQ(request.provider, QStringLiteral("SQLNCLI11"));
    EXPECT_TRUE(request.forceSqlAuthOnly);

    const QString saved = decrypted(storedValue());
    EXPECT_EQ(saved, GetDBConnectionString(QStringLiteral("SQLNCLI11"), chosen));
    EXPECT_EQ(db::connectionStringValue(saved, QStringLiteral("Password")), chosen.password);
    EXPECT_FALSE(db::ConnectionString::parse(saved).contains(QStringLiteral("Trusted_Connection")));
    EXPECT_EQ(connection.connectionString(), saved);
    EXPECT_EQ(log.count(QStringLiteral("ConnectWithString: ") + db::maskConnectionString(saved)), 1);
}

TEST_F(WizardTest, ACancelledWizardChangesNothing)
{
    wizard->SetAppName(kApp);
    EXPECT_FALSE(wizard->ConfigureDatabase());
    EXPECT_EQ(ui.wizardRequests.size(), 1);
    EXPECT_FALSE(RegistryKey(RegistryRoot::CurrentUser, appKeyPath()).hasValue(QStringLiteral("Database")));
}

TEST_F(WizardTest, TheWizardsAdvancedActionConfiguresAndConnects)
{
    const QString edited = sqliteString(QStringLiteral("advanced.db"));
    wizard->SetAppName(kApp);
    ui.dataLinkAnswers = {edited};
    ui.onWizard = [](const WizardRequest& request) {
        return WizardResult{request.showAdvancedConfiguration(nullptr) ? WizardOutcome::AdvancedConnected
                                                                      : WizardOutcome::Cancelled,
                            {}};
    };
    EXPECT_TRUE(wizard->ConfigureDatabase());
    EXPECT_TRUE(connection.isOpen());
    EXPECT_EQ(decrypted(storedValue()), edited);
    EXPECT_TRUE(logged(QStringLiteral("ShowAdvancedConfiguration() Called")));
}

// Any provider but SQL Server goes to the connection-string editor; only a complete result
// is saved.
TEST_F(WizardTest, OtherProvidersAreConfiguredInTheConnectionStringEditor)
{
    const QString current = sqliteString(QStringLiteral("old.db"));
    const QString edited = sqliteString(QStringLiteral("new.db"));
    ASSERT_TRUE(storeValue(current));
    wizard->SetAppName(kApp);
    ASSERT_TRUE(wizard->AttemptConnection(false));

    const struct {
        std::optional<QString> answer;
        bool connected;
    } cases[] = {
        {std::nullopt, false},
        {QString(), false},
        {QStringLiteral("Provider=SQLite;Data Source=;"), false},
        {edited, true},
    };
    for (const auto& c : cases) {
        ui.dataLinkAnswers = {c.answer};
        EXPECT_EQ(wizard->ConfigureDatabase(), c.connected) << c.answer.value_or(QStringLiteral("(cancelled)")).toStdString();
        EXPECT_EQ(decrypted(storedValue()), c.connected ? edited : current);
    }
    // Each time with the connection's current string: the failed answers changed nothing.
    EXPECT_EQ(ui.dataLinkShown, QStringList(4, current));
    EXPECT_EQ(connection.connectionString(), edited);
    EXPECT_TRUE(ui.wizardRequests.isEmpty());
}

TEST_F(WizardTest, TheConfigureDbSwitchShowsTheSetupWindowAndReportsTheConnection)
{
    const struct {
        QString parameter;
        bool shown;
    } cases[] = {
        {QStringLiteral("/configuredb"), true},
        {QStringLiteral("-ConfigureDB"), true},
        {QStringLiteral("\\configuredb"), false},
        {QStringLiteral("configuredb"), false},
    };
    ASSERT_TRUE(storeValue(sqliteString(QStringLiteral("pos.db"))));
    for (const auto& c : cases) {
        ui.setupRuns = 0;
        auto withSwitch = makeWizard({QStringLiteral("autostart"), c.parameter});
        withSwitch->SetAppName(kApp);
        EXPECT_TRUE(withSwitch->AttemptConnection(false)) << c.parameter.toStdString();
        EXPECT_EQ(ui.setupRuns, c.shown ? 1 : 0) << c.parameter.toStdString();
    }

    // The setup window closed without a connection: not reported as connected.
    ASSERT_TRUE(storeValue(sqliteString(QStringLiteral("missing-folder/pos.db")), QStringLiteral("Broken")));
    auto broken = makeWizard({QStringLiteral("/configuredb")});
    broken->SetAppName(QStringLiteral("Broken"));
    EXPECT_FALSE(broken->AttemptConnection(false));
    EXPECT_EQ(ui.setupRuns, 1);
}

TEST(QuillDBConnection, SafeConnectionStringMasksEveryPassword)
{
    const struct {
        const char* given;
        const char* safe;
    } cases[] = {
        {"Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=srv", "Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=srv"},
        {"Provider=SQLOLEDB.1;Password=pw;User ID=sa;Data Source=srv", "Provider=SQLOLEDB.1;Password=**********;User ID=sa;Data Source=srv"},
        {"Provider=SQLOLEDB.1;User ID=sa;password=pw", "Provider=SQLOLEDB.1;User ID=sa;password=**********"},
        {"DSN=pos;UID=u;PWD=pw;Password=two", "DSN=pos;UID=u;PWD=**********;Password=**********"},
        {"Provider=SQLOLEDB.1;Password=\"p;w\";User ID=sa", "Provider=SQLOLEDB.1;Password=**********;User ID=sa"},
        {"Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=pw\"", "Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=**********\""},
    };
    for (const auto& c : cases) {
        TQuillDBConnection connection;
        connection.setConnectionString(QString::fromLatin1(c.given));
        EXPECT_EQ(connection.SafeConnectionString(), QString::fromLatin1(c.safe)) << c.given;
    }
}

TEST(QuillDBConnection, ReadsOneValueAndRecognisesSqlServer)
{
    const struct {
        const char* connectionString;
        const char* key;
        const char* value;
        bool mssql;
    } cases[] = {
        {"Provider=SQLOLEDB.1;Initial Catalog=Shop;Data Source=srv", "initial catalog", "Shop", true},
        {"provider=sqloledb;Data Source=srv", "DATA SOURCE", "srv", true},
        {"Provider=SQLNCLI11;Data Source=srv", "Initial Catalog", "", true},
        {"Provider=MSOLEDBSQL;Data Source=srv", "Initial Catalog", "", true},
        {"Provider=MSDASQL;Extended Properties=\"DRIVER=SQLOLEDB\"", "Provider", "MSDASQL", false},
        {"Provider=SQLite;Data Source=/tmp/x.db", "Source", "", false},
        {"DSN=pos", "Provider", "", false},
    };
    for (const auto& c : cases) {
        TQuillDBConnection connection;
        connection.setConnectionString(QString::fromLatin1(c.connectionString));
        EXPECT_EQ(connection.GetConnectionStringValue(QString::fromLatin1(c.key)), QString::fromLatin1(c.value))
            << c.connectionString;
        EXPECT_EQ(connection.isMSSQL(), c.mssql) << c.connectionString;
    }
}

}  // namespace
}  // namespace qmx
