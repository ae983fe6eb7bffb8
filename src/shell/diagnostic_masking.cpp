#include "shell/diagnostic_masking.h"

#include "common/xml_file_save.h"
#include "common/xml_helpers.h"
#include "foundation/list_view_file.h"
#include "platform/db/connection_string.h"
#include "platform/db/secret_masking.h"
#include "platform/xml_document.h"

#include <QDomNamedNodeMap>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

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

KnownSecrets::KnownSecrets(QStringList values) : m_values(std::move(values))
{
    m_values.removeAll(QString());
    m_values.removeDuplicates();
    std::sort(m_values.begin(), m_values.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QString KnownSecrets::mask(const QString& text) const
{
    // The name holds the word anywhere ("smtp_password", "DBPwd"); a quoted value is masked
    // to its closing quote, a bare one to the item's end.
    static const QRegularExpression namedValue(
        QStringLiteral("([\\w.-]*(?:password|pwd)[\\w.-]*[ \\t]*=[ \\t]*)(?:\"([^\"\\r\\n]*)\"?|'([^'\\r\\n]*)'?|([^;\\r\\n]*))"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    for (const QString& value : m_values)
        masked.replace(value, db::kSecretMask);
    masked = db::maskSecrets(masked);
    if (!namesSecret(masked))
        return masked;
    QString result;
    qsizetype from = 0;
    for (auto it = namedValue.globalMatch(masked); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        for (int group = 2; group <= 4; ++group) {
            if (match.capturedLength(group) == 0)
                continue;
            result += QStringView(masked).mid(from, match.capturedStart(group) - from);
            result += db::kSecretMask;
            from = match.capturedEnd(group);
        }
    }
    return result + masked.mid(from);
}

namespace {

// Qt 6.4 counts a CDATA section neither as character data nor as text; its text is masked all
// the same.
QDomCharacterData characterData(const QDomNode& node)
{
    if (node.isCDATASection())
        return node.toCDATASection();
    return node.toCharacterData();
}

// An empty value stays empty: there is nothing to hide.
void replaceContent(QDomElement element)
{
    if (!element.hasChildNodes())
        return;
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
    element.appendChild(element.ownerDocument().createTextNode(db::kSecretMask));
}

}  // namespace

void maskDocumentSecrets(QDomNode node, const KnownSecrets& secrets)
{
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement()) {
            QDomElement element = child.toElement();
            // A table property names its secret in NAME: its value is the rest.
            const bool secretProperty =
                element.tagName().compare(QLatin1String("PROPERTY"), Qt::CaseInsensitive) == 0
                && namesSecret(XMLAttribAsStringLiteral(element, QStringLiteral("NAME"), QString()));
            const QDomNamedNodeMap attributes = element.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                QDomAttr attribute = attributes.item(i).toAttr();
                const bool isName = attribute.name().compare(QLatin1String("NAME"), Qt::CaseInsensitive) == 0;
                attribute.setValue(namesSecret(attribute.name()) || (secretProperty && !isName)
                                       ? db::kSecretMask
                                       : secrets.mask(attribute.value()));
            }
            if (secretProperty || namesSecret(element.tagName())) {
                replaceContent(element);
                continue;
            }
            maskDocumentSecrets(element, secrets);
        } else if (QDomCharacterData text = characterData(child); !text.isNull()) {
            text.setData(secrets.mask(text.data()));
        }
    }
}

bool copyMaskedDocument(const QString& source, const QString& target, const KnownSecrets& secrets, QString* error)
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
    maskDocumentSecrets(parsed.document, secrets);
    // The copy is UTF-8 without the source's declaration, which may name another encoding.
    return !saveXmlFile(target, xmlElementBytes(parsed.document.documentElement()), how, error).isNull();
}

bool copyMaskedListViewFile(const QString& source, const QString& target, const KnownSecrets& secrets,
                            QString* error)
{
    ListViewReadResult read = ListViewFile::load(source);
    // A damaged file gives the rows before the fault, each as readable as the rest.
    if (read.status != ListViewReadResult::Status::Ok && read.status != ListViewReadResult::Status::Damaged) {
        *error = QStringLiteral("%1 cannot be read as a log view: %2").arg(source, read.error);
        return false;
    }
    for (ListViewRow& row : read.rows) {
        row.caption = secrets.mask(row.caption);
        for (QString& text : row.subItems)
            text = secrets.mask(text);
    }
    QString saveError;
    if (ListViewFile::save(target, read.rows, &saveError))
        return true;
    *error = QStringLiteral("%1 cannot be written: %2").arg(target, saveError);
    return false;
}

}  // namespace qmx
