#include "platform/db/field_kind.h"

#include <QMetaType>
#include <QRegularExpression>
#include <QSqlField>
#include <QStringList>
#include <QVariant>

namespace qmx::db {
namespace {

FieldKind kindOfMetaType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Bool:
        return FieldKind::Boolean;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
        return FieldKind::Int16;
    case QMetaType::UShort:
    case QMetaType::Int:
        return FieldKind::Int32;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return FieldKind::Int64;
    case QMetaType::Float:
    case QMetaType::Double:
        return FieldKind::Float;
    case QMetaType::QDate:
        return FieldKind::Date;
    case QMetaType::QTime:
        return FieldKind::Time;
    case QMetaType::QDateTime:
        return FieldKind::DateTime;
    case QMetaType::QByteArray:
        return FieldKind::Blob;
    default:
        return FieldKind::Text;
    }
}

bool isUnsigned(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

}  // namespace

// SQL data type codes of ODBC (sql.h, sqlext.h, and SQL Server's TIME2 and DATETIMEOFFSET).
FieldKind kindOfOdbcColumn(int sqlType, int length, int precision, QMetaType qtType)
{
    switch (sqlType) {
    case -7:  // BIT
        return FieldKind::Boolean;
    case -6:  // TINYINT
    case 5:   // SMALLINT
        return FieldKind::Int16;
    case 4:  // INTEGER
        return FieldKind::Int32;
    case -5:  // BIGINT
        return FieldKind::Int64;
    case 6:  // FLOAT
    case 7:  // REAL
    case 8:  // DOUBLE
        return FieldKind::Float;
    case 2:  // NUMERIC
    case 3:  // DECIMAL
        // SQL Server's money (19,4) and smallmoney (10,4).
        return precision == 4 && (length == 19 || length == 10) ? FieldKind::Currency : FieldKind::Bcd;
    case 9:   // DATE
    case 91:  // TYPE_DATE
        return FieldKind::Date;
    case 10:    // TIME
    case 92:    // TYPE_TIME
    case -154:  // SS_TIME2
        return FieldKind::Time;
    case 11:    // TIMESTAMP
    case 93:    // TYPE_TIMESTAMP
    case -155:  // SS_TIMESTAMPOFFSET
        return FieldKind::DateTime;
    case -2:  // BINARY
    case -3:  // VARBINARY
    case -4:  // LONGVARBINARY
        return FieldKind::Blob;
    default:
        return kindOfMetaType(qtType);
    }
}

QString kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Int16:
        return QStringLiteral("16-bit integer");
    case FieldKind::Int32:
        return QStringLiteral("integer");
    case FieldKind::Int64:
        return QStringLiteral("64-bit integer");
    case FieldKind::Boolean:
        return QStringLiteral("Boolean");
    case FieldKind::Float:
        return QStringLiteral("floating-point number");
    case FieldKind::Currency:
        return QStringLiteral("currency value");
    case FieldKind::Bcd:
        return QStringLiteral("decimal number");
    case FieldKind::Date:
        return QStringLiteral("date");
    case FieldKind::Time:
        return QStringLiteral("time");
    case FieldKind::DateTime:
        return QStringLiteral("date-time");
    case FieldKind::Text:
        return QStringLiteral("text");
    case FieldKind::Blob:
        return QStringLiteral("blob");
    }
    return QStringLiteral("value");
}

