#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QStringView>
#include <QTime>
#include <QVariant>
#include <QtGlobal>

namespace qmx::db {

// A value of a cursor's current record where the back end keeps it (SQLite's column, a MySQL
// bind buffer, an ODBC buffer), read without a copy: valid until the cursor moves. A reader
// that wants text of its own takes it from here and is spared the QVariant and the UTF-16
// string per value; Other stands for a value only the field's readers can read.
struct Cell {
    enum class Type {
        Null,
        Integer,   // integer
        Unsigned,  // unsignedInteger: an unsigned 64-bit integer or a MySQL BIT value
        Double,    // number
        Utf8,      // bytes: text as UTF-8, not checked
        Utf16,     // text: UTF-16 units as the driver gave them, a byte-order mark first included
        Bytes,     // bytes: a blob
        Date,      // date
        DateTime,  // date and time, a local date-time
        Time,      // time: a time of day
        Other,
    };

    Type type = Type::Other;
    qint64 integer = 0;
    quint64 unsignedInteger = 0;
    double number = 0;
    QByteArrayView bytes;
    QStringView text;
    QDate date;
    QTime time;
};

// The rows of a statement read forward from the back end's own cursor. The values of the
// current record are read where the back end keeps them: each as a QVariant on request, or as
// a Cell.
class Cursor {
public:
    virtual ~Cursor() = default;

    // Moves to the next record (the first at the first call); false at the end. Raises
    // EDatabaseError.
    virtual bool fetch() = 0;
    // A value of the current record, typed as Qt's driver types it.
    virtual QVariant value(int column) const = 0;
    virtual Cell cell(int column) const = 0;
};

}  // namespace qmx::db
