#include "platform/soap/soap_envelope_reader.h"

#include "platform/xml_document.h"

#include <QByteArrayView>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <limits>
#include <span>

namespace qmx::soap {
namespace {
// Carries a reading error out of the reading; never leaves this file.
struct ReadFailure {
    QString message;
};
// The stop ended the reading, for that reason.
struct ReadStopped {
    QString reason;
};

// Levels of the envelope as the stream counts them.
constexpr int kEnvelopeLevel = 1;
constexpr int kBodyLevel = 2;
constexpr int kEntryLevel = 3;  // the message, multi-reference values, a fault
constexpr int kPartLevel = 4;

const QLatin1StringView kSoap11Envelope("http://schemas.xmlsoap.org/soap/envelope/");
const QLatin1StringView kSoap12Envelope("http://www.w3.org/2003/05/soap-envelope");

// The reading asks its stop once every so many tokens.
constexpr int kTokensBetweenStops = 4096;

// Error pages are looked at this far for their title.
constexpr qsizetype kHtmlHead = 64 * 1024;

// "The reply is an HTML page ("Service Unavailable")": proxies and web servers answer with
// such pages where the service is down or the address is wrong.
QString htmlPage(QByteArrayView reply)
{
    const QByteArray head = reply.first(std::min(reply.size(), kHtmlHead)).toByteArray().toLower();
    const qsizetype tag = head.indexOf("<title");
    const qsizetype start = tag < 0 ? -1 : head.indexOf('>', tag);
    const qsizetype end = start < 0 ? -1 : head.indexOf("</title", start);
    const QString title = end < 0 ? QString() : QString::fromUtf8(reply.sliced(start + 1, end - start - 1)).simplified();
    return title.isEmpty() ? QStringLiteral("The reply is an HTML page, not a SOAP envelope")
                           : QStringLiteral("The reply is an HTML page (\"%1\"), not a SOAP envelope").arg(title.left(200));
}

bool isUtf8(QStringView charset)
{
    return charset.compare(QLatin1StringView("utf-8"), Qt::CaseInsensitive) == 0
           || charset.compare(QLatin1StringView("utf8"), Qt::CaseInsensitive) == 0;
}

// UTF-16 and UTF-32, in any byte order.
bool isWide(const QString& charset)
{
    using E = QStringConverter::Encoding;
    const std::optional<E> named = QStringConverter::encodingForName(charset.toLatin1().constData());
    return named && *named >= E::Utf16 && *named <= E::Utf32BE;
}

// Whether the reply's first mark-up, after any blanks, is a '<' of one byte, as no UTF-16 or
// UTF-32 text begins.
bool startsAsSingleByteMarkup(QByteArrayView reply)
{
    qsizetype at = 0;
    while (at < reply.size() && (reply[at] == ' ' || reply[at] == '\t' || reply[at] == '\r' || reply[at] == '\n'))
        ++at;
    return at + 1 < reply.size() && reply[at] == '<' && reply[at + 1] != '\0';
}

// The reply as the stream reads it. A byte-order mark, then the encoding its declaration
// names, then the HTTP charset decide how it is decoded (RFC 7303 puts the charset above the
// default of UTF-8); a reply the charset decides is handed to the stream as UTF-8.
QByteArray withCharset(const QByteArray& reply, const QString& charset)
{
    if (charset.isEmpty() || isUtf8(charset) || QStringConverter::encodingForData(reply, u'<')
        || !xmlDeclaredEncoding(reply).value_or(QString()).isEmpty())
        return reply;
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        throw ReadFailure{QStringLiteral("The reply's HTTP charset \"%1\" is no encoding this program knows").arg(charset)};
    if (isWide(charset) && startsAsSingleByteMarkup(reply))
        throw ReadFailure{QStringLiteral("The reply's HTTP charset says %1 but the reply is single-byte text (UTF-8 or "
                                         "the like) without a byte-order mark")
                              .arg(charset)};
    const qsizetype bad = firstUndecodableByte(reply, charset);
    if (bad >= 0)
        throw ReadFailure{QStringLiteral("The reply is not valid %1 text (its HTTP charset): the byte 0x%2 at offset %3 "
                                         "cannot be decoded")
                              .arg(charset)
                              .arg(uchar(reply.at(bad)), 2, 16, QLatin1Char('0'))
                              .arg(bad)};
    return QString(decoder(reply)).toUtf8();
}

bool isInstanceNamespace(QStringView uri)
{
    return uri.endsWith(QLatin1String("XMLSchema-instance"));
}

// "xsd:string" -> "string"; "xsd:string[4]" -> "string".
QStringView localTypeName(QStringView qualifiedName)
{
    QStringView name = qualifiedName.mid(qualifiedName.lastIndexOf(QLatin1Char(':')) + 1);
    const qsizetype bracket = name.indexOf(QLatin1Char('['));
    return bracket < 0 ? name : name.left(bracket);
}

// Most values come in one piece of text, which then takes no more room than it needs.
void append(QString& text, QStringView piece)
{
    if (text.isNull())
        text = piece.toString();
    else
        text.append(piece);
}

// A value whose element is open: its attributes as read, and its text or items so far.
struct Frame {
    explicit Frame(const SoapValue::ScalarType& type) : type(type) {}

