#include "shell/diagnostic_masking.h"

#include "common/keys.h"
#include "common/sync_funcs.h"
#include "common/xml_file_save.h"
#include "common/xml_helpers.h"
#include "foundation/list_view_file.h"
#include "images/picture_decoder.h"
#include "platform/ansi_codec.h"
#include "platform/db/connection_string.h"
#include "platform/db/secret_masking.h"
#include "platform/exception.h"
#include "platform/xml_document.h"

#include <QColorSpace>
#include <QDomNamedNodeMap>
#include <QFile>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>
#include <QVarLengthArray>
#include <algorithm>

namespace qmx {

bool namesSecret(const QString& name)
{
    for (const QLatin1StringView word : {QLatin1StringView("password"), QLatin1StringView("pwd"),
                                         QLatin1StringView("secret")}) {
        if (name.contains(word, Qt::CaseInsensitive))
            return true;
    }
    static const QStringList keyNames = [] {
        QStringList names;
        for (const Keys::Key key : Keys::all())
            names.append(Keys::name(key));
        return names;
    }();
    return keyNames.contains(name, Qt::CaseInsensitive);
}

SecretScanner::SecretScanner(const QStringList& secrets, const QList<Encoding>& encodings) : m_encodings(encodings)
{
    for (const QString& secret : secrets) {
        // A line break inside a secret may be written as either break, or be gone.
        QList<uint> characters = QStringView(secret).toUcs4();
        characters.removeIf([](uint c) { return c == U'\r' || c == U'\n'; });
        if (characters.isEmpty())
            continue;
        for (qsizetype e = 0; e < m_encodings.size(); ++e) {
            Form form{{}, e};
            for (const uint c : std::as_const(characters)) {
                QStringList written = m_encodings.at(e).character(c);
                written.removeDuplicates();
                form.characters.append(written);
            }
            for (const QString& first : std::as_const(form.characters.first())) {
                QList<qsizetype>& starting = m_starts[first.at(0)];
                if (starting.isEmpty() || starting.last() != m_forms.size())
                    starting.append(m_forms.size());
            }
            m_forms.append(std::move(form));
        }
    }
}

qsizetype SecretScanner::endOf(QStringView text, qsizetype from, const Form& form) const
{
    // Every place in the text where the characters so far may end, so that no way of writing
    // one (a "%" as it is or as "%25") hides a way the next one goes on.
    using Places = QVarLengthArray<qsizetype, 4>;
    Places ends{from};
    const QStringList& breaks = m_encodings.at(form.encoding).breaks;
    for (qsizetype i = 0; i < form.characters.size() && !ends.isEmpty(); ++i) {
        Places starts = ends;
        if (i > 0) {
            for (const qsizetype end : ends) {
                for (const QString& lineBreak : breaks) {
                    if (text.sliced(end).startsWith(lineBreak))
                        starts.append(end + lineBreak.size());
                }
            }
        }
        ends.clear();
        for (const qsizetype start : starts) {
            for (const QString& written : form.characters.at(i)) {
                if (text.sliced(start).startsWith(written) && !ends.contains(start + written.size()))
                    ends.append(start + written.size());
            }
        }
    }
    return ends.isEmpty() ? -1 : *std::max_element(ends.cbegin(), ends.cend());
}

QString SecretScanner::mask(const QString& text) const
{
    QString result;
    qsizetype copied = 0;
    for (qsizetype at = 0; at < text.size();) {
        const auto starting = m_starts.constFind(text.at(at));
        qsizetype end = -1;
        const QString* mask = nullptr;
        if (starting != m_starts.cend()) {
            for (const qsizetype f : *starting) {
                const qsizetype formEnd = endOf(text, at, m_forms.at(f));
                if (formEnd > end) {
                    end = formEnd;
                    mask = &m_encodings.at(m_forms.at(f).encoding).mask;
                }
            }
        }
        if (end < 0) {
            ++at;
            continue;
        }
        result += QStringView(text).sliced(copied, at - copied);
        result += *mask;
        at = copied = end;
    }
    if (copied == 0)
        return text;
    return result.append(QStringView(text).sliced(copied));
}

namespace {

// Bytes as a text of one character a byte, so that one scan serves texts and blobs.
QString byteText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

QStringList percentEncoded(const QString& character)
{
    QString upper;
    for (const char byte : character.toUtf8())
        upper += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
    QStringList written{upper, upper.toLower()};
    if (character == QLatin1String(" "))
        written.append(QStringLiteral("+"));
    return written;
}

// The escapes the program writes text with: XML's entities, an SQL literal's doubled quote and
// a backslash before a quote or a backslash.
QStringList escaped(const QString& character)
{
    static const QHash<QString, QStringList> escapes{
        {QStringLiteral("&"), {QStringLiteral("&amp;")}},
        {QStringLiteral("<"), {QStringLiteral("&lt;")}},
        {QStringLiteral(">"), {QStringLiteral("&gt;")}},
        {QStringLiteral("\""), {QStringLiteral("&quot;"), QStringLiteral("\\\"")}},
        {QStringLiteral("'"), {QStringLiteral("&apos;"), QStringLiteral("''"), QStringLiteral("\\'")}},
        {QStringLiteral("\\"), {QStringLiteral("\\\\")}},
    };
    return escapes.value(character);
}

QStringList asText(char32_t c)
{
    const QString character = QString::fromUcs4(&c, 1);
    return QStringList{character} + escaped(character) + percentEncoded(character);
}

QStringList asBytes(char32_t c)
{
    const QString character = QString::fromUcs4(&c, 1);
    QStringList written{byteText(character.toUtf8())};
    written += escaped(character);
    // A character the code page lacks is written as "?", which is no sign of the secret.
    if (const QByteArray ansi = toAnsi(character); ansi != "?" || c == U'?')
        written.append(byteText(ansi));
    return written + percentEncoded(character);
}

QString utf16Bytes(const QString& text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return byteText(encoder.encode(text));
}

QStringList asUtf16(char32_t c)
{
    return {utf16Bytes(QString::fromUcs4(&c, 1))};
}

const QStringList& lineBreaks()
{
    static const QStringList breaks{QStringLiteral("\r\n"), QStringLiteral("\n")};
    return breaks;
}

const SecretScanner::Encoding& utf16Encoding()
{
    static const SecretScanner::Encoding encoding{
        asUtf16, {utf16Bytes(QStringLiteral("\r\n")), utf16Bytes(QStringLiteral("\n"))}, utf16Bytes(db::kSecretMask)};
    return encoding;
}

}  // namespace

KnownSecrets::KnownSecrets(const QStringList& values)
    : m_text(values, {{asText, lineBreaks(), db::kSecretMask}, utf16Encoding()}),
      m_bytes(values, {{asBytes, lineBreaks(), db::kSecretMask}, utf16Encoding()})
{
}

QString KnownSecrets::mask(const QString& text) const
{
    // The name holds the word anywhere ("smtp_password", "DBPwd"); a quoted value is masked
    // to its closing quote, a bare one to the item's end.
    static const QRegularExpression namedValue(
        QStringLiteral("([\\w.-]*(?:password|pwd)[\\w.-]*[ \\t]*=[ \\t]*)(?:\"([^\"\\r\\n]*)\"?|'([^'\\r\\n]*)'?|([^;\\r\\n]*))"),
        QRegularExpression::CaseInsensitiveOption);
    const QString masked = db::maskSecrets(m_text.mask(text));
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

QByteArray KnownSecrets::maskBytes(const QByteArray& bytes) const
{
    return m_bytes.mask(byteText(bytes)).toLatin1();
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

// The entries of the documents that carry their name in an attribute.
struct NamedEntry {
    QLatin1StringView tag;
    QLatin1StringView nameAttribute;
};
constexpr NamedEntry kNamedEntries[] = {{QLatin1StringView("PROPERTY"), QLatin1StringView("NAME")},
                                        {QLatin1StringView("MAPPING"), QLatin1StringView("TARGET")}};

// The attribute that names the element when it is a named entry whose name names a secret,
// else a null attribute. Tags and attribute names are compared without case, as a hand-edited
// document may write them.
QDomAttr secretEntryName(const QDomElement& element)
{
    for (const NamedEntry& entry : kNamedEntries) {
        if (element.tagName().compare(entry.tag, Qt::CaseInsensitive) != 0)
            continue;
        const QDomNamedNodeMap attributes = element.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            if (attribute.name().compare(entry.nameAttribute, Qt::CaseInsensitive) == 0
                && namesSecret(attribute.value()))
                return attribute;
        }
    }
    return {};
}

// The text of the element and everything below it, CDATA sections included, trimmed.
QString contentText(const QDomNode& node)
{
    QString text;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (const QDomCharacterData data = characterData(child); !data.isNull() && !child.isComment())
            text += data.data();
        else if (child.isElement())
            text += contentText(child);
    }
    return trimBlanks(text);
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

QStringList namedSecretValues(const QDomNode& node)
{
    QStringList values;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement()) {
            const QDomElement element = child.toElement();
            const QDomNamedNodeMap attributes = element.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                const QDomAttr attribute = attributes.item(i).toAttr();
                if (namesSecret(attribute.name()))
                    values.append(attribute.value());
                else
                    values += db::passwordValues(attribute.value());
            }
            // An entry's value is where the program reads it: a lookup property's in its VALUE.
            if (!secretEntryName(element).isNull())
                values.append(contentText(isLookupProperty(element) ? element.firstChildElement(QStringLiteral("VALUE"))
                                                                    : element));
            else if (namesSecret(element.tagName()))
                values.append(contentText(element));
            else
                values += namedSecretValues(element);
        } else if (const QDomCharacterData text = characterData(child); !text.isNull()) {
            values += db::passwordValues(text.data());
        }
    }
    return values;
}

