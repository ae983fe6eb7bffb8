#include "config/profile_document_store.h"

#include "common/xml_file_save.h"
#include "common/xml_helpers.h"
#include "platform/exception.h"

#include <QDir>
#include <QDomText>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

namespace qmx {
namespace {

const QString kDefaultProfile = QStringLiteral("Default");

// Documents name folders with Windows separators; both kinds separate here.
QString withSlashes(const QString& path)
{
    return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString withTrailingSeparator(const QString& folder)
{
    const QString path = withSlashes(folder);
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

bool isFullPath(const QString& fileName)
{
    return QDir::isAbsolutePath(fileName) || fileName.contains(QLatin1Char('/')) ||
           fileName.contains(QLatin1Char('\\'));
}

// Merges adjacent text nodes everywhere below the node. Qt's normalize() merges only the node's
// own children, and merges CDATA sections as text: text merged into one may hold "]]>", and
// the document would no longer save.
void normaliseTree(const QDomNode& top)
{
    QList<QDomNode> pending{top};
    while (!pending.isEmpty()) {
        QDomNode node = pending.takeLast();
        QDomText run;  // the text node the following ones join
        for (QDomNode child = node.firstChild(); !child.isNull();) {
            const QDomNode next = child.nextSibling();
            if (child.nodeType() != QDomNode::TextNode) {
                run = QDomText();
                if (child.isElement())
                    pending.append(child);
            } else if (run.isNull()) {
                run = child.toText();
            } else {
                run.appendData(child.toText().data());
                node.removeChild(child);
            }
            child = next;
        }
    }
}

}  // namespace

ProfileDocumentStore::ProfileDocumentStore(const QString& globalSettingsDir, TQuillLogFunction log,
                                           DebugLineFunction debugLine, FileSteps fileSteps, Clock clock)
    : m_globalSettingsDir(withTrailingSeparator(globalSettingsDir))
    , m_log(log ? std::move(log) : TQuillLogFunction([](const QString&, quint32) {}))
    , m_debugLine(debugLine ? std::move(debugLine) : DebugLineFunction([](const QString&) {}))
    , m_fileSteps(std::move(fileSteps))
    , m_clock(clock ? std::move(clock) : Clock(&QDateTime::currentDateTime))
{
    m_settingsDir = GetProfileSettingDir(kDefaultProfile);
}

QString ProfileDocumentStore::GetProfileSettingDir(const QString& profileName) const
{
    const bool plainName = !profileName.isEmpty() && profileName.size() <= kMaxProfileNameLength &&
                           profileName != u"." && profileName != u".." &&
                           std::none_of(profileName.cbegin(), profileName.cend(), [](QChar c) {
                               return c == u'/' || c == u'\\' || c.category() == QChar::Other_Control;
                           });
    if (!plainName) {
        // A long name is quoted only in part: the message must still fit a message box.
        const QString quoted = profileName.size() > 40 ? profileName.left(40) + QStringLiteral("...") : profileName;
        throw EInOutError(QStringLiteral("\"%1\" cannot name a profile folder: a profile name is a folder name of 1 to "
                                         "%2 characters, without \"/\", \"\\\" or control characters, and not \".\" "
                                         "or \"..\"")
                              .arg(quoted, QString::number(kMaxProfileNameLength)));
    }
    return m_globalSettingsDir + profileName + QLatin1Char('/');
}

void ProfileDocumentStore::setSettingsDir(const QString& folder)
{
    m_settingsDir = withTrailingSeparator(folder);
}

QString ProfileDocumentStore::documentPath(const QString& fileName, bool profileSpecific) const
{
    if (isFullPath(fileName))
        return withSlashes(fileName);
    return (profileSpecific ? m_settingsDir : m_globalSettingsDir) + fileName;
}

QString ProfileDocumentStore::locateProfileDocument(const QString& fileName)
{
    const QString folder = m_settingsDir;
    if (QFileInfo::exists(folder + fileName))
        return folder;
    const QString global = m_globalSettingsDir + fileName;
    if (QFileInfo::exists(global)) {
        m_debugLine(folder + fileName + QStringLiteral(" -> migrating profile ") + fileName +
                    QStringLiteral(" XML document"));
        QDir().mkpath(folder);
        QFile file(global);
        if (file.rename(folder + fileName))
            return folder;
        // The document is read where it is rather than lost to the profile.
        m_debugLine(QStringLiteral("Cannot move %1 to %2: %3").arg(global, folder + fileName, file.errorString()));
        return m_globalSettingsDir;
    }
    if (QFileInfo::exists(GetProfileSettingDir(kDefaultProfile) + fileName)) {
        m_debugLine(folder + fileName + QStringLiteral(" -> profile ") + fileName +
                    QStringLiteral(" document does not exist!"));
        return folder;
    }
    m_debugLine(folder + fileName +
                QStringLiteral(" profile copy did not exist. neither does global!?!?!?!?"  // split: "??!" is a trigraph
                               "?!?!?!!!!!!!!!!!!! Global Dir is: ") +
                m_globalSettingsDir);
    return m_globalSettingsDir;
}

bool ProfileDocumentStore::LoadXmlFromFile(QDomDocument& document, const QString& title, const QString& fileName,
                                           bool profileSpecific, bool logErrors, XmlSource source)
{
    QString path;
    if (isFullPath(fileName))
        path = withSlashes(fileName);
    else if (profileSpecific)
        path = locateProfileDocument(fileName) + fileName;
    else
        path = m_globalSettingsDir + fileName;

    m_log(QStringLiteral("Loading ") + title + QStringLiteral(" XML File: ") + path, LogColor::Purple);
    if (!QFileInfo::exists(path))
        return false;

    QString reason;
    QFile file(path);
    QDomDocument parsed;
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
    } else {
        parsed = parseXmlBytes(file.readAll(), path, &reason, source);
    }
    if (parsed.isNull()) {
        if (logErrors) {
            m_log(QStringLiteral("FATAL ERROR: %1 Definitions file is missing or corrupt!!!").arg(title),
                  LogColor::Red);
            m_log(reason, LogColor::Red);
        }
        return false;
    }
    document = parsed;
    return true;
}

void ProfileDocumentStore::SaveXML(const QDomDocument& document, bool profileSpecific, bool backup,
                                   const QString& fileName, int keptBackups)
{
    if (document.isNull())
        return;
    const QString target = documentPath(fileName, profileSpecific);
    normaliseTree(document);
    const QDomElement root = document.documentElement();
    // An empty text would replace the file by nothing.
    if (root.isNull())
        throw EInOutError(QStringLiteral("Cannot save %1: the document has no root element").arg(target));

    XmlFileSave how;
    how.readOptions = xmlReadOptions(XmlSource::OwnFile);
    how.steps = m_fileSteps;
    how.beforeReplace = [&](QString* error) {
        if (!QFileInfo::exists(target))
            return true;
        pruneBackups(target, keptBackups);
        return !backup || keepBackup(target, error);
    };
    QString error;
    if (saveXmlFile(target, xmlElementBytes(root), how, &error).isNull())
        throw EInOutError(error);
}

void ProfileDocumentStore::SaveStoreConfigFile(const QDomDocument& storeData)
{
    SaveXML(storeData, true, false, QStringLiteral("StoreConfig.XML"));
}

QString ProfileDocumentStore::ChangeFileExtension(const QString& fileName, const QString& extension)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype separator =
        std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const QString stem = dot > separator ? fileName.left(dot) : fileName;
    return stem + QLatin1Char('.') + extension;
}

QStringList ProfileDocumentStore::backupsOf(const QString& target)
{
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    const QString prefix = ChangeFileExtension(info.fileName(), QStringLiteral("BAK-"));
    QStringList backups;
    for (const QString& name : folder.entryList(QDir::Files)) {
        if (name.startsWith(prefix, Qt::CaseInsensitive))
            backups.append(folder.filePath(name));
    }
    // The timestamps in the names sort the backups by age.
    std::sort(backups.begin(), backups.end(),
              [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return backups;
}

QStringList ProfileDocumentStore::backupsNewestFirst(const QString& fileName, bool profileSpecific) const
{
    QStringList backups = backupsOf(documentPath(fileName, profileSpecific));
    std::reverse(backups.begin(), backups.end());
    return backups;
}

void ProfileDocumentStore::pruneBackups(const QString& target, int keptBackups) const
{
    const QStringList backups = backupsOf(target);
    for (qsizetype i = 0; backups.size() - i > keptBackups; ++i) {
        QFile file(backups.at(i));
        if (!file.remove())
            m_debugLine(QStringLiteral("Cannot delete the old backup %1: %2").arg(file.fileName(), file.errorString()));
    }
}

bool ProfileDocumentStore::keepBackup(const QString& target, QString* error) const
{
    const QString stamp = QLocale::c().toString(m_clock(), QStringLiteral("yyyyMMddhhmmss"));
    const QString backup = ChangeFileExtension(target, QStringLiteral("BAK-") + stamp);
    // A save earlier in the same second already kept the state before this series of saves.
    if (QFileInfo::exists(backup))
        return true;
    QString reason;
    if (!m_fileSteps.keepCopy(target, backup, &reason)) {
        *error = QStringLiteral("Cannot back up %1 as %2: %3").arg(target, backup, reason);
        return false;
    }
    return true;
}

}  // namespace qmx
