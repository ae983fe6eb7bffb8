#pragma once

#include "config/webstore_setting.h"
#include "ui/options_customer_login.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qmx {

class TXMLIniFile;

// The range a number setting of the options dialog may take; the controls and the writing
// share it, so a value edited elsewhere in config.xml cannot leave it either.
struct OptionsRange {
    int minimum;
    int maximum;
    int bounded(int value) const { return qBound(minimum, value, maximum); }
};

namespace OptionsRanges {
inline constexpr OptionsRange QmxMailRetryDelay{5, 300};
inline constexpr OptionsRange TimedHours{1, 12};
inline constexpr OptionsRange BlockSizeASCII{20, 1000};
inline constexpr OptionsRange BlockSizeBinary{1, 1000};
inline constexpr OptionsRange WebOrderTrimmingAmount{1, 365};
inline constexpr OptionsRange WebOrderTrimmingInterval{0, 3};
}  // namespace OptionsRanges

// A POS cashier who may be told of new web orders (section "Notify", key "Cashier_<id>").
struct OptionsCashier {
    QString id;
    QString name;
    bool notify = false;

    QString key() const { return QStringLiteral("Cashier_") + id; }
    bool operator==(const OptionsCashier&) const = default;
};

// Everything the options dialog lets the user change, as the controls hold it.
struct OptionsValues {
    QString webstoreURL;
    QString username;
    QString password;  // plain; never logged
    bool startWithWindows = false;
    bool autoUpdate = false;
    QStringList mailCCRecipients;
    int mailRetryDelay = 0;
    bool timedSync = false;
    int timedHours = 0;
    bool webOrderVisualNotification = false;
    bool newWebOrderSoundEnabled = false;
    QString newWebOrderSoundFile;
    int blockSizeASCII = 0;
    int blockSizeBinary = 0;
    bool downloadWebOrders = false;
    bool qmxMailIntegration = false;
    bool webOrderTrimming = false;
    int webOrderTrimmingAmount = 0;
    int webOrderTrimmingInterval = 0;
    bool notifyOnOrder = false;
    QList<OptionsCashier> cashiers;
    bool runProgram = false;
    QString runProgramPath;
    QString runProgramParams;
    // Not a setting: the cache tables are purged after OK.
    bool purgeCache = false;
    // The Customers page's columns once the user picked one or a customer mapping was edited;
    // OK then writes them into the POS settings row.
    std::optional<CustomerLoginChoice> customerLogin;
    // The columns the user picked on the Customers page (-1 where none); OK writes them into
    // the customer mappings. A mapping edited since keeps the source it was given.
    CustomerLoginChoice pickedCustomerLogin;

    // The values the dialog opens with, each number within its range.
    static OptionsValues fromSetting(const TQmxWebstoreSetting& setting);
    bool operator==(const OptionsValues&) const = default;

    // The sync interval list is enabled only while timed synchronisation is on, and the
    // interval is written only then.
    bool timedHoursEditable() const { return timedSync; }
};

// Writes the keys of section Settings in the order the settings record reads them back; the
// profile credentials and the cashiers are not settings keys. Raises QmxException when a value
// cannot be stored (a character XML cannot hold); the keys written before stay.
void writeOptionsSettings(TXMLIniFile& iniFile, const OptionsValues& values);

// The cashiers with the notify choice stored for each (false when none is).
QList<OptionsCashier> withStoredNotifyChoices(TXMLIniFile& iniFile, QList<OptionsCashier> cashiers);
void writeNotifyChoices(TXMLIniFile& iniFile, const QList<OptionsCashier>& cashiers);

}  // namespace qmx
