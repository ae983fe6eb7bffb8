/*
 * Carries the dialog's values between the settings record, the dialog and the configuration
 * document. fromSetting fills the values from the record, and writeOptionsSettings puts them back
 * under their keys; numbers are bounded by OptionsRanges in both directions. The cashiers' notify
 * choices travel separately, in a section of their own keyed by cashier. Nothing here calls
 * Save(); that is left to the caller.
 */
#include "ui/options_values.h"

#include "common/xml_ini_file.h"
#include "config/settings_keys.h"
#include "foundation/string_helpers.h"

namespace qmx {
namespace {

const QString kNotifySection = QStringLiteral("Notify");

QString keyName(const char* name)
{
    return QString::fromLatin1(name);
}

}  // namespace

// Cashiers and customer-login choices are not part of the record and keep their defaults here; the
// controller's constructor adds the cashiers.
OptionsValues OptionsValues::fromSetting(const TQmxWebstoreSetting& setting)
{
    OptionsValues values;
    values.webstoreURL = setting.WebstoreURL;
    values.username = setting.Username;
    values.password = setting.Password;
    values.startWithWindows = setting.StartWithWindows;
    values.autoUpdate = setting.AutoUpdate;
    // Entries are kept as typed, blanks and empty ones too: the list is comma text.
    values.mailCCRecipients = fromCommaText(setting.QmxMailCCRecipientList);
    // Bounding on the way in means the dialog starts from a permitted number even when the stored
    // one lies outside the range.
    values.mailRetryDelay = OptionsRanges::QmxMailRetryDelay.bounded(setting.QmxMailRetryDelay);
    values.timedSync = setting.TimedSync;
    values.timedHours = OptionsRanges::TimedHours.bounded(setting.TimedHourInterval);
    values.webOrderVisualNotification = setting.WebOrderVisualNotification;
    values.newWebOrderSoundEnabled = setting.NewWebOrderSoundEnabled;
    values.newWebOrderSoundFile = setting.NewWebOrderSoundFile;
    values.blockSizeASCII = OptionsRanges::BlockSizeASCII.bounded(setting.BlockSizeASCII);
    values.blockSizeBinary = OptionsRanges::BlockSizeBinary.bounded(setting.BlockSizeBinary);
    values.downloadWebOrders = setting.DownloadWebOrders;
    values.qmxMailIntegration = setting.QmxMailIntegration;
    values.webOrderTrimming = setting.WebOrderTrimming;
    values.webOrderTrimmingAmount = OptionsRanges::WebOrderTrimmingAmount.bounded(setting.WebOrderTrimmingAmount);
    values.webOrderTrimmingInterval =
        OptionsRanges::WebOrderTrimmingInterval.bounded(setting.WebOrderTrimmingInterval);
    values.notifyOnOrder = setting.NotifyOnOrder;
    values.runProgram = setting.bRunProgram;
    values.runProgramPath = setting.RunProgramPAth;
    values.runProgramParams = setting.RunProgramPArams;
    return values;
}

// The store address, user name and password are not written here although fromSetting reads them;
// the controller saves them with the profile's credentials.
void writeOptionsSettings(TXMLIniFile& iniFile, const OptionsValues& values)
{
    namespace K = SettingsKeys;
    const QString section = QString::fromLatin1(K::Section);
    // The key parameter is generic so that key constants of different types fit, as long as each
    // has a name that converts to const char*.
    auto writeBool = [&](const auto& key, bool value) { iniFile.WriteBool(section, keyName(key.name), value); };
    auto writeInteger = [&](const auto& key, int value) { iniFile.WriteInteger(section, keyName(key.name), value); };
    auto writeString = [&](const auto& key, const QString& value) {
        iniFile.WriteString(section, keyName(key.name), value);
    };
    writeBool(K::AutoUpdate, values.autoUpdate);
    writeBool(K::TimedSyncEnabled, values.timedSync);
    writeBool(K::RunProgram, values.runProgram);
    writeBool(K::QmxMailIntegration, values.qmxMailIntegration);
    writeString(K::RunProgramPath, values.runProgramPath);
    writeString(K::RunProgramParams, values.runProgramParams);
    // Bounded again because the values come back from the caller and may have changed since
    // fromSetting.
    writeInteger(K::BlockSizeASCII, OptionsRanges::BlockSizeASCII.bounded(values.blockSizeASCII));
    writeInteger(K::BlockSizeBinary, OptionsRanges::BlockSizeBinary.bounded(values.blockSizeBinary));
    writeBool(K::DownloadWebOrders, values.downloadWebOrders);
    writeBool(K::NewWebOrderSoundEnabled, values.newWebOrderSoundEnabled);
    writeString(K::NewWebOrderSoundFile, values.newWebOrderSoundFile);
    writeBool(K::OrderDisplaysNotice, values.webOrderVisualNotification);
    writeBool(K::WindowsStartup, values.startWithWindows);
    writeBool(K::NotifyOnOrder, values.notifyOnOrder);
    writeBool(K::WebOrderTrimming, values.webOrderTrimming);
    writeInteger(K::WebOrderTrimmingAmount,
                 OptionsRanges::WebOrderTrimmingAmount.bounded(values.webOrderTrimmingAmount));
    writeInteger(K::WebOrderTrimmingInterval,
                 OptionsRanges::WebOrderTrimmingInterval.bounded(values.webOrderTrimmingInterval));
    // While the interval cannot be edited its key is left alone, so the stored number survives an
    // OK instead of being replaced by the one in values.
    if (values.timedHoursEditable())
        writeInteger(K::TimedHours, OptionsRanges::TimedHours.bounded(values.timedHours));
    // The counterpart of fromCommaText in fromSetting; the two must use the same format for the
    // entries to come back unchanged.
    writeString(K::QmxMailCClist, toCommaText(values.mailCCRecipients));
    writeInteger(K::QmxMailRetryDelay, OptionsRanges::QmxMailRetryDelay.bounded(values.mailRetryDelay));
}

QList<OptionsCashier> withStoredNotifyChoices(TXMLIniFile& iniFile, QList<OptionsCashier> cashiers)
{
    // Reading a missing section would add it to the document.
    if (!iniFile.SectionExists(kNotifySection))
        return cashiers;
    // Once the section exists, each cashier's notify is overwritten: one without a stored key gets
    // false, whatever the list came with. If the section is missing, the early return above leaves
    // the incoming choices untouched.
    for (OptionsCashier& cashier : cashiers)
        cashier.notify = iniFile.ReadBool(kNotifySection, cashier.key(), false);
    return cashiers;
}

void writeNotifyChoices(TXMLIniFile& iniFile, const QList<OptionsCashier>& cashiers)
{
    // False is written as well as true, so clearing a tick replaces an earlier true. Keys of
    // cashiers not in the list are left as they are, and an empty list writes nothing; should two
    // cashiers share a key, the later one wins.
    for (const OptionsCashier& cashier : cashiers)
        iniFile.WriteBool(kNotifySection, cashier.key(), cashier.notify);
}

}  // namespace qmx