    QString href;
    bool nil = false;
    SoapValue::ScalarType type;  // of xsi:type, for a scalar
    QString arrayType;           // local item type name of arrayType
    bool declaredArray = false;
    QString text;
    QList<SoapValue> items;
    // Indices into the reference list of the references among the items, with the item index.
    QList<std::pair<qsizetype, qsizetype>> referredItems;
    qsizetype firstReference = 0;  // the references met inside it start there
    qint64 count = 1;
    qint64 characters = 0;  // of its text and its items' texts
    int height = 0;
};

// Counts of characters that references multiply stop growing here, far above any limit.
qint64 addCharacters(qint64 a, qint64 b)
{
    constexpr qint64 kCeiling = std::numeric_limits<qint64>::max() / 2;
    return std::min(a + b, kCeiling);
}

// The text of one field of a fault, kept as the runs of text between its tags: the Value of a
// SOAP 1.2 code and those of its Subcodes, or the elements of a detail, each give a run of their
// own, so that their texts do not run together.
class FaultText {
public:
    void add(QStringView text)
    {
        if (!m_open)
            m_runs.append(QString());
        m_runs.last().append(text);
        m_open = true;
    }
    // A tag ends the run.
    void endRun() { m_open = false; }
    // The runs that hold more than blanks, trimmed, with the separator between them.
    QString joined(QLatin1StringView separator) const
    {
        QStringList texts;
        for (const QString& run : m_runs) {
            const QString text = run.trimmed();
            if (!text.isEmpty())
                texts.append(text);
        }
        return texts.join(separator);
    }

private:
    QStringList m_runs;
    bool m_open = false;
};

struct FaultTexts {
    FaultText code;
    FaultText string;
    FaultText detail;
};

// A reference to a multi-reference value, filled in once every value is read.
struct Reference {
    SoapValue* slot = nullptr;  // the array item it stands for; null: the owner's own value
    qint32 target = 0;          // index into the referred names
    int level = 0;              // levels below its owner; -1: inside a value that was dropped
};

// What reads into one value of the reply: a part of the message or a multi-reference value.
struct Owner {
    QString name;  // the part's local name and namespace; null for a multi-reference value
    QString namespaceUri;
    SoapValue value;
    qint64 count = 0;  // values inline, without those its references bring
    qint64 characters = 0;  // likewise, of the texts
    int height = 0;
    qsizetype firstReference = 0;  // its references are one run of the reference list
    qsizetype endReference = 0;
    enum class State { Unread, Resolving, Resolved } state = State::Unread;
};

class EnvelopeReader {
public:
    EnvelopeReader(const QByteArray& envelope, const SoapReaderLimits& limits, const ReadStop& stop)
        : m_envelope(envelope), m_limits(limits), m_stop(stop), m_options(tokenOptions(limits)),
          m_tokens(envelope, m_options)
    {
    }

    SoapReadResult read()
    {
        const QXmlStreamReader& stream = m_tokens.stream();
        for (qint64 tokens = 0;; ++tokens) {
            if (tokens % kTokensBetweenStops == 0)
                checkStop();
            const QXmlStreamReader::TokenType token = m_tokens.readNext();
            if (token == QXmlStreamReader::Invalid)
                break;
            if (token == QXmlStreamReader::StartElement)
                startElement(stream);
            else if (token == QXmlStreamReader::EndElement)
                endElement();
            else if (token == QXmlStreamReader::Characters)
                characters(stream.text());
        }
        if (m_tokens.failed())
            throw ReadFailure{tokenFailure()};
        return result();
    }

private:
    static XmlParseOptions tokenOptions(const SoapReaderLimits& limits)
    {
        XmlParseOptions options;
        options.namespaceProcessing = true;
        options.maxDepth = limits.maxDepth;
        // Every element of a body is a value at least, so the values bound the elements, and
        // the tree never grows past them.
        options.maxElements = limits.maxValues;
        return options;
    }

