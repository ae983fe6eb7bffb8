#pragma once

#include "config/webstore_setting.h"
#include "foundation/command_line.h"
#include "foundation/log_types.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <functional>

namespace qmx {

class TQuillmartCrypto;
class TXMLIniFile;
class WindowsStartupEntry;

// Whether a table-definition document is loaded that has no table named customer: web orders
// then have nowhere to go. No document at all is not such a document.
bool lacksCustomerTable(const QDomDocument& tableXML);
// What the shop is told where that keeps web orders from being downloaded.
QString noCustomerTableNote();

// What a settings reading changes outside the record. An empty function is skipped.
struct SettingsEffects {
    // Forgets the image folders whose checksums are cached.
    std::function<void()> clearImageFolderChecksums;
    std::function<void()> showPurgeCacheCommand;
    // The Get Web Orders button and its separator.
    std::function<void(bool visible)> showGetWebOrders;
    std::function<void(bool visible)> showLogView;
    // The "EnableDebugLogging" setting as just read.
    std::function<void(bool on)> enableDebugLogging;
};

// Keeps the program settings record and fills it from section "Settings" of config.xml and the
// current profile's PROFILE element.
class ProgramSettings {
public:
    // The current PROFILE element (null when there is none).
    using ProfileElementFunction = std::function<QDomElement()>;
    // Saves Profiles.XML; raises QmxException when it cannot.
    using SaveProfilesFunction = std::function<void()>;

    ProgramSettings(TXMLIniFile& iniFile, ProfileElementFunction currentProfile, SaveProfilesFunction saveProfiles,
                    TQuillmartCrypto& crypto, CommandLine commandLine, TQuillLogFunction log,
                    const WindowsStartupEntry& startupEntry, std::function<bool()> lacksCustomerTable,
                    SettingsEffects effects);

    const TQmxWebstoreSetting& Setting() const { return m_setting; }
    // The profile load sets the profile's names here.
    TQmxWebstoreSetting& Setting() { return m_setting; }

    // Re-reads every setting into the record. A plain profile password is encrypted in the
    // profile and Profiles.XML saved first, so that it never stays on disk in the clear.
    // Failures to save or to read the password are logged in red and the reading goes on.
    // Logs "Settings loaded/refresh" in green unless silent.
    void UpdateSettings(bool silent);

private:
    void readMailAndTimingKeys();
    void applyStartWithWindows(bool wasStartingWithWindows);
    void readProfileCredentials();
    void encryptPlainPassword(QDomElement profile);
    void readProgramKeys();

    TXMLIniFile& m_iniFile;
    ProfileElementFunction m_currentProfile;
    SaveProfilesFunction m_saveProfiles;
    TQuillmartCrypto& m_crypto;
    CommandLine m_commandLine;
    TQuillLogFunction m_log;
    const WindowsStartupEntry& m_startupEntry;
    std::function<bool()> m_lacksCustomerTable;
    SettingsEffects m_effects;
    TQmxWebstoreSetting m_setting;
};

}  // namespace qmx
