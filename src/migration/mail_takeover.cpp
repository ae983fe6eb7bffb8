/*
 * Finds the old mail program's folder, merges its XML templates into the Data folder and, if that
 * worked, starts the uninstallers found there. The search goes through an ordered list of
 * candidates, the product's own first and the general folder names last, and stops at the first
 * hit. Each stage of run depends on the one before, so a failed template move leaves the mail
 * program installed. File changes go through the context's Changes object or through DataCopy.
 */
#include "migration/mail_takeover.h"

#include "migration/changes.h"
#include "migration/data_copy.h"
#include "migration/installations.h"
#include "migration/migration_context.h"
#include "migration/migration_log.h"
#include "platform/prompts.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {
namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The candidates of the product being installed: installer identifiers and folder names
// below the program-files folders; empty when the product is not known.
std::optional<QStringList> ownCandidates(const QString& installerId)
{
    using namespace Installations;
    // Compares with constants that have no braces, so the caller strips them first.
    const auto is = [&](const QString& id) { return installerId.compare(id, Qt::CaseInsensitive) == 0; };
    if (is(kNewProduct))
        return QStringList{kMailProgram};
    // The order is the order of preference: for this edition the registered mail program wins over
    // the POSv3 folder, and that one over POS and POS2009.
    if (is(kPosV3))
        return QStringList{kMailProgram, QStringLiteral("Quillmart\\Qmx Mail - POSv3"),
                           QStringLiteral("Quillmart\\Qmx Mail - POS"), QStringLiteral("Quillmart\\Qmx Mail - POS2009")};
    if (is(kRmsHq))
        return QStringList{kMailProgram, QStringLiteral("Quillmart\\Qmx Mail - RMSHQ_Client"),
                           QStringLiteral("Quillmart\\Qmx Mail - RMSHQ")};
    if (is(kDcs))
        return QStringList{QStringLiteral("Quillmart\\Qmx Mail - DIA"), QStringLiteral("Quillmart\\Qmx Mail - DCS")};
    // An empty list means a known product without candidates of its own. It differs from nullopt,
    // which makes FindMailInstallPath show its warning.
    if (is(kRmsHqSecond) || is(kPacre))
        return QStringList();
    return std::nullopt;
}

// A backslash tells the two kinds of candidate apart: text without one is an installer identifier
// looked up in the registry, text with one is a folder below program files. With C:/Program Files,
// "Quillmart\Qmx Mail" gives C:/Program Files/Quillmart/Qmx Mail, provided that folder exists. A
// folder from the registry is returned without a look at the disk.
QString candidateFolder(const QString& candidate)
{
    if (!candidate.contains(QLatin1Char('\\')))
        return Installations::installFolder(candidate).value_or(QString());
    // The names are written with Windows separators, which are not the native ones elsewhere.
    const QString relative = QString(candidate).replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& programFiles : {Installations::GetProgramFilesDir(), Installations::GetProgramFilesX86Dir()}) {
        // QDir takes an empty path as the current directory, so without this check the search
        // would run below the working folder.
        if (programFiles.isEmpty())
            continue;
        const QString folder = QDir(programFiles).filePath(relative);
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return {};
}

}  // namespace

void MailTakeover::run(const QString& installerId)
{
    const QString path = FindMailInstallPath(installerId);
    if (path.isEmpty()) {
        warnNotFound(installerId);
        return;
    }
    m_context.log.AddLogLine(QStringLiteral("Qmx Mail installation path: %1").arg(native(path)));
    // Without an XML folder, or when the templates were not fully moved, the run ends before the
    // program is closed or uninstalled.
    if (!QFileInfo(QDir(path).filePath(QStringLiteral("XML"))).isDir() || !MigrateMailTemplates(path))
        return;
    // The running mail program would hold on to its files while it is uninstalled.
    m_context.changes.closeWindow(QStringLiteral("TfrmMain"), QStringLiteral("Qmx Mail"));
    RunUninstallers(path);
}