    void checkStop() const
    {
        if (!m_stop)
            return;
        QString reason = m_stop();
        if (!reason.isEmpty())
            throw ReadStopped{std::move(reason)};
    }

    QString tokenFailure() const
    {
        XmlParseResult parsed;
        m_tokens.reportTo(parsed);
        switch (parsed.problem) {
        case XmlParseResult::Problem::DocumentType:
            if (m_tokens.stream().dtdName().compare(QLatin1StringView("html"), Qt::CaseInsensitive) == 0)
                return htmlPage(m_envelope);
            return QStringLiteral("The reply declares a document type, which SOAP does not allow");
        case XmlParseResult::Problem::TooDeep:
            return QStringLiteral("The reply nests elements deeper than %1 levels").arg(m_limits.maxDepth);
        case XmlParseResult::Problem::TooManyElements:
            return QStringLiteral("The reply holds more than %1 values").arg(m_limits.maxValues);
        case XmlParseResult::Problem::TooManyAttributes:
            return QStringLiteral("The reply holds more than %1 attributes on one element")
                .arg(m_options.maxAttributes);
        case XmlParseResult::Problem::TooManyNamespaceDeclarations:
            return QStringLiteral("The reply holds more than %1 namespace declarations in scope at once")
                .arg(m_options.maxNamespaceDeclarations);
        case XmlParseResult::Problem::TooLarge:
            return QStringLiteral("The reply cannot be read: %1").arg(parsed.error);
        case XmlParseResult::Problem::Encoding:
            return QStringLiteral("The reply is not well-formed XML: %1").arg(parsed.error);
        case XmlParseResult::Problem::Malformed:
        case XmlParseResult::Problem::None:
            break;
        }
        return QStringLiteral("The reply is not well-formed XML: %1 (line %2, column %3)")
            .arg(parsed.error)
            .arg(parsed.line)
            .arg(parsed.column);
    }

    void startElement(const QXmlStreamReader& stream)
    {
        const int level = m_tokens.depth();
        if (level == kEnvelopeLevel)
            return startEnvelope(stream);
        if (level == kBodyLevel) {
            m_inBody = !m_bodySeen && stream.name() == QLatin1String("Body");
            m_bodySeen = m_bodySeen || m_inBody;
            return;
        }
        if (!m_inBody || level < kEntryLevel)
            return;
        if (level == kEntryLevel)
            return startEntry(stream);
        if (m_faultField)
            return m_faultField->endRun();
        if (m_inFault)
            return startFaultField(stream.name(), level);
        if (level == kPartLevel && m_inMessage)
            openOwner(stream.name().toString(), stream.namespaceUri().toString());
        if (m_owner >= 0)
            openValue(stream.attributes());
    }

    // A SOAP 1.2 envelope is read only for a fault, whose text says what went wrong; any other
    // namespace is no SOAP this program speaks.
    void startEnvelope(const QXmlStreamReader& stream)
    {
        if (stream.name().compare(QLatin1StringView("html"), Qt::CaseInsensitive) == 0)
            throw ReadFailure{htmlPage(m_envelope)};
        if (stream.name() != QLatin1String("Envelope"))
            throw ReadFailure{QStringLiteral("The reply is not a SOAP envelope (its root element is %1)")
                                  .arg(stream.qualifiedName())};
        m_soap12 = stream.namespaceUri() == kSoap12Envelope;
        if (!m_soap12 && stream.namespaceUri() != kSoap11Envelope)
            throw ReadFailure{QStringLiteral("The reply's envelope is in the namespace \"%1\", not in SOAP 1.1's \"%2\"")
                                  .arg(stream.namespaceUri(), kSoap11Envelope)};
    }

    void refuseSoap12() const
    {
        throw ReadFailure{QStringLiteral("The reply is a SOAP 1.2 envelope (namespace \"%1\"); only a fault is read "
                                         "from one, the answer must come in SOAP 1.1's \"%2\"")
                              .arg(kSoap12Envelope, kSoap11Envelope)};
    }

