#pragma once

#include <QString>

namespace qmx {

struct MigrationContext;

// Takes over the old stand-alone mail program: its templates move into the new Data folder's
// MailTemplates, then the program is asked to close and its uninstallers are started.
class MailTakeover {
public:
    explicit MailTakeover(MigrationContext& context) : m_context(context) {}

    // installerId: the installer identifier of the product being installed, braces allowed.
    void run(const QString& installerId);

    // The old mail program's folder, or empty when none is found.
    QString FindMailInstallPath(const QString& installerId);
    // True when the templates folder below the path was carried over and removed.
    bool MigrateMailTemplates(const QString& mailInstallPath);
    void RunUninstallers(const QString& folder);

private:
    void warnNotFound(const QString& installerId);

    MigrationContext& m_context;
};

}  // namespace qmx
