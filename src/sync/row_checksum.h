#pragma once

#include "platform/db/field_kind.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <functional>
#include <string>

namespace qmx {

namespace db {
class Dataset;
class FieldRef;
}  // namespace db

// Tabs go; CR and LF become the two characters "\r" and "\n", so a row's text is one line.
QString StripTab(const QString& text);
// A column's share of the row text: empty for NULL, numbers in the C locale (up to 15
// significant digits), Booleans "1"/"0", dates "yyyyMMdd" without the time of day.
QString rowValueText(const db::FieldRef& field);
// The MD5 of the text's UTF-8 bytes as 32 upper-case hexadecimal digits.
QString md5Checksum(const QString& text);

// The row texts and checksums of the rows of one pass. The columns are found once, when the
// first row is read, and the text and hash buffers serve every row.
class RowChecksums {
public:
    // Column 0, then columns 1 to N - skipTrailingFields but those named "checksum", are the
    // row text, tab-separated, followed by suffix. checksumField, when not empty, names the
    // column whose text stands in for the checksum. A value that cannot be read leaves its
    // part of the text empty and is told to unreadable with the column's name.
    RowChecksums(const db::Dataset& dataset, int skipTrailingFields, QString suffix, const QString& checksumField,
                 std::function<void(const QString& column, const QString& message)> unreadable);

    // The text of the record the dataset stands on, as UTF-8; valid until the next call. Each
    // value is read where the dataset's cursor keeps it; only a value the cursor cannot hand out
    // as it is (a client dataset's, a text SQLite keeps in a number column) goes through the
    // field's readers.
    QByteArrayView rowText(const db::Dataset& dataset);
    // The checksum of that record (GenerateChecksum): the checksum column's text, or the MD5
    // of the row text; valid until the next call.
    const QString& checksum(const db::Dataset& dataset);

private:
    void appendValue(const db::Dataset& dataset, int column, db::FieldKind kind);
    // A value through the field's readers, as rowValueText gives it.
    void appendFieldValue(const db::Dataset& dataset, int column);

    QList<int> m_columns;
    QList<db::FieldKind> m_kinds;  // each column's, which holds for the whole dataset
    int m_checksumField = -1;
    std::string m_suffix;
    std::function<void(const QString&, const QString&)> m_unreadable;
    // A standard string: each piece of the text goes in with a copy, where a QByteArray takes
    // the general path of an insertion.
    std::string m_text;
    QString m_checksum;
    QStringEncoder m_utf8{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    QCryptographicHash m_md5{QCryptographicHash::Md5};
};

}  // namespace qmx