    void startEntry(const QXmlStreamReader& stream)
    {
        const bool first = !m_entrySeen;
        m_entrySeen = true;
        if (first && stream.name() == QLatin1String("Fault")) {
            m_fault.emplace();
            m_inFault = true;
            return;
        }
        if (m_soap12)
            refuseSoap12();
        const QStringView id = stream.attributes().value(QLatin1String("id"));
        if (!id.isEmpty()) {
            // The first value of a name is the one its references mean.
            const qint32 name = referredName(id);
            if (m_referredOwner.at(name) < 0) {
                m_referredOwner[name] = qint32(openOwner({}, {}));
                openValue(stream.attributes());
            }
            return;
        }
        if (!m_messageSeen) {
            m_messageSeen = true;
            m_inMessage = true;
            m_message.name = stream.name().toString();
            m_message.namespaceUri = stream.namespaceUri().toString();
        }
    }

    // Reads the text of the first code, reason and detail, with their descendants'. SOAP 1.1
    // has faultcode, faultstring and detail; SOAP 1.2 has Code (its Value and those of its
    // Subcodes), Reason with a Text for each language (the first is read) and Detail.
    void startFaultField(QStringView name, int level)
    {
        using Field = std::pair<QLatin1String, FaultText*>;
        using Fields = std::span<const Field>;
        const Field fields11[] = {{QLatin1String("faultcode"), &m_fault->code},
                                  {QLatin1String("faultstring"), &m_fault->string},
                                  {QLatin1String("detail"), &m_fault->detail}};
        const Field fields12[] = {{QLatin1String("Code"), &m_fault->code}, {QLatin1String("Detail"), &m_fault->detail}};
        const Field reason12[] = {{QLatin1String("Text"), &m_fault->string}};
        if (level == kPartLevel)
            m_inReason = m_soap12 && name == QLatin1String("Reason");
        if (level == kPartLevel)
            takeFaultField(name, m_soap12 ? Fields(fields12) : Fields(fields11));
        else if (level == kPartLevel + 1 && m_inReason)
            takeFaultField(name, Fields(reason12));
    }

    void takeFaultField(QStringView name, std::span<const std::pair<QLatin1String, FaultText*>> fields)
    {
        for (const auto& [fieldName, field] : fields) {
            if (name == fieldName && !m_faultFieldsSeen.contains(fieldName)) {
                m_faultFieldsSeen.append(fieldName);
                m_faultField = field;
                m_faultFieldLevel = m_tokens.depth();
            }
        }
    }

    void characters(QStringView text)
    {
        if (m_faultField)
            m_faultField->add(text);
        else if (!m_frames.isEmpty() && m_frames.last().items.isEmpty())
            append(m_frames.last().text, text);
    }

    void endElement()
    {
        const int level = m_tokens.depth() + 1;  // the element that ends
        if (m_faultField) {
            m_faultField->endRun();
            if (level == m_faultFieldLevel)
                m_faultField = nullptr;
        }
        if (!m_frames.isEmpty() && level == m_frameBase + m_frames.size() - 1)
            closeValue();
        if (level == kEntryLevel) {
            m_inMessage = false;
            m_inFault = false;
        } else if (level == kBodyLevel) {
            m_inBody = false;
        }
    }

    qsizetype openOwner(QString name, QString namespaceUri)
    {
        Owner owner;
        owner.name = std::move(name);
        owner.namespaceUri = std::move(namespaceUri);
        owner.firstReference = owner.endReference = m_references.size();
        m_owners.append(std::move(owner));
        m_owner = m_owners.size() - 1;
        m_frameBase = m_tokens.depth();
        return m_owner;
    }

    void openValue(const QXmlStreamAttributes& attributes)
    {
        if (!m_frames.isEmpty())
            m_frames.last().declaredArray = true;  // it has an item
        QStringView type;
        QStringView arrayType;
        bool nil = false;
        QString href;
        for (const QXmlStreamAttribute& attribute : attributes) {
            const QStringView name = attribute.name();
            if (attribute.qualifiedName() == QLatin1String("href"))
                href = attribute.value().toString();
            else if (name == QLatin1String("arrayType"))
                arrayType = localTypeName(attribute.value());
            else if (!isInstanceNamespace(attribute.namespaceUri()))
                continue;
            else if (name == QLatin1String("type"))
                type = localTypeName(attribute.value());
            else if (name == QLatin1String("nil") || name == QLatin1String("null"))
                nil = nil || attribute.value() == QLatin1String("true") || attribute.value() == QLatin1String("1");
        }
        Frame frame(scalarType(type));
        frame.firstReference = m_references.size();
        frame.href = std::move(href);
        frame.nil = nil;
        if (!arrayType.isEmpty())
            frame.arrayType = scalarType(arrayType).name();
        frame.declaredArray = !arrayType.isEmpty() || type == QLatin1String("Array");
        m_frames.append(std::move(frame));
    }

