#include "platform/soap/soap_value.h"

#include "platform/base64.h"
#include "platform/soap/soap_errors.h"

#include <utility>

namespace qmx::soap {
namespace {
// Some servers write an empty array as an empty element; it reads as no items.
const QList<SoapValue>& checkedItems(const SoapValue& value, const QString& what)
{
    static const QList<SoapValue> none;
    if (value.kind() == SoapValue::Kind::Scalar && !value.text().isEmpty())
        throw ESoapError(QStringLiteral("%1 is a single value where an array was expected").arg(what));
    return value.kind() == SoapValue::Kind::Array ? value.items() : none;
}

QString itemText(const SoapValue& item, const QString& what, qsizetype index)
{
    if (item.kind() == SoapValue::Kind::Array)
        throw ESoapError(QStringLiteral("Item %1 of %2 is an array where a single value was expected")
                             .arg(index)
                             .arg(what));
    return item.text();
}
}  // namespace

SoapValue::ScalarType::ScalarType(const QString& xsdType) : m_shape(new Shape)
{
    m_shape->kind = Kind::Scalar;
    m_shape->xsdType = xsdType;
}

const QString& SoapValue::ScalarType::name() const
{
    return m_shape->xsdType;
}

SoapValue SoapValue::scalar(const QString& text, const QString& xsdType)
{
    return scalar(text, ScalarType(xsdType));
}

SoapValue SoapValue::scalar(QString text, const ScalarType& type)
{
    SoapValue value;
    value.m_text = std::move(text);
    value.m_shape = type.m_shape;
    return value;
}

SoapValue SoapValue::string(const QString& text)
{
    static const ScalarType type(QStringLiteral("string"));
    return scalar(text, type);
}

SoapValue SoapValue::integer(qint64 value)
{
    static const ScalarType type(QStringLiteral("int"));
    return scalar(QString::number(value), type);
}

SoapValue SoapValue::array(QList<SoapValue> items, const QString& itemXsdType, SoapTypeName type)
{
    SoapValue value;
    value.m_shape = new Shape;
    value.m_shape->kind = Kind::Array;
    value.m_shape->xsdType = itemXsdType;
    value.m_shape->items = std::move(items);
    if (!type.name.isEmpty() || !type.namespaceUri.isEmpty())
        value.m_shape->type = std::make_unique<const SoapTypeName>(std::move(type));
    return value;
}

const QString& SoapValue::xsdType() const
{
    static const QString none;
    return m_shape ? m_shape->xsdType : none;
}

const QList<SoapValue>& SoapValue::items() const
{
    static const QList<SoapValue> none;
    return m_shape ? m_shape->items : none;
}

const SoapTypeName& SoapValue::arrayType() const
{
    static const SoapTypeName none;
    return m_shape && m_shape->type ? *m_shape->type : none;
}

SoapValue SoapValue::stringArray(const QStringList& items, SoapTypeName type)
{
    QList<SoapValue> values;
    values.reserve(items.size());
    for (const QString& item : items)
        values.append(string(item));
    return array(std::move(values), QStringLiteral("string"), std::move(type));
}

SoapValue SoapValue::binaryArray(const QList<QByteArray>& items, SoapTypeName type)
{
    const ScalarType base64(QStringLiteral("base64Binary"));
    QList<SoapValue> values;
    values.reserve(items.size());
    for (const QByteArray& item : items)
        values.append(scalar(QString::fromLatin1(item.toBase64()), base64));
    return array(std::move(values), base64.name(), std::move(type));
}

QString toText(const SoapValue& value, const QString& what)
{
    if (value.kind() == SoapValue::Kind::Array)
        throw ESoapError(QStringLiteral("%1 is an array where a single value was expected").arg(what));
    return value.text();
}

qint64 toInteger(const SoapValue& value, const QString& what)
{
    bool ok = false;
    const qint64 number = toText(value, what).trimmed().toLongLong(&ok);
    if (!ok)
        throw ESoapError(QStringLiteral("%1 is \"%2\", not an integer").arg(what, value.text().left(40)));
    return number;
}

QStringList toStringList(const SoapValue& value, const QString& what)
{
    QStringList result;
    const QList<SoapValue>& items = checkedItems(value, what);
    result.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        result.append(itemText(items.at(i), what, i));
    return result;
}

QList<QByteArray> toBinaryList(const SoapValue& value, const QString& what)
{
    QList<QByteArray> result;
    const QList<SoapValue>& items = checkedItems(value, what);
    result.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        QString reason;
        const auto decoded = decodeBase64Text(itemText(items.at(i), what, i), &reason);
        if (!decoded)
            throw ESoapError(QStringLiteral("Item %1 of %2 is not base64 text: %3").arg(i).arg(what, reason));
        result.append(*decoded);
    }
    return result;
}

const SoapPart* SoapMessage::part(const QString& partName, const QString& namespaceRule) const
{
    for (const SoapPart& p : parts) {
        if (p.name != partName)
            continue;
        if (namespaceRule == kAnyNamespace || p.namespaceUri.isEmpty() || p.namespaceUri == namespaceRule)
            return &p;
    }
    return nullptr;
}

}  // namespace qmx::soap
