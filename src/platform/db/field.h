#pragma once

#include "platform/db/field_kind.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>
#include <optional>

namespace qmx::db {

// A column of a dataset.
struct FieldInfo {
    QString name;
    FieldKind kind = FieldKind::Text;
    // The declared length (characters of a text, digits of a decimal; on MySQL and ODBC as the
    // driver reports it), -1 when unknown.
    int size = -1;
};

// The readers of a field's value, for a field that owns its value (Field) and for one read
// where the dataset keeps it (FieldRef). A NULL reads as 0, false, an empty text, empty bytes
// or an invalid date. A value that cannot be read as asked raises EDatabaseError naming the
// field (as a text "abc" asked for as a number); asString() never raises.
template <typename Self>
class FieldReaders {
public:
    const QString& name() const { return info().name; }
    FieldKind kind() const { return info().kind; }
    int size() const { return info().size; }

    bool isNull() const { return stored().isNull(); }
    // The value as the field's kind holds it (qint64 for every integer kind, double for
    // floating-point, currency and decimal, QDate, QTime, QDateTime, QString, QByteArray);
    // a NULL gives a null QVariant of that type.
    QVariant value() const;
    // The same without raising: nothing when the stored value does not suit the kind.
    std::optional<QVariant> readValue() const;

    // Numbers in the C locale (floating-point, currency and decimal with up to 15 significant
    // digits), Booleans as "True" or "False", dates as "yyyy-MM-dd", times as "hh:mm:ss",
    // date-times as "yyyy-MM-dd hh:mm:ss", blobs as UTF-8. A stored text that the kind
    // cannot read comes back unchanged.
    QString asString() const;
    qint32 asInt32() const;  // raises when the value lies outside 32 bits
    qint64 asInt64() const;
    bool asBool() const;
    double asDouble() const;
    double asCurrency() const;  // rounded to 4 decimal places
    QDateTime asDateTime() const;
    QDate asDate() const;
    QTime asTime() const;
    QByteArray asBytes() const;

private:
    const FieldInfo& info() const { return static_cast<const Self&>(*this).fieldInfo(); }
    const QVariant& stored() const { return static_cast<const Self&>(*this).storedValue(); }
    // The readers without raising: nothing when the stored value cannot be read so.
    std::optional<qint64> readInt64() const;
    std::optional<bool> readBool() const;
    std::optional<double> readDouble() const;
    std::optional<QDateTime> readDateTime() const;
    std::optional<QTime> readTime() const;
    [[noreturn]] void raiseUnreadable(FieldKind wanted) const;
    template <typename T>
    T required(const std::optional<T>& read, FieldKind wanted) const;
};

class FieldRef;

// One field of a record, holding its column description and value.
class Field : public FieldReaders<Field> {
public:
    Field(FieldInfo info, QVariant stored);

private:
    friend class FieldReaders<Field>;
    friend class FieldRef;
    const FieldInfo& fieldInfo() const { return m_info; }
    const QVariant& storedValue() const { return m_stored; }

    FieldInfo m_info;
    QVariant m_stored;
};

// A field read where its dataset keeps it, without copying the value or its column: valid
// while the dataset stands on the same record.
class FieldRef : public FieldReaders<FieldRef> {
public:
    FieldRef(const FieldInfo& info, const QVariant& stored) : m_info(&info), m_stored(&stored) {}
    FieldRef(const Field& field) : FieldRef(field.m_info, field.m_stored) {}  // NOLINT: a Field reads as itself

private:
    friend class FieldReaders<FieldRef>;
    const FieldInfo& fieldInfo() const { return *m_info; }
    const QVariant& storedValue() const { return *m_stored; }

    const FieldInfo* m_info;
    const QVariant* m_stored;
};

extern template class FieldReaders<Field>;
extern template class FieldReaders<FieldRef>;

}  // namespace qmx::db
