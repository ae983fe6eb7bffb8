#include "shell/diagnostic_masking.h"

#include "common/xml_file_save.h"
#include "common/xml_helpers.h"
#include "platform/db/connection_string.h"
#include "platform/db/secret_masking.h"
#include "platform/xml_document.h"

#include <QDomNamedNodeMap>
#include <QFile>

namespace qmx {

bool namesSecret(const QString& name)
{
    for (const QLatin1StringView word : {QLatin1StringView("password"), QLatin1StringView("pwd"),
                                         QLatin1StringView("secret")}) {
        if (name.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void maskDocumentSecrets(QDomNode node)
{
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement()) {
            QDomElement element = child.toElement();
            const QDomNamedNodeMap attributes = element.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                QDomAttr attribute = attributes.item(i).toAttr();
                attribute.setValue(namesSecret(attribute.name()) ? db::kSecretMask
                                                                 : db::maskSecrets(attribute.value()));
            }
            if (namesSecret(element.tagName())) {
                while (element.hasChildNodes())
                    element.removeChild(element.firstChild());
                element.appendChild(element.ownerDocument().createTextNode(db::kSecretMask));
                continue;
            }
            maskDocumentSecrets(element);
        } else if (child.isCharacterData()) {
            QDomCharacterData text = child.toCharacterData();
            text.setData(db::maskSecrets(text.data()));
        }
    }
}

bool copyMaskedDocument(const QString& source, const QString& target, QString* error)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(source, file.errorString());
        return false;
    }
    // The program's own documents, read as the program reads them, and so is the copy.
    XmlFileSave how;
    how.readOptions = xmlReadOptions(XmlSource::OwnFile);
    XmlParseResult parsed = parseXmlDocument(file.readAll(), how.readOptions);
    if (!parsed.ok()) {
        *error = QStringLiteral("%1 cannot be read as XML: %2").arg(source, parsed.error);
        return false;
    }
    maskDocumentSecrets(parsed.document);
    // The copy is UTF-8 without the source's declaration, which may name another encoding.
    return !saveXmlFile(target, xmlElementBytes(parsed.document.documentElement()), how, error).isNull();
}

}  // namespace qmx
