#include "platform/db/field.h"

#include "platform/db/database_error.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace qmx::db {
namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("hh:mm:ss");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

bool isIntegerType(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return true;
    default:
        return false;
    }
}

bool isUnsigned64(const QVariant& v)
{
    return v.metaType().id() == QMetaType::ULongLong || v.metaType().id() == QMetaType::ULong;
}

bool isFloatType(const QVariant& v)
{
    return v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float;
}

bool isTextType(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::QByteArray;
}

// The date of a text that starts "yyyy-MM-dd", as QDate::fromString reads it in ISO form: row
// texts read one of these for every row, and the general parser costs more than the row's hash.
QDate isoDate(QStringView text)
{
    const auto digits = [text](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = digits(0, 4);
    const int month = digits(5, 2);
    const int day = digits(8, 2);
    if (text[4] == QLatin1Char('-') && text[7] == QLatin1Char('-') && year > 0 && month >= 0 && day >= 0)
        return QDate(year, month, day);
    return QDate::fromString(text, Qt::ISODate);
}

// Dates are stored as text on SQLite ("yyyy-MM-dd hh:mm:ss", also with 'T', fractions of a
// second or a zone) or arrive typed from the other drivers.
QDateTime parseDateTime(const QString& text)
{
    const QString t = text.trimmed();
    if (t.size() == 10) {
        const QDate date = QDate::fromString(t, Qt::ISODate);
        return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
    }
    QString iso = t;
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    return QDateTime::fromString(iso, Qt::ISODateWithMs);
}

double roundCurrency(double value)
{
    return std::round(value * 10000.0) / 10000.0;
}

QString excerpt(const QVariant& v)
{
    const QString text = v.toString();
    return text.size() > 40 ? text.left(40) + QStringLiteral("...") : text;
}
}  // namespace

template <typename Self>
void FieldReaders<Self>::raiseUnreadable(FieldKind wanted) const
{
    throw EDatabaseError(QStringLiteral("Field \"%1\": \"%2\" is not a valid %3")
                             .arg(info().name, excerpt(stored()), kindName(wanted)));
}

template <typename Self>
template <typename T>
T FieldReaders<Self>::required(const std::optional<T>& read, FieldKind wanted) const
{
    if (!read)
        raiseUnreadable(wanted);
    return *read;
}

