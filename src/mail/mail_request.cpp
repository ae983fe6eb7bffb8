/*
 * Turns a filled mail request into XML, then packs that text into a signed form body.
 */
#include "mail/mail_request.h"

#include "common/xml_helpers.h"
#include "foundation/string_helpers.h"

#include <QCryptographicHash>
#include <QXmlStreamWriter>

namespace qmx {
namespace {

// Counted in characters of the raw value, before its blanks are trimmed.
constexpr qsizetype kMaxVariableLength = 40000;

}  // namespace

QString mailRequestDocument(const MailRequest& request)
{
    QString out;
    QXmlStreamWriter xml(&out);
    xml.writeStartElement(QStringLiteral("MAIL"));
    xml.writeAttribute(QStringLiteral("VERSION"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("NAME"), request.name);
    xml.writeAttribute(QStringLiteral("ORDER"), request.order);
    xml.writeAttribute(QStringLiteral("FILENAME"), request.fileName);
    const auto writeNamed = [&xml](const QString& tagName, const QString& attribute, const QString& name,
                                   const QString& text) {
        xml.writeStartElement(tagName);
        xml.writeAttribute(attribute, name);
        xml.writeCharacters(text);
        xml.writeEndElement();
    };
    const std::pair<const char*, QString> headers[] = {
        {"TONAME", request.toName},     {"TOADDRESS", request.toAddress},
        {"FROMNAME", request.fromName}, {"FROMADDRESS", request.fromAddress},
        {"SUBJECT", request.subject},   {"BCC", toCommaText(request.blindCopies)},
        {"TEMPLATE", request.fileName}};
    // A header is written even when its value is empty, so the document has the same seven in the
    // same order whatever the template supplied.
    for (const auto& [type, value] : headers)
        writeNamed(QStringLiteral("HEADER"), QStringLiteral("TYPE"), QLatin1String(type), value);
    xml.writeTextElement(QStringLiteral("BODY"), request.body);
    for (const QString& line : request.variables.split(QLatin1Char('\n'))) {
        // The first "=" divides the line: "note=a=b" gives the name NOTE and the value "a=b". A
        // line without the sign is skipped, and one starting with it gets an empty name.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0)
            writeNamed(QStringLiteral("VARIABLE"), QStringLiteral("NAME"), trimBlanks(line.left(equals)).toUpper(),
                       trimBlanks(line.mid(equals + 1).left(kMaxVariableLength)));
    }
    xml.writeEndElement();
    return out;
}

QByteArray mailRequestBody(const QString& document, const QString& secret)
{
    const QByteArray base64 = document.toUtf8().toBase64();
    // The digest covers the Base64 text as it is before the replacement below. Form decoding turns
    // "%2B" back into "+", so the receiver can hash the decoded field; a bare "+" would arrive as
    // a space and no longer match.
    const QByteArray authKey =
        QCryptographicHash::hash(secret.toUtf8() + base64, QCryptographicHash::Md5).toHex().toUpper();
    QByteArray data = base64;
    data.replace('+', "%2B");
    return "data=" + data + "&authkey=" + authKey;
}

}  // namespace qmx
