/*
 * Decides which page and values the options dialog opens with and carries out its OK. The
 * constructor copies the settings record into the initial values; accept() takes the edited values
 * back and writes them in steps that share m_env.iniFile: keys first, then the file save, then the
 * refresh of the settings record that its last check reads. The database is optional, so the
 * methods that need it test the pointer, the connection or m_trigger first. The trigger and the
 * connection wizard do not wait for accept() but act at once.
 */
#include "ui/options_controller.h"

#include "common/xml_ini_file.h"
#include "config/credentials_import.h"
#include "config/program_settings.h"
#include "config/settings_keys.h"
#include "dao/sql_session.h"
#include "platform/exception.h"
#include "platform/prompts.h"
#include "sync/webstore_url.h"

namespace qmx {
namespace {

const QString kLastPageKey = QStringLiteral("LastPage");

}  // namespace

bool credentialsComplete(const TQmxWebstoreSetting& setting)
{
    // Both addresses are compared in parsed form, not as typed. A one-character password makes the
    // result false even when the address is a real one.
    return ParseWebstoreURL(setting.WebstoreURL) != ParseWebstoreURL(placeholderStoreURL())
           && setting.Password.size() >= 2 && setting.Username.size() >= 2;
}

bool showWelcomeWhenUnconfigured(Prompts& prompts, const TQmxWebstoreSetting& setting, const QString& appName,
                                 const QString& version, const std::function<void()>& openSetup)
{
    if (credentialsComplete(setting))
        return false;
    prompts.message(PromptKind::Information, QStringLiteral("Welcome to ") + appName + u' ' + version,
                    QStringLiteral("Before you can use ") + appName
                        + QStringLiteral(" you must enter your Qmx Sync credentials (username/password and Webstore "
                                         "URL). \n\nClick OK to open the Qmx Sync configuration dialog to specify "
                                         "these now."),
                    true);
    // The true returned below means that setup was opened, not that it succeeded: the credentials
    // are not tested again afterwards.
    openSetup();
    return true;
}

// m_env has to stay declared before m_initial, whose initialiser reads the settings through it; by
// then the environment parameter has been moved from.
OptionsController::OptionsController(OptionsEnvironment environment, bool hasTableDocument,
                                     QList<OptionsCashier> cashiers)
    : m_env(std::move(environment)),
      m_hasTableDocument(hasTableDocument),
      m_initial(OptionsValues::fromSetting(m_env.settings.Setting()))
{
    m_initial.cashiers = withStoredNotifyChoices(m_env.iniFile, std::move(cashiers));
    // The trigger object keeps a reference to the session, so the session must outlive this
    // controller. Without a database m_trigger stays empty.
    if (m_env.database)
        m_trigger.emplace(m_env.database->session, m_env.database->runCommand);
}

OptionsPage OptionsController::initialPage(int requestedPage)
{
    if (!m_hasTableDocument)
        return OptionsPage::Setup;
    // Page 0 is a valid request and gives Setup; only a negative number falls through to LastPage.
    if (requestedPage >= 0)
        return optionsPageFromIndex(requestedPage);
    return optionsPageFromIndex(
        m_env.iniFile.ReadInteger(QString::fromLatin1(SettingsKeys::Section), kLastPageKey, 0));
}

void OptionsController::guarded(const QString& failurePrefix, const std::function<void()>& step)
{
    // Only exceptions derived from std::exception stop here. What the step did before the raise
    // stays done, and the rest of that step is skipped.
    try {
        step();
    } catch (const std::exception& e) {
        m_env.log(failurePrefix + exceptionMessage(e), LogColor::Red);
    }
}

void OptionsController::writeSettings(const OptionsValues& values, OptionsPage shownPage)
{
    writeOptionsSettings(m_env.iniFile, values);
    // A false result is logged and LastPage is still written; a raise would skip LastPage and be
    // logged by guarded() instead.
    if (!SaveProfileCredentials(m_env.currentProfile(), values.webstoreURL, values.username, values.password,
                                m_env.crypto))
        m_env.log(QStringLiteral("Failed to profile credentials!"), LogColor::Red);
    m_env.iniFile.WriteInteger(QString::fromLatin1(SettingsKeys::Section), kLastPageKey,
                               static_cast<int>(shownPage));
}

void OptionsController::writeCustomerLoginRow(const CustomerLoginChoice& choice)
{
    if (DbISConnected())
        writeCartwireRow(m_env.database->dao, m_env.database->session, choice);
}

void OptionsController::saveDocuments(const CustomerLoginChoice& customerLogin)
{
    // The mappings go into the document before saveTableFile, so that the saved file contains
    // them.
    if (m_env.database && m_env.tableDocument)
        applyCustomerLoginMappings(m_env.tableDocument(), customerLogin, m_env.database->dao,
                                   m_env.database->hashedPasswords);
    if (m_env.saveTableFile)
        m_env.saveTableFile();
    m_env.saveProfiles();
    // Save() reports failure by its result; raising turns it into an exception that guarded() can
    // log with the file's own error text.
    if (!m_env.iniFile.Save())
        throw EInOutError(m_env.iniFile.lastError());
}

void OptionsController::accept(const OptionsValues& values, OptionsPage shownPage)
{
    guarded(QStringLiteral("Failed to update settings: "), [&] { writeSettings(values, shownPage); });
    if (values.customerLogin)
        guarded(QStringLiteral("Failed to update db config: "), [&] { writeCustomerLoginRow(*values.customerLogin); });
    // Written before the save, so the choices are on disk with this OK and not only at the
    // next save of config.xml.
    guarded(QStringLiteral("Failed to update notify list: "),
            [&] { writeNotifyChoices(m_env.iniFile, values.cashiers); });
    guarded(QStringLiteral("Failed during config save: "), [&] { saveDocuments(values.pickedCustomerLogin); });
    // Has to follow the writes above, because the credentials check below reads the refreshed
    // record and not the values passed in.
    m_env.settings.UpdateSettings(false);
    if (values.purgeCache)
        m_env.purgeCache();
    if (!m_hasTableDocument && credentialsComplete(m_env.settings.Setting()))
        m_env.startFirstSync();
}

void OptionsController::configureIntegration()
{
    bool configured = false;
    try {
        configured = m_env.configureIntegration();
    } catch (const std::exception& e) {
        m_env.prompts.message(PromptKind::Error, QStringLiteral("No Config Available"), exceptionMessage(e));
        // Leaving here keeps the user from also being told that the integration has no attributes.
        return;
    }
    if (!configured)
        m_env.prompts.message(PromptKind::Information, QStringLiteral("No Config Available"),
                              QStringLiteral("This integration does not have any configurable attributes"));
}

bool OptionsController::DbISConnected() const
{
    return m_env.database && m_env.database->session.isOpen();
}

DatabaseDetails OptionsController::databaseDetails() const
{
    if (!m_env.database)
        return {};
    const auto& value = m_env.database->connectionValue;
    return {value(QStringLiteral("Provider")), value(QStringLiteral("Data Source")),
            value(QStringLiteral("Initial Catalog"))};
}

bool OptionsController::configureDatabase()
{
    return m_env.database && m_env.database->configure();
}

QList<OptionsCashier> OptionsController::readCashiers() const
{
    if (!m_env.database)
        return {};
    // The choices come from iniFile, so ticks changed in the dialog but not yet accepted are not
    // in the result.
    return withStoredNotifyChoices(m_env.iniFile, m_env.database->readCashiers());
}

CustomerLoginState OptionsController::customerLogin() const
{
    // Without a document the default state applies: both boxes disabled and both indexes -1.
    return m_env.tableDocument ? readCustomerLogin(m_env.tableDocument()) : CustomerLoginState();
}

bool OptionsController::committedTriggerOffered() const
{
    return DbISConnected() && m_env.database->dbType() == TQuillDBType::dbRMS;
}

bool OptionsController::committedTriggerPresent() const
{
    return m_trigger && m_trigger->getCommittedItemsTriggerStatus();
}

void OptionsController::setCommittedTrigger(bool enabled)
{
    // An offered trigger implies a database pointer, and the constructor fills m_trigger whenever
    // there is one, so the dereference holds.
    if (committedTriggerOffered())
        m_trigger->setCommittedItemsTriggerStatus(enabled);
}

}  // namespace qmx
