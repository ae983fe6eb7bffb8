// The main window's side of the support transfer: the diagnostic package, its upload and the
// downloads of single files.
#include "shell/frm_main.h"

#include "common/keys.h"
#include "common/xml_helpers.h"
#include "config/profile_document_store.h"
#include "config/program_settings.h"
#include "config/webstore_profiles.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "foundation/crypto.h"
#include "foundation/log_types.h"
#include "platform/db/connection_string.h"
#include "platform/exception.h"
#include "platform/known_folders.h"
#include "platform/prompts.h"
#include "shell/diagnostic_package.h"
#include "shell/user_log.h"
#include "sync/webstore_client.h"
#include "ui/frm_support_uploader.h"

#include <QMenu>

namespace qmx {
namespace {

const QString kGenerateCaption = QStringLiteral("Generate Diagnostic Information");

// Every secret the program knows: the passwords of the current and of every listed profile,
// the POS connection's, and the built-in keys.
QStringList knownSecrets(const QString& currentPassword, const QDomDocument& profiles, TQuillmartCrypto& crypto,
                         const QString& connectionString)
{
    // The current password is passed separately because it comes from the settings and not from
    // the list. It may therefore appear twice.
    QStringList secrets{currentPassword};
    for (QDomElement profile = profiles.documentElement().firstChildElement(QStringLiteral("PROFILE"));
         !profile.isNull(); profile = profile.nextSiblingElement(QStringLiteral("PROFILE"))) {
        const QString stored = XMLAttribAsStringLiteral(profile, QStringLiteral("PASSWORD"), QString());
        // The stored text is added before decryption is tried, so it is in the list even when
        // DecryptString throws.
        secrets.append(stored);
        try {
            secrets.append(crypto.DecryptString(stored));
        } catch (const QmxException&) {
            // Not readable, so not known either; its stored form is masked.
        }
    }
    // The connection string can hold passwords that no profile has, so they are picked out of it
    // as well.
    secrets += db::passwordValues(connectionString);
    const Keys keys = Keys::fromRegistry();
    for (const Keys::Key key : Keys::all())
        secrets.append(keys.value(key));
    return secrets;
}

}  // namespace

void TfrmMain::addSupportCommands(QMenu* fileMenu)
{
    fileMenu->addAction(QStringLiteral("Generate Diagnostic Info..."), this, [this] { GenerateDebugInfo(false); });
}

// Builds the diagnostic package and then offers or makes its upload. It can run before a profile
// is loaded: a missing session, store, settings or profile list is replaced by a disconnected or
// empty one. Silent mode, used by the synchronisation control, shows no prompt, logs the outcome
// and uploads without asking.
void TfrmMain::GenerateDebugInfo(bool bSilent)
{
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    // Declared outside the try block because pos may refer to it until the method ends.
    DisconnectedSession disconnected;
    // The cast gives both branches the same base type, so the result is a reference to one of the
    // two objects and not a copy.
    SqlSession& pos = m_posSession ? static_cast<SqlSession&>(*m_posSession) : disconnected;
    QString cabinet;
    QString error;
    try {
        DiagnosticPackage::Folders folders;
        folders.temp = knownFolderPath(KnownFolder::Temp);
        folders.desktop = knownFolderPath(KnownFolder::Desktop);
        folders.logs = m_folders.LogfileDir;
        folders.program = m_folders.InstallDir;
        folders.profileSettings = m_store ? m_store->SettingsDir() : QString();
        folders.globalSettings = m_folders.GlobalSettingsDir;
        DiagnosticPackage::Sources sources;
        sources.profileName = currentProfileName();
        sources.connectionString = pos.connectionString();
        sources.saveLogView = [this](const QString& path) { SaveActiveLogFile(path); };
        // The logical table name is first translated to the name used in this database and then
        // escaped for the statement.
        sources.selectAll = [this](const QString& table) {
            return QStringLiteral("SELECT * FROM ") + m_dao->escapeTableName(m_dao->getTableName(table));
        };
        sources.attributeColumns = [this] { return m_dao->getTableColumnsSQL(m_dao->KexTableName()); };
        // Collected after the connection string has been set, because the passwords inside that
        // string are part of the list.
        sources.secrets = knownSecrets(m_settings ? m_settings->Setting().Password : QString(),
                                       m_profiles ? m_profiles->ProfileXML() : QDomDocument(), *m_crypto,
                                       sources.connectionString);
        // Folders and sources are moved into the package and must not be read afterwards. A
        // failure that does not throw is reported through error.
        cabinet = DiagnosticPackage(std::move(folders), std::move(sources), pos, log).build(&error);
    } catch (const QmxException& e) {
        error = e.message();
    }
    // An empty path is the one sign of failure, whether build returned it or an exception skipped
    // the assignment; error holds the reason either way.
    if (cabinet.isEmpty()) {
        LogNew(QStringLiteral("The diagnostic package could not be built: ") + error, LogColor::Red);
        if (!bSilent)
            m_prompts.message(PromptKind::Error, kGenerateCaption,
                              QStringLiteral("The diagnostic information could not be generated.\n\n") + error);
        return;
    }
    LogNew(QStringLiteral("Diagnostic information saved to ") + cabinet, LogColor::Blue);
    if (bSilent) {
        // The return that follows keeps the silent path from reaching the question below.
        UploadFileTOQuillmart(cabinet, true, getProfileEditionCode());
        return;
    }
    if (m_prompts.askYesNo(kGenerateCaption,
                           QStringLiteral("Generation of diagnostic information completed. \n\nDiagnostic information "
                                          "has been packaged and saved to the following location:\n\n")
                               + cabinet + QStringLiteral("\n\nSubmit this file to Quillmart Support now?")))
        UploadFileTOQuillmart(cabinet, false, getProfileEditionCode());
}

// Read afresh for each support window, so registry changes count from the next upload or download.
// The fields set below are laid over what the registry gave.
SupportPortalSettings TfrmMain::supportPortalSettings()
{
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    SupportPortalSettings settings = SupportPortalSettings::fromRegistry(WebstoreClientSettings::fromRegistry(log));
    settings.displayVersion = m_version.Version;
    settings.enforceHttps = FindSwitch(QStringLiteral("enforcehttps"));
    settings.authText = Keys::fromRegistry().value(Keys::SupportAuthText);
    return settings;
}

// Sends one file in either of two ways, which differ in who owns the window. Silent, it has no
// parent and deletes itself. Otherwise it belongs to this method and is shown modally.
void TfrmMain::UploadFileTOQuillmart(const QString& file, bool bSilent, const QString& editionCode)
{
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    // Silent, the window stays hidden and frees itself when the request is done.
    auto* uploader = new TfrmSupportUploader(supportPortalSettings(), m_prompts, log, bSilent ? nullptr : this);
    // The target has to be set before DoUploadFile, which starts the request.
    uploader->setUploadTarget(m_settings->Setting().WebstoreURL, editionCode);
    uploader->setSilentMode(bSilent);
    if (bSilent) {
        // The window may free itself from here on, so the pointer is not used again and no smart
        // pointer holds it.
        uploader->DoUploadFile(file, true);
        return;
    }
    // The window also has a parent, but deleting it here first takes it off the parent's list, so
    // it is not deleted twice.
    const std::unique_ptr<TfrmSupportUploader> window(uploader);
    // The window opens only if the upload could be started; otherwise it is destroyed unseen.
    if (window->DoUploadFile(file, false))
        window->exec();
}

// Downloads one file behind a modal window and returns true when that window is accepted. On every
// false return error has been filled, so it must not be null; on success it is left alone.
bool TfrmMain::DownloadFileFromQuillmart(const QString& URL, const QString& file, const ContentCheck& check,
                                         QString* error)
{
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    TfrmSupportUploader window(supportPortalSettings(), m_prompts, log, this);
    window.setDebugLog([this](const QString& line) { DebugLog(line); });
    // Covers only the start of the download. A failure while the window is open is not thrown but
    // read from the window afterwards.
    try {
        window.DoDownloadFile(URL, file, check);
    } catch (const QmxException& e) {
        *error = e.message();
        return false;
    }
    // exec runs the event loop in which the transfer proceeds, and returns when the window closes.
    const bool downloaded = window.exec() == QDialog::Accepted;
    if (!downloaded)
        *error = window.downloadError();
    return downloaded;
}

}  // namespace qmx