// Strips one brace from either end, then tries the candidates in order. An unknown product brings
// up a warning, but the search still goes on with the four general names appended below.
QString MailTakeover::FindMailInstallPath(const QString& installerId)
{
    QString id = installerId;
    if (id.startsWith(QLatin1Char('{')))
        id.remove(0, 1);
    if (id.endsWith(QLatin1Char('}')))
        id.chop(1);
    QStringList candidates;
    if (const auto own = ownCandidates(id)) {
        candidates = *own;
    } else {
        m_context.prompts.message(PromptKind::Warning, QStringLiteral("Qmx Sync Migration"),
                                  QStringLiteral("Unable to determine what application you're migrating from - please "
                                                 "contact Quillmart Customer Support at ")
                                      + m_context.supportAddress);
    }
    candidates << QStringLiteral("Quillmart\\Qmx Mail - RMSSO") << QStringLiteral("Quillmart\\Qmx Mail - RMS")
               << QStringLiteral("Quillmart\\Qmx Mail") << QStringLiteral("Quillbay\\Qmx Mail");
    for (const QString& candidate : std::as_const(candidates)) {
        const QString folder = candidateFolder(candidate);
        if (!folder.isEmpty())
            return folder;
    }
    return {};
}

bool MailTakeover::MigrateMailTemplates(const QString& mailInstallPath)
{
    const QString source = QDir(mailInstallPath).filePath(QStringLiteral("XML"));
    const QString target = QDir(m_context.dataDir()).filePath(QStringLiteral("MailTemplates"));
    DataCopy copy(m_context);
    // An existing folder spelled differently, such as mailtemplates, is merged into, so a
    // case-sensitive file system does not end up with two.
    if (!copy.mergeFolder(source, entryIgnoringCase(m_context.dataDir(), QStringLiteral("MailTemplates")))) {
        m_context.log.AddLogLine(QStringLiteral("ERROR: The mail templates of %1 were not all carried over to %2; "
                                                "Qmx Mail is left installed")
                                     .arg(native(source), native(target)));
        return false;
    }
    QString error;
    // The source goes only after a complete merge. If it cannot be removed, the result is false
    // although the templates have been copied, and the uninstallers are not started.
    if (!m_context.changes.removeFolder(source, &error)) {
        m_context.log.AddLogLine(QStringLiteral("ERROR: ") + error);
        return false;
    }
    m_context.log.AddLogLine(QStringLiteral("Moved %1 to %2").arg(native(source), native(target)));
    return true;
}

void MailTakeover::RunUninstallers(const QString& folder)
{
    MigrationLog& log = m_context.log;
    log.AddLogLine(QStringLiteral("Looking for uninstallers in ") + native(folder));
    QStringList uninstallers;
    const QDir dir(folder);
    const auto programs = dir.entryList({QStringLiteral("*.exe")}, QDir::Files, QDir::Name);
    for (const QString& name : programs) {
        // The prefix is compared with regard to case: unins000.exe is taken, Unins000.exe is not.
        if (name.startsWith(QLatin1String("unins")))
            uninstallers.append(dir.filePath(name));
    }
    log.AddLogLine(QStringLiteral("Found %1 uninstaller(s) ...").arg(uninstallers.size()));
    if (!uninstallers.isEmpty())
        log.AddLogLine(QStringLiteral("Uninstalling via ") + native(uninstallers.first()));
    // Every program found is started, in name order, although the log line above names just the
    // first. One that cannot be started is logged and the next is still tried.
    for (const QString& uninstaller : std::as_const(uninstallers)) {
        QString error;
        if (!m_context.changes.startProgram(uninstaller, {QStringLiteral("/SILENT")}, &error))
            log.AddLogLine(QStringLiteral("ERROR: Cannot start %1: %2").arg(native(uninstaller), error));
    }
}

void MailTakeover::warnNotFound(const QString& installerId)
{
    MigrationLog& log = m_context.log;
    log.AddLogLine(QStringLiteral("WARNING: Unable locate Qmx mail installation!"));
    log.AddLogLine(QStringLiteral("ParamStr(2): ") + installerId);
    log.AddLogLine(QStringLiteral("QmxMailInstallPath: "));
    const QDir data(m_context.dataDir());
    // The log lines are written in any case; the box appears only while config.ini exists and
    // config.xml does not. Once IniConversion has saved config.xml, the box therefore stays away.
    if (!data.exists(QStringLiteral("config.ini")) || data.exists(QStringLiteral("config.xml")))
        return;
    m_context.prompts.message(
        PromptKind::Information, QStringLiteral("Qmx Sync Migration"),
        QStringLiteral("IMPORTANT: A Quillmart Qmx Mail installation was not found on this computer. \n\n"
                       "Qmx Mail functionality is now embedded in Qmx Sync.  As a result, if Qmx Mail is installed "
                       "elsewhere on a different computer it should now be UNINSTALLED to prevent conflict. \n\n"
                       "If you require assistance, please contact Quillmart Customer Support at ")
            + m_context.supportAddress);
}

}  // namespace qmx
