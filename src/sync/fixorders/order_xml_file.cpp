#include "sync/fixorders/order_xml_file.h"

#include "common/xml_file_save.h"
#include "common/xml_helpers.h"
#include "platform/exception.h"

#include <QDir>
#include <QStringEncoder>
#include <QXmlStreamReader>

namespace qmx {
namespace {

// The stored text in the encoding its XML declaration names (UTF-8 without one), so that the
// file is what it says it is: order texts may declare "utf-16". An encoding this system
// cannot write leaves UTF-8, and the read-back of the export then says why. Raises
// QmxException, naming the file, for a character the declared encoding cannot hold.
QByteArray encodedAsDeclared(const QString& xml, const QString& path)
{
    QXmlStreamReader reader(xml);
    reader.readNext();
    const QByteArray declared = reader.documentEncoding().toLatin1();
    if (declared.isEmpty() || QStringConverter::encodingForName(declared) == QStringConverter::Utf8)
        return xml.toUtf8();
    // A byte-order mark tells a reader which UTF-16 or UTF-32 it is.
    QStringEncoder encoder(declared.constData(), QStringConverter::Flag::WriteBom);
    if (!encoder.isValid())
        return xml.toUtf8();
    const QByteArray bytes = encoder(xml);
    if (encoder.hasError())
        throw QmxException(QStringLiteral("Cannot save %1: the order holds characters that %2, the encoding it "
                                          "declares, cannot hold")
                               .arg(path, QString::fromLatin1(declared)));
    return bytes;
}

}  // namespace

std::optional<QString> indentedOrderXml(const QString& xml, QString* problem)
{
    const XmlParseResult parsed = parseXmlDocument(xml, xmlReadOptions(XmlSource::Outside));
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
    // An export is read as a document from outside; one that would not read is not written.
    XmlFileSave how;
    how.readOptions = xmlReadOptions(XmlSource::Outside);
    QString error;
    if (saveXmlFile(path, encodedAsDeclared(xml, path), how, &error).isNull())
        throw QmxException(error);
    return path;
}

}  // namespace qmx
