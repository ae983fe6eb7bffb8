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
    stream.flush();
    return bytes;
}

QDomDocument saveXmlFile(const QString& target, const QByteArray& content, const XmlFileSave& how, QString* error)
{
    const QString temporary = how.temporary.isEmpty() ? target + QStringLiteral("~new") : how.temporary;
    QDomDocument reread;
    const auto readBackFirst = [&](QString* reason) {
        QFile file(temporary);
        if (!file.open(QIODevice::ReadOnly)) {
            *reason = QStringLiteral("the document written cannot be read again (%1)").arg(file.errorString());
            return false;
        }
        const XmlParseResult parsed = parseXmlDocument(file.readAll(), how.readOptions);
        if (!parsed.ok()) {
            *reason = QStringLiteral("the document written does not read back (line %1, column %2: %3)")
                          .arg(parsed.line)
                          .arg(parsed.column)
                          .arg(parsed.error);
            return false;
        }
        reread = parsed.document;
        return !how.beforeReplace || how.beforeReplace(reason);
    };
    QString reason;
    if (!replaceFileSafely(target, temporary, content, how.steps, readBackFirst, &reason)) {
        *error = QStringLiteral("Cannot save %1: %2").arg(target, reason);
        return QDomDocument();
    }
    return reread;
}

}  // namespace qmx