    void closeValue()
    {
        Frame frame = m_frames.takeLast();
        SoapValue value;
        const bool referred = !frame.href.isEmpty();
        if (referred || frame.nil) {
            // Whatever it held is not its value.
            for (qsizetype i = frame.firstReference; i < m_references.size(); ++i)
                m_references[i].level = -1;
            frame.count = referred ? 0 : 1;
            frame.characters = 0;
            frame.height = 0;
            if (referred)
                m_references.append({nullptr, referredTarget(frame.href), int(m_frames.size())});
        } else if (frame.declaredArray) {
            value = SoapValue::array(std::move(frame.items), frame.arrayType);
            SoapValue* items = frame.referredItems.isEmpty() ? nullptr : SoapArraySlots::items(value);
            for (const auto& [reference, index] : std::as_const(frame.referredItems))
                m_references[reference].slot = items + index;
        } else {
            frame.characters = frame.text.size();
            value = SoapValue::scalar(std::move(frame.text), frame.type);
        }
        if (m_frames.isEmpty()) {
            Owner& owner = m_owners[m_owner];
            owner.value = std::move(value);
            owner.count = frame.count;
            owner.characters = frame.characters;
            owner.height = frame.height;
            owner.endReference = m_references.size();
            m_owner = -1;
            return;
        }
        Frame& parent = m_frames.last();
        // Arrays of one item are the costliest values a reply can hold; their item list takes
        // no more room than that item.
        if (parent.items.isEmpty())
            parent.items.reserve(1);
        if (referred)
            parent.referredItems.append({m_references.size() - 1, parent.items.size()});
        parent.items.append(std::move(value));
        parent.count += frame.count;
        parent.characters = addCharacters(parent.characters, frame.characters);
        parent.height = std::max(parent.height, frame.height + 1);
    }

    qint32 referredName(QStringView name)
    {
        const QString key = name.toString();
        const auto found = m_referredNames.constFind(key);
        if (found != m_referredNames.cend())
            return *found;
        const qint32 index = qint32(m_referredOwner.size());
        m_referredNames.insert(key, index);
        m_referredOwner.append(-1);
        return index;
    }

    qint32 referredTarget(const QString& href)
    {
        if (!href.startsWith(QLatin1Char('#')))
            throw ReadFailure{QStringLiteral("The reply refers to a value outside itself (%1)").arg(href)};
        // Replies refer to one value many times over, often in a row.
        if (href != m_lastHref) {
            m_lastHref = href;
            m_lastTarget = referredName(QStringView(href).mid(1));
        }
        return m_lastTarget;
    }

    // Type names repeat for every item, mostly the same one in a row; one part serves all
    // scalars of a type. No type is a string.
    const SoapValue::ScalarType& scalarType(QStringView name)
    {
        if (name.isEmpty() || name == m_string.name())
            return m_string;
        if (name != m_lastType.name()) {
            const QString key = name.toString();
            auto found = m_types.find(key);
            if (found == m_types.end())
                found = m_types.insert(key, SoapValue::ScalarType(key));
            m_lastType = *found;
        }
        return m_lastType;
    }

    SoapReadResult result()
    {
        if (!m_bodySeen)
            throw ReadFailure{QStringLiteral("The SOAP envelope has no Body")};
        SoapReadResult result;
        if (m_fault) {
            result.fault = SoapFaultInfo{m_fault->code.joined(QLatin1StringView(" / ")),
                                         m_fault->string.joined(QLatin1StringView(" ")),
                                         m_fault->detail.joined(QLatin1StringView(" "))};
            return result;
        }
        if (m_soap12)
            refuseSoap12();
        if (!m_messageSeen)
            throw ReadFailure{QStringLiteral("The SOAP body holds no message")};
        result.message = std::move(m_message);
        qint64 count = 0;
        qint64 characters = 0;
        for (Owner& owner : m_owners) {
            if (!owner.name.isNull()) {
                resolve(owner, 0);
                count = counted(count + owner.count);
                characters = addCharacters(characters, owner.characters);
                result.message.parts.append({owner.name, owner.namespaceUri, owner.value});
            }
        }
        // Shared values cost their size once, but whoever reads the reply meets them at every
        // reference.
        if (characters > m_limits.maxCharacters)
            throw ReadFailure{QStringLiteral("The reply stands for %1 characters once its references are followed, "
                                             "more than the %2 a reply may hold")
                                  .arg(characters)
                                  .arg(m_limits.maxCharacters)};
        return result;
    }