void maskDocumentSecrets(QDomNode node, const KnownSecrets& secrets)
{
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement()) {
            QDomElement element = child.toElement();
            // A secret entry's value may stand in any attribute but its name.
            const QDomAttr entryName = secretEntryName(element);
            const QDomNamedNodeMap attributes = element.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                QDomAttr attribute = attributes.item(i).toAttr();
                attribute.setValue(namesSecret(attribute.name()) || (!entryName.isNull() && attribute != entryName)
                                       ? db::kSecretMask
                                       : secrets.mask(attribute.value()));
            }
            if (!entryName.isNull() || namesSecret(element.tagName())) {
                replaceContent(element);
                continue;
            }
            maskDocumentSecrets(element, secrets);
        } else if (QDomCharacterData text = characterData(child); !text.isNull()) {
            text.setData(secrets.mask(text.data()));
        }
    }
}

QDomDocument readOwnDocument(const QString& source, QString* error)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(source, file.errorString());
        return {};
    }
    XmlParseResult parsed = parseXmlDocument(file.readAll(), xmlReadOptions(XmlSource::OwnFile));
    if (!parsed.ok())
        *error = QStringLiteral("%1 cannot be read as XML: %2").arg(source, parsed.error);
    return parsed.document;
}

bool saveMaskedDocument(QDomDocument document, const QString& target, const KnownSecrets& secrets, QString* error)
{
    maskDocumentSecrets(document, secrets);
    // The program's own documents, read as the program reads them, and so is the copy.
    XmlFileSave how;
    how.readOptions = xmlReadOptions(XmlSource::OwnFile);
    // The copy is UTF-8 without the source's declaration, which may name another encoding.
    return !saveXmlFile(target, xmlElementBytes(document.documentElement()), how, error).isNull();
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

bool copyPicturePixels(const QString& source, const QString& target, QString* error)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(source, file.errorString());
        return false;
    }
    QImage decoded;
    try {
        decoded = decodePicture(file.readAll()).image;
    } catch (const QmxException& e) {
        *error = QStringLiteral("%1 cannot be read as a picture: %2").arg(source, e.message());
        return false;
    }
    // The colours as they show; a bitmap made over the bare pixel rows then carries none of the
    // source's texts and no profile.
    if (decoded.colorSpace().isValid())
        decoded.convertToColorSpace(QColorSpace::SRgb);
    decoded.convertTo(QImage::Format_RGB32);
    const QImage pixels =
        QImage(decoded.constBits(), decoded.width(), decoded.height(), decoded.bytesPerLine(), decoded.format()).copy();
    QSaveFile out(target);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(90);
    if (!out.open(QIODevice::WriteOnly) || !writer.write(pixels) || !out.commit()) {
        const bool encoding = writer.error() != QImageWriter::UnknownError;
        *error = QStringLiteral("%1 cannot be written: %2").arg(target, encoding ? writer.errorString() : out.errorString());
        return false;
    }
    return true;
}

}  // namespace qmx
