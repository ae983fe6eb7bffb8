/*
 * Moves the values of config.ini into one settings object, adds two values from the registry,
 * saves the object as config.xml and then retires the INI file. OldIniFile splits the text into
 * sections and keys, newIniKeyName picks the name a value is stored under, and isPassword decides
 * what is encrypted. The order of steps matters: the INI file is touched after the single save has
 * succeeded, so each earlier return leaves it as it was.
 */
#include "migration/ini_conversion.h"

#include "common/xml_ini_file.h"
#include "foundation/crypto.h"
#include "migration/changes.h"
#include "migration/migration_context.h"
#include "migration/migration_log.h"
#include "migration/old_ini_file.h"
#include "platform/exception.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qmx {
namespace {

// Old key and new key; "0" keeps the old name.
const struct {
    const char* oldKey;
    const char* newKey;
} kOldToNewIniKeyMapping[] = {
    {"AutoCycleWebStoreProfiles", "0"},
    {"AutoUpdate", "0"},
    {"AutoTimeSync", "TimedSyncEnabled"},
    {"LastPage", "0"},
    {"WindowsStartup", "0"},
    {"NotifyOnOrder", "0"},
    {"TimedHours", "0"},
    {"RunProgram", "0"},
    {"RunProgramPath", "0"},
    {"RunProgramParams", "0"},
    {"OrderDisplaysNotice", "0"},
    {"BlockSizeASCII", "0"},
    {"BlockSizeBinary", "0"},
    {"DontShowSDKWelcome", "0"},
    {"DownloadWebOrders", "0"},
    {"OrderPlaysSound", "NewWebOrderSoundEnabled"},
    {"OrderWaveFile", "NewWebOrderSoundFile"},
    {"DeleteOldWebOrders", "WebOrderTrimming"},
    {"MailCustomer", "QmxMailIntegration"},
    {"DeleteOldWebOrdersAmount", "WebOrderTrimmingAmount"},
    {"DeleteOldWebOrdersInterval", "WebOrderTrimmingInterval"},
};

// Tests the old key name, both to choose what is encrypted and to choose the lines left out of
// config.old, so the two uses agree. A password key in NOTIFY is therefore still recognised,
// although it is stored as Cashier_password.
bool isPassword(const QString& key)
{
    return key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
}

// Expects the section in upper case, since NOTIFY is compared exactly. That section is settled
// before the table is searched, so AutoTimeSync becomes Cashier_AutoTimeSync there and
// TimedSyncEnabled in other sections.
QString newIniKeyName(const QString& upperSection, const QString& oldKey)
{
    if (upperSection == QLatin1String("NOTIFY"))
        return QStringLiteral("Cashier_%1").arg(oldKey);
    for (const auto& mapping : kOldToNewIniKeyMapping) {
        const QString newKey = QString::fromLatin1(mapping.newKey);
        // The length test passes over the "0" entries, which fall through to the old name as the
        // file spells it: autotimesync gives TimedSyncEnabled, while lastpage stays lastpage.
        if (oldKey.compare(QLatin1String(mapping.oldKey), Qt::CaseInsensitive) == 0 && newKey.size() > 1)
            return newKey;
    }
    return oldKey;
}

}  // namespace

void IniConversion::run()
{
    const QDir data(m_context.dataDir());
    const QString iniPath = data.filePath(QStringLiteral("config.ini"));
    if (!QFileInfo::exists(iniPath))
        return;
    const QString xmlPath = data.filePath(QStringLiteral("config.xml"));
    MigrationLog& log = m_context.log;
    const auto settings = m_context.changes.openSettings(xmlPath);
    log.AddLogLine(QStringLiteral("Config.ini exists.."));
    if (!settings->unreadableFileNotice().isEmpty())
        log.AddLogLine(QStringLiteral("WARNING: ") + settings->unreadableFileNotice());

    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly)) {
        log.AddLogLine(QStringLiteral("ERROR: Cannot read %1: %2; the settings are not converted")
                           .arg(QDir::toNativeSeparators(iniPath), file.errorString()));
        return;
    }
    const OldIniFile ini = OldIniFile::parse(file.readAll());
    file.close();
    for (const int line : ini.skippedLines())
        log.AddLogLine(QStringLiteral("WARNING: Line %1 of config.ini is neither a section nor a key and is skipped").arg(line));

    for (const OldIniFile::Section& section : ini.sections()) {
        const QString upperSection = section.name.toUpper();
        for (const OldIniFile::Key& key : section.keys) {
            const QString newKey = newIniKeyName(upperSection, key.name);
            log.AddLogLine(QStringLiteral("Migrating config\\%1\\%2").arg(upperSection, newKey));
            // No document that holds the password is saved with it in the clear.
            const bool encrypt =
                isPassword(key.name) && !key.value.isEmpty() && !TQuillmartCrypto::isEncrypted(key.value);
            // Each key has its own try, so a write that throws costs that key alone and the loop
            // goes on.
            try {
                settings->WriteString(upperSection, newKey, encrypt ? m_crypto.EncryptString(key.value) : key.value);
            } catch (const QmxException& e) {
                log.AddLogLine(QStringLiteral("ERROR: config\\%1\\%2 is not carried over: %3").arg(upperSection, newKey, e.message()));
            }
        }
    }

    const RegistryKey mail(RegistryRoot::CurrentUser, QStringLiteral("\\Software\\Quillmart Limited\\Qmx Mail"));
    // Both values share one try: when the first write throws, the second is not attempted, yet the
    // save below still takes place.
    try {
        settings->WriteString(QStringLiteral("Settings"), QStringLiteral("QmxMailCClist"),
                              mail.readString(QStringLiteral("CClist")));
        settings->WriteString(QStringLiteral("Settings"), QStringLiteral("QmxMailRetryDelay"),
                              mail.readString(QStringLiteral("RetryDelay"), QStringLiteral("15")));
    } catch (const QmxException& e) {
        log.AddLogLine(QStringLiteral("ERROR: The Qmx Mail settings are not carried over: ") + e.message());
    }

    QString error;
    if (!m_context.changes.saveSettings(*settings, xmlPath, &error)) {
        log.AddLogLine(QStringLiteral("ERROR: config.xml cannot be saved, config.ini is kept for the next migration: ") + error);
        return;
    }
    // The text is rebuilt from the raw lines, so comments and repeated keys stay in config.old,
    // while password lines go, repeated ones included.
    retireIniFile(ini.withoutKeys([](const OldIniFile::Key& key) { return isPassword(key.name); }));
}

// The copy is written first, and || stops at a failed write, so config.ini is removed only after
// config.old was written. If the removal fails, both files remain and the next run converts
// config.ini again.
void IniConversion::retireIniFile(const QByteArray& withoutPasswords)
{
    const QDir data(m_context.dataDir());
    const QString iniPath = data.filePath(QStringLiteral("config.ini"));
    const QString oldPath = data.filePath(QStringLiteral("config.old"));
    QString error;
    if (!m_context.changes.writeFile(oldPath, withoutPasswords, &error) || !m_context.changes.removeFile(iniPath, &error))
        m_context.log.AddLogLine(QStringLiteral("ERROR: config.ini is not renamed to config.old: ") + error);
}

}  // namespace qmx
