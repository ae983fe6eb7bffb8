/*
 * Reduces a name to one plain file name and writes XML content under a name that is not yet taken.
 * writeNewXmlFile tests for an existing file twice: before the folder is made, and again in the
 * hook given to saveXmlFile, so that a file which appears in between is kept too. It uses fileName
 * as given; bareFileName is a separate step.
 */
#include "config/pushed_files.h"

#include "common/xml_file_save.h"

#include <QDir>

namespace qmx {

QString bareFileName(const QString& name)
{
    qsizetype start = 0;
    // In "C:\a/b.xml" the last separator is at 4, so start ends at 5 and "b.xml" is left.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == u'/' || c == u'\\' || c == u':')
            start = i + 1;
    }
    const QString bare = name.mid(start).trimmed();
    if (bare == u"." || bare == u"..")
        return QString();
    return bare;
}

bool folderHasFile(const QString& folder, const QString& fileName)
{
    // Folders, hidden and system entries are listed too, since each of them occupies its name.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return names.contains(fileName, Qt::CaseInsensitive);
}

bool writeNewXmlFile(const QString& folder, const QString& fileName, const QByteArray& content,
                     const XmlParseOptions& readOptions, QString* error)
{
    const QString target = QDir(folder).filePath(fileName);
    const auto refuseExisting = [&](QString* reason) {
        if (!folderHasFile(folder, fileName))
            return true;
        *reason = QStringLiteral("%1 already exists and is kept").arg(target);
        return false;
    };
    QString reason;
    if (!refuseExisting(&reason)) {
        *error = reason;
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Cannot create the folder %1").arg(folder);
        return false;
    }
    XmlFileSave how;
    how.readOptions = readOptions;
    how.beforeReplace = refuseExisting;
    return !saveXmlFile(target, content, how, error).isNull();
}

}  // namespace qmx
