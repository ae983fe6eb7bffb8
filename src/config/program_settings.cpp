/*
 * Fills the settings record from config.xml and the current profile, and passes on what the new
 * values ask for: the Windows startup entry, debug logging, and which commands and views are
 * shown. A reading takes the mail and timing keys first, then the startup entry, the profile's
 * credentials, the store URL and last the remaining program keys. The record is overwritten in
 * place, so during a reading it holds old and new values side by side. The profile element is
 * fetched anew through a function, so the next reading follows a change of profile.
 */
#include "config/program_settings.h"

#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/settings_keys.h"
#include "config/store_address.h"
#include "config/table_document.h"
#include "config/windows_startup.h"
#include "foundation/crypto.h"
#include "platform/exception.h"

#include <algorithm>

namespace qmx {
namespace {

QString stepError(const QString& step, const QString& message)
{
    return QStringLiteral("%1 : %2").arg(step, message);
}

}  // namespace

bool lacksCustomerTable(const QDomDocument& tableXML)
{
    // A null document answers false, so missing definitions are not mistaken for definitions
    // without a customer table.
    return !tableXML.isNull() && getTableDefinition(tableXML, QStringLiteral("customer")).isNull();
}

QString noCustomerTableNote()
{
    return QStringLiteral("Web orders are not downloaded: the profile's table definitions have no Customer table, "
                          "which an order's customer is written to. Add the Customer table to the profile's tables "
                          "to download them.");
}

// The settings file, the crypto object and the startup entry are held by reference and must
// outlive this object. The profile, save, log and customer table functions are called without a
// check, so they must not be empty; just the members of effects may be.
ProgramSettings::ProgramSettings(TXMLIniFile& iniFile, ProfileElementFunction currentProfile,
                                 SaveProfilesFunction saveProfiles, TQuillmartCrypto& crypto, CommandLine commandLine,
                                 TQuillLogFunction log, const WindowsStartupEntry& startupEntry,
                                 std::function<bool()> lacksCustomerTable, SettingsEffects effects)
    : m_iniFile(iniFile)
    , m_currentProfile(std::move(currentProfile))
    , m_saveProfiles(std::move(saveProfiles))
    , m_crypto(crypto)
    , m_commandLine(std::move(commandLine))
    , m_log(std::move(log))
    , m_startupEntry(startupEntry)
    , m_lacksCustomerTable(std::move(lacksCustomerTable))
    , m_effects(std::move(effects))
{
}

void ProgramSettings::UpdateSettings(bool silent)
{
    if (m_effects.clearImageFolderChecksums)
        m_effects.clearImageFolderChecksums();
    // Must be taken before readMailAndTimingKeys overwrites the setting; otherwise
    // applyStartWithWindows would compare the new value with itself and never see a change.
    const bool wasStartingWithWindows = m_setting.StartWithWindows;

    readMailAndTimingKeys();
    applyStartWithWindows(wasStartingWithWindows);
    readProfileCredentials();

    // A profile without a URL attribute gets the placeholder address, so the parser has a URL to
    // work on in that case too.
    const QString url = XMLAttribAsStringLiteral(m_currentProfile(), QStringLiteral("URL"), placeholderStoreURL());
    m_setting.WebstoreURL = ParseWebstoreURL(url);

    // Only the first command line argument is tested. The red line is logged on a silent reading
    // too, since silent governs just the closing message.
    if (m_commandLine.firstIs(QStringLiteral("/debug")) || m_commandLine.firstIs(QStringLiteral("/diagnose"))) {
        if (m_effects.showPurgeCacheCommand)
            m_effects.showPurgeCacheCommand();
        m_log(QStringLiteral("DEBUG MODE ACTIVE"), LogColor::Red);
    }

    readProgramKeys();

    if (!silent)
        m_log(QStringLiteral("Settings loaded/refresh"), LogColor::Green);
}

void ProgramSettings::readMailAndTimingKeys()
{
    using namespace SettingsKeys;
    m_setting.QmxMailIntegration = read(m_iniFile, QmxMailIntegration);
    m_setting.QmxMailCCRecipientList = read(m_iniFile, QmxMailCClist);
    m_setting.QmxMailRetryDelay = read(m_iniFile, QmxMailRetryDelay);
    m_setting.StartWithWindows = read(m_iniFile, WindowsStartup);
    m_setting.TimedSync = read(m_iniFile, TimedSyncEnabled);
    m_setting.TimedHourInterval = read(m_iniFile, TimedHours);
    // The clamp keeps a hand-edited config.xml from setting a rate outside the bounds: a value
    // below the minimum becomes the minimum, one above the maximum the maximum. The file itself
    // keeps what it had.
    m_setting.WebOrderChecksPerHour =
        std::clamp(read(m_iniFile, WebOrderChecksPerHour), MinWebOrderChecksPerHour, MaxWebOrderChecksPerHour);
    m_setting.WebOrderTrimming = read(m_iniFile, WebOrderTrimming);
    m_setting.WebOrderTrimmingAmount = read(m_iniFile, WebOrderTrimmingAmount);
    m_setting.WebOrderTrimmingInterval = read(m_iniFile, WebOrderTrimmingInterval);
    m_setting.NewWebOrderSoundEnabled = read(m_iniFile, NewWebOrderSoundEnabled);
    m_setting.NewWebOrderSoundFile = read(m_iniFile, NewWebOrderSoundFile);
    m_setting.WebOrderVisualNotification = read(m_iniFile, OrderDisplaysNotice);
    m_setting.BlockSizeASCII = read(m_iniFile, BlockSizeASCII);
    m_setting.BlockSizeBinary = read(m_iniFile, BlockSizeBinary);
    // The table depends on the profile, not on config.xml: a WEBNAVIGATION that is true selects
    // the web department table, and a missing attribute counts as false.
    m_setting.DepartmentTableName = XMLAttribAsBool(m_currentProfile(), QStringLiteral("WEBNAVIGATION"), false)
                                        ? QStringLiteral("Quillmart_WebDepartment")
                                        : QStringLiteral("Department");
}

// Only a change touches the Run value: starting with the setting off leaves a value that
// something else wrote alone.
void ProgramSettings::applyStartWithWindows(bool wasStartingWithWindows)
{
    if (!wasStartingWithWindows && m_setting.StartWithWindows)
        m_startupEntry.write();
    else if (wasStartingWithWindows && !m_setting.StartWithWindows)
        m_startupEntry.remove();
}

void ProgramSettings::readProfileCredentials()
{
    QDomElement profile = m_currentProfile();
    m_setting.Username = XMLAttribAsStringLiteral(profile, QStringLiteral("USERNAME"), QString());
    // The null test comes first because without a profile there is no element to write an
    // encrypted password to.
    if (!profile.isNull() &&
        !TQuillmartCrypto::isEncrypted(XMLAttribAsStringLiteral(profile, QStringLiteral("PASSWORD"), QString())))
        encryptPlainPassword(profile);
    try {
        // The attribute is read afresh, because encryptPlainPassword may just have replaced its
        // value.
        m_setting.Password =
            m_crypto.DecryptString(XMLAttribAsStringLiteral(profile, QStringLiteral("PASSWORD"), QString()));
    } catch (const QmxException& e) {
        // The rest of the settings still matter; the login will fail and say so.
        m_setting.Password.clear();
        // The password was cleared above, so one from an earlier reading or another profile is not
        // left in the record.
        m_log(stepError(QStringLiteral("Reading the profile password"), e.message()), LogColor::Red);
    }
}

// The element is passed by value, but the copy shares its data with the profile document, so the
// new attribute value is what m_saveProfiles writes and what the caller reads next.
void ProgramSettings::encryptPlainPassword(QDomElement profile)
{
    try {
        const QString plain = XMLAttribAsStringLiteral(profile, QStringLiteral("PASSWORD"), QString());
        // EncryptString runs before the attribute is set: when it raises, the attribute keeps its
        // old text and Profiles.XML is not saved.
        SetXMLAttribAsString(profile, QStringLiteral("PASSWORD"), m_crypto.EncryptString(plain));
        m_saveProfiles();
    } catch (const QmxException& e) {
        m_log(stepError(QStringLiteral("Saving the encrypted profile password"), e.message()), LogColor::Red);
    }
    // Stands outside the try block, so config.xml is saved even when encrypting the password or
    // saving the profiles failed. This save reports failure by its result, not by an exception.
    if (!m_iniFile.Save())
        m_log(stepError(QStringLiteral("Saving config.xml"), m_iniFile.lastError()), LogColor::Red);
}

void ProgramSettings::readProgramKeys()
{
    using namespace SettingsKeys;
    // LargeImage here and RMSMode below are fixed, not read from config.xml.
    m_setting.LargeImage = true;
    m_setting.EnableDebugLogging = read(m_iniFile, EnableDebugLogging);
    // Passed on as soon as it is read, before the remaining keys.
    if (m_effects.enableDebugLogging)
        m_effects.enableDebugLogging(m_setting.EnableDebugLogging);
    m_setting.RMSMode = true;
    m_setting.AutoUpdate = read(m_iniFile, AutoUpdate);
    m_setting.RunProgramPAth = read(m_iniFile, RunProgramPath);
    m_setting.RunProgramPArams = read(m_iniFile, RunProgramParams);
    m_setting.bRunProgram = read(m_iniFile, RunProgram);
    const bool downloadsAsked = read(m_iniFile, DownloadWebOrders);
    // The customer table is looked for just when downloads are asked for. Asked for with no such
    // table: the lack is true and downloads are off. Asked for with the table: false and on. Not
    // asked for: both are false, so the lack is not reported to a shop that wants no downloads.
    m_setting.WebOrdersLackCustomerTable = downloadsAsked && m_lacksCustomerTable();
    m_setting.DownloadWebOrders = downloadsAsked && !m_setting.WebOrdersLackCustomerTable;
    // Gets the resulting value, not the key as read, so the button is hidden as well when the
    // customer table is lacking.
    if (m_effects.showGetWebOrders)
        m_effects.showGetWebOrders(m_setting.DownloadWebOrders);
    m_setting.NotifyOnOrder = read(m_iniFile, NotifyOnOrder);
    m_setting.AutoCycleWebStoreProfiles = read(m_iniFile, AutoCycleWebStoreProfiles);
    m_setting.LogFiltering = read(m_iniFile, LogFiltering);
    // Kept out of the record: the value goes straight to the log view.
    const bool showLog = read(m_iniFile, ShowLogWindow);
    if (m_effects.showLogView)
        m_effects.showLogView(showLog);
}

}  // namespace qmx
