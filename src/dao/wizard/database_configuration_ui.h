#pragma once

#include "dao/wizard/sql_server_connection_string.h"
#include "platform/prompts.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace qmx {

class TQuillDBWizard;

// What the connection wizard starts with.
struct WizardRequest {
    QString hostName;      // "Data Source" of the current string
    QString databaseName;  // "Initial Catalog" of the current string
    QString provider;      // provider for the strings the wizard builds
    bool forceSqlAuthOnly = false;
    // The wizard's "..." action: the advanced configuration over the given window; true
    // when it connected.
    std::function<bool(QWidget* owner)> showAdvancedConfiguration;
};

enum class WizardOutcome {
    Finished,            // the login holds the user's choices
    AdvancedConnected,   // the "..." action configured and connected the database
    Cancelled,
};

struct WizardResult {
    WizardOutcome outcome = WizardOutcome::Cancelled;
    SqlServerLogin login;
};

// The windows of the database configuration, so that the wizard's logic runs without them
// in tests. Each call is modal; owner is the window to show over (null: the default owner).
class DatabaseConfigurationUi {
public:
    virtual ~DatabaseConfigurationUi() = default;

    // The SQL Server wizard.
    virtual WizardResult runWizard(const WizardRequest& request, QWidget* owner) = 0;
    // The editor of a raw connection string; nothing when the user cancels.
    virtual std::optional<QString> runDataLink(const QString& connectionString, QWidget* owner) = 0;
    // The "Database Setup" window for the wizard's connection.
    virtual void runSetup(TQuillDBWizard& wizard, QWidget* owner) = 0;
    // A question answered Yes (true) or No.
    virtual bool confirm(PromptKind kind, const QString& caption, const QString& text, QWidget* owner) = 0;
};

}  // namespace qmx
