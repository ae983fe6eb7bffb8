/*
 * Declares the widget version of the configuration dialogs, which holds the two things its calls
 * share: a fallback owner window and a server browser.
 */
#pragma once

#include "dao/wizard/database_configuration_ui.h"
#include "dao/wizard/sql_server_browser.h"

namespace qmx {

// The database configuration as modal dialogs over the owner given, or the default owner.
class WidgetDatabaseConfigurationUi : public DatabaseConfigurationUi {
public:
    explicit WidgetDatabaseConfigurationUi(QWidget* defaultOwner = nullptr, db::ConnectionSettings settings = {})
        : m_defaultOwner(defaultOwner), m_browser(std::move(settings))
    {
    }
    void setDefaultOwner(QWidget* owner) { m_defaultOwner = owner; }

    WizardResult runWizard(const WizardRequest& request, QWidget* owner) override;
    std::optional<QString> runDataLink(const QString& connectionString, QWidget* owner) override;
    void runSetup(TQuillDBWizard& wizard, QWidget* owner) override;
    bool confirm(PromptKind kind, const QString& caption, const QString& text, QWidget* owner) override;

private:
    // With no owner given and no default set this is null, and the dialog opens without a parent.
    QWidget* ownerOr(QWidget* owner) const { return owner ? owner : m_defaultOwner; }

    // Not owned and not cleared here, so it must be replaced before that window is destroyed.
    QWidget* m_defaultOwner;
    DatabaseServerBrowser m_browser;
};

}  // namespace qmx
