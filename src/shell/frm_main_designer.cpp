// The main window's side of the table designer: its File-menu command, shown as the account
// allows, and the save of the designer's copy once the window closes.
#include "shell/frm_main.h"

#include "config/profile_document_store.h"
#include "config/table_definitions.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "foundation/log_types.h"
#include "platform/exception.h"
#include "platform/prompts.h"
#include "sync/cache_tables.h"
#include "sync/configuration_tests.h"
#include "ui/datasource_editor.h"
#include "ui/frm_datasources.h"
#include "ui/frm_table_wizard.h"
#include "ui/mapping_editor_columns.h"
#include "ui/table_document_save.h"

#include <QAction>
#include <QDir>
#include <QMenu>

namespace qmx {

void TfrmMain::addTableDesignerCommand(QMenu* file)
{
    m_tableDesignerItem =
        file->addAction(QStringLiteral("Configure Data Sources.."), this, &TfrmMain::ConfigureDataSources1Click);
    m_tableDesignerItem->setObjectName(QStringLiteral("ConfigureDataSources1"));
    m_tableDesignerItem->setVisible(false);
}

void TfrmMain::showTableDesignerCommand(bool visible)
{
    m_tableDesignerItem->setVisible(visible);
}

void TfrmMain::ConfigureDataSources1Click()
{
    if (GetSyncInProgress())
        return;
    const QString caption = QStringLiteral("Quillmart Commerce - Data source Configuration");
    try {
        FieldDefinitions definitions =
            FieldDefinitions::fromFile(QDir(m_folders.InstallDir).filePath(QStringLiteral("fielddefs.xml")));
        ConfigurationTests tests(*m_dao, *m_posSession, *m_tables, *m_cacheTables);
        const MappingColumnCatalogue columns(*m_dao, *m_posSession);
        const TableWizardEnvironment wizard{
            .dao = *m_dao, .session = *m_posSession, .settings = *m_iniFile, .prompts = m_prompts};
        // The wizard opens over the window, which exists by the time a table can be chosen.
        QWidget* owner = this;
        DatasourceEditor editor(m_tables->TableXML(), std::move(definitions),
                                DatasourceEnvironment{.dao = *m_dao,
                                                      .tests = tests,
                                                      .columns = columns,
                                                      .prompts = m_prompts,
                                                      .editTableProperties = [&](QDomElement table) {
                                                          return editTableDefinition(owner, table, wizard);
                                                      }});
        // The designer works on a copy, which becomes the program's document when it is saved.
        TableDocumentStorage storage = tableDocumentStorage();
        storage.save = [this, &editor, saveFile = std::move(storage.save)](bool stampMTime) {
            m_tables->SetTableXML(editor.document());
            saveFile(stampMTime);
        };
        TableDocumentSave saving(std::move(storage));
        TfrmDatasources window(editor, this);
        owner = &window;
        window.exec();
        // Nothing was edited, so nothing is written (not even a new MTIME).
        if (editor.bUnsavedChanges())
            saving.save(true, m_prompts, caption);
    } catch (const QmxException& e) {
        LogNew(QStringLiteral("ConfigureDataSources : ") + e.message(), LogColor::Red);
        m_prompts.message(PromptKind::Error, caption, e.message());
    }
}

}  // namespace qmx
