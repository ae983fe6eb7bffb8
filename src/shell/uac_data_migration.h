#pragma once

#include <QString>
#include <functional>

namespace qmx {

class Prompts;

// The one-time move of an older installation's data (left in the install folder's Data
// folder by Carryover) into the user's folders, through the elevated helper program.
class UacDataMigration {
public:
    enum class Result { NotNeeded, Migrated, Failed };

    UacDataMigration(const QString& installDir, const QString& roamingAppData,
                     const QString& localAppData, Prompts& prompts);

    // Runs the helper when the Data folder holds a Profiles.XML. On failure the error box has
    // been shown; the caller ends the program. keepWaiting is asked between polls so that a
    // request to terminate cuts the wait short.
    Result MigrateUACData(const std::function<bool()>& keepWaiting = [] { return true; });

    QString helperPath() const;
    QString pendingProfilesFile() const;

private:
    bool runHelper(const std::function<bool()>& keepWaiting);

    QString m_installDir;
    QString m_roamingAppData;
    QString m_localAppData;
    Prompts& m_prompts;
};

}  // namespace qmx
