/*
 * Takes the XML account document a web store returns and carries out what it holds. At login
 * LoadStoreDataXML parses the text into m_storeDataXML and applyAccount works through it in a
 * fixed order, saving the document at the end; an exception from a step leads to fail. A profile
 * load uses LoadStoreConfigXML instead, which starts from the saved copy and runs no commands,
 * migration or messages. Both paths meet in loadAccountOptions, and the option getters give their
 * defaults while there is no document.
 */
#include "config/account_data.h"

#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/program_settings.h"
#include "config/table_definitions.h"
#include "platform/exception.h"

#include <algorithm>
#include <limits>

namespace qmx {
namespace {

const QString kMessagesSection = QStringLiteral("STRINGS");

// The same default on every path, so that an account without ID is recognised at the next login
// instead of purging the caches each time.
QString accountId(const QDomElement& account)
{
    return XMLAttribAsStringLiteral(account, QStringLiteral("ID"), QStringLiteral("?whoknows?"));
}

// The record keeps 32-bit values.
int toInt(qint64 value)
{
    // Clamps where a plain cast would wrap: an option of 3000000000 gives 2147483647 and not a
    // negative number.
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The children of the account's first list element (COMMANDS, MESSAGES) with that tag.
QList<QDomElement> listed(const QDomElement& account, const QString& list, const QString& item)
{
    // The items are collected before the caller handles the first one, so changing the document
    // meanwhile does not upset the walk. A missing list gives no items.
    QList<QDomElement> items;
    for (QDomElement e = account.firstChildElement(list).firstChildElement(item); !e.isNull();
         e = e.nextSiblingElement(item))
        items.append(e);
    return items;
}

}  // namespace

// Empty log functions are replaced by ones that do nothing, so later calls need no test.
// m_pushedConfigurations is built from m_log and must stay declared after it. The objects passed
// by reference must outlive this one.
AccountData::AccountData(ProfileDocumentStore& store, TableDefinitions& tables, TXMLIniFile& iniFile,
                         ProgramSettings& settings, QString mailTemplateDir, bool debugMode, AccountDataHost& host,
                         TQuillLogFunction log, DebugLineFunction debugLine)
    : m_store(store)
    , m_tables(tables)
    , m_iniFile(iniFile)
    , m_settings(settings)
    , m_debugMode(debugMode)
    , m_host(host)
    , m_log(log ? std::move(log) : TQuillLogFunction([](const QString&, quint32) {}))
    , m_debugLine(debugLine ? std::move(debugLine) : DebugLineFunction([](const QString&) {}))
    , m_pushedConfigurations(tables, std::move(mailTemplateDir), host, m_log)
{
}

// The parsed document goes straight into the member because account() and the option getters read
// it there. A failure resets the document and the options only; commands already run and messages
// already written keep their effect.
QDomDocument AccountData::LoadStoreDataXML(const QString& accountData)
{
    try {
        QString reason;
        m_storeDataXML = parseWideStringXML(accountData, QStringLiteral("accountdata"), &reason);
        if (m_storeDataXML.isNull())
            throw QmxException(reason);
        const QDomElement account = this->account();
        if (account.isNull())
            throw QmxException(QStringLiteral("the account data has no ACCOUNT root element"));
        applyAccount(account);
    } catch (const QmxException& e) {
        fail(e.message());
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    return m_storeDataXML;
}

// The identity check must precede loadAccountOptions, whose adoptAccountId takes over a new ID
// without purging; in the other order a change of web store would go unnoticed. Saving comes last,
// when the pushed configurations have been taken out of the document.
void AccountData::applyAccount(const QDomElement& account)
{
    runCommands(account);
    const QDomElement migration = account.firstChildElement(QStringLiteral("MIGRATION"));
    if (!migration.isNull())
        m_host.migrateTables(migration);
    checkWebStoreIdentity(account);
    writeMessages(account);
    loadAccountOptions();
    m_settings.UpdateSettings(false);
    SaveStoreConfigFile();
}

void AccountData::fail(const QString& reason)
{
    m_storeDataXML = QDomDocument();
    m_storeConfig = TQuillWebStoreConfig();
    m_log(QStringLiteral("Error Parsing Auth: ") + reason, LogColor::Red);
}

void AccountData::runCommands(const QDomElement& account)
{
    for (const QDomElement& command : listed(account, QStringLiteral("COMMANDS"), QStringLiteral("COMMAND")))
        m_host.processLocalCommand(XMLAttribAsString(command, QStringLiteral("NAME"), QString()),
                                   GetElementContent(command, QString()));
}

// A profile without an ID reads as an empty text. If the account has none either, its ID counts as
// ?whoknows?, so the caches are purged once and that text is stored; the next login finds both
// equal and returns early.
void AccountData::checkWebStoreIdentity(const QDomElement& account)
{
    QDomElement profile = m_host.currentSyncProfile();
    const QString id = accountId(account);
    if (profile.isNull() || profile.attribute(QStringLiteral("ID")) == id)
        return;
    // The checksum caches describe what another web store holds.
    m_log(QStringLiteral("New WebStore detected - purging the cache!"), LogColor::Blue);
    // Purging comes before the new ID is set, so if it raises, the profile keeps its old ID and
    // the next login tries again.
    m_host.purgeCache();
    m_debugLine(QStringLiteral("Cached Purged, saving profiles & current tables.xml"));
    profile.setAttribute(QStringLiteral("ID"), id);
    m_host.saveWebstoreSyncProfiles();
    m_tables.SaveTableFile(false, true);
}

void AccountData::writeMessages(const QDomElement& account)
{
    for (const QDomElement& message : listed(account, QStringLiteral("MESSAGES"), QStringLiteral("MESSAGE"))) {
        const QString name = XMLAttribAsString(message, QStringLiteral("NAME"), QString());
        // A message without SECTION goes to STRINGS. The test below is exact, so "strings" is
        // refused, although the settings would store it under the same element.
        const QString section = XMLAttribAsString(message, QStringLiteral("SECTION"), kMessagesSection);
        // The other sections hold the program's own settings, which the web store may not change.
        if (section != kMessagesSection) {
            m_log(QStringLiteral("Ignoring the message %1 for section %2: the web store may only write section %3")
                      .arg(name, section, kMessagesSection),
                  LogColor::Red);
            continue;
        }
        // A name the settings cannot store, such as one with a blank, costs only this message;
        // uncaught, the exception would end the whole login in fail.
        try {
            m_iniFile.WriteString(section, name, message.attribute(QStringLiteral("VALUE")));
        } catch (const QmxException& e) {
            m_log(QStringLiteral("Ignoring the message %1: %2").arg(name, e.message()), LogColor::Red);
        }
    }
}

// The options are read before the test for a document, so that a profile without one gets the
// defaults. The ID is adopted only when install reports that the program goes on.
void AccountData::loadAccountOptions()
{
    readOptions();
    const QDomElement account = this->account();
    if (account.isNull())
        return;
    if (m_pushedConfigurations.install(account) == PushedConfigurations::Outcome::ProgramGoesOn)
        adoptAccountId(account);
}

void AccountData::readOptions()
{
    using namespace AccountOptions;
    m_storeConfig = TQuillWebStoreConfig();
    m_storeConfig.MaxImageProfileCount =
        toInt(GetAccountOptionAsInteger(QString::fromUtf8(MaxImageProfiles.name), MaxImageProfiles.defaultValue));
    m_storeConfig.HashedPasswords =
        GetAccountOptionAsBool(QString::fromUtf8(HashedPasswords.name), HashedPasswords.defaultValue);
    m_storeConfig.HashEncryptionCost =
        toInt(GetAccountOptionAsInteger(QString::fromUtf8(HashCost.name), HashCost.defaultValue));
    // Without a document the defaults hide the designer, so that one profile's permission does
    // not carry over to the next.
    m_host.showTableDesignerCommand(
        GetAccountOptionAsBool(QString::fromUtf8(AllowDatasourceConfig.name), AllowDatasourceConfig.defaultValue));
    m_host.showPasswordEncryptionCommand(m_debugMode);
}

void AccountData::adoptAccountId(const QDomElement& account)
{
    QDomElement profile = m_host.currentSyncProfile();
    const QString id = accountId(account);
    if (profile.isNull() || XMLAttribAsStringLiteral(profile, QStringLiteral("ID"), QStringLiteral("???")) == id)
        return;
    profile.setAttribute(QStringLiteral("ID"), id);
    m_host.saveWebstoreSyncProfiles();
}

void AccountData::LoadStoreConfigXML()
{
    // A profile without its own account document gets the defaults, not the previous profile's.
    m_storeDataXML = QDomDocument();
    // Loading into a local keeps the member null when the load fails, whatever was put into the
    // argument by then.
    QDomDocument loaded;
    if (m_store.LoadXmlFromFile(loaded, QStringLiteral("StoreAccount"), QStringLiteral("StoreConfig.XML"), true, false))
        m_storeDataXML = loaded;
    loadAccountOptions();
}

void AccountData::ClearStoreData()
{
    m_storeDataXML = QDomDocument();
    m_storeConfig = TQuillWebStoreConfig();
}

// The option lookups start here. Without a document, or with a root not spelled exactly ACCOUNT,
// the result is null; a null element has null children, so no option is found.
QDomElement AccountData::account() const
{
    const QDomElement root = m_storeDataXML.documentElement();
    return root.tagName() == u"ACCOUNT" ? root : QDomElement();
}

QDomElement AccountData::GetAccountOptionElement(const QString& name) const
{
    return childNamed(account().firstChildElement(QStringLiteral("OPTIONS")), QStringLiteral("OPTION"),
                      QStringLiteral("NAME"), name);
}

qint64 AccountData::GetAccountOptionAsInteger(const QString& name, qint64 defaultValue) const
{
    return XMLAttribAsInteger(GetAccountOptionElement(name), QStringLiteral("VALUE"), defaultValue, -1, -1);
}

bool AccountData::GetAccountOptionAsBool(const QString& name, bool defaultValue) const
{
    return XMLAttribAsBool(GetAccountOptionElement(name), QStringLiteral("VALUE"), defaultValue);
}

void AccountData::SaveStoreConfigFile()
{
    m_store.SaveStoreConfigFile(m_storeDataXML);
}

}  // namespace qmx