    // Checks what the owner's references bring (cycles, depth, values) and fills them in; each
    // value referred to is resolved once and shared by every reference to it.
    void resolve(Owner& owner, int chain)
    {
        if (owner.state == Owner::State::Resolved)
            return;
        owner.state = Owner::State::Resolving;
        for (qsizetype i = owner.firstReference; i < owner.endReference; ++i) {
            const Reference& reference = m_references.at(i);
            if (reference.level < 0)
                continue;
            const qint32 targetIndex = m_referredOwner.at(reference.target);
            if (targetIndex < 0)
                throw ReadFailure{
                    QStringLiteral("The reply refers to %1, which it does not hold").arg(href(reference.target))};
            Owner& target = m_owners[targetIndex];
            if (target.state == Owner::State::Resolving)
                throw ReadFailure{
                    QStringLiteral("A value of the reply refers to itself (%1)").arg(href(reference.target))};
            // Each reference adds a level, so a longer chain is too deep whatever it holds.
            if (chain >= m_limits.maxDepth)
                throw ReadFailure{referencesTooDeep()};
            resolve(target, chain + 1);
            owner.count = counted(owner.count + target.count);
            owner.characters = addCharacters(owner.characters, target.characters);
            owner.height = std::max(owner.height, reference.level + 1 + target.height);
            if (owner.height > m_limits.maxDepth)
                throw ReadFailure{referencesTooDeep()};
            (reference.slot ? *reference.slot : owner.value) = target.value;
        }
        owner.state = Owner::State::Resolved;
    }

    // Only errors name a reference, so its name is looked up the slow way.
    QString href(qint32 name) const
    {
        return QLatin1Char('#') + m_referredNames.key(name);
    }

    QString referencesTooDeep() const
    {
        return QStringLiteral("The reply's references nest deeper than %1 levels").arg(m_limits.maxDepth);
    }

    // The count of values, refused when it is over the limit.
    qint64 counted(qint64 count) const
    {
        if (count > m_limits.maxValues)
            throw ReadFailure{QStringLiteral("The reply holds more than %1 values once its references are followed")
                                  .arg(m_limits.maxValues)};
        return count;
    }

    QByteArrayView m_envelope;
    const SoapReaderLimits& m_limits;
    const ReadStop& m_stop;
    const XmlParseOptions m_options;
    XmlTokenReader m_tokens;
    const SoapValue::ScalarType m_string{QStringLiteral("string")};
    QHash<QString, SoapValue::ScalarType> m_types;
    SoapValue::ScalarType m_lastType = m_string;

    bool m_soap12 = false;  // the envelope's namespace is SOAP 1.2's
    bool m_bodySeen = false;
    bool m_inBody = false;
    bool m_entrySeen = false;
    bool m_messageSeen = false;
    bool m_inMessage = false;
    bool m_inFault = false;
    std::optional<FaultTexts> m_fault;
    QList<QLatin1String> m_faultFieldsSeen;
    bool m_inReason = false;          // inside a SOAP 1.2 fault's Reason
    FaultText* m_faultField = nullptr;  // the fault's field whose text is being read
    int m_faultFieldLevel = 0;

    SoapMessage m_message;
    QList<Owner> m_owners;
    qsizetype m_owner = -1;  // the owner whose value is being read
    int m_frameBase = 0;     // the level of the owner's element
    QList<Frame> m_frames;
    QList<Reference> m_references;
    QHash<QString, qint32> m_referredNames;
    QString m_lastHref;
    qint32 m_lastTarget = 0;
    QList<qint32> m_referredOwner;  // per referred name: its owner, -1 while none is read
};
}  // namespace

SoapReadResult SoapEnvelopeReader::read(const QByteArray& envelope, const QString& charset, const ReadStop& stop) const
{
    try {
        if (QByteArrayView(envelope).trimmed().isEmpty())
            throw ReadFailure{QStringLiteral("The reply is empty")};
        return EnvelopeReader(withCharset(envelope, charset), m_limits, stop).read();
    } catch (const ReadFailure& failure) {
        SoapReadResult result;
        result.error = failure.message;
        return result;
    } catch (const ReadStopped& stopped) {
        SoapReadResult result;
        result.error = stopped.reason;
        result.stopped = true;
        return result;
    }
}

}  // namespace qmx::soap
