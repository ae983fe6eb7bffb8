// The main window's side of the options dialog: the Options command, the dialog's opening
// from the settings record, and the welcome prompt of a profile without credentials.
#include "shell/frm_main.h"

#include "common/xml_ini_file.h"
#include "config/account_data.h"
#include "config/program_settings.h"
#include "config/table_definitions.h"
#include "config/webstore_profiles.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "platform/prompts.h"
#include "platform/shell.h"
#include "shell/helper_programs.h"
#include "shell/pos_database.h"
#include "config/profile_document_store.h"
#include "platform/exception.h"
#include "sync/cache_tables.h"
#include "sync/configuration_tests.h"
#include "sync/table_commands.h"
#include "images/image_directory.h"
#include "images/image_resizer.h"
#include "ui/frm_field_mappings.h"
#include "ui/frm_image_profiles.h"
#include "ui/frm_options.h"
#include "ui/mapping_editor.h"
#include "ui/mapping_editor_columns.h"
#include "ui/table_document_save.h"

#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <chrono>

namespace qmx {
namespace {

const QString kDefaultSupportPortal = QStringLiteral("https://support.quillmart.invalid");

}  // namespace

void TfrmMain::addOptionsCommand(QMenu* fileMenu)
{
    QAction* options = fileMenu->addAction(QStringLiteral("Configuration..."), this, &TfrmMain::mnuOptionsClick);
    options->setObjectName(QStringLiteral("mnuOptions"));
}

void TfrmMain::mnuOptionsClick()
{
    ShowConfig(-1);
}

QList<OptionsCashier> TfrmMain::cashiersToNotify()
{
    if (!m_posSession->isOpen() || m_posDatabase->DBType() != TQuillDBType::dbRMS)
        return {};
    QList<OptionsCashier> cashiers;
    try {
        if (!m_dao->tableExists(QStringLiteral("Cashier")))
            return {};
        const SqlRows rows = m_posSession->open(QStringLiteral("SELECT ID,Name FROM Cashier Order By Name"), {});
        for (qsizetype row = 0; row < rows.size(); ++row)
            cashiers.append({rows.field(row, QStringLiteral("ID")).asString(),
                             rows.field(row, QStringLiteral("Name")).asString()});
    } catch (const std::exception& e) {
        // The list then offers the cashiers read so far.
        DebugLog(QStringLiteral("Cannot read the cashiers: ") + QString::fromLocal8Bit(e.what()));
    }
    return cashiers;
}

std::optional<QString> TfrmMain::factoryDefaultTablesFile()
{
    const QString edition = getProfileEditionCode();
    if (!UpdateFactoryDefaults(edition)) {
        m_prompts.message(PromptKind::Error, QStringLiteral("Unable to Revert!"),
                          QStringLiteral("Error updating factory defaults, please contact Quillmart support for "
                                         "assistance. "));
        return std::nullopt;
    }
    return GetFactoryDefaultTableXML(edition);
}

void TfrmMain::ShowConfig(int pageIndex)
{
    if (GetSyncInProgress())
        return;
    // Every page edits this one document and saves its changes at once through one guard, so
    // no page's save can undo another's.
    const QDomDocument tableXML = m_tables->TableXML();
    TableDocumentSave saving(tableDocumentStorage());
    ConfigurationTests configurationTests(*m_dao, *m_posSession, *m_tables, *m_cacheTables);
    const MappingColumnCatalogue columnCatalogue(*m_dao, *m_posSession);
    std::unique_ptr<MappingEditor> mappings;
    if (!tableXML.isNull()) {
        mappings = std::make_unique<MappingEditor>(
            tableXML,
            MappingEditorEnvironment{
                .store = *m_store,
                .prompts = m_prompts,
                .confirm =
                    [this](const QString& caption, const QString& text) {
                        return QMessageBox::question(this, caption, text) == QMessageBox::Yes;
                    },
                .testSource =
                    [&configurationTests](const QDomElement& table, const QString& selectList) {
                        return configurationTests.ValidateTableConfiguration(table, selectList, {});
                    },
                .save = [this, &saving] { return saving.save(true, m_prompts, QStringLiteral("Field Mappings")); },
                .today = [] { return QDate::currentDate(); },
                .tests = {.table =
                              [&configurationTests](const QDomElement& table) {
                                  return configurationTests.testTableConfiguration(table);
                              },
                          .mapping =
                              [&configurationTests](const QDomElement& mapping) {
                                  return configurationTests.TestFieldMapping(mapping);
                              }},
                .columns = columnCatalogue,
                .dropCacheTable = [this](const QString& table) { return m_cacheTables->EmptyTable(table, true); },
                .databaseType = m_posDatabase->DBType()});
    }
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    bool firstLoginAsked = false;
    TableCommands commands(*m_dao, *m_posSession, engineLog());
    OptionsDatabase database{
        .dao = *m_dao,
        .session = *m_posSession,
        .dbType = [this] { return m_posDatabase->DBType(); },
        .connectionValue =
            [this](const QString& key) { return m_posDatabase->DBConnection().GetConnectionStringValue(key); },
        .configure = [this] { return m_posDatabase->QuillDBWizard().ConfigureDatabase(this); },
        .readCashiers = [this] { return cashiersToNotify(); },
        .runCommand = [&commands](const QString& sql) { commands.DoCommand(sql, true); },
        .hashedPasswords = m_accountData->StoreConfig().HashedPasswords};
    OptionsEnvironment environment{
        .iniFile = *m_iniFile,
        .settings = *m_settings,
        .crypto = *m_crypto,
        .prompts = m_prompts,
        .log = log,
        .currentProfile = [this] { return m_profiles->eleCurrentSyncProfile(); },
        .saveProfiles = [this] { m_profiles->saveWebstoreSyncProfiles(); },
        .purgeCache = [this] { m_cacheTables->purgeCache(true); },
        // A run refuses to start while a dialog is open: the first login waits for this one to close.
        .startFirstSync = [&firstLoginAsked] { firstLoginAsked = true; },
        .configureIntegration = [this] { return m_helpers->ExecuteHelperIfExists(QStringLiteral("/forceconfig")); },
        .database = &database};
    if (!tableXML.isNull()) {
        environment.tableDocument = [tableXML] { return tableXML; };
        environment.saveTableFile = [this, &saving] {
            if (!saving.save(false, m_prompts, QStringLiteral("Configuration")))
                throw EInOutError(QStringLiteral("Tables.XML was not saved"));
        };
    }
    OptionsController controller(std::move(environment), !tableXML.isNull(), cashiersToNotify());

    OptionsDialogSetup setup;
    setup.appTitle = GetAppName();
    setup.editionName = m_editionName;
    setup.profileName = currentProfileName();
    setup.accountDocument = m_accountData->StoreDataXML();
    setup.integrationAvailable = m_helpers->TidehandExists();
    setup.followUpEmails = m_posDatabase->DBType() != TQuillDBType::dbUnknown;
    setup.customerTable = !tableXML.isNull() && !lacksCustomerTable(tableXML);
    setup.blockSizesEditable = DebugEnabled(false, 30);
    setup.showHelpContexts = DebugEnabled(true, 30);
    setup.portalAddress = m_iniFile->ReadString(QStringLiteral("STRINGS"), QStringLiteral("SupportURL"),
                                                kDefaultSupportPortal);
    setup.openAddress = [](const QString& address) { shellOpen(address); };
    setup.chooseFile = [this](const QString& caption, const QString& filter) {
        return QFileDialog::getOpenFileName(this, caption, {}, filter);
    };
    if (mappings) {
        setup.createFieldMappingsPage = [this, &mappings, &configurationTests](QWidget* parent) -> QWidget* {
            return new FieldMappingsPage(
                *mappings, [this] { return factoryDefaultTablesFile(); },
                [this] {
                    return QFileDialog::getOpenFileName(this, QStringLiteral("Open File"), {},
                                                        QStringLiteral("Table Mapping (*.xml);;Backup Table Mappings (*.bak)"));
                },
                parent, {}, {},
                TableDialogsEnvironment{
                    .commands = {.dao = *m_dao,
                                 .session = *m_posSession,
                                 .prompts = m_prompts,
                                 .elapsedMs =
                                     [] {
                                         return std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now().time_since_epoch())
                                             .count();
                                     }},
                    .validateFilter =
                        [&configurationTests](const QDomElement& table, const QString& whereClause) {
                            return configurationTests.ValidateTableConfiguration(table, QStringLiteral("*"),
                                                                                 whereClause);
                        }});
        };
    }
    const ImageResizer resizer([this](const QString& message, quint32 color) { LogNew(message, color); },
                               [this](const QString& text) { SetUpdateSubAction(text); });
    std::unique_ptr<ImageProfilesPage> imageProfiles;
    if (!tableXML.isNull()) {
        imageProfiles = std::make_unique<ImageProfilesPage>(ImageProfilesEnvironment{
            .tables = tableXML,
            .prompts = m_prompts,
            .resolveFolder =
                [this](const QDomElement& profile) { return m_imageDirectories->GetImageDirByProfileElement(profile); },
            .saveTables = [this, &saving] { saving.save(false, m_prompts, QStringLiteral("Image Profiles")); },
            .setActiveImagesChecksum =
                [this](const QString& marker, int thumbnails) { setActiveImagesChecksum(marker, thumbnails); },
            .emptyTable = [this](const QString& table) { return m_cacheTables->EmptyTable(table, true); },
            .today = [] { return QDate::currentDate(); }});
        setup.createImageProfilesPage = [this, &imageProfiles, &resizer](QWidget* parent) -> QWidget* {
            AdvancedImgHooks hooks{
                .choosePicture =
                    [this](const QString& title, const QString& folder, const QString& filter) {
                        return QFileDialog::getOpenFileName(this, title, folder, filter);
                    },
                .browseFolder = [this](const QString& title) { return QFileDialog::getExistingDirectory(this, title); }};
            return new ImageProfilesPageWidget(*imageProfiles, m_prompts, resizer, std::move(hooks), parent);
        };
    }
    TfrmOptions dialog(controller, std::move(setup), this);
    dialog.showPage(controller.initialPage(pageIndex));
    dialog.exec();
    // The memory's edits that were not saved give way to what the other program stored.
    if (saving.changedElsewhere())
        m_tables->LoadTableXML();
    ReadTablesToSync();
    // Queued, so it starts once the dialog is gone and the event loop has it back.
    if (firstLoginAsked)
        QMetaObject::invokeMethod(
            this, [this] { PerformSyncronization(TSyncCommands::syncOrders, true, 2, std::nullopt, true); },
            Qt::QueuedConnection);
}

TableDocumentStorage TfrmMain::tableDocumentStorage()
{
    const QString path = m_store->documentPath(QStringLiteral("Tables.XML"), true);
    return {.storedDocument =
                [path] {
                    QFile file(path);
                    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                },
            .save = [this](bool stampMTime) { m_tables->SaveTableFile(stampMTime, true); }};
}

void TfrmMain::showWelcomeWhenUnconfigured()
{
    // A program that is ending asks for nothing.
    if (FindSwitch(QStringLiteral("import")) || m_terminateRequested)
        return;
    qmx::showWelcomeWhenUnconfigured(m_prompts, m_settings->Setting(), GetAppName(), m_version.Version,
                                     [this] { ShowConfig(0); });
}

}  // namespace qmx
