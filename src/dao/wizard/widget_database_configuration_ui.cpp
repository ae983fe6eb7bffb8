/*
 * Runs each configuration step as a modal dialog and hands its outcome back as a plain value once
 * the dialog has closed. The dialogs are local objects, so nothing of them outlives the call.
 */
#include "dao/wizard/widget_database_configuration_ui.h"

#include "dao/wizard/data_link_dialog.h"
#include "dao/wizard/frm_db_setup.h"
#include "dao/wizard/frm_db_wizard.h"
#include "foundation/controls/widget_prompts.h"

#include <QMessageBox>

namespace qmx {

WizardResult WidgetDatabaseConfigurationUi::runWizard(const WizardRequest& request, QWidget* owner)
{
    // The prompts must exist before the wizard that receives them, but their boxes belong over the
    // wizard, so the owner is set afterwards.
    WidgetPrompts prompts;
    TfrmDBWizard wizard(request, m_browser, prompts, ownerOr(owner));
    prompts.setOwner(&wizard);
    wizard.exec();
    // Read whatever way the dialog was closed; the exit code of exec is not looked at.
    return wizard.wizardResult();
}

std::optional<QString> WidgetDatabaseConfigurationUi::runDataLink(const QString& connectionString, QWidget* owner)
{
    DataLinkDialog dialog(connectionString, ownerOr(owner));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.connectionString();
}

void WidgetDatabaseConfigurationUi::runSetup(TQuillDBWizard& wizard, QWidget* owner)
{
    TfrmDBSetup setup(wizard, *this, ownerOr(owner));
    setup.exec();
}

bool WidgetDatabaseConfigurationUi::confirm(PromptKind kind, const QString& caption, const QString& text,
                                            QWidget* owner)
{
    const QMessageBox::Icon icon = kind == PromptKind::Error     ? QMessageBox::Critical
                                   : kind == PromptKind::Warning ? QMessageBox::Warning
                                                                 : QMessageBox::Question;
    QMessageBox box(icon, caption, text, QMessageBox::Yes | QMessageBox::No, ownerOr(owner));
    // Only Yes confirms; closing the box counts as a refusal.
    return box.exec() == QMessageBox::Yes;
}

}  // namespace qmx
