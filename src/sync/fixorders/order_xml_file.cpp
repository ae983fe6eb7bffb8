#include "sync/fixorders/order_xml_file.h"

#include "common/xml_helpers.h"
#include "platform/exception.h"

#include <QDir>
#include <QSaveFile>

namespace qmx {

std::optional<QString> indentedOrderXml(const QString& xml, QString* problem)
{
    const XmlParseResult parsed = parseXmlDocument(xml, outsideDocumentOptions());
    if (!parsed.ok()) {
        if (problem)
            *problem = QStringLiteral("%1 (line %2, column %3)").arg(parsed.error).arg(parsed.line).arg(parsed.column);
        return std::nullopt;
    }
    return parsed.document.toString(2);
}

QString orderExportFileName(const QString& orderNumber)
{
    if (orderNumber.trimmed().isEmpty())
        throw QmxException(QStringLiteral("The order has no number to name its export file"));
    // What Windows refuses in a file name, so that an export made here can be copied there.
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString name;
    name.reserve(orderNumber.size() + 4);
    for (const QChar c : orderNumber)
        name.append(c.unicode() < 0x20 || forbidden.contains(c) ? QLatin1Char('_') : c);
    return name + QStringLiteral(".xml");
}

QString exportOrderXml(const QString& folder, const QString& orderNumber, const QString& xml)
{
    const QString path = QDir(folder).filePath(orderExportFileName(orderNumber));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml.toUtf8()) < 0 || !file.commit())
        throw QmxException(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return path;
}

}  // namespace qmx
