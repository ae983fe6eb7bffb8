#pragma once

#include <QString>

namespace qmx {

struct MigrationContext;

// Carries earlier editions of the product over into the new installation: their connection
// string into the generic registry key and their data folders into the new Data folder. An
// edition whose data all came over loses its program file and uninstall record; one that did
// not keep them, so that the next run tries again.
class SyncInstallMigration {
public:
    explicit SyncInstallMigration(MigrationContext& context) : m_context(context) {}

    void MigrateOtherSyncInstalls();
    void MigrateDBConnectionString(const QString& installerId);

private:
    void migrateEdition(const QString& installerId);
    // True when every entry that should come over did.
    bool copyData(const QString& installFolder);
    void removeOldInstallation(const QString& installerId, const QString& installFolder);
    void writeGenericConnectionString(const QString& installerId, const QString& connectionString);

    MigrationContext& m_context;
};

}  // namespace qmx
