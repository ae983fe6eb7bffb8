#pragma once

#include <QString>

namespace qmx {

class TXMLIniFile;

// The keys of section "Settings" of config.xml that the program settings record is read from,
// each with its default. The options dialog writes them under the same names.
namespace SettingsKeys {

template <typename T>
struct Key {
    const char* name;
    T defaultValue;
};

inline constexpr const char* Section = "Settings";

inline constexpr Key<bool> QmxMailIntegration{"QmxMailIntegration", false};
inline constexpr Key<const char*> QmxMailCClist{"QmxMailCClist", ""};
inline constexpr Key<int> QmxMailRetryDelay{"QmxMailRetryDelay", 15};
inline constexpr Key<bool> WindowsStartup{"WindowsStartup", true};
inline constexpr Key<bool> TimedSyncEnabled{"TimedSyncEnabled", false};
inline constexpr Key<int> TimedHours{"TimedHours", 1};
// Read values are kept within MinWebOrderChecksPerHour..MaxWebOrderChecksPerHour.
inline constexpr Key<int> WebOrderChecksPerHour{"WebOrderChecksPerHour", 4};
inline constexpr int MinWebOrderChecksPerHour = 4;
inline constexpr int MaxWebOrderChecksPerHour = 12;
inline constexpr Key<bool> WebOrderTrimming{"WebOrderTrimming", false};
inline constexpr Key<int> WebOrderTrimmingAmount{"WebOrderTrimmingAmount", 90};
inline constexpr Key<int> WebOrderTrimmingInterval{"WebOrderTrimmingInterval", 0};
inline constexpr Key<bool> NewWebOrderSoundEnabled{"NewWebOrderSoundEnabled", false};
inline constexpr Key<const char*> NewWebOrderSoundFile{"NewWebOrderSoundFile", "NewOrder.wav"};
inline constexpr Key<bool> OrderDisplaysNotice{"OrderDisplaysNotice", true};
inline constexpr Key<int> BlockSizeASCII{"BlockSizeASCII", 600};
inline constexpr Key<int> BlockSizeBinary{"BlockSizeBinary", 500};
inline constexpr Key<bool> EnableDebugLogging{"EnableDebugLogging", false};
inline constexpr Key<bool> AutoUpdate{"AutoUpdate", false};
inline constexpr Key<const char*> RunProgramPath{"RunProgramPath", "C:\\Program Files\\ACME Software\\RurazoDoRID.exe"};
inline constexpr Key<const char*> RunProgramParams{"RunProgramParams", ""};
inline constexpr Key<bool> RunProgram{"RunProgram", false};
// Forced off while the table definitions have no customer table.
inline constexpr Key<bool> DownloadWebOrders{"DownloadWebOrders", true};
inline constexpr Key<bool> NotifyOnOrder{"NotifyOnOrder", false};
inline constexpr Key<bool> AutoCycleWebStoreProfiles{"AutoCycleWebStoreProfiles", true};
inline constexpr Key<bool> LogFiltering{"LogFiltering", false};
inline constexpr Key<bool> ShowLogWindow{"ShowLogWindow", true};

// The key's value in section Settings, or its default when missing or not readable.
bool read(TXMLIniFile& iniFile, const Key<bool>& key);
int read(TXMLIniFile& iniFile, const Key<int>& key);
QString read(TXMLIniFile& iniFile, const Key<const char*>& key);

}  // namespace SettingsKeys
}  // namespace qmx
