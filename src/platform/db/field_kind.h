#pragma once

#include "platform/db/backend.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

class QSqlField;
class QMetaType;
class QVariant;

namespace qmx::db {

// The kind of a dataset field, fixed by the column's declared type for the whole dataset.
enum class FieldKind { Int16, Int32, Int64, Boolean, Float, Currency, Bcd, Date, Time, DateTime, Text, Blob };

// "integer", "date-time", ... for messages.
QString kindName(FieldKind kind);

// SQLite: the kind a declared column type stands for (as SQLite keeps it, which may have
// lost the brackets of "[nvarchar] (50)"). Nothing for an empty type: a computed column.
std::optional<FieldKind> kindFromDeclaredType(const QString& declaredType);
// The first number in the declared type's parentheses ("varchar(50)" gives 50), else -1.
int sizeFromDeclaredType(const QString& declaredType);

// The kind of a stored value, for a column that declares no type.
FieldKind kindOfValue(const QVariant& value);

// MySQL and ODBC: the kind of a result column as the Qt driver describes it (its native type
// code, length, scale and Qt type).
FieldKind kindOfDriverField(Backend backend, const QSqlField& field);
// ODBC: the kind of a result column by its SQL type code, its length and scale as the driver
// describes them (-1 when unknown), and the Qt type Qt's driver reads it as.
FieldKind kindOfOdbcColumn(int sqlType, int length, int precision, QMetaType qtType);
// MySQL and MariaDB: the kind of a result column by its MYSQL_TYPE_* code, its length and
// whether it holds bytes or unsigned numbers; nothing for a code without a kind of its own.
std::optional<FieldKind> kindOfMySqlColumn(int type, int length, bool binary, bool unsignedType);
// MySQL and MariaDB: the number a BIT column's big-endian bytes, as the server sends them, stand for.
quint64 mySqlBitNumber(QByteArrayView bytes);
// MySQL and MariaDB: the value of a BIT(width) column from the big-endian bytes the server
// sends: a Boolean for BIT(1), whose kind is Boolean, else the number.
QVariant mySqlBitValue(QByteArrayView bytes, int width);

}  // namespace qmx::db