std::optional<FieldKind> kindFromDeclaredType(const QString& declaredType)
{
    QString text = declaredType.toLower();
    text.remove(QRegularExpression(QStringLiteral("[\\[\\]\"`']")));
    const QString base = text.section(QLatin1Char('('), 0, 0);
    QStringList words = base.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    while (!words.isEmpty() && (words.first() == QLatin1String("unsigned") || words.first() == QLatin1String("signed")))
        words.removeFirst();
    if (words.isEmpty())
        return std::nullopt;
    const QString& w = words.first();
    const auto is = [&w](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (w == QLatin1String(name))
                return true;
        }
        return false;
    };

    if (is({"bit", "bool", "boolean", "logical", "yesno"}))
        return FieldKind::Boolean;
    if (w == QLatin1String("tinyint"))
        return sizeFromDeclaredType(declaredType) == 1 ? FieldKind::Boolean : FieldKind::Int16;
    if (is({"smallint", "int2"}))
        return FieldKind::Int16;
    if (is({"bigint", "int8"}) || (w == QLatin1String("big") && words.contains(QLatin1String("int"))))
        return FieldKind::Int64;
    if (is({"int", "integer", "mediumint", "int4"}))
        return FieldKind::Int32;
    if (is({"real", "double", "float", "float4", "float8"}))
        return FieldKind::Float;
    if (is({"money", "smallmoney", "currency"}))
        return FieldKind::Currency;
    if (is({"decimal", "numeric", "number", "dec"}))
        return FieldKind::Bcd;
    if (is({"datetime", "timestamp", "smalldatetime", "datetime2", "datetimeoffset"}))
        return FieldKind::DateTime;
    if (w == QLatin1String("date"))
        return FieldKind::Date;
    if (w == QLatin1String("time"))
        return FieldKind::Time;
    if (is({"blob", "binary", "varbinary", "image", "tinyblob", "mediumblob", "longblob", "bytea"}))
        return FieldKind::Blob;
    return FieldKind::Text;
}

int sizeFromDeclaredType(const QString& declaredType)
{
    static const QRegularExpression number(QStringLiteral("\\(\\s*(\\d+)"));
    const QRegularExpressionMatch match = number.match(declaredType);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

FieldKind kindOfValue(const QVariant& value)
{
    if (value.isNull())
        return FieldKind::Text;
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return FieldKind::Int64;
    case QMetaType::Double:
        return FieldKind::Float;
    case QMetaType::QByteArray:
        return FieldKind::Blob;
    default:
        return FieldKind::Text;
    }
}

std::optional<FieldKind> kindOfMySqlColumn(int type, int length, bool binary, bool unsignedType)
{
    switch (type) {
    case 0:    // DECIMAL
    case 246:  // NEWDECIMAL
        return FieldKind::Bcd;
    case 1:  // TINY; tinyint(1) is MySQL's BOOLEAN
        return length == 1 ? FieldKind::Boolean : FieldKind::Int16;
    case 2:  // SHORT
        return unsignedType ? FieldKind::Int32 : FieldKind::Int16;
    case 3:  // LONG
    case 9:  // INT24
        return unsignedType ? FieldKind::Int64 : FieldKind::Int32;
    case 8:  // LONGLONG
        return FieldKind::Int64;
    case 4:  // FLOAT
    case 5:  // DOUBLE
        return FieldKind::Float;
    case 7:   // TIMESTAMP
    case 12:  // DATETIME
        return FieldKind::DateTime;
    case 10:  // DATE
    case 14:  // NEWDATE
        return FieldKind::Date;
    case 11:  // TIME
        return FieldKind::Time;
    case 13:  // YEAR
        return FieldKind::Int16;
    case 16:  // BIT
        return length == 1 ? FieldKind::Boolean : FieldKind::Int64;
    case 15:   // VARCHAR
    case 249:  // TINY_BLOB
    case 250:  // MEDIUM_BLOB
    case 251:  // LONG_BLOB
    case 252:  // BLOB (also TEXT)
    case 253:  // VAR_STRING
    case 254:  // STRING
        return binary ? FieldKind::Blob : FieldKind::Text;
    default:
        return std::nullopt;
    }
}

quint64 mySqlBitNumber(QByteArrayView bytes)
{
    quint64 value = 0;
    for (const char byte : bytes)
        value = (value << 8) | uchar(byte);
    return value;
}

QVariant mySqlBitValue(QByteArrayView bytes, int width)
{
    const quint64 value = mySqlBitNumber(bytes);
    return width == 1 ? QVariant(value != 0) : QVariant(value);
}

FieldKind kindOfDriverField(Backend backend, const QSqlField& field)
{
    switch (backend) {
    case Backend::MySQL:
        return kindOfMySqlColumn(field.typeID(), field.length(), field.metaType().id() == QMetaType::QByteArray,
                                 isUnsigned(field.metaType()))
            .value_or(kindOfMetaType(field.metaType()));
    case Backend::Odbc:
        return kindOfOdbcColumn(field.typeID(), field.length(), field.precision(), field.metaType());
    case Backend::SQLite:
        break;
    }
    return kindOfMetaType(field.metaType());
}

}  // namespace qmx::db
