/*
 * Serializes XML elements and saves documents so that the target changes only after the new file
 * has been proved readable. saveXmlFile writes the temporary file, parses it again, runs the
 * optional hook and then renames. The caller receives the document parsed from disk, not the one
 * it serialized.
 */
#include "common/xml_file_save.h"

#include <QFile>
#include <QTextStream>

namespace qmx {

QByteArray xmlElementBytes(const QDomElement& element)
{
    QByteArray bytes;
    QTextStream stream(&bytes, QIODevice::WriteOnly);
    stream.setEncoding(QStringConverter::Utf8);
    element.save(stream, 2);
    // The stream buffers its output; without this the returned bytes could be incomplete.
    stream.flush();
    return bytes;
}

QDomDocument readBackXmlFile(const QString& path, const XmlParseOptions& options, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("the document written cannot be read again (%1)").arg(file.errorString());
        return QDomDocument();
    }
    const XmlParseResult parsed = parseXmlDocument(file.readAll(), options);
    if (!parsed.ok()) {
        *reason = QStringLiteral("the document written does not read back (line %1, column %2: %3)")
                      .arg(parsed.line)
                      .arg(parsed.column)
                      .arg(parsed.error);
        return QDomDocument();
    }
    return parsed.document;
}

QDomDocument saveXmlFile(const QString& target, const QByteArray& content, const XmlFileSave& how, QString* error)
{
    FileReplacement replacement(target, how.temporary.isEmpty() ? target + QStringLiteral("~new") : how.temporary,
                                how.steps);
    QString reason;
    // Every failure ends here, so even a document that read back well is withheld when the hook or
    // the rename fails.
    const auto failed = [&] {
        *error = QStringLiteral("Cannot save %1: %2").arg(target, reason);
        return QDomDocument();
    };
    if (!replacement.write(content, &reason))
        return failed();
    const QDomDocument reread = readBackXmlFile(replacement.temporary(), how.readOptions, &reason);
    // The short-circuit order matters: the hook sees a file that has parsed, and the rename comes
    // last.
    if (reread.isNull() || (how.beforeReplace && !how.beforeReplace(&reason)) || !replacement.replace(&reason))
        return failed();
    return reread;
}

}  // namespace qmx
