#pragma once

#include <QString>

namespace qmx {

// The store address of a profile that has none yet; the welcome prompt recognises a profile
// that was never set up by it.
inline QString placeholderStoreURL()
{
    return QStringLiteral("https://test.quillmart.invalid/store/");
}

// The program settings, read from section "Settings" of config.xml and from the current
// profile (ProgramSettings::UpdateSettings). Every field starts zero, false or empty: that is
// the state before the first reading, which the start-with-Windows entry relies on.
struct TQmxWebstoreSetting {
    bool LogFiltering = false;
    bool StartWithWindows = false;
    QString WebstoreURL;
    bool bRunProgram = false;
    bool RMSMode = false;
    QString Username;
    QString Password;  // plain; never logged
    bool AutoCycleWebStoreProfiles = false;
    QString DepartmentTableName;
    QString ProfileName;          // set by the profile load
    QString ProfileInternalName;  // set by the profile load
    bool EnableDebugLogging = false;
    bool WebOrderVisualNotification = false;
    QString NewWebOrderSoundFile;
    bool NewWebOrderSoundEnabled = false;
    QString RunProgramPAth;
    QString RunProgramPArams;
    bool TimedSync = false;
    int TimedHourInterval = 0;
    bool LargeImage = false;
    bool WebOrderTrimming = false;
    int WebOrderTrimmingAmount = 0;
    int WebOrderTrimmingInterval = 0;  // 0 days, 1 weeks, 2 months, 3 years
    bool AutoUpdate = false;
    bool NotifyOnOrder = false;
    int WebOrderChecksPerHour = 0;
    bool QmxMailIntegration = false;
    QString QmxMailCCRecipientList;  // comma-separated
    int QmxMailRetryDelay = 0;
    int BlockSizeASCII = 0;
    int BlockSizeBinary = 0;
    bool DownloadWebOrders = false;
    // Downloads are asked for, but the profile's table definitions have no customer table, so
    // none happen (DownloadWebOrders is false).
    bool WebOrdersLackCustomerTable = false;
};

}  // namespace qmx
