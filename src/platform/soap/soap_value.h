#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <memory>

namespace qmx::soap {

// The namespace rule that accepts a part in any namespace; written parts under it are
// unqualified.
inline constexpr QLatin1StringView kAnyNamespace("*");

// The XML type of an array, named in a namespace; arrays without one are plain SOAP-ENC arrays.
struct SoapTypeName {
    QString namespaceUri;
    QString name;
};

// One SOAP 1.1 section 5 value: nil, a scalar (its text and XML Schema type name) or an array
// of values. Binary items keep their base64 text; toBinaryList decodes them.
class SoapValue {
    struct Shape;

public:
    enum class Kind { Nil, Scalar, Array };

    // The type of scalars, shared by every scalar made with it.
    class ScalarType {
    public:
        explicit ScalarType(const QString& xsdType);
        const QString& name() const;

    private:
        friend class SoapValue;
        QExplicitlySharedDataPointer<Shape> m_shape;
    };

    SoapValue() = default;  // nil
    static SoapValue scalar(const QString& text, const QString& xsdType);
    static SoapValue scalar(QString text, const ScalarType& type);
    static SoapValue string(const QString& text);
    static SoapValue integer(qint64 value);
    static SoapValue array(QList<SoapValue> items, const QString& itemXsdType, SoapTypeName type = {});
    static SoapValue stringArray(const QStringList& items, SoapTypeName type = {});
    static SoapValue binaryArray(const QList<QByteArray>& items, SoapTypeName type = {});

    Kind kind() const { return m_shape ? m_shape->kind : Kind::Nil; }
    bool isNil() const { return !m_shape; }
    // The scalar's text; empty for the others.
    const QString& text() const { return m_text; }
    // The scalar's type, or the array's item type ("string", "int", "base64Binary", ...).
    const QString& xsdType() const;
    const QList<SoapValue>& items() const;
    const SoapTypeName& arrayType() const;

private:
    friend struct SoapArraySlots;
    // What a value is besides its text. Parts are shared, never changed once handed out: one
    // by every scalar of a type, one by every copy of and reference to an array.
    struct Shape : QSharedData {
        Kind kind = Kind::Scalar;
        QString xsdType;
        QList<SoapValue> items;
        std::unique_ptr<const SoapTypeName> type;  // arrays of a named type only
    };

    // A reply may hold millions of values, most of them scalars without text or of a few
    // characters, so a value is its text and a pointer; nil has no shape.
    QString m_text;
    QExplicitlySharedDataPointer<Shape> m_shape;
};

// The reader keeps millions of values in lists, and moves them as they grow.
static_assert(sizeof(SoapValue) == sizeof(QString) + sizeof(void*));

// The envelope reader's way to fill in the references of an array it has just read, once the
// values they refer to are known. The array must not have been handed out yet.
struct SoapArraySlots {
    static SoapValue* items(SoapValue& array) { return array.m_shape->items.data(); }
};

// Typed readings of a received value; each raises ESoapError naming `what` (for example
// "ReplySet of the reply to Authenticate") when the value has another shape. Nil reads as the
// empty text or array, and so do nil array items; an empty single value reads as an empty
// array too.
QString toText(const SoapValue& value, const QString& what);
qint64 toInteger(const SoapValue& value, const QString& what);
QStringList toStringList(const SoapValue& value, const QString& what);
QList<QByteArray> toBinaryList(const SoapValue& value, const QString& what);

// A child of the message element.
struct SoapPart {
    QString name;
    QString namespaceUri;  // empty: unqualified
    SoapValue value;
};

// The element that a request or a response carries in the SOAP body, with its parts.
struct SoapMessage {
    QString namespaceUri;
    QString name;
    QList<SoapPart> parts;

    // The first part of that local name whose namespace fits the rule: kAnyNamespace takes
    // every namespace, any other rule its own namespace or an unqualified part. Null when none.
    const SoapPart* part(const QString& name, const QString& namespaceRule) const;
};

// A SOAP fault: faultcode, faultstring and the text of detail (SOAP 1.2: Code, the first Text
// of Reason, Detail). Texts that tags divide stay apart: a code and its subcodes are separated
// by " / " ("env:Sender / m:OrderLocked"), the texts of the elements of a detail by a blank.
struct SoapFaultInfo {
    QString code;
    QString string;
    QString detail;
};

}  // namespace qmx::soap

Q_DECLARE_TYPEINFO(qmx::soap::SoapValue, Q_RELOCATABLE_TYPE);
