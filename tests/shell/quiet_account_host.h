#pragma once

#include "config/account_data_host.h"

#include <functional>

namespace qmx::test {

// The account data needs little of the main window in these tests: the current profile and
// saving the profiles, when given; everything else does nothing.
class QuietAccountHost : public AccountDataHost {
public:
    QuietAccountHost(std::function<QDomElement()> currentProfile = {}, std::function<void()> saveProfiles = {})
        : m_currentProfile(std::move(currentProfile)), m_saveProfiles(std::move(saveProfiles))
    {
    }
    void processLocalCommand(const QString&, const QString&) override {}
    void migrateTables(const QDomElement&) override {}
    void purgeCache() override {}
    QDomElement currentSyncProfile() override { return m_currentProfile ? m_currentProfile() : QDomElement(); }
    void saveWebstoreSyncProfiles() override
    {
        if (m_saveProfiles)
            m_saveProfiles();
    }
    void fillEmptySummary() override {}
    void RefreshProductEdition() override {}
    void showTableDesignerCommand(bool) override {}
    void showPasswordEncryptionCommand(bool) override {}
    std::optional<QString> selectEdition(const QStringList&) override { return std::nullopt; }
    void endProgram(const QString&) override {}
    void fillEmptyTableProperties() override {}
    void checkHelperConfig() override {}
    void rescanMailTemplates() override {}

private:
    std::function<QDomElement()> m_currentProfile;
    std::function<void()> m_saveProfiles;
};

}  // namespace qmx::test