template <typename Self>
std::optional<qint64> FieldReaders<Self>::readInt64() const
{
    if (isNull())
        return 0;
    if (stored().metaType().id() == QMetaType::Bool)
        return stored().toBool() ? 1 : 0;
    if (isIntegerType(stored()))
        return stored().toLongLong();
    if (isUnsigned64(stored())) {
        const qulonglong u = stored().toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (isFloatType(stored())) {
        const double d = std::round(stored().toDouble());
        // -2^63 is the smallest value of the range, 2^63 the first double above it.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    if (isTextType(stored())) {
        bool ok = false;
        const qint64 n = stored().toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

template <typename Self>
std::optional<bool> FieldReaders<Self>::readBool() const
{
    if (isNull())
        return false;
    if (stored().metaType().id() == QMetaType::Bool)
        return stored().toBool();
    if (isIntegerType(stored()) || isUnsigned64(stored()) || isFloatType(stored()))
        return stored().toDouble() != 0.0;
    if (isTextType(stored())) {
        const QString t = stored().toString().trimmed().toLower();
        if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes"))
            return true;
        if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no"))
            return false;
    }
    return std::nullopt;
}

template <typename Self>
std::optional<double> FieldReaders<Self>::readDouble() const
{
    if (isNull())
        return 0.0;
    if (stored().metaType().id() == QMetaType::Bool)
        return stored().toBool() ? 1.0 : 0.0;
    if (isIntegerType(stored()) || isUnsigned64(stored()) || isFloatType(stored()))
        return stored().toDouble();
    if (isTextType(stored())) {
        bool ok = false;
        const double d = QLocale::c().toDouble(stored().toString().trimmed(), &ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

template <typename Self>
std::optional<QDateTime> FieldReaders<Self>::readDateTime() const
{
    if (isNull())
        return QDateTime();
    switch (stored().metaType().id()) {
    case QMetaType::QDateTime:
        return stored().toDateTime();
    case QMetaType::QDate:
        return QDateTime(stored().toDate(), QTime(0, 0));
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QDateTime parsed = parseDateTime(stored().toString());
        if (parsed.isValid())
            return parsed;
        break;
    }
    default:
        break;
    }
    return std::nullopt;
}

template <typename Self>
std::optional<QTime> FieldReaders<Self>::readTime() const
{
    if (isNull())
        return QTime();
    switch (stored().metaType().id()) {
    case QMetaType::QTime:
        return stored().toTime();
    case QMetaType::QDateTime:
        return stored().toDateTime().time();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = stored().toString().trimmed();
        const QTime time = QTime::fromString(text, Qt::ISODateWithMs);
        if (time.isValid())
            return time;
        const QDateTime dateTime = parseDateTime(text);
        if (dateTime.isValid())
            return dateTime.time();
        break;
    }
    default:
        break;
    }
    return std::nullopt;
}

template <typename Self>
qint64 FieldReaders<Self>::asInt64() const
{
    return required(readInt64(), FieldKind::Int64);
}

template <typename Self>
qint32 FieldReaders<Self>::asInt32() const
{
    const qint64 n = asInt64();
    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        throw EDatabaseError(QStringLiteral("Field \"%1\": %2 lies outside the range of a 32-bit integer")
                                 .arg(info().name)
                                 .arg(n));
    return qint32(n);
}

template <typename Self>
bool FieldReaders<Self>::asBool() const
{
    return required(readBool(), FieldKind::Boolean);
}

template <typename Self>
double FieldReaders<Self>::asDouble() const
{
    return required(readDouble(), FieldKind::Float);
}

template <typename Self>
double FieldReaders<Self>::asCurrency() const
{
    return roundCurrency(asDouble());
}

template <typename Self>
QDateTime FieldReaders<Self>::asDateTime() const
{
    return required(readDateTime(), FieldKind::DateTime);
}

template <typename Self>
QDate FieldReaders<Self>::asDate() const
{
    // A stored date text is read as a date: going through a local date-time would consult the
    // system's time-zone rules for every value.
    const int type = stored().metaType().id();
    if (!isNull() && (type == QMetaType::QString || type == QMetaType::QByteArray)) {
        const QString text = stored().toString().trimmed();
        if (text.size() == 10 || (text.size() > 10 && (text.at(10) == QLatin1Char(' ') || text.at(10) == QLatin1Char('T')))) {
            const QDate date = isoDate(QStringView(text).left(10));
            if (date.isValid())
                return date;
        }
    }
    if (!isNull() && type == QMetaType::QDate)
        return stored().toDate();
    return asDateTime().date();
}

template <typename Self>
QTime FieldReaders<Self>::asTime() const
{
    return required(readTime(), FieldKind::Time);
}

template <typename Self>
QByteArray FieldReaders<Self>::asBytes() const
{
    if (stored().metaType().id() == QMetaType::QByteArray)
        return stored().toByteArray();
    return asString().toUtf8();
}

template <typename Self>
QString FieldReaders<Self>::asString() const
{
    if (isNull())
        return {};
    switch (info().kind) {
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64:
        if (const auto n = readInt64())
            return QString::number(*n);
        break;
    case FieldKind::Boolean:
        if (const auto b = readBool())
            return *b ? QStringLiteral("True") : QStringLiteral("False");
        break;
    case FieldKind::Float:
    case FieldKind::Bcd:
        if (const auto d = readDouble())
            return QString::number(*d, 'g', 15);
        break;
    case FieldKind::Currency:
        if (const auto d = readDouble())
            return QString::number(roundCurrency(*d), 'g', 15);
        break;
    case FieldKind::Date:
        if (const auto dt = readDateTime())
            return dt->date().toString(kDateFormat);
        break;
    case FieldKind::Time:
        if (const auto t = readTime())
            return t->toString(kTimeFormat);
        break;
    case FieldKind::DateTime:
        if (const auto dt = readDateTime())
            return dt->toString(kDateTimeFormat);
        break;
    case FieldKind::Text:
    case FieldKind::Blob:
        break;
    }
    // A column may hold what its type does not promise (SQLite keeps any text anywhere).
    if (stored().metaType().id() == QMetaType::QByteArray)
        return QString::fromUtf8(stored().toByteArray());
    return stored().toString();
}

template <typename Self>
QVariant FieldReaders<Self>::value() const
{
    return required(readValue(), info().kind);
}

template <typename Self>
std::optional<QVariant> FieldReaders<Self>::readValue() const
{
    const auto typed = [this](const auto& read, auto nullType) -> std::optional<QVariant> {
        if (isNull())
            return QVariant(QMetaType::fromType<decltype(nullType)>());
        if (!read)
            return std::nullopt;
        return QVariant::fromValue(*read);
    };
    switch (info().kind) {
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64:
        return typed(readInt64(), qint64());
    case FieldKind::Boolean:
        return typed(readBool(), bool());
    case FieldKind::Float:
    case FieldKind::Bcd:
        return typed(readDouble(), double());
    case FieldKind::Currency: {
        const std::optional<double> d = readDouble();
        return typed(d ? std::optional<double>(roundCurrency(*d)) : std::nullopt, double());
    }
    case FieldKind::Date: {
        const std::optional<QDateTime> dt = readDateTime();
        return typed(dt ? std::optional<QDate>(dt->date()) : std::nullopt, QDate());
    }
    case FieldKind::Time:
        return typed(readTime(), QTime());
    case FieldKind::DateTime:
        return typed(readDateTime(), QDateTime());
    case FieldKind::Blob:
        return typed(std::optional<QByteArray>(asBytes()), QByteArray());
    case FieldKind::Text:
        break;
    }
    return typed(std::optional<QString>(asString()), QString());
}

Field::Field(FieldInfo info, QVariant stored) : m_info(std::move(info)), m_stored(std::move(stored)) {}

template class FieldReaders<Field>;
template class FieldReaders<FieldRef>;

}  // namespace qmx::db
